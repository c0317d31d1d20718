// A loopback HTTP proxy that only tunnels, as a proxy does for https: it records each
// CONNECT request, answers it with 200 and then relays bytes both ways between the client
// and the target, which must be on 127.0.0.1. Anything but a CONNECT to 127.0.0.1 gets
// 403 and the connection is closed.
//
// It listens on 127.0.0.1 with an ephemeral port and serves each connection on a thread of
// its own. The destructor closes every connection and joins every thread. All members may
// be called from any thread. Needs no test framework.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_server.h"

namespace tarvo::test {

class ConnectProxy {
  public:
    ConnectProxy();
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    // "127.0.0.1:<port>", the form a proxy setting takes.
    [[nodiscard]] std::string HostPort() const;
    // Every CONNECT request so far (method, target, header lines), in the order they came.
    [[nodiscard]] std::vector<RecordedRequest> Requests() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tarvo::test
