/*
 * Gives every easy handle of the process one libcurl share that holds cookies, made on first use
 * and guarded by one mutex per kind of data that libcurl locks. UseSharedCookies attaches the
 * share to a handle and turns its cookie engine on; ClearSharedCookies attaches it to a fresh
 * handle only to drop every cookie.
 */
#include "platform/cookie_store.h"

#include <array>
#include <memory>
#include <mutex>

#include "base/curl_support.h"

namespace tarvo::platform {

using base::CurlEasy;
using base::MakeEasyHandle;

namespace {

struct ShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

// One share for the process, locked per kind of data. First used once an easy handle
// exists, so after the library's initialisation.
class CookieStore {
  public:
    // When curl_share_init fails, share_ stays null and no option is set; get() then returns null
    // and both entry points report false.
    CookieStore() : share_(curl_share_init()) {
        if (!share_) return;
        curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &CookieStore::Lock);
        curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &CookieStore::Unlock);
        // The user data is this object, so the static Lock and Unlock reach locks_ through the
        // pointer libcurl hands back.
        curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    CookieStore(const CookieStore&) = delete;
    CookieStore& operator=(const CookieStore&) = delete;

    [[nodiscard]] CURLSH* get() const { return share_.get(); }

  private:
    // A lock kind outside the array falls back to the first mutex instead of indexing past the
    // end.
    static std::mutex& MutexFor(void* self, curl_lock_data data) {
        auto& locks = static_cast<CookieStore*>(self)->locks_;
        const auto i = static_cast<size_t>(data);
        return locks[i < locks.size() ? i : 0];
    }
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        MutexFor(self, data).lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* self) { MutexFor(self, data).unlock(); }

    // Declared before share_, so share_ is destroyed first and curl_share_cleanup runs while the
    // mutexes still exist.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    std::unique_ptr<CURLSH, ShareDeleter> share_;
};

// A function-local static: built once on the first call, with thread-safe initialisation, and kept
// until the process ends.
CookieStore& SharedCookies() {
    static CookieStore store;
    return store;
}

}  // namespace

bool UseSharedCookies(CURL* easy) {
    CURLSH* share = SharedCookies().get();
    if (share == nullptr) return false;
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    // An empty file name turns on the cookie engine without reading any file.
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    return true;
}

bool ClearSharedCookies() {
    const CurlEasy curl = MakeEasyHandle();
    if (!curl || !SharedCookies().get()) return false;
    curl_easy_setopt(curl.get(), CURLOPT_SHARE, SharedCookies().get());
    // "ALL" erases every cookie held by the share this handle is attached to.
    return curl_easy_setopt(curl.get(), CURLOPT_COOKIELIST, "ALL") == CURLE_OK;
}

}  // namespace tarvo::platform
