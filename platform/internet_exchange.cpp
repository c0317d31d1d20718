#include "platform/internet_exchange.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "base/split.h"
#include "platform/cookie_store.h"
#include "platform/proxy_list.h"
#include "platform/response_collector.h"
#include "platform/response_limits.h"

namespace tarvo::platform {

using base::AppendLine;
using base::AppendPercentEncoded;
using base::CurlEasy;
using base::CurlSlist;
using base::CurlUrl;
using base::EqualsIgnoringAsciiCase;
using base::GetUrlPart;
using base::IsRedirectStatus;
using base::kMaxRedirects;
using base::kWebProtocols;
using base::MakeEasyHandle;
using base::SplitDroppingEmpty;
using base::TrimAsciiBlanks;

namespace {

// Spaces and bytes beyond ASCII cannot stand in a request line as they are.
std::string EscapePath(std::string_view path) {
    std::string out;
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (u == ' ' || u >= 0x80) {
            AppendPercentEncoded(out, u);
        } else {
            out += c;
        }
    }
    return out;
}
struct Exchange {
    // A HEAD answer has no body, but a HEAD that sends a body cannot tell libcurl so; its
    // transfer ends at the final answer's empty line instead.
    bool stopAfterHeaders = false;
    bool stoppedAtHeaders = false;
    HeaderBlock headers{};
    Bytes body{};
    // Beyond a limit of response_limits.h: nothing of the response is kept.
    bool tooLarge = false;
    // Silence watch: the time of the last byte that moved either way.
    std::chrono::milliseconds stall{0};
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    curl_off_t lastDown = 0, lastUp = 0;
};

int OnProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto& exchange = *static_cast<Exchange*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (down != exchange.lastDown || up != exchange.lastUp) {
        exchange.lastDown = down;
        exchange.lastUp = up;
        exchange.lastActivity = now;
        return 0;
    }
    return now - exchange.lastActivity > exchange.stall ? 1 : 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    if (!AppendBodyWithinLimit(exchange.body, data, size * count)) {
        exchange.tooLarge = true;
        return 0;
    }
    return size * count;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    switch (exchange.headers.Take(std::string_view(data, size * count))) {
        case HeaderBlock::Line::kOverLimit:
            exchange.tooLarge = true;
            return 0;
        case HeaderBlock::Line::kEnd:
            // The final answer's headers are all a HEAD waits for; an interim one's are not.
            if (exchange.stopAfterHeaders && exchange.headers.HasStatus() &&
                !exchange.headers.StatusLine().starts_with("HTTP/1.1 1")) {
                exchange.stoppedAtHeaders = true;
                return 0;
            }
            break;
        case HeaderBlock::Line::kStatus:
        case HeaderBlock::Line::kField:
            break;
    }
    return size * count;
}

// The one place where libcurl's codes become the platform's result. They all mean the
// same to callers, no whole response, except the end that a HEAD with a body asked for.
bool Succeeded(CURLcode code, const Exchange& exchange) {
    return code == CURLE_OK || (code == CURLE_WRITE_ERROR && exchange.stoppedAtHeaders);
}

// What one hop of an exchange goes to: the URL's host, and whether it is spoken over TLS.
struct HopTarget {
    std::string host;
    bool secure = false;
};

std::optional<HopTarget> TargetOf(const std::string& url) {
    const CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    std::optional<std::string> host = GetUrlPart(parsed.get(), CURLUPART_HOST);
    const std::optional<std::string> scheme = GetUrlPart(parsed.get(), CURLUPART_SCHEME);
    if (!host || !scheme) return std::nullopt;
    return HopTarget{.host = std::move(*host), .secure = EqualsIgnoringAsciiCase(*scheme, "https")};
}

// The proxy URL for a hop; empty for a direct one, and then libcurl reads no proxy
// variables either.
std::string ProxyFor(const InternetHandle& root, const HopTarget& target) {
    if (!root.useProxy || Bypassed(root.bypass, target.host)) return {};
    const auto& server = target.secure ? root.proxies.https : root.proxies.http;
    if (!server) return {};
    return "http://" + server->host + ":" + std::to_string(server->port);
}

