/*
 * Copies the embedded page into a new string, putting the nonce in place of each "__CSP_NONCE__".
 * With no placeholder at all, the page is copied whole.
 */
#include "serve/page.h"

#include <cstddef>

namespace tarvo::serve {

// Defined by the source that the build makes from page/index.html.
extern const unsigned char kPageHtml[];
extern const std::size_t kPageHtml_size;

std::string PageWithNonce(std::string_view nonce) {
    constexpr std::string_view kPlaceholder = "__CSP_NONCE__";
    const std::string_view page(reinterpret_cast<const char*>(kPageHtml), kPageHtml_size);
    std::string out;
    out.reserve(page.size());
    size_t at = 0;
    // The search resumes just past the placeholder it replaced, so text inside an inserted nonce
    // is never searched again.
    for (size_t found; (found = page.find(kPlaceholder, at)) != std::string_view::npos;
         at = found + kPlaceholder.size()) {
        out.append(page.substr(at, found - at)).append(nonce);
    }
    out.append(page.substr(at));
    return out;
}

}  // namespace tarvo::serve
