#include "tests/support/test_server.h"

#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/loopback.h"

namespace tarvo::test {
namespace {

// ReadLine gives up once the buffer holds more than 1 MiB without a CRLF; both kinds of body are
// capped at 64 MiB.
constexpr std::size_t kMaxHeadBytes = 1 << 20;
constexpr std::size_t kMaxBodyBytes = 64 << 20;
constexpr std::string_view kCrLf = "\r\n";

// Turns a C free function into a stateless unique_ptr deleter, so each alias below carries its
// free function in its type.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, Deleter<SSL_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

// ASCII only: bytes outside A–Z, UTF-8 bytes included, pass through unchanged.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// The size check comes first, so std::equal never reads past the end of b.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

// Only spaces and tabs are trimmed: the whitespace allowed around a header field's value.
std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A line without a colon yields an empty name, so it never matches a non-empty header name.
std::string_view NameOf(std::string_view line) {
    const auto colon = line.find(':');
    return colon == std::string_view::npos ? std::string_view{} : TrimSpaces(line.substr(0, colon));
}

std::string_view ValueOf(std::string_view line) {
    const auto colon = line.find(':');
    return colon == std::string_view::npos ? std::string_view{}
                                           : TrimSpaces(line.substr(colon + 1));
}

// ResponseHead uses this to see whether the handler already set a framing header itself.
bool HasLine(const std::vector<std::string>& lines, std::string_view name) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return EqualNoCase(NameOf(line), name); });
}

// Used when a Response leaves its reason empty; any status not listed, 206 for one, gets the
// generic "Status".
std::string_view UsualReason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 407:
            return "Proxy Authentication Required";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Every setup failure, the constructor's included, surfaces as one runtime_error with this prefix.
[[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string("test server: ") + what);
}

// One connection's byte stream, plain or TLS.
class Stream {
  public:
    // A null `ssl` means a plain socket; the Stream owns neither the descriptor nor the SSL
    // object.
    Stream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

