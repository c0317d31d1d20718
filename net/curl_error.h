// What a finished libcurl transfer of the client amounts to for its callers: one of the
// kinds of http_client.h and a short sentence for a person. Used by the client alone; pure,
// any thread.
#pragma once

#include <curl/curl.h>

#include "net/http_client.h"

namespace tarvo::net {

// What the client knows of a transfer besides libcurl's code.
struct TransferFacts {
    bool overCap = false;           // the body passed the cap
    bool sinkRefused = false;       // the caller's sink refused a chunk
    bool downgradeRefused = false;  // a redirect from https to plain http was not followed
};

// The error of a transfer that ended with `code`: none for CURLE_OK. A write error is kTooLarge
// over the cap, kLocal when the sink refused. The sentence carries libcurl's `detail` (its
// error buffer), or its text of `code` when there is none, in parentheses, except for the
// kinds that are the client's own; a refused downgrade says so itself.
[[nodiscard]] Error ErrorOf(CURLcode code, const TransferFacts& facts, const char* detail);

}  // namespace tarvo::net
