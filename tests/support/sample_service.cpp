/*
 * An HTTPS TestServer whose Answer routes each request by path to canned answers. The answers are
 * built from fixture files whose placeholders are filled with the Host the client sent. Two kinds
 * of share link are served. The Variant table redirects "/s/CODE/" to "/item/…" and feeds the web
 * detail endpoints. The TodayVariant and TodayWork tables drive redirects to "/ppx/item/…" pages,
 * the comment APIs and expiring video addresses. After routing, a 200 answer on a video path is
 * cut to its Range, and the options add a delay and slow pieces for the whole video. Fixtures load
 * once.
 */
#include "tests/support/sample_service.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace tarvo::test {
namespace {

// Every fixture names the server through this placeholder, which is replaced by the host the
// request used.
constexpr std::string_view kHostPlaceholder = "{{host}}";
constexpr std::string_view kJson = "Content-Type: application/json; charset=utf-8";
constexpr std::string_view kHtml = "Content-Type: text/html; charset=utf-8";
// The size of Video(); VideoFile's reset point for "cut" files is also derived from it.
constexpr std::size_t kVideoBytes = 512 * 1024;

// How a Variant's item detail answer is spoilt, or kUsual for a clean one.
enum class Kind { kUsual, kOneUrl, kNullFallback, kZeroByte, kError, kNotJson, kCutVideo };

// A share code of the older kind. withCell adds a cell_id to its redirect, and upperHost writes
// the redirect's host in capitals.
struct Variant {
    std::string_view code;
    std::string_view itemId;
    Kind kind;
    bool withCell = true;
    bool upperHost = false;
};

// ByCode and ByItemId scan this table in order and return the first match, so every code and item
// id must appear once for its row to be reachable.
constexpr std::array kVariants = {
    Variant{codes::kSample, sample::kItemId, Kind::kUsual},
    Variant{codes::kNoCell, sample::kItemId, Kind::kUsual, false},
    Variant{codes::kUpperHost, sample::kItemId, Kind::kUsual, true, true},
    Variant{codes::kOneUrl, "7301234567890123457", Kind::kOneUrl},
    Variant{codes::kNullFallback, "7301234567890123458", Kind::kNullFallback},
    Variant{codes::kZeroByte, "7301234567890123459", Kind::kZeroByte},
    Variant{codes::kError, "7301234567890123460", Kind::kError},
    Variant{codes::kNotJson, "7301234567890123461", Kind::kNotJson},
    Variant{codes::kCutVideo, "7301234567890123462", Kind::kCutVideo},
};

// TARVO_FIXTURE_DIR names the fixture directory. The binary read keeps bytes as stored, and a
// missing file throws with its path.
std::string ReadFixture(std::string_view name) {
    const std::string path = std::string(TARVO_FIXTURE_DIR) + "/" + std::string(name);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read fixture " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each member is read by its own initializer, so building a Fixtures reads all ten files and
// throws if any one is missing.
struct Fixtures {
    std::string pageVideo = ReadFixture("today/page_video.json");
    std::string pageImages = ReadFixture("today/page_images.json");
    std::string apiVideo = ReadFixture("today/api_video.json");
    std::string appApi = ReadFixture("today/app_api.json");
    std::string h5Api = ReadFixture("today/h5_api.json");
    std::string item = ReadFixture("item_detail.json");
    std::string itemOneUrl = ReadFixture("item_detail_one_url.json");
    std::string itemNullFallback = ReadFixture("item_detail_null_fallback.json");
    std::string cell = ReadFixture("cell_detail.json");
    std::string error = ReadFixture("error_invalid_param.json");
};

const Fixtures& LoadedFixtures() {
    // A function-local static is built once, even when several threads call at the same time. If
    // loading throws, the next call tries again.
    static const Fixtures fixtures;
    return fixtures;
}

// Each search resumes after the inserted text, so a replacement is never scanned again. Replacing
// "{{host}}" with "a{{host}}" therefore ends after one pass.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        // Only ASCII letters change, so the bytes of non-ASCII text stay as they are.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    }
    return text;
}

// The value of `name` in the query of `target`, or none.
std::optional<std::string> QueryValue(std::string_view target, std::string_view name) {
    // Only the text after the first '?' is searched. Pairs split at '&', and the first pair with a
    // matching name wins. A name without '=' gives an empty value, and escapes are not decoded.
    // For example, "/x?a=1&cell_id=9" with "cell_id" gives "9".
    const size_t question = target.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (pair.substr(0, pair.find('=')) == name) {
            const size_t eq = pair.find('=');
            return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

const Variant* ByCode(std::string_view code) {
    for (const Variant& v : kVariants) {
        if (v.code == code) return &v;
    }
    return nullptr;
}

const Variant* ByItemId(std::string_view id) {
    for (const Variant& v : kVariants) {
        if (v.itemId == id) return &v;
    }
    return nullptr;
}

// A JSON answer: the JSON content type on the Response's default status.
Response Json(std::string body) {
    return Response{.headerLines = {std::string(kJson)}, .body = std::move(body)};
}

Response NotFound() {
    return Response{.status = 404,
                    .headerLines = {std::string(kHtml)},
                    .body = "<html><body><h1>404 Not Found</h1></body></html>"};
}

// The redirect that a share link answers with: the work's page, with the comment's id in
// its query as the service writes it.
Response Redirect(const Variant& v, const std::string& host) {
    // The query follows the service's field order. With upperHost, only the host part of the
    // address is written in capitals.
    std::string location = "https://" + (v.upperHost ? Upper(host) : host) + "/item/" +
                           std::string(v.itemId) +
                           "?app_id=1319&app=super&timestamp=1765432100&carrier_region=cn"
                           "&region=cn&language=zh&";
    // The cell id sits between other parameters, as in
    // "…&language=zh&cell_id=ID&cell_type=8&utm_source=…".
    if (v.withCell) location += "cell_id=" + std::string(sample::kCellId) + "&cell_type=8&";
    location += "utm_source=copy_link&utm_campaign=client_share&utm_medium=android&share_app=super";
    return Response{.status = 302,
                    .headerLines = {"Server: Tengine", std::string(kHtml), "Location: " + location,
                                    "Cache-Control: no-cache",
                                    "X-Tt-Logid: 20251211093000010151203177A1B2C3D4"},
                    .body = "<a href=\"" + location + "\">Found</a>.\n"};
}

Response ItemDetail(const Variant* v, const std::string& host) {
    const Fixtures& f = LoadedFixtures();
    // An item id no Variant knows gets the service's invalid-param error.
    if (v == nullptr) return Json(f.error);
    auto withHost = [&](const std::string& text) {
        return ReplaceAll(text, kHostPlaceholder, host);
    };
    switch (v->kind) {
        case Kind::kUsual:
            return Json(withHost(f.item));
        case Kind::kOneUrl:
            return Json(withHost(f.itemOneUrl));
        case Kind::kNullFallback:
            return Json(withHost(f.itemNullFallback));
        case Kind::kZeroByte:
            // Valid JSON followed by a zero byte and junk. A reader that stops at the zero byte
            // sees valid JSON, while the whole body is not JSON.
            return Json(withHost(f.item) + std::string(1, '\0') + "}} not json {{");
        case Kind::kError:
            return Json(f.error);
        case Kind::kNotJson:
            return Response{.status = 502,
                            .headerLines = {std::string(kHtml)},
                            .body = "<html><body><h1>502 Bad Gateway</h1></body></html>"};
        case Kind::kCutVideo:
            // Renames the fallback paths so that VideoFile sees names starting with "cut" and
            // resets the download partway.
            return Json(withHost(ReplaceAll(f.item, "/video/fallback", "/video/cutfallback")));
    }
    // Reached only for a value outside the listed enumerators.
    return NotFound();
}

// How a share link of today redirects.
enum class Hop { kAbsolute, kRelative, kLowerCase, kTwoHops, kCellFirst };

// One of today's share codes. An empty cellId leaves the comment parameters out of the redirect.
struct TodayVariant {
    std::string_view code;
    std::string_view itemId;
    Hop hop = Hop::kAbsolute;
    std::string_view cellId = {};
};

// Answer scans this table after the Variant lookup, so a code present in both tables gets the
// redirect from this one.
constexpr std::array kTodayVariants = {
    TodayVariant{codes::kToday, today::kVideoItemId},
    TodayVariant{codes::kTodayRelative, today::kVideoItemId, Hop::kRelative},
    TodayVariant{codes::kTodayLowerCase, today::kVideoItemId, Hop::kLowerCase},
    TodayVariant{codes::kTodayTwoHops, today::kVideoItemId, Hop::kTwoHops},
    TodayVariant{codes::kTodayImages, today::kImageItemId},
    TodayVariant{codes::kTodayChallenge, today::kApiItemId},
    TodayVariant{codes::kTodayComment, today::kApiItemId, Hop::kRelative, today::kCellId},
    TodayVariant{codes::kTodayOldComment, today::kVideoItemId, Hop::kCellFirst, sample::kCellId},
    TodayVariant{codes::kTodayH5, today::kH5ItemId},
    TodayVariant{codes::kTodayNowhere, today::kNowhereItemId},
    TodayVariant{codes::kTodayNoComments, today::kNoCommentsItemId},
    TodayVariant{codes::kTodayNoContent, today::kNoContentItemId},
    TodayVariant{codes::kTodayOtherWork, today::kOtherWorkItemId},
    TodayVariant{codes::kTodayBrokenText, today::kBrokenTextItemId},
    TodayVariant{codes::kTodayPlainPage, today::kPlainPageItemId},
    TodayVariant{codes::kTodayTwicePage, today::kTwicePageItemId},
    TodayVariant{codes::kTodaySecondElement, today::kSecondElementItemId},
    TodayVariant{codes::kTodayExpired, today::kExpiredItemId},
    TodayVariant{codes::kTodayRefused, today::kRefusedItemId},
};

// Today's video works with a page: what the page and the APIs say of each.
// How a page carries its data in its RENDER_DATA script element.
enum class PageData { kEncoded, kPlain, kEncodedTwice, kAfterAnEmptyElement };

// One work of today that has a page. The page fixture is filled from these fields, and so is the
// comment APIs' answer when withComments is set.
struct TodayWork {
    std::string_view itemId;
    std::string_view content;
    std::string_view title;         // the page's title
    bool withComments = true;       // both APIs carry the clean copy; else they give "[]"
    std::string_view carries = {};  // the work the page carries, when it is another one
    PageData data = PageData::kEncoded;
};

// TodayWorkById returns the first row whose id matches, so each id appears once.
constexpr std::array kTodayWorks = {
    TodayWork{today::kVideoItemId, today::kTitle, today::kTitle},
    TodayWork{today::kNoCommentsItemId, today::kTitle, today::kTitle, false},
    TodayWork{today::kNoContentItemId, "", today::kNoContentTitle, false},
    TodayWork{today::kOtherWorkItemId, today::kTitle, today::kTitle, false, today::kVideoItemId},
    TodayWork{today::kBrokenTextItemId, today::kBrokenContent, today::kTitle, false},
    TodayWork{today::kPlainPageItemId, today::kTitle, today::kTitle, false, {}, PageData::kPlain},
    TodayWork{
        today::kTwicePageItemId, today::kTitle, today::kTitle, false, {}, PageData::kEncodedTwice},
    TodayWork{today::kSecondElementItemId,
              today::kTitle,
              today::kTitle,
              false,
              {},
              PageData::kAfterAnEmptyElement},
    TodayWork{today::kExpiredItemId, today::kTitle, today::kTitle},
    TodayWork{today::kRefusedItemId, today::kTitle, today::kTitle},
};

const TodayWork* TodayWorkById(std::string_view id) {
    for (const TodayWork& w : kTodayWorks) {
        if (w.itemId == id) return &w;
    }
    return nullptr;
}

// The part of a video address that names its copy: a hash of the CDN's, except for the
// addresses that answer 403.
constexpr std::string_view kAddressHash = "0123456789abcdef0123456789abcdef";
// TodayVideoFile answers 403 for this hash whatever its expiry.
constexpr std::string_view kRefusedHash = "refused0000000000000000000000000";
// How long an address of today lives, and how long ago a spoilt one expired.
constexpr std::chrono::seconds kAddressLife{3600};
// How far in the past a spoilt address's expiry is set.
constexpr std::chrono::seconds kExpiredAgo{60};

std::int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Lower-case hex padded to eight digits: 4096 gives "00001000", the form TodayVideoFile reads back
// with base 16.
std::string Hex8(std::int64_t seconds) {
    char text[9];
    std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>(seconds));
    return text;
}

// A today's fixture with its placeholders filled in.
struct TodayFill {
    std::string_view host;
    std::string_view id;
    std::string_view content;
    std::string_view title;
    std::int64_t expires = UnixNow() + kAddressLife.count();
    std::string_view hash = kAddressHash;
};

// Each placeholder is replaced wherever it appears. Filled values are not scanned again, so text
// in content or title cannot bring in another placeholder.
std::string Filled(const std::string& fixture, const TodayFill& fill) {
    std::string text = ReplaceAll(fixture, kHostPlaceholder, fill.host);
    text = ReplaceAll(std::move(text), "{{id}}", fill.id);
    text = ReplaceAll(std::move(text), "{{content}}", fill.content);
    text = ReplaceAll(std::move(text), "{{title}}", fill.title);
    text = ReplaceAll(std::move(text), "{{hash}}", fill.hash);
    return ReplaceAll(std::move(text), "{{expires}}", Hex8(fill.expires));
}

// The query of today's redirects. TodayRedirect appends the cell parameters, or for kCellFirst
// puts them in front.
constexpr std::string_view kTodayQuery =
    "?app_id=1319&app=super&timestamp=1765432100&user_id=20000000009&carrier_region=&region="
    "&language=&utm_source=weixin";

// The header name is a parameter so that kLowerCase can write "location". The body repeats the
// address as a link.
Response Found(std::string headerName, const std::string& location) {
    return Response{
        .status = 302,
        .headerLines = {"Server: Tengine", std::string(kHtml),
                        std::move(headerName) + ": " + location, "Cache-Control: no-cache"},
        .body = "<a href=\"" + location + "\">Found</a>.\n"};
}

Response TodayRedirect(const TodayVariant& v, const std::string& host) {
    const std::string id(v.itemId);
    std::string query(kTodayQuery);
    if (v.hop == Hop::kCellFirst) {
        // substr(1) drops the original '?', so the query becomes
        // "?cell_type=8&cell_id=ID&app_id=…".
        query = "?cell_type=8&cell_id=" + std::string(v.cellId) + "&" + query.substr(1);
    } else if (!v.cellId.empty()) {
        query += "&cell_type=8&cell_id=" + std::string(v.cellId);
    }
    switch (v.hop) {
        case Hop::kAbsolute:
        case Hop::kCellFirst:
            return Found("Location", "https://" + host + "/ppx/item/" + id + query);
        case Hop::kRelative:
            // A relative Location, which the client must resolve against the share link's address.
            return Found("Location", "/ppx/item/" + id + query);
        case Hop::kLowerCase:
            return Found("location", "https://" + host + "/ppx/item/" + id + query);
        case Hop::kTwoHops:
            // The "/item/" path, which Answer redirects again to "/ppx/item/" with the same query:
            // two hops in all.
            return Found("Location", "https://" + host + "/item/" + id + query);
    }
    return NotFound();
}

// JSON as a page carries it in a script element: percent-encoded as encodeURIComponent does.
std::string PercentEncoded(std::string_view text) {
    // Letters, digits and -_.!~*'() stay as they are. Every other byte, each byte of a multi-byte
    // character included, becomes '%' and two upper-case hex digits: {"a" becomes %7B%22a%22. The
    // cast to unsigned char keeps isalnum defined for bytes above 0x7F.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0 ||
            std::string_view("-_.!~*'()").find(c) != std::string_view::npos) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 15]);
        }
    }
    return out;
}

