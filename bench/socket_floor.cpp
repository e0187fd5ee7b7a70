// The floor under the held-connections bench on Windows: the server's socket work and nothing else, in
// plain Winsock. Every accepted connection is tied to one completion port and gets one overlapped
// receive into a 2 KB piece; one thread waits on the port and answers a request whose head has arrived
// with a fixed "HTTP/1.0 200 OK"; connections still without a head after the head time are closed. No
// handler, no threads per request, no Asio. What this program cannot do faster, the client cannot either.
//
// Built by hand with the cross compiler and driven by held_bench.mjs, which reads its banner line:
//   x86_64-w64-mingw32-g++ -O2 -std=c++20 -static -o build-win/socket_floor.exe bench/socket_floor.cpp -lws2_32
//   node bench/held_bench.mjs --program build-win/socket_floor.exe --runner wine --held 1000
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr std::size_t PIECE = 2048;

struct Held {
    OVERLAPPED overlapped{};
    SOCKET socket = INVALID_SOCKET;
    char piece[PIECE];
    std::string received;
    std::chrono::steady_clock::time_point accepted;
    bool closed = false;
};

std::mutex guard;
std::deque<std::shared_ptr<Held>> open_connections;

void close_held(Held& held) {
    if (held.closed) return;
    held.closed = true;
    closesocket(held.socket);
}

bool receive_more(Held& held) {
    WSABUF buffer{static_cast<ULONG>(PIECE), held.piece};
    DWORD flags = 0;
    held.overlapped = OVERLAPPED{};
    int result = WSARecv(held.socket, &buffer, 1, nullptr, &flags, &held.overlapped, nullptr);
    return result == 0 || WSAGetLastError() == WSA_IO_PENDING;
}

void complete(HANDLE port) {
    const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    for (;;) {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        BOOL done = GetQueuedCompletionStatus(port, &bytes, &key, &overlapped, INFINITE);
        if (!overlapped) continue;
        std::lock_guard lock(guard);
        Held& held = *reinterpret_cast<Held*>(overlapped);
        if (held.closed) continue;
        if (!done || bytes == 0) {
            close_held(held);
            continue;
        }
        held.received.append(held.piece, bytes);
        if (held.received.find("\r\n\r\n") != std::string::npos) {
            send(held.socket, answer.data(), static_cast<int>(answer.size()), 0);
            shutdown(held.socket, SD_SEND);
            close_held(held);
        } else if (!receive_more(held)) {
            close_held(held);
        }
    }
}

void time_out(std::chrono::milliseconds head_time) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(guard);
        for (auto& held : open_connections)
            if (now - held->accepted >= head_time) close_held(*held);
        // Kept until its receive has surely come back: the port may still report it.
        while (!open_connections.empty() && open_connections.front()->closed &&
               now - open_connections.front()->accepted >= head_time + std::chrono::seconds(5))
            open_connections.pop_front();
    }
}

}  // namespace

int main() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    double head_seconds = 30;
    if (const char* times = std::getenv("TAVRINO_READ_TIMES")) head_seconds = std::atof(times);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8781);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, SOMAXCONN) != 0)
        return 1;
    std::printf("socket floor on http://127.0.0.1:8781\n");
    std::fflush(stdout);
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    std::thread(complete, port).detach();
    std::thread(time_out, std::chrono::milliseconds(static_cast<long long>(head_seconds * 1000))).detach();
    for (;;) {
        SOCKET accepted = accept(listener, nullptr, nullptr);
        if (accepted == INVALID_SOCKET) continue;
        auto held = std::make_shared<Held>();
        held->socket = accepted;
        held->accepted = std::chrono::steady_clock::now();
        std::lock_guard lock(guard);
        CreateIoCompletionPort(reinterpret_cast<HANDLE>(accepted), port, 0, 0);
        if (!receive_more(*held)) {
            close_held(*held);
            continue;
        }
        open_connections.push_back(std::move(held));
    }
}
