#include "server/thread_pool.hpp"

#include <system_error>
#include <thread>

namespace tavrino::server {

bool ThreadPool::run(std::function<void()> work) {
    std::unique_lock lock(mutex_);
    work_.push_back(std::move(work));
    // Enough threads wait to take every piece queued: wake one.
    if (waiting_ >= work_.size()) {
        work_came_.notify_one();
        return true;
    }
    // A busy thread takes it once its own work is done.
    if (threads_ >= most_) return true;
    try {
        std::thread([self = shared_from_this()] { self->serve(); }).detach();
        ++threads_;
        return true;
    } catch (const std::system_error&) {
        // A busy thread will take it when it is done; with none, nothing ever would.
        if (threads_ > 0) return true;
        work_.pop_back();
        return false;
    }
}

std::size_t ThreadPool::threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

std::size_t ThreadPool::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

void ThreadPool::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++waiting_;
        bool found = work_came_.wait_for(lock, idle_time_, [this] { return !work_.empty(); });
        --waiting_;
        if (!found) break;
        std::function<void()> work = std::move(work_.front());
        work_.pop_front();
        lock.unlock();
        // Anything escaping a detached thread would end the whole process.
        try {
            work();
        } catch (...) {
        }
        // What the work holds goes now, not when the thread next finds work.
        work = nullptr;
        lock.lock();
    }
    --threads_;
}

}  // namespace tavrino::server
