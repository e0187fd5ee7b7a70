// The blocks that held connections take their memory from: slots that never overlap whatever their size,
// blocks that go back to the system once their last slot is free, and a block kept for reuse.
#include "server/connection_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using tavrino::server::connection_allocate;
using tavrino::server::connection_deallocate;
using tavrino::server::connection_memory_blocks;

struct Slot {
    unsigned char* bytes;
    std::size_t size;
    unsigned char mark;
};

// The sizes a connection asks for (its node in a list, a pending operation, the connection with its read
// piece) and the edges of the slot sizes, one past the largest slot included.
const std::vector<std::size_t> SIZES = {1, 16, 17, 24, 100, 180, 2048, 2770, 4095, 4096, 4097, 9000};

std::vector<Slot> fill(std::size_t per_size) {
    std::vector<Slot> slots;
    for (std::size_t size : SIZES)
        for (std::size_t i = 0; i < per_size; ++i) {
            auto mark = static_cast<unsigned char>(slots.size() * 7 + 1);
            auto* bytes = static_cast<unsigned char*>(connection_allocate(size));
            std::memset(bytes, mark, size);
            slots.push_back({bytes, size, mark});
        }
    return slots;
}

void expect_intact(const std::vector<Slot>& slots) {
    for (const Slot& slot : slots) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slot.bytes) % alignof(std::max_align_t), 0u) << slot.size;
        bool intact = std::all_of(slot.bytes, slot.bytes + slot.size, [&](unsigned char b) { return b == slot.mark; });
        ASSERT_TRUE(intact) << "a slot of " << slot.size << " bytes was overwritten";
    }
}

void free_shuffled(std::vector<Slot>& slots, unsigned seed) {
    std::shuffle(slots.begin(), slots.end(), std::mt19937(seed));
    for (const Slot& slot : slots) connection_deallocate(slot.bytes, slot.size);
    slots.clear();
}

// Enough slots of each size to fill several blocks, freed in random order: every slot keeps its bytes
// while the others are written, and when all are free only the one block kept per size stays mapped.
TEST(ConnectionMemory, SlotsStayApartAndEmptyBlocksGoBack) {
    std::size_t before = connection_memory_blocks();
    for (unsigned round = 0; round < 3; ++round) {
        std::vector<Slot> slots = fill(200);
        EXPECT_GT(connection_memory_blocks(), before + SIZES.size());
        expect_intact(slots);
        free_shuffled(slots, round);
        // One block kept for each size that takes slots (all but the one past the largest).
        EXPECT_LE(connection_memory_blocks(), before + SIZES.size() - 1) << "round " << round;
    }
}

// Freeing half of the slots, then asking again, reuses the freed slots and keeps the rest intact.
TEST(ConnectionMemory, FreedSlotsAreReused) {
    std::vector<Slot> slots = fill(100);
    std::vector<Slot> kept;
    std::vector<Slot> freed;
    for (std::size_t i = 0; i < slots.size(); ++i) (i % 2 ? kept : freed).push_back(slots[i]);
    free_shuffled(freed, 5);
    std::size_t blocks = connection_memory_blocks();
    std::vector<Slot> again = fill(50);
    EXPECT_EQ(connection_memory_blocks(), blocks);
    expect_intact(kept);
    expect_intact(again);
    free_shuffled(kept, 6);
    free_shuffled(again, 7);
}

}  // namespace
