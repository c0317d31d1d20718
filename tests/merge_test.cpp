/*
 * Tests three resolve functions. WatermarkOf decides whether a video address is watermarked,
 * ExpiryOf reads an address's expiry from its path, and MergeFindings folds the answers of several
 * routes into one Work for the link's item. The builders Page, Api and Nothing make the usual
 * findings: a page with marked copies, a comment API with clean copies, and a route that found
 * nothing. The merge tables compare the merged addresses, their marks, the route fields and the
 * title. Every table row runs under SCOPED_TRACE so that a failure names its row.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "resolve/address.h"
#include "resolve/merge.h"

namespace tarvo::resolve {
namespace {

// The item id the link names. It is passed to MergeFindings as the base Work, and findings about
// any other id are expected to add nothing.
constexpr std::string_view kId = "7680000000000000001";

// ---- What an address tells -------------------------------------------------------------

TEST(Address, TheMemberDecidesFirstThenTheAddressItself) {
    // Each row holds an address, the member it was read from, and the expected verdict.
    // std::nullopt means the address gives no verdict either way.
    struct Row {
        const char* name;
        std::string_view url;
        VideoMember member;
        std::optional<bool> watermarked;
    };
    // As the rows expect, the member decides first. kDownload is marked even with no markers,
    // kCommentApiHigh is clean unless lr=superb is in the query, and kAuthorsOwnCopy is clean
    // unless dr=3 is. Only for kUnknown does the query alone decide: dr=3 or lr=superb means
    // marked, dr=6 means clean. Names and values must match whole, so adr=3 and superbly do not
    // count, and a dr=3 in the path is ignored.
    const Row rows[] = {
        {"the page's copy", "https://v26/h/69a1fcd4/video/?a=1&dr=3&lr=superb",
         VideoMember::kDownload, true},
        {"the page's copy without markers", "https://v/x.mp4", VideoMember::kDownload, true},
        {"an API's video_high", "https://v3-dy-o/h/69a1fcd4/video/?a=1&dr=6",
         VideoMember::kCommentApiHigh, false},
        {"an API's video_high without markers", "https://v/x.mp4", VideoMember::kCommentApiHigh,
         false},
        {"an API's video_high that says it is marked", "https://v/x?lr=superb",
         VideoMember::kCommentApiHigh, true},
        {"the author's own copy", "https://v/x?dr=6", VideoMember::kAuthorsOwnCopy, false},
        {"the author's own copy marked", "https://v/x?a=1&dr=3", VideoMember::kAuthorsOwnCopy,
         true},
        {"unknown member, dr=3", "https://v/x?dr=3", VideoMember::kUnknown, true},
        {"unknown member, lr=superb first", "https://v/x?lr=superb&a=1", VideoMember::kUnknown,
         true},
        {"unknown member, dr=6", "https://v/x?a=1&dr=6#f", VideoMember::kUnknown, false},
        {"unknown member, no markers", "https://v/x?dr=0&lr=", VideoMember::kUnknown, std::nullopt},
        {"a marker's look-alike", "https://v/x?adr=3&lr=superbly", VideoMember::kUnknown,
         std::nullopt},
        {"markers in the path do not count", "https://v/dr=3/x", VideoMember::kUnknown,
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Comparing optionals, a verdict where none is expected fails just as a wrong verdict
        // does.
        EXPECT_EQ(WatermarkOf(row.url, row.member), row.watermarked);
    }
}

// As the rows show, the expiry is eight hex digits in either case, standing as the whole second
// path segment and ending at a slash or the query. Seven digits, a non-hex digit, the first
// segment, a look-alike inside the query, or an address without a scheme all give std::nullopt.
TEST(Address, ExpiryIsTheSecondPathSegmentInHex) {
    struct Row {
        const char* name;
        std::string_view url;
        std::optional<std::int64_t> expires;
    };
    const Row rows[] = {
        {"today's address",
         "https://v3-dy-o.zjcdn.com/0123456789abcdef0123456789abcdef/69a1fcd4/video/tos/cn/?a=1",
         0x69a1fcd4},
        {"upper-case digits", "https://v/h/69A1FCD4/video/x.mp4", 0x69a1fcd4},
        {"the segment ends the path", "https://v/h/69a1fcd4?a=1", 0x69a1fcd4},
        {"old address without one", "http://v3-ppx.ixigua.com/video/x.mp4?a=1", std::nullopt},
        {"seven digits", "https://v/h/69a1fcd/video/", std::nullopt},
        {"not hex", "https://v/h/69a1fczz/video/", std::nullopt},
        {"first segment only", "https://v/69a1fcd4/video/", std::nullopt},
        {"in the query", "https://v/x?t=/h/69a1fcd4/", std::nullopt},
        {"no scheme", "v/h/69a1fcd4/video/", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ExpiryOf(row.url), row.expires);
    }
}

// ---- The merge ---------------------------------------------------------------------------

VideoAddress Clean(std::string url) {
    // Clean and Marked set the verdict. Unknown leaves watermarked at its default, which the merge
    // rows expect to read as std::nullopt.
    return {.url = std::move(url), .watermarked = false};
}
VideoAddress Marked(std::string url) {
    return {.url = std::move(url), .watermarked = true};
}
VideoAddress Unknown(std::string url) {
    return {.url = std::move(url)};
}

// What a page answers for the work: the marked copy, the page's title as the fallback.
RouteFinding Page(std::string content = "标题", std::string id = std::string(kId)) {
    // The page's work has a title, two marked copies and its own cover. Its fallbackTitle is
    // expected to stand in when the title is empty.
    Work work{.title = std::move(content), .author = "作者", .itemId = std::move(id)};
    work.videos = {Marked("https://cdn/page1"), Marked("https://cdn/page2")};
    work.cover = "https://img/cover";
    return {.route = "page", .answer = {.work = work, .fallbackTitle = "页面标题"}};
}

// What a comment API answers: the clean copy.
RouteFinding Api(std::string_view route, std::string id = std::string(kId)) {
    // The API's work adds a commentAuthor, two clean copies and a cover that differs from the
    // page's, so a test can tell which cover won.
    Work work{
        .title = "标题", .author = "作者", .commentAuthor = "评论者", .itemId = std::move(id)};
    work.videos = {Clean("https://cdn/clean1"), Clean("https://cdn/clean2")};
    work.cover = "https://img/api-cover";
    return {.route = route, .answer = {.work = work}};
}

RouteFinding Nothing(std::string_view route) {
    // An empty answer carries no work. The rows expect such a route to be left out of routes.
    return {.route = route, .answer = {}};
}

// Findings are given in order. urls and marks are the expected merged addresses in order, route is
// the expected route field, routes lists the routes whose answers counted, and title is the
// expected title.
struct MergeRow {
    const char* name;
    std::vector<RouteFinding> findings;
    std::vector<std::string> urls;
    std::vector<std::optional<bool>> marks;
    std::string route;
    std::vector<std::string> routes;
    std::string title;
};

TEST(Merge, TakesTheCleanCopyFirstAndOnlyAnswersAboutTheLinksWork) {
    // An image post with no videos. The row expects the later API's clean copies to be left out,
    // yet app-api is still listed in routes.
    RouteFinding imagePost = Page();
    imagePost.answer.work->type = WorkType::kImages;
    imagePost.answer.work->videos.clear();
    imagePost.answer.work->images = {"https://img/1", "https://img/2"};
    // clean2 repeats an app-api address, and page1 repeats a page address but carries no verdict.
    // The row expects each address once, at its first place in the clean, then marked, then
    // unknown order, so page1 keeps the page's marked flag.
    RouteFinding duplicates = Api("h5-api");
    duplicates.answer.work->videos = {Clean("https://cdn/clean2"), Clean("https://cdn/clean3"),
                                      Unknown("https://cdn/page1")};
    RouteFinding unknownOnly = Nothing("detail");
    // A detail route with only an id and one address without a verdict. The row expects it after
    // the marked copies.
    unknownOnly.answer.work = Work{.itemId = std::string(kId)};
    unknownOnly.answer.work->videos = {Unknown("https://cdn/fallback1")};
    // An API answer whose itemId is empty. The merge is expected to take it as an answer about the
    // link's work.
    RouteFinding withoutId = Api("h5-api", "");

    // In the rows with videos, route names the finding that gave the first merged address, not the
    // first entry of routes. In the "both" row this is app-api even though page is listed first.
    const MergeRow rows[] = {
        {"page only: the marked copy, flagged",
         {Page(), Nothing("app-api"), Nothing("h5-api")},
         {"https://cdn/page1", "https://cdn/page2"},
         {true, true},
         "page",
         {"page"},
         "标题"},
        {"APIs only",
         {Nothing("page"), Api("app-api"), Api("h5-api")},
         {"https://cdn/clean1", "https://cdn/clean2"},
         {false, false},
         "app-api",
         {"app-api", "h5-api"},
         "标题"},
        {"both: clean first, then marked; the page's title and cover",
         {Page("页面上的标题"), Api("app-api"), Api("h5-api")},
         {"https://cdn/clean1", "https://cdn/clean2", "https://cdn/page1", "https://cdn/page2"},
         {false, false, true, true},
         "app-api",
         {"page", "app-api", "h5-api"},
         "页面上的标题"},
        {"neither", {Nothing("page"), Nothing("app-api"), Nothing("h5-api")}, {}, {}, "", {}, ""},
        {"an API about another work tells nothing",
         {Page(), Api("app-api", "7680000000000000002"), Nothing("h5-api")},
         {"https://cdn/page1", "https://cdn/page2"},
         {true, true},
         "page",
         {"page"},
         "标题"},
        {"a page about another work tells nothing",
         {Page("别的", "7680000000000000002"), Nothing("app-api"), Api("h5-api")},
         {"https://cdn/clean1", "https://cdn/clean2"},
         {false, false},
         "h5-api",
         {"h5-api"},
         "标题"},
        {"an id that is no id tells nothing",
         {Page("路径", "../evil id"), Nothing("app-api"), Nothing("h5-api")},
         {},
         {},
         "",
         {},
         ""},
        {"an answer without an id is taken as the link's",
         {Nothing("page"), Nothing("app-api"), withoutId},
         {"https://cdn/clean1", "https://cdn/clean2"},
         {false, false},
         "h5-api",
         {"h5-api"},
         "标题"},
        {"an address given twice stays at its first place; unknown ones last",
         {Page(), Api("app-api"), duplicates},
         {"https://cdn/clean1", "https://cdn/clean2", "https://cdn/clean3", "https://cdn/page1",
          "https://cdn/page2"},
         {false, false, false, true, true},
         "app-api",
         {"page", "app-api", "h5-api"},
         "标题"},
        {"marked before unknown",
         {Page(), Nothing("app-api"), Nothing("h5-api"), unknownOnly},
         {"https://cdn/page1", "https://cdn/page2", "https://cdn/fallback1"},
         {true, true, std::nullopt},
         "page",
         {"page", "detail"},
         "标题"},
        {"empty content: the page's title",
         {Page(""), Nothing("app-api"), Nothing("h5-api")},
         {"https://cdn/page1", "https://cdn/page2"},
         {true, true},
         "page",
         {"page"},
         "页面标题"},
        {"an image post: its pictures, no video",
         {imagePost, Api("app-api")},
         {},
         {},
         "page",
         {"page", "app-api"},
         "标题"},
    };
    for (const MergeRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The base Work carries only the link's itemId. Every field of the result is compared,
        // even when no finding counts.
        const Work work = MergeFindings(row.findings, {.itemId = std::string(kId)});
        std::vector<std::string> urls;
        std::vector<std::optional<bool>> marks;
        for (const VideoAddress& video : work.videos) {
            urls.push_back(video.url);
            marks.push_back(video.watermarked);
        }
        EXPECT_EQ(urls, row.urls);
        EXPECT_EQ(marks, row.marks);
        EXPECT_EQ(work.route, row.route);
        EXPECT_EQ(work.routes, row.routes);
        EXPECT_EQ(work.title, row.title);
        // itemId stays the link's in every row, including those where every finding was set aside.
        EXPECT_EQ(work.itemId, kId);
    }
}

TEST(Merge, EachTextComesFromTheFirstAnswerThatHasIt) {
    // The page's title, author and fallbackTitle are all cleared, so each of these texts has to
    // come from a later finding.
    RouteFinding page = Page("");
    page.answer.work->author.clear();
    page.answer.fallbackTitle.clear();
    RouteFinding api = Api("app-api");
    api.answer.work->title.clear();
    api.answer.fallbackTitle = "分享标题";
    RouteFinding images = Api("h5-api");
    images.answer.work->title.clear();
    images.answer.work->images = {"https://img/9"};
    // The cellId comes only from the base Work, since no finding sets one.
    const Work work =
        MergeFindings({page, api, images}, {.itemId = std::string(kId), .cellId = "5"});
    // No finding keeps a title, so the first non-empty fallbackTitle, the app-api's, becomes the
    // title.
    EXPECT_EQ(work.title, "分享标题");
    EXPECT_EQ(work.author, "作者");
    EXPECT_EQ(work.commentAuthor, "评论者");
    EXPECT_EQ(work.cover, "https://img/cover");
    EXPECT_EQ(work.cellId, "5");
    // The type stays the page's default video, although the h5-api finding adds images and its
    // images are taken.
    EXPECT_EQ(work.type, WorkType::kVideo);
    EXPECT_EQ(work.images, std::vector<std::string>{"https://img/9"});
}

}  // namespace
}  // namespace tarvo::resolve
