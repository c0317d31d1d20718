#include "save/file_name.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/utf8.h"

namespace tarvo::save {
namespace {

constexpr std::size_t kLongestTitle = 120;  // bytes: a name stays readable in a listing
// The title keeps at least this much of its room however long the id: enough for "video"
// or a few characters.
constexpr std::size_t kShortestTitle = 16;
constexpr std::string_view kNoTitle = "video";
constexpr char kReplacement = '_';

// Characters that file systems or shells trip over.
constexpr std::string_view kUnsafeAscii = "/\\:*?\"<>|";

// Characters a file name must not hold: those a terminal shows only escaped, because they
// control it, break lines or reorder the text around them, and kUnsafeAscii.
bool Unsafe(char32_t point) {
    if (point < 0x80 && kUnsafeAscii.find(static_cast<char>(point)) != std::string_view::npos) {
        return true;
    }
    return point < 0x20 || point == 0x7F || (point >= 0x80 && point <= 0x9F) || point == 0x061C ||
           point == 0x200E || point == 0x200F || (point >= 0x2028 && point <= 0x202E) ||
           (point >= 0x2066 && point <= 0x2069);
}

bool TrimmedAtEnds(char c) {
    return c == ' ' || c == '.' || c == kReplacement;
}

void TrimEnd(std::string& text) {
    while (!text.empty() && TrimmedAtEnds(text.back())) text.pop_back();
}

}  // namespace

std::string SafeNamePart(std::string_view title, NameCharacters characters) {
    std::string out;
    out.reserve(title.size());
    while (!title.empty()) {
        const base::Utf8Sequence character = base::ReadUtf8ByteWise(title);
        const bool ascii =
            character.wellFormed && character.point < 0x80 &&
            (base::IsAsciiAlnum(static_cast<char>(character.point)) || character.point == '-' ||
             character.point == '_' || character.point == '.');
        if (!character.wellFormed || Unsafe(character.point) ||
            (characters == NameCharacters::kAscii && !ascii)) {
            out.push_back(kReplacement);
        } else {
            out.append(title.substr(0, character.length));
        }
        title.remove_prefix(character.length);
    }
    TrimEnd(out);
    const auto start =
        std::find_if(out.begin(), out.end(), [](char c) { return !TrimmedAtEnds(c) && c != '-'; });
    out.erase(out.begin(), start);
    return out;
}

std::string CutAtCharacter(std::string text, std::size_t longest) {
    if (text.size() <= longest) return text;
    std::size_t cut = longest;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

std::string DefaultFileName(const resolve::Work& work, std::string_view extension) {
    const std::size_t budget = kLongestFileName - kNumberRoom - extension.size();
    std::string id;
    for (char c : work.itemId) {
        if (base::IsAsciiAlnum(c) || c == '-' || c == '_') id += c;
    }
    // " [" and "]" around it; the id is ASCII, so any cut is on a boundary.
    id.resize(std::min(id.size(), budget - kShortestTitle - 3));
    const std::string idPart = id.empty() ? std::string() : " [" + id + "]";

    std::string title =
        CutAtCharacter(SafeNamePart(work.title), std::min(kLongestTitle, budget - idPart.size()));
    TrimEnd(title);
    if (title.empty()) title = kNoTitle;
    return title + idPart + std::string(extension);
}

}  // namespace tarvo::save
