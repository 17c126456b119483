#pragma once

// Images written beside the filter: a sink that writes numbered images on threads of its own.

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>
#include <vector>

#include "frames/Frame.h"
#include "frames/FramePool.h"
#include "output/ImageWriter.h"
#include "output/Output.h"
#include "support/BoundedQueue.h"

namespace zelquin::cli {

// Writes frames as numbered images into an OutputSequence's temporary folder, on worker
// threads: an image encoder uses one core, so several write at once while the filter runs
// the next frame. Frames waiting and frames being written together never outnumber the
// workers (each holds a slot until its frame is written), so memory stays flat. Without
// workers, each frame is written as it comes.
class SequenceWriter final : public FrameSink {
public:
    // Written frames' buffers go to `pool`, for the frames to come.
    // first: the number of the first frame written (the first of a range).
    SequenceWriter(OutputSequence& sequence, int workers, int depth, int jpegQuality, FramePool& pool, int64_t first);
    ~SequenceWriter() override;

    void write(Frame& frame) override;
    void finish() override;

    int64_t first() const { return first_; }
    int64_t count() const { return next_ - first_; }
    int bitDepth() const override { return depth_; }
    int64_t framesWritten() const override { return written_.load(std::memory_order_relaxed); }

private:
    struct Job {
        int64_t number = 0;
        Frame frame;
    };

    void work();
    void rethrowFailure();
    void join();

    OutputSequence& sequence_;
    int depth_;
    int jpegQuality_;
    ImageEncoder encoder_;  // without workers
    FramePool& pool_;
    BoundedQueue<Job> queue_;
    std::counting_semaphore<> slots_;  // frames queued or being written: at most the workers
    std::mutex mutex_;
    const int64_t first_;
    int64_t next_;  // the number of the next frame written
    std::atomic<int64_t> written_{0};
    std::exception_ptr failure_;
    std::vector<std::thread> workers_;  // last: they start once everything above exists
};

}  // namespace zelquin::cli
