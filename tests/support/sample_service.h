// A stand-in of the video service on 127.0.0.1, for tests, benchmarks and demonstrations.
//
// One HTTPS server plays both hosts of a real resolution: the share-link host and the
// service's web host. A share link "https://HOST/s/CODE/" answers with a redirect to the
// work's page, as the service does; the two detail endpoints answer with realistic JSON
// (tens of KB, Chinese text, "\u0026" escapes, emoji, 19-digit ids); "/video/NAME.mp4"
// serves a small video and "/img/NAME" a small picture.
//
// It also answers as the service does today: share links that redirect to "/ppx/item/ID"
// (absolute, relative, with a lower-case header name, or in two hops), the share page with
// its RENDER_DATA script (a video, an image post) or without it (as a challenge page looks),
// the app API ("/bds/cell/cell_comment/") and the h5 API ("/bds/cell/cell_h5_comment/")
// with the work among comments, or with none; the detail endpoints answer today's works as
// dead endpoints do. A video's page carries only the marked copy ("dr=3&lr=superb"), both
// APIs the clean one ("dr=6") when the work has comments; today's video addresses carry
// their expiry ("/HASH/EXPIRY/video/…", an hour on) and answer 403 once it has passed; a
// video answers a Range of one span with 206, as a CDN does. The
// codes below choose the case a test needs. The addresses in the answers name the host
// that the request was sent to, so they lead back here.
//
// All members may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_server.h"

namespace tarvo::test {

// Share codes the sample service knows.
namespace codes {
inline constexpr std::string_view kSample = "Sample01";        // the usual answer
inline constexpr std::string_view kOneUrl = "OneUrl01";        // url_list holds one entry
inline constexpr std::string_view kNullFallback = "NullFb01";  // video_fallback is null
inline constexpr std::string_view kNoCell = "NoCell01";        // the redirect has no cell_id
inline constexpr std::string_view kUpperHost = "UpHost01";     // the redirect's host in capitals
inline constexpr std::string_view kZeroByte = "Zero0001";      // item detail, zero byte, junk
inline constexpr std::string_view kError = "Error001";         // the service's error answer
inline constexpr std::string_view kNotJson = "NoJson01";       // item detail is an HTML page
inline constexpr std::string_view kCutVideo = "CutVid01";      // both videos break off half-way

// Links as the service shares them today: the redirect leads to "/ppx/item/ID".
inline constexpr std::string_view kToday = "OI2PNF-T0Mc";  // absolute Location, a video page
inline constexpr std::string_view kTodayRelative = "t4kb2cV7BB0";  // relative Location
inline constexpr std::string_view kTodayLowerCase = "lower_case";  // "location:" in lower case
inline constexpr std::string_view kTodayTwoHops = "TwoHops-A1";  // via "/item/ID" to "/ppx/item/ID"
inline constexpr std::string_view kTodayImages = "ImagePost1";   // an image post's page
inline constexpr std::string_view kTodayChallenge = "Challenge1";  // page without data; app API
inline constexpr std::string_view kTodayComment = "Comment-01";    // a shared comment, cell_id last
// A comment the old cell detail endpoint still knows, shared as today's links are.
inline constexpr std::string_view kTodayOldComment = "OldCell-01";
inline constexpr std::string_view kTodayH5 = "H5Only-001";       // only the h5 API answers
inline constexpr std::string_view kTodayNowhere = "Nowhere-01";  // no route has the work
// A work without comments: both APIs give "[]", so only the page's marked copy is there.
inline constexpr std::string_view kTodayNoComments = "NoComment1";
// A work whose content is empty; the page's title holds its title.
inline constexpr std::string_view kTodayNoContent = "NoContent1";
// A link whose page carries another work; neither API knows it.
inline constexpr std::string_view kTodayOtherWork = "OtherWork1";
// A work whose content holds a lone surrogate escape and a byte that is not UTF-8.
inline constexpr std::string_view kTodayBrokenText = "BrokenText";
// Pages that carry their data as plain JSON, percent-encoded twice, or in a second
// RENDER_DATA element after an empty one.
inline constexpr std::string_view kTodayPlainPage = "PlainPage1";
inline constexpr std::string_view kTodayTwicePage = "TwicePage1";
inline constexpr std::string_view kTodaySecondElement = "SecondElem";
// The app API's first answer gives clean addresses that have expired, later ones fresh.
inline constexpr std::string_view kTodayExpired = "Expired-01";
// The app API's first answer gives clean addresses that answer 403, later ones good ones.
inline constexpr std::string_view kTodayRefused = "Refused-01";
}  // namespace codes

// What the usual answers hold, as UTF-8.
namespace sample {
inline constexpr std::string_view kItemId = "7301234567890123456";
inline constexpr std::string_view kCellId = "7301234567890654321";
inline constexpr std::string_view kTitle = "今天的晚霞太美了🌅 带你们看看海边的日落 #治愈系 #旅行";
inline constexpr std::string_view kUser = "摸鱼达人🐟小王";
}  // namespace sample

// What today's answers hold, as UTF-8.
namespace today {
inline constexpr std::string_view kVideoItemId = "7680000000000000001";  // kToday and its forms
inline constexpr std::string_view kImageItemId = "7680000000000000003";  // kTodayImages
inline constexpr std::string_view kApiItemId =
    "7500000000000000001";  // kTodayChallenge, kTodayComment
inline constexpr std::string_view kH5ItemId = "7500000000000000004";       // kTodayH5
inline constexpr std::string_view kNowhereItemId = "7500000000000000009";  // kTodayNowhere
inline constexpr std::string_view kCellId = "7500000000000000002";         // kTodayComment
inline constexpr std::string_view kNoCommentsItemId = "7680000000000000005";
inline constexpr std::string_view kNoContentItemId = "7680000000000000006";
inline constexpr std::string_view kOtherWorkItemId = "7680000000000000007";
inline constexpr std::string_view kExpiredItemId = "7680000000000000008";
inline constexpr std::string_view kRefusedItemId = "7680000000000000009";
inline constexpr std::string_view kBrokenTextItemId = "7680000000000000010";
inline constexpr std::string_view kPlainPageItemId = "7680000000000000011";
inline constexpr std::string_view kTwicePageItemId = "7680000000000000012";
inline constexpr std::string_view kSecondElementItemId = "7680000000000000013";
inline constexpr std::string_view kNoContentTitle = "夜市里的烤冷面🍢 真香";
// kTodayBrokenText's content as the answer writes it in JSON, and as it reads.
inline constexpr std::string_view kBrokenContent = "好看\\ud83d \xff结尾";
inline constexpr std::string_view kBrokenContentRead = "好看\uFFFD \uFFFD结尾";
inline constexpr std::string_view kTitle = "海边的日落🌅 今天也要开心鸭 #治愈系";
inline constexpr std::string_view kAuthor = "日落收藏家🌊阿杰";
inline constexpr std::string_view kCommentAuthor = "摸鱼达人🐟小王";
inline constexpr std::string_view kImageTitle = "周末的猫咪🐱合集";
inline constexpr std::string_view kImageAuthor = "猫咪日记📷";
}  // namespace today

struct SampleServiceOptions {
    std::chrono::milliseconds delay{0};  // waited out before every answer
    // A video's body goes out in pieces of kVideoPieceBytes, each after this long: a slow
    // transfer.
    std::chrono::milliseconds videoPieceDelay{0};
};

inline constexpr std::size_t kVideoPieceBytes = 16 * 1024;

class SampleService {
  public:
    explicit SampleService(SampleServiceOptions options = {});

