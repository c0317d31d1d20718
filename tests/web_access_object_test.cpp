/*
 * Each test drives WebAccessObject against a local test server and checks two things: the request
 * the server recorded, and what the call wrote back through the pointers in its options struct.
 * The fixture answers "ok" by default. Some tests swap in their own handler, and a few build their
 * own TLS server, proxy, listener or flood server. Many tests run a table of cases against the
 * shared server_, so they note the request count before each call and inspect the newest recorded
 * request. The COM initialisation count read in SetUp must match the one checked in TearDown.
 */
#include "web/web_access_object.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/request_object.h"
#include "platform/response_limits.h"
#include "tests/support/connect_proxy.h"
#include "tests/support/flood_server.h"
#include "tests/support/test_server.h"
#include "tests/support/time_bound.h"
#include "tests/support/unanswered_listener.h"

namespace tarvo {
namespace {

using test::RecordedRequest;
using test::Response;
using test::TestServer;
using Lines = std::vector<std::string>;

// The User-Agent line that is expected when the caller supplies none; it is compared verbatim.
const std::string kUserAgentLine = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// Copies the bytes one for one, so a body holding NUL or high bytes compares exactly.
std::string BodyText(const Bytes& body) {
    return std::string(body.begin(), body.end());
}

// Answers "ok" unless a test scripts otherwise, and checks after each test that the call
// left COM as it found it.
class WebAccessObjectTest : public ::testing::Test {
  protected:
    // Taken before the test body runs, so a COM initialisation the call leaves unbalanced shows as
    // a mismatch in TearDown; the WebAccessObjectLimits test uses no fixture and has no such
    // check.
    void SetUp() override { comBefore_ = platform::ComInitCount(); }
    void TearDown() override { EXPECT_EQ(platform::ComInitCount(), comBefore_); }

    // Stores the recorded requests in requests_ so the returned reference stays valid until the
    // next call, and fails the test unless exactly one request arrived.
    const RecordedRequest& OnlyRequest() {
        requests_ = server_.Requests();
        EXPECT_EQ(requests_.size(), 1u);
        // With no request recorded, a default-constructed one is added so that front() still
        // refers to an element after the failed expectation.
        if (requests_.empty()) requests_.emplace_back();
        return requests_.front();
    }
    // The Host line the server sees first, built from the live host and port.
    std::string HostLine() const { return "Host: " + server_.HostPort(); }

