/*
 * Parses and checks the parts of a request that the server reads itself, and builds the query and
 * Content-Disposition texts it sends. Helpers in the anonymous namespace do the shared work.
 * Trimmed strips spaces and tabs. Decimal accepts only plain digits that fit in 64 bits.
 * AppendPercentEncoded escapes every byte outside the unreserved set. Each public function gives
 * none or false for input it rejects, and SameToken compares in a time that does not depend on
 * where the texts differ.
 */
#include "serve/request.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <utility>

#include "base/ascii.h"
#include "base/utf8.h"
#include "resolve/item_json.h"

namespace tarvo::serve {
namespace {

using base::EqualsIgnoringAsciiCase;

constexpr std::string_view kBlanks = " \t";

// Gives empty for an all-blank text; otherwise it spans from the first to the last non-blank
// character, so "  a b\t" becomes "a b".
std::string_view Trimmed(std::string_view text) {
    const size_t start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(kBlanks) - start + 1);
}

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// A decimal number of at most 19 digits; none for anything else.
std::optional<std::uint64_t> Decimal(std::string_view text) {
    // Nineteen nines is below 2^64 (about 1.8e19), so from_chars cannot overflow here and its
    // result needs no check. Twenty digits could overflow.
    if (!AllDigits(text) || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Uses upper-case hexadecimal: a space becomes "%20", and the UTF-8 "é" (C3 A9) becomes "%C3%A9".
void AppendPercentEncoded(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
    }
}

}  // namespace

bool ListenAddress::Loopback() const {
    // Only the exact text "::1" counts for IPv6; the IPv4 case instead decodes the address and
    // tests its top octet.
    if (ipv6) return host == "::1";
    in_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1 &&
           (ntohl(address.s_addr) >> 24) == 127;
}

bool ListenAddress::Any() const {
    if (ipv6) {
        in6_addr address{};
        return ::inet_pton(AF_INET6, host.c_str(), &address) == 1 &&
               IN6_IS_ADDR_UNSPECIFIED(&address);
    }
    return host == "0.0.0.0";
}

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
    ListenAddress listen;
    std::string_view port;
    // Bracketed form: "[::1]:8686" gives host "::1" and port "8686". Without a ':' right after
    // ']', as in "[::1]", the substr is empty and the parse fails.
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || text.substr(close + 1, 1) != ":") {
            return std::nullopt;
        }
        listen.host = std::string(text.substr(1, close - 1));
        listen.ipv6 = true;
        port = text.substr(close + 2);
        in6_addr address{};
        if (::inet_pton(AF_INET6, listen.host.c_str(), &address) != 1) return std::nullopt;
    } else {
        // Splits at the last colon, so an unbracketed "::1:80" gives host "::1", which fails the
        // IPv4 parse.
        const size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        listen.host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
        in_addr address{};
        // inet_pton takes only numeric text, so a name such as "localhost" gives none.
        if (::inet_pton(AF_INET, listen.host.c_str(), &address) != 1) return std::nullopt;
    }
    const std::optional<std::uint64_t> number = Decimal(port);
    // An empty port fails in Decimal because AllDigits rejects empty text; port "0" is accepted.
    if (!number || *number > 65535) return std::nullopt;
    listen.port = static_cast<std::uint16_t>(*number);
    return listen;
}

std::optional<std::string> BearerToken(std::string_view authorization) {
    authorization = Trimmed(authorization);
    constexpr std::string_view kScheme = "bearer";
    // The scheme must be followed by a space or tab, so "Bearer" alone or "BearerX" fails. The
    // size test guarantees that the index just past the scheme exists.
    if (authorization.size() <= kScheme.size() ||
        !EqualsIgnoringAsciiCase(authorization.substr(0, kScheme.size()), kScheme) ||
        kBlanks.find(authorization[kScheme.size()]) == std::string_view::npos) {
        return std::nullopt;
    }
    // For example, "Bearer   abc " is first trimmed to "Bearer   abc" and then gives "abc".
    const std::string_view token = Trimmed(authorization.substr(kScheme.size()));
    if (token.empty()) return std::nullopt;
    return std::string(token);
}

std::optional<std::string> CookieValue(std::string_view cookies, std::string_view name) {
    // Each ';'-separated pair is trimmed, and its trimmed name must equal `name` exactly, case
    // included. The first match wins, and a pair without '=' is skipped. A quoted value loses its
    // quotes: tarvo_token="T" gives T.
    while (!cookies.empty()) {
        const size_t end = cookies.find(';');
        const std::string_view pair = Trimmed(cookies.substr(0, end));
        const size_t equals = pair.find('=');
        if (equals != std::string_view::npos && Trimmed(pair.substr(0, equals)) == name) {
            std::string_view value = Trimmed(pair.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return std::string(value);
        }
        if (end == std::string_view::npos) break;
        cookies.remove_prefix(end + 1);
    }
    return std::nullopt;
}

bool SameToken(std::string_view given, std::string_view expected) {
    // Every byte of `expected` is looked at whatever `given` holds; only its length, which
    // a generated token does not hide either, decides early.
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Past the end of `given`, '\0' is compared in its place; bytes of `given` beyond the
        // length of `expected` are never read.
        const char g = i < given.size() ? given[i] : '\0';
        difference |= static_cast<unsigned char>(g ^ expected[i]);
    }
    // An empty `expected` never matches, so two empty texts are not the same token.
    return difference == 0 && !expected.empty();
}

