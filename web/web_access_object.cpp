/*
 * Sends one synchronous request through a platform request object, either the caller's or a newly
 * created one, and returns the response body. WebAccessObject first resolves the option defaults,
 * then sets time-outs, proxy, redirect and certificate options on the request. It builds the
 * header text, sends the proxy authorization, cookie and header lines, and then sends the body.
 * After sending, it reads the body, header text and status, and derives the returned cookies from
 * the response headers, merged with the caller's cookies when asked. The three helpers prepare the
 * cookie text, the time-out value and the header lines.
 */
#include "web/web_access_object.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/com.h"
#include "text/markers.h"
#include "text/primitives.h"
#include "web/base64.h"
#include "web/header_text.h"

namespace tarvo {
namespace {

constexpr int kDefaultTimeoutMs = 15000;
constexpr int kKeepObjectTimeouts = -1;
constexpr std::string_view kCrLf = "\r\n";

// `text` with every occurrence of `needle` (ASCII case ignored) taken out.
Text RemoveAll(std::string_view text, std::string_view needle) {
    Text out;
    int from = 1;
    for (int at; (at = Find(text, needle, from, true)) != kNotFound;) {
        out.append(text.substr(static_cast<size_t>(from) - 1, static_cast<size_t>(at - from)));
        from = at + static_cast<int>(needle.size());
    }
    if (static_cast<size_t>(from) <= text.size())
        out.append(text.substr(static_cast<size_t>(from) - 1));
    return out;
}

// Zero and negative seconds give the 15000 ms default; 30 gives 30000; values whose product passes
// INT_MAX are clamped. The caller filters out -1 before calling.
int TimeoutMs(int timeoutSeconds) {
    if (timeoutSeconds < 1) return kDefaultTimeoutMs;
    // Beyond what the object's milliseconds can hold, the longest time-out it takes.
    return static_cast<int>(std::min<std::int64_t>(std::int64_t{timeoutSeconds} * 1000, INT_MAX));
}

// A text without CRLF goes out as a single header. Multi-line text is split, empty lines are
// skipped, and an exact "Connection"/"keep-alive" pair is dropped.
void SendHeaderLines(platform::RequestObject& request, std::string_view text) {
    if (Find(text, kCrLf) == kNotFound) {
        static_cast<void>(request.SetRequestHeader(HeaderName(text), HeaderValue(text)));
        return;
    }
    for (const Text& line : SplitItems(text, kCrLf)) {
        if (line.empty()) continue;
        const Text name = HeaderName(line);
        const Text value = HeaderValue(line);
        if (name == "Connection" && value == "keep-alive") continue;
        static_cast<void>(request.SetRequestHeader(name, value));
    }
}

}  // namespace

Bytes WebAccessObject(std::string_view url, const WebAccessObjectOptions& options) {
    const bool autoMergeCookies = options.autoMergeCookies.value_or(true);
    const bool completeHeaders = options.completeHeaders.value_or(true);
    const bool normalizeHeaders = options.normalizeHeaders.value_or(true);
    const int credentialsFor = options.credentialsFor.value_or(platform::kCredentialsForProxy);
    const int timeoutSeconds = options.timeoutSeconds.value_or(0);
    const Text proxy = options.proxy.value_or(Text{});
    const Text proxyUser = options.proxyUser.value_or(Text{});
    const Text proxyPassword = options.proxyPassword.value_or(Text{});

    // Declared before `created`, so a request object made here is destroyed before COM is
    // uninitialised.
    const platform::ComScope com;
    const int method = MethodIndex(options.method);
    const std::string_view methodName = kMethods[static_cast<size_t>(method)];

    std::unique_ptr<platform::RequestObject> created;
    platform::RequestObject* request = options.requestObject;
    if (!request) {
        created = platform::CreateRequestObject(platform::kWinHttpRequestProgId);
        request = created.get();
    }
    // No request object could be created, so every output is left untouched.
    if (!request) return {};

    // Every call below may fail; the request goes on, and what fails reads as empty.
    if (timeoutSeconds != kKeepObjectTimeouts) {
        const int ms = TimeoutMs(timeoutSeconds);
        static_cast<void>(request->SetTimeouts(ms, ms, ms, ms));
    }
    if (!proxy.empty()) static_cast<void>(request->SetProxy(platform::kProxySettingProxy, proxy));
    static_cast<void>(request->Open(methodName, url, false));
    if (options.noRedirect.value_or(false)) {
        static_cast<void>(request->SetOption(platform::kOptionEnableRedirects, 0));
    }
    static_cast<void>(
        request->SetOption(platform::kOptionSslErrorIgnoreFlags, platform::kSslErrorIgnoreAll));

    // Working copy, so the caller's header text stays unchanged.
    Text headers = options.headers.value_or(Text{});
    if (completeHeaders)
        headers = CompletedHeaders(std::move(headers), url,
                                   {.post = method == kMethodPost, .userAgent = true});
    if (normalizeHeaders) headers = NormalizeHeaderNames(headers);

    if (!proxy.empty() && !proxyUser.empty()) {
        static_cast<void>(request->SetCredentials(proxyUser, proxyPassword, credentialsFor));
        if (credentialsFor == platform::kCredentialsForProxy) {
            // Proxy-Authorization carries "user:password" as code-page bytes in Base64. It is sent
            // only with a proxy, a non-empty user and proxy-bound credentials.
            static_cast<void>(request->SetRequestHeader(
                "Proxy-Authorization",
                "Basic " + Base64Encode(BytesFromText(proxyUser + ":" + proxyPassword))));
        }
    }
    if (options.cookies) {
        Text& cookies = *options.cookies;
        // Rewrites the caller's text in place; the Cookie header is sent even when that text is
        // empty.
        if (!cookies.empty() && ContainsIgnoringCase(cookies, "Cookie:"))
            cookies = RemoveAll(cookies, "Cookie:");
        static_cast<void>(request->SetRequestHeader("Cookie", cookies));
    }
    SendHeaderLines(*request, headers);

    // A non-empty byteBody takes precedence; otherwise the text body, or an empty one, is sent,
    // also for GET.
    if (options.byteBody && !options.byteBody->empty()) {
        static_cast<void>(request->Send(*options.byteBody));
    } else {
        static_cast<void>(request->Send(options.textBody.value_or(Text{})));
    }

    Bytes body = request->ResponseBody();
    const Text responseHeaders = request->GetAllResponseHeaders();
    if (options.returnedHeaders) *options.returnedHeaders = responseHeaders;
    if (options.status) *options.status = request->Status();

    // The merge combines the caller's cookies (after the "Cookie:" removal) with the new ones. Its
    // result reaches only `returnedCookies`.
    Text returnedCookies = CollectSetCookies(responseHeaders);
    if (autoMergeCookies && options.cookies) {
        returnedCookies = MergeCookies(*options.cookies, returnedCookies);
    }
    if (options.returnedCookies) *options.returnedCookies = returnedCookies;
    return body;
}

}  // namespace tarvo