    // "127.0.0.1:<port>": the service host to hand to the job.
    [[nodiscard]] std::string Host() const { return server_.HostPort(); }
    [[nodiscard]] std::uint16_t Port() const { return server_.Port(); }
    // "https://127.0.0.1:<port>".
    [[nodiscard]] std::string Origin() const { return server_.Origin(); }
    // "https://127.0.0.1:<port>/s/<code>/".
    [[nodiscard]] std::string ShareLink(std::string_view code) const;
    // The first and second download address of the usual answer, as the job reads them.
    [[nodiscard]] std::string DownloadUrl(int n) const;
    // Origin() followed by `path`, which should begin with "/".
    [[nodiscard]] std::string Url(std::string_view path) const { return server_.Url(path); }
    // The bytes that every whole "/video/…" answer holds.
    [[nodiscard]] static const std::string& Video();
    // The bytes that every "/img/…" answer holds (a small JPEG).
    [[nodiscard]] static const std::string& Image();
    // The service's certificate in PEM: it names 127.0.0.1 and may be trusted as a CA.
    [[nodiscard]] std::string CertificatePem() const { return server_.CertificatePem(); }

    [[nodiscard]] std::vector<RecordedRequest> Requests() const { return server_.Requests(); }
    // How many connections were accepted so far.
    [[nodiscard]] int ConnectionCount() const { return server_.ConnectionCount(); }

  private:
    Response Answer(const RecordedRequest& request) const;

    SampleServiceOptions options_;
    // The app API's answers so far about the works whose first answer is spoilt.
    mutable std::atomic<int> expiredAnswers_ = 0;
    mutable std::atomic<int> refusedAnswers_ = 0;
    TestServer server_;
};

}  // namespace tarvo::test
