/*
 * Performs one HTTP exchange through the platform's internet handles and returns the response
 * body. WebAccess normalises the caller's header names and hands them to Exchange. Exchange opens
 * the root, connection and request handles, completes the headers, adds a cookie line, sends any
 * body and reads the response. WebAccess then collects the response's Set-Cookie lines and, by
 * default, merges them into the caller's cookie text. The cookies, byte body, returned headers and
 * returned cookies reach the caller's variables through the options.
 */
#include "web/web_access.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/internet.h"
#include "text/markers.h"
#include "text/primitives.h"
#include "web/header_text.h"
#include "web/url.h"

namespace tarvo {
namespace {

namespace pf = platform;

constexpr std::string_view kCrLf = "\r\n";
constexpr std::uint32_t kReadChunk = 1024;
constexpr size_t kHeaderBuffer = 5000;
constexpr std::uint32_t kSecurityFlags =
    pf::SECURITY_FLAG_IGNORE_REVOCATION | pf::SECURITY_FLAG_IGNORE_UNKNOWN_CA |
    pf::SECURITY_FLAG_IGNORE_WRONG_USAGE | pf::SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
    pf::SECURITY_FLAG_IGNORE_CERT_DATE_INVALID | pf::SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTPS |
    pf::SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTP | pf::SECURITY_FLAG_IGNORE_WEAK_SIGNATURE;

// Whether `marker` stands at byte `i` of `text`, ASCII letters folded.
bool MarkerAt(std::string_view text, size_t i, std::string_view marker) {
    // The slice holds at most marker.size() bytes, so Find returns 1 only when the whole marker
    // stands at i.
    return Find(text.substr(i, marker.size()), marker, 1, true) == 1;
}

Text AgentString(const Text& headerText) {
    if (!ContainsIgnoringCase(headerText, "User-Agent:")) return Text(kDefaultAgent);
    // The appended CRLF ends a User-Agent line that is the last line. The agent text found here is
    // handed to InternetOpenA as the root's agent.
    Text agent = Trim(TextBetween(headerText + Text(kCrLf), "User-Agent:", kCrLf));
    if (agent.empty()) agent = HeaderValue(headerText);
    return agent;
}

// The response of one exchange: its body and its header block.
struct Exchanged {
    Bytes body;
    Text headers;
};

// Opens the chain of handles for `url`, sends, and reads the response; every handle is
// closed, request first, before it returns. Empty when no request could be opened.
std::optional<Exchanged> Exchange(std::string_view url, const WebAccessOptions& options,
                                  Text headerText, int method) {
    const std::string_view verb = kMethods[static_cast<size_t>(method)];
    const bool secure = MarkerAt(url, 0, "https://");
    const Text agent = AgentString(headerText);

    const Text proxy = options.proxy.value_or(Text());
    // Without a proxy, the root connects directly. With one, an http URL gets "http=" before the
    // proxy so that it applies to the http scheme, while an https URL passes the proxy as it
    // stands.
    const pf::UniqueInternetHandle root(
        proxy.empty() ? pf::InternetOpenA(agent, pf::INTERNET_OPEN_TYPE_DIRECT, "", "", 0)
                      : pf::InternetOpenA(agent, pf::INTERNET_OPEN_TYPE_PROXY,
                                          secure ? proxy : "http=" + proxy, "", 0));
    // Each early return destroys the handles already opened in reverse order of declaration, so
    // the request closes before the connection and the connection before the root.
    if (!root) return std::nullopt;

    const pf::UniqueInternetHandle connection(pf::InternetConnectA(
        root.get(), UrlHost(url, false), UrlPort(url), "", "", pf::INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) return std::nullopt;

    std::uint32_t flags = pf::INTERNET_FLAG_RELOAD | pf::INTERNET_FLAG_NEED_FILE;
    // When cookies are supplied (even an empty text), they are sent as a header line, so the
    // platform's own cookie handling is turned off.
    if (options.cookies) flags |= pf::INTERNET_FLAG_NO_COOKIES;
    if (options.noRedirect.value_or(false)) flags |= pf::INTERNET_FLAG_NO_AUTO_REDIRECT;
    flags |= secure ? pf::INTERNET_FLAG_SECURE : pf::INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;

    const pf::UniqueInternetHandle request(pf::HttpOpenRequestA(
        connection.get(), verb, UrlPath(url), "HTTP/1.1", "", nullptr, flags, 0));
    if (!request) return std::nullopt;

    const std::uint32_t securityFlags = kSecurityFlags;
    (void)pf::InternetSetOptionA(request.get(), pf::INTERNET_OPTION_SECURITY_FLAGS, &securityFlags,
                                 sizeof securityFlags);

    if (options.completeHeaders.value_or(true)) {
        // An empty text takes the first default line without a break before it.
        if (headerText.empty()) headerText = "Accept: */*";
        // Only Content-Type is asked for; the agent is not added as a header line because it
        // already travels as the root's agent.
        headerText = CompletedHeaders(std::move(headerText), url, {.post = method == kMethodPost});
    }
    if (options.cookies && !options.cookies->empty()) {
        const Text& cookies = *options.cookies;
        // A cookie text that already holds "Cookie:" is sent as its own line; "a=1" becomes CRLF
        // followed by "Cookie: a=1".
        headerText +=
            Find(cookies, "Cookie:") != kNotFound ? "\r\n" + cookies : "\r\nCookie: " + cookies;
    }

    Bytes textBodyBytes;
    const Bytes* body = nullptr;
    // GET sends no body. Every other method sends the caller's byte body, or the text body in its
    // place.
    if (method != kMethodGet) {
        if (options.byteBody) {
            // When the caller's byte body is empty, it is filled from the text body, so the
            // caller's variable changes.
            if (options.byteBody->empty())
                *options.byteBody = BytesFromText(options.textBody.value_or(Text()));
            body = options.byteBody;
        } else {
            // Without a caller's byteBody, the text body stands in its place.
            textBodyBytes = BytesFromText(options.textBody.value_or(Text()));
            body = &textBodyBytes;
        }
    }
    (void)pf::HttpSendRequestA(request.get(), headerText.data(),
                               static_cast<std::uint32_t>(headerText.size()),
                               body && !body->empty() ? body->data() : nullptr,
                               body ? static_cast<std::uint32_t>(body->size()) : 0);

    Exchanged out;
    std::array<std::uint8_t, kReadChunk> buffer;
    for (;;) {
        // read starts at 0, so a call that fails without setting it ends the loop.
        std::uint32_t read = 0;
        (void)pf::InternetReadFile(request.get(), buffer.data(), kReadChunk, &read);
        if (read == 0) break;
        out.body.insert(out.body.end(), buffer.begin(), buffer.begin() + read);
    }

    out.headers = Text(kHeaderBuffer, ' ');
    std::uint32_t length = kHeaderBuffer;
    (void)pf::HttpQueryInfoA(request.get(), pf::HTTP_QUERY_RAW_HEADERS_CRLF, out.headers.data(),
                             &length, nullptr);
    // length tells the call the buffer size, and the header text is cut at the first NUL written
    // into it.
    if (const size_t end = out.headers.find('\0'); end != Text::npos) out.headers.resize(end);
    return out;
}

}  // namespace

Bytes WebAccess(std::string_view url, const WebAccessOptions& options) {
    Text headerText = options.headers.value_or(Text());
    if (options.normalizeHeaders.value_or(true)) headerText = NormalizeHeaderNames(headerText);
    std::optional<Exchanged> exchanged =
        Exchange(url, options, std::move(headerText), MethodIndex(options.method));
    // When no request could be opened, the body is empty and neither the returned headers nor the
    // returned cookies are written.
    if (!exchanged) return {};

    Text returnedCookies = CollectSetCookies(exchanged->headers);
    if (options.autoMergeCookies.value_or(true) && options.cookies) {
        // MergeCookies rewrites the caller's cookie text and returns it, so the returned cookies
        // become the merged text rather than only the response's cookies.
        returnedCookies = MergeCookies(*options.cookies, returnedCookies);
    }
    if (options.returnedHeaders) *options.returnedHeaders = std::move(exchanged->headers);
    if (options.returnedCookies) *options.returnedCookies = std::move(returnedCookies);
    return std::move(exchanged->body);
}

}  // namespace tarvo
