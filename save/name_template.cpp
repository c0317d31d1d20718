/*
 * Expands output templates in two steps. Parse splits the text into literal strings and Field
 * pieces, and each public function parses the text afresh. ExpandFileName cleans each field's
 * value with SafeNamePart, pads it, then splits the result on "/" to drop empty parts and cut each
 * part with CutPart. ExpandPrint passes the raw value through the caller's `show` instead. Value
 * reads a field from the work and from the NameFields' ext, n and autonumber.
 */
#include "save/name_template.h"

#include <array>
#include <utility>
#include <variant>
#include <vector>

namespace tarvo::save {
namespace {

// Stands for a field with no value. In a file name the title becomes kNoTitle instead.
constexpr std::string_view kMissing = "NA";
constexpr std::string_view kNoTitle = "video";
// CutPart keeps a trailing ".xxx" only up to this length, so a dot deep inside a long title is not
// taken for an extension.
constexpr std::size_t kLongestExtension = 16;  // bytes, the dot included

// The fields any template may use; Known adds "url" for printing only.
constexpr std::array kFileFields = {"title",      "id",    "author",      "ext",        "n",
                                    "autonumber", "route", "watermarked", "upload_date"};

struct Field {
    std::string name;
    char flag = 0;  // '0', '-' or none
    std::size_t width = 0;
    char conversion = 's';
};

using Piece = std::variant<std::string, Field>;

// Pieces in template order, with neighbouring literal characters merged into one string; when
// `error` is set, the pieces end where parsing stopped.
struct Parsed {
    std::vector<Piece> pieces;
    std::string error;
};

bool Known(std::string_view name, TemplateUse use) {
    for (std::string_view field : kFileFields) {
        if (field == name) return true;
    }
    return use == TemplateUse::kPrint && name == "url";
}

// A "%" that is not followed by "%" or "(" stays literal, as does a "%" at the very end. For
// example, "%(n)03d.jpg" gives Field{n, '0', 3, 'd'} and then the literal ".jpg".
Parsed Parse(std::string_view text, TemplateUse use) {
    Parsed parsed;
    std::string literal;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '%' || i + 1 >= text.size() || (text[i + 1] != '%' && text[i + 1] != '(')) {
            literal += text[i++];
            continue;
        }
        if (text[i + 1] == '%') {
            literal += '%';
            i += 2;
            continue;
        }
        // The name runs to the first ")", so a name can never hold ")".
        const std::size_t close = text.find(')', i + 2);
        if (close == std::string_view::npos) {
            parsed.error = "a field \"%(\" is not closed with \")\"";
            return parsed;
        }
        Field field{.name = std::string(text.substr(i + 2, close - i - 2))};
        if (!Known(field.name, use)) {
            parsed.error = "unknown field \"" + field.name + "\"";
            return parsed;
        }
        i = close + 1;
        if (i < text.size() && (text[i] == '0' || text[i] == '-')) field.flag = text[i++];
        // Digits are read only while the width is below 1000. "%(n)12345s" reads 1234, then fails
        // at "5" because no conversion follows.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && field.width < 1000) {
            field.width = field.width * 10 + static_cast<std::size_t>(text[i++] - '0');
        }
        if (i >= text.size() || (text[i] != 's' && text[i] != 'd')) {
            parsed.error = "the field \"" + field.name + "\" needs the conversion s or d after it";
            return parsed;
        }
        field.conversion = text[i++];
        // The literal gathered so far goes in before the field to keep the order; std::exchange
        // leaves it empty for the next run.
        if (!literal.empty()) parsed.pieces.emplace_back(std::exchange(literal, std::string()));
        parsed.pieces.emplace_back(std::move(field));
    }
    if (!literal.empty()) parsed.pieces.emplace_back(std::move(literal));
    return parsed;
}

// "unknown" unless the work is a video whose first entry carries a watermark value.
std::string Watermark(const resolve::Work& work) {
    if (work.type != resolve::WorkType::kVideo || work.videos.empty() ||
        !work.videos.front().watermarked) {
        return "unknown";
    }
    return *work.videos.front().watermarked ? "marked" : "clean";
}

