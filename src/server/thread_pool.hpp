#pragma once
// Threads that are kept for the next piece of work once theirs is done, so that a request costs no
// thread creation. Only the server's own source files include this.
//
// A piece of work runs on a waiting thread when there is one, else on a new thread while fewer than
// `most` exist; else it waits for the first thread to finish its current work. A thread that has had
// nothing to do for `idle_time` ends, so that a burst leaves no threads behind. The pool lives as long
// as its last thread: threads are detached and may outlive the server that made them.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tavrino::server {

class ThreadPool final : public std::enable_shared_from_this<ThreadPool> {
public:
    ThreadPool(std::size_t most, std::chrono::milliseconds idle_time) : most_(most), idle_time_(idle_time) {}
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // From any thread. `then` runs next on the same thread, once the thread counts as free: what tells
    // others that the work is done goes there, so that the work this leads to finds the thread instead
    // of starting another. False when no thread exists and none could be started; nothing has run then.
    // What escapes either is dropped: catch and report inside them.
    bool run(std::function<void()> work, std::function<void()> then = {});

    // Threads alive, busy or waiting; and those waiting for work.
    std::size_t threads() const;
    std::size_t waiting() const;

private:
    struct Piece {
        std::function<void()> work;
        std::function<void()> then;
    };

    void serve();

    const std::size_t most_;
    const std::chrono::milliseconds idle_time_;
    mutable std::mutex mutex_;
    std::condition_variable work_came_;
    std::deque<Piece> work_;
    std::size_t threads_ = 0;
    // Threads free for work, most of them blocked waiting for it; each takes one piece.
    std::size_t waiting_ = 0;
};

}  // namespace tavrino::server
