// The web page of the server, one file of HTML, CSS and script carried in the program
// (serve/page/index.html, embedded when the program is built). Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::serve {

// The page with every "__CSP_NONCE__" replaced by `nonce`, which the answer's
// Content-Security-Policy names, so that only the page's own style and script run.
[[nodiscard]] std::string PageWithNonce(std::string_view nonce);

}  // namespace tarvo::serve
