/*
 * Exercises the test HTTP server through a bare socket client: each test writes exact request
 * bytes, reads back exact response bytes, then checks what the server recorded. A TestServer is
 * built around a handler lambda that maps each RecordedRequest to a scripted Response. After the
 * exchange, the test queries the server's Requests, RequestCount and ConnectionCount. The
 * reset-and-stall test also checks that destroying a server with a stalled connection finishes
 * within a Bound from time_bound.h.
 */
#include "tests/support/test_server.h"
#include "tests/support/loopback.h"
#include "tests/support/time_bound.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace tarvo::test {
namespace {

// A bare client, so that the bytes on the wire are exactly the ones the test wrote.
class RawClient {
  public:
    explicit RawClient(std::uint16_t port) : fd_(ConnectLoopback(port)) {
        connected_ = fd_ >= 0;
        // A five-second receive time-out makes a recv that gets nothing fail with EAGAIN instead
        // of blocking, so a server that answers short fails the test rather than hanging it.
        timeval timeout{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawClient() { close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return connected_; }
    void Send(std::string_view data) {
        ASSERT_EQ(send(fd_, data.data(), data.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(data.size()));
    }
    // Reads until `n` bytes have come or the stream ends; the result also tells how it ended.
    std::string Receive(std::size_t n, int* lastResult = nullptr) {
        std::string out;
        char chunk[4096];
        int r = 0;
        while (out.size() < n) {
            // Asks only for the bytes still missing, so no more than n bytes are taken off the
            // stream. For example, with n = 10 and 4 bytes already in, the next recv asks for at
            // most 6.
            r = static_cast<int>(recv(fd_, chunk, std::min(sizeof chunk, n - out.size()), 0));
            if (r <= 0) break;
            out.append(chunk, static_cast<std::size_t>(r));
        }
        // The last result is 0 when the peer closed, a negated errno on error, such as
        // -ECONNRESET, or the size of the final chunk when all n bytes came; it stays 0 when n is
        // 0.
        if (lastResult) *lastResult = r < 0 ? -errno : r;
        return out;
    }

  private:
    int fd_;
    bool connected_ = false;
};

// The server writes these header lines before the Content-Length it adds from the body, which is
// the order the expected responses below spell out.
Response Ok(std::string body) {
    return Response{.headerLines = {"X-Test: yes"}, .body = std::move(body)};
}

// Header lines are recorded as sent, keeping case and inner spaces, while Header and HeaderCount
// match names without case and trim values. Content-Length 9 is "got " (4) plus "hello" (5).
TEST(TestServer, RecordsRequestExactlyAndAnswersAsScripted) {
    TestServer server([](const RecordedRequest& r) { return Ok("got " + r.body); });
    RawClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    client.Send(
        "POST http://example.test/p?q=1 HTTP/1.1\r\nhost: x\r\nX-B:  two  \r\nx-a: one\r\n"
        "Content-Length: 5\r\n\r\nhello");
    const std::string expected =
        "HTTP/1.1 200 OK\r\nX-Test: yes\r\nContent-Length: 9\r\n\r\ngot hello";
    EXPECT_EQ(client.Receive(expected.size()), expected);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "http://example.test/p?q=1");
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.headerLines, (std::vector<std::string>{"host: x", "X-B:  two  ", "x-a: one",
                                                       "Content-Length: 5"}));
    EXPECT_EQ(r.Header("x-b"), "two");
    EXPECT_EQ(r.HeaderCount("X-A"), 1);
    EXPECT_EQ(r.HeaderNames(), (std::vector<std::string>{"host", "X-B", "x-a", "Content-Length"}));
    EXPECT_EQ(r.body, "hello");
}

// Both requests go out in one send. The chunks "abc" and "de" join to a body of 5, and the chunk
// extension ";x=y" adds nothing. The body-less GET echoes back with Content-Length 0, and both
// requests carry the same connection value.
TEST(TestServer, ChunkedBodyAndKeepAliveOnOneConnection) {
    TestServer server([](const RecordedRequest& r) { return Ok(r.body); });
    RawClient client(server.Port());
    client.Send(
        "PUT /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\n\r\n"
        "GET /b HTTP/1.1\r\n\r\n");
    const std::string first = "HTTP/1.1 200 OK\r\nX-Test: yes\r\nContent-Length: 5\r\n\r\nabcde";
    const std::string second = "HTTP/1.1 200 OK\r\nX-Test: yes\r\nContent-Length: 0\r\n\r\n";
    EXPECT_EQ(client.Receive(first.size() + second.size()), first + second);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].chunked);
    EXPECT_EQ(requests[0].body, "abcde");
    EXPECT_EQ(requests[1].target, "/b");
    EXPECT_EQ(requests[0].connection, requests[1].connection);
    EXPECT_EQ(server.ConnectionCount(), 1);
}

// Responses here are built without Ok, so the reset response has no X-Test line and its first 20
// bytes are "HTTP/1.1 200 OK\r\n" (17) plus "Con" (3).
TEST(TestServer, ResetAfterBytesAndStallEndWithServer) {
    auto stop = std::chrono::steady_clock::now();
    {
        TestServer server([](const RecordedRequest& r) {
            if (r.target == "/reset") return Response{.body = "0123456789", .resetAfter = 20};
            return Response{.stallAfter = 0};
        });
        RawClient resetClient(server.Port());
        resetClient.Send("GET /reset HTTP/1.1\r\n\r\n");
        int last = 0;
        // Asking for 1000 bytes means the read ends only by the reset, which the last result then
        // reports.
        EXPECT_EQ(resetClient.Receive(1000, &last), "HTTP/1.1 200 OK\r\nCon");
        EXPECT_EQ(last, -ECONNRESET);

        RawClient stallClient(server.Port());
        stallClient.Send("GET /stall HTTP/1.1\r\n\r\n");
        while (server.RequestCount() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Taken just before the scope closes, so the span checked below covers the destructors of
        // both clients and the server. Bound(1 s) allows 3 s without sanitizers, 9 s under the
        // address sanitizer and 15 s under the thread sanitizer.
        stop = std::chrono::steady_clock::now();
    }
    // A stalled connection does not hold the destructor up.
    EXPECT_LT(std::chrono::steady_clock::now() - stop, test::Bound(std::chrono::seconds(1)));
}

// rfind with position 0 returns 0 only when the PEM starts with the marker. The TLS origin uses
// the https scheme and has no trailing slash.
TEST(TestServer, TlsOriginAndCertificate) {
    TestServer server([](const RecordedRequest&) { return Response{}; }, {.tls = true});
    EXPECT_EQ(server.Origin(), "https://127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(server.CertificatePem().rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
}

}  // namespace
}  // namespace tarvo::test
