/*
 * Runs the HTTP server on libmicrohttpd: for each request a connection thread calls
 * State::OnRequest, which gathers it into an Exchange, checks its size and passes it to Route.
 * Route picks the page or one of the /api/ answers, checking the access token first for /api/
 * paths. Found resolutions are kept in a WorkStore under an id, so /api/v1/file can later fetch
 * one of their files by id and number. That file is fetched by an Upstream on a detached thread
 * and handed to the client through a callback response, with at most about kUpstreamBuffer bytes
 * held between the two. Every answer gets the same headers in Queue, and OnCompleted writes one
 * access-log line per request. Start must succeed before anything is served; Stop, also run by the
 * destructor, drains connections, cancels what is left and waits for every transfer thread.
 */
#include "serve/server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "resolve/address.h"
#include "resolve/batch.h"
#include "resolve/record_json.h"
#include "save/file_name.h"
#include "save/output_target.h"
#include "serve/page.h"
#include "serve/random_text.h"
#include "serve/rate_limit.h"

namespace tarvo::serve {
namespace {

using Clock = std::chrono::steady_clock;

// Queue length of the listening socket, given to the daemon in Start.
constexpr unsigned kListenBacklog = 1024;
// Large enough that libmicrohttpd refuses only what kMostHeaderBytes refuses anyway.
constexpr std::size_t kConnectionMemory = 32 * 1024;
// How many links of one POST /api/v1/resolve are resolved at the same time.
constexpr int kBatchJobs = 8;
// What a transfer from the CDN may hold in memory ahead of the client.
constexpr std::size_t kUpstreamBuffer = 256 * 1024;
// The block size libmicrohttpd asks the read callback of a streamed file to fill.
constexpr std::size_t kReadBlock = 64 * 1024;

// Each '%' marks where Policy inserts the nonce source, right after 'self' in script-src and
// style-src.
constexpr std::string_view kPolicy =
    "default-src 'none'; script-src 'self'%; style-src 'self'%; img-src 'self' https: data:; "
    "media-src 'self' https:; connect-src 'self'; font-src 'self'; base-uri 'none'; "
    "form-action 'self'; frame-ancestors 'none'";

// The Content-Security-Policy, naming `nonce` for the page's own script and style.
std::string Policy(std::string_view nonce) {
    // With nonce "ab12" each '%' becomes " 'nonce-ab12'", giving script-src 'self' 'nonce-ab12';
    // with no nonce the '%' signs are simply dropped, leaving 'self' alone.
    const std::string part = nonce.empty() ? std::string() : " 'nonce-" + std::string(nonce) + "'";
    std::string out;
    for (char c : kPolicy) {
        if (c == '%') {
            out += part;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Lets a ResponseHandle drop this code's reference to a response on every path, whether it was
// queued or not.
struct MhdResponseDeleter {
    void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
};
using ResponseHandle = std::unique_ptr<MHD_Response, MhdResponseDeleter>;

// A transfer from the CDN, run on a thread of its own and read by the connection's thread as
// the client takes it: a slow client holds back the transfer (up to kUpstreamBuffer), and a
// client gone cancels it. Shared by the two threads.
class Upstream {
  public:
    // client and running are held by reference: both must outlive every transfer thread, which
    // Server::Stop waits for through running.
    Upstream(const net::HttpClient& client, std::atomic<int>& running)
        : client_(client), running_(running) {}

    // Counts the transfer in running before its thread exists, so Stop cannot see zero while a
    // thread is being made; Run takes it off at its end. The thread's lambda holds its own
    // shared_ptr, so the Upstream lives until both the thread and the reader are done with it.
    static std::shared_ptr<Upstream> Start(const net::HttpClient& client, std::atomic<int>& running,
                                           std::string url, std::optional<std::string> range) {
        auto upstream = std::make_shared<Upstream>(client, running);
        ++running;
        std::thread([upstream, url = std::move(url), range = std::move(range)] {
            upstream->Run(url, range);
        }).detach();
        return upstream;
    }

    // Waits for the answer's head; none when the transfer ended without a byte of body.
    std::optional<net::StreamHead> Head() {
        std::unique_lock lock(mutex_);
        // Wakes on the first sink call, which sets the head, or on the transfer's end; a transfer
        // that failed before any answer gives none.
        changed_.wait(lock, [&] { return head_.has_value() || finished_; });
        return head_;
    }

    // The transfer's result once it has finished.
    net::Result Finished() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_; });
        return result_;
    }

    // Up to `size` bytes into `out`: the count, 0 never; -1 at the end, -2 when it broke off.
    ssize_t Read(char* out, size_t size) {
        // Blocks until a chunk is buffered or the transfer has ended, so 0 is never returned;
        // buffered data is always handed out before the end is reported.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !chunks_.empty() || finished_; });
        // Reached only once every chunk is drained: -2 when the transfer ended with an error, -1
        // when it ended normally.
        if (chunks_.empty()) return result_.error ? -2 : -1;
        size_t copied = 0;
        while (copied < size && !chunks_.empty()) {
            std::string& chunk = chunks_.front();
            // Copies across chunk boundaries: with size 10 and chunks of 4 and 8 bytes, 4 come
            // from the first and 6 from the second, leaving offset_ at 6.
            const size_t n = std::min(size - copied, chunk.size() - offset_);
            std::copy_n(chunk.data() + offset_, n, out + copied);
            copied += n;
            offset_ += n;
            if (offset_ == chunk.size()) {
                // buffered_ drops only when a whole chunk is consumed, so a partly read chunk
                // still counts in full against kUpstreamBuffer.
                buffered_ -= chunk.size();
                chunks_.pop_front();
                offset_ = 0;
            }
        }
        // Wakes a sink call that may be waiting for room in the buffer.
        changed_.notify_all();
        return static_cast<ssize_t>(copied);
    }

    // Makes a waiting or later sink call return false, which ends the transfer; a reader blocked
    // in Read keeps waiting until Run marks the transfer finished.
    void Cancel() {
        const std::lock_guard lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }

  private:
    void Run(const std::string& url, const std::optional<std::string>& range) {
        std::vector<std::string> headerLines;
        // The client's byte range is passed on as it is, so the CDN's 206 answer can go straight
        // through to the client.
        if (range) headerLines.push_back("Range: " + *range);
        const net::RequestLabel label("file");
        net::Result result = client_.Stream(
            url, {.followRedirects = true,
                  .headerLines = std::move(headerLines),
                  .sink = [this](const net::StreamHead& head, std::string_view chunk) {
                      std::unique_lock lock(mutex_);
                      // Only the first call sets the head; later calls bring more body of the same
                      // answer.
                      if (!head_) {
                          head_ = head;
                          changed_.notify_all();
                      }
                      // The body of a refusal is not passed on.
                      if (head.status != 200 && head.status != 206) return false;
                      // Blocks the transfer thread, and with it the download, while
                      // kUpstreamBuffer bytes or more wait for the client; Read or Cancel wakes
                      // it. A chunk is added whenever the total is below the limit, so it may be
                      // exceeded by one chunk.
                      changed_.wait(lock,
                                    [&] { return cancelled_ || buffered_ < kUpstreamBuffer; });
                      if (cancelled_) return false;
                      chunks_.emplace_back(chunk);
                      buffered_ += chunk.size();
                      changed_.notify_all();
                      return true;
                  }});
        {
            const std::lock_guard lock(mutex_);
            // A transfer that succeeded without one body chunk never called the sink, so its head
            // is built from the final status alone and Head does not report it as missing.
            if (!head_ && !result.error) {
                head_.emplace();
                head_->status = result.response.status;
            }
            // The result and finished_ are set together under the lock, so Head, Finished and Read
            // see both or neither.
            result_ = std::move(result);
            finished_ = true;
            changed_.notify_all();
        }
        // Lowered only after the last use of the shared state; once the count is zero, Stop lets
        // the download client go.
        --running_;
    }

    const net::HttpClient& client_;
    std::atomic<int>& running_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<net::StreamHead> head_;
    std::deque<std::string> chunks_;
    size_t offset_ = 0;  // into the first chunk
    // Bytes held in chunks_, a chunk counting in full until it is read to its end.
    size_t buffered_ = 0;
    bool finished_ = false;
    bool cancelled_ = false;
    net::Result result_;
};

// One request, from its first byte to its log line.
struct Exchange {
    // Set when OnRequest first sees the request; the log line's duration is measured from here.
    Clock::time_point start = Clock::now();
    std::string method;
    std::string path;
    std::string client;
    // The request body, gathered across OnRequest calls; it grows only while it stays within
    // kMostBodyBytes.
    std::string body;
    // Set once the body would pass kMostBodyBytes; the rest is read and dropped, and the 413 is
    // sent when the upload has ended.
    bool bodyTooLarge = false;
    // 0 until an answer is queued; OnRequest uses this to tell that an early 431 or 413 has
    // already answered the request.
    unsigned status = 0;
    // Body bytes sent; shared with the reader of a streamed answer, which may outlive it.
    std::shared_ptr<std::atomic<std::uint64_t>> bytes =
        std::make_shared<std::atomic<std::uint64_t>>(0);
};

// What an answer's reader works on: the transfer and the exchange whose bytes it counts.
struct FileReader {
    // Keeps the transfer alive for as long as libmicrohttpd may still call the reader.
    std::shared_ptr<Upstream> upstream;
    std::shared_ptr<std::atomic<std::uint64_t>> bytes;
};

// Text form of the peer's address, used for rate limiting and the log; "-" when libmicrohttpd
// gives none or the family is neither IPv4 nor IPv6.
std::string ClientAddress(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr) return "-";
    char text[INET6_ADDRSTRLEN] = "-";
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET) {
        sockaddr_in in{};
        // Copied into a sockaddr_in of its own rather than read through a cast of the generic
        // sockaddr pointer.
        std::memcpy(&in, address, sizeof in);
        ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, address, sizeof in6);
        ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    }
    return text;
}

