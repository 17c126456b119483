#include "input/ReadAhead.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "frames/FramePool.h"
#include "support/BoundedQueue.h"

namespace zelquin::cli {

namespace {

// The signal that wakes the reading thread from a blocking read (a FIFO, a slow device)
// once the run stops: the read returns EINTR and FFmpeg then asks the interrupt check.
int wakeSignal() { return SIGRTMIN + 1; }

void onWake(int) {}

void installWakeHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action{};
        action.sa_handler = onWake;
        action.sa_flags = 0;  // no SA_RESTART: the blocked read returns
        sigemptyset(&action.sa_mask);
        sigaction(wakeSignal(), &action, nullptr);
    });
}

// A video: one thread decodes two pictures ahead and another converts, so that the
// decoder's threads are kept fed while a frame is converted. Converted 8-bit frames wait two
// deep; deep frames (8 bytes a pixel, 66 MB at 4K) one, converted only once it has room:
// the decoding two pictures ahead still keeps them fed, and no converted frame waits in
// the converting thread's hands besides.
class VideoReadAhead final : public FrameSource {
public:
    VideoReadAhead(MediaReader& reader, FramePool& pool)
        : reader_(reader), pictures_(2), queue_(reader.deep() ? 1 : 2), pool_(pool) {
        installWakeHandler();
        reader_.setUpConverter(converter_);
        decoding_ = std::thread([this] { decode(); });
        converting_ = std::thread([this] { convert(); });
    }

    ~VideoReadAhead() override {
        queue_.abandon();
        pictures_.abandon();
        // Stopped by a signal: a reader blocked in a read is woken until it has ended (the
        // wake may come just before it blocks).
        const auto stop = reader_.interruptCheck();
        while (stop && stop() && !decoded_.load()) {
            pthread_kill(decoding_.native_handle(), wakeSignal());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        converting_.join();
        decoding_.join();
    }

    bool read(Frame& frame) override {
        const auto stop = reader_.interruptCheck();
        std::optional<Frame> next = queue_.pop(stop);
        if (!next && stop && stop()) throw Error("interrupted");
        if (!next) return false;
        pool_.put(std::move(frame.pixels));
        frame = std::move(*next);
        return true;
    }

private:
    void decode() {
        try {
            for (;;) {
                DecodedPicture picture;
                if (!reader_.readPicture(picture)) break;
                if (!pictures_.push(std::move(picture))) break;
            }
            pictures_.close();
        } catch (...) {
            pictures_.close(std::current_exception());
        }
        decoded_ = true;
    }

    void convert() {
        try {
            while (std::optional<DecodedPicture> picture = pictures_.pop()) {
                if (reader_.deep() && !queue_.waitForRoom()) break;
                Frame frame;
                pool_.lend(frame);
                reader_.convertPicture(*picture, frame, converter_);
                if (!queue_.push(std::move(frame))) break;
            }
            queue_.close();
        } catch (...) {
            queue_.close(std::current_exception());
        }
        pictures_.abandon();  // the decoding thread stops at its next picture
    }

    MediaReader& reader_;
    ToBgrx converter_;
    std::atomic<bool> decoded_{false};
    BoundedQueue<DecodedPicture> pictures_;
    BoundedQueue<Frame> queue_;
    FramePool& pool_;
    std::thread decoding_;    // last: the threads start once everything above exists
    std::thread converting_;
};

// The photos of a sequence: each worker decodes and converts whole photos (one picture
// apiece, where decoder threads would only cost time), taking the next photo number; the
// reader hands them out in number order. At most `workers` photos wait or are in work.
class PhotoReadAhead final : public FrameSource {
public:
    PhotoReadAhead(MediaReader& reader, int workers, FramePool& pool, int64_t first)
        : reader_(reader), files_(reader.files().size()), window_(size_t(workers)), claimed_(size_t(first)),
          nextFile_(size_t(first)), delivered_(first), pool_(pool) {
        for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
    }

    ~PhotoReadAhead() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            changed_.notify_all();
        }
        for (auto& worker : workers_) worker.join();
    }

    bool read(Frame& frame) override {
        for (;;) {
            std::unique_lock lock(mutex_);
            if (!pending_.empty()) {
                Frame& next = pending_.front();
                pool_.put(std::move(frame.pixels));
                frame = std::move(next);
                pending_.erase(pending_.begin());
                frame.pts = delivered_++;
                if (frame.pixels.empty())
                    reader_.checkFrameSize(frame.width, frame.height, frame.pts, reader_.files()[pendingFile_]);
                return true;
            }
            if (nextFile_ >= files_) return false;
            changed_.wait(lock, [this] { return done_.count(nextFile_) > 0; });
            Result result = std::move(done_[nextFile_]);
            done_.erase(nextFile_);
            pendingFile_ = nextFile_++;
            changed_.notify_all();
            if (result.failure) {
                stopping_ = true;
                changed_.notify_all();
                std::rethrow_exception(result.failure);
            }
            pending_ = std::move(result.frames);
        }
    }

private:
    struct Result {
        std::vector<Frame> frames;
        std::exception_ptr failure;
    };

    void work() {
        ToBgrx converter;
        for (;;) {
            size_t file;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || claimed_ >= files_ || claimed_ < nextFile_ + window_; });
                if (stopping_ || claimed_ >= files_) return;
                file = claimed_++;
            }
            Result result;
            result.frames.emplace_back();
            pool_.lend(result.frames.back());
            try {
                reader_.decodePhoto(file, result.frames, converter);
            } catch (...) {
                result.failure = std::current_exception();
            }
            std::lock_guard lock(mutex_);
            done_.emplace(file, std::move(result));
            changed_.notify_all();
        }
    }

    MediaReader& reader_;
    const size_t files_;
    const size_t window_;  // photos claimed beyond the one the reader waits for, at most
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t claimed_ = 0;   // photos handed to workers
    size_t nextFile_ = 0;  // the photo the reader waits for
    size_t pendingFile_ = 0;
    std::map<size_t, Result> done_;
    std::vector<Frame> pending_;  // the pictures of photo pendingFile_ not yet read
    int64_t delivered_ = 0;
    bool stopping_ = false;
    FramePool& pool_;
    std::vector<std::thread> workers_;  // last: they start once everything above exists
};

}  // namespace

std::unique_ptr<FrameSource> readAhead(MediaReader& reader, int threads, FramePool& pool, int64_t first) {
    if (reader.info().isSequence) return std::make_unique<PhotoReadAhead>(reader, std::max(threads, 1), pool, first);
    return std::make_unique<VideoReadAhead>(reader, pool);
}

}  // namespace zelquin::cli
