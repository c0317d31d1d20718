#include "cli/format.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace tarvo::cli {
namespace {

// One character of a text as the command line shows it: a well-formed UTF-8 sequence, or a
// single malformed byte, which stands for U+FFFD.
base::Utf8Sequence NextCharacter(std::string_view text) {
    base::Utf8Sequence character = base::ReadUtf8(text);
    if (!character.wellFormed) character.length = 1;
    return character;
}

bool MustEscape(char32_t point) {
    return point < 0x20 || point == 0x7F || (point >= 0x80 && point <= 0x9F) || point == 0x2028 ||
           point == 0x2029 || (point >= 0x202A && point <= 0x202E) ||
           (point >= 0x2066 && point <= 0x2069);
}

void AppendEscape(std::string& out, char32_t point) {
    switch (point) {
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    char escape[12];
    if (point < 0x80) {
        std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(point));
    } else {
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(point));
    }
    out += escape;
}

}  // namespace

std::string EscapeForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const base::Utf8Sequence character = NextCharacter(text);
        if (!character.wellFormed) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x",
                          static_cast<unsigned>(static_cast<unsigned char>(text[0])));
            out += escape;
        } else if (MustEscape(character.point)) {
            AppendEscape(out, character.point);
        } else {
            out.append(text.substr(0, character.length));
        }
        text.remove_prefix(character.length);
    }
    return out;
}

std::string ShortForMessage(std::string_view text, size_t longest) {
    size_t end = 0;
    for (size_t points = 0; end < text.size() && points < longest; ++points) {
        end += NextCharacter(text.substr(end)).length;
    }
    std::string shown = EscapeForTerminal(text.substr(0, end));
    if (end < text.size()) shown += "...";
    return shown;
}

namespace {

void AppendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    while (!text.empty()) {
        const base::Utf8Sequence character = NextCharacter(text);
        text.remove_prefix(character.length);
        const char32_t point = character.point;
        switch (point) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (point < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(point));
                    out += escape;
                } else {
                    base::AppendUtf8(point, out);
                }
        }
    }
    out.push_back('"');
}

// Builds one JSON object member by member.
class JsonObject {
  public:
    JsonObject& String(std::string_view name, std::string_view value) {
        Name(name);
        AppendJsonString(out_, value);
        return *this;
    }
    JsonObject& Raw(std::string_view name, std::string_view json) {
        Name(name);
        out_ += json;
        return *this;
    }
    std::string Close() { return std::move(out_) + "}"; }

  private:
    void Name(std::string_view name) {
        if (out_.size() > 1) out_.push_back(',');
        AppendJsonString(out_, name);
        out_.push_back(':');
    }
    std::string out_ = "{";
};

std::string JsonVideos(const std::vector<resolve::VideoAddress>& videos) {
    std::string out = "[";
    for (const resolve::VideoAddress& video : videos) {
        if (out.size() > 1) out.push_back(',');
        out += JsonObject()
                   .String("url", video.url)
                   .Raw("watermarked", !video.watermarked   ? "null"
                                       : *video.watermarked ? "true"
                                                            : "false")
                   .Raw("expires", video.expires ? std::to_string(*video.expires) : "null")
                   .Close();
    }
    return out + "]";
}

std::string JsonStrings(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (const std::string& text : texts) {
        if (out.size() > 1) out.push_back(',');
        AppendJsonString(out, text);
    }
    return out + "]";
}

}  // namespace

std::string TextRecord(const Record& record) {
    static const resolve::Work kNothing;
    const resolve::Work& work = record.work ? *record.work : kNothing;
    const std::pair<std::string_view, std::string> lines[] = {
        {"title", work.title},     {"author", work.author},   {"user", work.SharingUser()},
        {"url1", work.Address(0)}, {"url2", work.Address(1)},
    };
    std::string out;
    for (const auto& [name, value] : lines) {
        out.append(name).append(": ").append(EscapeForTerminal(value)).push_back('\n');
    }
    return out;
}

std::string JsonRecord(const Record& record) {
    static const resolve::Work kNothing;
    const resolve::Work& work = record.work ? *record.work : kNothing;
    JsonObject object;
    object.String("link", record.link.value_or(""))
        .String("title", work.title)
        .String("user", work.SharingUser())
        .String("url1", work.Address(0))
        .String("url2", work.Address(1))
        .String("author", work.author)
        .String("item_id", work.itemId);
    if (record.work) {
        object.String("type", resolve::WorkTypeName(work.type));
    } else {
        object.Raw("type", "null");
    }
    object.Raw("videos", JsonVideos(work.videos))
        .Raw("images", JsonStrings(work.images))
        .String("cover", work.cover)
        .String("route", work.route)
        .Raw("routes", JsonStrings(work.routes));
    if (record.failure.empty()) {
        object.Raw("error", "null");
    } else {
        object.String("error", record.failure);
    }
    return object.Close();
}

}  // namespace tarvo::cli
