/*
 * Tests HttpClient against local TestServer instances. The tests cover redirects and headers,
 * connection reuse, how each failure is classified, certificate trust, streaming into a sink,
 * per-request logs from several threads, refusal of https-to-http redirects, and proxies. Each
 * test starts its own servers. The servers record every request and count connections, and the
 * assertions read these after the client calls return.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/certificate_file.h"
#include "tests/support/test_server.h"
#include "tests/support/time_bound.h"
#include "tests/support/unanswered_listener.h"

namespace tarvo::net {
namespace {

using test::Response;
using test::TestServer;

Response Answer(std::string body, std::vector<std::string> headers = {}) {
    // The reply is left at Response's default status, which the tests expect to arrive as 200.
    return Response{.headerLines = std::move(headers), .body = std::move(body)};
}

TEST(HttpClient, SpeaksAsABrowserAndLeavesRedirectsUnfollowedUnlessAsked) {
    TestServer server([](const test::RecordedRequest& r) {
        if (r.target == "/from") {
            return Response{.status = 302, .headerLines = {"location: /to"}, .body = "moved"};
        }
        return Answer("arrived", {"Content-Type: text/plain"});
    });
    // With default options, a 302 is returned as it stands and not followed.
    const HttpClient client;
    const Result moved = client.Get(server.Url("/from"));
    EXPECT_FALSE(moved.error);
    EXPECT_EQ(moved.response.status, 302);
    EXPECT_EQ(moved.response.Header("Location"), "/to");
    EXPECT_EQ(moved.response.body, "moved");

    // The referer and extra header lines are sent with the followed request. The redirect is
    // followed to /to, whose 200 answer is returned.
    const Result followed = client.Get(server.Url("/from"), {.followRedirects = true,
                                                             .referer = "https://h5.pipix.com/",
                                                             .headerLines = {"X-Extra: 1"}});
    EXPECT_EQ(followed.response.status, 200);
    EXPECT_EQ(followed.response.body, "arrived");
    // The headers are those of the last answer only.
    EXPECT_EQ(followed.response.Header("location"), std::nullopt);
    EXPECT_EQ(followed.response.Header("content-type"), "text/plain");

    // The three requests are the unfollowed /from, then /from and /to from the followed call. The
    // first sent the browser user agent and no Referer, because its options were empty.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Header("User-Agent"), kBrowserUserAgent);
    EXPECT_EQ(requests[0].HeaderCount("Referer"), 0);
    EXPECT_EQ(requests[1].Header("Referer"), "https://h5.pipix.com/");
    EXPECT_EQ(requests[1].Header("X-Extra"), "1");
    // Three requests, one connection: it is kept and reused.
    EXPECT_EQ(server.ConnectionCount(), 1);
}

TEST(HttpClient, EveryFailureIsClassified) {
    TestServer server([](const test::RecordedRequest& r) {
        // A reply that stalls, so only maxTime can end the request.
        if (r.target == "/stall") return Response{.stallAfter = 0};
        if (r.target == "/large") return Answer(std::string(4096, 'x'));
        return Answer("ok");
    });
    // A TLS server whose certificate the default client does not trust, which should give kTls.
    TestServer tls([](const test::RecordedRequest&) { return Answer("ok"); }, {.tls = true});
    const test::UnansweredListener silent;
    // The flag is already set before the request starts, so the request is expected to end as
    // kCancelled.
    std::atomic<bool> cancelled = true;
    struct Row {
        const char* name;
        ClientOptions options;
        std::string url;
        ErrorKind kind;
    };
    const Row rows[] = {
        {"nothing listens", {}, "http://127.0.0.1:1/", ErrorKind::kConnect},
        {"the answer stalls",
         {.maxTime = std::chrono::milliseconds(300)},
         server.Url("/stall"),
         ErrorKind::kTimedOut},
        {"the connection is never answered",
         {.maxTime = std::chrono::milliseconds(300)},
         "http://127.0.0.1:" + std::to_string(silent.Port()) + "/",
         ErrorKind::kTimedOut},
        {"the body is over the cap",
         {.maxBodyBytes = 1000},
         server.Url("/large"),
         ErrorKind::kTooLarge},
        {"cancelled", {.cancel = &cancelled}, server.Url("/"), ErrorKind::kCancelled},
        {"an unknown certificate", {}, tls.Url("/"), ErrorKind::kTls},
        {"a scheme other than http", {}, "ftp://127.0.0.1/", ErrorKind::kOther},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto start = std::chrono::steady_clock::now();
        const Result result = HttpClient(row.options).Get(row.url);
        // Every failure must carry non-empty text and end within the time test::Bound gives for
        // these two durations, so a stall cannot hang the test.
        EXPECT_EQ(result.error.kind, row.kind) << result.error.text;
        EXPECT_FALSE(result.error.text.empty());
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  test::Bound(std::chrono::milliseconds(500), std::chrono::milliseconds(300)));
    }
}

TEST(HttpClient, TrustsAGivenCertificateOrNoneWhenInsecure) {
    TestServer tls([](const test::RecordedRequest&) { return Answer("secret"); }, {.tls = true});
    // Writes the server's certificate to a file whose path is passed as caFile.
    const test::CertificateFile ca(tls.CertificatePem());
    EXPECT_EQ(HttpClient({.caFile = ca.Path()}).Get(tls.Url("/")).response.body, "secret");
    // insecure skips certificate checks altogether.
    EXPECT_EQ(HttpClient({.insecure = true}).Get(tls.Url("/")).response.body, "secret");
    // By name, not only by address: the certificate names 127.0.0.1 and localhost.
    const std::string byName = "https://localhost:" + std::to_string(tls.Port()) + "/";
    EXPECT_EQ(HttpClient({.caFile = ca.Path()}).Get(byName).response.body, "secret");
}

TEST(HttpClient, StreamsWithTheHeadFirstAndEndsLocallyWhenTheSinkRefuses) {
    const std::string body(200000, 'v');
    TestServer server(
        [&](const test::RecordedRequest&) { return Answer(body, {"Content-Type: video/mp4"}); });
    const HttpClient client;
    std::string received;
    StreamHead seen;
    std::uint64_t lastProgress = 0;
    const Result whole =
        client.Stream(server.Url("/video.mp4"),
                      {.sink =
                           [&](const StreamHead& head, std::string_view chunk) {
                               // The head is recorded at the first chunk, so it is known before
                               // any data is appended.
                               if (received.empty()) seen = head;
                               received.append(chunk);
                               return true;
                           },
                       .progress = [&](std::uint64_t now, std::uint64_t) { lastProgress = now; }});
    EXPECT_FALSE(whole.error);
    EXPECT_EQ(whole.response.status, 200);
    // When streaming, the body goes only to the sink, and the Result's body stays empty.
    EXPECT_TRUE(whole.response.body.empty());
    EXPECT_EQ(received, body);
    EXPECT_EQ(seen.status, 200);
    EXPECT_EQ(seen.contentType, "video/mp4");
    EXPECT_EQ(seen.contentLength, body.size());
    EXPECT_GT(lastProgress, 0u);

    const Result refused =
        client.Stream(server.Url("/video.mp4"),
                      {.sink = [](const StreamHead&, std::string_view) { return false; }});
    EXPECT_EQ(refused.error.kind, ErrorKind::kLocal);
}

TEST(HttpClient, ReportsEveryRequestAndSharesConnectionsAcrossThreads) {
    TestServer server([](const test::RecordedRequest&) { return Answer("ok"); });
    std::mutex mutex;
    std::vector<RequestLog> logs;
    // The callback can run on several threads at once, hence the mutex around logs.
    const HttpClient client({.onFinished = [&](const RequestLog& log) {
        const std::lock_guard lock(mutex);
        logs.push_back(log);
    }});
    constexpr int kThreads = 4;
    constexpr int kEach = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                EXPECT_EQ(client.Get(server.Url("/")).response.body, "ok");
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Exactly one log per request, whichever thread made it.
    ASSERT_EQ(logs.size(), static_cast<size_t>(kThreads * kEach));
    long opened = 0;
    for (const RequestLog& log : logs) {
        EXPECT_EQ(log.url, server.Url("/"));
        EXPECT_EQ(log.status, 200);
        // Two bytes, the size of "ok".
        EXPECT_EQ(log.bytes, 2u);
        opened += log.newConnections;
    }
    // The newConnections counts sum to the connections the server saw, so each opened connection
    // is reported once. At most two per thread shows that connections are reused across the 40
    // requests.
    EXPECT_EQ(opened, server.ConnectionCount());
    EXPECT_LE(server.ConnectionCount(), 2 * kThreads);
}

// A redirect never leads an https request down to plain http, for a whole answer as for a
// stream; the refusal says so, and the log names where it would have led. Plain http, as
// the service's older answers give it, is still spoken when asked for.
TEST(HttpClient, NeverFollowsARedirectFromHttpsToHttp) {
    TestServer plain([](const test::RecordedRequest& r) {
        return r.target == "/video" ? Answer("plain") : Response{.status = 404};
    });
    TestServer tls(
        [](const test::RecordedRequest& r) {
            return r.target == "/video" ? Answer("secure") : Response{.status = 404};
        },
        {.tls = true});
    // Builds a handler that answers /video and redirects every other path to `to`.
    const auto redirect = [](const std::string& to) {
        return [to](const test::RecordedRequest& r) {
            return r.target == "/video"
                       ? Answer("moved")
                       : Response{.status = 302, .headerLines = {"Location: " + to}};
        };
    };
    // The four servers cover each pairing of source and target scheme.
    TestServer fromTls(redirect(plain.Url("/video")), {.tls = true});
    TestServer fromTlsToTls(redirect(tls.Url("/video")), {.tls = true});
    TestServer fromPlain(redirect(plain.Url("/video")));
    TestServer fromPlainToTls(redirect(tls.Url("/video")));
    struct Row {
        const char* name;
        std::string url;
        std::string body;  // empty: refused
        std::string last;  // the log's redirectedTo
    };
    const Row rows[] = {
        {"https to http is refused", fromTls.Url("/x"), "", plain.Url("/video")},
        {"https to https", fromTlsToTls.Url("/x"), "secure", tls.Url("/video")},
        {"http to http", fromPlain.Url("/x"), "plain", plain.Url("/video")},
        {"http to https", fromPlainToTls.Url("/x"), "secure", tls.Url("/video")},
    };
    std::vector<RequestLog> logs;
    const HttpClient client(
        {.insecure = true, .onFinished = [&](const RequestLog& log) { logs.push_back(log); }});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        logs.clear();
        // Used to prove that a refused redirect never reaches the plain server.
        const size_t plainBefore = plain.RequestCount();
        const Result whole = client.Get(row.url, {.followRedirects = true});
        std::string streamed;
        // Stream is given no followRedirects option, yet the rows expect it to follow the
        // redirect.
        const Result stream =
            client.Stream(row.url, {.sink = [&](const StreamHead&, std::string_view chunk) {
                              streamed.append(chunk);
                              return true;
                          }});
        // One log for the Get and one for the Stream. Each names the redirect target, even when
        // the redirect was refused.
        ASSERT_EQ(logs.size(), 2u);
        for (const RequestLog& log : logs) EXPECT_EQ(log.redirectedTo, row.last);
        if (row.body.empty()) {
            for (const Result* result : {&whole, &stream}) {
                EXPECT_EQ(result->error.kind, ErrorKind::kOther);
                EXPECT_EQ(result->error.text, "a redirect from https to plain http was refused");
            }
            EXPECT_EQ(streamed, "");
            EXPECT_EQ(plain.RequestCount(), plainBefore) << "the plain address was asked";
        } else {
            EXPECT_FALSE(whole.error) << whole.error.text;
            EXPECT_FALSE(stream.error) << stream.error.text;
            EXPECT_EQ(whole.response.body, row.body);
            EXPECT_EQ(streamed, row.body);
        }
    }
}

TEST(HttpClient, GoesThroughAGivenProxy) {
    TestServer proxy([](const test::RecordedRequest&) { return Answer("via proxy"); });
    // Origin gives the proxy server's address.
    const HttpClient client({.proxy = proxy.Origin()});
    EXPECT_EQ(client.Get("http://h5.pipix.com/s/aBcD12/").response.body, "via proxy");
    ASSERT_EQ(proxy.RequestCount(), 1u);
    // Through a proxy, the request target is the full address, not just its path.
    EXPECT_EQ(proxy.Requests()[0].target, "http://h5.pipix.com/s/aBcD12/");
}

}  // namespace
}  // namespace tarvo::net
