#include "platform/proxy_list.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/split.h"

namespace tarvo::platform {

using base::EqualsIgnoringAsciiCase;
using base::FoldAscii;
using base::IsAsciiAlnum;
using base::IsAsciiDigit;
using base::SplitDroppingEmpty;

namespace {

constexpr std::string_view kEntrySeparators = " \t;";

bool IsHostChar(char c) {
    return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_';
}

// "*" matches any run of characters; letters compare without case.
bool GlobMatch(std::string_view pattern, std::string_view text) {
    // An exhausted pattern matches only exhausted text.
    if (pattern.empty()) return text.empty();
    if (pattern.front() == '*') {
        // A star tries every remaining suffix, the empty one included, so "*.lan" matches
        // "a.b.lan" and "*" matches "".
        for (size_t k = 0; k <= text.size(); ++k) {
            if (GlobMatch(pattern.substr(1), text.substr(k))) return true;
        }
        return false;
    }
    return !text.empty() && FoldAscii(pattern.front()) == FoldAscii(text.front()) &&
           GlobMatch(pattern.substr(1), text.substr(1));
}

std::optional<ProxyServer> ParseProxyServer(std::string_view server) {
    constexpr std::string_view kPlainScheme = "http://";
    if (server.size() > kPlainScheme.size() &&
        EqualsIgnoringAsciiCase(server.substr(0, kPlainScheme.size()), kPlainScheme)) {
        server.remove_prefix(kPlainScheme.size());
    }
    if (!server.empty() && server.back() == '/') server.remove_suffix(1);
    ProxyServer out;
    const size_t colon = server.find(':');
    if (colon != std::string_view::npos) {
        const std::string_view digits = server.substr(colon + 1);
        // At most five digits keeps stoi within int, so the range check below decides;
        // "host:08080" gives port 8080, "host:0" is refused.
        if (digits.empty() || digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(), IsAsciiDigit)) {
            return std::nullopt;
        }
        out.port = std::stoi(std::string(digits));
        if (out.port < 1 || out.port > 65535) return std::nullopt;
        server = server.substr(0, colon);
    }
    // An empty host, as in ":8080", fails here.
    if (!IsHostName(server)) return std::nullopt;
    out.host = std::string(server);
    return out;
}

}  // namespace

bool IsHostName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), IsHostChar);
}

ProxyList ParseProxyList(std::string_view list) {
    ProxyList out;
    for (const std::string_view entry : SplitDroppingEmpty(list, kEntrySeparators)) {
        const size_t eq = entry.find('=');
        // An entry without "=", or one starting with "=", has an empty scheme and is an entry for
        // both schemes.
        const std::string_view scheme = eq == std::string_view::npos ? "" : entry.substr(0, eq);
        const auto server =
            ParseProxyServer(eq == std::string_view::npos ? entry : entry.substr(eq + 1));
        if (!server) continue;
        if (scheme.empty()) {
            // Entries for both fill only an empty slot, while a scheme's own entry always
            // overwrites: "a:1 http=b:2 c:3" gives http b:2 and https a:1.
            if (!out.http) out.http = server;
            if (!out.https) out.https = server;
        } else if (EqualsIgnoringAsciiCase(scheme, "http")) {
            out.http = server;
        } else if (EqualsIgnoringAsciiCase(scheme, "https")) {
            out.https = server;
        }
    }
    return out;
}

std::vector<std::string> ParseProxyBypass(std::string_view list) {
    std::vector<std::string> out;
    for (const std::string_view pattern : SplitDroppingEmpty(list, kEntrySeparators))
        out.emplace_back(pattern);
    return out;
}

bool Bypassed(const std::vector<std::string>& bypass, std::string_view host) {
    return std::any_of(bypass.begin(), bypass.end(), [&](const std::string& pattern) {
        // "<local>" is compared exactly, with case.
        if (pattern == "<local>") return host.find('.') == std::string_view::npos;
        return GlobMatch(pattern, host);
    });
}

}  // namespace tarvo::platform
