// tarvo-delay-relay: a TCP relay on 127.0.0.1 that holds back every chunk it carries by a
// fixed delay, each way, so that loopback behaves like a network with a round trip of twice
// that delay (this kernel has no netem).
//
//   tarvo-delay-relay --to PORT [--delay-ms 15]
//
// Prints "port N" (where it listens), then "connection K" for every connection it accepts,
// and relays until interrupted. Chunks keep their order; a chunk's delay starts when it
// arrives, so a stream is delayed, not slowed.
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both ends of one relayed connection; closed when the last direction is done with them.
struct Ends {
    int client;
    int upstream;
    ~Ends() {
        close(client);
        close(upstream);
    }
};

// Carries `from` to `to`, each chunk `delay` after it arrived. Holding `ends` keeps both
// descriptors open until the other direction is done too.
void Carry([[maybe_unused]] std::shared_ptr<Ends> ends, int from, int to,
           std::chrono::milliseconds delay) {
    struct Chunk {
        Clock::time_point due;
        std::string bytes;
    };
    std::deque<Chunk> pending;
    bool open = true;
    char buffer[65536];
    while (open || !pending.empty()) {
        int timeout = -1;
        if (!pending.empty()) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                pending.front().due - Clock::now());
            timeout = wait.count() > 0 ? static_cast<int>(wait.count()) : 0;
        }
        if (open) {
            pollfd p{from, POLLIN, 0};
            if (poll(&p, 1, timeout) > 0) {
                const ssize_t n = recv(from, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    open = false;
                } else {
                    pending.push_back(
                        {Clock::now() + delay, std::string(buffer, static_cast<size_t>(n))});
                }
            }
        } else if (timeout > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
        }
        while (!pending.empty() && pending.front().due <= Clock::now()) {
            const std::string& bytes = pending.front().bytes;
            for (size_t sent = 0; sent < bytes.size();) {
                const ssize_t n = send(to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    shutdown(from, SHUT_RDWR);
                    return;
                }
                sent += static_cast<size_t>(n);
            }
            pending.pop_front();
        }
    }
    shutdown(to, SHUT_WR);
}

}  // namespace

int main(int argc, char** argv) {
    long to = 0;
    long delayMs = 15;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--to") == 0) {
            to = std::atol(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--delay-ms") == 0) {
            delayMs = std::atol(argv[i + 1]);
        }
    }
    if (to <= 0 || to > 65535 || delayMs < 0) {
        std::fprintf(stderr, "Usage: tarvo-delay-relay --to PORT [--delay-ms 15]\n");
        return 2;
    }
    std::uint16_t port = 0;
    const int listener = tarvo::test::BindLoopback(256, port);
    if (listener < 0) {
        std::perror("listen");
        return 1;
    }
    std::printf("port %u\n", port);
    std::fflush(stdout);
    const std::chrono::milliseconds delay(delayMs);
    for (int count = 1;; ++count) {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        const int upstream = tarvo::test::ConnectLoopback(static_cast<std::uint16_t>(to));
        if (upstream < 0) {
            close(client);
            continue;
        }
        const int on = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::printf("connection %d\n", count);
        std::fflush(stdout);
        auto ends = std::make_shared<Ends>(client, upstream);
        std::thread(Carry, ends, client, upstream, delay).detach();
        std::thread(Carry, ends, upstream, client, delay).detach();
    }
}
