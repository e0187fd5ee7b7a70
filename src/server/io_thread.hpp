#pragma once
// The one thread on which all of the server's socket work runs: accepting, reading heads and bodies,
// time-outs, writing answers and closing. Only the server's own source files include this.
//
// Every socket and timer belongs to this thread's context and is made and destroyed on this thread:
// on Windows a socket locks its service's mutex when it is destroyed. The context is never destroyed,
// since request threads are detached and may outlive the server that started them; its thread runs
// until the process ends.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <future>
#include <memory>

namespace tavrino::server {

struct Outcome {
    boost::system::error_code error;
    std::size_t bytes = 0;
};

class IoThread {
public:
    // The process's one I/O thread, started on first use.
    static std::shared_ptr<IoThread> get();

    boost::asio::io_context context{1};

    bool is_current() { return context.get_executor().running_in_this_thread(); }

    // Starts one operation on the I/O thread and waits for its completion, from another thread; called on
    // the I/O thread itself it could only wait forever, so it ends the process instead. `start` gets the
    // completion handler to pass to the operation; everything it refers to stays on the waiting
    // thread's stack until then. When the work throws on the I/O thread the wait ends with
    // std::future_error (the promise is broken), and the exception is logged there.
    template <typename Start>
    Outcome await(Start start) {
        refuse_on_io_thread();
        auto promise = std::make_shared<std::promise<Outcome>>();
        std::future<Outcome> outcome = promise->get_future();
        boost::asio::post(context, [&start, promise] {
            start([promise](boost::system::error_code error, std::size_t bytes) {
                promise->set_value(Outcome{error, bytes});
            });
        });
        return outcome.get();
    }

    // Runs `work` on the I/O thread and waits until it is done.
    template <typename Work>
    void run_here(Work work) {
        await([&](auto done) {
            work();
            done(boost::system::error_code(), 0);
        });
    }

private:
    void refuse_on_io_thread();
};

}  // namespace tavrino::server