    // The two-byte "ok" body is why the returned headers of a default call read "Content-Length:
    // 2".
    TestServer server_{[](const RecordedRequest&) { return Response{.body = "ok"}; }};
    std::vector<RecordedRequest> requests_;
    int comBefore_ = 0;
};

// Default header order is Host, Accept, Referer, Accept-Language and then User-Agent, and the
// Referer is the requested URL itself.
TEST_F(WebAccessObjectTest, DefaultsGoOutInOrderWithNothingAdded) {
    const std::string url = server_.Url("/share/x?a=1");
    int status = 0;
    Text headers;
    const Bytes body = WebAccessObject(url, {.returnedHeaders = &headers, .status = &status});
    EXPECT_EQ(BodyText(body), "ok");
    EXPECT_EQ(status, 200);
    // The returned headers hold only the server's header lines, each ended by CRLF, with no status
    // line and no blank terminator line.
    EXPECT_EQ(headers, "Content-Length: 2\r\n");
    const RecordedRequest& r = OnlyRequest();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/share/x?a=1");
    EXPECT_EQ(r.headerLines, (Lines{HostLine(), "Accept: */*", "Referer: " + url,
                                    "Accept-Language: zh-cn", kUserAgentLine}));
    EXPECT_EQ(r.body, "");
}

// The object is preset to 1234 ms, so a case that leaves it alone shows 1234. Zero and negatives
// other than -1 give 15000 ms. Seconds are converted to milliseconds, so 30 gives 30000. INT_MAX
// comes out as INT_MAX, which means the product is clamped rather than overflowing.
TEST_F(WebAccessObjectTest, SettingsWrittenToTheRequestObject) {
    struct Case {
        const char* name;
        std::optional<int> timeoutSeconds;
        std::optional<bool> noRedirect;
        int expectedMs;
        int expectedRedirects;
    };
    const std::vector<Case> cases = {
        {"omitted", {}, {}, 15000, 1},
        {"-1 keeps the object's own", -1, {}, 1234, 1},
        {"0 is the default", 0, {}, 15000, 1},
        {"-5 is the default", -5, {}, 15000, 1},
        {"30 seconds", 30, {}, 30000, 1},
        {"too large for milliseconds", INT_MAX, {}, INT_MAX, 1},
        {"no redirect", {}, true, 15000, 0},
        {"noRedirect false writes nothing", {}, false, 15000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case makes a fresh object, so settings written by one case cannot show up in the
        // next.
        auto object = platform::CreateRequestObject(platform::kWinHttpRequestProgId);
        ASSERT_TRUE(object);
        // All four time-outs are set to a value no case writes, so "kept" can be told apart from
        // "default written".
        ASSERT_TRUE(object->SetTimeouts(1234, 1234, 1234, 1234));
        const Bytes body = WebAccessObject(server_.Url("/"), {.noRedirect = c.noRedirect,
                                                              .timeoutSeconds = c.timeoutSeconds,
                                                              .requestObject = object.get()});
        EXPECT_EQ(BodyText(body), "ok");
        const platform::RequestTimeouts t = object->Timeouts();
        EXPECT_EQ(t.resolveMs, c.expectedMs);
        EXPECT_EQ(t.connectMs, c.expectedMs);
        EXPECT_EQ(t.sendMs, c.expectedMs);
        EXPECT_EQ(t.receiveMs, c.expectedMs);
        // Redirects stay enabled (1) unless noRedirect is true; false writes nothing and so
        // matches the omitted case.
        EXPECT_EQ(object->Option(platform::kOptionEnableRedirects), c.expectedRedirects);
        // Every case expects the same SSL error-ignore flag word, whatever the other settings are.
        EXPECT_EQ(object->Option(platform::kOptionSslErrorIgnoreFlags), 0x3300);
    }
}

// The method codes follow the table: 1 is POST, 3 PUT, 4 OPTIONS and 5 DELETE, while out-of-range
// codes such as 9 and -1 fall back to GET. Every case, GET included, expects the text body "x=1"
// on the wire.
TEST_F(WebAccessObjectTest, MethodsAndContentType) {
    struct Case {
        const char* name;
        std::optional<int> method;
        std::optional<Text> headers;
        std::string expectedMethod;
        Lines expectedContentType;
    };
    const std::vector<Case> cases = {
        {"9 is GET", 9, {}, "GET", {}},
        {"-1 is GET", -1, {}, "GET", {}},
        {"POST gets the form type",
         1,
         {},
         "POST",
         {"Content-Type: application/x-www-form-urlencoded"}},
        {"POST keeps the caller's type, normalised",
         1,
         "content-type: text/plain",
         "POST",
         {"Content-Type: text/plain"}},
        {"PUT has no default type", 3, {}, "PUT", {}},
        {"DELETE", 5, {}, "DELETE", {}},
        {"OPTIONS", 4, {}, "OPTIONS", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // server_ is shared across cases, so the count before the call lets the check find exactly
        // one new request.
        const size_t before = server_.RequestCount();
        static_cast<void>(WebAccessObject(
            server_.Url("/m"), {.method = c.method, .textBody = "x=1", .headers = c.headers}));
        const auto requests = server_.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        const RecordedRequest& r = requests.back();
        EXPECT_EQ(r.method, c.expectedMethod);
        EXPECT_EQ(r.body, "x=1");
        Lines contentType;
        for (const auto& line : r.headerLines) {
            // rfind at position 0 is a prefix test, so only lines whose name starts with
            // "Content-Type" in exactly this case are collected.
            if (line.rfind("Content-Type", 0) == 0) contentType.push_back(line);
        }
        EXPECT_EQ(contentType, c.expectedContentType);
        EXPECT_EQ(r.HeaderCount("Content-Type"), static_cast<int>(c.expectedContentType.size()));
        // No case may send an Expect header, not even the ones with a body.
        EXPECT_EQ(r.HeaderCount("Expect"), 0);
    }
}

// The handler still answers "ok", but a HEAD response has no body, so the call returns empty bytes
// with status 200.
TEST_F(WebAccessObjectTest, HeadGetsNoBody) {
    int status = 0;
    const Bytes body =
        WebAccessObject(server_.Url("/h"), {.method = kMethodHead, .status = &status});
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(status, 200);
    EXPECT_EQ(OnlyRequest().method, "HEAD");
}

// Caller header names are recased word by word, so "x-requested-with" becomes "X-Requested-With".
// A line without a colon is dropped. The caller's Accept and Referer keep their place and their
// values, and only the missing defaults, Accept-Language and User-Agent, are appended after them.
TEST_F(WebAccessObjectTest, CallerHeadersNormalisedAndDefaultsOnlyWhenMissing) {
    const std::string url = server_.Url("/");
    static_cast<void>(WebAccessObject(
        url, {.headers =
                  "x-requested-with: yes\r\nno colon\r\naccept: text/html\r\nreferer: http://r/"}));
    EXPECT_EQ(OnlyRequest().headerLines,
              (Lines{HostLine(), "X-Requested-With: yes", "Accept: text/html", "Referer: http://r/",
                     "Accept-Language: zh-cn", kUserAgentLine}));
}

// With completeHeaders false only Host and the caller's lines go out. "Connection: keep-alive" in
// exactly that case is sent only when it is the sole line and is dropped among several, while any
// other case of the value is sent either way. Empty lines are skipped.
TEST_F(WebAccessObjectTest, KeepAliveLineRules) {
    struct Case {
        const char* name;
        Text headers;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"single keep-alive line is sent", "Connection: keep-alive", {"Connection: keep-alive"}},
        {"keep-alive left out among several lines", "X-A: 1\r\nConnection: keep-alive", {"X-A: 1"}},
        {"other case of the value is sent",
         "X-A: 1\r\nConnection: Keep-Alive",
         {"X-A: 1", "Connection: Keep-Alive"}},
        {"other case alone is sent", "Connection: Keep-Alive", {"Connection: Keep-Alive"}},
        {"empty lines skipped", "\r\nX-A: 1\r\n\r\nX-B: 2", {"X-A: 1", "X-B: 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = server_.RequestCount();
        static_cast<void>(
            WebAccessObject(server_.Url("/"), {.headers = c.headers, .completeHeaders = false}));
        const auto requests = server_.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        // Host is always the first line, so the expected list starts with it.
        Lines expected = {HostLine()};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(requests.back().headerLines, expected);
    }
}

// The handler answers 302 with body "moved" for every target except "/final".
TEST_F(WebAccessObjectTest, RedirectFollowedByDefaultNotWithNoRedirect) {
    server_.SetHandler([](const RecordedRequest& r) {
        if (r.target == "/final") return Response{.body = "final"};
        return Response{.status = 302, .headerLines = {"Location: /final"}, .body = "moved"};
    });
    int status = 0;
    Text headers;
    Bytes body =
        WebAccessObject(server_.Url("/r"), {.returnedHeaders = &headers, .status = &status});
    // The redirect was followed, so the body, status and returned headers all belong to the final
    // response.
    EXPECT_EQ(BodyText(body), "final");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(headers, "Content-Length: 5\r\n");

    body = WebAccessObject(server_.Url("/r"),
                           {.returnedHeaders = &headers, .status = &status, .noRedirect = true});
    EXPECT_EQ(BodyText(body), "moved");
    EXPECT_EQ(status, 302);
    EXPECT_EQ(headers, "Location: /final\r\nContent-Length: 5\r\n");
    // Three requests in all: "/r" and "/final" for the first call, and then "/r" alone for the
    // call that does not follow the redirect.
    EXPECT_EQ(server_.RequestCount(), 3u);
}

// The TLS test server's certificate is not trusted by the client machine, yet the body arrives
// with status 200.
TEST_F(WebAccessObjectTest, SelfSignedCertificateAccepted) {
    TestServer tls([](const RecordedRequest&) { return Response{.body = "secure"}; },
                   {.tls = true});
    int status = 0;
    const Bytes body = WebAccessObject(tls.Url("/s"), {.status = &status});
    EXPECT_EQ(BodyText(body), "secure");
    EXPECT_EQ(status, 200);
}

// Only lines starting "Set-Cookie: " in exactly this case are collected. Each value is cut at its
// first ';', so "a=1; path=/" gives "a=1", and the values are joined with "; ". The stale text is
// replaced, and no Cookie header goes out when cookies are not given.
TEST_F(WebAccessObjectTest, SetCookieLinesCollectedWithCase) {
    server_.SetHandler([](const RecordedRequest&) {
        return Response{.headerLines = {"Set-Cookie: a=1; path=/", "set-cookie: c=3",
                                        "Set-Cookie: b=2", "Set-Cookie:d=4"}};
    });
    Text returnedCookies = "stale";
    static_cast<void>(WebAccessObject(server_.Url("/"), {.returnedCookies = &returnedCookies}));
    // "Set-Cookie:d=4" lacks the ": " that marks a Set-Cookie line.
    EXPECT_EQ(returnedCookies, "a=1; b=2");
    EXPECT_EQ(OnlyRequest().HeaderCount("Cookie"), 0);
}

// Each case's response sets a=2.
TEST_F(WebAccessObjectTest, CookieStrippingAndMerge) {
    server_.SetHandler([](const RecordedRequest&) {
        return Response{.headerLines = {"Set-Cookie: a=2; HttpOnly"}};
    });
    struct Case {
        const char* name;
        Text cookies;
        std::optional<bool> autoMerge;
        std::string sentLine, cookiesAfter, returnedAfter;
    };
    // A "Cookie:" prefix is removed in any case, and the text that is left, such as " a=1", is
    // sent after "Cookie: ", which explains the two spaces. When merging, the new a=2 replaces the
    // old a and keeps b=3. Without the merge, the stripped text is written back to the caller and
    // only the response's cookie is returned.
    const std::vector<Case> cases = {
        {"Cookie: removed, merged", "Cookie: a=1", {}, "Cookie:  a=1", "a=2", "a=2"},
        {"removal ignores case, other cookies kept",
         "cookie: a=1; COOKIE:b=3",
         {},
         "Cookie:  a=1; b=3",
         "a=2; b=3",
         "a=2; b=3"},
        {"no merge keeps the stripped text", "Cookie: a=1", false, "Cookie:  a=1", " a=1", "a=2"},
        {"empty cookies still sent and merged", "", {}, "Cookie:", "a=2", "a=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = server_.RequestCount();
        Text cookies = c.cookies;
        Text returned;
        static_cast<void>(WebAccessObject(
            server_.Url("/"),
            {.cookies = &cookies, .returnedCookies = &returned, .autoMergeCookies = c.autoMerge}));
        const auto requests = server_.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        const RecordedRequest& r = requests.back();
        // Exactly one Cookie line is sent, even when the given cookie text is empty.
        ASSERT_EQ(r.HeaderCount("Cookie"), 1);
        // The Cookie header comes before the caller's and the default header lines.
        EXPECT_EQ(r.headerLines[1], c.sentLine);
        EXPECT_EQ(cookies, c.cookiesAfter);
        EXPECT_EQ(returned, c.returnedAfter);
    }
}

// The supplied object already goes through the proxy, so a Proxy-Authorization header
// would show there even when the call names no proxy of its own.
TEST_F(WebAccessObjectTest, ProxyWithAndWithoutUser) {
    // A Proxy-Authorization line is expected only when the call names a proxy and a user and
    // leaves credentialsFor unset. With credentialsFor 0 the user does not produce a proxy header,
    // and without a proxy the user adds nothing.
    struct Case {
        const char* name;
        std::optional<Text> proxy;
        std::optional<Text> user;
        std::optional<int> credentialsFor;
        std::string expectedAuthorization;
    };
    const std::vector<Case> cases = {
        {"no user, no credentials", server_.HostPort(), {}, {}, ""},
        {"user adds basic authorization", server_.HostPort(), "user", {}, "Basic dXNlcjpwdw=="},
        {"server credentials add no proxy header", server_.HostPort(), "user", 0, ""},
        {"a user without a proxy adds nothing", {}, "user", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = platform::CreateRequestObject(platform::kWinHttpRequestProgId);
        ASSERT_TRUE(object);
        // The object itself is pointed at server_ as its proxy, so every case reaches server_ even
        // when the call names no proxy.
        ASSERT_TRUE(object->SetProxy(platform::kProxySettingProxy, server_.HostPort()));
        const size_t before = server_.RequestCount();
        // The host name is never resolved: the proxy receives the whole URL as the target, and the
        // Host line carries the named host.
        const Bytes body =
            WebAccessObject("http://video.example.test/p?q=1", {.proxy = c.proxy,
                                                                .proxyUser = c.user,
                                                                .proxyPassword = "pw",
                                                                .credentialsFor = c.credentialsFor,
                                                                .requestObject = object.get()});
        EXPECT_EQ(BodyText(body), "ok");
        const auto requests = server_.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        const RecordedRequest& r = requests.back();
        EXPECT_EQ(r.target, "http://video.example.test/p?q=1");
        EXPECT_EQ(r.Header("Host"), "video.example.test");
        EXPECT_EQ(r.Header("Proxy-Authorization"), c.expectedAuthorization);
        EXPECT_LE(r.HeaderCount("Proxy-Authorization"), 1);
        // No case adds a Proxy-Connection line.
        EXPECT_EQ(r.HeaderCount("Proxy-Connection"), 0);
    }
}

// Through a tunnel (https), the proxy's credentials go to the proxy's CONNECT, and the
// server's headers to the server only.
TEST_F(WebAccessObjectTest, ProxyCredentialsStayWithTheProxyOfATunnel) {
    // The TLS server sits behind a proxy that handles CONNECT and records each tunnel request it
    // receives.
    TestServer tls([](const RecordedRequest&) { return Response{.body = "secure"}; },
                   {.tls = true});
    test::ConnectProxy proxy;
    int status = 0;
    const Bytes body = WebAccessObject(tls.Url("/s"), {.status = &status,
                                                       .proxy = proxy.HostPort(),
                                                       .proxyUser = "user",
                                                       .proxyPassword = "secret"});
    EXPECT_EQ(BodyText(body), "secure");
    EXPECT_EQ(status, 200);
    const auto connects = proxy.Requests();
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].method, "CONNECT");
    // The proxy credentials travel only on the CONNECT, and the Referer and Proxy-Connection lines
    // stay off it.
    EXPECT_EQ(connects[0].Header("Proxy-Authorization"), "Basic dXNlcjpzZWNyZXQ=");
    EXPECT_EQ(connects[0].HeaderCount("Proxy-Connection"), 0);
    EXPECT_EQ(connects[0].HeaderCount("Referer"), 0);
    const auto requests = tls.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].HeaderCount("Proxy-Authorization"), 0);
    // Inside the tunnel the server sees the Referer set to the requested URL, and no proxy
    // credentials.
    EXPECT_EQ(requests[0].Header("Referer"), tls.Url("/s"));
}

TEST_F(WebAccessObjectTest, ByteBodyWinsOverTextBody) {
    // A NUL and a 0xFF byte check that the byte body is sent unchanged.
    const Bytes bytes = {'b', 0, 'y', 0xFF};
    static_cast<void>(WebAccessObject(
        server_.Url("/"), {.method = kMethodPost, .textBody = "text", .byteBody = bytes}));
    // An empty byte body does not win, so the text body is sent instead.
    static_cast<void>(WebAccessObject(
        server_.Url("/"), {.method = kMethodPost, .textBody = "text", .byteBody = Bytes{}}));
    // With neither body given, an empty body goes out and the request announces Content-Length 0.
    static_cast<void>(WebAccessObject(server_.Url("/"), {.method = kMethodPost}));
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].body, std::string("b\0y\xFF", 4));
    EXPECT_EQ(requests[1].body, "text");
    EXPECT_EQ(requests[2].body, "");
    EXPECT_EQ(requests[2].Header("Content-Length"), "0");
}

// One object used for three calls sends three requests over a single connection, so the object
// keeps the connection open between calls.
TEST_F(WebAccessObjectTest, SuppliedObjectIsReusedOverOneConnection) {
    auto object = platform::CreateRequestObject(platform::kWinHttpRequestProgId);
    ASSERT_TRUE(object);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(BodyText(WebAccessObject(server_.Url("/again"), {.requestObject = object.get()})),
                  "ok");
    }
    EXPECT_EQ(server_.RequestCount(), 3u);
    EXPECT_EQ(server_.ConnectionCount(), 1);
}

