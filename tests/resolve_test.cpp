/*
 * Checks how pasted text becomes a request to a short-video service and how answers become a Work.
 * It covers finding an address in shared text, telling share links and item links apart on the
 * accepted hosts, building the share request, and reading ids from redirect Locations. It also
 * covers pulling RENDER_DATA elements from a page, lenient JSON reading, and whole Resolver runs
 * against a local sample service. The resolver tests share a fixture whose service records every
 * request, so they check both the Resolution and the paths asked, stage by stage. Resolve returns
 * a Resolution holding a Work, or a Failure with its text and network error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "resolve/answers.h"
#include "resolve/item_json.h"
#include "resolve/link.h"
#include "resolve/resolver.h"
#include "tests/support/certificate_file.h"
#include "tests/support/sample_service.h"
#include "tests/support/time_bound.h"

namespace tarvo::resolve {
namespace {

namespace codes = test::codes;
namespace today = test::today;

// ---- Link forms ---------------------------------------------------------------------------

TEST(Link, FindsTheAddressInWhatIsPasted) {
    // Each row gives pasted text and the link ExtractLink should return, or none. An address on
    // one of the service's hosts wins over an earlier foreign one, and with none on those hosts
    // the first address is taken. An address ends at full-width punctuation, a full-width comma or
    // Chinese text. A query, even one holding another address, stays part of its address. Text
    // without a scheme gives no link. The code's length is not checked at this step.
    struct Row {
        const char* name;
        std::string_view input;
        std::optional<std::string> link;
    };
    const Row rows[] = {
        {"bare share link", "https://h5.pipix.com/s/OI2PNF-T0Mc/",
         "https://h5.pipix.com/s/OI2PNF-T0Mc/"},
        {"share message with emoji",
         "Rosé发布了一篇皮皮虾视频，快来看吧！😆 https://h5.pipix.com/s/3asShh ，复制本条信息",
         "https://h5.pipix.com/s/3asShh"},
        {"code runs into Chinese text", "分享一个视频 https://h5.pipix.com/s/t4kb2cV7BB0/快来看！",
         "https://h5.pipix.com/s/t4kb2cV7BB0/"},
        {"long link keeps its query",
         "看 https://h5.pipix.com/ppx/item/7500000000000000001?app_id=1319&app=super。",
         "https://h5.pipix.com/ppx/item/7500000000000000001?app_id=1319&app=super"},
        {"scheme in capitals", "HTTPS://H5.PIPIX.COM/s/aBcD12/", "HTTPS://H5.PIPIX.COM/s/aBcD12/"},
        {"no address", "分享一个视频 h5.pipix.com/s/aBcD12", std::nullopt},
        {"the service's link after another site's",
         "https://example.com/x 和 https://h5.pipix.com/s/AbCdEf1/",
         "https://h5.pipix.com/s/AbCdEf1/"},
        {"the old host's link after another site's",
         "http://example.com/s/aBcD12/ http://h5.hulushequ.cn/item/66?cell_id=1",
         "http://h5.hulushequ.cn/item/66?cell_id=1"},
        {"none on the service's hosts: the first",
         "https://example.com/a，https://example.org/s/aBcD12/", "https://example.com/a"},
        {"an address in another's query is part of it",
         "https://example.com/?u=https://h5.pipix.com/s/AbCdEf1/ 看",
         "https://example.com/?u=https://h5.pipix.com/s/AbCdEf1/"},
        {"port 443 and a final dot are the host",
         "https://example.com/ https://h5.pipix.com.:443/s/AbCdEf1 快",
         "https://h5.pipix.com.:443/s/AbCdEf1"},
        {"a code too short, on the service's host",
         "https://example.com/ https://h5.pipix.com/s/aBcD1/。", "https://h5.pipix.com/s/aBcD1/"},
    };
    // The hosts are copied from the kServiceLinkHosts array into the vector form ExtractLink
    // takes.
    const std::vector<std::string> hosts(std::begin(kServiceLinkHosts),
                                         std::end(kServiceLinkHosts));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ExtractLink(row.input, hosts), row.link);
    }
}

TEST(Link, TellsTheServiceLinksApart) {
    // The last host carries a port, and then matches only with that port.
    const std::vector<std::string> hosts = {"h5.pipix.com", "h5.hulushequ.cn", "127.0.0.1:8443"};
    struct Row {
        const char* name;
        std::string_view url;
        bool accepted;
        std::string code;
        LinkIds ids;
    };
    // In these rows a share code of 6 to 11 letters, digits, underscores or hyphens is accepted; 5
    // or 12 characters are not. Item links give the item id from the path and cell_id from
    // anywhere in the query. The scheme's default port and a final dot on the host are dropped.
    // Another port, user info, a look-alike suffix, another path and an item path without digits
    // are refused.
    const Row rows[] = {
        {"share link, 11 characters",
         "https://h5.pipix.com/s/OI2PNF-T0Mc/",
         true,
         "OI2PNF-T0Mc",
         {}},
        {"share link without slash", "https://h5.pipix.com/s/3asShh", true, "3asShh", {}},
        {"share link on the old host", "http://h5.hulushequ.cn/s/aB_c-12/", true, "aB_c-12", {}},
        {"host in capitals", "https://H5.PIPIX.com/s/aBcD12/", true, "aBcD12", {}},
        {"configured host with port", "https://127.0.0.1:8443/s/aBcD12/", true, "aBcD12", {}},
        {"code too short", "https://h5.pipix.com/s/aBcD1/", false, "", {}},
        {"code too long", "https://h5.pipix.com/s/aBcD12345678/", false, "", {}},
        {"long link of today",
         "https://h5.pipix.com/ppx/item/7500000000000000001?app_id=1319&carrier_region=&region=",
         true,
         "",
         {"7500000000000000001", ""}},
        {"long link of old",
         "https://h5.pipix.com/item/"
         "6900000000000000001?cell_type=8&cell_id=6900000000000000002&app_id=0",
         true,
         "",
         {"6900000000000000001", "6900000000000000002"}},
        {"long link, cell id last",
         "https://h5.hulushequ.cn/item/"
         "6600000000000000001?user_id=1&cell_type=8&cell_id=1600000000000001",
         true,
         "",
         {"6600000000000000001", "1600000000000001"}},
        {"long link without query",
         "https://h5.pipix.com/ppx/item/7500000000000000001",
         true,
         "",
         {"7500000000000000001", ""}},
        {"port 443", "https://h5.pipix.com:443/s/aBcD12/", true, "aBcD12", {}},
        {"port 80 after http", "http://h5.pipix.com:80/s/aBcD12/", true, "aBcD12", {}},
        {"a final dot", "https://h5.pipix.com./s/aBcD12", true, "aBcD12", {}},
        {"both", "https://h5.pipix.com.:443/s/aBcD12/", true, "aBcD12", {}},
        {"another port is another host", "https://h5.pipix.com:8443/s/aBcD12/", false, "", {}},
        {"port 80 after https", "https://h5.pipix.com:80/s/aBcD12/", false, "", {}},
        {"another site", "https://www.example.com/s/aBcD12/", false, "", {}},
        {"a look-alike host", "https://h5.pipix.com.example.com/s/aBcD12/", false, "", {}},
        {"user info in the address", "https://h5.pipix.com@example.com/s/aBcD12/", false, "", {}},
        {"another path of the service", "https://h5.pipix.com/about", false, "", {}},
        {"item path without digits", "https://h5.pipix.com/ppx/item/abc", false, "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A rejected address gives no link, so the field checks run only for accepted rows.
        const std::optional<ServiceLink> link = ParseServiceLink(row.url, hosts);
        ASSERT_EQ(link.has_value(), row.accepted);
        if (!link) continue;
        EXPECT_EQ(link->shareCode, row.code);
        EXPECT_EQ(link->ids, row.ids);
    }
}

// A share link is asked over https, on its host as asked or the host that stands in for
// the service, at its path exactly as pasted.
TEST(Link, AsksAShareLinkOverHttpsAtItsPathAsPasted) {
    const std::vector<std::string> hosts = {"h5.pipix.com", "127.0.0.1:8443"};
    struct Row {
        const char* name;
        std::string_view url;
        std::string_view stand;  // a host standing in for the service; empty: none
        std::string_view request;
    };
    // In these rows the request always uses lower-case https, drops port 443 and a final dot, and
    // keeps or omits the trailing slash as pasted. Giving another host replaces only the host.
    const Row rows[] = {
        {"as pasted", "https://h5.pipix.com/s/aBcD12/", "", "https://h5.pipix.com/s/aBcD12/"},
        {"without its slash", "https://h5.pipix.com/s/aBcD12", "", "https://h5.pipix.com/s/aBcD12"},
        {"http asked over https", "http://h5.pipix.com/s/aBcD12/", "",
         "https://h5.pipix.com/s/aBcD12/"},
        {"port 443 and a final dot dropped", "HTTPS://h5.pipix.com.:443/s/aBcD12", "",
         "https://h5.pipix.com/s/aBcD12"},
        {"a stand-in keeps the slash away", "https://h5.pipix.com/s/aBcD12", "127.0.0.1:8443",
         "https://127.0.0.1:8443/s/aBcD12"},
        {"a stand-in keeps the slash", "http://h5.pipix.com/s/aBcD12/", "127.0.0.1:8443",
         "https://127.0.0.1:8443/s/aBcD12/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<ServiceLink> link = ParseServiceLink(row.url, hosts);
        ASSERT_TRUE(link && link->IsShareLink());
        // An empty stand means the link's own host is used, as ParseServiceLink stored it.
        EXPECT_EQ(ShareRequest(*link, row.stand.empty() ? std::string_view(link->host) : row.stand),
                  row.request);
    }
}

TEST(Link, ReadsTheIdsOfEveryRedirectForm) {
    struct Row {
        const char* name;
        std::string_view location;
        std::optional<LinkIds> ids;
    };
    // Locations come in absolute form on either item path and either host, or as relative paths,
    // and cell_id is read from the query wherever it sits. A cell_id after # is not read. A
    // Location with no item path, or one without a leading slash, gives none.
    const Row rows[] = {
        {"2019-2020, a work",
         "https://h5.pipix.com/item/6900000000000000001?app_id=1319&app=super&timestamp=1600000000"
         "&user_id=10000000009&carrier_region=cn&region=cn&language=zh&utm_source=weixin",
         LinkIds{"6900000000000000001", ""}},
        {"2021, a shared comment",
         "https://h5.pipix.com/item/6900000000000000001?cell_type=8&cell_id=6900000000000000002"
         "&carrier_region=cn&region=cn&language=zh&app_id=0",
         LinkIds{"6900000000000000001", "6900000000000000002"}},
        {"today",
         "https://h5.pipix.com/ppx/item/"
         "7500000000000000001?app_id=1319&app=super&timestamp=1750000000"
         "&user_id=20000000009&carrier_region=&region=&language=&utm_source=weixin",
         LinkIds{"7500000000000000001", ""}},
        {"old host, cell id last",
         "https://h5.hulushequ.cn/item/6600000000000000001?user_id=10000000009&cell_type=8"
         "&cell_id=1600000000000001",
         LinkIds{"6600000000000000001", "1600000000000001"}},
        {"relative", "/ppx/item/7500000000000000001?app_id=1319",
         LinkIds{"7500000000000000001", ""}},
        {"relative, old path", "/item/7500000000000000001", LinkIds{"7500000000000000001", ""}},
        {"a fragment is not the query", "/ppx/item/75#cell_id=9", LinkIds{"75", ""}},
        {"no work named", "https://h5.pipix.com/ppx/home?cell_id=5", std::nullopt},
        {"not an address", "item/7500000000000000001", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IdsFromLocation(row.location), row.ids);
    }
}

TEST(SharePage, FindsTheRenderDataElementsInAnyAttributeOrder) {
    struct Row {
        const char* name;
        std::string_view html;
        std::vector<std::string> data;
    };
    // RenderData returns the content of each script element whose id is exactly RENDER_DATA, in
    // page order, whatever the quotes, tag case or attribute order. Decoys with a longer id or a
    // data-id attribute are skipped. Encoded content is percent-decoded, twice for content encoded
    // twice, while plain JSON keeps its own percent signs and stray percent escapes stay as
    // written. An element that is never closed yields nothing.
    const Row rows[] = {
        {"id last",
         R"(<script src="a.js"></script><script type="application/json" id="RENDER_DATA">%7B%7D</script>)",
         {"{}"}},
        {"id first, single quotes",
         "<script id='RENDER_DATA' type='application/json'>%22%E7%9A%AE%22</script>",
         {"\"皮\""}},
        {"unquoted, upper-case tag", "<SCRIPT nonce=x id=RENDER_DATA>%5B1%5D</SCRIPT>", {"[1]"}},
        {"a decoy id comes first",
         R"(<script id="RENDER_DATA_OLD">1</script><script data-id="RENDER_DATA">2</script><script id="RENDER_DATA">3</script>)",
         {"3"}},
        {"plain JSON keeps its own percent signs",
         R"(<script id="RENDER_DATA">{"u":"https://v/?s=a%3D%2F","t":"100%25"}</script>)",
         {R"({"u":"https://v/?s=a%3D%2F","t":"100%25"})"}},
        {"encoded twice",
         R"(<script id="RENDER_DATA"> %257B%2522t%2522%253A1%257D</script>)",
         {R"( {"t":1})"}},
        {"encoded, a lone percent stays",
         R"(<script id="RENDER_DATA">%22a+b%zz%2</script>)",
         {"\"a+b%zz%2"}},
        {"every element, in order",
         R"(<script id="RENDER_DATA"></script><p>x</p><script id="RENDER_DATA">%7B%7D</script>)",
         {"", "{}"}},
        {"a challenge page", R"(<script id="challenge">{}</script>)", {}},
        {"unclosed element", R"(<script id="RENDER_DATA">%7B)", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RenderData(row.html), row.data);
    }
}

TEST(ItemJson, ABadCharacterBecomesAReplacementAndTheRestIsKept) {
    struct Row {
        const char* name;
        std::string json;
        std::optional<std::string> title;  // none: not JSON
    };
    // In these rows ParseLeniently puts U+FFFD in place of each unpaired surrogate escape and each
    // byte that is not valid UTF-8, and keeps the rest. A valid pair and an escaped backslash
    // before u are left as they are. Text that is not JSON, or that has an invalid escape, is
    // still discarded.
    const Row rows[] = {
        {"a lone high surrogate", R"({"t":"好看\ud83d"})", "好看\uFFFD"},
        {"a lone high surrogate before another escape", R"({"t":"\ud83d\u0041"})", "\uFFFDA"},
        {"a lone low surrogate", R"({"t":"\udc1f!"})", "\uFFFD!"},
        {"a pair stays", R"({"t":"\ud83d\udc1f"})", "🐟"},
        {"an escaped backslash before u is text", R"({"t":"\\ud83d"})", "\\ud83d"},
        {"raw bytes that are not UTF-8", "{\"t\":\"a\xff\xc0\xafz\"}", "a\uFFFD\uFFFD\uFFFDz"},
        {"a sequence cut short", "{\"t\":\"\xe7\x9a\"}", "\uFFFD"},
        {"not JSON all the same", R"({"t":"a)", std::nullopt},
        {"a bad escape stays bad", R"({"t":"\x41"})", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Json json = ParseLeniently(row.json);
        if (!row.title) {
            // A discarded value marks text that could not be read as JSON at all.
            EXPECT_TRUE(json.is_discarded());
            continue;
        }
        ASSERT_FALSE(json.is_discarded());
        EXPECT_EQ(TextOf(At(&json, {"t"})), *row.title);
    }
}

TEST(ItemJson, AnAnswerWithNothingInItIsNone) {
    struct Row {
        const char* name;
        long status;
        std::string body;
        bool holds;
    };
    // In these rows ParseAnswer holds a value for a 200 answer whose body is a non-empty JSON
    // object with status_code 0 as a number, or with no status_code. An error code, a code written
    // as text, an empty object, an array, null, HTML, cut-off JSON or a bare number give none, as
    // does any status other than 200.
    const Row rows[] = {
        {"an answer", 200, R"({"status_code":0,"data":{"x":1}})", true},
        {"an answer without status_code", 200, R"({"ppxItemDetail":{}})", true},
        {"an error", 200, R"({"status_code":11001,"message":"invalid param","data":null})", false},
        {"status_code as text", 200, R"({"status_code":"0","data":{}})", false},
        {"empty array", 200, "[]", false},
        {"null", 200, "null", false},
        {"empty object", 200, "{}", false},
        {"HTML", 200, "<html><body>验证中</body></html>", false},
        {"cut short", 200, R"({"status_code":0,"data":{"cell_comments":[)", false},
        {"a number", 200, "42", false},
        {"invalid UTF-8 is read leniently", 200, "{\"title\":\"\xff\xfe\"}", true},
        {"not 200", 503, R"({"status_code":0,"data":{"x":1}})", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        net::Result result;
        // Only the status and body of the result are filled in.
        result.response.status = row.status;
        result.response.body = row.body;
        EXPECT_EQ(ParseAnswer(result).has_value(), row.holds);
    }
}

TEST(ItemJson, KeepsIdsAsTextAndReadsNoIdFromAFloat) {
    // 7680000000000000001 is above 2^53, where a double stops holding every integer exactly, so
    // the id must be kept as its digit text. Both authors have the id 2.0e10 written as a float.
    // Reading ids that way would make the comment's author match and pull its video into the work,
    // which the test rules out.
    const Json item = Json::parse(
        R"({"item_id":7680000000000000001,"author":{"id":2.0e10,"name":"a"},)"
        R"("comments":[{"item":{"author":{"id":2.0e10},"video":{"video_high":{"url_list":[{"url":"x"}]}}}}]})");
    const Work work = ReadItem(item);
    EXPECT_EQ(work.itemId, "7680000000000000001");
    EXPECT_TRUE(work.videos.empty()) << "an author id read through a double matched";
}

// ---- The resolver against the sample service ----------------------------------------------

class ResolverTest : public ::testing::Test {
  protected:
    ResolverOptions Options() {
        // The web and API hosts both point at the sample service, whose certificate is trusted
        // through the CA file.
        return {.webHost = service.Host(),
                .apiHost = service.Host(),
                .net = {.caFile = ca.Path(), .connectTimeout = std::chrono::seconds(10)}};
    }
    // Only the request targets, path and query, are collected, in the order the service recorded
    // them.
    std::vector<std::string> Targets() const {
        std::vector<std::string> targets;
        for (const auto& request : service.Requests()) targets.push_back(request.target);
        return targets;
    }
    std::string At(std::string_view path) const {
        std::string url = "https://" + service.Host();
        return url.append(path);
    }

    // service is declared before ca, and members are built in declaration order, so the
    // certificate exists when ca is made from it.
    test::SampleService service;
    test::CertificateFile ca{service.CertificatePem()};
};

// The file names of `videos` ("clean1.mp4") with their marking, to compare in one line.
std::vector<std::pair<std::string, std::optional<bool>>> Copies(
    const std::vector<VideoAddress>& videos) {
    std::vector<std::pair<std::string, std::optional<bool>>> copies;
    for (const VideoAddress& video : videos) {
        const std::string path = video.url.substr(0, video.url.find('?'));
        copies.emplace_back(path.substr(path.rfind('/') + 1), video.watermarked);
    }
    return copies;
}

// The paths asked after the share link, stage by stage: the routes of one stage are asked
// at once, so their order within it is not fixed.
std::vector<std::vector<std::string>> Stages(const std::vector<test::RecordedRequest>& requests,
                                             size_t from, const std::vector<size_t>& sizes) {
    // Every /ppx/item/ target shrinks to that prefix, so item ids and queries do not matter; other
    // targets keep only their path.
    std::vector<std::string> asked;
    for (size_t i = from; i < requests.size(); ++i) {
        const std::string& target = requests[i].target;
        asked.push_back(target.rfind("/ppx/item/", 0) == 0 ? "/ppx/item/"
                                                           : target.substr(0, target.find('?')));
    }
    std::vector<std::vector<std::string>> stages;
    size_t at = 0;
    // Each size takes the next slice of the asked paths, clamped to their end, and sorts it. For
    // example, sizes {3, 2} over six paths give two sorted stages and a last, unsorted stage
    // holding the sixth, so an extra request shows up as an extra stage.
    for (const size_t size : sizes) {
        std::vector<std::string> stage(
            asked.begin() + static_cast<std::ptrdiff_t>(std::min(at, asked.size())),
            asked.begin() + static_cast<std::ptrdiff_t>(std::min(at + size, asked.size())));
        std::sort(stage.begin(), stage.end());
        stages.push_back(std::move(stage));
        at += size;
    }
    if (at < asked.size())
        stages.emplace_back(asked.begin() + static_cast<std::ptrdiff_t>(at), asked.end());
    return stages;
}

// These are the paths of the item page, the app comment API and the h5 comment API.
const std::string kPage = "/ppx/item/";
const std::string kApp = "/bds/cell/cell_comment/";
const std::string kH5 = "/bds/cell/cell_h5_comment/";
// The three routes of today, as Stages sorts them.
const std::vector<std::string> kTodaysStage = {kApp, kH5, kPage};

TEST_F(ResolverTest, EveryFormOfTodaysLinksGivesTheCleanCopyFirst) {
    const Resolver resolver(Options());
    struct Row {
        const char* name;
        std::string input;
    };
    // Each form of a current link must resolve the same video with all three routes answering and
    // app-api chosen. The forms are absolute and relative Location, a lower-case header name, two
    // hops, no trailing slash, http, surrounding text and the long item link.
    const Row rows[] = {
        {"absolute Location", service.ShareLink(codes::kToday)},
        {"relative Location", service.ShareLink(codes::kTodayRelative)},
        {"lower-case header name", service.ShareLink(codes::kTodayLowerCase)},
        {"two hops", service.ShareLink(codes::kTodayTwoHops)},
        {"without trailing slash", At("/s/" + std::string(codes::kToday))},
        {"http:// asked over https",
         "http://" + service.Host() + "/s/" + std::string(codes::kToday)},
        {"after another site's link",
         "https://example.com/x 和 " + service.ShareLink(codes::kToday) + " 快来看！"},
        {"inside a share message",
         "分享一个视频 " + service.ShareLink(codes::kToday) + " 快来看！"},
        {"long link",
         At("/ppx/item/" + std::string(today::kVideoItemId) + "?app_id=1319&app=super")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // start is taken before Resolve, so the expiry bounds below hold however long the call
        // takes.
        const auto start = std::chrono::system_clock::now();
        const Resolution r = resolver.Resolve(row.input);
        ASSERT_TRUE(r.Found()) << FailureText(r);
        const Work& w = *r.work;
        EXPECT_EQ(w.route, "app-api");
        EXPECT_EQ(w.routes, (std::vector<std::string>{"page", "app-api", "h5-api"}));
        EXPECT_EQ(w.itemId, today::kVideoItemId);
        EXPECT_EQ(w.title, today::kTitle);
        EXPECT_EQ(w.author, today::kAuthor);
        EXPECT_EQ(w.commentAuthor, "");
        EXPECT_EQ(w.type, WorkType::kVideo);
        // Both APIs give the same clean pair: each address once.
        EXPECT_EQ(Copies(w.videos), (decltype(Copies(w.videos)){{"clean1.mp4", false},
                                                                {"clean2.mp4", false},
                                                                {"page1.mp4", true},
                                                                {"page2.mp4", true}}));
        // Each address lives an hour from the answer, and says so.
        const auto now =
            std::chrono::duration_cast<std::chrono::seconds>(start.time_since_epoch()).count();
        for (const VideoAddress& video : w.videos) {
            ASSERT_TRUE(video.expires.has_value()) << video.url;
            // The window runs from 5 s before to 60 s after an hour from start: a start of 1000
            // gives 4595 to 4660.
            EXPECT_GE(*video.expires, now + 3600 - 5) << video.url;
            EXPECT_LE(*video.expires, now + 3600 + 60) << video.url;
        }
        // The cover keeps its query's percent-encoding, %2B, exactly as served.
        EXPECT_EQ(w.cover, At("/img/cover.jpeg?x-expires=1800000000&x-signature=abc%2Bdef"));
    }
}

TEST_F(ResolverTest, EachRouteGivesItsPartAndTheMergeTakesTheBest) {
    const Resolver resolver(Options());
    using CopyList = decltype(Copies({}));
    struct Row {
        const char* name;
        std::string_view code;
        std::string route;
        std::vector<std::string> routes;
        std::string itemId;
        std::string title;
        std::string commentAuthor;
        WorkType type;
        CopyList videos;
        std::vector<std::string> images;
        std::vector<std::vector<std::string>> stages;  // the paths asked, stage by stage
    };
    // The work's own copy among its comments (clean) before the API's marked addresses.
    const CopyList apiVideos = {
        {"clean1.mp4", false}, {"clean2.mp4", false}, {"marked1.mp4", true}, {"marked2.mp4", true}};
    // Each row resolves one code and checks the route that won, the routes that gave anything, the
    // work's fields, its copies and images, and the paths asked after the share link, stage by
    // stage.
    const Row rows[] = {
        {"image post on its page",
         codes::kTodayImages,
         "page",
         {"page"},
         std::string(today::kImageItemId),
         std::string(today::kImageTitle),
         "",
         WorkType::kImages,
         {},
         {At("/img/1.jpeg?x-expires=1800000000"), At("/img/2.jpeg?x-expires=1800000000"),
          At("/img/3.jpeg?x-expires=1800000000")},
         {kTodaysStage}},
        {"a work without comments: the page's marked copy, flagged",
         codes::kTodayNoComments,
         "page",
         {"page"},
         std::string(today::kNoCommentsItemId),
         std::string(today::kTitle),
         "",
         WorkType::kVideo,
         {{"page1.mp4", true}, {"page2.mp4", true}},
         {},
         {kTodaysStage}},
        {"empty content and the share phrase: the page's title",
         codes::kTodayNoContent,
         "page",
         {"page"},
         std::string(today::kNoContentItemId),
         std::string(today::kNoContentTitle),
         "",
         WorkType::kVideo,
         {{"page1.mp4", true}, {"page2.mp4", true}},
         {},
         {kTodaysStage}},
        {"a lone surrogate and a bad byte in the title keep the work",
         codes::kTodayBrokenText,
         "page",
         {"page"},
         std::string(today::kBrokenTextItemId),
         std::string(today::kBrokenContentRead),
         "",
         WorkType::kVideo,
         {{"page1.mp4", true}, {"page2.mp4", true}},
         {},
         {kTodaysStage}},
        {"challenge page, then the app API, clean copy first",
         codes::kTodayChallenge,
         "app-api",
         {"app-api"},
         std::string(today::kApiItemId),
         std::string(today::kTitle),
         "",
         WorkType::kVideo,
         apiVideos,
         {},
         {kTodaysStage}},
        {"a shared comment names its author",
         codes::kTodayComment,
         "app-api",
         {"app-api"},
         std::string(today::kApiItemId),
         std::string(today::kTitle),
         std::string(today::kCommentAuthor),
         WorkType::kVideo,
         apiVideos,
         {},
         {kTodaysStage}},
        {"no comments in the app API, the h5 API has it",
         codes::kTodayH5,
         "h5-api",
         {"h5-api"},
         std::string(today::kH5ItemId),
         std::string(today::kTitle),
         "",
         WorkType::kVideo,
         {{"h5-1.mp4", true}, {"h5-2.mp4", true}},
         {},
         {kTodaysStage}},
        {"the 2020 generation, by both detail endpoints at once",
         codes::kSample,
         "detail",
         {"detail"},
         std::string(test::sample::kItemId),
         std::string(test::sample::kTitle),
         std::string(test::sample::kUser),
         WorkType::kVideo,
         {{"fallback1.mp4", std::nullopt},
          {"fallback2.mp4", std::nullopt},
          {"high1.mp4", std::nullopt},
          {"high2.mp4", std::nullopt},
          {"origin1.mp4", std::nullopt},
          {"origin2.mp4", std::nullopt},
          {"download1.mp4", std::nullopt},
          {"download2.mp4", std::nullopt}},
         {},
         {kTodaysStage, {"/bds/webapi/cell/detail/", "/bds/webapi/item/detail/"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Requests are counted before Resolve, and before + 1 skips this row's share-link request,
        // so only the route paths are staged.
        const size_t before = service.Requests().size();
        const Resolution r = resolver.Resolve(service.ShareLink(row.code));
        ASSERT_TRUE(r.Found()) << FailureText(r);
        const Work& w = *r.work;
        EXPECT_EQ(w.route, row.route);
        EXPECT_EQ(w.routes, row.routes);
        EXPECT_EQ(w.itemId, row.itemId);
        EXPECT_EQ(w.title, row.title);
        EXPECT_EQ(w.commentAuthor, row.commentAuthor);
        EXPECT_EQ(w.type, row.type);
        EXPECT_EQ(Copies(w.videos), row.videos);
        EXPECT_EQ(w.images, row.images);
        EXPECT_FALSE(w.cover.empty());
        std::vector<size_t> sizes;
        // Stage sizes come from the expected stages, so any request beyond them turns into an
        // unexpected last stage and fails the comparison.
        for (const auto& stage : row.stages) sizes.push_back(stage.size());
        EXPECT_EQ(Stages(service.Requests(), before + 1, sizes), row.stages);
    }
}

TEST_F(ResolverTest, EveryFormOfPageDataIsRead) {
    const Resolver resolver(Options());
    // Each code serves its page data in another form; every form must give the same title and end
    // with the page's second marked copy.
    for (const std::string_view code : {codes::kToday, codes::kTodayPlainPage,
                                        codes::kTodayTwicePage, codes::kTodaySecondElement}) {
        SCOPED_TRACE(code);
        const Resolution r = resolver.Resolve(service.ShareLink(code));
        ASSERT_TRUE(r.Found()) << FailureText(r);
        EXPECT_EQ(r.work->title, today::kTitle);
        ASSERT_FALSE(r.work->videos.empty());
        const std::string& marked = r.work->videos.back().url;
        EXPECT_NE(marked.find("/page2.mp4?"), std::string::npos) << marked;
        // The page's own percent-encoded characters stay as the service wrote them.
        EXPECT_NE(marked.find("&cd=0%7C0%7C0%7C0&"), std::string::npos) << marked;
        EXPECT_NE(marked.find("&rc=aGk%3D&"), std::string::npos) << marked;
    }
}

TEST_F(ResolverTest, APageAboutAnotherWorkIsNotTaken) {
    const Resolver resolver(Options());
    // The page for this code names another work, so it is not taken, and with nothing else found
    // the failure is kNothingFound.
    const Resolution r = resolver.Resolve(service.ShareLink(codes::kTodayOtherWork));
    EXPECT_FALSE(r.Found()) << "took " << r.work->itemId;
    EXPECT_EQ(r.failure, Failure::kNothingFound);
}

TEST_F(ResolverTest, TheDetailRouteReadsAsTheWindowDoesAndKeepsEmoji) {
    const Resolution r = Resolver(Options()).Resolve(service.ShareLink(codes::kSample));
    ASSERT_TRUE(r.Found());
    ASSERT_GE(r.work->videos.size(), 2u);
    // The first two addresses are the service's download addresses 1 and 2, and the work also
    // keeps the sample's cell id.
    EXPECT_EQ(r.work->videos[0].url, service.DownloadUrl(1));
    EXPECT_EQ(r.work->videos[1].url, service.DownloadUrl(2));
    EXPECT_EQ(r.work->cellId, test::sample::kCellId);
}

TEST_F(ResolverTest, AWorkFoundNowhereIsNothingFound) {
    const Resolver resolver(Options());
    // The 500 ms bound shows the routes that find nothing end promptly instead of waiting out
    // time-outs.
    const auto start = std::chrono::steady_clock::now();
    const Resolution r = resolver.Resolve(service.ShareLink(codes::kTodayNowhere));
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              test::Bound(std::chrono::milliseconds(500)));
    EXPECT_FALSE(r.Found());
    EXPECT_EQ(r.failure, Failure::kNothingFound);
    // Share link, page, app API, h5 API, item detail; no cell to ask about.
    EXPECT_EQ(service.Requests().size(), 5u);
}

TEST_F(ResolverTest, FailuresAreClassifiedAndForeignLinksCostNoRequest) {
    const Resolver resolver(Options());
    struct Row {
        const char* name;
        std::string input;
        Failure failure;
    };
    // Only the unknown code on the service's host reaches the network, with its share-link request
    // alone. Every other row fails on the text, so the service records 1 request in all.
    const Row rows[] = {
        {"no link", "分享一个视频，快来看！", Failure::kNoLink},
        {"another site", "https://www.example.com/s/aBcD12/", Failure::kForeignLink},
        {"a share link the service does not know", service.ShareLink("Unknown01"),
         Failure::kNothingFound},
        {"a code of 5 characters", At("/s/aBcD1/"), Failure::kNotAWorkLink},
        {"a code of 12 characters", "https://h5.pipix.com/s/aBcD12345678", Failure::kNotAWorkLink},
        {"a code of 5 characters after another site's link",
         "https://example.com/s/aBcD12/ https://h5.pipix.com.:443/s/aBcD1/",
         Failure::kNotAWorkLink},
        {"another page of the service", "https://h5.pipix.com/ppx/home", Failure::kNotAWorkLink},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Resolution r = resolver.Resolve(row.input);
        EXPECT_EQ(r.failure, row.failure);
        EXPECT_FALSE(FailureText(r).empty());
        // Each kNotAWorkLink failure names its reason in the failure text.
        if (row.failure == Failure::kNotAWorkLink) {
            EXPECT_NE(FailureText(r).find("a link of the service that is not a share link"),
                      std::string::npos);
        }
    }
    EXPECT_EQ(service.Requests().size(), 1u);
}

TEST(Resolver, AServiceThatCannotBeReachedSaysWhy) {
    // Nothing listens on port 1 of the loopback.
    const std::string host = "127.0.0.1:1";
    // Both a share link and an item link fail at connect, giving kUnreachable, a connect error
    // kind and text saying the service could not be reached.
    const Resolver resolver({.webHost = host, .apiHost = host});
    for (const std::string& link :
         {"https://" + host + "/s/aBcD12/", "https://" + host + "/ppx/item/75"}) {
        SCOPED_TRACE(link);
        const Resolution r = resolver.Resolve(link);
        EXPECT_EQ(r.failure, Failure::kUnreachable);
        EXPECT_EQ(r.netError.kind, net::ErrorKind::kConnect);
        EXPECT_NE(FailureText(r).find("could not be reached"), std::string::npos);
    }
}

TEST_F(ResolverTest, AHostOverrideSendsEveryRequestToIt) {
    ResolverOptions options = Options();
    options.webHost = "h5.pipix.com";
    options.apiHost = "api.pipix.com";
    // With hostOverride set, every request goes to the service, even for links that name other
    // hosts or the old host.
    options.hostOverride = service.Host();
    const Resolver resolver(options);
    for (std::string_view code : {codes::kToday, codes::kTodayH5}) {
        const Resolution r = resolver.Resolve("https://h5.pipix.com/s/" + std::string(code) + "/");
        EXPECT_TRUE(r.Found()) << code << ": " << FailureText(r);
    }
    // The share link's path goes to the stand-in exactly as pasted, over https.
    for (const std::string_view form :
         {"http://h5.pipix.com:80/s/", "https://h5.pipix.com.:443/s/"}) {
        SCOPED_TRACE(form);
        const size_t before = service.Requests().size();
        const Resolution r = resolver.Resolve(std::string(form) + std::string(codes::kToday));
        EXPECT_TRUE(r.Found()) << FailureText(r);
        ASSERT_GT(service.Requests().size(), before);
        // The first request recorded after before is the share request; its target keeps the
        // pasted path with no trailing slash, and the port and final dot are gone.
        EXPECT_EQ(service.Requests()[before].target, "/s/" + std::string(codes::kToday));
    }
    const Resolution old =
        resolver.Resolve("https://h5.hulushequ.cn/ppx/item/" + std::string(today::kVideoItemId));
    EXPECT_TRUE(old.Found());
}

TEST_F(ResolverTest, CertificatesAreCheckedUnlessTrustedOrSkipped) {
    struct Row {
        const char* name;
        net::ClientOptions net;
        bool found;
    };
    // Without a CA file the system's store is used, and the service's certificate fails. A CA file
    // that does not exist also ends as a TLS error, while trusting the certificate or skipping the
    // check both succeed.
    const Row rows[] = {
        {"the system's store does not know the service", {}, false},
        {"its certificate as the CA file", {.caFile = ca.Path()}, true},
        {"insecure", {.insecure = true}, true},
        {"a CA file that is missing", {.caFile = "/nonexistent/ca.pem"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResolverOptions options = Options();
        options.net = row.net;
        // A new Resolver for each row makes that row's network options take effect.
        const Resolution r = Resolver(options).Resolve(service.ShareLink(codes::kToday));
        EXPECT_EQ(r.Found(), row.found);
        if (!row.found) {
            EXPECT_EQ(r.failure, Failure::kUnreachable);
            EXPECT_EQ(r.netError.kind, net::ErrorKind::kTls) << r.netError.text;
        }
    }
}

TEST_F(ResolverTest, OneResolverSharesItsConnectionsAcrossThreads) {
    const Resolver resolver(Options());
    constexpr int kThreads = 4;
    constexpr int kLinksEach = 6;
    std::vector<std::thread> threads;
    std::atomic<int> found = 0;
    // Four threads each resolve six links through one Resolver.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kLinksEach; ++i) {
                if (resolver.Resolve(service.ShareLink(codes::kToday)).Found()) ++found;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(found, kThreads * kLinksEach);
    // Each resolve makes four requests (share link, page, app API, h5 API), so 4 × 4 × 6 = 96 in
    // all.
    EXPECT_EQ(service.Requests().size(), 4u * kThreads * kLinksEach);
    // Each thread needs three connections at a time; a few more may open while they race.
    EXPECT_LE(service.ConnectionCount(), 4 * kThreads);
}

}  // namespace
}  // namespace tarvo::resolve
