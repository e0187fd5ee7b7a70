#include <stdio.h>

#include <cstdint>

#include "platform/platform.hpp"

namespace tavrino::platform {

std::size_t raise_descriptor_limit() {
    // Sockets and files opened through the system are handles, which Windows does not count against a
    // per-process limit of this kind. The C runtime's own streams are limited (512 by default); raise
    // that to its maximum for any file read through them.
    _setmaxstdio(8192);
    return SIZE_MAX;
}

}  // namespace tavrino::platform
