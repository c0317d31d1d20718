/*
 * Initialises libcurl once per process and wraps handle, URL and list calls in owners.
 */
#include "base/curl_support.h"

#include <mutex>

namespace tarvo::base {

CurlEasy MakeEasyHandle() {
    static std::once_flag once;
    static bool initialised = false;
    // The result is kept, so later calls fail alike.
    std::call_once(once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    if (!initialised) return {};
    return CurlEasy(curl_easy_init());
}

std::optional<std::string> GetUrlPart(CURLU* url, CURLUPart which, unsigned flags) {
    char* raw = nullptr;
    const CURLUcode code = curl_url_get(url, which, &raw, flags);
    // Owning raw even on failure frees any string returned.
    const CurlText text(raw);
    if (code != CURLUE_OK || !text) return std::nullopt;
    return std::string(text.get());
}

bool AppendLine(CurlSlist& list, const char* line) {
    curl_slist* grown = curl_slist_append(list.get(), line);
    if (!grown) return false;
    // Appending to a non-empty list returns the same head, so resetting without releasing would
    // free the grown list.
    static_cast<void>(list.release());
    list.reset(grown);
    return true;
}

}  // namespace tarvo::base
