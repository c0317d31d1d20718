// The works this server resolved, by the id it gave each, so that /api/v1/file streams only
// addresses its own resolver produced. Bounded: it keeps the newest kStoredWorks, and drops
// the oldest to take a new one. Any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "resolve/work.h"

namespace tarvo::serve {

inline constexpr std::size_t kStoredWorks = 1000;

struct StoredWork {
    std::string link;  // the link it was resolved from, to resolve it again
    resolve::Work work;
};

class WorkStore {
  public:
    explicit WorkStore(std::size_t capacity = kStoredWorks) : capacity_(capacity) {}

    // Keeps `work` and gives its new id: 128 random bits in hexadecimal.
    [[nodiscard]] std::string Add(StoredWork work);
    // The work of `id`; none when it is unknown or was dropped.
    [[nodiscard]] std::optional<StoredWork> Find(const std::string& id) const;
    // Replaces the work of `id` (resolved again) when it is still kept.
    void Update(const std::string& id, resolve::Work work);
    [[nodiscard]] std::size_t Size() const;

  private:
    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::map<std::string, StoredWork> works_;
    std::deque<std::string> order_;  // oldest first
};

}  // namespace tarvo::serve
