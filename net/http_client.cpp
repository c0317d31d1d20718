#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "net/curl_error.h"
#include "platform/ascii.h"
#include "platform/curl_support.h"
#include "platform/response_collector.h"

namespace tarvo::net {
namespace {

// Idle handles (each with its open connections) kept for later requests.
constexpr size_t kMaxIdleHandles = 32;
// Where a redirect of an https request may lead: never down to plain http, where anyone on
// the way could read or replace the answer. A plain http request may go on to either.
constexpr const char* kSecureProtocols = "https";
constexpr std::string_view kHttps = "https://";
constexpr std::string_view kHttp = "http://";
using platform::EqualsIgnoringAsciiCase;
using platform::IsStatusLine;
using platform::kMaxRedirects;
using platform::kWebProtocols;
using platform::StartsWithIgnoringAsciiCase;
using platform::TrimAsciiSpace;

struct ShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
using CurlShare = std::unique_ptr<CURLSH, ShareDeleter>;

// What the callbacks of one transfer work on.
struct Transfer {
    const ClientOptions* client = nullptr;
    Response* response = nullptr;
    std::size_t cap = 0;  // 0: no cap
    const StreamOptions* stream = nullptr;
    StreamHead head{};
    bool headKnown = false;
    bool tooLarge = false;
    bool refused = false;
    std::uint64_t bytes = 0;
    CURL* handle = nullptr;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (IsStatusLine(line)) {
        // A new answer begins (after a redirect or an interim answer): its headers replace
        // those of the one before.
        t.response->headers.clear();
        t.headKnown = false;
        return line.size();
    }
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        t.response->headers.emplace_back(std::string(line.substr(0, colon)),
                                         std::string(TrimAsciiSpace(line.substr(colon + 1))));
    }
    return line.size();
}

// Fills the head of a streamed answer from the handle, once, before its first chunk.
void KnowHead(Transfer& t) {
    if (t.headKnown) return;
    t.headKnown = true;
    t.head = {};
    curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &t.head.status);
    const char* type = nullptr;
    if (curl_easy_getinfo(t.handle, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
        t.head.contentType = type;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
        t.head.contentLength = static_cast<std::uint64_t>(length);
    }
    t.head.contentRange = t.response->Header("Content-Range").value_or("");
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::string_view chunk(data, size * count);
    t.bytes += chunk.size();
    if (t.stream != nullptr) {
        KnowHead(t);
        if (t.stream->sink && !t.stream->sink(t.head, chunk)) {
            t.refused = true;
            return 0;
        }
        return chunk.size();
    }
    if (t.cap > 0 && t.response->body.size() + chunk.size() > t.cap) {
        t.tooLarge = true;
        return 0;
    }
    t.response->body.append(chunk);
    return chunk.size();
}

int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.client->cancel != nullptr && t.client->cancel->load()) return 1;
    if (t.stream != nullptr && t.stream->progress && now > 0) {
        t.stream->progress(static_cast<std::uint64_t>(now), static_cast<std::uint64_t>(total));
    }
    return 0;
}

}  // namespace

std::optional<std::string> Response::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsIgnoringAsciiCase(key, name)) return value;
    }
    return std::nullopt;
}

// What the requests of one client share. libcurl's share carries the DNS answers and the
// TLS sessions, with one lock for each kind of data. Connections are not put in the share:
// libcurl 7.88 cannot share its connection cache between threads safely. They live in the
// easy handles instead, which keep theirs between transfers; idle handles wait in a pool, so
// each worker of a batch picks up a handle whose connection is still open.
struct HttpClient::Shared {
    CurlShare share;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::mutex poolMutex;
    std::vector<platform::CurlEasy> idle;

    // An idle handle with its connections, or a new one; empty when none can be made.
    platform::CurlEasy Take() {
        {
            const std::lock_guard lock(poolMutex);
            if (!idle.empty()) {
                platform::CurlEasy handle = std::move(idle.back());
                idle.pop_back();
                curl_easy_reset(handle.get());
                return handle;
            }
        }
        return platform::MakeEasyHandle();
    }

    void Give(platform::CurlEasy handle) {
        const std::lock_guard lock(poolMutex);
        if (idle.size() < kMaxIdleHandles) idle.push_back(std::move(handle));
    }

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].unlock();
    }
};

HttpClient::HttpClient(ClientOptions options)
    : options_(std::move(options)), shared_(std::make_unique<Shared>()) {
    // The library is initialised by the first easy handle; the share needs it first.
    (void)platform::MakeEasyHandle();
    shared_->share.reset(curl_share_init());
    if (!shared_->share) return;
    CURLSH* share = shared_->share.get();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::Lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::Unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, shared_.get());
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

