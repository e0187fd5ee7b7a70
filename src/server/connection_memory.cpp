#include "server/connection_memory.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

#include "platform/memory.hpp"

namespace tavrino::server {

namespace {

using platform::PAGE_BLOCK_BYTES;

// Slot sizes are multiples of this, which also keeps every slot aligned for any type.
constexpr std::size_t SLOT_STEP = alignof(std::max_align_t);
constexpr std::size_t LARGEST_SLOT = 4096;
constexpr std::size_t SIZES = LARGEST_SLOT / SLOT_STEP;

// At the start of every block. Free slots hold the address of the next free one; the slots past
// `untouched` were never handed out, so a new block costs no page until its slots are used.
struct Block {
    Block* next = nullptr;
    Block* previous = nullptr;
    void* free = nullptr;
    char* untouched = nullptr;
    std::size_t used = 0;
    std::size_t capacity = 0;
};

constexpr std::size_t HEADER_BYTES = (sizeof(Block) + SLOT_STEP - 1) / SLOT_STEP * SLOT_STEP;

// The blocks of one slot size: those with a free slot, and one empty block kept for the next burst.
struct Size {
    Block* with_room = nullptr;
    Block* spare = nullptr;
};

// Nothing in it has a destructor that does anything, so a detached thread may still free a slot while
// the process ends.
struct Blocks {
    std::mutex mutex;
    std::array<Size, SIZES> sizes{};
    std::size_t mapped = 0;
};

Blocks blocks;

std::size_t size_index(std::size_t bytes) {
    return bytes == 0 ? 0 : (bytes - 1) / SLOT_STEP;
}

Block* block_of(void* slot) {
    return reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(slot) & ~(std::uintptr_t{PAGE_BLOCK_BYTES} - 1));
}

void link(Block*& list, Block* block) {
    block->previous = nullptr;
    block->next = list;
    if (list) list->previous = block;
    list = block;
}

void unlink(Block*& list, Block* block) {
    if (block->previous) block->previous->next = block->next;
    if (block->next) block->next->previous = block->previous;
    if (list == block) list = block->next;
    block->next = block->previous = nullptr;
}

// An empty block set up for slots of this size: the spare if there is one, else a new mapping.
Block* empty_block(Size& size, std::size_t slot_bytes) {
    void* memory = size.spare;
    size.spare = nullptr;
    if (!memory) {
        memory = platform::map_page_block();
        if (!memory) throw std::bad_alloc();
        ++blocks.mapped;
    }
    Block* block = std::construct_at(static_cast<Block*>(memory));
    block->untouched = static_cast<char*>(memory) + HEADER_BYTES;
    block->capacity = (PAGE_BLOCK_BYTES - HEADER_BYTES) / slot_bytes;
    return block;
}

void* take_slot(Block* block, std::size_t slot_bytes) {
    ++block->used;
    if (void* slot = block->free) {
        block->free = *static_cast<void**>(slot);
        return slot;
    }
    void* slot = block->untouched;
    block->untouched += slot_bytes;
    return slot;
}

}  // namespace

void* connection_allocate(std::size_t bytes) {
    if (bytes > LARGEST_SLOT) return ::operator new(bytes);
    std::size_t index = size_index(bytes);
    std::size_t slot_bytes = (index + 1) * SLOT_STEP;
    Size& size = blocks.sizes[index];
    std::lock_guard lock(blocks.mutex);
    if (!size.with_room) link(size.with_room, empty_block(size, slot_bytes));
    Block* block = size.with_room;
    void* slot = take_slot(block, slot_bytes);
    if (block->used == block->capacity) unlink(size.with_room, block);
    return slot;
}

void connection_deallocate(void* slot, std::size_t bytes) {
    if (bytes > LARGEST_SLOT) return ::operator delete(slot);
    Size& size = blocks.sizes[size_index(bytes)];
    Block* block = block_of(slot);
    std::lock_guard lock(blocks.mutex);
    if (block->used == block->capacity) link(size.with_room, block);
    *static_cast<void**>(slot) = block->free;
    block->free = slot;
    if (--block->used > 0) return;
    unlink(size.with_room, block);
    if (size.spare) {
        platform::unmap_page_block(block);
        --blocks.mapped;
    } else {
        size.spare = block;
    }
}

std::size_t connection_memory_blocks() {
    std::lock_guard lock(blocks.mutex);
    return blocks.mapped;
}

}  // namespace tavrino::server