// The request of one hop as it is sent.
struct Hop {
    std::string url;
    std::string verb;
    std::string_view body;
    bool hasBody = false;
};

// Everything a hop's easy handle is told; the pointers must outlive the transfer.
struct HopSetup {
    const Hop* hop;
    const InternetHandle* request;
    const InternetHandle* root;
    std::uint32_t securityFlags;
    const std::string* proxy;
    const curl_slist* headers;
    const curl_slist* proxyHeaders;
    std::chrono::milliseconds connectTimeout;
    std::chrono::milliseconds timeLeft;
    Exchange* exchange;
};

void ConfigureHop(CURL* c, const HopSetup& setup) {
    const Hop& hop = *setup.hop;
    curl_easy_setopt(c, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, kWebProtocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, kWebProtocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY, setup.proxy->c_str());
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, setup.root->agent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, setup.headers);
    curl_easy_setopt(c, CURLOPT_PROXYHEADER, setup.proxyHeaders);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(setup.connectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(setup.timeLeft.count()));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, setup.exchange);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER,
                     (setup.securityFlags & SECURITY_FLAG_IGNORE_UNKNOWN_CA) ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST,
                     (setup.securityFlags & SECURITY_FLAG_IGNORE_CERT_CN_INVALID) ? 0L : 2L);
    // A body announced beyond the limit ends the exchange before any of it arrives.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxResponseBodyBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, setup.exchange);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, setup.exchange);
    if ((setup.request->flags & INTERNET_FLAG_NO_COOKIES) == 0) UseSharedCookies(c);
    if (!hop.hasBody && hop.verb == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (!hop.hasBody && hop.verb == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, hop.body.empty() ? "" : hop.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body.size()));
        if (hop.verb != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, hop.verb.c_str());
    }
}

// Whether the answer of a hop to `fromSecure` sends the request on, and if so turns `hop`
// into the next one. A redirect is followed to http and https URLs only, and between the
// two only when the request's flags allow it.
bool FollowRedirect(CURL* c, const InternetHandle& request, std::uint32_t securityFlags,
                    bool fromSecure, Hop& hop) {
    long status = 0;
    char* location = nullptr;  // owned by the handle
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    if ((request.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) || !IsRedirectStatus(status) ||
        !location) {
        return false;
    }
    const std::string next = location;
    const bool nextSecure =
        next.size() > 8 && EqualsIgnoringAsciiCase(next.substr(0, 8), "https://");
    const bool nextPlain = next.size() > 7 && EqualsIgnoringAsciiCase(next.substr(0, 7), "http://");
    if (!nextSecure && !nextPlain) return false;
    if (nextSecure && !fromSecure && !(request.flags & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS) &&
        !(securityFlags & SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTPS)) {
        return false;
    }
    if (nextPlain && fromSecure && !(request.flags & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP) &&
        !(securityFlags & SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTP)) {
        return false;
    }
    // As browsers do: 303 asks for a GET, and so do 301 and 302 after a POST; 307 and
    // 308 repeat the request as it was.
    if ((status == 303 && hop.verb != "HEAD") ||
        ((status == 301 || status == 302) && hop.verb == "POST")) {
        hop.verb = "GET";
        hop.body = {};
        hop.hasBody = false;
    }
    hop.url = next;
    return true;
}

}  // namespace

std::string BuildUrl(bool secure, const std::string& host, int port, std::string_view object) {
    if (port == INTERNET_DEFAULT_PORT) port = secure ? 443 : 80;
    return std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) +
           EscapePath(object);
}

