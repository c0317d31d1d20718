/*
 * Cleans up a pasted URL and reads its origin, for a request object deciding whether an address
 * can be opened and where a redirect leads. NormalizeUrl trims the text, converts it from the ANSI
 * code page to UTF-8 and percent-encodes what a URL may not hold raw. OriginOf then parses the
 * result with libcurl's URL API and accepts only http and https. The two are meant to run in that
 * order.
 */
#include "platform/request_address.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <utility>

#include "base/ascii.h"
#include "base/curl_support.h"
#include "platform/code_page.h"

namespace tarvo::platform {

using base::AppendPercentEncoded;
using base::CurlUrl;
using base::FoldAscii;
using base::GetUrlPart;

namespace {

// The URL as the program's code page holds it, in UTF-8.
std::string Utf8FromAnsi(std::string_view text) {
    // Empty or oversized text converts to an empty string. The limit keeps the three-times-larger
    // output buffer within an int.
    if (text.empty() || text.size() > INT_MAX / 3) return {};
    const int length = static_cast<int>(text.size());
    std::u16string wide(text.size(), u'\0');
    const int units =
        MultiByteToWideChar(kCodePageAnsi, 0, text.data(), length, wide.data(), length);
    // One UTF-16 unit becomes at most three UTF-8 bytes, so three bytes per input byte always
    // suffice.
    std::string utf8(text.size() * 3, '\0');
    const int bytes = WideCharToMultiByte(kCodePageUtf8, 0, wide.data(), units, utf8.data(),
                                          static_cast<int>(utf8.size()));
    // A failed conversion returns 0, which leaves the result empty.
    utf8.resize(static_cast<size_t>(std::max(bytes, 0)));
    return utf8;
}

bool IsSpaceOrControl(unsigned char b) {
    return b <= 0x20 || b == 0x7F;
}

}  // namespace

std::string NormalizeUrl(std::string_view url) {
    // Anything after the first zero byte is dropped.
    url = url.substr(0, url.find('\0'));
    while (!url.empty() && IsSpaceOrControl(static_cast<unsigned char>(url.front()))) {
        url.remove_prefix(1);
    }
    while (!url.empty() && IsSpaceOrControl(static_cast<unsigned char>(url.back()))) {
        url.remove_suffix(1);
    }
    const std::string utf8 = Utf8FromAnsi(url);
    const size_t scheme = utf8.find("://");
    const size_t hostEnd = scheme == std::string::npos
                               ? 0
                               : std::min(utf8.find_first_of("/?#", scheme + 3), utf8.size());
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b == '\t' || b == '\r' || b == '\n') continue;
        // Spaces and control characters are encoded anywhere, the host included.
        if (IsSpaceOrControl(b) || (b >= 0x80 && i >= hostEnd)) {
            AppendPercentEncoded(out, b);
        } else {
            out += utf8[i];
        }
    }
    return out;
}

std::optional<Origin> OriginOf(const std::string& url) {
    const CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    Origin origin;
    const auto part = [&](CURLUPart which, unsigned flags, std::string& out) {
        std::optional<std::string> text = GetUrlPart(parsed.get(), which, flags);
        if (!text) return false;
        out = std::move(*text);
        return true;
    };
    if (!part(CURLUPART_SCHEME, 0, origin.scheme) || !part(CURLUPART_HOST, 0, origin.host) ||
        !part(CURLUPART_PORT, CURLU_DEFAULT_PORT, origin.port)) {
        return std::nullopt;
    }
    std::transform(origin.scheme.begin(), origin.scheme.end(), origin.scheme.begin(), FoldAscii);
    std::transform(origin.host.begin(), origin.host.end(), origin.host.begin(), FoldAscii);
    // The check comes after lower-casing, so "HTTPS" passes too.
    if (origin.scheme != kSchemeHttp && origin.scheme != kSchemeHttps) return std::nullopt;
    return origin;
}

}  // namespace tarvo::platform
