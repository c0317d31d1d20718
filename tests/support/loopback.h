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

// A TCP socket (close-on-exec) connected to 127.0.0.1:`port`; -1 when the connect fails.
[[nodiscard]] int ConnectLoopback(std::uint16_t port);

// A port on 127.0.0.1 where nothing listens: bound once, then closed, so that a connect to
// it is refused (until the system hands the port out again).
[[nodiscard]] std::uint16_t UnusedLoopbackPort();

}  // namespace tarvo::test