    // Appends what arrives next to `buffer`; false at the end of the stream or on error.
    bool Fill(std::string& buffer) {
        // Reads up to 16 KiB per call; a clean close and an error both give n <= 0, and unlike
        // Write this does not retry on EINTR.
        char chunk[16384];
        const int n = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk)
                           : static_cast<int>(recv(fd_, chunk, sizeof chunk, 0));
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    // Loops because send and SSL_write may take only part of the data; MSG_NOSIGNAL keeps a plain
    // send to a closed peer from raising SIGPIPE.
    bool Write(std::string_view data) {
        while (!data.empty()) {
            const int n = ssl_
                              ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                              : static_cast<int>(send(fd_, data.data(), data.size(), MSG_NOSIGNAL));
            if (n <= 0) {
                // Only plain sockets retry an interrupted send; any TLS write failure ends the
                // write.
                if (!ssl_ && errno == EINTR) continue;
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

  private:
    int fd_;
    SSL* ssl_;
};

// Reads up to and including the next CRLF-terminated line of `buffer`, filling it as
// needed; the line goes to `line` without its CRLF.
bool ReadLine(Stream& stream, std::string& buffer, std::string& line) {
    // The size check runs before each Fill, so a line may reach roughly 1 MiB plus one read's
    // worth before it is refused.
    std::size_t end;
    while ((end = buffer.find(kCrLf)) == std::string::npos) {
        if (buffer.size() > kMaxHeadBytes || !stream.Fill(buffer)) return false;
    }
    line = buffer.substr(0, end);
    // Only the line and its CRLF are consumed; bytes after it, a body or a pipelined request, stay
    // in the buffer.
    buffer.erase(0, end + kCrLf.size());
    return true;
}

// Appends to `out` rather than replacing it, which lets ReadChunkedBody gather chunk after chunk.
bool ReadExactly(Stream& stream, std::string& buffer, std::size_t n, std::string& out) {
    while (buffer.size() < n) {
        if (!stream.Fill(buffer)) return false;
    }
    out.append(buffer, 0, n);
    buffer.erase(0, n);
    return true;
}

bool ReadChunkedBody(Stream& stream, std::string& buffer, std::string& body) {
    std::string line;
    for (;;) {
        if (!ReadLine(stream, buffer, line)) return false;
        char* end = nullptr;
        // Parsing in hex stops at ';', so chunk extensions are ignored: "1a;x=y" gives 26.
        const unsigned long long size = std::strtoull(line.c_str(), &end, 16);
        // Rejects a size line with no hex digit; checking `size` alone first keeps the sum in the
        // next test from overflowing.
        if (end == line.c_str() || size > kMaxBodyBytes || body.size() + size > kMaxBodyBytes) {
            return false;
        }
        if (size == 0) break;
        if (!ReadExactly(stream, buffer, size, body)) return false;
        // Each chunk's data must be followed at once by a bare CRLF.
        if (!ReadLine(stream, buffer, line) || !line.empty()) return false;
    }
    // Trailer fields are read and dropped; they never reach headerLines.
    do {  // trailer lines up to the empty line
        if (!ReadLine(stream, buffer, line)) return false;
    } while (!line.empty());
    return true;
}

// Reads one whole request; false when the connection ends or the request is malformed.
bool ReadRequest(Stream& stream, std::string& buffer, RecordedRequest& request) {
    std::string line;
    do {  // tolerate empty lines between requests
        if (!ReadLine(stream, buffer, line)) return false;
    } while (line.empty());
    // Splits at the first and the last space, so "GET /a b HTTP/1.1" yields the target "/a b"; a
    // line with a single space is malformed.
    const auto firstSpace = line.find(' ');
    const auto lastSpace = line.rfind(' ');
    if (firstSpace == std::string::npos || lastSpace == firstSpace) return false;
    request.method = line.substr(0, firstSpace);
    request.target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    request.version = line.substr(lastSpace + 1);
    for (;;) {
        if (!ReadLine(stream, buffer, line)) return false;
        if (line.empty()) break;
        request.headerLines.push_back(line);
    }
    // The interim answer goes out before the body is read, so a client that waits for it goes on
    // sending; only the first Expect header counts.
    if (EqualNoCase(request.Header("Expect"), "100-continue") &&
        !stream.Write("HTTP/1.1 100 Continue\r\n\r\n")) {
        return false;
    }
    // Chunked framing wins over Content-Length when a request has both.
    if (EqualNoCase(request.Header("Transfer-Encoding"), "chunked")) {
        request.chunked = true;
        return ReadChunkedBody(stream, buffer, request.body);
    }
    const std::string length = request.Header("Content-Length");
    // No Content-Length and no chunked framing means the request has no body.
    if (length.empty()) return true;
    char* end = nullptr;
    const unsigned long long size = std::strtoull(length.c_str(), &end, 10);
    // `*end` must be the terminator, so "12abc" is refused; a negative value wraps to a huge
    // number and fails the cap.
    if (*end != '\0' || size > kMaxBodyBytes) return false;
    return ReadExactly(stream, buffer, size, request.body);
}

// HTTP/1.1 keeps the connection unless told to close; HTTP/1.0 closes unless it asks for
// keep-alive.
bool WantsClose(const RecordedRequest& request) {
    const std::string connection = request.Header("Connection");
    if (EqualNoCase(connection, "close")) return true;
    return request.version == "HTTP/1.0" && !EqualNoCase(connection, "keep-alive");
}

// Serve passes the full body size even for HEAD, so a HEAD answer announces the length a GET would
// receive.
std::string ResponseHead(const Response& response, std::size_t bodySize) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " ";
    head += response.reason.empty() ? std::string(UsualReason(response.status)) : response.reason;
    head += kCrLf;
    for (const auto& line : response.headerLines) head.append(line).append(kCrLf);
    // Content-Length is added only when asked for and the handler set neither Content-Length nor
    // Transfer-Encoding.
    if (response.addContentLength && !HasLine(response.headerLines, "Content-Length") &&
        !HasLine(response.headerLines, "Transfer-Encoding")) {
        head += "Content-Length: " + std::to_string(bodySize) + "\r\n";
    }
    head += kCrLf;
    return head;
}

// A fresh EC P-256 key and a self-signed certificate for the loopback names.
void MakeCertificate(SSL_CTX* ctx, std::string& pem) {
    // A new key is made for every server; the certificate is valid from an hour before now to a
    // day after.
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) Fail("EC key generation failed");
    X509Ptr cert(X509_new());
    if (!cert) Fail("X509_new failed");
    // Version value 2 means X.509 v3, which the subjectAltName extension requires.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equal to subject makes the certificate self-signed, so a client may trust it as its
    // own CA.
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
    ExtPtr san(
        X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"));
    if (!san || !X509_add_ext(cert.get(), san.get(), -1)) Fail("subjectAltName failed");
    if (!X509_sign(cert.get(), key.get(), EVP_sha256())) Fail("certificate signing failed");
    if (SSL_CTX_use_certificate(ctx, cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, key.get()) != 1) {
        Fail("certificate not accepted");
    }
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert.get()) != 1) Fail("PEM output failed");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The PEM is copied out of the memory BIO before the BIO, and the data it points to, is freed.
    pem.assign(data, static_cast<std::size_t>(size));
}

}  // namespace