// The idle handles go before the share they were attached to (members in reverse order).
HttpClient::~HttpClient() = default;

namespace {

thread_local std::string_view currentLabel;

}  // namespace

RequestLabel::RequestLabel(std::string_view label) : previous_(currentLabel) {
    currentLabel = label;
}

RequestLabel::~RequestLabel() {
    currentLabel = previous_;
}

Result HttpClient::Perform(const Request& request, const StreamOptions* stream) const {
    const ClientOptions& client = options_;
    CURLSH* share = shared_->share.get();
    Result result;
    // Filled member by member: GCC 12 at -O3 takes the aggregate's clean-up path, should a
    // member's construction throw, for a read of the members not yet built
    // (-Wmaybe-uninitialized, a false positive).
    RequestLog log;
    log.method = "GET";
    log.url = request.url;
    log.label = currentLabel;
    const auto started = std::chrono::steady_clock::now();
    auto finish = [&](Error error) {
        result.error = std::move(error);
        if (client.onFinished) {
            log.status = result.response.status;
            log.error = result.error;
            log.elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - started);
            client.onFinished(log);
        }
        return std::move(result);
    };

    platform::CurlEasy easy = shared_->Take();
    if (!easy) return finish({ErrorKind::kOther, "the request could not be set up"});
    CURL* h = easy.get();
    Transfer transfer{.client = &client,
                      .response = &result.response,
                      .cap = stream == nullptr ? client.maxBodyBytes : 0,
                      .stream = stream,
                      .handle = h};
    const std::string url(request.url);
    std::array<char, CURL_ERROR_SIZE> detail{};

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_SHARE, share);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail.data());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kWebProtocols);
    const bool secure = StartsWithIgnoringAsciiCase(request.url, kHttps);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? kSecureProtocols : kWebProtocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_USERAGENT, client.userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(client.connectTimeout.count()));
    std::chrono::milliseconds maxTime = client.maxTime;
    if (request.maxTime.count() > 0 && (maxTime.count() == 0 || request.maxTime < maxTime))
        maxTime = request.maxTime;
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(maxTime.count()));
    if (client.stallTime.count() > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>((client.stallTime.count() + 999) / 1000));
    }
    if (client.insecure) {
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    } else if (!client.caFile.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, client.caFile.c_str());
    }
    if (!client.proxy.empty()) curl_easy_setopt(h, CURLOPT_PROXY, client.proxy.c_str());
    const std::string referer(request.referer);
    if (!referer.empty()) curl_easy_setopt(h, CURLOPT_REFERER, referer.c_str());
    platform::CurlSlist lines;
    if (request.headerLines != nullptr) {
        for (const std::string& line : *request.headerLines) {
            if (!platform::AppendLine(lines, line.c_str())) {
                return finish({ErrorKind::kOther, "the request could not be set up"});
            }
        }
    }
    if (lines) curl_easy_setopt(h, CURLOPT_HTTPHEADER, lines.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = (client.cancel != nullptr && client.cancel->load())
                              ? CURLE_ABORTED_BY_CALLBACK
                              : curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.response.status);
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &log.newConnections);
    log.bytes = transfer.bytes;
    // After a redirect, the address of the last answer, or the one refused.
    const char* last = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK && last != nullptr &&
        url != last) {
        log.redirectedTo = last;
    }
    const bool downgradeRefused = code == CURLE_UNSUPPORTED_PROTOCOL && secure &&
                                  StartsWithIgnoringAsciiCase(log.redirectedTo, kHttp);
    // The handle goes back without the pointers into this call's locals.
    curl_easy_reset(h);
    shared_->Give(std::move(easy));
    return finish(ErrorOf(code,
                          {.overCap = transfer.tooLarge,
                           .sinkRefused = transfer.refused,
                           .downgradeRefused = downgradeRefused},
                          detail.data()));
}

Result HttpClient::Get(std::string_view url, const GetOptions& options) const {
    return Perform({.url = url,
                    .followRedirects = options.followRedirects,
                    .referer = options.referer,
                    .headerLines = &options.headerLines,
                    .maxTime = options.maxTime},
                   nullptr);
}

Result HttpClient::Stream(std::string_view url, const StreamOptions& options) const {
    return Perform({.url = url,
                    .followRedirects = options.followRedirects,
                    .referer = options.referer,
                    .headerLines = &options.headerLines},
                   &options);
}

}  // namespace tarvo::net
