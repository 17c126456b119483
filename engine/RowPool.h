#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zelquin {

// One block of a row loop: rows y0 .. y1 - 1, run by thread number `thread` (0 is the
// calling thread, 1 .. threads - 1 the pool's workers).
using RowBlockFunction = void (*)(const void* context, int32_t y0, int32_t y1, int32_t thread);

// The row loops' threads of one engine: up to threads - 1 workers of its own, started when
// a loop first has blocks for them, and the calling thread, which works too.
//
// A loop's rows go out in small blocks, each to whichever thread asks first, so a thread
// that the machine's other work holds up delays only the block it holds: the rows it has
// not taken go to the others, and the loop ends when every taken block is done, without
// waiting for a thread that took none.
//
// Waiting, in two kinds:
// - While the last blocks of a loop run on other threads, an idle thread spins a short
//   while and then sleeps: a thread that other work holds up on its core can then move to
//   the core it frees, instead of waiting a time slice.
// - Once a loop is done, the workers spin for the next one as long as the caller's recent
//   gaps between loops say it comes soon (the passes of a frame follow one another within
//   microseconds, frames fed back to back within milliseconds), so such loops start
//   without a wake-up; after a longer idle time (a host that calls seldom, an engine left
//   idle) they sleep on a condition variable and cost nothing.
// A wake-up is sent only to threads that sleep.
//
// Nothing is shared between pools: two engines have two pools. Loops on one pool must not
// overlap (an engine's calls do not).
class RowPool {
public:
    explicit RowPool(int32_t threads);
    ~RowPool();
    RowPool(const RowPool&) = delete;
    RowPool& operator=(const RowPool&) = delete;

    int32_t threads() const { return threads_; }

    // Runs fn on every block of `block` rows of 0 .. height - 1 and returns when all are
    // done. fn must not throw. Blocks left once *stop reads true are skipped (stop may be
    // null).
    void run(int32_t height, int32_t block, RowBlockFunction fn, const void* context,
             const std::atomic<bool>* stop);

    // The caller's word that no loop comes soon: workers spinning for the next loop go to
    // sleep at once, and the next loop wakes them. Safe from the calling thread between
    // loops; it changes no result.
    void rest();

private:
    using Clock = std::chrono::steady_clock;

    struct Job {
        RowBlockFunction fn = nullptr;
        const void* context = nullptr;
        const std::atomic<bool>* stop = nullptr;
        int32_t height = 0, block = 1, blocks = 0;
    };

    // Starts workers up to `count` of them.
    void startWorkers(int32_t count);
    // `seen`: the generation before the worker's first job.
    void workerLoop(int32_t thread, uint32_t seen);
    // Returns once a job after `seen` is posted or the pool ends.
    void waitForJob(uint32_t seen);
    // Takes and runs blocks of the job of `generation` until none is left.
    void work(uint32_t generation, int32_t thread);
    void waitForJobDone(uint32_t generation);
    // Learns from the time since the last loop how long idle workers spin for the next.
    void learnGap(Clock::time_point now);

    bool posted(uint32_t seen) const;
    bool doneOrPosted(uint32_t seen) const;

    const int32_t threads_;
    std::vector<std::thread> workers_;

    // Each counter that several threads write on a cache line of its own, apart from the
    // job that every block reads.
    //
    // The generation of the job in the high half, the blocks left to take in the low half:
    // one word, so a worker that woke late cannot take a block of a later job as its own.
    alignas(64) std::atomic<uint64_t> claim_{0};
    alignas(64) std::atomic<int32_t> finished_{0};  // blocks of the current job done
    std::atomic<uint32_t> doneGeneration_{0};       // the last job whose blocks are all done
    alignas(64) Job job_;  // written only while no block of the previous job is outstanding
    std::atomic<int64_t> idleSpinNs_;                // how long workers spin once a job is done
    Clock::time_point lastEnd_{};                    // the calling thread's: when run() last returned
    bool running_ = false;                           // the calling thread is inside run()

    alignas(64) std::mutex mutex_;
    std::condition_variable jobPosted_, jobDone_;
    std::atomic<int32_t> sleepingWorkers_{0};
    std::atomic<bool> resting_{false};  // rest() since the last loop was posted
    std::atomic<bool> callerSleeping_{false};
    std::atomic<bool> quit_{false};
};

}  // namespace zelquin