// The first matching line wins; an absent header and an empty value both give "".
std::string RecordedRequest::Header(std::string_view name) const {
    for (const auto& line : headerLines) {
        if (EqualNoCase(NameOf(line), name)) return std::string(ValueOf(line));
    }
    return {};
}

// Counts repeated fields, so tests can see a header that was sent twice.
int RecordedRequest::HeaderCount(std::string_view name) const {
    return static_cast<int>(
        std::count_if(headerLines.begin(), headerLines.end(),
                      [&](const auto& line) { return EqualNoCase(NameOf(line), name); }));
}

// Names come back in the order received, in their original case.
std::vector<std::string> RecordedRequest::HeaderNames() const {
    std::vector<std::string> names;
    for (const auto& line : headerLines) names.emplace_back(NameOf(line));
    return names;
}

struct TestServer::TlsContext {
    SslCtxPtr ctx;
};

// TLS is set up before listening, so the certificate exists before any connection; BindLoopback
// fills `port_`, and the accept thread starts only once every member it reads is set.
TestServer::TestServer(Handler handler, TestServerOptions options) : handler_(std::move(handler)) {
    if (options.tls) {
        tls_ = std::make_unique<TlsContext>();
        tls_->ctx.reset(SSL_CTX_new(TLS_server_method()));
        if (!tls_->ctx) Fail("SSL_CTX_new failed");
        MakeCertificate(tls_->ctx.get(), certificatePem_);
    }
    listenFd_ = BindLoopback(64, port_);
    if (listenFd_ < 0) Fail("cannot listen on 127.0.0.1");
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

TestServer::~TestServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopCv_.notify_all();
    // Shutting the sockets down wakes every accept, read and write that is blocked on them.
    shutdown(listenFd_, SHUT_RDWR);
    acceptThread_.join();
    {
        std::lock_guard lock(mutex_);
        // Wakes every worker still blocked on a read or write; each worker closes its own
        // descriptor.
        for (const int fd : openFds_) shutdown(fd, SHUT_RDWR);
    }
    for (auto& worker : workers_) worker.thread.join();
    // The listening socket is closed only after the accept thread has joined, so its number cannot
    // be reused beneath a running accept4.
    close(listenFd_);
}

std::string TestServer::Origin() const {
    return (tls_ ? "https://" : "http://") + HostPort();
}

std::string TestServer::Url(std::string_view path) const {
    return Origin() + std::string(path);
}

std::string TestServer::HostPort() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> TestServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t TestServer::RequestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

int TestServer::ConnectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

void TestServer::SetHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void TestServer::AcceptLoop() {
    for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        // The lock is taken only after accept4 returns, so a blocked accept never holds up workers
        // or callers.
        std::lock_guard lock(mutex_);
        // A connection accepted during shutdown is closed without being served.
        if (stopping_) {
            if (fd >= 0) close(fd);
            return;
        }
        if (fd < 0) {
            // These errors go back to accept4; any other error ends the loop for good.
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE) continue;
            return;
        }
        // Finished workers are reaped at each new connection, keeping the list to live ones.
        ReapFinishedWorkers();
        // A head and a body written apart must not wait for a delayed acknowledgement.
        const int noDelay = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        openFds_.insert(fd);
        const int connection = ++connections_;
        Worker& worker = workers_.emplace_back();
        worker.thread =
            std::thread([this, fd, connection, &worker] { Serve(fd, connection, &worker); });
    }
}

// Called with `mutex_` held; a done worker has set that flag as its last step, so the join returns
// promptly.
void TestServer::ReapFinishedWorkers() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->done) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

bool TestServer::WaitUnlessStopping(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    // Returns true when the whole duration passed without a stop; a zero duration only checks the
    // flag.
    return !stopCv_.wait_for(lock, duration, [this] { return stopping_; });
}

