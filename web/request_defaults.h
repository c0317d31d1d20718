// What both web operations (WebAccess and WebAccessObject) put into a request that the
// caller left out: the method an index names, the agent string, and the default header
// lines. Texts are code page 936. Pure; any thread.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "base/text.h"

namespace tarvo {

// The methods, in the order of the operations' `method` index.
inline constexpr std::array<std::string_view, 8> kMethods = {
    "GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
inline constexpr int kMethodGet = 0;
inline constexpr int kMethodPost = 1;
inline constexpr int kMethodHead = 2;
inline constexpr int kMethodPut = 3;
inline constexpr int kMethodOptions = 4;
inline constexpr int kMethodDelete = 5;
inline constexpr int kMethodTrace = 6;
inline constexpr int kMethodConnect = 7;

// The method index an operation uses: `method` when it names one of kMethods, else GET.
[[nodiscard]] int MethodIndex(std::optional<int> method);

// The agent string of every request whose headers name none.
inline constexpr std::string_view kDefaultAgent =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// True when `text` holds `needle`, ASCII letters folded, as header names are compared.
[[nodiscard]] bool ContainsIgnoringCase(std::string_view text, std::string_view needle);

struct HeaderCompletion {
    bool post = false;       // a POST: a form Content-Type is due
    bool userAgent = false;  // the agent travels as a header line (not as the root's agent)
};

// `text` with the default lines appended, each after CRLF, for every header it does not
// name (names compared without case): Accept, Referer (`url`), Accept-Language, then
// User-Agent and Content-Type when `what` asks for them.
[[nodiscard]] Text CompletedHeaders(Text text, std::string_view url, HeaderCompletion what);

}  // namespace tarvo
