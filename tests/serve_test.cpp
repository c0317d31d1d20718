/*
 * Tests the serve layer in three stages: first its pure helpers (listen address, tokens, batch
 * body, Range header, ids, query and file-name encoding, page nonce, rate limit, work store)
 * through table rows, then a live Server, then the command-line program. For the live stage,
 * Served builds a sample service, its certificate, a resolver and a Server on a kernel-chosen
 * loopback port, and the tests talk raw HTTP/1.1 to it. A request goes Request → Raw → Connect,
 * SendAll, ReadToEnd → Parse, and every request says Connection: close so the server's close marks
 * the end of the reply. The program tests fork and exec the binary with StartCli and read its
 * pipes through Child.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "resolve/resolver.h"
#include "save/file_name.h"
#include "serve/page.h"
#include "serve/rate_limit.h"
#include "serve/request.h"
#include "serve/server.h"
#include "serve/work_store.h"
#include "tests/row_name.h"
#include "tests/support/certificate_file.h"
#include "tests/support/sample_service.h"
#include "tests/support/time_bound.h"
#include "tests/support/unanswered_listener.h"

namespace tarvo::serve {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
namespace codes = test::codes;

// ---------------------------------------------------------------------------------------
// The request parsing, one part at a time.

struct ListenRow {
    // Each row carries a name, which the suite hands to test::RowName<ListenRow> to name the
    // instantiated case.
    const char* name;
    const char* text;
    std::optional<std::string> host;  // none: refused
    std::uint16_t port = 0;
    // Rows that leave these two out expect an address that is neither loopback nor any.
    bool loopback = false;
    bool any = false;
};

class ListenAddressTest : public testing::TestWithParam<ListenRow> {};

// On a refused row only the presence is compared, so `*row.host` is dereferenced only once both
// sides agree that parsing succeeded.
TEST_P(ListenAddressTest, ReadsNumericAddressesOnly) {
    const ListenRow& row = GetParam();
    const std::optional<ListenAddress> listen = ParseListenAddress(row.text);
    ASSERT_EQ(listen.has_value(), row.host.has_value());
    // Stops here for refused rows, whose host is nullopt.
    if (!listen) return;
    EXPECT_EQ(listen->host, *row.host);
    EXPECT_EQ(listen->port, row.port);
    EXPECT_EQ(listen->Loopback(), row.loopback);
    EXPECT_EQ(listen->Any(), row.any);
}

// Any 127.x.y.z counts as loopback, and port 0 is accepted. IPv6 must be bracketed, with the
// brackets stripped from `host`. 65536 is one past the largest 16-bit port. Host names, empty
// ports and a leading sign are refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, ListenAddressTest,
    testing::Values(ListenRow{"Loopback", "127.0.0.1:8686", "127.0.0.1", 8686, true},
                    ListenRow{"OtherLoopback", "127.1.2.3:0", "127.1.2.3", 0, true},
                    ListenRow{"Any", "0.0.0.0:80", "0.0.0.0", 80, false, true},
                    ListenRow{"Lan", "192.168.1.5:8686", "192.168.1.5", 8686},
                    ListenRow{"Ipv6Loopback", "[::1]:8686", "::1", 8686, true},
                    ListenRow{"Ipv6Any", "[::]:1", "::", 1, false, true},
                    ListenRow{"PortTooLarge", "127.0.0.1:65536", std::nullopt},
                    ListenRow{"NoPort", "127.0.0.1", std::nullopt},
                    ListenRow{"EmptyPort", "127.0.0.1:", std::nullopt},
                    ListenRow{"SignedPort", "127.0.0.1:+80", std::nullopt},
                    ListenRow{"Name", "localhost:8686", std::nullopt},
                    ListenRow{"Ipv6WithoutBrackets", "::1:8686", std::nullopt},
                    ListenRow{"Ipv6Unclosed", "[::1:8686", std::nullopt}),
    test::RowName<ListenRow>);

// The scheme is matched without regard to case, surrounding blanks are dropped, and the scheme
// must be followed by a separator and a nonempty token. A cookie is found only under its whole
// name, never as the tail of a longer name, and quotes around its value are removed.
TEST(RequestToken, BearerAndCookieAreReadAndComparedWhole) {
    EXPECT_EQ(BearerToken("Bearer abc"), "abc");
    EXPECT_EQ(BearerToken("  bearer   abc  "), "abc");
    EXPECT_EQ(BearerToken("Basic abc"), std::nullopt);
    EXPECT_EQ(BearerToken("Bearerabc"), std::nullopt);
    EXPECT_EQ(BearerToken("Bearer "), std::nullopt);
    EXPECT_EQ(CookieValue("a=1; tarvo_token=T1; b=2", "tarvo_token"), "T1");
    EXPECT_EQ(CookieValue("tarvo_token=\"T2\"", "tarvo_token"), "T2");
    EXPECT_EQ(CookieValue("xtarvo_token=T; a=b", "tarvo_token"), std::nullopt);
    EXPECT_EQ(CookieValue("", "tarvo_token"), std::nullopt);
    EXPECT_TRUE(SameToken("secret", "secret"));
    EXPECT_FALSE(SameToken("secreT", "secret"));
    EXPECT_FALSE(SameToken("secret2", "secret"));
    EXPECT_FALSE(SameToken("secre", "secret"));
    EXPECT_FALSE(SameToken("", ""));  // no token configured matches nothing
}

// `body` is sent to BatchUrls exactly as written; `urls` is the list it should return.
struct BatchRow {
    const char* name;
    std::string body;
    std::optional<std::vector<std::string>> urls;  // none: refused
};

class BatchBodyTest : public testing::TestWithParam<BatchRow> {};

// BatchUrls reports refusals through `why`, so `why` must be empty exactly when a list came back;
// its text is streamed to help read a failing row.
TEST_P(BatchBodyTest, TakesOneArrayOfStrings) {
    const BatchRow& row = GetParam();
    std::string why;
    const auto urls = BatchUrls(row.body, why);
    EXPECT_EQ(urls, row.urls);
    EXPECT_EQ(why.empty(), row.urls.has_value()) << why;
}

// Builds a batch body of n links named u0, u1, and so on. For n = 2 the first pass appends "u0"
// with its quotes, the second appends a comma and "u1", giving {"urls":["u0","u1"]}. For n = 0 it
// gives an empty array.
std::string ManyUrls(int n) {
    std::string body = "{\"urls\":[";
    for (int i = 0; i < n; ++i) body += (i > 0 ? ",\"u" : "\"u") + std::to_string(i) + "\"";
    return body + "]}";
}

// The accepted body is a single object whose only member is "urls", present once, holding 1 to 50
// strings. JSON escapes, surrogate pairs included, come out as UTF-8. A lone surrogate is replaced
// by the three bytes shown rather than refused. Raw control characters, escapes that JSON lacks,
// trailing text and trailing commas are refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, BatchBodyTest,
    testing::Values(
        BatchRow{"Plain", R"({"urls":["a","b"]})", std::vector<std::string>{"a", "b"}},
        BatchRow{"Blanks", " {\n \"urls\" : [ \"a\" ] }\r\n", std::vector<std::string>{"a"}},
        BatchRow{"Escapes", R"({"urls":["\u5206\ud83c\udf05\"\\\/\n"]})",
                 std::vector<std::string>{"分🌅\"\\/\n"}},
        BatchRow{"LoneSurrogate", R"({"urls":["\ud83c!"]})",
                 std::vector<std::string>{"\xEF\xBF\xBD!"}},
        BatchRow{"FiftyOne", ManyUrls(51), std::nullopt},
        BatchRow{"Empty", R"({"urls":[]})", std::nullopt}, BatchRow{"NoUrls", "{}", std::nullopt},
        BatchRow{"OtherMember", R"({"urls":["a"],"x":1})", std::nullopt},
        BatchRow{"TwiceUrls", R"({"urls":["a"],"urls":["b"]})", std::nullopt},
        BatchRow{"NotStrings", R"({"urls":[1]})", std::nullopt},
        BatchRow{"Nested", R"({"urls":[["a"]]})", std::nullopt},
        BatchRow{"Trailing", R"({"urls":["a"]} x)", std::nullopt},
        BatchRow{"TrailingComma", R"({"urls":["a",]})", std::nullopt},
        BatchRow{"Unclosed", R"({"urls":["a)", std::nullopt},
        BatchRow{"ControlInString", "{\"urls\":[\"a\x01\"]}", std::nullopt},
        BatchRow{"BadEscape", R"({"urls":["\x41"]})", std::nullopt},
        BatchRow{"Array", R"(["a"])", std::nullopt}, BatchRow{"Nothing", "", std::nullopt}),
    test::RowName<BatchRow>);

// 50 is the largest batch accepted (the FiftyOne row is refused), and the links keep their input
// order.
TEST(BatchBody, FiftyLinksAreTakenInOrder) {
    std::string why;
    const auto urls = BatchUrls(ManyUrls(50), why);
    ASSERT_TRUE(urls);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ((*urls)[static_cast<size_t>(i)], "u" + std::to_string(i));
}

struct RangeRow {
    const char* name;
    const char* header;
    // The header value to forward upstream, normalized; nullopt means the Range header is dropped.
    std::optional<std::string> passed;
};

class RangeHeaderTest : public testing::TestWithParam<RangeRow> {};

// Only one byte span passes. A lower-case unit is written out and blanks are removed, so " bytes=
// 1 - 2 " becomes "bytes=1-2". A backwards span, a zero suffix, several spans, another unit, an
// overflowing number or a signed number is refused.
TEST_P(RangeHeaderTest, PassesOneSpanOnly) {
    EXPECT_EQ(SingleByteRange(GetParam().header), GetParam().passed);
}

INSTANTIATE_TEST_SUITE_P(Rows, RangeHeaderTest,
                         testing::Values(RangeRow{"Span", "bytes=10-19", "bytes=10-19"},
                                         RangeRow{"Open", "bytes=100-", "bytes=100-"},
                                         RangeRow{"Suffix", "bytes=-500", "bytes=-500"},
                                         RangeRow{"Blanks", " bytes= 1 - 2 ", "bytes=1-2"},
                                         RangeRow{"UnitCase", "Bytes=0-0", "bytes=0-0"},
                                         RangeRow{"Backwards", "bytes=5-4", std::nullopt},
                                         RangeRow{"Several", "bytes=0-1,5-6", std::nullopt},
                                         RangeRow{"OtherUnit", "items=0-1", std::nullopt},
                                         RangeRow{"NoDash", "bytes=5", std::nullopt},
                                         RangeRow{"EmptySuffix", "bytes=-0", std::nullopt},
                                         RangeRow{"Huge", "bytes=99999999999999999999-",
                                                  std::nullopt},
                                         RangeRow{"Signed", "bytes=-1-2", std::nullopt},
                                         RangeRow{"Empty", "", std::nullopt}),
                         test::RowName<RangeRow>);

// A work id is exactly 32 lower-case hexadecimal digits, which shuts out path text. File numbers
// run from 1 to 9999 with no leading zero or sign. EncodeQuery percent-encodes the UTF-8 bytes,
// writes a space as %20 and escapes & and =, and keeps an empty value as "a=". In the plain
// filename of the disposition, each non-ASCII character (not each byte), quote, backslash, percent
// and control character becomes one underscore, giving "__ _a_b__.mp4". filename* keeps the full
// name percent-encoded.
TEST(RequestParts, IdNumberQueryAndDisposition) {
    EXPECT_TRUE(IsWorkId("0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(IsWorkId("0123456789ABCDEF0123456789abcdef"));
    EXPECT_FALSE(IsWorkId("0123456789abcdef0123456789abcde"));
    EXPECT_FALSE(IsWorkId("../../etc/passwd"));
    EXPECT_EQ(FileNumber("1"), 1u);
    EXPECT_EQ(FileNumber("9999"), 9999u);
    EXPECT_EQ(FileNumber("0"), std::nullopt);
    EXPECT_EQ(FileNumber("01"), std::nullopt);
    EXPECT_EQ(FileNumber("10000"), std::nullopt);
    EXPECT_EQ(FileNumber("-1"), std::nullopt);
    EXPECT_EQ(FileNumber(""), std::nullopt);
    EXPECT_EQ(EncodeQuery({{"url", "分 x&y=z"}, {"a", ""}}), "url=%E5%88%86%20x%26y%3Dz&a=");
    EXPECT_EQ(AttachmentDisposition("日落 \"a\\b%\r.mp4"),
              "attachment; filename=\"__ _a_b__.mp4\"; "
              "filename*=UTF-8''%E6%97%A5%E8%90%BD%20%22a%5Cb%25%0D.mp4");
}

// Every occurrence of the placeholder is replaced, in both the script and the style tag.
TEST(Page, EveryNoncePlaceholderIsReplaced) {
    const std::string page = PageWithNonce("n0nce");
    EXPECT_EQ(page.find("__CSP_NONCE__"), std::string::npos);
    EXPECT_NE(page.find("<script nonce=\"n0nce\">"), std::string::npos);
    EXPECT_NE(page.find("<style nonce=\"n0nce\">"), std::string::npos);
}

// RateLimit(60, 3) refills one unit a second into a bucket of 60 and remembers at most 3
// addresses. Take returns the seconds to wait, 0 meaning allowed. Draining 60 at `start` leaves 1
// unit costing a 1 s wait. At +1 s the refilled unit is taken, after which 10 units cost 10 s.
// Asking for 100, more than the bucket holds, costs the full 60 s.
TEST(RateLimit, AllowsABurstThenTheRateAndForgetsRestingClients) {
    RateLimit limit(60, 3);
    const auto start = RateLimit::Clock::now();
    EXPECT_EQ(limit.Take("a", 60, start), 0);
    EXPECT_EQ(limit.Take("a", 1, start), 1);  // refills one a second
    EXPECT_EQ(limit.Take("a", 1, start + 1s), 0);
    EXPECT_EQ(limit.Take("a", 10, start + 1s), 10);
    EXPECT_EQ(limit.Take("a", 100, start + 1s), 60);  // more than the bucket: a full wait
    EXPECT_EQ(limit.Take("b", 50, start), 0);         // another address has its own
    EXPECT_EQ(limit.Take("c", 1, start), 0);
    EXPECT_EQ(limit.Take("d", 1, start + 2s), 0);
    // Four addresses have been seen, yet no more than three are kept.
    EXPECT_LE(limit.Remembered(), 3u);
    // A thousand new addresses still keep the count bounded, and each new one starts with a full
    // bucket.
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(limit.Take("x" + std::to_string(i), 1, start + 3s), 0);
    }
    EXPECT_LE(limit.Remembered(), 3u);
    // A rate of 0 turns the limit off: nothing waits and nothing is remembered.
    RateLimit none(0);
    EXPECT_EQ(none.Take("a", 1000000), 0);
    EXPECT_EQ(none.Remembered(), 0u);
}

// A store of capacity 3 keeps the three newest works. After five additions the first two ids are
// gone. Update replaces the work under an existing id, and each id has the work-id form.
TEST(WorkStore, KeepsTheNewestWorksUnderUnguessableIds) {
    WorkStore store(3);
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
        ids.push_back(store.Add({.link = "l" + std::to_string(i), .work = {}}));
        EXPECT_TRUE(IsWorkId(ids.back()));
    }
    EXPECT_EQ(store.Size(), 3u);
    EXPECT_FALSE(store.Find(ids[0]));
    EXPECT_FALSE(store.Find(ids[1]));
    ASSERT_TRUE(store.Find(ids[4]));
    EXPECT_EQ(store.Find(ids[4])->link, "l4");
    resolve::Work work;
    work.title = "new";
    store.Update(ids[4], work);
    EXPECT_EQ(store.Find(ids[4])->work.title, "new");
    EXPECT_NE(ids[3], ids[4]);
}

// ---------------------------------------------------------------------------------------
// The server, against the sample service.

struct Reply {
    int status = 0;                                   // 0: no answer (closed or refused)
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;

    // Returns one value stored under the lower-case name, or an empty string when the header is
    // absent. That is why tests compare absent headers to "".
    [[nodiscard]] std::string Header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
    // With no callback and exceptions off, a body that is not JSON gives a discarded value instead
    // of throwing.
    [[nodiscard]] Json BodyJson() const { return Json::parse(body, nullptr, false); }
};

// A socket to 127.0.0.1:`port`, bound first to `from` (another loopback address) when given.
int Connect(std::uint16_t port, const std::string& from = {}) {
    // SOCK_CLOEXEC keeps this socket out of any program later started by StartCli's fork and exec.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Binding first to another loopback address makes the server see a different client address.
    // The rate-limit and load tests rely on this for separate buckets. Port 0 in `local` lets the
    // kernel pick the source port.
    if (!from.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    // The 60-second receive timeout bounds ReadToEnd: if the server never closes, recv fails and
    // the bytes read so far are returned.
    timeval limit{.tv_sec = 60, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // A refused connection yields -1, which Raw turns into a Reply with status 0 and the program
    // test expects once the server has stopped.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Loops because send may accept only part of the bytes. MSG_NOSIGNAL turns a write to a peer that
// has closed into an error instead of a SIGPIPE that would end the test process.
bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Reads until the peer closes (recv returns 0) or an error or the receive timeout hits (negative).
// Either way it returns what arrived, so the reply must end with the server closing.
std::string ReadToEnd(int fd) {
    std::string out;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return out;
        out.append(chunk, static_cast<size_t>(n));
    }
}

// A minimal reply reader. Without an HTTP/1.x status line or the blank line ending the headers, it
// leaves status at 0, the same as no answer.
Reply Parse(const std::string& raw) {
    Reply reply;
    const size_t end = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return reply;
    // "HTTP/1.1 " is nine characters, so the status code starts at offset 9: "HTTP/1.1 200 OK"
    // gives 200.
    reply.status = std::atoi(raw.c_str() + 9);
    // Skips the status line; header lines run up to the blank line at `end`.
    size_t at = raw.find("\r\n") + 2;
    while (at < end) {
        const size_t lineEnd = raw.find("\r\n", at);
        const std::string line = raw.substr(at, lineEnd - at);
        const size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        // Names are lowered so lookups need not match the server's capitalization.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The value starts at the first non-space after the colon; trailing blanks are kept.
        reply.headers.emplace(name, line.substr(line.find_first_not_of(' ', colon + 1)));
        at = lineEnd + 2;
    }
    reply.body = raw.substr(end + 4);
    // Decodes a chunked body. For "5\r\nhello\r\n0\r\n\r\n", the size 5 is read as hexadecimal,
    // pos moves past the first CRLF to 3, "hello" is appended, and pos becomes 3+5+2 = 10. There
    // the size is 0 and the loop stops.
    if (reply.Header("transfer-encoding") == "chunked") {
        std::string body;
        size_t pos = 0;
        for (;;) {
            const size_t size = std::strtoul(reply.body.c_str() + pos, nullptr, 16);
            pos = reply.body.find("\r\n", pos) + 2;
            if (size == 0) break;
            body += reply.body.substr(pos, size);
            pos += size + 2;
        }
        reply.body = body;
    }
    return reply;
}

// Sends `raw` as it is and reads the whole answer.
Reply Raw(std::uint16_t port, const std::string& raw, const std::string& from = {}) {
    const int fd = Connect(port, from);
    // A failed connection yields an empty Reply, status 0.
    if (fd < 0) return {};
    // The send result is ignored, so a server that answers and closes before taking all the bytes
    // still has its answer read.
    SendAll(fd, raw);
    Reply reply = Parse(ReadToEnd(fd));
    ::close(fd);
    return reply;
}

// `from` picks the client's loopback source address, as in Connect.
Reply Request(std::uint16_t port, const std::string& method, const std::string& target,
              const std::vector<std::string>& headers = {}, const std::string& body = {},
              const std::string& from = {}) {
    std::string raw =
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const std::string& header : headers) raw += header + "\r\n";
    // A POST always carries Content-Length, 0 when empty, so an empty POST is still framed. Other
    // methods carry it only when they have a body.
    if (!body.empty() || method == "POST")
        raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return Raw(port, raw + "\r\n" + body, from);
}

std::string Encoded(const std::string& text) {
    // EncodeQuery returns "url=" followed by the encoded value; dropping the first four characters
    // leaves only the value, so "a b" gives "a%20b".
    return EncodeQuery({{"url", text}}).substr(4);
}

// The log the server writes, read back.
class LogFile {
  public:
    // tmpfile gives an anonymous file that is removed when closed. The same FILE* is given to the
    // server as its access log, so the server writes straight into this object's stream.
    LogFile() : file_(std::tmpfile()) {}
    ~LogFile() { std::fclose(file_); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    [[nodiscard]] std::FILE* File() const { return file_; }
    [[nodiscard]] std::string Text() const {
        // Flushes first so that lines the server still buffers are visible, then rewinds and reads
        // the whole file.
        std::fflush(file_);
        std::string out;
        std::rewind(file_);
        char chunk[4096];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) out.append(chunk, n);
        return out;
    }

  private:
    std::FILE* file_;
};

// A server on 127.0.0.1 in front of a sample service.
class Served {
  public:
    // Members are built in declaration order, not initializer order. So service_ exists before
    // certificate_ reads its PEM, and cancel_ and certificate_ exist before resolver_ takes their
    // addresses. A nonempty hostOverride sends the resolver, and the links built by Resolve, to
    // that host instead of the sample service.
    explicit Served(ServerOptions options = {}, test::SampleServiceOptions sample = {},
                    std::string hostOverride = {}, std::chrono::milliseconds linkTimeout = 0ms)
        : service_(sample),
          certificate_(service_.CertificatePem()),
          linkHost_(hostOverride.empty() ? service_.Host() : hostOverride),
          resolver_({.hostOverride = hostOverride.empty() ? service_.Host() : hostOverride,
                     .net = {.caFile = certificate_.Path(), .cancel = &cancel_},
                     .linkTimeout = linkTimeout}) {
        // Port 0 lets the kernel pick a free port, which Port() reports. The access log, CA file
        // and resolver cancel flag are forced whatever the caller passed.
        options.listen = {.host = "127.0.0.1", .port = 0};
        options.version = "9.9.9";
        options.accessLog = log_.File();
        options.download.caFile = certificate_.Path();
        options.download.maxTime = 0ms;
        options.resolverCancel = &cancel_;
        server_ = std::make_unique<Server>(resolver_, options);
        std::string why;
        // A failed start is reported through EXPECT with its reason, but the object is still
        // built, so later requests just get status 0.
        started_ = server_->Start(why);
        EXPECT_TRUE(started_) << why;
    }

    [[nodiscard]] std::uint16_t Port() const { return server_->Port(); }
    [[nodiscard]] Server& Get() { return *server_; }
    [[nodiscard]] const test::SampleService& Service() const { return service_; }
    [[nodiscard]] std::string Log() const { return log_.Text(); }
    // The address that resolves the share link of `code` on the host the resolver asks.
    [[nodiscard]] std::string Resolve(std::string_view code) const {
        // The link is built on linkHost_, which equals the override when one is given, so it
        // always names the host the resolver is set to ask.
        return "/api/v1/resolve?url=" +
               Encoded("https://" + linkHost_ + "/s/" + std::string(code) + "/");
    }

  private:
    // Declared first so it is destroyed last, after the resolver and server that hold its address.
    std::atomic<bool> cancel_{false};
    LogFile log_;
    test::SampleService service_;
    test::CertificateFile certificate_;
    std::string linkHost_;
    resolve::Resolver resolver_;
    // Declared after resolver_ so the server, which is given the resolver, is destroyed first.
    std::unique_ptr<Server> server_;
    bool started_ = false;
};

// Checks the exact member order of a resolve answer, which ordered_json keeps as received. It also
// checks the security headers and that each entry of "files" mirrors the video at the same index.
// That means n counts from 1 and the url and watermark flag are the same, and every video shares
// the name DefaultFileName builds with ".mp4".
TEST(ServeApi, ResolveAnswersTheMembersOfResolveJsonWithIdAndFiles) {
    Served served;
    const Reply reply = Request(served.Port(), "GET", served.Resolve(codes::kToday));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.Header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(reply.Header("cache-control"), "no-store");
    EXPECT_EQ(reply.Header("x-content-type-options"), "nosniff");
    EXPECT_EQ(reply.Header("referrer-policy"), "no-referrer");
    EXPECT_NE(reply.Header("content-security-policy").find("default-src 'none'"),
              std::string::npos);
    // Without a configured corsOrigin no CORS header is sent at all.
    EXPECT_EQ(reply.Header("access-control-allow-origin"), "");
    const auto work = nlohmann::ordered_json::parse(reply.body);
    std::vector<std::string> names;
    for (const auto& [name, value] : work.items()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"link", "title", "user", "url1", "url2", "author",
                                               "item_id", "type", "videos", "images", "cover",
                                               "route", "routes", "error", "id", "files"}));
    EXPECT_EQ(work["title"], test::today::kTitle);
    EXPECT_EQ(work["item_id"], test::today::kVideoItemId);
    EXPECT_TRUE(work["error"].is_null());
    EXPECT_TRUE(IsWorkId(work["id"].get<std::string>()));
    resolve::Work named;
    named.title = std::string(test::today::kTitle);
    named.itemId = std::string(test::today::kVideoItemId);
    const Json& files = work["files"];
    ASSERT_EQ(files.size(), work["videos"].size());
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i]["n"], i + 1);
        EXPECT_EQ(files[i]["url"], work["videos"][i]["url"]);
        EXPECT_EQ(files[i]["kind"], "video");
        EXPECT_EQ(files[i]["watermarked"], work["videos"][i]["watermarked"]);
        EXPECT_EQ(files[i]["name"], save::DefaultFileName(named, ".mp4"));
    }
    EXPECT_EQ(files[0]["watermarked"], false);
    EXPECT_EQ(files.back()["watermarked"], true);

    // Image works name each file with the title, the item id in brackets and a "-n" index; images
    // carry no watermark flag, so it is null.
    const Json images =
        Request(served.Port(), "GET", served.Resolve(codes::kTodayImages)).BodyJson();
    ASSERT_EQ(images["files"].size(), 3u);
    EXPECT_EQ(images["files"][2]["kind"], "image");
    EXPECT_TRUE(images["files"][2]["watermarked"].is_null());
    EXPECT_EQ(images["files"][2]["name"], std::string(test::today::kImageTitle) + " [" +
                                              std::string(test::today::kImageItemId) + "]-3.jpeg");

    const Reply health = Request(served.Port(), "GET", "/api/v1/health");
    EXPECT_EQ(health.status, 200);
    // The health answer reports the version set in the Served options.
    EXPECT_EQ(health.BodyJson(), Json({{"status", "ok"}, {"version", "9.9.9"}}));
}

struct ErrorRow {
    const char* name;
    std::string method;
    std::string target;  // "LINK:" + code: the resolve address of that share link
    std::string body;
    int status;
    std::string code;
};

// One server for every row.
class ServeErrorTest : public testing::TestWithParam<ErrorRow> {
  public:
    // One Served is shared by every row, created before the first and deleted after the last. A
    // raw pointer is used because the fixture members are static.
    static void SetUpTestSuite() { served_ = new Served(); }
    static void TearDownTestSuite() {
        delete served_;
        served_ = nullptr;
    }

  protected:
    static Served* served_;
};

Served* ServeErrorTest::served_ = nullptr;

// Every error answer must carry a code, a nonempty message and the nosniff header.
TEST_P(ServeErrorTest, AnswersTheCodeAndAMessage) {
    Served& served = *served_;
    const ErrorRow& row = GetParam();
    std::string target = row.target;
    if (target.rfind("LINK:", 0) == 0) target = served.Resolve(target.substr(5));
    // "HOST:" puts the rest of the target on the sample service's real host, making a link to the
    // right site that is not a share path.
    if (target.rfind("HOST:", 0) == 0) {
        target = "/api/v1/resolve?url=" +
                 Encoded("https://" + served.Service().Host() + target.substr(5));
    }
    const Reply reply = Request(served.Port(), row.method, target, {}, row.body);
    EXPECT_EQ(reply.status, row.status) << reply.body;
    const Json body = reply.BodyJson();
    EXPECT_EQ(body["error"]["code"], row.code) << reply.body;
    EXPECT_FALSE(body["error"]["message"].get<std::string>().empty());
    EXPECT_EQ(reply.Header("x-content-type-options"), "nosniff");
}

// A known path with the wrong method gets 405 and an unknown path 404. A file request needs a
// well-formed id (bad ids get 400, unknown ones 404) and may not name an address itself. A
// 70000-character link exceeds the body limit (413), and a 17000-character target exceeds the
// header limit (431).
INSTANTIATE_TEST_SUITE_P(
    Rows, ServeErrorTest,
    testing::Values(
        ErrorRow{"NoUrl", "GET", "/api/v1/resolve", "", 400, "NO_LINK"},
        ErrorRow{"NoLinkInText", "GET", "/api/v1/resolve?url=" + Encoded("看看这个"), "", 400,
                 "NO_LINK"},
        ErrorRow{"OtherSite", "GET", "/api/v1/resolve?url=" + Encoded("https://example.com/s/abc"),
                 "", 422, "FOREIGN_LINK"},
        ErrorRow{"ServiceButNotShare", "GET", "HOST:/s/abcd/", "", 422, "NOT_A_SHARE_LINK"},
        ErrorRow{"NothingFound", "GET", "LINK:Nowhere-01", "", 404, "NOT_FOUND"},
        ErrorRow{"UnknownPath", "GET", "/api/v2/resolve", "", 404, "NOT_FOUND"},
        ErrorRow{"UnknownTop", "GET", "/favicon.ico", "", 404, "NOT_FOUND"},
        ErrorRow{"WrongMethod", "DELETE", "/api/v1/resolve", "", 405, "METHOD_NOT_ALLOWED"},
        ErrorRow{"PostHealth", "POST", "/api/v1/health", "{}", 405, "METHOD_NOT_ALLOWED"},
        ErrorRow{"PostPage", "POST", "/", "x", 405, "METHOD_NOT_ALLOWED"},
        ErrorRow{"BadBatch", "POST", "/api/v1/resolve", "{\"urls\":5}", 400, "BAD_REQUEST"},
        ErrorRow{"BatchTooLong", "POST", "/api/v1/resolve", ManyUrls(51), 400, "BAD_REQUEST"},
        ErrorRow{"BodyTooLarge", "POST", "/api/v1/resolve",
                 "{\"urls\":[\"" + std::string(70000, 'a') + "\"]}", 413, "BODY_TOO_LARGE"},
        ErrorRow{"FileUnknownId", "GET", "/api/v1/file?id=0123456789abcdef0123456789abcdef&n=1", "",
                 404, "NOT_FOUND"},
        ErrorRow{"FileBadId", "GET", "/api/v1/file?id=x&n=1", "", 400, "BAD_REQUEST"},
        ErrorRow{"FileClientAddress", "GET",
                 "/api/v1/file?id=0123456789abcdef0123456789abcdef&n=1&url=" +
                     Encoded("https://127.0.0.1/video/a.mp4"),
                 "", 400, "BAD_REQUEST"},
        ErrorRow{"FileOnlyAddress", "GET",
                 "/api/v1/file?url=" + Encoded("https://127.0.0.1/video/a.mp4"), "", 400,
                 "BAD_REQUEST"},
        ErrorRow{"HeadersTooLarge", "GET", "/api/v1/health?pad=" + std::string(17000, 'p'), "", 431,
                 "HEADERS_TOO_LARGE"}),
    test::RowName<ErrorRow>);

// The first server's resolver asks a listener from test::UnansweredListener with a 500 ms link
// timeout and must answer 504 TIMEOUT. The second asks port 1 on loopback, where the connection is
// expected to be refused, giving 502 UNREACHABLE.
TEST(ServeApi, UnreachableAndTimeoutAreTold) {
    const test::UnansweredListener silent(test::UnansweredListener::Answer::kConnect);
    Served timingOut({}, {}, "127.0.0.1:" + std::to_string(silent.Port()), 500ms);
    const Reply timedOut = Request(timingOut.Port(), "GET", timingOut.Resolve(codes::kToday));
    EXPECT_EQ(timedOut.status, 504) << timedOut.body;
    EXPECT_EQ(timedOut.BodyJson()["error"]["code"], "TIMEOUT");

    Served refused({}, {}, "127.0.0.1:1");
    const Reply unreachable = Request(refused.Port(), "GET", refused.Resolve(codes::kToday));
    EXPECT_EQ(unreachable.status, 502) << unreachable.body;
    EXPECT_EQ(unreachable.BodyJson()["error"]["code"], "UNREACHABLE");
}

// With 5 resolutions a minute, the batch of four links takes four units, including the two that
// fail as NO_LINK and FOREIGN_LINK. Results come back in input order, each failure as its own
// entry.
TEST(ServeApi, BatchAnswersInInputOrderAndCountsEachLinkAgainstTheRate) {
    Served served({.resolvesPerMinute = 5});
    const test::SampleService& s = served.Service();
    const Json body = {{"urls",
                        {s.ShareLink(codes::kTodayImages), "没有链接", s.ShareLink(codes::kToday),
                         "https://example.com/x"}}};
    const Reply reply = Request(served.Port(), "POST", "/api/v1/resolve",
                                {"Content-Type: application/json"}, body.dump());
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json results = reply.BodyJson()["results"];
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0]["item_id"], test::today::kImageItemId);
    EXPECT_EQ(results[1]["error"]["code"], "NO_LINK");
    EXPECT_EQ(results[2]["item_id"], test::today::kVideoItemId);
    EXPECT_EQ(results[3]["error"]["code"], "FOREIGN_LINK");
    EXPECT_NE(results[0]["id"], results[2]["id"]);

    // Four of five taken: a batch of two is refused whole, one more link is not.
    const Reply limited = Request(served.Port(), "POST", "/api/v1/resolve", {}, ManyUrls(2));
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.BodyJson()["error"]["code"], "RATE_LIMITED");
    EXPECT_GE(std::atoi(limited.Header("retry-after").c_str()), 1);
    EXPECT_EQ(Request(served.Port(), "GET", served.Resolve(codes::kToday)).status, 200);
    // Another client address has a bucket of its own.
    EXPECT_EQ(Request(served.Port(), "GET", served.Resolve(codes::kToday)).status, 429);
    EXPECT_EQ(
        Request(served.Port(), "GET", served.Resolve(codes::kToday), {}, {}, "127.0.0.2").status,
        200);
}

// Resolves the share link of `code` and returns its work id, or an empty string when the answer
// has none.
std::string IdOf(Served& served, std::string_view code) {
    const Reply reply = Request(served.Port(), "GET", served.Resolve(code));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.BodyJson().value("id", std::string());
}

// The file route streams the stored address of file n. Its Content-Disposition matches the name
// the resolve answer gave, and a Range header is passed through so the 206 part and its
// Content-Range come from upstream. Asking for file 4 of a three-image work gives 404.
TEST(ServeFile, StreamsTheResolvedAddressUnderItsNameAndPassesARange) {
    Served served;
    const std::string id = IdOf(served, codes::kToday);
    const Reply whole = Request(served.Port(), "GET", "/api/v1/file?id=" + id + "&n=1");
    ASSERT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, test::SampleService::Video());
    EXPECT_EQ(whole.Header("content-type"), "video/mp4");
    EXPECT_EQ(whole.Header("content-length"), std::to_string(test::SampleService::Video().size()));
    resolve::Work named;
    named.title = std::string(test::today::kTitle);
    named.itemId = std::string(test::today::kVideoItemId);
    EXPECT_EQ(whole.Header("content-disposition"),
              AttachmentDisposition(save::DefaultFileName(named, ".mp4")));

    const Reply part =
        Request(served.Port(), "GET", "/api/v1/file?id=" + id + "&n=2", {"Range: bytes=100-199"});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, test::SampleService::Video().substr(100, 100));
    EXPECT_EQ(part.Header("content-range"),
              "bytes 100-199/" + std::to_string(test::SampleService::Video().size()));

    const std::string images = IdOf(served, codes::kTodayImages);
    const Reply picture = Request(served.Port(), "GET", "/api/v1/file?id=" + images + "&n=3");
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.body, test::SampleService::Image());
    EXPECT_NE(picture.Header("content-disposition").find("-3.jpeg"), std::string::npos);
    EXPECT_EQ(Request(served.Port(), "GET", "/api/v1/file?id=" + images + "&n=4").status, 404);

    // Only the service's own addresses were fetched: each file once, from its resolution.
    int videos = 0;
    // Two video fetches, one for each file request above. The resolve itself fetched no video.
    for (const test::RecordedRequest& request : served.Service().Requests()) {
        if (request.target.find("/video/") != std::string::npos) ++videos;
    }
    EXPECT_EQ(videos, 2);
    const std::string log = served.Log();
    // The access log records method, path, status and byte count, never the query, so work ids
    // stay out of it.
    EXPECT_NE(log.find(" GET /api/v1/file 206 100 "), std::string::npos) << log;
    EXPECT_EQ(log.find("id="), std::string::npos) << log;
}

TEST(ServeFile, AnExpiredAddressIsResolvedAgainOnce) {
    Served served;
    // The test name's case: the resolved address has expired by the time the file is asked for,
    // and the server resolves once more and still serves the whole video.
    const Reply first = Request(served.Port(), "GET", served.Resolve(codes::kTodayExpired));
    ASSERT_EQ(first.status, 200) << first.body;
    const Json work = first.BodyJson();
    ASSERT_LT(work["files"][0]["url"].get<std::string>().size(), 1000u);
    const Reply file =
        Request(served.Port(), "GET", "/api/v1/file?id=" + work["id"].get<std::string>() + "&n=1");
    EXPECT_EQ(file.status, 200) << file.body;
    EXPECT_EQ(file.body, test::SampleService::Video());
}

// With a token set, every /api/v1 route answers 401 without a matching Bearer token or cookie,
// before any other check (id=x would otherwise be 400). The page at "/" stays open. "/?token="
// with the right token answers 303 to the same page without the token, keeping any url parameter,
// and sets an HttpOnly, SameSite=Strict cookie. A wrong token redirects to "/" with no cookie.
TEST(ServeToken, AskedOfTheApiButNotOfThePageAndKeptInACookie) {
    Served served({.token = "s3cret"});
    const std::uint16_t port = served.Port();
    const Reply none = Request(port, "GET", "/api/v1/health");
    EXPECT_EQ(none.status, 401);
    EXPECT_EQ(none.BodyJson()["error"]["code"], "UNAUTHORIZED");
    EXPECT_EQ(Request(port, "GET", "/api/v1/health", {"Authorization: Bearer wrong"}).status, 401);
    EXPECT_EQ(Request(port, "GET", "/api/v1/health", {"Authorization: Basic s3cret"}).status, 401);
    EXPECT_EQ(Request(port, "GET", "/api/v1/health", {"Authorization: Bearer s3cret"}).status, 200);
    EXPECT_EQ(Request(port, "GET", "/api/v1/file?id=x&n=1").status, 401);

    const Reply page = Request(port, "GET", "/");
    EXPECT_EQ(page.status, 200);
    const Reply login =
        Request(port, "GET", "/?token=s3cret&url=" + Encoded("分享 https://h5/s/x/"));
    EXPECT_EQ(login.status, 303);
    EXPECT_EQ(login.Header("location"), "/?url=" + Encoded("分享 https://h5/s/x/"));
    const std::string cookie = login.Header("set-cookie");
    EXPECT_EQ(cookie, "tarvo_token=s3cret; HttpOnly; SameSite=Strict; Path=/");
    EXPECT_EQ(Request(port, "GET", "/api/v1/health", {"Cookie: tarvo_token=s3cret"}).status, 200);
    EXPECT_EQ(Request(port, "GET", "/api/v1/health", {"Cookie: tarvo_token=other"}).status, 401);

    const Reply wrong = Request(port, "GET", "/?token=guess");
    EXPECT_EQ(wrong.status, 303);
    EXPECT_EQ(wrong.Header("location"), "/");
    EXPECT_EQ(wrong.Header("set-cookie"), "");
    // The token never reaches the log.
    EXPECT_EQ(served.Log().find("s3cret"), std::string::npos);
}

// The nonce starts 25 characters into the matched text ("script-src 'self' 'nonce-" is 25 long)
// and is 32 characters long. The same nonce must appear in style-src and in the page, and a second
// page must use a different one. HEAD answers 200 with no body.
TEST(ServePage, CarriesAFreshNonceInPageAndPolicyAndAnswersHead) {
    Served served;
    const Reply first = Request(served.Port(), "GET", "/");
    const Reply second = Request(served.Port(), "GET", "/");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.Header("content-type"), "text/html; charset=utf-8");
    const std::string policy = first.Header("content-security-policy");
    const size_t at = policy.find("script-src 'self' 'nonce-");
    ASSERT_NE(at, std::string::npos) << policy;
    const std::string nonce = policy.substr(at + 25, 32);
    EXPECT_NE(policy.find("style-src 'self' 'nonce-" + nonce + "'"), std::string::npos);
    EXPECT_NE(first.body.find("nonce=\"" + nonce + "\""), std::string::npos);
    EXPECT_EQ(first.body.find("__CSP_NONCE__"), std::string::npos);
    EXPECT_EQ(second.body.find(nonce), std::string::npos);
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos);

    const Reply head = Request(served.Port(), "HEAD", "/");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
}

// With corsOrigin set, a preflight gets 204 naming that origin and allowing the Authorization
// header, and ordinary answers carry the origin too. Without it, OPTIONS is just an unknown
// method, 405.
TEST(ServeCors, OnlyTheGivenOriginAndItsPreflight) {
    Served served({.corsOrigin = "https://app.example"});
    const Reply preflight =
        Request(served.Port(), "OPTIONS", "/api/v1/resolve",
                {"Origin: https://app.example", "Access-Control-Request-Method: POST"});
    EXPECT_EQ(preflight.status, 204);
    EXPECT_EQ(preflight.Header("access-control-allow-origin"), "https://app.example");
    EXPECT_NE(preflight.Header("access-control-allow-headers").find("Authorization"),
              std::string::npos);
    EXPECT_EQ(Request(served.Port(), "GET", "/api/v1/health").Header("access-control-allow-origin"),
              "https://app.example");
    Served closed;
    EXPECT_EQ(Request(closed.Port(), "OPTIONS", "/api/v1/resolve").status, 405);
}

// ---------------------------------------------------------------------------------------
// Bad input and load.

TEST(ServeLoad, MalformedAndOversizedRequestsAreRefusedAndTheServerGoesOn) {
    // Each malformed request is sent raw. A health request after each proves the server still
    // answers.
    Served served;
    const std::uint16_t port = served.Port();
    // The cases are: no request line, no target, an unknown version, a header without a colon, one
    // 40000-byte header, 2000 headers, a huge Content-Length, a bad chunk size and a 70000-byte
    // target.
    const std::string cases[] = {
        "garbage\r\n\r\n",
        "GET\r\n\r\n",
        "GET /api/v1/health HTTP/9.9\r\n\r\n",
        "GET /api/v1/health HTTP/1.1\r\nNo colon here\r\n\r\n",
        "GET /api/v1/health HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(40000, 'h') + "\r\n\r\n",
        "GET /api/v1/health HTTP/1.1\r\nHost: x\r\n" +
            [] {
                std::string many;
                for (int i = 0; i < 2000; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
                return many;
            }() +
            "\r\n",
        "POST /api/v1/resolve HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\n",
        "POST /api/v1/resolve HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        "GET " + std::string(70000, '/') + " HTTP/1.1\r\nHost: x\r\n\r\n",
    };
    for (const std::string& raw : cases) {
        // Names the case in failure messages by its first 60 characters.
        SCOPED_TRACE(raw.substr(0, 60));
        const Reply reply = Raw(port, raw);
        // Refused with a status of 400 and up, or the connection closed without an answer.
        EXPECT_TRUE(reply.status == 0 || reply.status >= 400) << reply.status;
        EXPECT_EQ(Request(port, "GET", "/api/v1/health").status, 200);
    }
}

TEST(ServeLoad, SlowClientsDoNotHoldUpOthers) {
    // The idle timeout of 30 s outlasts the six seconds the slow clients take, so they are not cut
    // off.
    Served served({.idleTimeout = 30s});
    std::vector<std::thread> slow;
    std::atomic<int> slowAnswered{0};
    for (int i = 0; i < 4; ++i) {
        // Each thread sends six bytes one second apart, then the rest, and counts a 200. Capturing
        // `served` by reference works because all threads join before it is destroyed.
        slow.emplace_back([&] {
            const int fd = Connect(served.Port());
            const std::string request =
                "GET /api/v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
            for (size_t at = 0; at < 6; ++at) {  // a byte a second, a while
                SendAll(fd, request.substr(at, 1));
                std::this_thread::sleep_for(1s);
            }
            SendAll(fd, request.substr(6));
            if (Parse(ReadToEnd(fd)).status == 200) ++slowAnswered;
            ::close(fd);
        });
    }
    // Gives the slow clients time to connect and start trickling before the fast requests are
    // timed.
    std::this_thread::sleep_for(500ms);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Request(served.Port(), "GET", served.Resolve(codes::kToday)).status, 200);
    }
    // Served while the slow ones still send: well before their six seconds are over.
    EXPECT_LT(std::chrono::steady_clock::now() - start, test::Bound(300ms));
    for (std::thread& thread : slow) thread.join();
    // The slow clients are answered too once their requests are complete.
    EXPECT_EQ(slowAnswered, 4);
}

TEST(ServeLoad, AnIdleConnectionIsClosed) {
    // A connection that never sends anything must be closed within the bound, with no bytes, which
    // ReadToEnd returns as "".
    Served served({.idleTimeout = 1s});
    const int fd = Connect(served.Port());
    ASSERT_GE(fd, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadToEnd(fd), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, test::Bound(500ms, 2s));
    ::close(fd);
}

TEST(ServeLoad, TwoHundredClientsAtOnceAreAllAnsweredBeyondTheConnectionLimit) {
    // Each answer of the service waits, so that connections pile up past the limit.
    Served served({.resolvesPerMinute = 60}, {.delay = 50ms});
    constexpr int kClients = 200;
    std::vector<int> statuses(kClients, 0);
    std::vector<std::thread> clients;
    std::atomic<unsigned> mostOpen{0};
    std::atomic<bool> done{false};
    // Samples the open-connection count every 5 ms and keeps the largest value seen, until `done`
    // is set after every client has returned.
    std::thread watcher([&] {
        while (!done) {
            mostOpen = std::max(mostOpen.load(), served.Get().OpenConnections());
            std::this_thread::sleep_for(5ms);
        }
    });
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            // i+1 runs from 1 to 200, a valid last octet, giving each client its own source
            // address.
            const std::string from = "127.0.1." + std::to_string(i + 1);
            // Each thread writes only its own element of `statuses`, so no lock is needed.
            statuses[static_cast<size_t>(i)] =
                Request(served.Port(), "GET", served.Resolve(codes::kToday), {}, {}, from).status;
        });
    }
    for (std::thread& client : clients) client.join();
    done = true;
    watcher.join();
    for (int i = 0; i < kClients; ++i) EXPECT_EQ(statuses[static_cast<size_t>(i)], 200) << i;
    // The limit was reached, and held: the others waited in the backlog.
    EXPECT_EQ(mostOpen.load(), 64u);
    EXPECT_EQ(Request(served.Port(), "GET", "/api/v1/health").status, 200);
}

TEST(ServeLoad, AClientGoneMidFileStopsTheTransfer) {
    // The video comes in pieces of 16 KiB every 50 ms: about 1.6 s in all.
    Served served({}, {.videoPieceDelay = 50ms});
    const std::string id = IdOf(served, codes::kToday);
    const int fd = Connect(served.Port());
    SendAll(fd, "GET /api/v1/file?id=" + id + "&n=1 HTTP/1.1\r\nHost: x\r\n\r\n");
    char first[1024];
    // The first bytes of the answer prove the upstream transfer is running.
    ASSERT_GT(::recv(fd, first, sizeof first, 0), 0);
    EXPECT_EQ(served.Get().UpstreamTransfers(), 1);
    // A zero linger makes close send a reset instead of an orderly shutdown, so the server's next
    // write fails rather than filling a buffer.
    linger reset{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    const auto deadline = std::chrono::steady_clock::now() + test::Bound(300ms, 200ms);
    // Polls until the transfer count drops to zero or the deadline passes; the health request then
    // shows the server unharmed.
    while (served.Get().UpstreamTransfers() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(served.Get().UpstreamTransfers(), 0);
    EXPECT_EQ(Request(served.Port(), "GET", "/api/v1/health").status, 200);
}

// ---------------------------------------------------------------------------------------
// The program.

struct Child {
    pid_t pid = -1;
    int out = -1;  // its standard output
    int err = -1;  // its standard error

    // Its standard output until `lines` lines came or it closed.
    std::string Lines(int lines) const {
        std::string text;
        char c = 0;
        // Reads one byte at a time so that nothing past the requested lines is taken out of the
        // pipe.
        while (lines > 0 && ::read(out, &c, 1) == 1) {
            text.push_back(c);
            if (c == '\n') --lines;
        }
        return text;
    }
    // Waits for the child and closes both pipes, so it is called once per child. It returns the
    // exit code, or 128 plus the signal number when a signal ended the process.
    int Wait() const {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(out);
        ::close(err);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Reads the resident size in kB from the VmRSS line of /proc/<pid>/status; atol skips the
    // blanks after the colon. Returns -1 when the line is not found.
    long RssKiB() const {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
        }
        return -1;
    }
};

// `words` is taken by value because execv needs mutable char pointers into strings that outlive
// the call. TARVO_CLI is inserted as both the program path and argv[0].
Child StartCli(std::vector<std::string> words) {
    int out[2];
    int err[2];
    // O_CLOEXEC keeps the pipe ends out of the exec'd program. The dup2 copies on stdout and
    // stderr do not carry that flag, so only they survive exec.
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    words.insert(words.begin(), TARVO_CLI);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // In the child, _exit(127) ends a failed exec without running the test process's exit
    // handlers.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    return {pid, out[0], err[0]};
}

std::uint16_t PortOf(const std::string& line) {
    const size_t colon = line.rfind(':');
    return static_cast<std::uint16_t>(std::atoi(line.c_str() + colon + 1));
}

TEST(ServeProgram, ListensServesAndStopsWithZeroOnSigterm) {
    const test::SampleService service;
    const test::CertificateFile certificate(service.CertificatePem());
    // A rate limit of 0 turns limiting off, so the hundred resolutions below are not refused.
    const Child child = StartCli({"serve", "--listen", "127.0.0.1:0", "--host", service.Host(),
                                  "--cacert", certificate.Path(), "--rate-limit", "0"});
    const std::string first = child.Lines(1);
    ASSERT_EQ(first.rfind("listening on http://127.0.0.1:", 0), 0u) << first;
    const std::uint16_t port = PortOf(first);
    // Each request carries a 4000-byte pad parameter to make it large.
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(Request(port, "GET",
                          "/api/v1/resolve?url=" + Encoded(service.ShareLink(codes::kToday)) +
                              "&pad=" + std::string(4000, 'x'))
                      .status,
                  200);
    }
    // A hundred resolutions with their large requests leave the program small.
    const long rss = child.RssKiB();
    EXPECT_GT(rss, 0);
    // The ceiling is 80 MiB, or 400 MiB in a sanitized build.
    EXPECT_LT(rss, test::kSanitized ? 400 * 1024 : 80 * 1024);
    // A request in flight when the signal comes is still answered; then the program ends.
    const int fd = Connect(port);
    const std::string request =
        "GET /api/v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    // Half a request is sent before SIGTERM and the rest 200 ms after, so the request is open
    // while the signal is handled.
    SendAll(fd, request.substr(0, 10));
    std::this_thread::sleep_for(100ms);
    ::kill(child.pid, SIGTERM);
    std::this_thread::sleep_for(200ms);
    SendAll(fd, request.substr(10));
    EXPECT_EQ(Parse(ReadToEnd(fd)).status, 200);
    ::close(fd);
    EXPECT_EQ(child.Wait(), 0);
    // Once the program has ended its port no longer takes connections.
    EXPECT_LT(Connect(port), 0);
}

TEST(ServeProgram, AListenerOthersReachNeedsAToken) {
    // Listening on every address without a token must fail at once with exit code 2 and a single
    // line on standard error naming the token options.
    const Child refused = StartCli({"serve", "--listen", "0.0.0.0:0"});
    std::string err;
    char chunk[512];
    // Reads standard error until the child exits and the pipe reports end of file.
    for (ssize_t n; (n = ::read(refused.err, chunk, sizeof chunk)) > 0;) {
        err.append(chunk, static_cast<size_t>(n));
    }
    EXPECT_EQ(refused.Wait(), 2);
    EXPECT_NE(err.find("--token TOKEN, or --token auto"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    const Child started = StartCli({"serve", "--listen", "0.0.0.0:0", "--token", "auto", "-q"});
    // Takes the first three lines of output before interrupting, so the token and page lines have
    // been printed; SIGINT must also end the program with 0.
    const std::string lines = started.Lines(3);
    ::kill(started.pid, SIGINT);
    EXPECT_EQ(started.Wait(), 0);
    const size_t tokenAt = lines.find("\ntoken: ");
    ASSERT_NE(tokenAt, std::string::npos) << lines;
    // The token follows "\ntoken: ", which is eight characters, and is read as 32 characters.
    const std::string token = lines.substr(tokenAt + 8, 32);
    EXPECT_TRUE(IsWorkId(token)) << token;  // 32 hexadecimal digits
    EXPECT_NE(lines.find("\npage: http://"), std::string::npos) << lines;
    EXPECT_NE(lines.find("/?token=" + token + "\n"), std::string::npos) << lines;
}

}  // namespace
}  // namespace tarvo::serve
