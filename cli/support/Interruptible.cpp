#include "support/Interruptible.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "support/Error.h"

namespace zelquin::cli {

namespace {

struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr failure;
};

}  // namespace

void runInterruptibly(const std::function<void()>& work, bool (*stop)()) {
    auto shared = std::make_shared<Shared>();
    std::thread worker([shared, work] {
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(shared->mutex);
        shared->failure = failure;
        shared->finished = true;
        shared->done.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    while (!shared->done.wait_for(lock, std::chrono::milliseconds(50), [&] { return shared->finished; })) {
        if (stop && stop()) {
            // The worker needs this mutex to record its end, so it is released before the thread
            // is left to itself. Throwing with the thread still joinable would call
            // std::terminate.
            lock.unlock();
            worker.detach();
            throw Error("interrupted");
        }
    }
    lock.unlock();
    worker.join();
    if (shared->failure) std::rethrow_exception(shared->failure);
}

}  // namespace zelquin::cli
