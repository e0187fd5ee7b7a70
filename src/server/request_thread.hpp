#pragma once
// The bridge between the I/O thread and a request's own thread. A request that has fully arrived gets a
// thread that runs the handler, which may block on the service for minutes while other requests run
// at once. That thread writes the answer by handing each write to the I/O thread and waiting for it,
// then hands the connection back to the I/O thread to be closed. Only the server's own source files
// include this.
//
// Not guaranteed: a request that fails inside the handler, or whose answer cannot be written, gets no
// answer at all; one line on standard error reports it.
#include <functional>
#include <memory>

#include "server/connection.hpp"
#include "server/io_thread.hpp"

namespace tavrino::server {

// Starts the request's thread, from the I/O thread. `ended` runs on the I/O thread once the thread has
// handed the connection back. False when no thread could be started; nothing has run then.
bool start_request_thread(const std::shared_ptr<IoThread>& io, std::shared_ptr<Connection> connection,
                          std::function<void()> ended);

}  // namespace tavrino::server
