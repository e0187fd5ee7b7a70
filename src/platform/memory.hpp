#pragma once
// Handing freed memory back to the system. The program runs all day and answers a dashboard of tens of
// megabytes now and then, or holds thousands of connections for a while; without this the allocator keeps
// the peak of each burst resident for good.

#include <cstddef>

namespace tavrino::platform {

// Once at start, before any other thread: bounds the allocator's per-thread heaps (each request
// thread would otherwise leave a heap of its own behind) and keeps it from holding large
// freed blocks back.
void limit_held_memory();

// Returns the free memory the allocator holds back to the system, where the allocator allows it. Cheap
// enough after a large answer; not meant for every small request.
void give_back_free_memory();

// For a check every few seconds: gives free memory back as above, but only when the allocator holds
// clearly more free memory than after the last give-back, so that a steady program pays nothing and the
// memory of a burst nobody announced (connections ending by the thousand) still goes back.
void give_back_memory_after_burst();

// Memory straight from the system, for what must go back the moment it is free rather than when the
// allocator finds whole free pages: PAGE_BLOCK_BYTES long and aligned to that size, so that an address
// inside tells its block. Null when the system has no memory to give.
inline constexpr std::size_t PAGE_BLOCK_BYTES = 64 * 1024;
void* map_page_block();
void unmap_page_block(void* block);

}  // namespace tavrino::platform