std::optional<std::vector<std::string>> BatchUrls(std::string_view body, std::string& why) {
    const auto fail = [&why](std::string text) {
        why = std::move(text);
        return std::nullopt;
    };
    // The object's members, as the parser meets them: a JSON object keeps only the last of two
    // members of one name, and a body that names "urls" twice is ambiguous.
    std::size_t members = 0;
    bool onlyUrls = true;
    const resolve::Json json = resolve::ParseLeniently(
        body, [&](int depth, resolve::Json::parse_event_t event, resolve::Json& parsed) {
            // Only depth-1 keys are the top object's member names; keys of nested objects are
            // deeper and are not counted. Returning true keeps every value.
            if (depth == 1 && event == resolve::Json::parse_event_t::key) {
                ++members;
                onlyUrls = onlyUrls && parsed == "urls";
            }
            return true;
        });
    if (json.is_discarded()) return fail("the body is not valid JSON");
    if (!json.is_object()) return fail("the body is not a JSON object");
    // For example, {"urls":["a"],"x":1} fails on onlyUrls, and {"urls":[],"urls":["a"]} fails on
    // the count of 2.
    if (!onlyUrls || members > 1) return fail("the body may hold only one member, \"urls\"");
    const resolve::Json* urls = resolve::At(&json, {"urls"});
    // An empty object {} has no members, passes the check above and ends here.
    if (urls == nullptr) return fail("\"urls\" holds no link");
    if (!urls->is_array()) return fail("\"urls\" must be an array of strings");
    if (urls->empty()) return fail("\"urls\" holds no link");
    // The size is checked before any string is copied, so an oversized array is rejected without
    // copying it.
    if (urls->size() > kMostBatchUrls) {
        return fail("\"urls\" may hold at most " + std::to_string(kMostBatchUrls) + " links");
    }
    std::vector<std::string> links;
    links.reserve(urls->size());
    for (const resolve::Json& url : *urls) {
        if (!url.is_string()) return fail("\"urls\" must be an array of strings");
        links.push_back(url.get<std::string>());
    }
    return links;
}

bool IsWorkId(std::string_view id) {
    // Only lower case is accepted, which is the form RandomHex(16) produces.
    if (id.size() != 32) return false;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::optional<std::size_t> FileNumber(std::string_view text) {
    // The leading-zero test rejects "0" and "01", and the limit of four characters caps the number
    // at 9999.
    if (text.empty() || text.size() > 4 || text.front() == '0') return std::nullopt;
    const std::optional<std::uint64_t> number = Decimal(text);
    if (!number) return std::nullopt;
    return static_cast<std::size_t>(*number);
}

std::optional<std::string> SingleByteRange(std::string_view header) {
    header = Trimmed(header);
    constexpr std::string_view kUnit = "bytes=";
    if (header.size() <= kUnit.size() ||
        !EqualsIgnoringAsciiCase(header.substr(0, kUnit.size()), kUnit)) {
        return std::nullopt;
    }
    const std::string_view span = Trimmed(header.substr(kUnit.size()));
    const size_t dash = span.find('-');
    // A list such as "bytes=0-1,5-6" splits at its first dash; the part after it, "1,5-6", is not
    // all digits, so it fails below.
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view first = Trimmed(span.substr(0, dash));
    const std::string_view last = Trimmed(span.substr(dash + 1));
    const std::optional<std::uint64_t> from = Decimal(first);
    const std::optional<std::uint64_t> to = Decimal(last);
    if (first.empty()) {
        // The suffix form "bytes=-0" asks for no bytes and is rejected.
        if (!to || *to == 0) return std::nullopt;
        return "bytes=-" + std::to_string(*to);
    }
    if (!from) return std::nullopt;
    if (last.empty()) return "bytes=" + std::to_string(*from) + "-";
    // A equal to B is allowed: "bytes=5-5" is one byte.
    if (!to || *to < *from) return std::nullopt;
    return "bytes=" + std::to_string(*from) + "-" + std::to_string(*to);
}

std::string EncodeQuery(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out.push_back('&');
        AppendPercentEncoded(out, name);
        out.push_back('=');
        AppendPercentEncoded(out, value);
    }
    return out;
}

std::string AttachmentDisposition(std::string_view name) {
    std::string fallback;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // A multi-byte character gives one '_' from its lead byte, so "é.mp4" falls back to
        // "_.mp4".
        if ((byte & 0xC0) == 0x80) continue;  // one "_" a character, not one a byte
        // A '"' or '\\' would end or escape the quoted string.
        const bool plain = byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\' && c != '%';
        fallback.push_back(plain ? c : '_');
    }
    std::string out = "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''";
    // filename* is built from the original bytes, so "é" reaches clients that read it as "%C3%A9".
    AppendPercentEncoded(out, name);
    return out;
}

}  // namespace tarvo::serve
