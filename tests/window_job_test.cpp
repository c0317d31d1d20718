/*
 * Runs WindowJob end to end against a local sample service. Each case feeds GBK-encoded input and
 * collects what the job writes into a BoxesOutput. It then checks the box values, the work
 * reported, the order of request paths the service saw, and which requests carried the older
 * browser agent. A second test points the job at a service that stalls on every route and checks
 * that a shortened link timeout still lets it end in bounded time. BoxesOutput enforces one call
 * order: every box write and the work report must come before the single switch to the End page.
 */
#include "job/window_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/certificate_file.h"
#include "tests/support/hostile_service.h"
#include "tests/support/sample_service.h"
#include "tests/support/time_bound.h"
#include "text/conversion.h"

namespace tarvo {
namespace {

namespace codes = test::codes;
namespace today = test::today;

// Keeps what the boxes hold at the end, and when the page became End.
class BoxesOutput final : public JobOutput {
  public:
    void SetUser(const Text& t) override { Write("user", t); }
    void SetDownUrl1(const Text& t) override { Write("url1", t); }
    void SetDownUrl2(const Text& t) override { Write("url2", t); }
    void SetTitle(const Text& t) override { Write("title", t); }
    // Only End is expected, and only once. The flag set here makes any later Write or SetWork call
    // fail its expectation.
    void SetPage(Page page) override {
        EXPECT_EQ(page, Page::kEnd);
        EXPECT_FALSE(ended) << "the page became End twice";
        ended = true;
    }

    // Keeps the last work told. The optional lets the test check that a work was reported at all,
    // even when every box is empty.
    void SetWork(const resolve::Work& told) override {
        EXPECT_FALSE(ended) << "the work was told after the page became End";
        work = told;
    }

    std::map<std::string, std::string> boxes;  // UTF-8, as the window receives them
    std::optional<resolve::Work> work;
    bool ended = false;

  private:
    // A later write to the same box replaces the earlier one, so boxes holds each box's final
    // value.
    void Write(const std::string& box, const Text& text) {
        EXPECT_FALSE(ended) << box << " was written after the page became End";
        boxes[box] = text;
    }
};

// What the designed job finds of a UTF-8 text: it reads its answers in code page 936, so
// emoji are "?" already when its texts reach the window's job.
std::string ThroughCodePage936(std::string_view utf8) {
    // The round trip makes expected values match the designed job's output byte for byte,
    // including its substitutions.
    return GbkToUtf8(Utf8ToGbk(utf8));
}

std::string Path(const std::string& target) {
    // Drops the query. Without a '?', find returns npos and substr keeps the whole string, e.g.
    // "/video/clean1.mp4?a=1319" gives "/video/clean1.mp4".
    return target.substr(0, target.find('?'));
}

// The boxes, with an address of today ("https://HOST/HASH/EXPIRY/video/tos/cn/ID/clean1.mp4?…",
// whose expiry moves with the clock) shown as "today:" and its file name.
std::map<std::string, std::string> Normalized(std::map<std::string, std::string> boxes) {
    for (auto& [name, value] : boxes) {
        // Only addresses of today are rewritten. Others, such as Url("/video/clean1.mp4?…"), must
        // match whole, query included.
        if (value.find("/video/tos/cn/") == std::string::npos) continue;
        const std::string path = Path(value);
        // For ".../video/tos/cn/ID/clean1.mp4?x=1" the path ends in "clean1.mp4", so the value
        // becomes "today:clean1.mp4".
        value = "today:" + path.substr(path.rfind('/') + 1);
    }
    return boxes;
}

class WindowJobTest : public ::testing::Test {
  protected:
    // Points both the job and the resolver at the sample service and hands the resolver its
    // certificate as a CA file. Passing false turns off the current routes, as the "without the
    // current routes" row checks.
    WindowJobOptions Options(bool currentRoutes = true) {
        WindowJobOptions options{.job = {.host = service.Host()}, .currentRoutes = currentRoutes};
        options.resolver.hostOverride = service.Host();
        options.resolver.net.caFile = ca.Path();
        return options;
    }
    std::string Url(std::string_view path) const { return service.Url(path); }

