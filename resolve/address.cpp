/*
 * Reads what a video address says of itself. MarkersOf looks for the rendition and logo markers in
 * its query, WatermarkOf weighs them against the member the address came from, and ExpiryOf reads
 * a hexadecimal time from its second path segment.
 */
#include "resolve/address.h"

#include <string>

#include "base/ascii.h"

namespace tarvo::resolve {
namespace {

// A hexadecimal Unix time in a path: eight digits, as the service writes one.
constexpr std::size_t kExpiryDigits = 8;

// What the query's own markers say: "dr" is the copy's rendition (3 marked, 6 clean) and
// "lr=superb" the marked copy's logo.
std::optional<bool> MarkersOf(std::string_view url) {
    const size_t question = url.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string query(1, '&');
    // The query, up to any fragment, is wrapped in '&' so that each marker matches a whole pair:
    // "?a=1&dr=3" becomes "&a=1&dr=3&".
    query.append(url.substr(question + 1, url.find('#', question) - question - 1)).push_back('&');
    // The marked markers are tried first, so a query holding both dr=3 and dr=6 counts as marked.
    if (query.find("&dr=3&") != std::string::npos ||
        query.find("&lr=superb&") != std::string::npos) {
        return true;
    }
    if (query.find("&dr=6&") != std::string::npos) return false;
    return std::nullopt;
}

}  // namespace

std::optional<bool> WatermarkOf(std::string_view url, VideoMember member) {
    const std::optional<bool> markers = MarkersOf(url);
    switch (member) {
        case VideoMember::kDownload:
            return true;
        case VideoMember::kCommentApiHigh:
        case VideoMember::kAuthorsOwnCopy:
            return markers.value_or(false);
        case VideoMember::kUnknown:
            return markers;
    }
    // Reached only for a value outside the listed members.
    return markers;
}

std::optional<std::int64_t> ExpiryOf(std::string_view url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::nullopt;
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const size_t first = rest.find('/');
    if (first == std::string_view::npos) return std::nullopt;
    const size_t second = rest.find('/', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::string_view segment =
        rest.substr(second + 1, rest.find('/', second + 1) - second - 1);
    if (segment.size() != kExpiryDigits) return std::nullopt;
    std::int64_t seconds = 0;
    for (const char c : segment) {
        const int digit = base::HexDigitValue(c);
        if (digit < 0) return std::nullopt;
        seconds = seconds * 16 + digit;
    }
    return seconds;
}

}  // namespace tarvo::resolve
