#include "RunControl.h"

namespace zelquin {

namespace {
thread_local const std::atomic<bool>* stopFlag = nullptr;
}  // namespace

StopScope::StopScope(const std::atomic<bool>* flag) : previous_(stopFlag) {
    // A scope without a flag of its own keeps the one around it (the tool's stop flag
    // around a module call whose frame options name none).
    if (flag != nullptr) stopFlag = flag;
}

StopScope::~StopScope() { stopFlag = previous_; }

const std::atomic<bool>* activeStopFlag() { return stopFlag; }

}  // namespace zelquin
