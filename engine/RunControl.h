#pragma once

#include <atomic>

namespace zelquin {

// The stop request of the engine call running on this thread: FrameOptions::stop, a flag
// the caller owns (set from a signal handler or another thread). While a StopScope is
// alive, every row loop started from this thread skips its remaining rows once the flag
// reads true; the frame is then left part-way and the caller discards it. The engine never
// knows why. A scope given no flag keeps the enclosing scope's (a deep frame's inner call).
class StopScope {
public:
    explicit StopScope(const std::atomic<bool>* flag);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// The flag of the innermost StopScope of this thread, or null.
const std::atomic<bool>* activeStopFlag();

inline bool stopRequested(const std::atomic<bool>* flag) {
    return flag != nullptr && flag->load(std::memory_order_relaxed);
}

}  // namespace zelquin
