#include "platform/request_object.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ascii.h"
#include "platform/curl_support.h"
#include "platform/request_address.h"
#include "platform/response_collector.h"
#include "platform/response_limits.h"

namespace tarvo::platform {
namespace {

// Headers libcurl would add of its own accord; each is suppressed unless the caller set it.
constexpr std::string_view kSuppressedHeaders[] = {"Accept", "Expect", "Content-Type"};
// What libcurl adds to a request meant for the proxy; suppressed in the same way.
constexpr std::string_view kSuppressedProxyHeaders[] = {"Proxy-Connection"};
// Headers that carry the caller's identity, which a redirect to another origin must not
// take along (as libcurl itself drops them when it follows a redirect).
constexpr std::string_view kOriginBoundHeaders[] = {"Authorization", "Cookie"};

thread_local std::chrono::milliseconds threadTotalLimit = kRequestTotalLimit;

// "Proxy-Authorization", "Proxy-Connection" and the like speak to the proxy, not to the
// server behind it.
bool IsProxyHeader(std::string_view name) {
    constexpr std::string_view kPrefix = "Proxy-";
    return name.size() > kPrefix.size() &&
           EqualsIgnoringAsciiCase(name.substr(0, kPrefix.size()), kPrefix);
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

bool IsBlank(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

struct Credentials {
    std::string user;
    std::string password;
};

struct Response {
    Bytes body;
    std::vector<std::string> headerLines;
    int status = 0;
};

using Clock = std::chrono::steady_clock;

// The phases of one exchange, each bounded by its own time-out: the name lookup until a
// socket is opened, the connect until it is connected, and then the exchange itself (the
// TLS handshake included), where send and receive bound a stall, a stretch in which no
// byte moves.
enum class Phase { kResolve, kConnect, kExchange };

// What one exchange collects, and the watch on its phases.
struct Transfer {
    Response response;
    HeaderBlock headers;
    RequestTimeouts limits;
    Phase phase = Phase::kResolve;
    Clock::time_point phaseStart = Clock::now();
    Clock::time_point lastMove = Clock::now();
    std::vector<curl_socket_t> sockets;
    curl_off_t uploaded = 0;

    void Enter(Phase next) {
        phase = next;
        phaseStart = lastMove = Clock::now();
    }
    void Moved() { lastMove = Clock::now(); }
};

size_t CollectBody(char* data, size_t size, size_t count, void* userdata) {
    auto* transfer = static_cast<Transfer*>(userdata);
    transfer->Moved();
    // Returning less than was handed over makes libcurl end the exchange as failed.
    return AppendBodyWithinLimit(transfer->response.body, data, size * count) ? size * count : 0;
}

// The answer keeps the field lines of the latest header block, without its status line.
size_t CollectHeader(char* data, size_t size, size_t count, void* userdata) {
    auto* transfer = static_cast<Transfer*>(userdata);
    transfer->Moved();
    const auto line = transfer->headers.Take(std::string_view(data, size * count));
    return line == HeaderBlock::Line::kOverLimit ? 0 : size * count;
}

// The name lookup is over once libcurl opens a socket for the address it found.
curl_socket_t OpenSocket(void* userdata, curlsocktype, curl_sockaddr* address) {
    auto* transfer = static_cast<Transfer*>(userdata);
    const curl_socket_t fd = socket(address->family, address->socktype, address->protocol);
    if (fd != CURL_SOCKET_BAD) transfer->sockets.push_back(fd);
    if (transfer->phase == Phase::kResolve) transfer->Enter(Phase::kConnect);
    return fd;
}

bool AnyConnected(const std::vector<curl_socket_t>& sockets) {
    return std::any_of(sockets.begin(), sockets.end(), [](curl_socket_t fd) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
    });
}

// Called once the connection (TLS included) is ready for a request, new or reused.
int ConnectionReady(void* userdata, char*, char*, int, int) {
    auto* transfer = static_cast<Transfer*>(userdata);
    if (transfer->phase != Phase::kExchange) transfer->Enter(Phase::kExchange);
    transfer->Moved();
    return CURL_PREREQFUNC_OK;
}

bool Overdue(int limitMs, Clock::time_point since) {
    return limitMs > 0 && Clock::now() - since > std::chrono::milliseconds(limitMs);
}

// libcurl calls this at least once a second. Its own connect time-out covers the lookup,
// the connect and the TLS handshake together, and its low-speed check averages over
// several seconds, so a burst followed by a stall would run well past the limit; this
// ends the exchange once the phase it is in has run past its own time-out.
int WatchPhases(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploadedNow) {
    auto* transfer = static_cast<Transfer*>(userdata);
    if (transfer->phase == Phase::kConnect && AnyConnected(transfer->sockets)) {
        transfer->Enter(Phase::kExchange);
    }
    if (uploadedNow != transfer->uploaded) {
        transfer->uploaded = uploadedNow;
        transfer->Moved();
    }
    const RequestTimeouts& limits = transfer->limits;
    switch (transfer->phase) {
        case Phase::kResolve:
            return Overdue(limits.resolveMs, transfer->phaseStart) ? 1 : 0;
        case Phase::kConnect:
            return Overdue(limits.connectMs, transfer->phaseStart) ? 1 : 0;
        case Phase::kExchange:
            return Overdue(std::max(limits.sendMs, limits.receiveMs), transfer->lastMove) ? 1 : 0;
    }
    return 0;
}

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request of an exchange: the first, or one that a redirect asks for.
struct Hop {
    std::string url;
    std::string method;
    std::string_view body;
    HeaderList headers;
    std::optional<Credentials> serverCredentials;
};

}  // namespace

struct RequestObject::State {
    CurlEasy easy;
    RequestTimeouts timeouts;
    std::optional<std::string> proxy;
    bool redirects = true;
    int sslIgnoreFlags = 0;

