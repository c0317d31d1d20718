/*
 * Implements the request object over one libcurl easy handle kept in State. Settings persist
 * across requests, while Open replaces the per-request part. Send hands the body to Perform, which
 * runs hop after hop through PerformRequestHop under one overall deadline. Perform decides each
 * redirect itself and stores the final answer for ResponseBody, GetAllResponseHeaders and Status
 * to read.
 */
#include "platform/request_object.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "base/curl_support.h"
#include "platform/request_address.h"
#include "platform/request_transfer.h"

namespace tarvo::platform {

using base::CurlEasy;
using base::EqualsIgnoringAsciiCase;
using base::IsRedirectStatus;
using base::kMaxRedirects;
using base::MakeEasyHandle;

namespace {

// Headers that carry the caller's identity, which a redirect to another origin must not
// take along (as libcurl itself drops them when it follows a redirect).
constexpr std::string_view kOriginBoundHeaders[] = {"Authorization", "Cookie"};

// The limit is per thread, so the test hook changes only sends made on the calling thread. Perform
// reads it when each Send starts.
thread_local std::chrono::milliseconds threadTotalLimit = kRequestTotalLimit;

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

// Fields from easy to sslIgnoreFlags persist across requests; open to proxyCredentials are
// replaced by Open; response is replaced by each Send.
struct RequestObject::State {
    CurlEasy easy;
    RequestTimeouts timeouts;
    std::optional<std::string> proxy;
    bool redirects = true;
    int sslIgnoreFlags = 0;

    bool open = false;
    std::string method;
    std::string url;
    RequestHeaders headers;
    std::optional<RequestCredentials> serverCredentials;
    std::optional<RequestCredentials> proxyCredentials;

