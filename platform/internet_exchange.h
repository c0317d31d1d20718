// One send of the Internet API stand-in, carried out through libcurl: the URL and the header
// list built from the request handle, each hop performed on a fresh easy handle, and
// redirects followed as the request's flags allow. Internal to internet.cpp, which keeps
// the calls themselves. BuildUrl and BuildHeaderList are pure; SendInternetRequest may run
// on any thread, and on several at once for different request handles.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/curl_support.h"
#include "platform/internet.h"
#include "platform/internet_handles.h"

namespace tarvo::platform {

// The URL that a request for `object` at `host`, port `port`, goes to: INTERNET_DEFAULT_PORT
// stands for the scheme's own (443 when `secure`, 80 otherwise), and spaces and bytes beyond
// ASCII in `object` are percent-encoded, as they cannot stand in a request line.
[[nodiscard]] std::string BuildUrl(bool secure, const std::string& host, int port,
                                   std::string_view object);

// The header lines handed to libcurl for the header text `text`: its lines in order (a bare
// CR or LF ends a line too), without lines that lack a colon or a name and without
// User-Agent, the agent's own; a line with an empty value becomes "Name;", libcurl's way to
// send it empty. Then entries that keep libcurl from adding its own Accept, and for a
// request with a body its own Content-Type and Expect, unless the text has them. Empty when
// out of memory.
[[nodiscard]] std::optional<base::CurlSlist> BuildHeaderList(std::string_view text, bool hasBody);

// Sends the request of handle `request` (under `connection` and `root`) with the header text
// `headerText` and the body `body`, bounded by `timeouts`, and follows up to kMaxRedirects
// redirects unless the request's flags forbid it; a redirect goes to http and https URLs
// only, and between the two only when the request's flags or security flags allow it.
// `response` receives the last answer's status line and header lines and its body, as far
// as they arrived. True when that answer arrived whole. False when no handle could be made,
// a URL could not be read, the time ran out, the exchange failed, or the answer went beyond
// a limit of response_limits.h (then `response` is reset, with only `sent` set).
// The request's security flags are read under its mutex; nothing else of the handles is
// written, so the caller stores `response` into the handle itself.
bool SendInternetRequest(InternetHandle& request, const InternetHandle& connection,
                         const InternetHandle& root, std::string_view headerText,
                         std::string_view body, const InternetTimeouts& timeouts,
                         InternetResponse& response);

}  // namespace tarvo::platform