// The named value copied into a string, or none when the request lacks it.
std::optional<std::string> Value(MHD_Connection* connection, MHD_ValueKind kind, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, kind, name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// The bytes of the request's head: its line, its header lines and its query's arguments.
std::size_t HeadBytes(MHD_Connection* connection, std::string_view method, std::string_view url) {
    // Each part gets a fixed allowance beyond its text for separators and line ends, so the sum
    // comes close to the head's size on the wire before it is compared with kMostHeaderBytes.
    std::size_t bytes = method.size() + url.size() + 12;
    const auto count = [](void* cls, MHD_ValueKind, const char* key, const char* value) {
        *static_cast<std::size_t*>(cls) +=
            std::strlen(key) + (value != nullptr ? std::strlen(value) : 0) + 4;
        return MHD_YES;
    };
    // Headers and query arguments are added into the same counter, which cls points at.
    MHD_get_connection_values(connection, MHD_HEADER_KIND, count, &bytes);
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, count, &bytes);
    return bytes;
}

// Every query argument in libmicrohttpd's order; a key with no value gets an empty string, and
// duplicates are kept.
std::vector<std::pair<std::string, std::string>> QueryArguments(MHD_Connection* connection) {
    std::vector<std::pair<std::string, std::string>> pairs;
    MHD_get_connection_values(
        connection, MHD_GET_ARGUMENT_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char* value) {
            static_cast<std::vector<std::pair<std::string, std::string>>*>(cls)->emplace_back(
                key, value != nullptr ? value : "");
            return MHD_YES;
        },
        &pairs);
    return pairs;
}

