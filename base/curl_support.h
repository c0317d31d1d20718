// What every user of libcurl in the system shares, the web stand-ins and net/'s client alike:
// one process-wide initialisation of the library, move-only owners of its handles, and the
// rules of the web that all of them keep alike.
//
// curl_global_init is not thread-safe, so MakeEasyHandle runs it exactly once, whichever
// thread asks first; after that each handle may be used by one thread at a time.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::base {

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// The schemes the system speaks, for CURLOPT_PROTOCOLS_STR and CURLOPT_REDIR_PROTOCOLS_STR.
inline constexpr const char* kWebProtocols = "http,https";

// How many redirects one exchange follows before it takes the last answer as final.
inline constexpr long kMaxRedirects = 10;

// The statuses that send the client on to the URL of their Location header.
[[nodiscard]] constexpr bool IsRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// True for a status line ("HTTP/1.1 200 OK"): the first line of every answer, interim and
// redirect answers included.
[[nodiscard]] constexpr bool IsStatusLine(std::string_view line) {
    return line.starts_with("HTTP/");
}

// A new easy handle, with the library initialised first; empty when either fails.
[[nodiscard]] CurlEasy MakeEasyHandle();

// Part `which` of the parsed URL `url`, read with `flags`; empty when the URL lacks it or
// the library fails.
[[nodiscard]] std::optional<std::string> GetUrlPart(CURLU* url, CURLUPart which,
                                                    unsigned flags = 0);

// Appends a copy of `line` to `list`; false (and `list` unchanged) when out of memory.
[[nodiscard]] bool AppendLine(CurlSlist& list, const char* line);

}  // namespace tarvo::base
