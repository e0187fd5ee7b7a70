#include "server/thread_pool.hpp"

#include <system_error>
#include <thread>

namespace tavrino::server {

namespace {

void run_caught(std::function<void()>& work) {
    // Anything escaping a detached thread would end the whole process.
    try {
        if (work) work();
    } catch (...) {
    }
    // What the work holds goes now, not when the thread next finds work.
    work = nullptr;
}

}  // namespace

bool ThreadPool::run(std::function<void()> work, std::function<void()> then) {
    std::unique_lock lock(mutex_);
    work_.push_back({std::move(work), std::move(then)});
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
    ++waiting_;
    for (;;) {
        if (!work_came_.wait_for(lock, idle_time_, [this] { return !work_.empty(); })) break;
        Piece piece = std::move(work_.front());
        work_.pop_front();
        --waiting_;
        lock.unlock();
        run_caught(piece.work);
        lock.lock();
        ++waiting_;
        lock.unlock();
        run_caught(piece.then);
        lock.lock();
    }
    --waiting_;
    --threads_;
}

}  // namespace tavrino::server
