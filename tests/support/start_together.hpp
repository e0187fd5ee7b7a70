#pragma once
// Lets a set number of threads begin at the same moment. A mutex and a condition variable rather than
// std::latch: the mingw-w64 C++ library's atomic waits can miss a wake-up, and a test then hangs.
#include <condition_variable>
#include <mutex>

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

}  // namespace tavrino::testing
