// What a finished libcurl transfer of the client amounts to for its callers: one of the
// kinds of http_client.h and a short sentence for a person. Used by the client alone; pure,
// any thread.
#pragma once

#include <curl/curl.h>

#include "net/http_client.h"

namespace tarvo::net {

// The error of a transfer that ended with `code`: none for CURLE_OK. A write error is kTooLarge
// when the body passed the cap (`overCap`), kLocal when the caller's sink refused a chunk
// (`sinkRefused`). The sentence carries libcurl's `detail` (its error buffer), or its text of
// `code` when there is none, in parentheses, except for the kinds that are the client's own.
[[nodiscard]] Error ErrorOf(CURLcode code, bool overCap, bool sinkRefused, const char* detail);

}  // namespace tarvo::net