// Each way a request can fail ends in an empty body, status 0, empty response headers and,
// after a merge, the sent cookies.
TEST_F(WebAccessObjectTest, FailuresGiveEmptyBodyAndStatusZero) {
    // A server that sends nothing after accepting, and one that resets the connection after 30
    // bytes, part-way through its answer.
    TestServer stalled([](const RecordedRequest&) { return Response{.stallAfter = 0}; });
    TestServer cut(
        [](const RecordedRequest&) { return Response{.body = "0123456789", .resetAfter = 30}; });
    test::UnansweredListener unanswered;
    std::string refusedUrl;
    {
        // The server is destroyed when this scope ends, so its URL points at a port that refuses
        // connections.
        TestServer gone([](const RecordedRequest&) { return Response{}; });
        refusedUrl = gone.Url("/");
    }
    struct Case {
        const char* name;
        std::string url;
    };
    const std::vector<Case> cases = {
        {"unreachable host", unanswered.Url()},
        {"refused connection", refusedUrl},
        {"stalled server", stalled.Url("/")},
        {"reset in the middle of the answer", cut.Url("/")},
        {"scheme other than http", "file:///etc/hostname"},
        {"malformed url", "http://[::1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every output is preset to a value the failure must replace, so each one is shown to be
        // written.
        int status = -1;
        Text headers = "stale";
        // Even on failure, the "Cookie:" prefix is stripped and the result merged with no response
        // cookies, which leaves "a=1" in both cookies and returned.
        Text cookies = "Cookie: a=1";
        Text returned = "stale";
        const auto start = std::chrono::steady_clock::now();
        const Bytes body = WebAccessObject(c.url, {.cookies = &cookies,
                                                   .returnedCookies = &returned,
                                                   .returnedHeaders = &headers,
                                                   .status = &status,
                                                   .timeoutSeconds = 1});
        // Each failure must end within a bound derived from the one-second time-out, rather than
        // hanging.
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  test::Bound(std::chrono::seconds(3), std::chrono::seconds(1)));
        EXPECT_TRUE(body.empty());
        EXPECT_EQ(status, 0);
        EXPECT_EQ(headers, "");
        EXPECT_EQ(cookies, "a=1");
        EXPECT_EQ(returned, "a=1");
    }
}