    bool open = false;
    std::string method;
    std::string url;
    HeaderList headers;
    std::optional<Credentials> serverCredentials;
    std::optional<Credentials> proxyCredentials;

    Response response;

    // Performs one request and collects its answer, and the address a redirect in it
    // names; false when no whole answer arrived.
    bool PerformHop(const Hop& hop, Clock::time_point deadline, Response& answer,
                    std::string& location);
};

RequestObject::RequestObject(std::unique_ptr<State> state) : state_(std::move(state)) {}

RequestObject::~RequestObject() = default;

std::unique_ptr<RequestObject> CreateRequestObject(std::string_view progId) {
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
    if (resolveMs < 0 || connectMs < 0 || sendMs < 0 || receiveMs < 0) return false;
    state_->timeouts = {resolveMs, connectMs, sendMs, receiveMs};
    return true;
}

RequestTimeouts RequestObject::Timeouts() const {
    return state_->timeouts;
}

bool RequestObject::SetProxy(int setting, std::string_view server) {
    if (setting == kProxySettingDefault || setting == kProxySettingDirect) {
        state_->proxy.reset();
        return true;
    }
    if (setting != kProxySettingProxy || server.empty()) return false;
    state_->proxy = std::string(server);
    return true;
}

bool RequestObject::Open(std::string_view method, std::string_view url, bool async) {
    if (method.empty() || async) return false;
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
    if (!state_->open) return false;
    Credentials credentials{std::string(user), std::string(password)};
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
    if (!state_->open || name.empty() || HasLineBreak(name) || HasLineBreak(value) ||
        name.find(':') != std::string_view::npos) {
        return false;
    }
    auto& headers = state_->headers;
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
    s.response = {};
    const auto deadline = Clock::now() + threadTotalLimit;
    const std::optional<Origin> first = OriginOf(s.url);
    Hop hop{.url = s.url,
            .method = s.method,
            .body = body,
            .headers = s.headers,
            .serverCredentials = s.serverCredentials};
    for (int redirects = 0;; ++redirects) {
        Response response;
        std::string location;
        if (!s.PerformHop(hop, deadline, response, location)) return false;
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
            hop.method = "GET";
            hop.body = {};
        }
        if (to != first) {
            std::erase_if(hop.headers, [](const auto& header) {
                return std::any_of(std::begin(kOriginBoundHeaders), std::end(kOriginBoundHeaders),
                                   [&](std::string_view name) {
                                       return EqualsIgnoringAsciiCase(header.first, name);
                                   });
            });
            hop.serverCredentials.reset();
        }
        hop.url = std::move(location);
    }
}

bool RequestObject::State::PerformHop(const Hop& hop, Clock::time_point deadline, Response& answer,
                                      std::string& location) {
    const State& s = *this;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    CURL* curl = s.easy.get();
    // A reset returns every option to libcurl's default but keeps live connections, so a
    // reused object still gets keep-alive.
    curl_easy_reset(curl);

    // The caller's headers, each once, in its order: those that speak to the proxy go only
    // to the proxy, the rest only to the server (inside the tunnel, for https).
    CurlSlist headerList;
    CurlSlist proxyHeaderList;
    const auto setOnce = [&](std::string_view name) {
        return std::any_of(hop.headers.begin(), hop.headers.end(), [&](const auto& header) {
            return EqualsIgnoringAsciiCase(header.first, name);
        });
    };
    for (const auto& [name, value] : hop.headers) {
        // libcurl reads "Name:" with nothing after it as "leave this header out" and
        // "Name;" as "send it empty".
        const std::string line = IsBlank(value) ? name + ";" : name + ": " + value;
        if (!AppendLine(IsProxyHeader(name) ? proxyHeaderList : headerList, line.c_str())) {
            return false;
        }
    }
    for (const std::string_view suppressed : kSuppressedHeaders) {
        if (!setOnce(suppressed) &&
            !AppendLine(headerList, (std::string(suppressed) + ":").c_str())) {
            return false;
        }
    }
    for (const std::string_view suppressed : kSuppressedProxyHeaders) {
        if (!setOnce(suppressed) &&
            !AppendLine(proxyHeaderList, (std::string(suppressed) + ":").c_str())) {
            return false;
        }
    }

    Transfer transfer;
    transfer.limits = s.timeouts;
    bool configured =
        curl_easy_setopt(curl, CURLOPT_URL, hop.url.c_str()) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kWebProtocols) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK &&
        // An empty proxy also keeps libcurl from taking one from the environment.
        curl_easy_setopt(curl, CURLOPT_PROXY, s.proxy ? s.proxy->c_str() : "") == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get()) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_PROXYHEADER, proxyHeaderList.get()) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(kMaxResponseBodyBytes)) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(std::min<std::int64_t>(left, LONG_MAX))) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OpenSocket) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &transfer) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, ConnectionReady) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, WatchPhases) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;

    constexpr int kAuthorityFlags =
        kSslErrorIgnoreUnknownCa | kSslErrorIgnoreWrongUsage | kSslErrorIgnoreCertDateInvalid;
    const bool verifyPeer = (s.sslIgnoreFlags & kAuthorityFlags) != kAuthorityFlags;
    const bool verifyHost = (s.sslIgnoreFlags & kSslErrorIgnoreCertCnInvalid) == 0;
    configured = configured &&
                 curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, verifyPeer ? 1L : 0L) == CURLE_OK &&
                 curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, verifyHost ? 2L : 0L) == CURLE_OK;

    const bool head = hop.method == "HEAD";
    const bool post = hop.method == "POST";
    const bool carriesBody = !head && (!hop.body.empty() || post || hop.method == "PUT");
    if (head) {
        configured = configured && curl_easy_setopt(curl, CURLOPT_NOBODY, 1L) == CURLE_OK;
    } else if (carriesBody) {
        configured = configured &&
                     curl_easy_setopt(curl, CURLOPT_POSTFIELDS,
                                      hop.body.empty() ? "" : hop.body.data()) == CURLE_OK &&
                     curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                                      static_cast<curl_off_t>(hop.body.size())) == CURLE_OK;
    }
    // GET, HEAD and POST are libcurl's own; a GET with a body needs its name spelt out.
    const bool ownMethod = hop.method == "GET" ? !carriesBody : head || post;
    if (!ownMethod) {
        configured = configured &&
                     curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, hop.method.c_str()) == CURLE_OK;
    }

    if (hop.serverCredentials) {
        configured = configured &&
                     curl_easy_setopt(curl, CURLOPT_USERNAME,
                                      hop.serverCredentials->user.c_str()) == CURLE_OK &&
                     curl_easy_setopt(curl, CURLOPT_PASSWORD,
                                      hop.serverCredentials->password.c_str()) == CURLE_OK &&
                     curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_ANY) == CURLE_OK;
    }
    if (s.proxyCredentials) {
        configured = configured &&
                     curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME,
                                      s.proxyCredentials->user.c_str()) == CURLE_OK &&
                     curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD,
                                      s.proxyCredentials->password.c_str()) == CURLE_OK &&
                     curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_ANY) == CURLE_OK;
    }

    const bool ok = configured && curl_easy_perform(curl) == CURLE_OK;
    long status = 0;
    char* redirect = nullptr;
    const bool haveStatus =
        ok && curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK;
    if (haveStatus && curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK &&
        redirect != nullptr) {
        location = redirect;
    }
    // Nothing that points at this call's locals may outlive it.
    curl_easy_reset(curl);
    // Every failure of the exchange reads afterwards as no response at all.
    if (!haveStatus) return false;
    transfer.response.status = static_cast<int>(status);
    transfer.response.headerLines = transfer.headers.TakeFields();
    answer = std::move(transfer.response);
    return true;
}

Bytes RequestObject::ResponseBody() const {
    return state_->response.body;
}

Text RequestObject::GetAllResponseHeaders() const {
    Text text;
    for (const auto& line : state_->response.headerLines) text.append(line).append("\r\n");
    return text;
}

int RequestObject::Status() const {
    return state_->response.status;
}

}  // namespace tarvo::platform
