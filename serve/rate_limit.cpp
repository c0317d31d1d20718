/*
 * Keeps one token bucket per client in a map guarded by one mutex. Take refills the caller's
 * bucket for the time elapsed, at perMinute/60 tokens a second up to perMinute, then either takes
 * the tokens or returns the wait. Forget runs only when a new client would push the map past its
 * bound.
 */
#include "serve/rate_limit.h"

#include <algorithm>
#include <cmath>

namespace tarvo::serve {

int RateLimit::Take(const std::string& client, int count, Clock::time_point now) {
    if (perMinute_ <= 0) return 0;
    const std::lock_guard lock(mutex_);
    const double perSecond = perMinute_ / 60.0;
    auto found = buckets_.find(client);
    if (found == buckets_.end()) {
        // Forgetting before inserting keeps the map at most remembered_ entries. A new client
        // starts with a full bucket.
        if (buckets_.size() >= remembered_) Forget(now);
        found = buckets_.emplace(client, Bucket{static_cast<double>(perMinute_), now}).first;
    }
    Bucket& bucket = found->second;
    const double elapsed = std::chrono::duration<double>(now - bucket.filled).count();
    // For example, with perMinute 30 the rate is 0.5 tokens a second, so 4 idle seconds add 2
    // tokens.
    bucket.tokens = std::min<double>(perMinute_, bucket.tokens + elapsed * perSecond);
    bucket.filled = now;
    if (bucket.tokens >= count) {
        bucket.tokens -= count;
        return 0;
    }
    // A request larger than the bucket waits as long as a full bucket takes.
    const double missing = std::min<double>(count, perMinute_) - bucket.tokens;
    // For example, with perMinute 30, 0.2 tokens and count 1: missing is 0.8, and 0.8/0.5 = 1.6
    // rounds up to 2 seconds. When count exceeds perMinute and the bucket is full, missing is 0
    // and the max gives 1.
    return std::max(1, static_cast<int>(std::ceil(missing / perSecond)));
}

std::size_t RateLimit::Remembered() const {
    const std::lock_guard lock(mutex_);
    return buckets_.size();
}

void RateLimit::Forget(Clock::time_point now) {
    const double perSecond = perMinute_ / 60.0;
    std::erase_if(buckets_, [&](const auto& entry) {
        const double elapsed = std::chrono::duration<double>(now - entry.second.filled).count();
        // A bucket that would be full by now holds no debt, and a forgotten client starts full
        // again anyway.
        return entry.second.tokens + elapsed * perSecond >= perMinute_;
    });
    if (buckets_.size() < remembered_) return;
    // If erasing the full buckets still leaves the map at its bound, the bucket refilled longest
    // ago is dropped.
    const auto oldest = std::min_element(
        buckets_.begin(), buckets_.end(),
        [](const auto& a, const auto& b) { return a.second.filled < b.second.filled; });
    buckets_.erase(oldest);
}

}  // namespace tarvo::serve
