#pragma once
// Requests that have fully arrived, and the threads that answer them. At most max_requests run at once,
// each on a thread of the pool while it runs; the rest wait, in the order they arrived, for one of them
// to end, and none is closed to make room. Runs on the I/O thread only; connections share it through
// their owner, since they may outlive the server. Only the server's own source files include this.
#include <deque>
#include <functional>
#include <memory>

#include "server/connection.hpp"
#include "server/io_thread.hpp"
#include "server/request.hpp"
#include "server/server_options.hpp"
#include "server/thread_pool.hpp"

namespace tavrino::server {

class RequestQueue final : public std::enable_shared_from_this<RequestQueue> {
public:
    RequestQueue(std::shared_ptr<IoThread> io, const ServerOptions& options, std::function<Reply(Request&)> respond);

    // A request that has fully arrived: it runs now if there is room, else after those before it.
    void push(std::shared_ptr<Connection> connection);

private:
    void start_waiting();

    std::shared_ptr<IoThread> io_;
    std::size_t most_;
    std::function<Reply(Request&)> respond_;
    std::shared_ptr<ThreadPool> threads_;
    std::deque<std::shared_ptr<Connection>> waiting_;
    std::size_t running_ = 0;
};

}  // namespace tavrino::server
