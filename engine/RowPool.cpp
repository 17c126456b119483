#include "RowPool.h"

#include <algorithm>
#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zelquin {

namespace {

// How long a thread spins before it sleeps: longer than the gap between two passes of a
// frame (a few microseconds of serial work), far shorter than a time slice, so a thread
// that shares its core with other work gives the core back almost at once.
constexpr auto kSpinTime = std::chrono::microseconds(100);

constexpr uint64_t kCountMask = 0xffffffffu;

uint32_t generationOf(uint64_t claim) { return uint32_t(claim >> 32); }
int32_t remainingOf(uint64_t claim) { return int32_t(claim & kCountMask); }

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins until done() holds or the spin time is over; true when done() holds.
template <class Done>
bool spinUntil(const Done& done) {
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    for (;;) {
        for (int32_t i = 0; i < 64; ++i) {
            if (done()) return true;
            relax();
        }
        if (std::chrono::steady_clock::now() >= until) return done();
    }
}

}  // namespace

RowPool::RowPool(int32_t threads) : threads_(std::max(threads, 1)) {}

RowPool::~RowPool() {
    quit_.store(true);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
    }
    jobPosted_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void RowPool::startWorkers(int32_t count) {
    const uint32_t current = generationOf(claim_.load());
    for (auto t = int32_t(workers_.size()) + 1; t <= count; ++t)
        workers_.emplace_back([this, t, current] { workerLoop(t, current); });
}

void RowPool::run(int32_t height, int32_t block, RowBlockFunction fn, const void* context,
                  const std::atomic<bool>* stop) {
    if (height < 1) return;
    block = std::max(block, 1);
    const int32_t blocks = int32_t((int64_t{height} + block - 1) / block);
    // A loop started from inside a block of this pool runs on its thread alone.
    if (threads_ == 1 || blocks == 1 || running_) {
        for (int32_t y0 = 0; y0 < height; y0 += block) {
            if (stop != nullptr && stop->load(std::memory_order_relaxed)) return;
            fn(context, y0, std::min(height, y0 + block), 0);
        }
        return;
    }
    // No more workers than the blocks can keep busy (a small frame starts few); may throw
    // std::system_error, before any row runs.
    const int32_t wanted = std::min(threads_ - 1, blocks - 1);
    if (int32_t(workers_.size()) < wanted) startWorkers(wanted);
    job_ = Job{fn, context, stop, height, block, blocks};
    finished_.store(0, std::memory_order_relaxed);
    const uint32_t generation = generationOf(claim_.load(std::memory_order_relaxed)) + 1;
    // Publishes the job; then wakes the workers that went to sleep (seq_cst on both sides:
    // either a worker sees the new generation before it sleeps, or this sees it asleep).
    claim_.store((uint64_t{generation} << 32) | uint64_t(blocks));
    if (sleepingWorkers_.load() > 0) {
        { const std::lock_guard<std::mutex> lock(mutex_); }
        jobPosted_.notify_all();
    }
    running_ = true;
    work(generation, 0);
    waitForBlocks();
    running_ = false;
}

void RowPool::work(uint32_t generation, int32_t thread) {
    uint64_t claim = claim_.load(std::memory_order_acquire);
    while (generationOf(claim) == generation && remainingOf(claim) > 0) {
        if (!claim_.compare_exchange_weak(claim, claim - 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        // The job cannot end before this block is done: its fields hold still meanwhile.
        const Job& job = job_;
        const int32_t blocks = job.blocks;
        const int32_t y0 = (blocks - remainingOf(claim)) * job.block;
        if (job.stop == nullptr || !job.stop->load(std::memory_order_relaxed))
            job.fn(job.context, y0, std::min(job.height, y0 + job.block), thread);
        // After the last block the caller may post the next job at once: job_ is not read again.
        if (finished_.fetch_add(1) + 1 == blocks) {
            if (callerSleeping_.load()) {
                { const std::lock_guard<std::mutex> lock(mutex_); }
                jobDone_.notify_one();
            }
            return;
        }
        claim = claim_.load(std::memory_order_acquire);
    }
}

void RowPool::waitForBlocks() {
    const int32_t blocks = job_.blocks;
    const auto done = [&] { return finished_.load(std::memory_order_acquire) == blocks; };
    if (spinUntil(done)) return;
    std::unique_lock<std::mutex> lock(mutex_);
    callerSleeping_.store(true);
    jobDone_.wait(lock, [&] { return finished_.load() == blocks; });
    callerSleeping_.store(false);
}

void RowPool::workerLoop(int32_t thread, uint32_t seen) {
    for (;;) {
        const auto posted = [&] { return quit_.load() || generationOf(claim_.load()) != seen; };
        if (!spinUntil(posted)) {
            std::unique_lock<std::mutex> lock(mutex_);
            sleepingWorkers_.fetch_add(1);
            jobPosted_.wait(lock, posted);
            sleepingWorkers_.fetch_sub(1);
        }
        if (quit_.load()) return;
        seen = generationOf(claim_.load(std::memory_order_acquire));
        work(seen, thread);
    }
}

}  // namespace zelquin