// Answers that a hostile or broken server gives: each ends within its bound, and only a
// whole answer counts.
TEST_F(WebAccessObjectTest, HostileAnswersEndInBoundedTime) {
    std::string refusedUrl;
    {
        TestServer gone([](const RecordedRequest&) { return Response{}; });
        refusedUrl = gone.Url("/");
    }
    // 200 pieces of one byte with 5 ms between them take about a second, within the 2-second
    // time-out, so the whole body must arrive.
    const std::string slowBody(200, 's');
    server_.SetHandler([&](const RecordedRequest& r) {
        if (r.target == "/slow") {
            return Response{
                .body = slowBody, .pieceSize = 1, .pieceDelay = std::chrono::milliseconds(5)};
        }
        // A redirect to itself never ends by its own accord; the call cuts it off and reports an
        // empty body with status 0.
        if (r.target == "/loop") return Response{.status = 302, .headerLines = {"Location: /loop"}};
        // The redirect points at the port of the destroyed server, so the follow-up connection is
        // refused.
        if (r.target == "/dead")
            return Response{.status = 302, .headerLines = {"Location: " + refusedUrl}};
        return Response{.body = "ok"};
    });
    struct Case {
        const char* name;
        std::string path;
        std::string body;
        int status;
    };
    const std::vector<Case> cases = {
        {"body a byte at a time", "/slow", slowBody, 200},
        {"redirect loop", "/loop", "", 0},
        {"redirect to a port where nothing listens", "/dead", "", 0},
    };
    // Requests expected on server_: one for "/slow", at most eleven for the loop (the first plus
    // ten redirects) and one for "/dead", which the count bound after the loop allows for.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int status = -1;
        const auto start = std::chrono::steady_clock::now();
        const Bytes body =
            WebAccessObject(server_.Url(c.path), {.status = &status, .timeoutSeconds = 2});
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  test::Bound(std::chrono::seconds(3), std::chrono::seconds(2)));
        EXPECT_EQ(BodyText(body), c.body);
        EXPECT_EQ(status, c.status);
    }
    // The loop was cut after ten redirects.
    EXPECT_LE(server_.RequestCount(), 1u + 11u + 1u);
}

