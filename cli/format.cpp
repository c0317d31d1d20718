/*
 * Makes text safe to show on a terminal by walking it one UTF-8 character at a time and escaping
 * controls, line breaks, bidirectional marks and ill-formed bytes. ShortForMessage cuts by code
 * points and then escapes; TextRecord escapes each field of a record.
 */
#include "cli/format.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace tarvo::cli {
namespace {

bool MustEscape(char32_t point) {
    // The escaped set is C0, DEL, C1, U+2028 and U+2029, the bidirectional embeddings and
    // overrides U+202A–U+202E, and the isolates U+2066–U+2069.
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
        const base::Utf8Sequence character = base::ReadUtf8ByteWise(text);
        // An ill-formed sequence shows its first byte as \xNN; the loop then moves on by the
        // length the reader reports.
        if (!character.wellFormed) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x",
                          static_cast<unsigned>(static_cast<unsigned char>(text[0])));
            out += escape;
        } else if (MustEscape(character.point)) {
            AppendEscape(out, character.point);
        } else {
            // A well-formed character that needs no escape keeps its original bytes.
            out.append(text.substr(0, character.length));
        }
        text.remove_prefix(character.length);
    }
    return out;
}

std::string ShortForMessage(std::string_view text, size_t longest) {
    size_t end = 0;
    // Code points are counted before escaping, so escapes do not use up longest; for example
    // "abcdef" with longest 4 gives "abcd...".
    for (size_t points = 0; end < text.size() && points < longest; ++points) {
        end += base::ReadUtf8ByteWise(text.substr(end)).length;
    }
    std::string shown = EscapeForTerminal(text.substr(0, end));
    if (end < text.size()) shown += "...";
    return shown;
}

std::string TextRecord(const Record& record) {
    // A shared empty Work lets a failed record still give the five lines, each with an empty
    // value.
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

}  // namespace tarvo::cli
