/*
 * Turns one resolution record into a single-line JSON object. AppendJsonString escapes text into a
 * JSON string, the JsonObject builder places names and commas, JsonVideos and JsonStrings render
 * the arrays, and JsonRecord chains them in a fixed key order. Because of that order and the
 * default Work, every record carries the same members whether or not it failed.
 */
#include "resolve/record_json.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace tarvo::resolve {

void AppendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    while (!text.empty()) {
        // Each step decodes one character and drops exactly the bytes it used, so the loop ends
        // once every input byte has been consumed.
        const base::Utf8Sequence character = base::ReadUtf8ByteWise(text);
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
                    // The decoded point is re-encoded rather than the input bytes copied, which is
                    // what keeps the output valid UTF-8.
                    base::AppendUtf8(point, out);
                }
        }
    }
    out.push_back('"');
}

// Builds one JSON object member by member.
namespace {

// Holds one growing text that starts as "{". A length above one means a member is already written,
// which is how Name and Raw(members) know to put a comma first. Close moves the text out, so the
// builder must not be used after it.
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
    // Members already written as JSON ("\"a\":1,\"b\":2"); nothing when empty.
    JsonObject& Raw(std::string_view members) {
        if (members.empty()) return *this;
        if (out_.size() > 1) out_.push_back(',');
        out_ += members;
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

std::string JsonVideos(const std::vector<VideoAddress>& videos) {
    std::string out = "[";
    for (const VideoAddress& video : videos) {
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

std::string JsonRecord(const Record& record, std::string_view moreMembers) {
    // A failed record still emits every key: the default Work supplies empty strings and empty
    // arrays, and only type and error switch to null.
    static const Work kNothing;
    const Work& work = record.work ? *record.work : kNothing;
    JsonObject object;
    object.String("link", record.link.value_or(""))
        .String("title", work.title)
        .String("user", work.SharingUser())
        .String("url1", work.Address(0))
        .String("url2", work.Address(1))
        .String("author", work.author)
        .String("item_id", work.itemId);
    if (record.work) {
        object.String("type", WorkTypeName(work.type));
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
    // Extra members always come last, after error.
    return object.Raw(moreMembers).Close();
}

}  // namespace tarvo::resolve