Response Html(std::string body) {
    return Response{.headerLines = {std::string(kHtml)}, .body = std::move(body)};
}

// The work's share page. Pages of works the service shows carry their data in a RENDER_DATA
// script element (its attributes in some order); any other work gets the page a bot
// challenge shows, which has scripts but no data.
Response SharePage(std::string_view id, const std::string& host) {
    const Fixtures& f = LoadedFixtures();
    const std::string head =
        "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
        "<title>皮皮虾</title><script src=\"/static/vendor.js\" defer></script>";
    if (const TodayWork* work = TodayWorkById(id)) {
        // With carries set, the page describes another work than the one requested.
        const std::string_view carried = work->carries.empty() ? work->itemId : work->carries;
        const TodayFill fill{
            .host = host, .id = carried, .content = work->content, .title = work->title};
        const std::string json = Filled(f.pageVideo, fill);
        std::string data = PercentEncoded(json);
        // kPlain puts raw JSON in the element. kEncodedTwice encodes the already encoded text, so
        // each '%' turns into "%25".
        if (work->data == PageData::kPlain) data = json;
        if (work->data == PageData::kEncodedTwice) data = PercentEncoded(data);
        const std::string element =
            "<script nonce=\"r4nd0m\" type=\"application/json\" id=\"RENDER_DATA\">";
        // An empty RENDER_DATA element comes first, so a reader that takes the first such element
        // finds nothing.
        const std::string before =
            work->data == PageData::kAfterAnEmptyElement ? element + "</script>" : "";
        return Html(head + before + element + data +
                    "</script></head><body><div id=\"root\"></div></body></html>");
    }
    if (id == today::kImageItemId) {
        // The image work's page writes the element in capitals, with a single-quoted id and an
        // unquoted type.
        return Html(head + "<SCRIPT id='RENDER_DATA' type=application/json>" +
                    PercentEncoded(ReplaceAll(f.pageImages, kHostPlaceholder, host)) +
                    "</SCRIPT></head><body></body></html>");
    }
    // Every other id gets a challenge page: it has scripts but no RENDER_DATA.
    return Html(head +
                "<script id=\"challenge-data\" type=\"application/json\">{\"code\":\"verify\"}"
                "</script></head><body><p>验证中，请稍候…</p></body></html>");
}

