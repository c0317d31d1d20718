// The platform's own cookie store: one in-memory store for the whole process, shared by
// every request of the Internet API stand-in on every thread, holding session cookies
// only; it lives until the process ends.
#pragma once

#include <curl/curl.h>

namespace tarvo::platform {

// Lets `easy` read and write the store. False, with `easy` unchanged, when the store could
// not be made.
bool UseSharedCookies(CURL* easy);

// Empties the store ("end of the browser session"). False when it could not be reached.
bool ClearSharedCookies();

}  // namespace tarvo::platform
