#include "output/SequenceWriter.h"

#include <algorithm>

namespace zelquin::cli {

SequenceWriter::SequenceWriter(OutputSequence& sequence, int workers, int depth, int jpegQuality, FramePool& pool,
                               int64_t first)
    : sequence_(sequence), depth_(depth), jpegQuality_(jpegQuality), encoder_(jpegQuality), pool_(pool),
      queue_(size_t(std::max(workers, 1))),
      slots_(std::max(workers, 0)), first_(first), next_(first) {
    for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

SequenceWriter::~SequenceWriter() {
    queue_.abandon();  // a failed run drops what still waits
    join();
}

void SequenceWriter::write(Frame& frame) {
    if (workers_.empty()) {
        encoder_.writeConsuming(frame, sequence_.framePath(next_), sequence_.finalPath(next_));
        ++next_;
        written_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    slots_.acquire();  // a failing worker gives its slot back too, so this always returns
    if (!queue_.push(Job{next_++, pool_.takeFrom(frame)})) {
        rethrowFailure();
        throw Error("the image writers stopped");
    }
}

void SequenceWriter::finish() {
    queue_.close();
    join();
    rethrowFailure();
}

void SequenceWriter::work() {
    ImageEncoder encoder(jpegQuality_);
    while (std::optional<Job> job = queue_.pop()) {
        try {
            encoder.writeConsuming(job->frame, sequence_.framePath(job->number), sequence_.finalPath(job->number));
        } catch (...) {
            {
                std::lock_guard lock(mutex_);
                if (!failure_) failure_ = std::current_exception();
            }
            queue_.abandon();
            slots_.release();
            return;
        }
        written_.fetch_add(1, std::memory_order_relaxed);
        pool_.put(std::move(job->frame.pixels));  // fresh buffers cost page faults
        slots_.release();
    }
}

void SequenceWriter::rethrowFailure() {
    std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
}

void SequenceWriter::join() {
    for (auto& worker : workers_)
        if (worker.joinable()) worker.join();
}

}  // namespace zelquin::cli
