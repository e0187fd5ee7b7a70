/*
 * Maps an exception to the kind name reported for it, trying each known type in turn with
 * dynamic_cast so that subclasses match too. The first match wins, and anything unmatched is
 * "Error".
 */
#include "errors/errors.hpp"

#include <boost/system/system_error.hpp>
#include <new>
#include <system_error>

namespace tavrino {

std::string error_kind(const std::exception& error) {
    if (dynamic_cast<const InputError*>(&error)) return "InputError";
    if (dynamic_cast<const ServerDown*>(&error)) return "ServerDown";
    if (dynamic_cast<const ServerError*>(&error)) return "ServerError";
    if (dynamic_cast<const FileError*>(&error)) return "FileError";
    if (dynamic_cast<const JSONError*>(&error)) return "JSONError";
    // A class derived from two of the listed types gets the name of the earlier check, so
    // reordering these lines can change a reported kind.
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "MemoryError";
    if (dynamic_cast<const std::out_of_range*>(&error)) return "KeyError";
    if (dynamic_cast<const std::invalid_argument*>(&error)) return "TypeError";
    if (dynamic_cast<const std::system_error*>(&error)) return "OSError";
    if (dynamic_cast<const boost::system::system_error*>(&error)) return "TypeError";
    return "Error";
}

}  // namespace tavrino
