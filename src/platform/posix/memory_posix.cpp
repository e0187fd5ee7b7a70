#include "platform/memory.hpp"

// Any C library header defines __GLIBC__ when the library is glibc; test it only after one.
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tavrino::platform {

void limit_held_memory() {
#if defined(__GLIBC__)
    // Two heaps serve this program's few threads at a time well enough.
    mallopt(M_ARENA_MAX, 2);
    // A fixed threshold also ends glibc's raising of it after each large free: without this, the free
    // top of a thread's heap (tens of megabytes after a dashboard) is never returned, not even by a trim.
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
#endif
}

void give_back_free_memory() {
#if defined(__GLIBC__)
    // glibc keeps freed pages of every arena until told; this releases them in all arenas at once.
    malloc_trim(0);
#endif
}

}  // namespace tavrino::platform