constexpr std::string_view kNoComments =
    R"({"status_code":0,"message":"","prompt":"","data":{"cell_comments":[]}})";

// A comment API's answer about one of today's works with a page; `spoilt` gives addresses
// that expired a minute ago or that answer 403.
Response TodayApi(const TodayWork& work, const std::string& host, bool spoilt) {
    // A work without comments gets an empty comment list from both APIs.
    if (!work.withComments) return Json(std::string(kNoComments));
    TodayFill fill{.host = host, .id = work.itemId, .content = work.content, .title = work.title};
    // The expiry is set one minute in the past, so TodayVideoFile refuses the address.
    if (spoilt && work.itemId == today::kExpiredItemId)
        fill.expires = UnixNow() - kExpiredAgo.count();
    if (spoilt && work.itemId == today::kRefusedItemId) fill.hash = kRefusedHash;
    return Json(Filled(LoadedFixtures().apiVideo, fill));
}

Response AppApi(std::string_view id, const std::string& host) {
    // Used for ids that are not in kTodayWorks. The API work gets its fixture, the h5 work an
    // empty list, and any other id the not-found error.
    if (id == today::kApiItemId)
        return Json(ReplaceAll(LoadedFixtures().appApi, kHostPlaceholder, host));
    if (id == today::kH5ItemId) return Json(std::string(kNoComments));
    return Json(
        R"({"status_code":100002,"message":"cell not found","prompt":"内容不存在","data":null})");
}