// The body is held in memory, so one beyond the limit fails the request instead of growing
// without end; a body of exactly the limit still comes back whole.
TEST(WebAccessObjectLimits, ResponseBeyondTheLimitIsAFailedRequest) {
    // The limit comes from the platform, so the cases follow it rather than a fixed size.
    constexpr std::uint64_t kLimit = platform::kMaxResponseBodyBytes;
    struct Case {
        const char* name;
        test::FloodOptions flood;
        std::uint64_t expectedBody;
    };
    // A body of exactly the limit succeeds when its length is announced. One byte over fails
    // whether or not it is announced, as do 300 MB and header lines that never end.
    const std::vector<Case> cases = {
        {"exactly the limit, announced", {.bodyBytes = kLimit, .announceLength = true}, kLimit},
        {"one byte over, announced", {.bodyBytes = kLimit + 1, .announceLength = true}, 0},
        {"one byte over, unannounced", {.bodyBytes = kLimit + 1}, 0},
        {"300 MB, unannounced", {.bodyBytes = std::uint64_t{300} << 20}, 0},
        {"header lines without end", {.endlessHeaders = true}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own flood server, so BytesSent counts only that case's traffic.
        test::FloodServer server(c.flood);
        int status = -1;
        Text headers = "stale";
        const auto start = std::chrono::steady_clock::now();
        const Bytes body = WebAccessObject(
            server.Url(), {.returnedHeaders = &headers, .status = &status, .timeoutSeconds = 5});
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  test::Bound(std::chrono::seconds(25), std::chrono::seconds(5)));
        EXPECT_EQ(body.size(), c.expectedBody);
        // Status 200 is expected only when a body comes back; every failed case expects status 0
        // and empty headers.
        EXPECT_EQ(status, c.expectedBody ? 200 : 0);
        if (!c.expectedBody) {
            EXPECT_EQ(headers, "");
        }
        // The client stopped reading soon after the limit.
        EXPECT_LT(server.BytesSent(), 2 * kLimit);
    }
    // Peak memory is checked only where the measurement means something, to show the oversized
    // answers were not held whole.
    if (test::kPeakResidentIsMeaningful) {
        EXPECT_LT(test::PeakResidentBytes(), test::kPeakResidentLimit);
    }
}

}  // namespace
}  // namespace tarvo
