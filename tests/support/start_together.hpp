#pragma once
// Lets a set number of threads begin at the same moment. A mutex and a condition variable rather than
// std::latch: the mingw-w64 C++ library's atomic waits can miss a wake-up, and a test then hangs.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrino::testing {

class StartTogether {
public:
    explicit StartTogether(int threads) : waiting_(threads) {}

    // Blocks until every thread has arrived.
    void arrive_and_wait() {
        std::unique_lock lock(mutex_);
        if (--waiting_ == 0) {
            everyone_.notify_all();
            return;
        }
        everyone_.wait(lock, [this] { return waiting_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable everyone_;
    int waiting_;
};

// Runs work(0) to work(count - 1), each on a thread of its own, all starting at the same moment;
// returns once every one has ended.
inline void run_together(int count, const std::function<void(int thread)>& work) {
    StartTogether start(count);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < count; ++thread)
        threads.emplace_back([&start, &work, thread] {
            start.arrive_and_wait();
            work(thread);
        });
    for (auto& thread : threads) thread.join();
}

}  // namespace tavrino::testing
