#include "RowPool.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zelquin {

namespace {

using Nanoseconds = std::chrono::nanoseconds;

// How long a thread spins while the last blocks of a loop run elsewhere (and at least, once
// a loop is done, for the next). On a quiet machine most of a loop's last blocks end
// within it (the slowest, rows next to many marks, take 0.1 to 0.6 ms at 4K), so a frame's
// passes seldom pay a wake-up; on a busy one a thread that other work holds up on its core
// soon gets the core this one frees. Measured between 100 us and 1 ms: shorter costs the
// quiet machine, longer the busy one.
constexpr Nanoseconds kShortSpin = std::chrono::microseconds(300);

// The longest that idle workers spin for the next loop: twice the caller's last gap
// between loops that outlasted the short spin, when that gap was at most this long (about
// what OpenMP's default spin amounts to). A caller that feeds frames back to back (a few
// milliseconds of its own work between them, a 4K frame's copy) then pays no wake-up per
// frame; one that calls less often (a host decoding and encoding around each frame, an
// engine left idle) has its workers asleep after the short spin.
constexpr Nanoseconds kLongestSpin = std::chrono::milliseconds(8);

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

// How often an idle worker's spin offers its core to other runnable threads.
constexpr Nanoseconds kYieldEvery = std::chrono::microseconds(20);

// Spins until done() holds or `time` is over; true when done() holds. A polite spin hands
// its core to any other thread that is ready to run on it every kYieldEvery (a host's own
// decoding and encoding between two frames, say), so spinning takes only time that nobody
// else wants; on an otherwise idle core the yield returns at once.
template <class Done>
bool spinUntil(const Done& done, Nanoseconds time, bool polite = false) {
    auto now = std::chrono::steady_clock::now();
    const auto until = now + time;
    auto yieldAt = now + kYieldEvery;
    for (;;) {
        for (int32_t i = 0; i < 64; ++i) {
            if (done()) return true;
            relax();
        }
        now = std::chrono::steady_clock::now();
        if (now >= until) return done();
        if (polite && now >= yieldAt) {
            std::this_thread::yield();
            yieldAt = now + kYieldEvery;
        }
    }
}

}  // namespace

RowPool::RowPool(int32_t threads) : threads_(std::max(threads, 1)), idleSpinNs_(kLongestSpin.count()) {}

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

void RowPool::learnGap(Clock::time_point now) {
    if (lastEnd_ == Clock::time_point{}) return;  // the first loop
    const Nanoseconds gap = std::chrono::duration_cast<Nanoseconds>(now - lastEnd_);
    if (gap <= kShortSpin) return;  // the short spin covers it: nothing to learn
    const Nanoseconds spin = gap <= kLongestSpin ? std::clamp(2 * gap, kShortSpin, kLongestSpin) : kShortSpin;
    idleSpinNs_.store(spin.count(), std::memory_order_relaxed);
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
    learnGap(Clock::now());
    resting_.store(false, std::memory_order_relaxed);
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
    waitForJobDone(generation);
    running_ = false;
    lastEnd_ = Clock::now();
}

void RowPool::rest() { resting_.store(true, std::memory_order_relaxed); }

void RowPool::work(uint32_t generation, int32_t thread) {
    int32_t done = 0;
    uint64_t claim = claim_.load(std::memory_order_acquire);
    while (generationOf(claim) == generation && remainingOf(claim) > 0) {
        if (!claim_.compare_exchange_weak(claim, claim - 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        // The job cannot end before this thread's blocks are counted: its fields hold still.
        const Job& job = job_;
        const int32_t y0 = (job.blocks - remainingOf(claim)) * job.block;
        if (job.stop == nullptr || !job.stop->load(std::memory_order_relaxed))
            job.fn(job.context, y0, std::min(job.height, y0 + job.block), thread);
        ++done;
        claim = claim_.load(std::memory_order_acquire);
    }
    if (done == 0) return;
    // One count per thread and job, not one per block: the counter's cache line moves
    // between the threads once each. After the last count the caller may post the next
    // job at once: job_ is not read again.
    const int32_t blocks = job_.blocks;
    if (finished_.fetch_add(done) + done != blocks) return;
    doneGeneration_.store(generation);
    if (callerSleeping_.load()) {
        { const std::lock_guard<std::mutex> lock(mutex_); }
        jobDone_.notify_one();
    }
}

// Sequentially consistent loads: a worker that goes to sleep counts itself and then checks
// for a job, the caller posts and then counts the sleepers; one of the two sees the other.
bool RowPool::posted(uint32_t seen) const { return quit_.load() || generationOf(claim_.load()) != seen; }

bool RowPool::doneOrPosted(uint32_t seen) const {
    return doneGeneration_.load(std::memory_order_relaxed) == seen || posted(seen);
}

void RowPool::waitForJobDone(uint32_t generation) {
    const auto done = [&] { return doneGeneration_.load(std::memory_order_acquire) == generation; };
    if (spinUntil(done, kShortSpin)) return;
    std::unique_lock<std::mutex> lock(mutex_);
    callerSleeping_.store(true);
    jobDone_.wait(lock, [&] { return doneGeneration_.load() == generation; });
    callerSleeping_.store(false);
}

void RowPool::waitForJob(uint32_t seen) {
    const auto next = [&] { return posted(seen); };
    // While other threads finish the job's last blocks; then, once it is done, for as long
    // as the caller's recent gaps say the next job comes soon, unless it said to rest.
    const auto nextOrRest = [&] { return posted(seen) || resting_.load(std::memory_order_relaxed); };
    if (spinUntil([&] { return doneOrPosted(seen); }, kShortSpin) && !posted(seen)) {
        if (spinUntil(nextOrRest, Nanoseconds(idleSpinNs_.load(std::memory_order_relaxed)), true) && next()) return;
    }
    if (next()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    sleepingWorkers_.fetch_add(1);
    jobPosted_.wait(lock, next);
    sleepingWorkers_.fetch_sub(1);
}

void RowPool::workerLoop(int32_t thread, uint32_t seen) {
    for (;;) {
        waitForJob(seen);
        if (quit_.load()) return;
        seen = generationOf(claim_.load(std::memory_order_acquire));
        work(seen, thread);
    }
}

}  // namespace zelquin