// ErrorJson("NO_LINK", "no link") gives {"error":{"code":"NO_LINK","message":"no link"}}, with
// both strings escaped by AppendJsonString.
std::string ErrorJson(std::string_view code, std::string_view message) {
    std::string out = "{\"error\":{\"code\":";
    resolve::AppendJsonString(out, code);
    out += ",\"message\":";
    resolve::AppendJsonString(out, message);
    return out + "}}";
}

// An HTTP status, a fixed code for clients and a readable message; code points at the string
// literals in FailureOf.
struct Failure {
    unsigned status;
    std::string_view code;
    std::string message;
};

// A missing link is the client's fault (400) and a link of the wrong kind is 422. An unreachable
// service is 502, or 504 when it timed out. Nothing found, and any other case, falls through to
// 404.
Failure FailureOf(const resolve::Resolution& resolution) {
    const std::string text = resolve::FailureText(resolution);
    switch (resolution.failure) {
        case resolve::Failure::kNoLink:
            return {400, "NO_LINK", text};
        case resolve::Failure::kForeignLink:
            return {422, "FOREIGN_LINK", text};
        case resolve::Failure::kNotAWorkLink:
            return {422, "NOT_A_SHARE_LINK", text};
        case resolve::Failure::kUnreachable:
            if (resolution.netError.kind == net::ErrorKind::kTimedOut)
                return {504, "TIMEOUT", text};
            return {502, "UNREACHABLE", text};
        case resolve::Failure::kNothingFound:
        case resolve::Failure::kNone:
            break;
    }
    return {404, "NOT_FOUND", text};
}

// One file of a work as /api/v1/file numbers them: videos best first, then pictures.
struct WorkFile {
    std::string url;
    bool image = false;
    std::optional<bool> watermarked;
    std::string name;
};

// Every video carries the same .mp4 name, while images are numbered from 1. A work with two videos
// and three images gives files 1–2 as videos and 3–5 as images 1–3.
std::vector<WorkFile> FilesOf(const resolve::Work& work) {
    std::vector<WorkFile> files;
    const std::string videoName = save::DefaultFileName(work, ".mp4");
    for (const resolve::VideoAddress& video : work.videos) {
        files.push_back({video.url, false, video.watermarked, videoName});
    }
    const std::string imageName = save::DefaultFileName(work, ".jpeg");
    for (size_t i = 0; i < work.images.size(); ++i) {
        files.push_back({work.images[i], true, std::nullopt,
                         save::NumberedName(imageName, static_cast<int>(i) + 1)});
    }
    return files;
}

// Builds the extra fields id and files, whose n is FilesOf's index plus 1 (the number /api/v1/file
// takes), and lets JsonRecord wrap them with the record's own fields.
std::string WorkJson(const resolve::Record& record, const std::string& id) {
    std::string more = "\"id\":";
    resolve::AppendJsonString(more, id);
    more += ",\"files\":[";
    const std::vector<WorkFile> files = FilesOf(*record.work);
    for (size_t i = 0; i < files.size(); ++i) {
        if (i > 0) more.push_back(',');
        more += "{\"n\":" + std::to_string(i + 1) + ",\"url\":";
        resolve::AppendJsonString(more, files[i].url);
        more += files[i].image ? ",\"kind\":\"image\"" : ",\"kind\":\"video\"";
        more += ",\"watermarked\":";
        // Every image, and any video whose watermark state is unknown, gives null.
        more += !files[i].watermarked ? "null" : *files[i].watermarked ? "true" : "false";
        more += ",\"name\":";
        resolve::AppendJsonString(more, files[i].name);
        more.push_back('}');
    }
    more.push_back(']');
    return resolve::JsonRecord(record, more);
}

// `text` with every byte that is no printable ASCII as "\xNN", so that a log line stays one
// line of plain text whatever a client sent.
std::string Printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so a literal "\x41" in a path cannot be mistaken for an
        // escape; a newline becomes \x0a.
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            out.push_back(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(byte));
            out += escape;
        }
    }
    return out;
}

// True only when the address carries an expiry time that is now or past; an address without one
// never counts as expired.
bool Expired(const std::string& url) {
    const std::optional<std::int64_t> expires = resolve::ExpiryOf(url);
    return expires && *expires <= std::time(nullptr);
}

}  // namespace

