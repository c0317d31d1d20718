/*
 * Each request the TLS TestServer receives goes to Answer, and the chosen Hostility decides what
 * the detail endpoints get. Share links and "/video/" paths are handled before that switch, so
 * every kind answers them. kStallingRoutes and kTricklingRoutes also make "/s/" redirect to a
 * work's page and make "/bds/webapi/" answer the service's error at once. The port that
 * kRedirectToDeadPort points at is picked once, at construction.
 */
#include "tests/support/hostile_service.h"

#include <unistd.h>

#include "tests/support/loopback.h"

namespace tarvo::test {
namespace {

// The smallest valid cell detail answer: nesting down to a user name.
constexpr std::string_view kCell = R"({"data":{"comment":{"user":{"name":"user"}}}})";
// 300 MiB of spaces for kHugeBody.
constexpr std::size_t kHugeBodyBytes = std::size_t{300} << 20;
constexpr std::string_view kWorkId = "7680000000000000001";

// Builds an item detail answer with two fallback addresses and a share title. The strings are
// inserted without escaping, so kBadBytes can put raw bytes into all three.
std::string Item(std::string_view url1, std::string_view url2, std::string_view title) {
    return R"({"data":{"item":{"share":{"title":")" + std::string(title) +
           R"("},"video":{"video_fallback":{"url_list":[{"url":")" + std::string(url1) +
           R"("},{"url":")" + std::string(url2) + R"("}]}}}}})";
}

// Invalid UTF-8 (a lone continuation byte, an overlong form, a surrogate, a cut sequence)
// and bytes at the edges of code page 936 (0x80, 0xFF, a lead byte with no trail).
constexpr std::string_view kBadText = "\x80\xC0\xAF\xED\xA0\x80\xFF\x81\xFE\xE4\xBD";

// The bytes of "HTTP/1.1 200 OK", a Content-Length line and the empty line.
std::size_t HeadSize(std::size_t bodySize) {
    // Only the digits of the length vary: for a 120-byte body the head is 37 + 3 = 40 bytes. It
    // counts the status line, one Content-Length line and the empty line, and nothing else.
    return std::string_view("HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n").size() +
           std::to_string(bodySize).size();
}

}  // namespace

// deadPort_ is declared before server_, so it is set before the server can call Answer.
HostileService::HostileService(Hostility hostility)
    : hostility_(hostility),
      deadPort_(UnusedLoopbackPort()),
      server_([this](const RecordedRequest& r) { return Answer(r); }, {.tls = true}) {}

Response HostileService::Answer(const RecordedRequest& request) const {
    const std::string& target = request.target;
    // These two kinds put the fault in today's routes, so share links must lead there and the web
    // API must fail fast.
    const bool routesFail =
        hostility_ == Hostility::kStallingRoutes || hostility_ == Hostility::kTricklingRoutes;
    if (target.starts_with("/s/")) {
        // For every other kind a share link answers 200 and no redirect, so the job goes on to the
        // detail endpoints.
        if (!routesFail) return Response{.body = "no redirect here"};
        return Response{.status = 302,
                        .headerLines = {"Location: /ppx/item/" + std::string(kWorkId)}};
    }
    if (routesFail && target.starts_with("/bds/webapi/")) {
        return Response{.body = R"({"status_code":11001,"message":"invalid param","data":null})"};
    }
    // Announces a million bytes but carries only 1000. The server is told not to add its own
    // length and to stall after 600 bytes.
    if (target.starts_with("/video/")) {
        return Response{.headerLines = {"Content-Length: 1000000"},
                        .body = std::string(1000, 'v'),
                        .addContentLength = false,
                        .stallAfter = 600};
    }
    const bool cell = target.starts_with("/bds/webapi/cell/detail/");
    // The valid answer matches the endpoint: the cell answer for cell detail, an item answer
    // otherwise.
    const std::string valid = cell ? std::string(kCell) : Item("https://v/1", "https://v/2", "t");
    switch (hostility_) {
        case Hostility::kNeverAnswers:
            // stallAfter 0: the connection is held and nothing is sent.
            return Response{.stallAfter = 0};
        case Hostility::kByteAtATime:
            return Response{
                .body = valid, .pieceSize = 1, .pieceDelay = std::chrono::milliseconds(2)};
        case Hostility::kResetHalfWay:
            return Response{.headerLines = {"Content-Length: " + std::to_string(valid.size())},
                            .body = valid,
                            .addContentLength = false,
                            .resetAfter = HeadSize(valid.size()) + valid.size() / 2};
        case Hostility::kRedirectLoop:
            // Location repeats the request's own target, so every hop leads back to the same
            // answer.
            return Response{.status = 302, .headerLines = {"Location: " + target}};
        case Hostility::kRedirectToDeadPort:
            return Response{
                .status = 302,
                .headerLines = {"Location: https://127.0.0.1:" + std::to_string(deadPort_) + "/"}};
        case Hostility::kHugeHeader:
            // The padding line alone is over 6000 bytes, and a cookie is added on top, before a
            // valid body.
            return Response{.headerLines = {"X-Pad: " + std::string(6000, 'p'),
                                            "Set-Cookie: k=" + std::string(100, 'c')},
                            .body = valid};
        case Hostility::kHugeBody:
            return Response{.body = std::string(kHugeBodyBytes, ' ')};
        case Hostility::kScriptString:
            return Response{.body = "\"while(true){}\""};
        case Hostility::kEndlessAllocation:
            return Response{.body =
                                "(function(){var a=[];for(;;)a.push(new Array(1e5).join('x'))})()"};
        case Hostility::kBadBytes: {
            const std::string bad(kBadText);
            return Response{.body =
                                cell ? R"({"data":{"comment":{"user":{"name":")" + bad + R"("}}}})"
                                     : Item(bad, bad, bad)};
        }
        case Hostility::kZeroByteEarly:
            // A zero byte right after the opening brace, then a whole valid answer.
            return Response{.body = "{" + std::string(1, '\0') + valid};
        case Hostility::kStallingRoutes:
            return Response{.stallAfter = 0};
        case Hostility::kTricklingRoutes:
            return Response{.body = std::string(4096, ' ') + "{}",
                            .pieceSize = 1,
                            .pieceDelay = std::chrono::milliseconds(500)};
        case Hostility::kStallingVideo:
            // Both fallback addresses point at this server's stalling video path, which the
            // "/video/" branch answers.
            return Response{.body = cell ? std::string(kCell)
                                         : Item(server_.Url("/video/stall.mp4"),
                                                server_.Url("/video/stall.mp4"), "stalled")};
    }
    // Reached only for a value outside the listed enumerators.
    return Response{.status = 500};
}

}  // namespace tarvo::test
