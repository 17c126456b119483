#include "run/Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zelquin::cli {

namespace {

constexpr std::chrono::milliseconds kTerminalInterval{250};

// Seconds between log lines: ZELQUIN_PROGRESS_INTERVAL where it is a number from 0 on, else 10.
std::chrono::duration<double> logInterval() {
    if (const char* text = std::getenv("ZELQUIN_PROGRESS_INTERVAL")) {
        char* end = nullptr;
        const double seconds = std::strtod(text, &end);
        if (end != text && *end == '\0' && seconds >= 0 && seconds <= 86400) return std::chrono::duration<double>(seconds);
    }
    return std::chrono::duration<double>(10.0);
}

}  // namespace

std::string clockText(double seconds) {
    const long total = long(std::max(seconds, 0.0) + 0.5);
    char text[32];
    if (total >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

Progress::Progress(bool quiet, std::function<int64_t()> finished)
    : enabled_(!quiet),
      terminal_(::isatty(STDERR_FILENO) == 1),
      interval_(terminal_ ? std::chrono::duration<double>(kTerminalInterval) : logInterval()),
      finished_(std::move(finished)),
      start_(Clock::now()) {}

Progress::~Progress() { finish(); }

void Progress::update(int64_t done, int64_t total) {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    done_ = done;
    total_ = total;
    show(terminal_ && done == total);
}

void Progress::draining(const std::string& what) {
    if (!enabled_) return;
    {
        std::lock_guard lock(mutex_);
        draining_ = what;
        show(terminal_);
    }
    // Nothing else calls while the output drains: a thread keeps the line moving.
    const auto tick = std::max<std::chrono::duration<double>>(interval_, std::chrono::milliseconds(100));
    ticker_ = std::thread([this, tick] {
        std::unique_lock lock(mutex_);
        while (!stop_.wait_for(lock, tick, [this] { return stopping_; })) show(false);
    });
}

void Progress::finish() {
    stopTicker();
    std::lock_guard lock(mutex_);
    if (printed_) std::fputc('\n', stderr);
    printed_ = false;
}

void Progress::stopTicker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    if (ticker_.joinable()) ticker_.join();
}

// With mutex_ held.
void Progress::show(bool force) {
    const auto now = Clock::now();
    // The output's own rate is measured from its first written frame on: an encoder's
    // look-ahead takes frames in fast at the start and gives them out at its own pace.
    const int64_t finished = finished_ ? finished_() : -1;
    if (finished > 0 && outputSince_ == Clock::time_point{}) {
        outputSince_ = now;
        outputFirst_ = finished;
    }
    if (shownOnce_ && !force && now - last_ < interval_) return;
    // A log's first line waits for the first interval: short runs stay one summary line.
    if (!terminal_ && !shownOnce_ && now - start_ < interval_) return;
    last_ = now;
    shownOnce_ = true;
    const std::string text = line(now, finished);
    if (terminal_) {
        // Spaces over what is left of a longer line before.
        const size_t pad = shownLength_ > text.size() ? shownLength_ - text.size() : 0;
        std::fprintf(stderr, "\r%s%*s", text.c_str(), int(pad), "");
        shownLength_ = text.size();
        printed_ = true;
    } else {
        std::fprintf(stderr, "zelquin: %s\n", text.c_str());
    }
    std::fflush(stderr);
}

std::string Progress::line(Clock::time_point now, int64_t finished) const {
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double fps = elapsed > 0 ? double(done_) / elapsed : 0.0;
    const bool known = total_ > 0 && total_ >= done_;
    // The time left is the slower of the filter's frames to go (with those the output still
    // holds, at the filter's rate) and the output's at its own rate.
    double left = -1;
    const int64_t out = finished >= 0 ? std::min(finished, done_) : done_;
    if (known && fps > 0) left = double(total_ - out) / fps;
    const double outputSeconds = std::chrono::duration<double>(now - outputSince_).count();
    if (known && finished > outputFirst_ && outputSince_ != Clock::time_point{} && outputSeconds >= 1.0) {
        const double outputFps = double(finished - outputFirst_) / outputSeconds;
        left = std::max(left, double(total_ - std::min(finished, total_)) / outputFps);
    }
    const char* gap = terminal_ ? "  " : ", ";
    char text[200];
    if (!draining_.empty()) {
        if (known && finished >= 0)
            std::snprintf(text, sizeof text, "%s: %lld of %lld frames written%s%s left", draining_.c_str(),
                          (long long)std::min(finished, total_), (long long)total_, gap,
                          left >= 0 ? clockText(left).c_str() : "?:??");
        else
            std::snprintf(text, sizeof text, "%s ...", draining_.c_str());
        return text;
    }
    if (known && left >= 0)
        std::snprintf(text, sizeof text, "frame %lld of %lld%s%.1f fps%s%s left", (long long)done_, (long long)total_,
                      gap, fps, gap, clockText(left).c_str());
    else
        std::snprintf(text, sizeof text, "frame %lld%s%.1f fps", (long long)done_, gap, fps);
    return text;
}

}  // namespace zelquin::cli