struct Server::State {
    // Members are built in declaration order: options before store, limit and download, which read
    // it, and cancel before download, whose options point at it.
    State(const resolve::Resolver& r, ServerOptions o)
        : resolver(r),
          options(std::move(o)),
          store(options.storedWorks),
          limit(options.resolvesPerMinute),
          download([&] {
              // The download client shares State's cancel flag, so Stop can end every running
              // transfer at once.
              net::ClientOptions net = options.download;
              net.cancel = &cancel;
              return net;
          }()) {}

    const resolve::Resolver& resolver;
    ServerOptions options;
    WorkStore store;
    RateLimit limit;
    std::atomic<bool> cancel{false};
    net::HttpClient download;
    // Number of Upstream threads still running, raised by Upstream::Start and lowered at the end
    // of Run; Stop waits for it to reach 0.
    std::atomic<int> upstreams{0};
    MHD_Daemon* daemon = nullptr;
    // The port the daemon is bound to, filled in by Start; it can differ from the configured one,
    // as when that is 0.
    std::uint16_t port = 0;

    // --- answers --------------------------------------------------------------------

    MHD_Result Queue(MHD_Connection* connection, Exchange& exchange, unsigned status,
                     ResponseHandle response, bool api, std::string_view nonce = {}) {
        // These headers go on every answer, whether page, error or file; only the page passes a
        // nonce into the policy.
        MHD_add_response_header(response.get(), "Content-Security-Policy", Policy(nonce).c_str());
        MHD_add_response_header(response.get(), "X-Content-Type-Options", "nosniff");
        MHD_add_response_header(response.get(), "Referrer-Policy", "no-referrer");
        MHD_add_response_header(response.get(), "Cache-Control", "no-store");
        // Cross-origin access is granted to /api/ answers only, and only when an origin is
        // configured; Vary keeps caches from mixing answers for different origins.
        if (api && !options.corsOrigin.empty()) {
            MHD_add_response_header(response.get(), "Access-Control-Allow-Origin",
                                    options.corsOrigin.c_str());
            MHD_add_response_header(response.get(), "Vary", "Origin");
        }
        // Recorded before queueing, so OnRequest and the log both see the request as answered.
        exchange.status = status;
        // The handle drops this code's reference on return; libmicrohttpd keeps its own for the
        // response it queued.
        return MHD_queue_response(connection, status, response.get());
    }

    MHD_Result Text(MHD_Connection* connection, Exchange& exchange, unsigned status,
                    std::string_view type, const std::string& body, bool api,
                    std::vector<std::pair<std::string, std::string>> headers = {},
                    std::string_view nonce = {}) {
        // MUST_COPY lets body be a temporary that ends before the answer is sent; the const_cast
        // only fits the API's signature.
        ResponseHandle response(MHD_create_response_from_buffer(
            body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY));
        if (!response) return MHD_NO;
        MHD_add_response_header(response.get(), "Content-Type", std::string(type).c_str());
        for (const auto& [name, value] : headers) {
            MHD_add_response_header(response.get(), name.c_str(), value.c_str());
        }
        *exchange.bytes = exchange.method == "HEAD" ? 0 : body.size();
        return Queue(connection, exchange, status, std::move(response), api, nonce);
    }

    MHD_Result Json(MHD_Connection* connection, Exchange& exchange, unsigned status,
                    const std::string& body,
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
        return Text(connection, exchange, status, "application/json; charset=utf-8", body, true,
                    std::move(headers));
    }

    MHD_Result Error(MHD_Connection* connection, Exchange& exchange, unsigned status,
                     std::string_view code, std::string_view message,
                     std::vector<std::pair<std::string, std::string>> headers = {}) {
        return Json(connection, exchange, status, ErrorJson(code, message), std::move(headers));
    }

    // allow is both the message's list and the Allow header, for example "GET, POST".
    MHD_Result WrongMethod(MHD_Connection* connection, Exchange& exchange, std::string allow) {
        return Error(connection, exchange, 405, "METHOD_NOT_ALLOWED",
                     "this address takes " + allow + " only", {{"Allow", allow}});
    }

    // --- routes ---------------------------------------------------------------------

    MHD_Result Page(MHD_Connection* connection, Exchange& exchange) {
        if (exchange.method != "GET" && exchange.method != "HEAD") {
            return WrongMethod(connection, exchange, "GET, HEAD");
        }
        std::vector<std::pair<std::string, std::string>> query = QueryArguments(connection);
        const auto token = std::find_if(query.begin(), query.end(),
                                        [](const auto& pair) { return pair.first == "token"; });
        // A token in the page address, as in /?token=abc&x=1, is answered with a 303 to /?x=1.
        // When abc is the server's token, it is also set as an HttpOnly cookie that the page's
        // later /api/ requests carry.
        if (token != query.end()) {
            // The token leaves the address bar either way; only the right one is kept.
            std::vector<std::pair<std::string, std::string>> headers;
            // With no configured token no cookie is ever set, as no token is asked for then.
            if (!options.token.empty() && SameToken(token->second, options.token)) {
                headers.emplace_back("Set-Cookie", std::string(kTokenCookie) + "=" + options.token +
                                                       "; HttpOnly; SameSite=Strict; Path=/");
            }
            query.erase(token);
            headers.emplace_back("Location", query.empty() ? "/" : "/?" + EncodeQuery(query));
            return Text(connection, exchange, 303, "text/plain; charset=utf-8", "", false,
                        std::move(headers));
        }
        // A fresh nonce for each page, placed both in the HTML and in its policy, so only the
        // page's own inline script and style are let run.
        const std::string nonce = RandomHex(16);
        return Text(connection, exchange, 200, "text/html; charset=utf-8", PageWithNonce(nonce),
                    false, {}, nonce);
    }

