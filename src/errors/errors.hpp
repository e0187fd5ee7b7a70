#pragma once
// The error kinds that work raises. One place, the runner, turns them into statuses. A leaf: every layer
// may include it, and it includes nothing of the program.
#include <stdexcept>
#include <string>

namespace tavrino {

// Bad input: a value that fails validation, or text that cannot be converted or parsed.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The service could not be reached at all.
struct ServerDown : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The service answered with a status other than 200.
struct ServerError : std::runtime_error {
    ServerError(int status, const std::string& message) : std::runtime_error(message), code(status) {}
    int code;
};

// A record file or the page file could not be read or written.
struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A JSON text could not be parsed or a value could not be written.
struct JSONError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A readable kind name for a 500 answer ("FileError", "JSONError", ...), never a mangled type name.
std::string error_kind(const std::exception& error);

}  // namespace tavrino
