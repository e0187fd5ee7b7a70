#pragma once
// The server's limits and time-outs, chosen by the program at start and read by every layer of the
// server. A header of its own, so that the connection layer needs nothing from the layers above it.
#include <chrono>
#include <cstddef>

namespace tavrino::server {

struct ServerOptions {
    // A request's header must arrive within head_time of the connection, its body within body_time
    // of the header. The header is short, so a client that cannot send it soon is not coming.
    std::chrono::milliseconds head_time = std::chrono::seconds(10);
    std::chrono::milliseconds body_time = std::chrono::seconds(30);
    // Connections open at once, in any stage. When a new one arrives at the limit, the oldest one whose
    // head has not fully arrived is closed to make room, so that a new connection from the page is
    // always read however many others are held open. Only when every open connection is past its head
    // do new ones wait in the system's accept queue until one ends.
    std::size_t max_connections = 1000;
    // Requests whose handlers run at once, each on a thread of its own while it runs. Further arrived
    // requests wait, in the order they arrived, for one of them to end; they are never closed to make
    // room.
    std::size_t max_requests = 256;
    // A request thread that finds no request for this long ends; until then the next request runs on it
    // without the cost of starting a thread.
    std::chrono::milliseconds idle_thread_time = std::chrono::seconds(30);
};

}  // namespace tavrino::server
