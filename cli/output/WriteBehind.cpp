#include "output/WriteBehind.h"

#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "support/BoundedQueue.h"

namespace zelquin::cli {

namespace {

class WriteBehind final : public FrameSink {
public:
    WriteBehind(std::unique_ptr<FrameSink> sink, FramePool& pool, size_t depth)
        : sink_(std::move(sink)), queue_(depth), pool_(pool) {
        thread_ = std::thread([this] { work(); });
    }

    ~WriteBehind() override { stop(); }

    // The caller's next buffer is lent once the frame is queued: an idle buffer held while
    // the queue is full would be a frame more in memory.
    void write(Frame& frame) override {
        if (!queue_.push(frame.takePixels())) {
            rethrowFailure();
            throw Error("the encoder stopped");
        }
        pool_.lend(frame);
    }

    void finish() override {
        queue_.close();
        if (thread_.joinable()) thread_.join();
        rethrowFailure();
        if (end_) sink_->endBefore(*end_);
        sink_->finish();
    }

    // Handed on once the writing thread is done.
    void endBefore(int64_t pts) override { end_ = pts; }

    int bitDepth() const override { return sink_->bitDepth(); }
    int64_t framesWritten() const override { return sink_->framesWritten(); }

private:
    void work() {
        try {
            while (std::optional<Frame> frame = queue_.pop()) {
                sink_->write(*frame);
                pool_.put(std::move(frame->pixels));
            }
        } catch (...) {
            {
                std::lock_guard lock(mutex_);
                failure_ = std::current_exception();
            }
            // The failure is stored before this, so a write() refused from here on finds it to
            // rethrow.
            queue_.abandon();
        }
    }

    void rethrowFailure() {
        std::lock_guard lock(mutex_);
        if (failure_) std::rethrow_exception(failure_);
    }

    void stop() {
        queue_.abandon();
        if (thread_.joinable()) thread_.join();
    }

    std::unique_ptr<FrameSink> sink_;
    BoundedQueue<Frame> queue_;
    FramePool& pool_;
    std::mutex mutex_;
    std::exception_ptr failure_;
    std::optional<int64_t> end_;
    std::thread thread_;  // last: it starts once everything above exists
};

}  // namespace

std::unique_ptr<FrameSink> writeBehind(std::unique_ptr<FrameSink> sink, FramePool& pool, size_t depth) {
    return std::make_unique<WriteBehind>(std::move(sink), pool, depth);
}

}  // namespace zelquin::cli
