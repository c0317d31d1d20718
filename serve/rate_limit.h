// How many resolves each client may ask for: a bucket per client address that holds up to
// `perMinute` and fills again at `perMinute` a minute, so that a burst is allowed and a
// steady flood is held to the rate. Bounded: it remembers at most kRememberedClients
// addresses, forgetting full buckets (clients that rest) first, then the longest unused.
// Any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace tarvo::serve {

inline constexpr std::size_t kRememberedClients = 4096;

class RateLimit {
  public:
    using Clock = std::chrono::steady_clock;

    // 0: no limit.
    explicit RateLimit(int perMinute, std::size_t remembered = kRememberedClients)
        : perMinute_(perMinute), remembered_(remembered) {}

    // Takes `count` resolves for `client`, all or none. On none, gives the whole seconds
    // until they would be there (at least 1); 0 when taken.
    [[nodiscard]] int Take(const std::string& client, int count,
                           Clock::time_point now = Clock::now());
    [[nodiscard]] std::size_t Remembered() const;

  private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point filled{};
    };

    void Forget(Clock::time_point now);

    int perMinute_;
    std::size_t remembered_;
    mutable std::mutex mutex_;
    std::map<std::string, Bucket> buckets_;
};

}  // namespace tarvo::serve
