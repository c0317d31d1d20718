/*
 * POSIX socket helpers that keep every test socket on 127.0.0.1. Port 0 lets the kernel pick a
 * free port, which getsockname then reports.
 */
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvo::test {

sockaddr_in LoopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

int BindLoopback(int backlog, std::uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress();
    socklen_t length = sizeof address;
    // Short-circuiting runs each step only if the one before succeeded. Any failure closes the
    // socket, so no descriptor leaks.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (backlog >= 0 && listen(fd, backlog) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    // sin_port is in network byte order and is converted before being stored.
    port = ntohs(address.sin_port);
    return fd;
}

int ConnectLoopback(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(port);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) close(fd);
    return -1;
}

std::uint16_t UnusedLoopbackPort() {
    // The port stays 1 if BindLoopback fails.
    std::uint16_t port = 1;
    // With a negative backlog the socket is bound but never listens. The port is held only until
    // the close below.
    const int fd = BindLoopback(-1, port);
    if (fd >= 0) close(fd);
    return port;
}

}  // namespace tarvo::test
