#pragma once
// What a request's thread does with a request that has fully arrived: it runs the handler, which may
// block on the service for minutes while other requests run at once, writes the answer by handing each
// write to the I/O thread and waiting for it, then hands the connection back to the I/O thread to be
// closed. The thread is one of the pool's (thread_pool.hpp), kept for the next request once this one is
// done. Only the server's own source files include this.
//
// Not guaranteed: a request that fails inside the handler, or whose answer cannot be written (however
// far the writing got, piecewise answers included), gets no answer or only part of one; one line on
// standard error reports it.
#include <functional>
#include <memory>

#include "server/connection.hpp"
#include "server/io_thread.hpp"
#include "server/request.hpp"
#include "server/thread_pool.hpp"

namespace tavrino::server {

// Hands the request to a thread of the pool, from the I/O thread. `ended` runs on the I/O thread once
// that thread has handed the connection back. False when no thread could be had; nothing has run then.
bool start_request(ThreadPool& threads, const std::shared_ptr<IoThread>& io, std::shared_ptr<Connection> connection,
                   const std::function<Reply(Request&)>& respond, std::function<void()> ended);

}  // namespace tavrino::server
