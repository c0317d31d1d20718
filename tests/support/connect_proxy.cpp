#include "tests/support/connect_proxy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "tests/support/loopback.h"

namespace tarvo::test {
namespace {

// Once more than 64 KiB is buffered without a blank line, the next read gives up on the
// connection.
constexpr std::size_t kMaxHeadBytes = 64 << 10;
// Only CONNECT targets with this prefix are tunnelled, and the digits after it are the port.
constexpr std::string_view kLoopbackPrefix = "127.0.0.1:";

// send may write only part of the data, so it is repeated on the remainder. MSG_NOSIGNAL turns a
// closed peer into an error return instead of SIGPIPE. Any error or zero-length write yields
// false.
bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The request head up to its empty line, cut into request line and header lines; false
// when the connection ends, the head grows too large or `wake` becomes readable first.
bool ReadHead(int fd, int wake, RecordedRequest& request, std::string& rest) {
    std::string buffer;
    std::size_t end;
    // The loop runs until the buffer holds the blank line. The poll has no timeout, so only data,
    // a closed peer or the wake pipe ends the wait.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 || fds[1].revents != 0) return false;
        char chunk[4096];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0 || buffer.size() > kMaxHeadBytes) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    // Bytes after the blank line already belong to the tunnel, for example data a client sends
    // before seeing the 200. They come back in `rest` and go to the target first.
    rest = buffer.substr(end + 4);
    std::vector<std::string> lines;
    // Lines are cut at CRLF, clamped to `end`, so the last line stops before the blank line. For
    // example, "CONNECT a b\r\nH: 1" gives two lines.
    for (std::size_t at = 0; at < end;) {
        const std::size_t next = std::min(buffer.find("\r\n", at), end);
        lines.push_back(buffer.substr(at, next - at));
        at = next + 2;
    }
    if (lines.empty()) return false;
    const std::string& first = lines.front();
    const std::size_t space1 = first.find(' ');
    const std::size_t space2 = first.find(' ', space1 + 1);
    if (space1 == std::string::npos || space2 == std::string::npos) return false;
    request.method = first.substr(0, space1);
    request.target = first.substr(space1 + 1, space2 - space1 - 1);
    request.version = first.substr(space2 + 1);
    request.headerLines.assign(lines.begin() + 1, lines.end());
    return true;
}

}  // namespace

// Shared by the accept thread and every connection thread, and owned by ConnectProxy until the
// destructor has joined them all.
struct ConnectProxy::State {
    int listenFd = -1;
    int wakeRead = -1;  // readable once the proxy stops
    int wakeWrite = -1;
    std::uint16_t port = 0;
    mutable std::mutex mutex;
    std::vector<RecordedRequest> requests;
    std::list<std::thread> threads;
    std::thread acceptThread;

    void AcceptLoop() {
        for (;;) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
            // A failed poll is retried. A readable wake pipe ends the loop before any further
            // accept.
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents != 0) return;
            const int client = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // The thread is created under the lock. std::list keeps the earlier thread objects in
            // place while new ones are added.
            const std::lock_guard lock(mutex);
            threads.emplace_back([this, client] { Serve(client); });
        }
    }

    void Serve(int client) {
        RecordedRequest request;
        std::string early;
        int target = -1;
        if (ReadHead(client, wakeRead, request, early)) {
            {
                const std::lock_guard lock(mutex);
                // The request is recorded before the method check, so refused requests also appear
                // in Requests().
                requests.push_back(request);
            }
            if (request.method == "CONNECT" && request.target.starts_with(kLoopbackPrefix)) {
                target = ConnectLoopback(static_cast<std::uint16_t>(
                    std::atoi(request.target.c_str() + kLoopbackPrefix.size())));
            }
        }
        if (target < 0) {
            SendAll(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
        } else if (SendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n") &&
                   SendAll(target, early)) {
            Relay(client, target);
        }
        if (target >= 0) close(target);
        close(client);
    }

    // Copies bytes both ways until either side closes or the proxy stops.
    void Relay(int a, int b) {
        for (;;) {
            pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {wakeRead, POLLIN, 0}};
            // The wake pipe is checked before any data, so stopping wins over pending traffic.
            if (poll(fds, 3, -1) < 0) continue;
            if (fds[2].revents != 0) return;
            // Each readable side gets one recv, and all of it is forwarded to the other side. A
            // close or error on either side ends the relay, and Serve then closes both sockets.
            for (int k = 0; k < 2; ++k) {
                if (fds[k].revents == 0) continue;
                char chunk[16384];
                const ssize_t n = recv(fds[k].fd, chunk, sizeof chunk, 0);
                if (n <= 0 ||
                    !SendAll(fds[1 - k].fd, std::string_view(chunk, static_cast<std::size_t>(n)))) {
                    return;
                }
            }
        }
    }
};

// The pipe and the listening socket must exist before the accept thread starts, since it polls
// both.
ConnectProxy::ConnectProxy() : state_(std::make_unique<State>()) {
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) throw std::runtime_error("connect proxy: no pipe");
    state_->wakeRead = wake[0];
    state_->wakeWrite = wake[1];
    state_->listenFd = BindLoopback(16, state_->port);
    if (state_->listenFd < 0) throw std::runtime_error("connect proxy: cannot listen on 127.0.0.1");
    state_->acceptThread = std::thread([state = state_.get()] { state->AcceptLoop(); });
}

ConnectProxy::~ConnectProxy() {
    // Nothing reads this byte, so wakeRead stays readable and every current and later poll sees
    // it. The write's result is deliberately discarded.
    static_cast<void>(write(state_->wakeWrite, "x", 1));
    state_->acceptThread.join();
    // No new thread starts once the accept loop has ended.
    for (std::thread& thread : state_->threads) thread.join();
    // The descriptors are closed only after every thread that polls them has ended.
    close(state_->listenFd);
    close(state_->wakeRead);
    close(state_->wakeWrite);
}

std::string ConnectProxy::HostPort() const {
    // port was filled in by BindLoopback during construction.
    return std::string(kLoopbackPrefix) + std::to_string(state_->port);
}

std::vector<RecordedRequest> ConnectProxy::Requests() const {
    // Returns a copy taken under the lock, so the caller can use it while connections keep
    // appending.
    const std::lock_guard lock(state_->mutex);
    return state_->requests;
}

}  // namespace tarvo::test
