/*
 * A loopback server, one connection at a time on a background thread, that answers any request
 * with far more data than a client should take. The answer is either endless header lines, or a
 * body of options_.bodyBytes sent with or without Content-Length. Each blocking step polls with a
 * 100 ms timeout and rechecks stopping_, so the destructor's flag ends the thread within about one
 * poll period. sent_ counts the bytes the kernel accepted. PeakResidentBytes reports the process's
 * peak resident memory for tests to compare with the flood.
 */
#include "tests/support/flood_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "tests/support/loopback.h"

namespace tarvo::test {
namespace {

// Each send carries at most this much, both for the body and for the header padding.
constexpr std::size_t kPieceBytes = 256 * 1024;
// Bounds how long a stop request waits on any poll.
constexpr int kPollMs = 100;

}  // namespace

// The thread starts last, once listenFd_ and port_ are set, since Serve reads them.
FloodServer::FloodServer(FloodOptions options) : options_(options) {
    listenFd_ = BindLoopback(8, port_);
    if (listenFd_ < 0) throw std::runtime_error("flood server: cannot listen on 127.0.0.1");
    thread_ = std::thread([this] { Serve(); });
}

FloodServer::~FloodServer() {
    // The flag is set before the join: Serve, Answer and SendAll each check it after every poll
    // timeout.
    stopping_ = true;
    thread_.join();
    close(listenFd_);
}

std::string FloodServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void FloodServer::Serve() {
    while (!stopping_) {
        pollfd listening{.fd = listenFd_, .events = POLLIN, .revents = 0};
        // A timeout or failure just loops back to recheck stopping_.
        if (poll(&listening, 1, kPollMs) <= 0) continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        Answer(fd);
        close(fd);
    }
}

// Waits for the end of the request's head, then floods; the request itself is not read
// further.
void FloodServer::Answer(int fd) {
    std::string head;
    char buffer[4096];
    // The request is read only until its blank line appears; anything after it is ignored.
    while (!stopping_ && head.find("\r\n\r\n") == std::string::npos) {
        pollfd client{.fd = fd, .events = POLLIN, .revents = 0};
        if (poll(&client, 1, kPollMs) <= 0) continue;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // A closed client or a read error means no answer is sent.
        if (n <= 0) return;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    if (options_.endlessHeaders) {
        if (!SendAll(fd, "HTTP/1.1 200 OK\r\n")) return;
        // Each line is 1009 bytes (7 for the prefix, 1000 for the padding, 2 for CRLF). The piece
        // holds whole lines and at least 256 KiB. Since no blank line is ever sent, the head never
        // ends, and sending stops only when the client goes or the server stops.
        const std::string line = "X-Pad: " + std::string(1000, 'p') + "\r\n";
        std::string piece;
        while (piece.size() < kPieceBytes) piece += line;
        while (!stopping_ && SendAll(fd, piece)) {
        }
        return;
    }
    std::string block = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    // With announceLength the client knows the size in advance. Otherwise Connection: close makes
    // the end of the body the closing of the connection.
    block += options_.announceLength
                 ? "Content-Length: " + std::to_string(options_.bodyBytes) + "\r\n"
                 : std::string("Connection: close\r\n");
    block += "\r\n";
    if (!SendAll(fd, block)) return;
    const std::string piece(kPieceBytes, 'f');
    for (std::uint64_t left = options_.bodyBytes; left > 0 && !stopping_;) {
        // The last piece may be shorter. For bodyBytes 600000 the pieces are 262144, 262144 and
        // 75712.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
        if (!SendAll(fd, std::string_view(piece).substr(0, n))) return;
        left -= n;
    }
}

// False once the client has gone or the server is stopping.
bool FloodServer::SendAll(int fd, std::string_view bytes) {
    // sent_ grows after each partial send, so it also counts data sent before the client left.
    while (!bytes.empty()) {
        if (stopping_) return false;
        pollfd client{.fd = fd, .events = POLLOUT, .revents = 0};
        if (poll(&client, 1, kPollMs) <= 0) continue;
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent_ += static_cast<std::uint64_t>(n);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// VmHWM is given in kB, hence the factor 1024. The result is 0 when the file cannot be read or has
// no such line.
std::uint64_t PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

}  // namespace tarvo::test
