// The cost of telling who owns the other end of an accepted loopback connection, the check the server
// makes once per connection on its I/O thread, while N other connections are held open. Every client is
// this process, so every answer must be "same user"; the program says how many were not.
//
// Linux (built with the benchmarks): build/bench/peer_check_bench --held 5000
// Windows under Wine, built by hand with the cross compiler (one line):
//   x86_64-w64-mingw32-g++-posix -O2 -std=c++20 -static -Isrc -o build-win/peer_check_bench.exe
//     bench/peer_check_bench.cpp src/platform/peer_owner.cpp src/platform/windows/peer_owner_windows.cpp
//     -lws2_32 -liphlpapi -ladvapi32
//   WINEPREFIX=$PWD/build-win/bench-prefix wine build-win/peer_check_bench.exe --held 1000
// It binds port 0 only, so it needs no network namespace of its own.
#ifdef _WIN32
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on
#include <ws2tcpip.h>
using Socket = SOCKET;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
using Socket = int;
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/peer_owner.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace platform = tavrino::platform;

void close_socket(Socket socket) {
#ifdef _WIN32
    ::closesocket(socket);
#else
    ::close(socket);
#endif
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "peer_check_bench: %s failed\n", what);
    std::exit(1);
}

platform::TcpEnd end_of(const sockaddr_in& address) {
    platform::TcpEnd end;
    std::memcpy(end.address.data(), &address.sin_addr, 4);
    end.port = ntohs(address.sin_port);
    return end;
}

struct Pair {
    Socket client;
    Socket accepted;
};

// A connection to the listener, its first byte sent (as a page's request is; Wine names a socket's
// process only once the process has used it) and accepted.
Pair connect_pair(Socket listener, const sockaddr_in& address) {
    Socket client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fail("connect");
    if (::send(client, "G", 1, 0) != 1) fail("send");
    Socket accepted = ::accept(listener, nullptr, nullptr);
#ifdef _WIN32
    if (accepted == INVALID_SOCKET) fail("accept");
#else
    if (accepted < 0) fail("accept");
#endif
    return {client, accepted};
}

platform::TcpEnd local_end(Socket socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return end_of(address);
}

platform::TcpEnd remote_end(Socket socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return end_of(address);
}

int option(int argc, char** argv, const char* name, int fallback) {
    for (int at = 1; at + 1 < argc; ++at)
        if (std::string(argv[at]) == name) return std::atoi(argv[at + 1]);
    return fallback;
}

double percentile(const std::vector<double>& sorted, double fraction) {
    std::size_t at = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size()));
    return sorted[std::min(sorted.size() - 1, at)];
}

}  // namespace

int main(int argc, char** argv) {
    int held_count = option(argc, argv, "--held", 5000);
    int checks = option(argc, argv, "--checks", 2000);
#ifdef _WIN32
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) fail("WSAStartup");
#else
    // Two descriptors a held connection.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
#endif
    Socket listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("bind");
    if (::listen(listener, 512) != 0) fail("listen");
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    std::vector<Pair> held;
    held.reserve(static_cast<std::size_t>(held_count));
    for (int index = 0; index < held_count; ++index) held.push_back(connect_pair(listener, address));

    std::vector<double> micros;
    int same = 0;
    for (int index = 0; index < checks; ++index) {
        Pair pair = connect_pair(listener, address);
        // What the server has at hand after an accept: its own end and the peer's address.
        Clock::time_point start = Clock::now();
        platform::TcpEnd here = local_end(pair.accepted);
        platform::PeerOwner owner = platform::connection_owner(here, remote_end(pair.accepted));
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (owner == platform::PeerOwner::SameUser) ++same;
        close_socket(pair.accepted);
        close_socket(pair.client);
    }
    std::sort(micros.begin(), micros.end());
    double total = 0;
    for (double value : micros) total += value;
    std::printf("held %d, checks %d, same user %d/%d: mean %.1f us, p50 %.1f us, p99 %.1f us, worst %.1f us\n",
                held_count, checks, same, checks, total / checks, percentile(micros, 0.5), percentile(micros, 0.99),
                micros.back());
    for (const Pair& pair : held) {
        close_socket(pair.accepted);
        close_socket(pair.client);
    }
    close_socket(listener);
    return same == checks ? 0 : 1;
}
