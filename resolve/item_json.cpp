/*
 * Turns the service's JSON into a Work. The input is first rewritten so that bad UTF-8 and lone
 * surrogate escapes become U+FFFD, and only then parsed without exceptions. Path lookups through
 * At, TextOf and IdOf turn any missing or mistyped member into null or empty. ParseAnswer accepts
 * a network result only when it is a 200 whose body is a non-empty object or array with a zero or
 * absent status_code. ReadItem then builds the work from one item: pictures, the author's own copy
 * found among the comments, and then the reading's video members in order, before it settles the
 * type and the cover.
 */
#include "resolve/item_json.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/utf16.h"
#include "base/utf8.h"

namespace tarvo::resolve {
namespace {

// Member of `video` whose cover_image becomes the cover when the item has no `cover` of its own.
constexpr std::string_view kDownloadMember = "video_download";
// The end of the phrase that share.title holds for every work since 2026.
constexpr std::string_view kSharePhraseEnd = "的这个内容太有意思了，分享给你，快点开看看！";

// Appends the addresses of a `url_list` holder (`{"url_list": [{"url": …}, …]}`).
void AddUrlList(const Json* holder, VideoMember member, std::vector<VideoAddress>& to) {
    const Json* list = At(holder, {"url_list"});
    // A missing or non-array url_list adds nothing, and each entry without a text url is skipped
    // on its own.
    if (list == nullptr || !list->is_array()) return;
    for (const Json& entry : *list) {
        std::string url = TextOf(At(&entry, {"url"}));
        if (url.empty()) continue;
        // The marking is judged from the address together with the member it was found in; both
        // results stay optional and are stored as returned.
        const std::optional<bool> marked = WatermarkOf(url, member);
        const std::optional<std::int64_t> expires = ExpiryOf(url);
        to.push_back({.url = std::move(url), .watermarked = marked, .expires = expires});
    }
}

// The JSON escape of U+FFFD, which stands in for a lone surrogate.
constexpr std::string_view kReplacementEscape = "\\ufffd";

// The UTF-16 unit of a "\uXXXX" escape at the start of `text`, or none.
std::optional<char32_t> EscapedUnit(std::string_view text) {
    // All six characters are needed: fewer than four characters after the backslash and u, or any
    // non-hex one among them, means this is not a unit escape.
    if (text.size() < 6 || text[0] != '\\' || text[1] != 'u') return std::nullopt;
    char32_t unit = 0;
    for (std::size_t i = 2; i < 6; ++i) {
        const int digit = base::HexDigitValue(text[i]);
        if (digit < 0) return std::nullopt;
        unit = unit * 16 + static_cast<char32_t>(digit);
    }
    return unit;
}

// `text` with every ill-formed UTF-8 sequence and every lone surrogate escape replaced by
// U+FFFD; everything else as it was.
std::string Mended(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        // Escapes are consumed two characters at a time, as JSON reads them, so an escaped
        // backslash followed by u0041 is never taken for a unit escape.
        if (rest[0] == '\\') {
            const std::optional<char32_t> unit = EscapedUnit(rest);
            if (!unit) {
                // Another escape, "\\" included: its two characters as they are.
                out.append(rest.substr(0, 2));
                // The min keeps a backslash at the very end of the text from moving i past the
                // end; substr then copies just that one character.
                i += std::min<std::size_t>(2, rest.size());
            } else if (base::IsHighSurrogate(*unit)) {
                const std::optional<char32_t> next = EscapedUnit(rest.substr(6));
                if (next && base::IsLowSurrogate(*next)) {
                    out.append(rest.substr(0, 12));
                    i += 12;
                } else {
                    out.append(kReplacementEscape);
                    i += 6;
                }
            } else {
                // A low surrogate reached here had no high one before it, so it is lone; any other
                // unit escape is copied unchanged.
                out.append(base::IsLowSurrogate(*unit) ? kReplacementEscape : rest.substr(0, 6));
                i += 6;
            }
            continue;
        }
        // Outside escapes, each UTF-8 sequence is checked on its own. An ill-formed one is written
        // as raw U+FFFD and skipped by the length ReadUtf8 reports.
        const base::Utf8Sequence sequence = base::ReadUtf8(rest);
        if (sequence.wellFormed) {
            out.append(rest.substr(0, sequence.length));
        } else {
            base::AppendUtf8(base::kReplacementCharacter, out);
        }
        i += sequence.length;
    }
    return out;
}

// The first address of a url_list holder, or empty when any step on the way is missing.
std::string FirstUrl(const Json* holder) {
    return TextOf(At(holder, {"url_list", std::size_t{0}, "url"}));
}

}  // namespace

const Json* At(const Json* root, std::initializer_list<PathStep> path) {
    const Json* value = root;
    for (const PathStep& step : path) {
        // A missing step anywhere ends the walk with null, so a null root simply yields null.
        if (value == nullptr) return nullptr;
        // A name step needs an object holding that member, and an index step needs an array with
        // the index in range; any mismatch yields null.
        if (const auto* name = std::get_if<std::string_view>(&step)) {
            if (!value->is_object()) return nullptr;
            const auto found = value->find(*name);
            value = found == value->end() ? nullptr : &*found;
        } else {
            const std::size_t index = std::get<std::size_t>(step);
            if (!value->is_array() || index >= value->size()) return nullptr;
            value = &(*value)[index];
        }
    }
    return value;
}

