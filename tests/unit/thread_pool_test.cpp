// The request threads' pool: a thread kept for the next piece of work, a cap on threads that makes
// further work wait instead of being dropped, and idle threads that end.
#include "server/thread_pool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tavrino::server::ThreadPool;

// What the pieces of work report, and a gate that holds them until the test opens it.
class Observed {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Runs as a piece of work: counts itself in, waits for the gate, counts itself out.
    void work() {
        std::unique_lock lock(mutex_);
        ids_.insert(std::this_thread::get_id());
        most_at_once_ = std::max(most_at_once_, ++running_);
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --running_;
        ++done_;
        changed_.notify_all();
    }
    // False when the condition is not met within 10 s.
    template <typename Condition>
    bool wait_until(Condition condition) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return condition(*this); });
    }
    int running() const { return running_; }
    int done() const { return done_; }
    int most_at_once() const { return most_at_once_; }
    std::size_t distinct_threads() const { return ids_.size(); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int running_ = 0;
    int done_ = 0;
    int most_at_once_ = 0;
    std::set<std::thread::id> ids_;
};

// The pool's counts change without telling anyone: they are polled, for 10 s at most.
bool counts_become(const ThreadPool& pool, std::size_t threads, std::size_t waiting) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pool.threads() != threads || pool.waiting() != waiting) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(ThreadPool, WorkBeyondTheMostWaitsForABusyThreadAndRunsOnIt) {
    auto pool = std::make_shared<ThreadPool>(2, 30s);
    Observed observed;
    for (int piece = 0; piece < 5; ++piece) ASSERT_TRUE(pool->run([&] { observed.work(); }));
    ASSERT_TRUE(observed.wait_until([](const Observed& o) { return o.running() == 2; }));
    EXPECT_EQ(pool->threads(), 2u);
    observed.open();
    ASSERT_TRUE(observed.wait_until([](const Observed& o) { return o.done() == 5; }));
    EXPECT_EQ(observed.most_at_once(), 2);
    EXPECT_EQ(observed.distinct_threads(), 2u);
    EXPECT_EQ(pool->threads(), 2u);
}

TEST(ThreadPool, AThreadWaitsForTheNextWorkAndEndsAfterItsIdleTime) {
    auto pool = std::make_shared<ThreadPool>(4, 1s);
    Observed observed;
    observed.open();
    for (int piece = 1; piece <= 3; ++piece) {
        ASSERT_TRUE(pool->run([&] { observed.work(); }));
        ASSERT_TRUE(observed.wait_until([piece](const Observed& o) { return o.done() == piece; }));
        // Done with its work, the thread waits for more instead of ending.
        ASSERT_TRUE(counts_become(*pool, 1, 1));
    }
    EXPECT_EQ(observed.distinct_threads(), 1u);
    EXPECT_TRUE(counts_become(*pool, 0, 0));
    // A pool whose threads all ended starts a new one.
    ASSERT_TRUE(pool->run([&] { observed.work(); }));
    EXPECT_TRUE(observed.wait_until([](const Observed& o) { return o.done() == 4; }));
}

}  // namespace