// The field's value as the service sent it; empty when the work has none.
std::string Value(std::string_view name, const NameFields& fields) {
    const resolve::Work& work = fields.work;
    if (name == "title") return work.title;
    if (name == "id") return work.itemId;
    if (name == "author") return work.author;
    if (name == "ext") return std::string(fields.ext);
    // A video has n 0, so "%(n)s" is empty here and becomes "NA" when expanded.
    if (name == "n") return fields.n > 0 ? std::to_string(fields.n) : std::string();
    if (name == "autonumber") return std::to_string(fields.autonumber);
    if (name == "route") return work.route;
    if (name == "watermarked") return Watermark(work);
    if (name == "url") {
        // Picture n uses address n-1; a video uses address 0.
        return work.Address(fields.n > 0 ? static_cast<std::size_t>(fields.n - 1) : 0);
    }
    return {};  // upload_date: no route's answer carries one
}

// "-" pads on the right. Zeros are used only for "d" with an all-digit value: "%(autonumber)03d"
// with 7 gives "007", but "%(title)05d" with "ab" gives "   ab". A value already as long as the
// width is left unchanged.
std::string Padded(std::string value, const Field& field) {
    if (value.size() >= field.width) return value;
    const std::size_t room = field.width - value.size();
    if (field.flag == '-') return value + std::string(room, ' ');
    const bool zeros = field.flag == '0' && field.conversion == 'd' &&
                       value.find_first_not_of("0123456789") == std::string::npos;
    return std::string(room, zeros ? '0' : ' ') + value;
}

// One part of a path cut to the limit, its extension kept.
std::string CutPart(const std::string& part) {
    constexpr std::size_t kLongest = kLongestFileName - kNumberRoom;
    if (part.size() <= kLongest) return part;
    // Example: a 300-byte "x….mp4" keeps ".mp4" and cuts its stem to 243 bytes, 247 in all. `dot >
    // 0` keeps a leading-dot name from counting as all extension.
    const std::size_t dot = part.rfind('.');
    const std::string extension =
        dot != std::string::npos && dot > 0 && part.size() - dot <= kLongestExtension
            ? part.substr(dot)
            : std::string();
    return CutAtCharacter(part.substr(0, part.size() - extension.size()),
                          kLongest - extension.size()) +
           extension;
}

}  // namespace

bool IsTemplate(std::string_view text) {
    return text.find("%(") != std::string_view::npos;
}

std::optional<std::string> TemplateError(std::string_view text, TemplateUse use) {
    Parsed parsed = Parse(text, use);
    if (parsed.error.empty()) return std::nullopt;
    return std::move(parsed.error);
}

bool UsesField(std::string_view text, std::string_view name) {
    // Parses for printing so that "url" is found as well.
    for (const Piece& piece : Parse(text, TemplateUse::kPrint).pieces) {
        if (const auto* field = std::get_if<Field>(&piece); field && field->name == name) {
            return true;
        }
    }
    return false;
}

std::string ExpandFileName(std::string_view text, const NameFields& fields,
                           NameCharacters characters) {
    std::string path;
    for (const Piece& piece : Parse(text, TemplateUse::kFileName).pieces) {
        if (const auto* literal = std::get_if<std::string>(&piece)) {
            path += *literal;
            continue;
        }
        const Field& field = std::get<Field>(piece);
        // The value is cleaned before padding, so no value can add a "/". A value that cleans to
        // nothing becomes "video" for the title and "NA" for any other field.
        std::string value = SafeNamePart(Value(field.name, fields), characters);
        if (value.empty()) value = field.name == "title" ? kNoTitle : kMissing;
        path += Padded(std::move(value), field);
    }
    // A leading "/" keeps an absolute template absolute. The loop joins the non-empty parts with
    // one "/" each, so "out//%(id)s/" gives "out/ID".
    std::string out = path.starts_with('/') ? "/" : "";
    std::size_t start = 0;
    // `<=` lets the part after the last slash be read. An empty path yields "".
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(start, slash - start);
        if (!part.empty()) {
            if (!out.empty() && out.back() != '/') out += '/';
            out += CutPart(part);
        }
        start = slash + 1;
    }
    return out;
}

std::string ExpandPrint(std::string_view text, const NameFields& fields, ShowValue show) {
    std::string line;
    for (const Piece& piece : Parse(text, TemplateUse::kPrint).pieces) {
        if (const auto* literal = std::get_if<std::string>(&piece)) {
            line += *literal;
            continue;
        }
        const Field& field = std::get<Field>(piece);
        const std::string value = Value(field.name, fields);
        // The title and url stay empty instead of "NA". The width counts the bytes that `show`
        // returns.
        const bool missing = value.empty() && field.name != "title" && field.name != "url";
        line += Padded(missing ? std::string(kMissing) : show(value), field);
    }
    return line;
}

}  // namespace tarvo::save