    // With no token configured, every request passes. A Bearer Authorization header decides on its
    // own when present; otherwise the token cookie that Page sets is checked.
    bool Authorized(MHD_Connection* connection) const {
        if (options.token.empty()) return true;
        if (const auto header = Value(connection, MHD_HEADER_KIND, "Authorization")) {
            if (const auto bearer = BearerToken(*header)) return SameToken(*bearer, options.token);
        }
        if (const auto cookies = Value(connection, MHD_HEADER_KIND, "Cookie")) {
            if (const auto cookie = CookieValue(*cookies, kTokenCookie)) {
                return SameToken(*cookie, options.token);
            }
        }
        return false;
    }

    // The answer to a failed rate check, when it failed.
    std::optional<MHD_Result> Limited(MHD_Connection* connection, Exchange& exchange, int count) {
        // count is the number of links asked for. Take gives 0 when they fit the client's
        // allowance, and otherwise the seconds to wait, which go into both the message and
        // Retry-After.
        const int wait = limit.Take(exchange.client, count);
        if (wait == 0) return std::nullopt;
        return Error(
            connection, exchange, 429, "RATE_LIMITED",
            "too many links asked from this address; try again in " + std::to_string(wait) + " s",
            {{"Retry-After", std::to_string(wait)}});
    }

    // The work's JSON, kept in the store; or the failure's.
    std::pair<std::optional<Failure>, std::string> Resolved(const std::string& input) {
        resolve::Resolution resolution = resolver.Resolve(input);
        if (!resolution.Found()) {
            Failure failure = FailureOf(resolution);
            return {failure, ErrorJson(failure.code, failure.message)};
        }
        resolve::Record record{.link = resolution.link, .work = std::move(resolution.work)};
        // Only found works enter the store; the id Add returns is the one /api/v1/file takes.
        const std::string id = store.Add({.link = resolution.link, .work = *record.work});
        return {std::nullopt, WorkJson(record, id)};
    }

    MHD_Result Resolve(MHD_Connection* connection, Exchange& exchange) {
        if (exchange.method == "GET") {
            const std::optional<std::string> url = Value(connection, MHD_GET_ARGUMENT_KIND, "url");
            // An empty or missing url is refused before it costs the client any of its rate
            // allowance.
            if (!url || url->empty()) {
                return Error(connection, exchange, 400, "NO_LINK", "no link in the input");
            }
            if (auto limited = Limited(connection, exchange, 1)) return *limited;
            auto [failure, json] = Resolved(*url);
            return Json(connection, exchange, failure ? failure->status : 200, json);
        }
        if (exchange.method != "POST") return WrongMethod(connection, exchange, "GET, POST");
        std::string why;
        // BatchUrls reads the links from the JSON body, and on refusal explains why in why.
        std::optional<std::vector<std::string>> urls = BatchUrls(exchange.body, why);
        if (!urls) return Error(connection, exchange, 400, "BAD_REQUEST", why);
        // The whole batch is charged as a single take of urls->size() links before any of them is
        // resolved.
        if (auto limited = Limited(connection, exchange, static_cast<int>(urls->size()))) {
            return *limited;
        }
        // The generator's state sits in shared_ptrs so RunBatch may copy the lambda; it hands out
        // each input once, in order, and then none.
        auto next = std::make_shared<size_t>(0);
        auto inputs = std::make_shared<std::vector<std::string>>(std::move(*urls));
        std::string out = "{\"results\":[";
        resolve::RunBatch<std::string>(
            [next, inputs]() -> std::optional<std::string> {
                if (*next == inputs->size()) return std::nullopt;
                return (*inputs)[(*next)++];
            },
            {.jobs = kBatchJobs},
            [this](const std::string& input) { return Resolved(input).second; },
            [&out](size_t index, const std::string&, std::string&& json) {
                if (index > 0) out.push_back(',');
                out += json;
                return true;
            });
        return Json(connection, exchange, 200, out + "]}");
    }

    MHD_Result Health(MHD_Connection* connection, Exchange& exchange) {
        if (exchange.method != "GET") return WrongMethod(connection, exchange, "GET");
        std::string body = "{\"status\":\"ok\",\"version\":";
        resolve::AppendJsonString(body, options.version);
        return Json(connection, exchange, 200, body + "}");
    }

