#pragma once
// The request handler: the guard, the routing of GET and POST, and the runner that turns whatever
// the work raised into one JSON error answer. One instance serves one request.
#include <functional>
#include <stdexcept>
#include <string>

#include "server/request.hpp"

namespace tavrino::server {

// A request that must end without any answer (a Content-Length that is not a whole number).
// The server writes it to standard error and closes the connection.
struct RequestAborted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Handler {
public:
    explicit Handler(Request& request) : request_(request) {}

    // How many body bytes the answer needs: the declared length of a POST that the guard lets through
    // and that is within the size limit, else 0. The server reads that many before it calls handle, so
    // that a request costs a thread only once it has fully arrived.
    std::size_t body_length() const;

    // Dispatches to do_GET or do_POST; the server calls it for those two methods only.
    Reply handle();

    bool _host_ok() const;
    Reply do_GET();
    Reply do_POST();
    static Reply _run(const std::function<Reply()>& work);

private:
    Request& request_;
};

}  // namespace tavrino::server
