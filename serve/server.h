// The HTTP server of `tarvo-cli serve`: the resolver's API and the page, on libmicrohttpd
// with a thread per connection, so that a handler may wait for the resolver.
//
// Routes: GET /api/v1/resolve?url=TEXT, POST /api/v1/resolve {"urls":[…]}, GET
// /api/v1/health, GET /api/v1/file?id=ID&n=K, GET and HEAD / (the page). Errors answer
// {"error":{"code":"…","message":"…"}}. Limits and headers are set in one place here:
// request line and headers 16 KiB, body 64 KiB, `connectionLimit` connections served at once
// (more wait in the listen backlog, none is refused), a rate of resolves per client address,
// idle connections closed; every answer carries a Content-Security-Policy, nosniff and
// no-referrer, API answers no-store. One line per request goes to the access log, without
// the query (where a token or a link may stand).
//
// Texts are UTF-8. Start, Stop and the destructor are called from one thread; the rest runs
// on the server's own threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "net/http_client.h"
#include "resolve/resolver.h"
#include "serve/request.h"
#include "serve/work_store.h"

namespace tarvo::serve {

inline constexpr std::size_t kMostHeaderBytes = 16 * 1024;
inline constexpr std::size_t kMostBodyBytes = 64 * 1024;
// The name of the cookie that keeps the page's token.
inline constexpr std::string_view kTokenCookie = "tarvo_token";

struct ServerOptions {
    ListenAddress listen{.host = "127.0.0.1", .port = 8686};
    // Asked of every /api/ request (Bearer or cookie) when not empty.
    std::string token{};
    // The one origin that may call the API from a page of its own; empty: none.
    std::string corsOrigin{};
    int resolvesPerMinute = 60;  // per client address; 0: no limit
    std::chrono::seconds idleTimeout{30};
    unsigned connectionLimit = 64;
    std::size_t storedWorks = kStoredWorks;
    std::string version{};
    // Where the access log goes; none: no log.
    std::FILE* accessLog = nullptr;
    // How files are fetched from the CDN (no overall limit; a stall ends a transfer). Its
    // `cancel` is the server's own.
    net::ClientOptions download{};
    // The cancel flag of the resolver's client, raised when the stop's grace has run out so
    // that resolutions in flight end; none: they run to their time limit.
    std::atomic<bool>* resolverCancel = nullptr;
};

class Server {
  public:
    // `resolver` must outlive the server.
    Server(const resolve::Resolver& resolver, ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens and serves; false with `why` (a sentence) when it cannot listen.
    [[nodiscard]] bool Start(std::string& why);
    // The port it listens on (the one chosen when the options asked for 0).
    [[nodiscard]] std::uint16_t Port() const;
    // Connections open now, for tests and the stop.
    [[nodiscard]] unsigned OpenConnections() const;
    // Transfers from the CDN still running, for tests.
    [[nodiscard]] int UpstreamTransfers() const;
    // Stops accepting, lets the requests in flight finish for up to `grace`, then ends the
    // rest. The destructor stops at once.
    void Stop(std::chrono::milliseconds grace);

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace tarvo::serve
