/*
 * Drives a request object, made from one fixed identifier, against local test servers and
 * listeners that never answer. It checks what Open accepts, which header lines reach the wire, and
 * that a new Open clears the last exchange. It also checks how redirects, certificate checks,
 * credentials, a proxy, per-phase time-outs and the per-thread overall limit end or carry an
 * exchange. The tests call the setters and SetOption, SetTimeouts or SetProxy, then Open, then
 * SetRequestHeader or SetCredentials, then Send, and finally read Status, ResponseBody and
 * GetAllResponseHeaders. Each server records every request, so the tests compare what arrived with
 * what was set.
 */
#include "platform/request_object.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_server.h"
#include "tests/support/time_bound.h"
#include "tests/support/unanswered_listener.h"

namespace tarvo::platform {
namespace {

using test::RecordedRequest;
using test::Response;
using test::TestServer;
using Clock = std::chrono::steady_clock;

// Each case starts from a new object, so no header, option, proxy or response left by another case
// can change its outcome.
std::unique_ptr<RequestObject> NewObject() {
    return CreateRequestObject(kWinHttpRequestProgId);
}

// Copies the raw response bytes into a string so bodies compare directly with text; an object with
// no response gives an empty string.
std::string BodyText(const RequestObject& object) {
    const Bytes body = object.ResponseBody();
    return std::string(body.begin(), body.end());
}

// Only the exact identifier creates an object in these rows. An empty string, a shorter version of
// it, the same text in lower case and another identifier all give null.
TEST(RequestObject, CreatedOnlyByItsIdentifier) {
    EXPECT_TRUE(CreateRequestObject("WinHttp.WinHttpRequest.5.1"));
    for (const char* other :
         {"", "WinHttp.WinHttpRequest.5", "winhttp.winhttprequest.5.1", "MSXML2.XMLHTTP"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(CreateRequestObject(other));
    }
}

TEST(RequestObject, OpenAcceptsOnlySynchronousWebRequests) {
    struct Case {
        const char* name;
        std::string method, url;
        bool async;
        bool expected;
    };
    // In these rows Open succeeds for http and for https with any letter case of the scheme. It
    // fails for a file or ftp scheme, an address that cannot be parsed (an unclosed bracket), an
    // empty method and the asynchronous flag.
    const std::vector<Case> cases = {
        {"http", "GET", "http://127.0.0.1:1/", false, true},
        {"https, upper-case scheme", "GET", "HTTPS://127.0.0.1:1/", false, true},
        {"file", "GET", "file:///etc/hostname", false, false},
        {"ftp", "GET", "ftp://127.0.0.1/", false, false},
        {"not a url", "GET", "http://[::1", false, false},
        {"empty method", "", "http://127.0.0.1:1/", false, false},
        {"asynchronous", "GET", "http://127.0.0.1:1/", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = NewObject();
        EXPECT_EQ(object->Open(c.method, c.url, c.async), c.expected);
        // Without an open request nothing can be set or sent.
        EXPECT_EQ(object->SetRequestHeader("X-A", "1"), c.expected);
        // Send is tried only after a refused Open, because the accepted rows point at port 1 of
        // the loopback, where nothing is expected to answer.
        if (!c.expected) {
            EXPECT_FALSE(object->Send());
        }
    }
}

TEST(RequestObject, HeadersOnceInCallerOrderAndNothingOfItsOwn) {
    // The handler gives a default Response to every request, so only the recorded request matters
    // in this test.
    TestServer server([](const RecordedRequest&) { return Response{}; });
    auto object = NewObject();
    ASSERT_TRUE(object->Open("POST", server.Url("/p")));
    EXPECT_TRUE(object->SetRequestHeader("X-First", "1"));
    EXPECT_TRUE(object->SetRequestHeader("accept", "text/plain"));
    EXPECT_TRUE(object->SetRequestHeader("X-Empty", ""));
    EXPECT_TRUE(object->SetRequestHeader("x-first", "again"));  // replaces in place
    // An empty name, a value carrying CR LF, and a name that ends in a colon are each refused, so
    // none of them can show up among the recorded header lines below.
    EXPECT_FALSE(object->SetRequestHeader("", "no name"));
    EXPECT_FALSE(object->SetRequestHeader("X-Bad", "a\r\nInjected: yes"));
    EXPECT_FALSE(object->SetRequestHeader("X-Bad:", "v"));
    // Large enough that libcurl would ask for 100-continue if left to itself.
    const Bytes body(2 << 20, 'z');
    ASSERT_TRUE(object->Send(body));
    EXPECT_EQ(object->Status(), 200);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The expected lines keep the caller's order. The later x-first value takes the first one's
    // place under its first spelling, and an empty value is sent as a bare name and colon. The
    // object adds only Host and Content-Length: no Expect, Accept or other line of its own.
    EXPECT_EQ(requests[0].headerLines,
              (std::vector<std::string>{
                  "Host: " + server.HostPort(), "X-First: again", "accept: text/plain",
                  "X-Empty:", "Content-Length: " + std::to_string(body.size())}));
    // The whole body arrives, 2 << 20 = 2097152 bytes, although no 100-continue step was allowed.
    EXPECT_EQ(requests[0].body.size(), body.size());
}

TEST(RequestObject, OpenForgetsThePreviousRequest) {
    // The handler echoes the request target as the body, so each body tells which Open was sent.
    TestServer server([](const RecordedRequest& r) { return Response{.body = r.target}; });
    auto object = NewObject();
    ASSERT_TRUE(object->Open("GET", server.Url("/one")));
    ASSERT_TRUE(object->SetRequestHeader("X-One", "1"));
    ASSERT_TRUE(object->Send());
    EXPECT_EQ(BodyText(*object), "/one");
    // Reopening clears the status and body of the last exchange before any Send. The X-One header
    // set for the first request is not carried into the second, as the count checked below shows.
    ASSERT_TRUE(object->Open("GET", server.Url("/two")));
    EXPECT_EQ(object->Status(), 0);
    EXPECT_TRUE(object->ResponseBody().empty());
    ASSERT_TRUE(object->Send());
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].HeaderCount("X-One"), 0);
    EXPECT_EQ(BodyText(*object), "/two");
}

TEST(RequestObject, RedirectToAnotherSchemeFails) {
    // /ok goes through a same-scheme 301 to /end. Any other target, here /file, gets a 302 to a
    // file address.
    TestServer server([](const RecordedRequest& r) {
        if (r.target == "/ok") return Response{.status = 301, .headerLines = {"Location: /end"}};
        if (r.target == "/end") return Response{.body = "end"};
        return Response{.status = 302, .headerLines = {"Location: file:///etc/hostname"}};
    });
    auto object = NewObject();
    ASSERT_TRUE(object->Open("GET", server.Url("/file")));
    // Following a redirect into another scheme makes Send fail and leaves no status and no header
    // text, as if no answer had come.
    EXPECT_FALSE(object->Send());
    EXPECT_EQ(object->Status(), 0);
    // The same object then goes on to follow a same-scheme redirect and ends with the body of
    // /end, so the failure left nothing behind in it.
    EXPECT_EQ(object->GetAllResponseHeaders(), "");
    // The same object goes on to serve a good request.
    ASSERT_TRUE(object->Open("GET", server.Url("/ok")));
    EXPECT_TRUE(object->Send());
    EXPECT_EQ(object->Status(), 200);
    EXPECT_EQ(BodyText(*object), "end");
}

TEST(RequestObject, CertificateErrorsIgnoredOnlyWhenAsked) {
    TestServer server([](const RecordedRequest&) { return Response{.body = "tls"}; },
                      {.tls = true});
    struct Case {
        const char* name;
        std::optional<int> flags;
        bool expected;
    };
    // With no option set, the TLS server's certificate fails the check. The flag for an unknown
    // authority by itself still fails. Only kSslErrorIgnoreAll lets the request through in these
    // rows.
    const std::vector<Case> cases = {
        {"verified by default", {}, false},
        {"unknown authority alone is not enough", kSslErrorIgnoreUnknownCa, false},
        {"all four flags", kSslErrorIgnoreAll, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = NewObject();
        if (c.flags) {
            // The option is set before Open; a row without flags leaves the object at its default.
            ASSERT_TRUE(object->SetOption(kOptionSslErrorIgnoreFlags, *c.flags));
        }
        ASSERT_TRUE(object->Open("GET", server.Url("/")));
        EXPECT_EQ(object->Send(), c.expected);
        // A failed Send leaves no body, so the failing rows expect empty text.
        EXPECT_EQ(BodyText(*object), c.expected ? "tls" : "");
    }
}

TEST(RequestObject, ServerCredentialsAnswerAChallenge) {
    // The server answers 401 with a Basic challenge until a request carries an Authorization
    // header, and then echoes that header as the body.
    TestServer server([](const RecordedRequest& r) {
        if (r.Header("Authorization").empty()) {
            return Response{.status = 401, .headerLines = {"WWW-Authenticate: Basic realm=\"t\""}};
        }
        return Response{.body = r.Header("Authorization")};
    });
    auto object = NewObject();
    ASSERT_TRUE(object->Open("GET", server.Url("/")));
    // A target value of 7 is refused, while kCredentialsForServer is accepted; both calls come
    // after Open.
    EXPECT_FALSE(object->SetCredentials("u", "p", 7));
    ASSERT_TRUE(object->SetCredentials("u", "p", kCredentialsForServer));
    ASSERT_TRUE(object->Send());
    EXPECT_EQ(object->Status(), 200);
    // The echoed body shows the credentials went out as Basic authorization after the challenge.
    EXPECT_EQ(BodyText(*object), "Basic dTpw");
}

TEST(RequestObject, ProxySettingTakesEffectAndCanBeUndone) {
    // The test server acts as the proxy here. A request sent through it carries the full absolute
    // address as its target, and the handler echoes that target back.
    TestServer server([](const RecordedRequest& r) { return Response{.body = r.target}; });
    auto object = NewObject();
    // A setting of 3 is refused, and SetProxy may be called before Open.
    EXPECT_FALSE(object->SetProxy(3, server.HostPort()));
    ASSERT_TRUE(object->SetProxy(kProxySettingProxy, server.HostPort()));
    // The far host is never looked up or reached; the request goes to the proxy address, and the
    // echoed target is the whole address.
    ASSERT_TRUE(object->Open("GET", "http://far.example.test/x"));
    ASSERT_TRUE(object->Send());
    EXPECT_EQ(BodyText(*object), "http://far.example.test/x");
    // kProxySettingDirect with no server undoes the proxy, so the next target is only the path.
    ASSERT_TRUE(object->SetProxy(kProxySettingDirect));
    ASSERT_TRUE(object->Open("GET", server.Url("/direct")));
    ASSERT_TRUE(object->Send());
    EXPECT_EQ(BodyText(*object), "/direct");
}

TEST(RequestObject, StallIsCutButASlowMovingBodyIsNot) {
    // /slow sends six bytes, one every 300 ms, about 1.8 s in all. That is longer than each 1 s
    // time-out, but the line is never silent for a whole second. Any other target stalls partway
    // through its body and never finishes.
    TestServer server([](const RecordedRequest& r) {
        if (r.target == "/slow") {
            return Response{
                .body = "abcdef", .pieceSize = 1, .pieceDelay = std::chrono::milliseconds(300)};
        }
        return Response{.body = "never all of it", .stallAfter = 45};
    });
    auto object = NewObject();
    ASSERT_TRUE(object->SetTimeouts(1000, 1000, 1000, 1000));

    ASSERT_TRUE(object->Open("GET", server.Url("/slow")));
    // A body that keeps moving succeeds although its total time passes the receive time-out.
    EXPECT_TRUE(object->Send());
    EXPECT_EQ(BodyText(*object), "abcdef");

    ASSERT_TRUE(object->Open("GET", server.Url("/stall")));
    const auto start = Clock::now();
    EXPECT_FALSE(object->Send());
    // The stalled exchange must end within the bound, so the 1 s receive time-out cuts a silent
    // read instead of letting it hang.
    EXPECT_LT(Clock::now() - start, test::Bound(std::chrono::seconds(3), std::chrono::seconds(1)));
    // A cut exchange keeps neither a status nor the part of the body already received.
    EXPECT_EQ(object->Status(), 0);
    EXPECT_TRUE(object->ResponseBody().empty());
}

// Each phase ends after its own time-out, not after the sum of the phases before it: the
// other phases' time-outs here are a minute.
TEST(RequestObject, EachPhaseEndsAfterItsOwnTimeOut) {
    // As the case names below show, the first listener never answers a connect. The second accepts
    // the connection but sends nothing, so both a TLS handshake and a plain request on it wait.
    test::UnansweredListener unanswered;
    test::UnansweredListener silent(test::UnansweredListener::Answer::kConnect);
    const std::string silentPort = std::to_string(silent.Port());
    struct Case {
        const char* name;
        std::string url;
        RequestTimeouts timeouts;
    };
    // RequestTimeouts holds resolve, connect, send and receive in that order. Each row sets the
    // phase under test to 500 ms and leaves the rest at 60000 ms. The rows on an accepted
    // connection set both send and receive short.
    const std::vector<Case> cases = {
        {"connect never answered", unanswered.Url(), {60000, 500, 60000, 60000}},
        {"TLS handshake never answered",
         "https://127.0.0.1:" + silentPort + "/",
         {60000, 60000, 500, 500}},
        {"request never answered",
         "http://127.0.0.1:" + silentPort + "/",
         {60000, 60000, 500, 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = NewObject();
        const RequestTimeouts& t = c.timeouts;
        ASSERT_TRUE(object->SetTimeouts(t.resolveMs, t.connectMs, t.sendMs, t.receiveMs));
        // Certificate errors are ignored so that nothing but a time-out can end the https row.
        ASSERT_TRUE(object->SetOption(kOptionSslErrorIgnoreFlags, kSslErrorIgnoreAll));
        ASSERT_TRUE(object->Open("GET", c.url));
        const auto start = Clock::now();
        EXPECT_FALSE(object->Send());
        // The phases are checked about once a second.
        EXPECT_LT(Clock::now() - start,
                  test::Bound(std::chrono::seconds(1), std::chrono::milliseconds(1500)));
        EXPECT_EQ(object->Status(), 0);
    }
}

// However its bytes keep moving, one exchange ends at the overall limit.
TEST(RequestObject, OverallLimitEndsABodyThatTricklesOn) {
    // 600 bytes at one per 100 ms take about 60 s. Each piece arrives well inside the 1 s
    // time-outs, so only the overall limit can stop the exchange.
    TestServer server([](const RecordedRequest&) {
        return Response{.body = std::string(600, 't'),
                        .pieceSize = 1,
                        .pieceDelay = std::chrono::milliseconds(100)};
    });
    // The overall limit is set per thread. It is cut to 1500 ms for this test and set back to
    // kRequestTotalLimit at the end, so later tests on the same thread get the usual limit.
    SetRequestTotalLimitForThisThread(std::chrono::milliseconds(1500));
    auto object = NewObject();
    ASSERT_TRUE(object->SetTimeouts(1000, 1000, 1000, 1000));
    ASSERT_TRUE(object->Open("GET", server.Url("/trickle")));
    const auto start = Clock::now();
    EXPECT_FALSE(object->Send());
    EXPECT_LT(Clock::now() - start,
              test::Bound(std::chrono::seconds(1), std::chrono::milliseconds(1500)));
    EXPECT_EQ(object->Status(), 0);
    // Ending at the overall limit discards the bytes already received, like any other cut
    // exchange.
    EXPECT_TRUE(object->ResponseBody().empty());
    SetRequestTotalLimitForThisThread(kRequestTotalLimit);
}

// A redirect from https to http is not followed: that redirect is the answer, and nothing
// reaches the http address. Every other redirect between the two schemes is followed.
TEST(RequestObject, RedirectFromHttpsToHttpIsTheAnswer) {
    // plain starts with a handler that ignores redirects and gets its real one after tls exists,
    // because each handler needs the other server's address.
    TestServer plain(
        [](const RecordedRequest& r) { return Response{.body = "plain " + r.target}; });
    TestServer tls(
        [&](const RecordedRequest& r) {
            // /down redirects to plain and carries a body, so the unfollowed 302 itself can be
            // checked as the answer.
            if (r.target == "/down") {
                return Response{.status = 302,
                                .headerLines = {"Location: " + plain.Url("/reached")},
                                .body = "moved"};
            }
            if (r.target == "/same")
                return Response{.status = 301, .headerLines = {"Location: /end"}};
            return Response{.body = "tls " + r.target};
        },
        {.tls = true});
    plain.SetHandler([&](const RecordedRequest& r) {
        if (r.target == "/up") {
            return Response{.status = 302, .headerLines = {"Location: " + tls.Url("/down")}};
        }
        return Response{.body = "plain " + r.target};
    });
    struct Case {
        const char* name;
        std::string url;
        int status;
        std::string body;
    };
    // Rows: a direct https to http redirect; http to https and then on to http, which ends at the
    // same 302 from tls; and an https redirect to a path on the same server.
    const std::vector<Case> cases = {
        {"https to http", tls.Url("/down"), 302, "moved"},
        {"http to https to http", plain.Url("/up"), 302, "moved"},
        {"https to https", tls.Url("/same"), 200, "tls /end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = NewObject();
        ASSERT_TRUE(object->SetOption(kOptionSslErrorIgnoreFlags, kSslErrorIgnoreAll));
        ASSERT_TRUE(object->Open("GET", c.url));
        EXPECT_TRUE(object->Send());
        EXPECT_EQ(object->Status(), c.status);
        EXPECT_EQ(BodyText(*object), c.body);
    }
    // tls last saw the followed /end, and plain only ever saw /up, so no https-to-http redirect
    // was followed in any row.
    EXPECT_EQ(tls.Requests().back().target, "/end");
    for (const auto& r : plain.Requests()) EXPECT_EQ(r.target, "/up");
    const auto last = NewObject();
    ASSERT_TRUE(last->SetOption(kOptionSslErrorIgnoreFlags, kSslErrorIgnoreAll));
    ASSERT_TRUE(last->Open("GET", tls.Url("/down")));
    ASSERT_TRUE(last->Send());
    // The unfollowed 302 keeps its own header lines as the response, in the server's order, with
    // Content-Length 5 for the five bytes of "moved".
    EXPECT_EQ(last->GetAllResponseHeaders(),
              "Location: " + plain.Url("/reached") + "\r\nContent-Length: 5\r\n");
}

// A pasted address is read as URL parsers read it.
TEST(RequestObject, OpenReadsAPastedAddress) {
    // The handler's answer does not matter; the test reads only the target each request arrived
    // with.
    TestServer server([](const RecordedRequest&) { return Response{}; });
    struct Case {
        const char* name;
        std::string url;
        std::string target;
    };
    // Rows: leading and trailing spaces, tabs and line breaks are dropped; inner spaces become
    // %20; CR and LF inside the address are removed; bytes beyond ASCII go out percent-encoded as
    // UTF-8; and a zero byte ends the address.
    const std::vector<Case> cases = {
        {"space and line break at the end", server.Url("/p") + " \r\n", "/p"},
        {"spaces and a tab at the start", "  \t" + server.Url("/p"), "/p"},
        {"space inside", server.Url("/a b?c d"), "/a%20b?c%20d"},
        {"line break inside", server.Url("/a\r\nb"), "/ab"},
        // 中 is D6 D0 in code page 936 and E4 B8 AD in UTF-8.
        {"characters beyond ASCII as UTF-8", server.Url("/\xD6\xD0?q=\xD6\xD0"),
         "/%E4%B8%AD?q=%E4%B8%AD"},
        {"ends at a zero byte", server.Url("/p") + std::string(1, '\0') + "junk", "/p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counting before each case lets the check take only the request this case made.
        const size_t before = server.RequestCount();
        auto object = NewObject();
        ASSERT_TRUE(object->Open("GET", c.url));
        ASSERT_TRUE(object->Send());
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().target, c.target);
    }
}

}  // namespace
}  // namespace tarvo::platform
