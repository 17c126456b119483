#include "RunControl.h"

namespace zelquin {

namespace {
thread_local const std::atomic<bool>* stopFlag = nullptr;
}  // namespace

StopScope::StopScope(const std::atomic<bool>* flag) : previous_(stopFlag) { stopFlag = flag; }

StopScope::~StopScope() { stopFlag = previous_; }

const std::atomic<bool>* activeStopFlag() { return stopFlag; }

}  // namespace zelquin
