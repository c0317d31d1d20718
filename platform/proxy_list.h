// The proxy settings of the platform's Internet API: the proxy list and the bypass list
// handed to InternetOpenA. Pure; any thread may call these.
//
// A proxy list holds entries separated by spaces, tabs or ";", each "scheme=server[:port]"
// for http or https, or "server[:port]" for both schemes. A server may carry "http://" in
// front and "/" behind; its port is 1..65535 (80 when none is written). Entries for other
// schemes (ftp=, socks=) and malformed entries are left out. A scheme's own entry wins over
// an entry for both; among entries of one kind, a scheme's own entry is taken last-wins and
// an entry for both first-wins.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::platform {

struct ProxyServer {
    std::string host;
    int port = 80;
    bool operator==(const ProxyServer&) const = default;
};

struct ProxyList {
    std::optional<ProxyServer> http, https;
};

[[nodiscard]] ProxyList ParseProxyList(std::string_view list);

// The host patterns of a bypass list, separated as the entries of a proxy list.
[[nodiscard]] std::vector<std::string> ParseProxyBypass(std::string_view list);

// True when `host` matches a pattern of `bypass`: "<local>" matches a name without a dot,
// and in other patterns "*" matches any run of characters and letters compare without case.
[[nodiscard]] bool Bypassed(const std::vector<std::string>& bypass, std::string_view host);

// True for a name that can stand as the host of a URL without changing its meaning: ASCII
// letters, digits, "-", "." and "_".
[[nodiscard]] bool IsHostName(std::string_view name);

}  // namespace tarvo::platform
