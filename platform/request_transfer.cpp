#include "platform/request_transfer.h"

#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/curl_support.h"
#include "platform/response_collector.h"
#include "platform/response_limits.h"

namespace tarvo::platform {

using base::AppendLine;
using base::CurlSlist;
using base::EqualsIgnoringAsciiCase;
using base::kWebProtocols;

namespace {

// Headers libcurl would add of its own accord; each is suppressed unless the caller set it.
constexpr std::string_view kSuppressedHeaders[] = {"Accept", "Expect", "Content-Type"};
// What libcurl adds to a request meant for the proxy; suppressed in the same way.
constexpr std::string_view kSuppressedProxyHeaders[] = {"Proxy-Connection"};

// "Proxy-Authorization", "Proxy-Connection" and the like speak to the proxy, not to the
// server behind it.
bool IsProxyHeader(std::string_view name) {
    constexpr std::string_view kPrefix = "Proxy-";
    return name.size() > kPrefix.size() &&
           EqualsIgnoringAsciiCase(name.substr(0, kPrefix.size()), kPrefix);
}

bool IsBlank(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

using Clock = std::chrono::steady_clock;

// The phases of one exchange, each bounded by its own time-out: the name lookup until a
// socket is opened, the connect until it is connected, and then the exchange itself (the
// TLS handshake included), where send and receive bound a stall, a stretch in which no
// byte moves.
enum class Phase { kResolve, kConnect, kExchange };

// What one exchange collects, and the watch on its phases.
struct Transfer {
    RequestAnswer response;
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

// The hop's header lines for libcurl: `server` for the server (inside the tunnel, for
// https), `proxy` for the proxy.
struct HeaderLists {
    CurlSlist server;
    CurlSlist proxy;
};

// The caller's headers, each once, in its order: those that speak to the proxy go only to
// the proxy, the rest only to the server; then the entries that leave out libcurl's own
// headers the caller did not set. Empty when out of memory.
std::optional<HeaderLists> BuildHeaderLists(const RequestHeaders& headers) {
    HeaderLists lists;
    const auto setOnce = [&](std::string_view name) {
        return std::any_of(headers.begin(), headers.end(), [&](const auto& header) {
            return EqualsIgnoringAsciiCase(header.first, name);
        });
    };
    for (const auto& [name, value] : headers) {
        // libcurl reads "Name:" with nothing after it as "leave this header out" and
        // "Name;" as "send it empty".
        const std::string line = IsBlank(value) ? name + ";" : name + ": " + value;
        if (!AppendLine(IsProxyHeader(name) ? lists.proxy : lists.server, line.c_str())) {
            return std::nullopt;
        }
    }
    for (const std::string_view suppressed : kSuppressedHeaders) {
        if (!setOnce(suppressed) &&
            !AppendLine(lists.server, (std::string(suppressed) + ":").c_str())) {
            return std::nullopt;
        }
    }
    for (const std::string_view suppressed : kSuppressedProxyHeaders) {
        if (!setOnce(suppressed) &&
            !AppendLine(lists.proxy, (std::string(suppressed) + ":").c_str())) {
            return std::nullopt;
        }
    }
    return lists;
}

// Where the hop goes, what it sends along, how long it may take, and where libcurl hands
// what it receives. True when libcurl took every option.
bool ConfigureTransfer(CURL* curl, const RequestHop& hop, const HopSettings& settings,
                       const HeaderLists& headers, std::int64_t leftMs, Transfer& transfer) {
    return curl_easy_setopt(curl, CURLOPT_URL, hop.url.c_str()) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kWebProtocols) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK &&
           // An empty proxy also keeps libcurl from taking one from the environment.
           curl_easy_setopt(curl, CURLOPT_PROXY, settings.proxy ? settings.proxy->c_str() : "") ==
               CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.server.get()) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_PROXYHEADER, headers.proxy.get()) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                            static_cast<curl_off_t>(kMaxResponseBodyBytes)) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                            static_cast<long>(std::min<std::int64_t>(leftMs, LONG_MAX))) ==
               CURLE_OK &&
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
}

