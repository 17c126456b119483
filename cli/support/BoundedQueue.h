#pragma once

// A queue between two pipeline stages: the producer waits while it is full, so that the
// frames in flight, and the memory they take, stay bounded; a failure on either side
// closes it for both.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace zelquin::cli {

template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

    // False when the queue was closed (the consumer stopped or failed): the item is dropped.
    bool push(T item) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return items_.size() < capacity_ || closed_; });
        if (closed_) return false;
        items_.push_back(std::move(item));
        changed_.notify_all();
        return true;
    }

    // Waits until an item fits without waiting; false once the queue is closed. A producer
    // that makes its item only then holds none while the queue is full.
    bool waitForRoom() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return items_.size() < capacity_ || closed_; });
        return !closed_;
    }

    // The next item; nothing once the queue is closed and empty. Rethrows a producer's failure
    // after the items queued before it.
    // With `stop`, asked every 50 ms while the queue is empty: true gives nothing at once.
    std::optional<T> pop(bool (*stop)() = nullptr) {
        std::unique_lock lock(mutex_);
        while (!changed_.wait_for(lock, std::chrono::milliseconds(50), [this] { return !items_.empty() || closed_; }))
            if (stop && stop()) return std::nullopt;
        if (!items_.empty()) {
            T item = std::move(items_.front());
            items_.pop_front();
            changed_.notify_all();
            return item;
        }
        if (failure_) std::rethrow_exception(failure_);
        return std::nullopt;
    }

    // No more items: pop() drains the queue, then returns nothing (or rethrows `failure`).
    void close(std::exception_ptr failure = nullptr) {
        std::lock_guard lock(mutex_);
        closed_ = true;
        if (failure && !failure_) failure_ = failure;
        changed_.notify_all();
    }

    // Closes and drops what still waits: the consumer gave up.
    void abandon() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        items_.clear();
        changed_.notify_all();
    }

private:
    const size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;
    bool closed_ = false;
    std::exception_ptr failure_;
};

}  // namespace zelquin::cli
