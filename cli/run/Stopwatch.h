#pragma once

#include <chrono>

namespace zelquin::cli {

// The seconds since the run began, for its summary and its report.
class Stopwatch {
public:
    double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start_ = Clock::now();
};

}  // namespace zelquin::cli
