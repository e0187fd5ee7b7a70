#include "platform/memory.hpp"

namespace tavrino::platform {

// The Windows heap needs no limits set.
void limit_held_memory() {}

// The Windows heap decommits large freed blocks by itself; there is nothing to ask for.
void give_back_free_memory() {}

}  // namespace tavrino::platform