Response H5Api(std::string_view id, const std::string& host) {
    if (id == today::kH5ItemId)
        return Json(ReplaceAll(LoadedFixtures().h5Api, kHostPlaceholder, host));
    // The nowhere work gets a literal null, and any other id an empty array.
    if (id == today::kNowhereItemId) return Json("null");
    return Json("[]");
}

Response VideoFile(std::string_view name) {
    Response response{.headerLines = {"Content-Type: video/mp4", "Accept-Ranges: bytes"},
                      .body = SampleService::Video()};
    // Names starting with "cut" reset after 200 + 262144 bytes. resetAfter also counts the head,
    // so the client gets about half the 512 KiB before the reset.
    if (name.rfind("cut", 0) == 0) response.resetAfter = 200 + kVideoBytes / 2;
    return response;
}

// A video address of today, "/HASH/EXPIRY/video/…": the video until it expires, 403 after,
// and 403 for a refused one.
std::optional<Response> TodayVideoFile(std::string_view path) {
    // The path has the form "/HASH/EXPIRY/video/…". Without a second '/' followed by "/video/", it
    // is not a today address and the caller keeps its 404.
    const size_t hashEnd = path.find('/', 1);
    if (hashEnd == std::string_view::npos) return std::nullopt;
    const size_t expiryEnd = path.find('/', hashEnd + 1);
    if (expiryEnd == std::string_view::npos || path.substr(expiryEnd, 7) != "/video/") {
        return std::nullopt;
    }
    const std::string_view hash = path.substr(1, hashEnd - 1);
    const std::string expiry(path.substr(hashEnd + 1, expiryEnd - hashEnd - 1));
    // strtoll returns 0 for text that is not hex, which lies in the past, so such an address gets
    // 403. "/H/00001000/video/a.mp4" has expiry 4096 and is refused too.
    const std::int64_t expires = std::strtoll(expiry.c_str(), nullptr, 16);
    if (hash == kRefusedHash || expires < UnixNow()) {
        return Response{.status = 403,
                        .headerLines = {std::string(kHtml)},
                        .body = "<html><body><h1>403 Forbidden</h1></body></html>"};
    }
    // Every valid today address serves the same whole video.
    return VideoFile("today");
}

