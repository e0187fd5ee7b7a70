#pragma once
// Where a connection's own memory comes from: the connection object with its read piece, its place in
// the list of unread heads, and the state of its pending reads, writes and time-outs. Only the server's
// own source files include this.
//
// Thousands of connections may be held at once. Taken from the general heap, their memory stayed there
// after they ended: each socket also leaves a small state of the I/O library's behind, kept for reuse,
// between the freed connections, so that no free page was whole and nothing could be given back. Here
// the slots of each size fill blocks of whole pages of their own, and a block goes back to the system
// as soon as its last slot is free; one empty block of each size is kept, so that a lone request does not
// map and unmap a block every time.
//
// Any thread may allocate and free (the last owner of a connection may be its request thread); a mutex
// guards the blocks. Requests larger than a slot's limit go to the general heap. Blocks are not shared
// out fairly: a few long-lived slots can keep a block of mostly free slots mapped.
#include <cstddef>

namespace tavrino::server {

void* connection_allocate(std::size_t bytes);
void connection_deallocate(void* slot, std::size_t bytes);
// The blocks mapped now, empty ones kept for reuse included.
std::size_t connection_memory_blocks();

// The allocator for standard containers, std::allocate_shared and the I/O library's handlers.
template <typename T>
class ConnectionAllocator {
public:
    using value_type = T;

    ConnectionAllocator() = default;
    template <typename U>
    ConnectionAllocator(const ConnectionAllocator<U>&) {}

    T* allocate(std::size_t count) {
        // Slots are aligned for any ordinary type, not for over-aligned ones.
        static_assert(alignof(T) <= alignof(std::max_align_t));
        return static_cast<T*>(connection_allocate(count * sizeof(T)));
    }
    void deallocate(T* slot, std::size_t count) { connection_deallocate(slot, count * sizeof(T)); }

    template <typename U>
    bool operator==(const ConnectionAllocator<U>&) const {
        return true;
    }
};

}  // namespace tavrino::server
