#include "serve/banner.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>
#include <memory>

#include "serve/qr_code.h"

namespace tarvo::serve {
namespace {

std::string FirstOutwardIpv4() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return "127.0.0.1";
    // The owner frees the list on every return, including the early return from inside the loop.
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owned(list, &::freeifaddrs);
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        sockaddr_in in{};
        std::memcpy(&in, entry->ifa_addr, sizeof in);
        if ((ntohl(in.sin_addr.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN] = "";
        if (::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text) != nullptr) return text;
    }
    return "127.0.0.1";
}

std::string Bracketed(const ListenAddress& listen, const std::string& host) {
    // Only an IPv6 host containing a colon is wrapped: "::1" becomes "[::1]". The IPv4 text that
    // PageHost picks for "::" is not wrapped.
    return listen.ipv6 && host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

std::string PageHost(const ListenAddress& listen) {
    if (listen.Any()) return FirstOutwardIpv4();
    return Bracketed(listen, listen.host);
}

std::string StartLines(const ListenAddress& listen, std::uint16_t port, const std::string& token,
                       bool generated) {
    const std::string portText = std::to_string(port);
    std::string out =
        "listening on http://" + Bracketed(listen, listen.host) + ":" + portText + "/\n";
    if (generated) out += "token: " + token + "\n";
    // A loopback listener gets no page line, because no other machine could open it. A listener
    // without a token gets none either.
    if (!listen.Loopback() && !token.empty()) {
        const std::string page = "http://" + PageHost(listen) + ":" + portText + "/?token=" + token;
        out += "page: " + page + "\n" + TerminalQrCode(page);
    }
    return out;
}

}  // namespace tarvo::serve