// Which certificate faults the hop lets pass.
bool ConfigureTls(CURL* curl, int sslIgnoreFlags) {
    constexpr int kAuthorityFlags =
        kSslErrorIgnoreUnknownCa | kSslErrorIgnoreWrongUsage | kSslErrorIgnoreCertDateInvalid;
    const bool verifyPeer = (sslIgnoreFlags & kAuthorityFlags) != kAuthorityFlags;
    const bool verifyHost = (sslIgnoreFlags & kSslErrorIgnoreCertCnInvalid) == 0;
    return curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, verifyPeer ? 1L : 0L) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, verifyHost ? 2L : 0L) == CURLE_OK;
}

// The hop's method, and its body when it carries one.
bool ConfigureMethod(CURL* curl, const RequestHop& hop) {
    const bool head = hop.method == "HEAD";
    const bool post = hop.method == "POST";
    const bool carriesBody = !head && (!hop.body.empty() || post || hop.method == "PUT");
    bool configured = true;
    if (head) {
        configured = curl_easy_setopt(curl, CURLOPT_NOBODY, 1L) == CURLE_OK;
    } else if (carriesBody) {
        configured = curl_easy_setopt(curl, CURLOPT_POSTFIELDS,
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
    return configured;
}

// The credentials for the server and for the proxy, those that are given.
bool ConfigureCredentials(CURL* curl, const RequestHop& hop, const HopSettings& settings) {
    bool configured = true;
    if (hop.serverCredentials) {
        configured = curl_easy_setopt(curl, CURLOPT_USERNAME,
                                      hop.serverCredentials->user.c_str()) == CURLE_OK &&
                     curl_easy_setopt(curl, CURLOPT_PASSWORD,
                                      hop.serverCredentials->password.c_str()) == CURLE_OK &&
                     curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_ANY) == CURLE_OK;
    }
    if (settings.proxyCredentials) {
        configured = configured &&
                     curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME,
                                      settings.proxyCredentials->user.c_str()) == CURLE_OK &&
                     curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD,
                                      settings.proxyCredentials->password.c_str()) == CURLE_OK &&
                     curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_ANY) == CURLE_OK;
    }
    return configured;
}

// After a performed hop: its status, and into `location` the address a redirect names.
// False when the hop brought no answer to read.
bool ReadStatus(CURL* curl, long& status, std::string& location) {
    char* redirect = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return false;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK &&
        redirect != nullptr) {
        location = redirect;
    }
    return true;
}

}  // namespace

bool PerformRequestHop(CURL* curl, const RequestHop& hop, const HopSettings& settings,
                       Clock::time_point deadline, RequestAnswer& answer, std::string& location) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    // A reset returns every option to libcurl's default but keeps live connections, so a
    // reused object still gets keep-alive.
    curl_easy_reset(curl);
    const std::optional<HeaderLists> headers = BuildHeaderLists(hop.headers);
    if (!headers) return false;

    Transfer transfer;
    transfer.limits = settings.timeouts;
    const bool configured = ConfigureTransfer(curl, hop, settings, *headers, left, transfer) &&
                            ConfigureTls(curl, settings.sslIgnoreFlags) &&
                            ConfigureMethod(curl, hop) && ConfigureCredentials(curl, hop, settings);
    long status = 0;
    const bool answered =
        configured && curl_easy_perform(curl) == CURLE_OK && ReadStatus(curl, status, location);
    // Nothing that points at this call's locals may outlive it.
    curl_easy_reset(curl);
    // Every failure of the exchange reads afterwards as no response at all.
    if (!answered) return false;
    transfer.response.status = static_cast<int>(status);
    transfer.response.headerLines = transfer.headers.TakeFields();
    answer = std::move(transfer.response);
    return true;
}

}  // namespace tarvo::platform