// A video's answer cut to a Range of one span, "bytes=FIRST-" or "bytes=FIRST-LAST", as a CDN
// cuts it: 206 with its Content-Range; the whole answer for anything else.
Response Ranged(Response response, const std::string& range) {
    unsigned long long first = 0;
    unsigned long long last = 0;
    char end = 0;
    const std::size_t size = response.body.size();
    // The trailing %c catches any text after LAST: then read is 3 and the whole answer is
    // returned. "bytes=1000-" reads 1, and "bytes=1000-1999" reads 2.
    const int read = std::sscanf(range.c_str(), "bytes=%llu-%llu%c", &first, &last, &end);
    // A start at or past the end also gets the whole answer, with status unchanged.
    if (read < 1 || read > 2 || first >= size) return response;
    if (read == 1) {
        // With one number, the '-' must be the last character, so "bytes=1000" is not taken as a
        // range.
        if (range.find('-') != range.size() - 1) return response;
        last = size - 1;
    }
    // A reversed range gets the whole answer. An end past the body is clamped: "bytes=0-99999999"
    // on 524288 bytes gives 0-524287.
    if (last < first) return response;
    last = std::min<unsigned long long>(last, size - 1);
    response.status = 206;
    response.headerLines.push_back("Content-Range: bytes " + std::to_string(first) + "-" +
                                   std::to_string(last) + "/" + std::to_string(size));
    // For "bytes=1000-" on the 524288-byte video: 206, "Content-Range: bytes 1000-524287/524288",
    // and a body of 523288 bytes.
    response.body = response.body.substr(first, last - first + 1);
    return response;
}

}  // namespace

