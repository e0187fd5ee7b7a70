// The owner of loopback sockets as the kernel's socket table tells it, against real sockets: this
// process's own, a socket its program has already closed, and (as root) another user's and root's.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "platform/peer_owner.hpp"

namespace {

using tavrino::platform::PeerOwner;
using tavrino::platform::TcpEnd;

// The user that nobody logs in as.
constexpr uid_t NOBODY = 65534;

class Socket {
public:
    explicit Socket(int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) : descriptor_(descriptor) {}
    ~Socket() { close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return descriptor_; }
    void close() {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = -1;
    }

private:
    int descriptor_;
};

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

TcpEnd end_of(const sockaddr_in& address) {
    TcpEnd end;
    std::memcpy(end.address.data(), &address.sin_addr, 4);
    end.port = ntohs(address.sin_port);
    return end;
}

TcpEnd local_end(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return end_of(address);
}

TcpEnd remote_end(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return end_of(address);
}

// A listener on 127.0.0.1 and a port the system picks.
void listen_on_loopback(const Socket& listener) {
    sockaddr_in address = loopback(0);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 8), 0);
}

bool connect_to(const Socket& client, std::uint16_t port) {
    sockaddr_in address = loopback(port);
    return ::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// Runs `work` in a child process as `user`; its result is the child's exit status.
int as_user(uid_t user, const std::function<int()>& work) {
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(100);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST(PeerOwnerLinux, ThisProcesssOwnConnectionAndListenerAreTheSameUser) {
    Socket listener;
    ASSERT_NO_FATAL_FAILURE(listen_on_loopback(listener));
    Socket client;
    ASSERT_TRUE(connect_to(client, local_end(listener.get()).port));
    Socket accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    TcpEnd here = local_end(accepted.get());
    TcpEnd there = remote_end(accepted.get());
    EXPECT_EQ(tavrino::platform::connection_owner(here, there), PeerOwner::SameUser);
    EXPECT_EQ(tavrino::platform::listener_owner(local_end(listener.get())), PeerOwner::SameUser);
    // The server's own end asked as if it were the client's: the kernel finds our socket, whose other
    // end is not the client's.
    EXPECT_EQ(tavrino::platform::connection_owner(there, here), PeerOwner::SameUser);
    // A client port nothing uses: not the listener that the kernel's lookup falls back to.
    TcpEnd nobody_there = there;
    nobody_there.port = static_cast<std::uint16_t>(there.port == 65535 ? 65534 : there.port + 1);
    EXPECT_EQ(tavrino::platform::connection_owner(here, nobody_there), PeerOwner::Unknown);
}

TEST(PeerOwnerLinux, NothingListeningIsUnknown) {
    TcpEnd gone;
    {
        Socket listener;
        ASSERT_NO_FATAL_FAILURE(listen_on_loopback(listener));
        gone = local_end(listener.get());
    }
    EXPECT_EQ(tavrino::platform::listener_owner(gone), PeerOwner::Unknown);
}

TEST(PeerOwnerLinux, AClientThatClosedBeforeTheCheckIsUnknownNotRoot) {
    // What it sent is still waiting to be read, but its socket no longer has an owner: the kernel calls
    // such a socket root's, which must not let it in.
    Socket listener;
    ASSERT_NO_FATAL_FAILURE(listen_on_loopback(listener));
    Socket client;
    ASSERT_TRUE(connect_to(client, local_end(listener.get()).port));
    ASSERT_EQ(::send(client.get(), "POST", 4, 0), 4);
    client.close();
    Socket accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    EXPECT_EQ(tavrino::platform::connection_owner(local_end(accepted.get()), remote_end(accepted.get())),
              PeerOwner::Unknown);
}

TEST(PeerOwnerLinux, AnotherUsersClientAndListenerAreAnotherUsers) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can run a process as another user";
    Socket listener;
    ASSERT_NO_FATAL_FAILURE(listen_on_loopback(listener));
    std::uint16_t port = local_end(listener.get()).port;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        // As nobody: a listener of its own, whose port it tells, and a connection to ours, held until
        // we end it.
        if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(100);
        Socket own_listener;
        sockaddr_in address = loopback(0);
        if (::bind(own_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(own_listener.get(), 8) != 0)
            ::_exit(101);
        Socket client;
        if (!connect_to(client, port)) ::_exit(102);
        std::uint16_t own_port = local_end(own_listener.get()).port;
        ::write(ready[1], &own_port, sizeof own_port);
        char byte = 0;
        ::recv(client.get(), &byte, 1, 0);
        ::_exit(0);
    }
    ::close(ready[1]);
    std::uint16_t nobodys_port = 0;
    ASSERT_EQ(::read(ready[0], &nobodys_port, sizeof nobodys_port), static_cast<ssize_t>(sizeof nobodys_port));
    ::close(ready[0]);
    Socket accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    EXPECT_EQ(tavrino::platform::connection_owner(local_end(accepted.get()), remote_end(accepted.get())),
              PeerOwner::OtherUser);
    EXPECT_EQ(tavrino::platform::listener_owner({{127, 0, 0, 1}, nobodys_port}), PeerOwner::OtherUser);
    accepted.close();
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PeerOwnerLinux, RootsClientIsTheSameUserRootsListenerIsNot) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can run a process as another user";
    Socket listener;
    ASSERT_NO_FATAL_FAILURE(listen_on_loopback(listener));
    TcpEnd roots_listener = local_end(listener.get());
    // Root's client, connected before the check runs as nobody.
    Socket client;
    ASSERT_TRUE(connect_to(client, roots_listener.port));
    Socket accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    TcpEnd here = local_end(accepted.get());
    TcpEnd there = remote_end(accepted.get());
    int status = as_user(NOBODY, [&] {
        if (tavrino::platform::connection_owner(here, there) != PeerOwner::SameUser) return 1;
        if (tavrino::platform::listener_owner(roots_listener) != PeerOwner::OtherUser) return 2;
        return 0;
    });
    EXPECT_EQ(status, 0) << "1: root's client refused, 2: root's listener taken for nobody's own";
}

}  // namespace
