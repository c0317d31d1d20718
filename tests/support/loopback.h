// TCP sockets on 127.0.0.1 for the test fixtures, which never reach beyond the machine.
#pragma once

#include <netinet/in.h>

#include <cstdint>

namespace tarvo::test {

// The address 127.0.0.1:`port`.
[[nodiscard]] sockaddr_in LoopbackAddress(std::uint16_t port = 0);

// A TCP socket (close-on-exec) bound to 127.0.0.1 on an ephemeral port, listening with
// `backlog` unless that is negative; its port goes to `port`. -1 when a step fails.
[[nodiscard]] int BindLoopback(int backlog, std::uint16_t& port);

}  // namespace tarvo::test
