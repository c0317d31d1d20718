/*
 * Tests for the handle-based HTTP client in platform/internet.h, run against loopback TestServer
 * instances. They cover handle chains and their closing rules, opens that fail, header queries,
 * stalled answers, redirects and proxy lists. Most tests build a root, a connection and a request
 * through Chain, send once and read the body back; the handle tests open handles by hand to check
 * which parent kinds each call accepts. InternetRecorder captures open and close events so a test
 * can assert their exact order. The stall test resets its timeouts with an empty setting before it
 * ends.
 */
#include "platform/internet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_server.h"
#include "tests/support/time_bound.h"

namespace tarvo::platform {
namespace {

using test::RecordedRequest;
using test::Response;
using test::TestServer;

// One open chain of handles to a loopback server, closed in reverse order.
class Chain {
  public:
    // The default flag is INTERNET_FLAG_RELOAD. The proxy tests pass INTERNET_OPEN_TYPE_PROXY with
    // a proxy list in place of the direct defaults.
    Chain(const TestServer& server, std::string_view verb, std::string_view path,
          std::uint32_t flags = INTERNET_FLAG_RELOAD,
          std::uint32_t accessType = INTERNET_OPEN_TYPE_DIRECT, std::string_view proxy = "") {
        root = InternetOpenA("agent", accessType, proxy, "", 0);
        connection =
            InternetConnectA(root, "127.0.0.1", server.Port(), "", "", INTERNET_SERVICE_HTTP, 0, 0);
        request = HttpOpenRequestA(connection, verb, path, "HTTP/1.1", "", nullptr, flags, 0);
    }
    // Closes children before parents. Closing the root first would already close the other two, as
    // the first handle test shows, and their own closes would then return false.
    ~Chain() {
        InternetCloseHandle(request);
        InternetCloseHandle(connection);
        InternetCloseHandle(root);
    }
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    // An empty body is passed as a null pointer with length 0 rather than as a pointer to empty
    // data.
    bool Send(std::string_view headers = "", std::string_view body = "") {
        return HttpSendRequestA(request, headers.data(), static_cast<std::uint32_t>(headers.size()),
                                body.empty() ? nullptr : body.data(),
                                static_cast<std::uint32_t>(body.size()));
    }
    // Reads in 100-byte pieces until a read gives no bytes. lastOk, when given, holds the result
    // of that final read, so a caller can tell a clean end from a failed one.
    std::string ReadAll(bool* lastOk = nullptr) {
        std::string out;
        char buffer[100];
        for (;;) {
            std::uint32_t n = 0;
            const bool ok = InternetReadFile(request, buffer, sizeof buffer, &n);
            if (lastOk) *lastOk = ok;
            if (n == 0) return out;
            out.append(buffer, n);
        }
    }

