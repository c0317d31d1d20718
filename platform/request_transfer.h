// One request of the request object's exchange, carried out through libcurl: the easy
// handle set up for it, its answer collected, and each phase of it bounded by its own
// time-out (RequestObject::SetTimeouts tells what each phase is). Redirects are the
// caller's to follow. Not thread-safe for one easy handle; different handles may be used
// at once.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/request_object.h"

namespace tarvo::platform {

struct RequestCredentials {
    std::string user;
    std::string password;
};

// Header names and values in the order they are sent.
using RequestHeaders = std::vector<std::pair<std::string, std::string>>;

// One request of an exchange: the first, or one that a redirect asks for.
struct RequestHop {
    std::string url;
    std::string method;
    std::string_view body;
    RequestHeaders headers;
    std::optional<RequestCredentials> serverCredentials;
};

// What the object's settings say about every request of an exchange.
struct HopSettings {
    RequestTimeouts timeouts;
    std::optional<std::string> proxy;  // "host:port"; none: direct
    int sslIgnoreFlags = 0;            // the kSslErrorIgnore flags
    std::optional<RequestCredentials> proxyCredentials;
};

// A whole answer: its status, the field lines of its header block without the status
// line or line breaks, and its body.
struct RequestAnswer {
    Bytes body;
    std::vector<std::string> headerLines;
    int status = 0;
};

// Performs `hop` on `easy`, whose options it resets before and after (its live connections
// stay for reuse). Each header of the hop goes once, in order, as "Name: value" ("Name;"
// sends an empty one): one whose name begins with "Proxy-" to the proxy only, the others
// to the server only; libcurl's own Accept, Expect, Content-Type and Proxy-Connection are
// left out unless the hop sets them. HEAD asks for no body; POST, PUT and any method with
// a body send `hop.body`. Redirects are not followed: for a redirect answer `location`
// receives the absolute address it names, and is left alone otherwise.
// True with `answer` filled once a whole answer arrived; false, with `answer` untouched,
// when none did: the exchange failed, `deadline` passed, a phase ran past its time-out, or
// the answer went beyond a limit of response_limits.h.
bool PerformRequestHop(CURL* easy, const RequestHop& hop, const HopSettings& settings,
                       std::chrono::steady_clock::time_point deadline, RequestAnswer& answer,
                       std::string& location);

}  // namespace tarvo::platform