    // Serves file n of a stored resolution, fetched from the address the server recorded;
    // addresses supplied by the client are refused.
    MHD_Result File(MHD_Connection* connection, Exchange& exchange) {
        if (exchange.method != "GET") return WrongMethod(connection, exchange, "GET");
        const std::vector<std::pair<std::string, std::string>> query = QueryArguments(connection);
        for (const auto& [name, value] : query) {
            if (name != "id" && name != "n") {
                return Error(connection, exchange, 400, "BAD_REQUEST",
                             "only id and n are taken: the server fetches only addresses it "
                             "resolved itself");
            }
        }
        // A missing id or n becomes an empty string, which IsWorkId or FileNumber then refuse.
        const std::string id = Value(connection, MHD_GET_ARGUMENT_KIND, "id").value_or("");
        const std::optional<std::size_t> n =
            FileNumber(Value(connection, MHD_GET_ARGUMENT_KIND, "n").value_or(""));
        if (!IsWorkId(id) || !n) {
            return Error(connection, exchange, 400, "BAD_REQUEST",
                         "id must be the id of a resolution, n a file's number from 1");
        }
        std::optional<StoredWork> stored = store.Find(id);
        if (!stored) {
            return Error(connection, exchange, 404, "NOT_FOUND",
                         "no resolution of this server has this id (the server keeps the last " +
                             std::to_string(options.storedWorks) + ")");
        }
        std::vector<WorkFile> files = FilesOf(stored->work);
        // n counts from 1, so n equal to files.size() names the last file.
        if (*n > files.size()) {
            return Error(connection, exchange, 404, "NOT_FOUND", "the work has no such file");
        }
        // When SingleByteRange gives none, no Range is sent and the whole file is asked for.
        const std::optional<std::string> range =
            SingleByteRange(Value(connection, MHD_HEADER_KIND, "Range").value_or(""));
        bool refreshed = false;
        // An address that has expired, or that the CDN refuses as it refuses expired ones,
        // is asked for again once, and the store keeps the new one.
        const auto refresh = [&]() {
            // Set before resolving, so whatever the outcome, no second refresh follows.
            refreshed = true;
            resolve::Resolution again = resolver.Resolve(stored->link);
            if (!again.Found()) return false;
            store.Update(id, *again.work);
            stored->work = std::move(*again.work);
            files = FilesOf(stored->work);
            // False when the new resolution has fewer files than n.
            return *n <= files.size();
        };
        // An expired address is refreshed before any transfer starts; doing so uses up the single
        // retry a 403 or 410 would otherwise get.
        if (Expired(files[*n - 1].url) && !refresh()) {
            return Error(connection, exchange, 502, "UNREACHABLE",
                         "the address has expired and the service gave no new one");
        }
        // Runs at most twice: a second pass comes only after a successful refresh on a 403 or 410.
        for (;;) {
            const WorkFile& file = files[*n - 1];
            std::shared_ptr<Upstream> upstream =
                Upstream::Start(download, upstreams, file.url, range);
            const std::optional<net::StreamHead> head = upstream->Head();
            // 0 stands for no head, meaning the transfer failed before any answer came.
            const long status = head ? head->status : 0;
            if (status == 200 || status == 206)
                return Stream(connection, exchange, upstream, *head, file.name);
            // The refused transfer is told to stop; its sink already rejects the refusal's body.
            upstream->Cancel();
            if ((status == 403 || status == 410) && !refreshed) {
                if (refresh()) continue;
            }
            // Waits for the stopped transfer to end, so its error, if any, can be reported.
            const net::Result result = upstream->Finished();
            if (result.error) {
                const bool timedOut = result.error.kind == net::ErrorKind::kTimedOut;
                return Error(connection, exchange, timedOut ? 504 : 502,
                             timedOut ? "TIMEOUT" : "UNREACHABLE",
                             "the file could not be fetched: " + result.error.text);
            }
            return Error(connection, exchange, 502, "UNREACHABLE",
                         "the file's host answered HTTP status " + std::to_string(status));
        }
    }

    MHD_Result Stream(MHD_Connection* connection, Exchange& exchange,
                      std::shared_ptr<Upstream> upstream, const net::StreamHead& head,
                      const std::string& name) {
        // Made on the heap because libmicrohttpd holds it as the callbacks' cls for as long as the
        // response lives; release frees it.
        auto* reader = new FileReader{std::move(upstream), exchange.bytes};
        const auto read = [](void* cls, std::uint64_t, char* buffer, size_t size) -> ssize_t {
            auto* r = static_cast<FileReader*>(cls);
            const ssize_t n = r->upstream->Read(buffer, size);
            if (n > 0) *r->bytes += static_cast<std::uint64_t>(n);
            // Upstream::Read never returns 0; its -1 and -2 map to libmicrohttpd's end and error
            // codes.
            if (n == -1) return MHD_CONTENT_READER_END_OF_STREAM;
            if (n < 0) return MHD_CONTENT_READER_END_WITH_ERROR;
            return n;
        };
        // Called when the answer is done with, the client gone included: the transfer stops.
        const auto release = [](void* cls) {
            auto* r = static_cast<FileReader*>(cls);
            r->upstream->Cancel();
            delete r;
        };
        // With no upstream length, libmicrohttpd sends the body without a Content-Length;
        // kReadBlock is the block it asks read to fill.
        ResponseHandle response(MHD_create_response_from_callback(
            head.contentLength.value_or(MHD_SIZE_UNKNOWN), kReadBlock, read, reader, release));
        if (!response) {
            // libmicrohttpd did not take the reader, so it is released here, which also cancels
            // the transfer.
            release(reader);
            return MHD_NO;
        }
        MHD_add_response_header(
            response.get(), "Content-Type",
            head.contentType.empty() ? "application/octet-stream" : head.contentType.c_str());
        MHD_add_response_header(response.get(), "Content-Disposition",
                                AttachmentDisposition(name).c_str());
        MHD_add_response_header(response.get(), "Accept-Ranges", "bytes");
        // A partial answer passes the CDN's Content-Range on, so the client's range request works
        // end to end.
        if (head.status == 206 && !head.contentRange.empty()) {
            MHD_add_response_header(response.get(), "Content-Range", head.contentRange.c_str());
        }
        // The status is the CDN's own 200 or 206.
        return Queue(connection, exchange, static_cast<unsigned>(head.status), std::move(response),
                     true);
    }

