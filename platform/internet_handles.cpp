/*
 * Keeps the process-wide registry that owns every open handle and maps each handle value to its
 * shared owner, all under one mutex, and lets a test record handle opens, closes and sent header
 * texts on its own thread. Add registers a handle and records its opening; Close first closes
 * every handle whose parent is the one closed, recursively, and records each closing. Recorders
 * nest per thread, each one restoring the one it replaced.
 */
#include "platform/internet_handles.h"

#include <unordered_map>
#include <utility>

namespace tarvo::platform {
namespace {

// The recorder a test installed on this thread; null in the shipped program, which then
// records nothing.
thread_local InternetRecorder* threadRecorder = nullptr;

class Registry {
  public:
    HINTERNET Add(std::shared_ptr<InternetHandle> handle) {
        const std::lock_guard lock(mutex_);
        // The handle value is the object's own address, so it stays unique as long as the map
        // holds the owner.
        HINTERNET raw = handle.get();
        handles_.emplace(raw, std::move(handle));
        RecordHandleEvent({raw->kind, true});
        return raw;
    }

    std::shared_ptr<InternetHandle> Find(HINTERNET h, InternetHandleKind kind) {
        const std::lock_guard lock(mutex_);
        const auto it = handles_.find(h);
        // A handle of another kind is reported as not found.
        if (it == handles_.end() || it->second->kind != kind) return nullptr;
        return it->second;
    }

    bool Close(HINTERNET h) {
        const std::lock_guard lock(mutex_);
        if (!handles_.contains(h)) return false;
        CloseLocked(h);
        return true;
    }

  private:
    // Runs under mutex_. Children are gathered before any erase so the map is not changed while it
    // is walked; a root with a connection with a request records the request's closing, then the
    // connection's, then the root's.
    void CloseLocked(HINTERNET h) {
        std::vector<HINTERNET> children;
        for (const auto& [raw, handle] : handles_) {
            if (handle->parent.get() == h) children.push_back(raw);
        }
        for (HINTERNET child : children) CloseLocked(child);
        const auto it = handles_.find(h);
        RecordHandleEvent({it->second->kind, false});
        handles_.erase(it);
    }

    std::mutex mutex_;
    std::unordered_map<HINTERNET, std::shared_ptr<InternetHandle>> handles_;
};

Registry& Handles() {
    static Registry registry;
    return registry;
}

}  // namespace

HINTERNET AddHandle(std::shared_ptr<InternetHandle> handle) {
    return Handles().Add(std::move(handle));
}

std::shared_ptr<InternetHandle> FindHandle(HINTERNET h, InternetHandleKind kind) {
    return Handles().Find(h, kind);
}

bool CloseHandle(HINTERNET h) {
    return Handles().Close(h);
}

void RecordHandleEvent(const InternetHandleEvent& event) {
    if (threadRecorder != nullptr) threadRecorder->handleEvents_.push_back(event);
}

void RecordSentHeaderText(std::string_view headerText) {
    if (threadRecorder != nullptr) threadRecorder->sentHeaderTexts_.emplace_back(headerText);
}

// Each recorder keeps the one it replaced, so nested recorders must be destroyed in reverse order.
InternetRecorder::InternetRecorder() : previous_(std::exchange(threadRecorder, this)) {}

InternetRecorder::~InternetRecorder() {
    threadRecorder = previous_;
}

// Hands over the events recorded so far and starts an empty list.
std::vector<InternetHandleEvent> InternetRecorder::TakeHandleEvents() {
    return std::exchange(handleEvents_, {});
}

std::vector<std::string> InternetRecorder::TakeSentHeaderTexts() {
    return std::exchange(sentHeaderTexts_, {});
}

}  // namespace tarvo::platform
