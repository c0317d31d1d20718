// What one link may still spend while it is resolved: the time left of its limit, and the
// hosts that stopped answering. A service that answers the share link and then stalls
// every route would otherwise hold a link for the sum of every request's own limit.
//
// Shared by the threads that ask one link's routes at once.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"

namespace tarvo::resolve {

class LinkBudget {
  public:
    // `limit` 0: no limit for the whole link (each request keeps its own).
    explicit LinkBudget(std::chrono::milliseconds limit);
    LinkBudget(const LinkBudget&) = delete;
    LinkBudget& operator=(const LinkBudget&) = delete;

    // A GET through `client` that ends by the link's deadline. It is not sent when the time
    // is spent or its host timed out earlier on this link; a request that times out marks its
    // host for the rest of the link.
    [[nodiscard]] net::Result Get(const net::HttpClient& client, std::string_view url,
                                  net::GetOptions options);

  private:
    [[nodiscard]] bool Stalled(std::string_view host) const;
    [[nodiscard]] net::Error SpentError() const;

    std::chrono::milliseconds limit_;
    std::chrono::steady_clock::time_point deadline_;
    mutable std::mutex mutex_;
    std::vector<std::string> stalled_;
};

// The host (and port) of an absolute address, as written; empty for any other text.
[[nodiscard]] std::string_view HostOfUrl(std::string_view url);

}  // namespace tarvo::resolve