SampleService::SampleService(SampleServiceOptions options)
    : options_(options),
      server_([this](const RecordedRequest& request) { return Answer(request); },
              TestServerOptions{.tls = true}) {
    // Loading here makes a missing fixture throw from the constructor rather than while the server
    // thread answers a request.
    LoadedFixtures();
}

std::string SampleService::ShareLink(std::string_view code) const {
    return server_.Url("/s/" + std::string(code) + "/");
}

// Finds the n-th "url" key after "video_fallback" in the item fixture, so n = 1 gives the first
// address. Returns empty when there are fewer than n. The address's JSON-escaped "&" is unescaped
// and its placeholder filled with Host().
std::string SampleService::DownloadUrl(int n) const {
    const std::string& item = LoadedFixtures().item;
    size_t at = item.find("\"video_fallback\"");
    for (int i = 0; i < n && at != std::string::npos; ++i) at = item.find("\"url\":\"", at + 1);
    if (at == std::string::npos) return {};
    const size_t start = at + 7;
    const std::string url = item.substr(start, item.find('"', start) - start);
    return ReplaceAll(ReplaceAll(url, "\\u0026", "&"), kHostPlaceholder, Host());
}

const std::string& SampleService::Video() {
    // Built once. After the 24-byte header, each step of the linear congruential recurrence wraps
    // modulo 2^32 through unsigned overflow and contributes its top byte, until the file holds 512
    // KiB.
    static const std::string video = [] {
        // An MP4 "ftyp" box, then bytes that do not repeat within the file.
        std::string bytes(
            "\0\0\0\x18"
            "ftypmp42\0\0\0\0mp42isom",
            24);
        std::uint32_t state = 20251211;
        while (bytes.size() < kVideoBytes) {
            state = state * 1664525u + 1013904223u;
            bytes.push_back(static_cast<char>(state >> 24));
        }
        return bytes;
    }();
    return video;
}

