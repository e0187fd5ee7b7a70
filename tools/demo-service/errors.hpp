#pragma once
// Failures a route raises; the connection turns each into its status and {"error": ...}.

#include <stdexcept>
#include <string>

namespace demo {

struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct NotFound : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct MethodNotAllowed : std::runtime_error {
    explicit MethodNotAllowed(std::string allowed_methods)
        : std::runtime_error("허용되지 않는 요청 방식이에요."), allowed(std::move(allowed_methods)) {}
    std::string allowed;
};

}  // namespace demo