// Keeps a stalled connection open, polling every 50 ms so a stop is noticed, and discards whatever
// the peer sends until it closes, hangs up or fails.
void TestServer::HoldUntilStopOrPeerClose(int fd) {
    constexpr auto kPollStep = std::chrono::milliseconds(50);
    while (WaitUnlessStopping(std::chrono::milliseconds(0))) {
        pollfd entry{fd, POLLIN | POLLRDHUP, 0};
        const int ready = poll(&entry, 1, static_cast<int>(kPollStep.count()));
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        if (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) return;
        char discard[4096];
        if (recv(fd, discard, sizeof discard, 0) <= 0) return;
    }
}

void TestServer::CloseConnection(int fd, bool reset) {
    if (reset) {
        const linger hard{1, 0};
        // A zero linger timeout makes close send a RST instead of a FIN.
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    std::lock_guard lock(mutex_);
    // Removing the descriptor before closing it, under the lock, keeps the destructor from
    // shutting down a number the system has reused.
    openFds_.erase(fd);
    close(fd);
}

void TestServer::Serve(int fd, int connection, Worker* worker) {
    // A peer that closes early must end a write with EPIPE, not end the test program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // Signal masks are per thread; this covers SSL_write, which cannot pass MSG_NOSIGNAL.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    bool reset = false;
    SslPtr ssl;
    if (tls_) {
        ssl.reset(SSL_new(tls_->ctx.get()));
        // A failed handshake drops the SSL object, and the connection is then closed with no
        // request read.
        if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1) ssl.reset();
    }
    if (!tls_ || ssl) {
        Stream stream(fd, ssl.get());
        std::string buffer;
        for (;;) {
            RecordedRequest request;
            request.connection = connection;
            if (!ReadRequest(stream, buffer, request)) break;
            Handler handler;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
                // The handler is copied under the lock, so SetHandler may replace it while this
                // call runs.
                handler = handler_;
            }
            const Response response = handler ? handler(request) : Response{.status = 500};
            // The answer's delay ends early on a stop, and the connection then closes unanswered.
            if (!WaitUnlessStopping(response.delay)) break;

            const bool head = request.method == "HEAD";
            const std::string_view body =
                head ? std::string_view{} : std::string_view(response.body);
            // A raw answer replaces the whole head and body; pieces are ignored for it.
            std::string first =
                response.raw ? *response.raw : ResponseHead(response, response.body.size());
            // `limit` counts head bytes too: with a 100-byte head and stallAfter 150, only 50 body
            // bytes go out.
            std::size_t limit = std::string::npos;
            if (response.stallAfter) limit = std::min(limit, *response.stallAfter);
            if (response.resetAfter) limit = std::min(limit, *response.resetAfter);

            // The answer is the head and then the body, in pieces when asked for; `limit`
            // cuts it wherever it falls.
            std::vector<std::string_view> parts{first};
            if (!response.raw) {
                // A pieceSize of 0 sends the body as one part; an empty body adds no part at all.
                const std::size_t piece = response.pieceSize ? response.pieceSize : body.size();
                for (std::size_t at = 0; at < body.size(); at += piece) {
                    parts.push_back(body.substr(at, piece));
                }
            }
            std::size_t sent = 0;
            bool ok = true;
            for (std::size_t k = 0; k < parts.size() && ok && sent < limit; ++k) {
                // The piece delay comes before every part after the head, the first body piece
                // included.
                if (k > 0 && response.pieceSize && response.pieceDelay.count() > 0 &&
                    !WaitUnlessStopping(response.pieceDelay)) {
                    ok = false;
                    break;
                }
                const std::string_view part = parts[k].substr(0, limit - sent);
                ok = stream.Write(part);
                sent += part.size();
            }
            if (!ok) break;
            // A reset skips SSL_shutdown and closes with a RST.
            if (response.resetAfter && sent >= *response.resetAfter) {
                reset = true;
                break;
            }
            // After a stall the connection serves no further requests.
            if (response.stallAfter && sent >= *response.stallAfter) {
                HoldUntilStopOrPeerClose(fd);
                break;
            }
            if (response.close || WantsClose(request)) break;
        }
        // close_notify is sent only on an orderly end.
        if (ssl && !reset) SSL_shutdown(ssl.get());
    }
    ssl.reset();
    CloseConnection(fd, reset);
    std::lock_guard lock(mutex_);
    // Set last and under the lock, so the accept thread may join this worker at once.
    worker->done = true;
}

}  // namespace tarvo::test
