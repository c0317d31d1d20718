// An HTTP client for everything that talks to the service as a browser would: the current
// routes of the resolver and the command line's downloads.
//
// One HttpClient holds one libcurl share of TLS sessions and DNS answers, and a pool of idle
// handles that keep their connections open, so that requests made through it, from any
// number of threads at once, reuse what earlier ones opened: a batch on N threads keeps
// about N connections to each host. Certificates are checked (against the system's store, or a
// given CA file) unless `insecure` is set. Only http and https are spoken, redirects included,
// and a redirect of an https request is never followed to plain http (a plain http address
// asked as such is spoken, as the service's older answers give them). A
// proxy given in the options is used; without one, libcurl's usual environment variables
// (https_proxy, http_proxy, no_proxy, ALL_PROXY) apply.
//
// Texts are UTF-8 or bytes as they came. Every member is safe to call from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::net {

// An agent of a current desktop browser: some of the service's answers depend on it.
inline constexpr std::string_view kBrowserUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";

// Why a request gave no answer.
enum class ErrorKind {
    kNone,
    kNameLookup,  // the host's name (or the proxy's) could not be resolved
    kConnect,     // no connection could be made
    kTls,         // the TLS handshake failed, the certificate check included
    kTimedOut,    // the connect time-out or the overall time was exceeded
    kCancelled,   // the cancel flag was raised
    kTooLarge,    // the body exceeded the cap
    kLocal,       // the caller's sink refused a chunk
    kOther,       // anything else: a broken answer, a refused scheme, out of memory
};

struct Error {
    ErrorKind kind = ErrorKind::kNone;
    std::string text{};  // a short sentence for a person; empty when kind is kNone

    [[nodiscard]] explicit operator bool() const { return kind != ErrorKind::kNone; }
};

// A short name of the kind, for logs and tests ("name lookup", "timed out", ...).
[[nodiscard]] std::string_view ErrorKindName(ErrorKind kind);

// What the client reports of each finished request, for a verbose log.
struct RequestLog {
    std::string method;
    std::string url;
    // After redirects, the address of the last answer, or of the redirect refused (one from
    // https to plain http); empty when the request stayed at `url`.
    std::string redirectedTo{};
    long status = 0;  // 0 when no answer came
    Error error{};
    std::uint64_t bytes = 0;               // body bytes received
    long newConnections = 0;               // connections this request had to open
    std::chrono::microseconds elapsed{0};  // from the start to the last byte or failure
    std::string label{};                   // what the request was for; see RequestLabel
};

// Names what the requests that the calling thread makes while it lives are for, such as the
// route a resolver asks, so that a verbose log can say it (RequestLog::label). Labels nest:
// the innermost counts. `label` must outlive the object.
class RequestLabel {
  public:
    explicit RequestLabel(std::string_view label);
    ~RequestLabel();
    RequestLabel(const RequestLabel&) = delete;
    RequestLabel& operator=(const RequestLabel&) = delete;

  private:
    std::string_view previous_;
};

struct ClientOptions {
    // A file of PEM certificates to trust in place of the system's store; empty: the store.
    std::string caFile{};
    // Skips the certificate checks altogether.
    bool insecure = false;
    // "http://host:port" or another libcurl proxy form; empty: the environment decides.
    std::string proxy{};
    std::chrono::milliseconds connectTimeout{10000};
    // The longest one request may take, all of it; 0: no limit (for large downloads).
    std::chrono::milliseconds maxTime{30000};
    // A transfer that receives no byte for this long fails as kTimedOut, however long it may
    // take in all; 0: no such check. libcurl counts it in whole seconds and measures speed
    // over its last five seconds, so the end may come that much later.
    std::chrono::milliseconds stallTime{0};
    std::string userAgent{kBrowserUserAgent};
    // Plain GETs stop with kTooLarge when the body grows past this.
    std::size_t maxBodyBytes = std::size_t{16} << 20;
    // Raised from any thread, ends every running and later request as kCancelled. Must
    // outlive the client.
    const std::atomic<bool>* cancel = nullptr;
    // Called on the requesting thread after every request, also a failed one.
    std::function<void(const RequestLog&)> onFinished{};
};

struct GetOptions {
    bool followRedirects = false;
    std::string referer{};                   // sent only when not empty
    std::vector<std::string> headerLines{};  // "Name: value", added to the defaults
    // When not 0, the longest this request may take, if that is shorter than the client's.
    std::chrono::milliseconds maxTime{0};
};

struct Response {
    long status = 0;
    // The header lines of the last answer, names as sent, values trimmed, in order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header of this name (case ignored), or none.
    [[nodiscard]] std::optional<std::string> Header(std::string_view name) const;
};

struct Result {
    Error error;        // set when no whole answer came
    Response response;  // as far as it came
};

// The start of a streamed answer, known before its first chunk.
struct StreamHead {
    long status = 0;
    std::string contentType;
    std::optional<std::uint64_t> contentLength;
    std::string contentRange;  // the Content-Range of a partial answer; empty when none
};

struct StreamOptions {
    bool followRedirects = true;
    std::string referer{};
    std::vector<std::string> headerLines{};
    // Takes every chunk of the body in order; false refuses it and ends the transfer as a
    // kLocal failure. `head` is the same for every chunk of one answer.
    std::function<bool(const StreamHead& head, std::string_view chunk)> sink{};
    // Told the bytes so far and the whole size when known (0 otherwise), now and then.
    std::function<void(std::uint64_t received, std::uint64_t total)> progress{};
};

class HttpClient {
  public:
    explicit HttpClient(ClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A GET that keeps the whole body (up to the cap).
    [[nodiscard]] Result Get(std::string_view url, const GetOptions& options = {}) const;
    // A GET whose body goes to `options.sink` as it arrives; the result holds no body.
    [[nodiscard]] Result Stream(std::string_view url, const StreamOptions& options) const;

    [[nodiscard]] const ClientOptions& Options() const { return options_; }

  private:
    struct Shared;
    struct Request {
        std::string_view url;
        bool followRedirects = false;
        std::string_view referer;
        const std::vector<std::string>* headerLines = nullptr;
        std::chrono::milliseconds maxTime{0};
    };

    [[nodiscard]] Result Perform(const Request& request, const StreamOptions* stream) const;

    ClientOptions options_;
    std::unique_ptr<Shared> shared_;
};

}  // namespace tarvo::net
