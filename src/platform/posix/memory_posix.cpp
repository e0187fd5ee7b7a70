#include "platform/memory.hpp"

// Any C library header defines __GLIBC__ when the library is glibc; test it only after one.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>

namespace tavrino::platform {

namespace {

// Free memory held beyond the level after the last give-back that is worth a trim: a trim walks every
// free chunk, and pages given back cost a fault each when they are used again.
constexpr std::size_t BURST_BYTES = 2 * 1024 * 1024;

#if defined(__GLIBC__)
// The free bytes in all heaps after the last give-back. A trim releases the pages of free chunks but
// leaves the chunks free, so this count does not drop by itself; memory taken into use again lowers it.
std::atomic<std::size_t> free_after_give_back{0};

std::size_t free_bytes_held() {
    return mallinfo2().fordblks;
}
#endif

}  // namespace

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
    free_after_give_back = free_bytes_held();
#endif
}

void give_back_memory_after_burst() {
#if defined(__GLIBC__)
    std::size_t held = free_bytes_held();
    std::size_t level = free_after_give_back;
    if (held < level) free_after_give_back = level = held;
    if (held > level + BURST_BYTES) give_back_free_memory();
#endif
}

// The system aligns a mapping to a page only: twice the size is mapped, and what lies outside the
// aligned block is unmapped again.
void* map_page_block() {
    void* mapped = ::mmap(nullptr, 2 * PAGE_BLOCK_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(mapped);
    auto aligned = (start + PAGE_BLOCK_BYTES - 1) & ~(std::uintptr_t{PAGE_BLOCK_BYTES} - 1);
    std::size_t before = aligned - start;
    if (before > 0) ::munmap(mapped, before);
    ::munmap(reinterpret_cast<char*>(aligned) + PAGE_BLOCK_BYTES, PAGE_BLOCK_BYTES - before);
    return reinterpret_cast<void*>(aligned);
}

void unmap_page_block(void* block) {
    ::munmap(block, PAGE_BLOCK_BYTES);
}

}  // namespace tavrino::platform