    RequestAnswer response;
};

RequestObject::RequestObject(std::unique_ptr<State> state) : state_(std::move(state)) {}

RequestObject::~RequestObject() = default;

std::unique_ptr<RequestObject> CreateRequestObject(std::string_view progId) {
    // The identifier must match exactly, case included.
    if (progId != kWinHttpRequestProgId) return nullptr;
    auto state = std::make_unique<RequestObject::State>();
    state->easy = MakeEasyHandle();
    if (!state->easy) return nullptr;
    return std::unique_ptr<RequestObject>(new RequestObject(std::move(state)));
}

void SetRequestTotalLimitForThisThread(std::chrono::milliseconds limit) {
    threadTotalLimit = limit;
}

bool RequestObject::SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
    // All four are checked before any is stored, so a failure changes nothing.
    if (resolveMs < 0 || connectMs < 0 || sendMs < 0 || receiveMs < 0) return false;
    state_->timeouts = {resolveMs, connectMs, sendMs, receiveMs};
    return true;
}

RequestTimeouts RequestObject::Timeouts() const {
    return state_->timeouts;
}

bool RequestObject::SetProxy(int setting, std::string_view server) {
    // Default and Direct both mean no proxy; `server` is then ignored.
    if (setting == kProxySettingDefault || setting == kProxySettingDirect) {
        state_->proxy.reset();
        return true;
    }
    // An unknown setting or an empty server fails and keeps the previous proxy.
    if (setting != kProxySettingProxy || server.empty()) return false;
    state_->proxy = std::string(server);
    return true;
}

bool RequestObject::Open(std::string_view method, std::string_view url, bool async) {
    if (method.empty() || async) return false;
    // The URL is checked before any state changes, so a failed Open leaves the previous request
    // open and intact.
    const std::string urlText = NormalizeUrl(url);
    if (!OriginOf(urlText)) return false;

    state_->open = true;
    state_->method = std::string(method);
    state_->url = urlText;
    state_->headers.clear();
    state_->serverCredentials.reset();
    state_->proxyCredentials.reset();
    state_->response = {};
    return true;
}

bool RequestObject::SetOption(int index, int value) {
    switch (index) {
        case kOptionEnableRedirects:
            // Any nonzero value enables redirects.
            state_->redirects = value != 0;
            return true;
        case kOptionSslErrorIgnoreFlags:
            state_->sslIgnoreFlags = value;
            return true;
        default:
            return false;
    }
}

int RequestObject::Option(int index) const {
    switch (index) {
        case kOptionEnableRedirects:
            return state_->redirects ? 1 : 0;
        case kOptionSslErrorIgnoreFlags:
            return state_->sslIgnoreFlags;
        default:
            return 0;
    }
}

bool RequestObject::SetCredentials(std::string_view user, std::string_view password, int target) {
    // Credentials are stored only for target 0 or 1; any other target fails and stores nothing.
    if (!state_->open) return false;
    RequestCredentials credentials{std::string(user), std::string(password)};
    if (target == kCredentialsForServer) {
        state_->serverCredentials = std::move(credentials);
    } else if (target == kCredentialsForProxy) {
        state_->proxyCredentials = std::move(credentials);
    } else {
        return false;
    }
    return true;
}

bool RequestObject::SetRequestHeader(std::string_view name, std::string_view value) {
    // A CR or LF would start another header line, and a colon in the name would split it.
    if (!state_->open || name.empty() || HasLineBreak(name) || HasLineBreak(value) ||
        name.find(':') != std::string_view::npos) {
        return false;
    }
    auto& headers = state_->headers;
    // The case-insensitive match keeps the first spelling and position. Setting "X-A: 1" then
    // "x-a: 2" leaves one entry "X-A: 2" where the first stood.
    const auto same = std::find_if(headers.begin(), headers.end(), [&](const auto& header) {
        return EqualsIgnoringAsciiCase(header.first, name);
    });
    if (same != headers.end()) {
        same->second = std::string(value);
    } else {
        headers.emplace_back(std::string(name), std::string(value));
    }
    return true;
}

bool RequestObject::Send(std::string_view textBody) {
    return Perform(textBody);
}

bool RequestObject::Send(const Bytes& byteBody) {
    return Perform(
        std::string_view(reinterpret_cast<const char*>(byteBody.data()), byteBody.size()));
}

// Redirects are followed here rather than by libcurl, which cannot be told to stop at a
// redirect from https to http and hand back that redirect's own answer.
bool RequestObject::Perform(std::string_view body) {
    State& s = *state_;
    if (!s.open) return false;
    // The response is cleared first, so a failed Send reads as empty with status 0.
    s.response = {};
    // One deadline covers every hop of this Send.
    const auto deadline = std::chrono::steady_clock::now() + threadTotalLimit;
    const std::optional<Origin> first = OriginOf(s.url);
    const HopSettings settings{.timeouts = s.timeouts,
                               .proxy = s.proxy,
                               .sslIgnoreFlags = s.sslIgnoreFlags,
                               .proxyCredentials = s.proxyCredentials};
    RequestHop hop{.url = s.url,
                   .method = s.method,
                   .body = body,
                   .headers = s.headers,
                   .serverCredentials = s.serverCredentials};
    for (int redirects = 0;; ++redirects) {
        RequestAnswer response;
        std::string location;
        if (!PerformRequestHop(s.easy.get(), hop, settings, deadline, response, location)) {
            return false;
        }
        // The hop's answer is final when redirects are off, the status is no redirect, or no
        // Location came. A 3xx with redirects off is returned as it is.
        if (!s.redirects || !IsRedirectStatus(response.status) || location.empty()) {
            s.response = std::move(response);
            return true;
        }
        const std::optional<Origin> from = OriginOf(hop.url);
        const std::optional<Origin> to = OriginOf(location);
        // Any other scheme fails like an unreachable host; too many redirects too.
        if (!from || !to || redirects == kMaxRedirects) return false;
        // As the platform's object does: a redirect from https to http is not followed,
        // and the redirect itself is the answer.
        if (from->scheme == kSchemeHttps && to->scheme == kSchemeHttp) {
            s.response = std::move(response);
            return true;
        }
        // As browsers do: 303 asks for a GET, and so do 301 and 302 after a POST; 307 and
        // 308 repeat the request as it was.
        if ((response.status == 303 && hop.method != "HEAD") ||
            ((response.status == 301 || response.status == 302) && hop.method == "POST")) {
            // For example, a POST answered by 302 continues as a GET without body. A PUT answered
            // by 302 stays a PUT, and a HEAD answered by 303 stays a HEAD.
            hop.method = "GET";
            hop.body = {};
        }
        // The target is compared with the first origin, scheme and port included. Headers once
        // dropped stay dropped, even if a later redirect returns to the first origin.
        if (to != first) {
            std::erase_if(hop.headers, [](const auto& header) {
                return std::any_of(std::begin(kOriginBoundHeaders), std::end(kOriginBoundHeaders),
                                   [&](std::string_view name) {
                                       return EqualsIgnoringAsciiCase(header.first, name);
                                   });
            });
            // Server credentials go too; proxy credentials stay in settings for every hop.
            hop.serverCredentials.reset();
        }
        hop.url = std::move(location);
    }
}

Bytes RequestObject::ResponseBody() const {
    return state_->response.body;
}

Text RequestObject::GetAllResponseHeaders() const {
    Text text;
    // Empty before any response; each stored line gets its own CRLF.
    for (const auto& line : state_->response.headerLines) text.append(line).append("\r\n");
    return text;
}

int RequestObject::Status() const {
    return state_->response.status;
}

}  // namespace tarvo::platform
