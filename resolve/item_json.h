// Reading the service's JSON answers into the result model; the server reads its request
// bodies with the same lenient parse.
//
// Every reader tolerates any shape: a member that is missing, null or of another type
// reads as empty. Ids are read from texts or integers only, never from a floating number.
#pragma once

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "net/http_client.h"
#include "resolve/address.h"
#include "resolve/work.h"

namespace tarvo::resolve {

using Json = nlohmann::json;

// One step of a path: a member name or an array index.
using PathStep = std::variant<std::string_view, std::size_t>;

// The value at `path` under `root`, or null when any step is missing.
[[nodiscard]] const Json* At(const Json* root, std::initializer_list<PathStep> path);
// The text at `value`, or empty when it is not a text.
[[nodiscard]] std::string TextOf(const Json* value);
// An id at `value`: a text as it is, an integer in decimal; empty for anything else.
[[nodiscard]] std::string IdOf(const Json* value);

// `text` parsed as JSON, read leniently where that costs nothing: bytes that are not UTF-8
// and escapes of a lone surrogate ("\ud83d", an emoji cut in half) read as U+FFFD, so that
// one bad character does not lose the rest. A text that is not JSON otherwise is discarded
// (is_discarded()).
// `callback`, when given, is the parser's: told of each key and value as it is read.
[[nodiscard]] Json ParseLeniently(std::string_view text, Json::parser_callback_t callback = nullptr);

// The JSON of an answer when it holds something: a whole 200 answer whose body parses as an
// object or array with content, and whose status_code, when present, is 0. None otherwise.
[[nodiscard]] std::optional<Json> ParseAnswer(const net::Result& result);

// One member of an item's `video` (or of the item) that holds a list of addresses, and what
// being found there tells of their marking.
struct VideoSource {
    std::string_view member;
    VideoMember marking = VideoMember::kUnknown;
};

// How a route reads its items.
struct ItemReading {
    // The window's endpoints put the title in share.title and a slogan in content; today's
    // answers the other way round, and their share.title is a fixed phrase more often than not.
    bool shareTitleFirst = false;
    // Video members in order of preference, each a member of `video` or of the item.
    std::vector<VideoSource> videoMembers = {{"video_high"},
                                             {"origin_video_download"},
                                             {"video_fallback"},
                                             {"video_download", VideoMember::kDownload}};
};

// The work that an `item` object of the service describes, its addresses in the order the
// reading names their members. Its title is `content` (or as `reading` says); its media
// may be empty.
[[nodiscard]] Work ReadItem(const Json& item, const ItemReading& reading = {});

// The item's share.title, unless it is the phrase the service puts there for every work
// ("<name>的这个内容太有意思了，分享给你，快点开看看！"); empty then.
[[nodiscard]] std::string ShareTitleOf(const Json& item);

}  // namespace tarvo::resolve
