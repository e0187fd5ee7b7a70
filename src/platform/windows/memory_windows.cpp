#include "platform/memory.hpp"

// clang-format off
#include <windows.h>
// clang-format on
#define PSAPI_VERSION 2  // GetProcessMemoryInfo from kernel32, without psapi.dll
#include <malloc.h>
#include <psapi.h>

#include <atomic>
#include <cstddef>

namespace tavrino::platform {

namespace {

// Growth of the committed private memory since the last give-back that is worth compacting the heaps for:
// compacting walks them, and memory given back costs a fault each when it is used again.
constexpr std::size_t BURST_BYTES = 2 * 1024 * 1024;

std::atomic<std::size_t> committed_after_give_back{0};

std::size_t committed_bytes() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                sizeof counters))
        return 0;
    return counters.PrivateUsage;
}

}  // namespace

// The Windows heap needs no limits set; what the program holds at start is the first level to compare with.
void limit_held_memory() {
    committed_after_give_back = committed_bytes();
}

// The heap decommits large freed blocks by itself, but keeps the free space between smaller ones
// committed; compacting decommits what it can. The C library's heap is the process heap on newer
// systems and one of its own on older ones: both are asked.
void give_back_free_memory() {
    _heapmin();
    ::HeapCompact(::GetProcessHeap(), 0);
    committed_after_give_back = committed_bytes();
}

// The heap gives no count of its free bytes short of walking it, so the process's committed memory
// stands in: memory in use that grew stops the checks after one give-back, until it grows again.
void give_back_memory_after_burst() {
    std::size_t committed = committed_bytes();
    std::size_t level = committed_after_give_back;
    if (committed < level) committed_after_give_back = level = committed;
    if (committed > level + BURST_BYTES) give_back_free_memory();
}

// Windows places every allocation on a 64 KB boundary (its allocation granularity), the size of a block.
void* map_page_block() {
    static_assert(PAGE_BLOCK_BYTES == 64 * 1024);
    return ::VirtualAlloc(nullptr, PAGE_BLOCK_BYTES, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmap_page_block(void* block) {
    ::VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace tavrino::platform
