#include "resolve/answers.h"

#include <algorithm>

#include "base/ascii.h"
#include "resolve/item_json.h"

namespace tarvo::resolve {
namespace {

constexpr std::string_view kRenderDataId = "RENDER_DATA";
constexpr std::string_view kSeoTitleSuffix = " - 皮皮虾";

using base::FoldAscii;
using base::HexDigitValue;

// The position of `needle` (lower case) in `text` at or after `from`, letter case ignored.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from) {
    const auto at = std::search(
        text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
        needle.begin(), needle.end(), [](char a, char b) { return FoldAscii(a) == b; });
    return at == text.end() ? std::string_view::npos : static_cast<size_t>(at - text.begin());
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Whether the attributes of a start tag (the text between "<script" and ">") hold
// id="RENDER_DATA", in any order and with any of HTML's quotings.
bool HasRenderDataId(std::string_view attributes) {
    size_t i = 0;
    while (i < attributes.size()) {
        while (i < attributes.size() && (IsSpace(attributes[i]) || attributes[i] == '/')) ++i;
        const size_t nameStart = i;
        while (i < attributes.size() && !IsSpace(attributes[i]) && attributes[i] != '=' &&
               attributes[i] != '/') {
            ++i;
        }
        std::string name(attributes.substr(nameStart, i - nameStart));
        std::transform(name.begin(), name.end(), name.begin(), FoldAscii);
        while (i < attributes.size() && IsSpace(attributes[i])) ++i;
        std::string_view value;
        if (i < attributes.size() && attributes[i] == '=') {
            ++i;
            while (i < attributes.size() && IsSpace(attributes[i])) ++i;
            if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
                const char quote = attributes[i++];
                const size_t end = attributes.find(quote, i);
                value = attributes.substr(i, end == std::string_view::npos ? end : end - i);
                i = end == std::string_view::npos ? attributes.size() : end + 1;
            } else {
                const size_t start = i;
                while (i < attributes.size() && !IsSpace(attributes[i])) ++i;
                value = attributes.substr(start, i - start);
            }
        }
        if (name == "id" && value == kRenderDataId) return true;
        if (i == nameStart) ++i;
    }
    return false;
}

std::string PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
            HexDigitValue(text[i + 2]) >= 0) {
            out.push_back(
                static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// A script element's content as JSON: percent-decoded when it is percent-encoded (its first
// character past blanks is "%"), once more when that gave percent-encoded text again (some
// pages encode twice); as it is otherwise, since plain JSON holds "%3D" and "%25" of its own.
std::string ContentAsJson(std::string_view content) {
    const auto encoded = [](std::string_view text) {
        const size_t first = text.find_first_not_of(" \t\r\n\f");
        return first != std::string_view::npos && text[first] == '%';
    };
    if (!encoded(content)) return std::string(content);
    std::string decoded = PercentDecoded(content);
    if (encoded(decoded)) decoded = PercentDecoded(decoded);
    return decoded;
}

}  // namespace

std::vector<std::string> RenderData(std::string_view html) {
    std::vector<std::string> contents;
    size_t at = 0;
    while ((at = FindNoCase(html, "<script", at)) != std::string_view::npos) {
        const size_t attributes = at + 7;
        const size_t close = html.find('>', attributes);
        if (close == std::string_view::npos) break;
        at = close + 1;
        if (attributes < html.size() && !IsSpace(html[attributes]) && html[attributes] != '>')
            continue;
        if (!HasRenderDataId(html.substr(attributes, close - attributes))) continue;
        const size_t end = FindNoCase(html, "</script", at);
        if (end == std::string_view::npos) break;
        contents.push_back(ContentAsJson(html.substr(at, end - at)));
        at = end;
    }
    return contents;
}

namespace {

// The name of the shared comment's author in a list of `{"comment_info": …}` entries.
std::string CommentAuthor(const Json* comments, const std::string& cellId) {
    if (cellId.empty() || comments == nullptr || !comments->is_array()) return {};
    for (const Json& entry : *comments) {
        const Json* info = At(&entry, {"comment_info"});
        std::string id = IdOf(At(info, {"comment_id_str"}));
        if (id.empty()) id = IdOf(At(info, {"comment_id"}));
        if (id == cellId) return TextOf(At(info, {"user", "name"}));
    }
    return {};
}

// The reading of a comment API's item: its video_high is the clean copy.
const ItemReading kCommentApiReading{.videoMembers = {{"video_high", VideoMember::kCommentApiHigh},
                                                      {"origin_video_download"},
                                                      {"video_fallback"},
                                                      {"video_download", VideoMember::kDownload}}};

// The reading of the detail endpoints, in the window's job's order (video_fallback first).
// Their members are told apart by the addresses' own markers alone, so that this order
// stands unless a marker says otherwise.
const ItemReading kDetailReading{
    .shareTitleFirst = true,
    .videoMembers = {
        {"video_fallback"}, {"video_high"}, {"origin_video_download"}, {"video_download"}}};

}  // namespace

RouteAnswer ReadSharePage(const net::Result& result, const RouteTarget& target) {
    if (result.error) return {.error = result.error};
    if (result.response.status != 200) return {};
    // The first element whose content is JSON.
    Json json;
    for (const std::string& data : RenderData(result.response.body)) {
        json = ParseLeniently(data);
        if (!json.is_discarded()) break;
    }
    const Json* item = At(&json, {"ppxItemDetail", "item"});
    if (item == nullptr || !item->is_object()) return {};
    Work work = ReadItem(*item);
    work.commentAuthor =
        CommentAuthor(At(&json, {"ppxCellComment", "cell_comments"}), target.cellId);
    std::string title = TextOf(At(&json, {"seoTDK", "title"}));
    if (title.ends_with(kSeoTitleSuffix)) {
        title.resize(title.size() - kSeoTitleSuffix.size());
    } else {
        title.clear();
    }
    if (title.empty()) title = ShareTitleOf(*item);
    return {.work = std::move(work), .fallbackTitle = std::move(title)};
}

RouteAnswer ReadCommentApi(const net::Result& result, const RouteTarget& target,
                           std::span<const std::size_t> entries) {
    if (result.error) return {.error = result.error};
    const std::optional<Json> json = ParseAnswer(result);
    if (!json) return {};
    const Json* comments = At(&*json, {"data", "cell_comments"});
    // The first entry about this work that has media, else the first about it at all.
    RouteAnswer answer;
    for (const std::size_t entry : entries) {
        const Json* item = At(comments, {entry, "comment_info", "item"});
        if (item == nullptr || !item->is_object()) continue;
        Work work = ReadItem(*item, kCommentApiReading);
        if (!work.itemId.empty() && work.itemId != target.itemId) continue;
        const bool media = work.HasMedia();
        if (answer.work && !media) continue;
        work.commentAuthor = CommentAuthor(comments, target.cellId);
        answer = {.work = std::move(work), .fallbackTitle = ShareTitleOf(*item)};
        if (media) break;
    }
    return answer;
}

RouteAnswer ReadDetail(const net::Result& item, const net::Result& cell) {
    if (item.error) return {.error = item.error};
    const std::optional<Json> json = ParseAnswer(item);
    const Json* itemJson = At(json ? &*json : nullptr, {"data", "item"});
    if (itemJson == nullptr || !itemJson->is_object()) return {};
    Work work = ReadItem(*itemJson, kDetailReading);
    if (const std::optional<Json> cellJson = ParseAnswer(cell)) {
        work.commentAuthor = TextOf(At(&*cellJson, {"data", "comment", "user", "name"}));
    }
    return {.work = std::move(work)};
}

}  // namespace tarvo::resolve
