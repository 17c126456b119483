#pragma once

// The progress of a run on stderr: on a terminal one line redrawn a few times a second; in a
// log (stderr not a terminal: nohup, a pipe, a file) a full line every 10 seconds or so
// (ZELQUIN_PROGRESS_INTERVAL seconds). The time left counts the frames the output has
// finished, so the encoder's look-ahead and its drain at the end are part of it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zelquin::cli {

class Progress {
public:
    using Clock = std::chrono::steady_clock;

    // finished: the frames the output has completely written so far (called from a
    // thread of the progress's own while the output drains), or empty when not counted.
    Progress(bool quiet, std::function<int64_t()> finished);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `done` frames through the filter of `total` (-1 while unknown).
    void update(int64_t done, int64_t total);
    // Every frame is filtered; the output is finishing (`what`: "finishing the encode").
    // The line keeps moving until finish().
    void draining(const std::string& what);
    void finish();

private:
    void show(bool force);
    std::string line(Clock::time_point now, int64_t finished) const;
    void stopTicker();

    bool enabled_;
    bool terminal_;
    std::chrono::duration<double> interval_;
    std::function<int64_t()> finished_;
    Clock::time_point start_;
    Clock::time_point last_;
    bool printed_ = false;  // a terminal line waits for its newline
    bool shownOnce_ = false;
    size_t shownLength_ = 0;
    Clock::time_point outputSince_{};  // when the output had first written frames
    int64_t outputFirst_ = 0;          // how many then
    int64_t done_ = 0;
    int64_t total_ = -1;
    std::string draining_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread ticker_;
};

// "m:ss" or "h:mm:ss".
std::string clockText(double seconds);

}  // namespace zelquin::cli
