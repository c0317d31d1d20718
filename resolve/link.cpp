#include "resolve/link.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"

namespace tarvo::resolve {
namespace {

constexpr std::string_view kHttps = "https://";
constexpr std::array<std::string_view, 2> kSchemes = {"http://", kHttps};
constexpr std::string_view kSharePath = "/s/";
constexpr std::string_view kItemPath = "/item/";
constexpr std::string_view kCellParameter = "cell_id";
constexpr size_t kShortestCode = 6;
constexpr size_t kLongestCode = 11;

using base::EqualsIgnoringAsciiCase;
using base::StartsWithIgnoringAsciiCase;

// The characters an address may hold: RFC 3986's unreserved and reserved ones and "%".
bool IsAddressChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || u <= 0x20) return false;
    if (base::IsAsciiAlnum(c)) return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

bool IsCodeChar(char c) {
    return base::IsAsciiAlnum(c) || c == '-' || c == '_';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The length of the share code at the start of `text`, or 0 when there is none there: a
// share code is followed by the end, "/", "?" or "#".
size_t CodeLength(std::string_view text) {
    size_t end = 0;
    while (end < text.size() && IsCodeChar(text[end])) ++end;
    if (end < kShortestCode || end > kLongestCode) return 0;
    if (end < text.size() && std::string_view("/?#").find(text[end]) == std::string_view::npos) {
        return 0;
    }
    return end;
}

struct Parts {
    bool https = false;
    std::string_view host;  // empty for a path
    std::string_view path;
    std::string_view query;
};

// Cuts an absolute http(s) address, or a path that begins with "/", into its parts.
std::optional<Parts> Split(std::string_view url) {
    Parts parts;
    std::string_view rest = url.substr(0, url.find('#'));
    bool absolute = false;
    for (std::string_view scheme : kSchemes) {
        if (StartsWithIgnoringAsciiCase(rest, scheme)) {
            rest.remove_prefix(scheme.size());
            absolute = true;
            parts.https = scheme == kHttps;
        }
    }
    if (absolute) {
        const size_t end = rest.find_first_of("/?");
        parts.host = rest.substr(0, end);
        if (parts.host.empty() || parts.host.find('@') != std::string_view::npos)
            return std::nullopt;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    } else if (rest.empty() || rest.front() != '/' || rest.substr(0, 2) == "//") {
        return std::nullopt;
    }
    const size_t question = rest.find('?');
    parts.path = rest.substr(0, question);
    if (question != std::string_view::npos) parts.query = rest.substr(question + 1);
    return parts;
}

// `host` as it is asked: without the port that its scheme, or https, takes anyway, and
// without the dot that may end a fully qualified name.
std::string_view HostAsAsked(std::string_view host, bool https) {
    if (host.ends_with(":443")) {
        host.remove_suffix(4);
    } else if (!https && host.ends_with(":80")) {
        host.remove_suffix(3);
    }
    if (host.ends_with('.')) host.remove_suffix(1);
    return host;
}

bool IsKnownHost(const Parts& parts, const std::vector<std::string>& hosts) {
    const std::string_view host = HostAsAsked(parts.host, parts.https);
    return !host.empty() && std::any_of(hosts.begin(), hosts.end(), [&](const std::string& known) {
        return EqualsIgnoringAsciiCase(HostAsAsked(known, true), host);
    });
}

// The value of the last `name` parameter of `query`; empty when it has none.
std::string QueryValue(std::string_view query, std::string_view name) {
    std::string value;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
            value = std::string(pair.substr(eq + 1));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return value;
}

std::string Digits(std::string_view text) {
    size_t end = 0;
    while (end < text.size() && IsDigit(text[end])) ++end;
    return std::string(text.substr(0, end));
}

// The ids of a path and query: the work's id stands right after "/item/" ("/ppx/item/" too).
std::optional<LinkIds> IdsOf(const Parts& parts) {
    const size_t at = parts.path.find(kItemPath);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view after = parts.path.substr(at + kItemPath.size());
    std::string item = Digits(after);
    if (item.empty() || (item.size() < after.size() && after[item.size()] != '/')) {
        return std::nullopt;
    }
    std::string cell = QueryValue(parts.query, kCellParameter);
    if (Digits(cell) != cell) cell.clear();
    return LinkIds{.itemId = std::move(item), .cellId = std::move(cell)};
}

// The address that `address` (a run of characters that may belong to one, from its scheme
// on) begins with: a share link ends after its code and the "/" that may follow it, any other
// address loses the sentence punctuation at its end. None when it is no absolute address.
std::optional<std::string_view> AddressAt(std::string_view address) {
    const std::optional<Parts> parts = Split(address);
    if (!parts) return std::nullopt;
    if (parts->path.substr(0, kSharePath.size()) == kSharePath) {
        const size_t code =
            static_cast<size_t>(parts->path.data() - address.data()) + kSharePath.size();
        size_t length = 0;
        while (code + length < address.size() && IsCodeChar(address[code + length])) ++length;
        if (length >= kShortestCode && length <= kLongestCode) {
            size_t cut = code + length;
            if (cut < address.size() && address[cut] == '/') ++cut;
            return address.substr(0, cut);
        }
    }
    while (!address.empty() &&
           std::string_view(".,;:!?)]}'\"").find(address.back()) != std::string_view::npos) {
        address.remove_suffix(1);
    }
    return address;
}

}  // namespace

std::optional<std::string> ExtractLink(std::string_view input,
                                       const std::vector<std::string>& hosts) {
    std::optional<std::string_view> first;
    for (size_t i = 0; i < input.size(); ++i) {
        const bool scheme = std::any_of(kSchemes.begin(), kSchemes.end(), [&](std::string_view s) {
            return StartsWithIgnoringAsciiCase(input.substr(i), s);
        });
        if (!scheme) continue;
        size_t end = i;
        while (end < input.size() && IsAddressChar(input[end])) ++end;
        if (const std::optional<std::string_view> address = AddressAt(input.substr(i, end - i))) {
            if (IsOnServiceHost(*address, hosts)) return std::string(*address);
            if (!first) first = address;
        }
        // An address within this one (a query's "?u=https://…") is part of it.
        i = end - 1;
    }
    if (!first) return std::nullopt;
    return std::string(*first);
}

bool IsOnServiceHost(std::string_view url, const std::vector<std::string>& hosts) {
    const std::optional<Parts> parts = Split(url);
    return parts && IsKnownHost(*parts, hosts);
}

std::optional<ServiceLink> ParseServiceLink(std::string_view url,
                                            const std::vector<std::string>& hosts) {
    const std::optional<Parts> parts = Split(url);
    if (!parts || !IsKnownHost(*parts, hosts)) return std::nullopt;
    ServiceLink link{.host = std::string(HostAsAsked(parts->host, parts->https))};
    if (parts->path.substr(0, kSharePath.size()) == kSharePath) {
        std::string_view code = parts->path.substr(kSharePath.size());
        const size_t length = CodeLength(code);
        if (length == 0 || code.size() > length + 1) return std::nullopt;
        link.shareCode = std::string(code.substr(0, length));
        link.sharePath = std::string(parts->path);
        return link;
    }
    std::optional<LinkIds> ids = IdsOf(*parts);
    if (!ids) return std::nullopt;
    link.ids = std::move(*ids);
    return link;
}

std::optional<LinkIds> IdsFromLocation(std::string_view location) {
    const std::optional<Parts> parts = Split(location);
    if (!parts) return std::nullopt;
    return IdsOf(*parts);
}

std::string ShareRequest(const ServiceLink& link, std::string_view host) {
    return std::string(kHttps).append(host).append(link.sharePath);
}

}  // namespace tarvo::resolve
