#include "platform/memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tavrino::platform {

void give_back_free_memory() {
#if defined(__GLIBC__)
    // glibc keeps freed pages of every arena until told; this releases them in all arenas at once.
    malloc_trim(0);
#endif
}

}  // namespace tavrino::platform