    // Public so tests can query or set options on a handle directly.
    HINTERNET root = nullptr, connection = nullptr, request = nullptr;
};

// Closing the root also closes the connection and request under it: the send fails, their own
// closes return false, and no request reaches the server. The recorder shows the closes running
// child first, the reverse of the opens.
TEST(InternetHandles, ChainRulesAndClosingAParentClosesWhatIsUnderIt) {
    const TestServer server([](const RecordedRequest&) { return Response{.body = "x"}; });
    InternetRecorder recorder;
    HINTERNET root = InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
    HINTERNET connection =
        InternetConnectA(root, "127.0.0.1", server.Port(), "", "", INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestA(connection, "GET", "/", "HTTP/1.1", "", nullptr, 0, 0);
    ASSERT_TRUE(root && connection && request);
    // Handles of the wrong kind are refused.
    EXPECT_EQ(InternetConnectA(request, "h", 80, "", "", INTERNET_SERVICE_HTTP, 0, 0), nullptr);
    EXPECT_EQ(HttpOpenRequestA(root, "GET", "/", "HTTP/1.1", "", nullptr, 0, 0), nullptr);

    EXPECT_TRUE(InternetCloseHandle(root));
    EXPECT_FALSE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
    EXPECT_FALSE(InternetCloseHandle(request));
    EXPECT_FALSE(InternetCloseHandle(connection));
    EXPECT_EQ(server.RequestCount(), 0u);
    using K = InternetHandleKind;
    // Each pair is a handle kind and whether the event was an open (true) or a close (false).
    const std::vector<InternetHandleEvent> events = {
        {K::kRoot, true},     {K::kConnection, true},  {K::kRequest, true},
        {K::kRequest, false}, {K::kConnection, false}, {K::kRoot, false},
    };
    EXPECT_EQ(recorder.TakeHandleEvents(), events);
}

// Recorders nest. While inner is alive it takes every event, and outer never sees events from that
// time, even after inner is gone.
TEST(InternetHandles, OnlyTheNewestRecorderOfTheThreadRecords) {
    using K = InternetHandleKind;
    const auto openAndClose = [] {
        HINTERNET root = InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(InternetCloseHandle(root));
    };
    const std::vector<InternetHandleEvent> once = {{K::kRoot, true}, {K::kRoot, false}};
    InternetRecorder outer;
    {
        InternetRecorder inner;
        openAndClose();
        EXPECT_EQ(inner.TakeHandleEvents(), once);
        // Taking the events empties the record, so a second take is empty.
        EXPECT_TRUE(inner.TakeHandleEvents().empty());
    }
    EXPECT_TRUE(outer.TakeHandleEvents().empty());
    openAndClose();
    EXPECT_EQ(outer.TakeHandleEvents(), once);
    // Another thread's handles are not this thread's record.
    std::thread([&] { openAndClose(); }).join();
    EXPECT_TRUE(outer.TakeHandleEvents().empty());
}

TEST(InternetHandles, OpensThatFail) {
    // Opening fails for an unknown access type, for the async flag, and for a proxy type with no
    // list or with a list whose entries name only other schemes.
    EXPECT_EQ(InternetOpenA("a", 2, "", "", 0), nullptr);
    EXPECT_EQ(InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, "", "", 1), nullptr);  // async
    EXPECT_EQ(InternetOpenA("a", INTERNET_OPEN_TYPE_PROXY, "", "", 0), nullptr);
    EXPECT_EQ(InternetOpenA("a", INTERNET_OPEN_TYPE_PROXY, "ftp=p:21 socks=p:1080", "", 0),
              nullptr);
    HINTERNET root = InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
    // A connection needs a non-empty host and a port that fits in 16 bits. A request refuses an
    // object containing a line break, an object not starting with '/', and the version HTTP/2.
    EXPECT_EQ(InternetConnectA(root, "", 80, "", "", INTERNET_SERVICE_HTTP, 0, 0), nullptr);
    EXPECT_EQ(InternetConnectA(root, "h", 65536, "", "", INTERNET_SERVICE_HTTP, 0, 0), nullptr);
    HINTERNET connection = InternetConnectA(root, "h", 80, "", "", INTERNET_SERVICE_HTTP, 0, 0);
    EXPECT_EQ(HttpOpenRequestA(connection, "GET", "/a\r\nX: 1", "HTTP/1.1", "", nullptr, 0, 0),
              nullptr);
    EXPECT_EQ(HttpOpenRequestA(connection, "GET", "a", "HTTP/1.1", "", nullptr, 0, 0), nullptr);
    EXPECT_EQ(HttpOpenRequestA(connection, "GET", "/", "HTTP/2", "", nullptr, 0, 0), nullptr);
    EXPECT_TRUE(InternetCloseHandle(root));
}

// Querying before Send fails. The header block needs one byte more than its length for the
// terminating zero. A buffer length of exactly block.size() fails and reports block.size() + 1 as
// the size needed; the retry succeeds and reports the length without the terminator.
TEST(InternetQuery, HeaderBlockNeedsRoomForItsTerminator) {
    const TestServer server(
        [](const RecordedRequest&) { return Response{.headerLines = {"X-A: 1"}, .body = "b"}; });
    Chain chain(server, "GET", "/");
    std::uint32_t length = 0;
    char buffer[200];
    EXPECT_FALSE(
        HttpQueryInfoA(chain.request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer, &length, nullptr));
    ASSERT_TRUE(chain.Send());
    const std::string block = "HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 1\r\n\r\n";
    length = static_cast<std::uint32_t>(block.size());  // one short
    EXPECT_FALSE(
        HttpQueryInfoA(chain.request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer, &length, nullptr));
    EXPECT_EQ(length, block.size() + 1);
    EXPECT_TRUE(
        HttpQueryInfoA(chain.request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer, &length, nullptr));
    EXPECT_EQ(length, block.size());
    EXPECT_EQ(std::string(buffer), block);
    EXPECT_EQ(chain.ReadAll(), "b");
}

TEST(InternetSend, StalledAnswerEndsWithTheBytesThatCame) {
    // The stall bound is shorter than the total bound, so the stall ends the read. The server
    // sends the head and 7 bytes of a 100-byte body, then goes silent.
    SetInternetTimeoutsForThisThread({.connect = std::chrono::milliseconds(2000),
                                      .stall = std::chrono::milliseconds(1000),
                                      .total = std::chrono::milliseconds(10000)});
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
    const TestServer server([&](const RecordedRequest&) {
        // head.size() + 7 covers the head and all of "partial", so the whole fragment arrives
        // before the silence.
        return Response{.raw = head + "partial", .stallAfter = head.size() + 7};
    });
    Chain chain(server, "GET", "/");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(chain.Send());
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              test::Bound(std::chrono::seconds(4), std::chrono::seconds(1)));
    bool lastOk = true;
    // The bytes that did arrive can still be read after the failed Send, and the final read
    // reports failure.
    EXPECT_EQ(chain.ReadAll(&lastOk), "partial");
    EXPECT_FALSE(lastOk);
    // Resets this thread's timeouts to an empty setting so that later tests run without the short
    // bounds.
    SetInternetTimeoutsForThisThread({});
}

// A 303 turns a POST into a GET without a body, while a 307 keeps both the verb and the body. The
// handler echoes the method and body to show which one happened.
TEST(InternetSend, RedirectRules) {
    // Written once the secure server has started and read inside the first server's handler, so it
    // is atomic.
    std::atomic<int> securePort = 0;
    const TestServer server([&](const RecordedRequest& r) {
        if (r.target == "/303") return Response{.status = 303, .headerLines = {"Location: /got"}};
        if (r.target == "/307") return Response{.status = 307, .headerLines = {"Location: /got"}};
        if (r.target == "/tls") {
            return Response{.status = 302,
                            .headerLines = {"Location: https://127.0.0.1:" +
                                            std::to_string(securePort.load()) + "/s"}};
        }
        if (r.target == "/ftp")
            return Response{.status = 302, .headerLines = {"Location: ftp://127.0.0.1/"}};
        return Response{.body = r.method + " " + r.body};
    });
    const TestServer secure([](const RecordedRequest&) { return Response{.body = "secure"}; },
                            {.tls = true});
    securePort = secure.Port();

    {
        Chain chain(server, "POST", "/303");
        ASSERT_TRUE(chain.Send("", "data"));
        EXPECT_EQ(chain.ReadAll(), "GET ");
    }
    {
        Chain chain(server, "PUT", "/307");
        ASSERT_TRUE(chain.Send("", "data"));
        EXPECT_EQ(chain.ReadAll(), "PUT data");
    }
    {
        // To https only when asked for; and never to another scheme.
        Chain chain(server, "GET", "/tls");
        ASSERT_TRUE(chain.Send());
        // Without the flag the redirect to https is not followed, and the 302's empty body is what
        // gets read.
        EXPECT_EQ(chain.ReadAll(), "");
        // IGNORE_REDIRECT_TO_HTTPS permits the move to https, and the two certificate flags let
        // the secure test server's certificate pass the checks.
        const std::uint32_t flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA |
                                    SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                                    SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTPS;
        // 4 is the size in bytes of the flags value.
        EXPECT_TRUE(InternetSetOptionA(chain.request, INTERNET_OPTION_SECURITY_FLAGS, &flags, 4));
        ASSERT_TRUE(chain.Send());
        EXPECT_EQ(chain.ReadAll(), "secure");
    }
    {
        Chain chain(server, "GET", "/tls", INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS);
        EXPECT_FALSE(chain.Send());  // the certificate is checked unless told otherwise
    }
    {
        // A redirect to ftp is not followed. Send still succeeds, and the 302's own empty body is
        // read.
        Chain chain(server, "GET", "/ftp");
        ASSERT_TRUE(chain.Send());
        EXPECT_EQ(chain.ReadAll(), "");
    }
}

TEST(InternetProxy, ListEntriesApplyToTheirScheme) {
    const TestServer proxy([](const RecordedRequest&) { return Response{.body = "proxied"}; });
    const TestServer direct([](const RecordedRequest&) { return Response{.body = "direct"}; });
    const std::string hostPort = proxy.HostPort();
    // An https-only entry leaves http requests direct; an http entry carries them.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https=" + hostPort, "direct"},
        {"http=" + hostPort, "proxied"},
        {hostPort, "proxied"},
        {"ftp=x:1;http=http://" + hostPort, "proxied"},
    };
    // Every chain targets the direct server; the proxy server answers in its place only when the
    // list routes http through it.
    for (const auto& [list, expected] : cases) {
        SCOPED_TRACE(list);
        Chain chain(direct, "GET", "/p", INTERNET_FLAG_RELOAD, INTERNET_OPEN_TYPE_PROXY, list);
        ASSERT_NE(chain.root, nullptr);
        ASSERT_TRUE(chain.Send());
        EXPECT_EQ(chain.ReadAll(), expected);
    }
    // Through a proxy, the request target is the direct server's full URL rather than the bare
    // path.
    EXPECT_EQ(proxy.Requests().back().target, direct.Url("/p"));
}

}  // namespace
}  // namespace tarvo::platform