const std::string& SampleService::Image() {
    // A picture a browser shows, so that a page's cover and pictures can be seen loaded. Made
    // from picture.svg: rsvg-convert picture.svg | convert png:- -strip -quality 78 picture.jpeg
    static const std::string image = ReadFixture("picture.jpeg");
    // Read once, on the first call, which throws if the file is missing.
    return image;
}

Response SampleService::Answer(const RecordedRequest& request) const {
    // The Host the client sent, port and letter case included, is written into every address in
    // the answer. Without that header, Host() is used.
    const std::string host = request.Header("Host").empty() ? Host() : request.Header("Host");
    const std::string_view target = request.target;
    // Routing looks at the path without its query, but several branches still read the query from
    // target.
    const std::string_view path = target.substr(0, target.find('?'));
    Response response = NotFound();
    if (path.rfind("/s/", 0) == 0) {
        std::string_view code = path.substr(3);
        // "/s/CODE/" gives CODE: "/s/abc/" gives "abc".
        code = code.substr(0, code.find('/'));
        if (const Variant* v = ByCode(code)) response = Redirect(*v, host);
        for (const TodayVariant& v : kTodayVariants) {
            if (v.code == code) response = TodayRedirect(v, host);
        }
    } else if (path.rfind("/item/", 0) == 0) {
        // Redirects "/item/…" to "/ppx/item/…", keeping the whole target, query included. This is
        // the second hop of kTwoHops and where the older redirects lead.
        response = Found("Location", "https://" + host + "/ppx" + std::string(target));
    } else if (path.rfind("/ppx/item/", 0) == 0) {
        response = SharePage(path.substr(10), host);
    } else if (path == "/bds/cell/cell_comment/") {
        const std::string id = QueryValue(target, "cell_id").value_or("");
        if (const TodayWork* work = TodayWorkById(id)) {
            // Post-increment makes only the first comment API answer for each of these two works
            // spoilt; all later answers are good. Short-circuiting moves only the counter of the
            // work that was asked for.
            const bool spoilt = (id == today::kExpiredItemId && expiredAnswers_++ == 0) ||
                                (id == today::kRefusedItemId && refusedAnswers_++ == 0);
            response = TodayApi(*work, host, spoilt);
        } else {
            response = AppApi(id, host);
        }
    } else if (path == "/bds/cell/cell_h5_comment/") {
        const std::string id = QueryValue(target, "cell_id").value_or("");
        const TodayWork* work = TodayWorkById(id);
        // The works whose app API answers change give no copy here, so that one answer
        // decides what a resolution finds.
        const bool changing = id == today::kExpiredItemId || id == today::kRefusedItemId;
        // The expired and refused works, and ids without a page, are answered by H5Api.
        response = work != nullptr && !changing ? TodayApi(*work, host, false) : H5Api(id, host);
    } else if (path.rfind("/img/", 0) == 0) {
        response = Response{.headerLines = {"Content-Type: image/jpeg"}, .body = Image()};
    } else if (path == "/bds/webapi/cell/detail/") {
        // The optional equals the string only when the parameter is present and matches.
        const bool known = QueryValue(target, "cell_id") == std::string(sample::kCellId);
        response = Json(known ? LoadedFixtures().cell : LoadedFixtures().error);
    } else if (path == "/bds/webapi/item/detail/") {
        response = ItemDetail(ByItemId(QueryValue(target, "item_id").value_or("")), host);
    } else if (path.rfind("/video/", 0) == 0) {
        response = VideoFile(path.substr(7));
    } else if (std::optional<Response> video = TodayVideoFile(path)) {
        response = std::move(*video);
    }
    // Range applies to every 200 whose path contains "/video/" anywhere, today's
    // "/HASH/EXPIRY/video/…" included. 403 and 404 answers pass through uncut.
    if (response.status == 200 && path.find("/video/") != std::string_view::npos) {
        response = Ranged(std::move(response), request.Header("Range"));
    }
    response.delay = options_.delay;
    // The size test comes first as a cheap check before the full comparison. Only bodies equal to
    // the whole video are sent in slow pieces, so a shorter ranged part is not paced.
    if (options_.videoPieceDelay.count() > 0 && response.body.size() == Video().size() &&
        response.body == Video()) {
        response.pieceSize = kVideoPieceBytes;
        response.pieceDelay = options_.videoPieceDelay;
    }
    return response;
}

}  // namespace tarvo::test