std::string TextOf(const Json* value) {
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::string IdOf(const Json* value) {
    if (value == nullptr) return {};
    if (value->is_string()) return value->get<std::string>();
    // Unsigned is tested first because nlohmann also reports an unsigned number as an integer;
    // floating numbers fall through to empty.
    if (value->is_number_unsigned()) return std::to_string(value->get<std::uint64_t>());
    if (value->is_number_integer()) return std::to_string(value->get<std::int64_t>());
    return {};
}

Json ParseLeniently(std::string_view text, Json::parser_callback_t callback) {
    // With exceptions off, a parse failure comes back as a discarded value rather than a throw.
    return Json::parse(Mended(text), std::move(callback), /*allow_exceptions=*/false);
}

std::optional<Json> ParseAnswer(const net::Result& result) {
    if (result.error || result.response.status != 200) return std::nullopt;
    Json json = ParseLeniently(result.response.body);
    // The discarded check must come first. An empty object or array, or a bare scalar, counts as
    // no answer.
    if (json.is_discarded() || json.empty() || !(json.is_object() || json.is_array())) {
        return std::nullopt;
    }
    // An absent status_code is accepted. A present one must be the integer 0, so a text "0" is
    // rejected.
    if (const Json* status = At(&json, {"status_code"}); status != nullptr) {
        if (!status->is_number_integer() || status->get<std::int64_t>() != 0) return std::nullopt;
    }
    return json;
}

std::string ShareTitleOf(const Json& item) {
    std::string title = TextOf(At(&item, {"share", "title"}));
    // Only the tail is compared, so the phrase is recognised whatever name stands before it.
    if (title.ends_with(kSharePhraseEnd)) return {};
    return title;
}

Work ReadItem(const Json& item, const ItemReading& reading) {
    Work work;
    // The text id is preferred; the numeric one is used only when the text one reads empty.
    work.itemId = IdOf(At(&item, {"item_id_str"}));
    if (work.itemId.empty()) work.itemId = IdOf(At(&item, {"item_id"}));

    work.title = TextOf(At(&item, {"content"}));
    // share.title replaces content only when it is a non-empty text.
    if (reading.shareTitleFirst) {
        if (std::string shareTitle = TextOf(At(&item, {"share", "title"})); !shareTitle.empty())
            work.title = std::move(shareTitle);
    }

    work.author = TextOf(At(&item, {"author", "name"}));
    std::string authorId = IdOf(At(&item, {"author", "id_str"}));
    if (authorId.empty()) authorId = IdOf(At(&item, {"author", "id"}));

    // Each picture contributes the first url of its url_list, and a picture without one is
    // skipped.
    if (const Json* pictures = At(&item, {"note", "multi_image"});
        pictures && pictures->is_array()) {
        for (const Json& picture : *pictures) {
            if (std::string url = FirstUrl(&picture); !url.empty())
                work.images.push_back(std::move(url));
        }
    }

    // The work's own copy among its comments, one its author posted of this very work.
    if (const Json* comments = At(&item, {"comments"});
        comments && comments->is_array() && !authorId.empty()) {
        // This needs a known author id. A comment counts only when both the author id and the item
        // id of its item equal the work's; then its video.video_high list is added ahead of every
        // member the reading names. A comment without an item yields empty ids through At and is
        // skipped.
        for (const Json& comment : *comments) {
            const Json* copy = At(&comment, {"item"});
            std::string copyAuthor = IdOf(At(copy, {"author", "id_str"}));
            if (copyAuthor.empty()) copyAuthor = IdOf(At(copy, {"author", "id"}));
            if (copyAuthor != authorId) continue;
            std::string copyId = IdOf(At(copy, {"item_id_str"}));
            if (copyId.empty()) copyId = IdOf(At(copy, {"item_id"}));
            // An empty id never matches, even when the work's own id is empty as well.
            if (copyId.empty() || copyId != work.itemId) continue;
            AddUrlList(At(copy, {"video", "video_high"}), VideoMember::kAuthorsOwnCopy,
                       work.videos);
        }
    }
    const Json* video = At(&item, {"video"});
    // Each source is looked up under `video` first and under the item itself only when `video`
    // lacks it, so addresses land in the reading's order.
    for (const VideoSource& source : reading.videoMembers) {
        const Json* holder = At(video, {source.member});
        AddUrlList(holder != nullptr ? holder : At(&item, {source.member}), source.marking,
                   work.videos);
    }

    const Json* type = At(&item, {"item_type"});
    const bool imagePost =
        (type != nullptr && type->is_number_integer() && type->get<int>() == 1) ||
        (work.videos.empty() && !work.images.empty());
    work.type = imagePost ? WorkType::kImages : WorkType::kVideo;
    // Clearing only matters when item_type said 1, since the other rule for pictures already
    // requires that there are no videos.
    if (work.type == WorkType::kImages) work.videos.clear();

    // The item's cover wins; video_download.cover_image is the fallback.
    work.cover = FirstUrl(At(&item, {"cover"}));
    if (work.cover.empty()) work.cover = FirstUrl(At(video, {kDownloadMember, "cover_image"}));
    return work;
}

}  // namespace tarvo::resolve