    // Answers a CORS preflight with 204 and no body; Route sends it here before the token check.
    MHD_Result Preflight(MHD_Connection* connection, Exchange& exchange) {
        ResponseHandle response(
            MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT));
        MHD_add_response_header(response.get(), "Access-Control-Allow-Methods", "GET, POST");
        MHD_add_response_header(response.get(), "Access-Control-Allow-Headers",
                                "Authorization, Content-Type");
        MHD_add_response_header(response.get(), "Access-Control-Max-Age", "600");
        return Queue(connection, exchange, 204, std::move(response), true);
    }

    MHD_Result Route(MHD_Connection* connection, Exchange& exchange) {
        const std::string& path = exchange.path;
        if (path == "/") return Page(connection, exchange);
        // Paths outside / and /api/ get a 404 before any authorization, and the page itself needs
        // no token.
        if (path.rfind("/api/", 0) != 0) {
            return Error(connection, exchange, 404, "NOT_FOUND", "no such address");
        }
        // Without a configured origin, an OPTIONS request goes through the token check to its
        // route, which refuses the method.
        if (exchange.method == "OPTIONS" && !options.corsOrigin.empty()) {
            return Preflight(connection, exchange);
        }
        if (!Authorized(connection)) {
            return Error(connection, exchange, 401, "UNAUTHORIZED",
                         "this server asks for its token: Authorization: Bearer TOKEN",
                         {{"WWW-Authenticate", "Bearer"}});
        }
        if (path == "/api/v1/resolve") return Resolve(connection, exchange);
        if (path == "/api/v1/health") return Health(connection, exchange);
        if (path == "/api/v1/file") return File(connection, exchange);
        return Error(connection, exchange, 404, "NOT_FOUND", "no such address");
    }

    // --- libmicrohttpd's callbacks --------------------------------------------------

    static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url,
                                const char* method, const char*, const char* uploadData,
                                size_t* uploadSize, void** context) {
        // Called several times for one request: once when the head has arrived, once for each
        // piece of body, and once more after the upload has ended.
        auto& self = *static_cast<State*>(cls);
        // *context is null on the first call; the Exchange made then stays there until OnCompleted
        // frees it.
        auto* held = static_cast<std::shared_ptr<Exchange>*>(*context);
        if (held == nullptr) {
            auto exchange = std::make_shared<Exchange>();
            exchange->method = method;
            exchange->path = url;
            exchange->client = ClientAddress(connection);
            *context = new std::shared_ptr<Exchange>(exchange);
            // Checked on the first call and answered at once; later calls then find status set and
            // only drain the body.
            if (HeadBytes(connection, method, url) > kMostHeaderBytes) {
                return self.Error(connection, *exchange, 431, "HEADERS_TOO_LARGE",
                                  "the request line and headers may take 16 KiB");
            }
            const std::optional<std::string> length =
                Value(connection, MHD_HEADER_KIND, "Content-Length");
            // More than nine digits is refused before any parsing, so stoul cannot overflow, and
            // the "0" prefix keeps an empty value parsable. A length of 1000000000 is refused by
            // its digit count alone.
            if (length && (length->size() > 9 || std::stoul("0" + *length) > kMostBodyBytes)) {
                return self.Error(connection, *exchange, 413, "BODY_TOO_LARGE",
                                  "the body may take 64 KiB");
            }
            // The answer waits for the whole request, a body included: libmicrohttpd closes
            // a connection that was answered before, which would end its keep-alive.
            return MHD_YES;
        }
        Exchange& exchange = **held;
        // Each piece of body is taken in full by setting *uploadSize to 0, which libmicrohttpd
        // needs before it calls again.
        if (*uploadSize > 0) {
            // Once too large, no further pieces are kept, and the request is still read to its end
            // before the 413.
            if (exchange.body.size() + *uploadSize > kMostBodyBytes) {
                exchange.bodyTooLarge = true;
            } else {
                exchange.body.append(uploadData, *uploadSize);
            }
            *uploadSize = 0;
            return MHD_YES;
        }
        // Already answered on the first call with a 431 or 413; nothing is left to do.
        if (exchange.status != 0) return MHD_YES;
        if (exchange.bodyTooLarge) {
            return self.Error(connection, exchange, 413, "BODY_TOO_LARGE",
                              "the body may take 64 KiB");
        }
        return self.Route(connection, exchange);
    }

    // Runs when a request that reached OnRequest has ended, however it ended, so each one gets a
    // single log line and its Exchange is freed here.
    static void OnCompleted(void* cls, MHD_Connection*, void** context,
                            MHD_RequestTerminationCode) {
        auto& self = *static_cast<State*>(cls);
        auto* held = static_cast<std::shared_ptr<Exchange>*>(*context);
        // A request whose context was never set has nothing to log or free.
        if (held == nullptr) return;
        *context = nullptr;
        if (self.options.accessLog != nullptr) {
            const Exchange& e = **held;
            // The duration runs from the first OnRequest call to the request's end, the whole of a
            // streamed file included.
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - e.start);
            char when[32] = "";
            const std::time_t now = std::time(nullptr);
            std::tm utc{};
            ::gmtime_r(&now, &utc);
            // UTC, to the second, in ISO 8601 form.
            std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
            // The path only: the query may hold a token or a link.
            std::fprintf(self.options.accessLog, "%s %s %s %s %u %llu %lldms\n", when,
                         e.client.c_str(), Printable(e.method).c_str(), Printable(e.path).c_str(),
                         e.status, static_cast<unsigned long long>(e.bytes->load()),
                         static_cast<long long>(ms.count()));
            // Flushed after each line, so the log stays current while the server runs.
            std::fflush(self.options.accessLog);
        }
        // Drops this reference only; a streamed file's reader may still hold the bytes counter.
        delete held;
    }
};

