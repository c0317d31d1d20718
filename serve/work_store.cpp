/*
 * Keeps resolved works in a map under random hexadecimal ids, with a deque of those ids, oldest
 * first, so that Add can drop the oldest when full; one mutex guards both containers, and Find
 * hands back a copy.
 */
#include "serve/work_store.h"

#include "serve/random_text.h"

namespace tarvo::serve {

std::string WorkStore::Add(StoredWork work) {
    std::string id = RandomHex(16);
    const std::lock_guard lock(mutex_);
    // Evicts the oldest works until a slot is free; a capacity of 0 empties the store yet still
    // keeps the new work.
    while (works_.size() >= capacity_ && !order_.empty()) {
        works_.erase(order_.front());
        order_.pop_front();
    }
    works_.emplace(id, std::move(work));
    order_.push_back(id);
    return id;
}

std::optional<StoredWork> WorkStore::Find(const std::string& id) const {
    const std::lock_guard lock(mutex_);
    const auto found = works_.find(id);
    if (found == works_.end()) return std::nullopt;
    return found->second;
}

void WorkStore::Update(const std::string& id, resolve::Work work) {
    const std::lock_guard lock(mutex_);
    const auto found = works_.find(id);
    if (found != works_.end()) found->second.work = std::move(work);
}

std::size_t WorkStore::Size() const {
    const std::lock_guard lock(mutex_);
    return works_.size();
}

}  // namespace tarvo::serve
