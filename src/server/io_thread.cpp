#include "server/io_thread.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

namespace tavrino::server {

namespace asio = boost::asio;

namespace {

void log_line(const std::string& line) {
    // One call, so that lines of concurrent threads do not interleave.
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void run_forever(const std::shared_ptr<IoThread>& io) {
    auto keep_running = asio::make_work_guard(io->context);
    for (;;) {
        try {
            io->context.run();
        } catch (const std::exception& error) {
            // The connection whose work threw is left as it was; the others go on.
            log_line(std::string("Exception on the server's I/O thread: ") + error.what() + "\n");
        } catch (...) {
            log_line("Exception on the server's I/O thread: unknown error\n");
        }
    }
}

}  // namespace

std::shared_ptr<IoThread> IoThread::get() {
    static std::shared_ptr<IoThread> shared = [] {
        auto io = std::make_shared<IoThread>();
        std::thread([io] { run_forever(io); }).detach();
        return io;
    }();
    return shared;
}

void IoThread::refuse_on_io_thread() {
    if (!is_current()) return;
    log_line("The server's I/O thread waited on itself\n");
    std::abort();
}

}  // namespace tavrino::server
