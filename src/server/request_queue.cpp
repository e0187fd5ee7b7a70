/*
 * Admits arrived requests to the pool: push queues a connection, and start_waiting starts waiting
 * ones in arrival order while running_ is below most_; each ended callback frees a slot and starts
 * the next.
 */
#include "server/request_queue.hpp"

#include "server/request_thread.hpp"

namespace tavrino::server {

RequestQueue::RequestQueue(std::shared_ptr<IoThread> io, const ServerOptions& options,
                           std::function<Reply(Request&)> respond)
    : io_(std::move(io)),
      most_(options.max_requests),
      respond_(std::move(respond)),
      threads_(std::make_shared<ThreadPool>(options.max_requests, options.idle_thread_time)) {}

void RequestQueue::push(std::shared_ptr<Connection> connection) {
    waiting_.push_back(std::move(connection));
    start_waiting();
}

void RequestQueue::start_waiting() {
    while (running_ < most_ && !waiting_.empty()) {
        std::shared_ptr<Connection> connection = std::move(waiting_.front());
        waiting_.pop_front();
        // Counted before the start, so that a refusal can undo it. start_request is true even when
        // the piece only waits in the pool's queue, so running_ counts those too.
        ++running_;
        bool started = start_request(*threads_, io_, connection, respond_, [self = shared_from_this()] {
            --self->running_;
            self->start_waiting();
        });
        if (started) continue;
        // No thread could be had: the connection closes unanswered.
        --running_;
        connection->close_now();
    }
}

}  // namespace tavrino::server