    test::SampleService service;
    // Members are initialised in declaration order, so service exists before ca reads its
    // certificate PEM.
    test::CertificateFile ca{service.CertificatePem()};
};

TEST_F(WindowJobTest, TheDesignedJobRunsFirstAndTheCurrentRoutesFillTheBoxes) {
    const std::string page = "/ppx/item/";
    const std::string cellDetail = "/bds/webapi/cell/detail/";
    const std::string itemDetail = "/bds/webapi/item/detail/";
    struct Row {
        const char* name;
        std::string input;
        bool currentRoutes;
        std::map<std::string, std::string> boxes;
        std::vector<std::string> wire;    // the paths asked first, in order
        std::vector<std::string> atOnce;  // the paths asked at once after them, sorted
    };
    // Sorted because the fallback requests are made at once and arrive in no fixed order. The test
    // sorts the observed tail the same way before comparing.
    const auto todaysRoutes = [&](std::string_view id) {
        std::vector<std::string> paths = {"/bds/cell/cell_comment/", "/bds/cell/cell_h5_comment/",
                                          page + std::string(id)};
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    const std::string todayLink = service.ShareLink(codes::kToday);
    // All four keys are present with empty values. The map comparison therefore also requires the
    // job to have written every box, even with nothing to show.
    const std::map<std::string, std::string> empty = {
        {"user", ""}, {"url1", ""}, {"url2", ""}, {"title", ""}};
    // In the bare-link rows the share path is asked twice, before and after the two detail calls.
    // The whole-message row expects no leading share request.
    const Row rows[] = {
        {"a link of today gives the clean copy",
         todayLink,
         true,
         {{"user", std::string(today::kAuthor)},
          {"url1", "today:clean1.mp4"},
          {"url2", "today:clean2.mp4"},
          {"title", std::string(today::kTitle)}},
         {"/s/OI2PNF-T0Mc/", cellDetail, itemDetail, "/s/OI2PNF-T0Mc/"},
         todaysRoutes(today::kVideoItemId)},
        {"a whole share message",
         "分享一个视频 " + todayLink + " 快来看！",
         true,
         {{"user", std::string(today::kAuthor)},
          {"url1", "today:clean1.mp4"},
          {"url2", "today:clean2.mp4"},
          {"title", std::string(today::kTitle)}},
         {cellDetail, itemDetail, "/s/OI2PNF-T0Mc/"},
         todaysRoutes(today::kVideoItemId)},
        {"a work without comments gives the marked copy",
         service.ShareLink(codes::kTodayNoComments),
         true,
         {{"user", std::string(today::kAuthor)},
          {"url1", "today:page1.mp4"},
          {"url2", "today:page2.mp4"},
          {"title", std::string(today::kTitle)}},
         {"/s/NoComment1/", cellDetail, itemDetail, "/s/NoComment1/"},
         todaysRoutes(today::kNoCommentsItemId)},
        {"a shared comment shows its author",
         service.ShareLink(codes::kTodayComment),
         true,
         {{"user", std::string(today::kCommentAuthor)},
          {"url1", Url("/video/clean1.mp4?a=1319&dr=6&lr=&mime_type=video_mp4")},
          {"url2", Url("/video/clean2.mp4?a=1319&dr=6&lr=&mime_type=video_mp4")},
          {"title", std::string(today::kTitle)}},
         {"/s/Comment-01/", cellDetail, itemDetail, "/s/Comment-01/"},
         todaysRoutes(today::kApiItemId)},
        {"a comment the designed job named keeps its author",
         service.ShareLink(codes::kTodayOldComment),
         true,
         {{"user", ThroughCodePage936(test::sample::kUser)},
          {"url1", "today:clean1.mp4"},
          {"url2", "today:clean2.mp4"},
          {"title", std::string(today::kTitle)}},
         {"/s/OldCell-01/", cellDetail, itemDetail, "/s/OldCell-01/"},
         todaysRoutes(today::kVideoItemId)},
        {"an image post gives its first two pictures",
         service.ShareLink(codes::kTodayImages),
         true,
         {{"user", std::string(today::kImageAuthor)},
          {"url1", Url("/img/1.jpeg?x-expires=1800000000")},
          {"url2", Url("/img/2.jpeg?x-expires=1800000000")},
          {"title", std::string(today::kImageTitle)}},
         {"/s/ImagePost1/", cellDetail, itemDetail, "/s/ImagePost1/"},
         todaysRoutes(today::kImageItemId)},
        {"a work found nowhere leaves the boxes empty",
         service.ShareLink(codes::kTodayNowhere),
         true,
         empty,
         {"/s/Nowhere-01/", cellDetail, itemDetail, "/s/Nowhere-01/"},
         todaysRoutes(today::kNowhereItemId)},
        {"without the current routes, as designed",
         todayLink,
         false,
         empty,
         {"/s/OI2PNF-T0Mc/", cellDetail, itemDetail},
         {}},
        {"a link the designed job resolves asks nothing more",
         service.ShareLink(codes::kSample),
         true,
         {{"user", ThroughCodePage936(test::sample::kUser)},
          {"url1", service.DownloadUrl(1)},
          {"url2", service.DownloadUrl(2)},
          {"title", ThroughCodePage936(test::sample::kTitle)}},
         {"/s/Sample01/", cellDetail, itemDetail},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The service keeps requests across rows, so only those from this index on belong to the
        // current row.
        const size_t before = service.Requests().size();
        BoxesOutput output;
        // The job takes code page 936 text, so the UTF-8 input is converted first.
        WindowJob(Utf8ToGbk(row.input), output, Options(row.currentRoutes));
        EXPECT_TRUE(output.ended);
        EXPECT_EQ(Normalized(output.boxes), row.boxes);
        // The work told is the one the boxes show, whoever found it.
        ASSERT_TRUE(output.work.has_value());
        // Compared with the raw boxes, not the normalized ones, so the work and the window show
        // exactly the same addresses.
        EXPECT_EQ(output.work->Address(0), output.boxes["url1"]);
        EXPECT_EQ(output.work->Address(1), output.boxes["url2"]);
        EXPECT_EQ(output.work->title, output.boxes["title"]);

        const auto requests = service.Requests();
        std::vector<std::string> wire;
        for (size_t i = before; i < requests.size(); ++i) wire.push_back(Path(requests[i].target));
        // The first row.wire.size() requests are compared in order and the rest as a sorted set.
        // If fewer requests arrived, min keeps the slice in range and the shorter wire fails the
        // comparison. Example: 4 expected and 7 seen gives 4 ordered and 3 sorted.
        const auto firsts = static_cast<std::ptrdiff_t>(std::min(row.wire.size(), wire.size()));
        std::vector<std::string> atOnce(wire.begin() + firsts, wire.end());
        std::sort(atOnce.begin(), atOnce.end());
        wire.resize(static_cast<size_t>(firsts));
        EXPECT_EQ(wire, row.wire);
        EXPECT_EQ(atOnce, row.atOnce);
        // The designed requests keep the designed agent; the current routes speak as a
        // browser does today.
        for (size_t i = before; i < requests.size(); ++i) {
            // A request counts as designed only within the leading ordered part, and only if its
            // path contains "/webapi/" or it is the row's first request for a bare https link. So
            // the repeated share request and every fallback route must lack "MSIE 9.0".
            const bool designed = i - before < row.wire.size() &&
                                  (Path(requests[i].target).find("/webapi/") != std::string::npos ||
                                   (i == before && row.input.rfind("https://", 0) == 0));
            EXPECT_EQ(requests[i].Header("User-Agent").find("MSIE 9.0") != std::string::npos,
                      designed)
                << requests[i].target;
        }
    }
}

// The fallback of a service that stalls on every route ends by its own limit, after the
// designed job has taken its designed time.
TEST(WindowJob, TheFallbackEndsByItsLimitWhenEveryRouteStalls) {
    // The default is 30 seconds, so the 2-second override below is a real change that bounds the
    // fallback.
    EXPECT_EQ(WindowJobOptions().resolver.linkTimeout, std::chrono::seconds(30));
    const test::HostileService hostile(test::Hostility::kStallingRoutes);
    WindowJobOptions options{.job = {.host = hostile.Host()}};
    options.resolver.hostOverride = hostile.Host();
    options.resolver.net.insecure = true;
    options.resolver.linkTimeout = std::chrono::seconds(2);
    BoxesOutput output;
    // steady_clock is used so that a change of the wall clock cannot distort the measured time.
    const auto started = std::chrono::steady_clock::now();
    WindowJob(Utf8ToGbk(hostile.ShareLink()), output, options);
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              test::Bound(std::chrono::seconds(2), std::chrono::seconds(2)));
    EXPECT_TRUE(output.ended);
    // With every route stalled nothing is found, yet the page must still reach End and the first
    // address stays empty.
    EXPECT_EQ(output.boxes["url1"], "");
}

}  // namespace
}  // namespace tarvo
