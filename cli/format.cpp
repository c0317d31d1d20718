#include "cli/format.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace tarvo::cli {
namespace {

// The length of the valid UTF-8 sequence at the start of `text` and its code point; 0 when
// the first byte does not begin one (overlong forms and surrogates included).
size_t DecodeOne(std::string_view text, char32_t& point) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    size_t length = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, point = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, point = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, point = lead & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        point = (point << 6) | (byte(i) & 0x3F);
    }
    if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    return length;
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
        char32_t point = 0;
        const size_t length = DecodeOne(text, point);
        if (length == 0) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x",
                          static_cast<unsigned>(static_cast<unsigned char>(text[0])));
            out += escape;
            text.remove_prefix(1);
            continue;
        }
        if (MustEscape(point)) {
            AppendEscape(out, point);
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

std::string ShortForMessage(std::string_view text, size_t longest) {
    size_t end = 0;
    for (size_t points = 0; end < text.size() && points < longest; ++points) {
        char32_t point = 0;
        const size_t length = DecodeOne(text.substr(end), point);
        end += length == 0 ? 1 : length;
    }
    std::string shown = EscapeForTerminal(text.substr(0, end));
    if (end < text.size()) shown += "...";
    return shown;
}

namespace {

// The UTF-8 of one code point.
void AppendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (point >> 6)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

void AppendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    while (!text.empty()) {
        char32_t point = 0;
        const size_t length = DecodeOne(text, point);
        text.remove_prefix(length == 0 ? 1 : length);
        if (length == 0) point = kReplacement;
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
                    AppendUtf8(out, point);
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
        .String("route", work.route);
    if (record.failure.empty()) {
        object.Raw("error", "null");
    } else {
        object.String("error", record.failure);
    }
    return object.Close();
}

}  // namespace tarvo::cli