std::optional<CurlSlist> BuildHeaderList(std::string_view text, bool hasBody) {
    CurlSlist list;
    bool ok = true;
    bool accept = false, contentType = false, expect = false;
    const auto append = [&](const std::string& line) { ok = ok && AppendLine(list, line.c_str()); };
    // A bare CR or LF ends a line too: no line may carry a break into the request.
    for (const std::string_view line : SplitDroppingEmpty(text, "\r\n")) {
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = TrimAsciiBlanks(line.substr(0, colon));
        if (name.empty() || EqualsIgnoringAsciiCase(name, "User-Agent")) continue;
        accept = accept || EqualsIgnoringAsciiCase(name, "Accept");
        contentType = contentType || EqualsIgnoringAsciiCase(name, "Content-Type");
        expect = expect || EqualsIgnoringAsciiCase(name, "Expect");
        // libcurl reads "Name:" as "drop the header"; "Name;" sends it with no value.
        if (TrimAsciiBlanks(line.substr(colon + 1)).empty()) {
            append(std::string(line.substr(0, colon)) + ";");
        } else {
            append(std::string(line));
        }
    }
    if (!accept) append("Accept:");
    if (hasBody && !contentType) append("Content-Type:");
    if (hasBody && !expect) append("Expect:");
    if (!ok) return std::nullopt;
    return list;
}

bool SendInternetRequest(InternetHandle& request, const InternetHandle& connection,
                         const InternetHandle& root, std::string_view headerText,
                         std::string_view body, const InternetTimeouts& timeouts,
                         InternetResponse& response) {
    const auto deadline = std::chrono::steady_clock::now() + timeouts.total;
    const bool secure = (request.flags & INTERNET_FLAG_SECURE) != 0;
    std::uint32_t securityFlags;
    {
        const std::lock_guard lock(request.mutex);
        securityFlags = request.securityFlags;
    }
    Hop hop{.url = BuildUrl(secure, connection.server, connection.port, request.object),
            .verb = request.verb,
            .body = body,
            .hasBody = !body.empty() || (request.verb != "GET" && request.verb != "HEAD")};
    Exchange exchange;

    for (long redirects = 0;; ++redirects) {
        // A fresh handle for every hop: nothing of the previous hop's settings carries over.
        const CurlEasy curl = MakeEasyHandle();
        if (!curl) return false;
        const std::optional<CurlSlist> headers = BuildHeaderList(headerText, hop.hasBody);
        // libcurl's own Proxy-Connection line is not the platform's; the entry drops it.
        CurlSlist proxyHeaders;
        if (!headers || !AppendLine(proxyHeaders, "Proxy-Connection:")) return false;
        exchange = {.stopAfterHeaders = hop.verb == "HEAD", .stall = timeouts.stall};
        const std::optional<HopTarget> target = TargetOf(hop.url);
        if (!target) return false;
        const std::string proxy = ProxyFor(root, *target);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;

        ConfigureHop(curl.get(), {.hop = &hop,
                                  .request = &request,
                                  .root = &root,
                                  .securityFlags = securityFlags,
                                  .proxy = &proxy,
                                  .headers = headers->get(),
                                  .proxyHeaders = proxyHeaders.get(),
                                  .connectTimeout = timeouts.connect,
                                  .timeLeft = left,
                                  .exchange = &exchange});
        const CURLcode code = curl_easy_perform(curl.get());
        if (exchange.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            response = InternetResponse{};
            response.sent = true;
            return false;
        }
        // The status line leads the lines that HttpQueryInfoA hands out.
        response.hasStatus = exchange.headers.HasStatus();
        response.headerLines.clear();
        if (response.hasStatus) response.headerLines.push_back(exchange.headers.StatusLine());
        for (std::string& line : exchange.headers.TakeFields()) {
            response.headerLines.push_back(std::move(line));
        }
        response.body = std::move(exchange.body);
        if (!Succeeded(code, exchange)) return false;
        if (redirects == kMaxRedirects ||
            !FollowRedirect(curl.get(), request, securityFlags, target->secure, hop)) {
            return true;
        }
    }
}

}  // namespace tarvo::platform