Server::Server(const resolve::Resolver& resolver, ServerOptions options)
    : state_(std::make_unique<State>(resolver, std::move(options))) {}

// Stops at once if still running, so no connection or transfer thread outlives the State it uses.
Server::~Server() {
    Stop(std::chrono::milliseconds(0));
}

bool Server::Start(std::string& why) {
    State& s = *state_;
    sockaddr_storage address{};
    const ListenAddress& listen = s.options.listen;
    // select(), not poll(): libmicrohttpd 0.9.75 leaves the listen socket out of its select
    // set while it is at its connection limit, so that further clients wait in the backlog;
    // with poll() it accepts them and closes them at once (serve_test's two hundred clients
    // show both). Each connection's thread only watches its own socket, and the limit keeps
    // the descriptors far below FD_SETSIZE.
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ITC;
    // The host must be a literal address of the chosen family; no name is looked up.
    if (listen.ipv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(listen.port);
        if (::inet_pton(AF_INET6, listen.host.c_str(), &in6->sin6_addr) != 1) {
            why = "not an IPv6 address: " + listen.host;
            return false;
        }
        flags |= MHD_USE_IPv6;
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&address);
        in->sin_family = AF_INET;
        in->sin_port = htons(listen.port);
        if (::inet_pton(AF_INET, listen.host.c_str(), &in->sin_addr) != 1) {
            why = "not an IPv4 address: " + listen.host;
            return false;
        }
    }
    // OnRequest and OnCompleted both get the State as cls; the option list ends with
    // MHD_OPTION_END.
    s.daemon = MHD_start_daemon(
        flags, listen.port, nullptr, nullptr, &State::OnRequest, &s,  //
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&address),
        MHD_OPTION_CONNECTION_LIMIT, s.options.connectionLimit, MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(s.options.idleTimeout.count()), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        kConnectionMemory, MHD_OPTION_LISTEN_BACKLOG_SIZE, kListenBacklog,
        MHD_OPTION_NOTIFY_COMPLETED, &State::OnCompleted, &s,  //
        MHD_OPTION_END);
    if (s.daemon == nullptr) {
        why = "cannot listen on " + (listen.ipv6 ? "[" + listen.host + "]" : listen.host) + ":" +
              std::to_string(listen.port) + " (in use, or not an address of this machine)";
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(s.daemon, MHD_DAEMON_INFO_BIND_PORT);
    // With a configured port of 0 the system picks one, which BIND_PORT reports; the configured
    // port is the fallback when no info comes back.
    s.port = info != nullptr ? info->port : listen.port;
    return true;
}

std::uint16_t Server::Port() const {
    return state_->port;
}

unsigned Server::OpenConnections() const {
    // 0 when the server was never started or has already stopped.
    if (state_->daemon == nullptr) return 0;
    const MHD_DaemonInfo* info =
        MHD_get_daemon_info(state_->daemon, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
    return info != nullptr ? info->num_connections : 0;
}

int Server::UpstreamTransfers() const {
    return state_->upstreams.load();
}

// Works in order: no new connections, a grace time for open ones, then cancellation of what
// remains, the daemon's end, and a wait for transfer threads. A second call after the daemon is
// gone does nothing.
void Server::Stop(std::chrono::milliseconds grace) {
    State& s = *state_;
    if (s.daemon == nullptr) return;
    // Quiescing hands back the listening socket without closing it, so it is closed here, while
    // open connections keep running.
    const MHD_socket listener = MHD_quiesce_daemon(s.daemon);
    if (listener != MHD_INVALID_SOCKET) ::close(listener);
    const auto end = Clock::now() + grace;
    // Polls every 20 ms until all connections have ended or the grace time is spent.
    while (OpenConnections() > 0 && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // What is still running ends now: resolutions and transfers give up at once.
    s.cancel = true;
    if (s.options.resolverCancel != nullptr) *s.options.resolverCancel = true;
    // Closes the remaining connections and ends their threads; the pointer is cleared so that
    // later calls see the server as stopped.
    MHD_stop_daemon(s.daemon);
    s.daemon = nullptr;
    // The transfers' threads use the download client, which ends with this object.
    while (s.upstreams.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace tarvo::serve
