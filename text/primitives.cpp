/*
 * Implements the 1-based, character-aligned searches, slices, replacement and trimming over code
 * page 936 text. Find, FindLast and ReplaceAll walk the text from byte 0 by CharLength, so a match
 * is tried only where a character begins. MatchAt compares the bytes and folds ASCII letters when
 * asked. The slices clamp their counts to the text instead of failing.
 */
#include "text/primitives.h"

#include <algorithm>
#include <cstring>

#include "base/ascii.h"

namespace tarvo {
namespace {

bool MatchAt(std::string_view text, size_t i, std::string_view needle, bool ignoreCase) {
    // False when the needle would run past the end, so callers may try any index up to the text's
    // size.
    if (i + needle.size() > text.size()) return false;
    if (!ignoreCase) return std::memcmp(text.data() + i, needle.data(), needle.size()) == 0;
    for (size_t k = 0; k < needle.size(); ++k) {
        if (base::FoldAscii(text[i + k]) != base::FoldAscii(needle[k])) {
            return false;
        }
    }
    return true;
}

bool IsFullWidthSpace(std::string_view text, size_t i) {
    return i + 1 < text.size() && static_cast<unsigned char>(text[i]) == 0xA1 &&
           static_cast<unsigned char>(text[i + 1]) == 0xA1;
}

}  // namespace

int Find(std::string_view text, std::string_view needle, int from, bool ignoreCase) {
    // The walk below starts at byte 0, not at start, so it stays on character boundaries even when
    // `from` points into a two-byte character; matches before start are only skipped. For "ab",
    // needle "b", from 2: start is 1, i 0 is skipped, i 1 matches, giving 2.
    const size_t start = from <= 1 ? 0 : static_cast<size_t>(from) - 1;
    if (start >= text.size()) return kNotFound;
    if (needle.empty()) return 1;
    if (needle.size() > text.size()) return kNotFound;
    const size_t last = text.size() - needle.size();
    for (size_t i = 0; i <= last; i += CharLength(text, i)) {
        if (i >= start && MatchAt(text, i, needle, ignoreCase)) return static_cast<int>(i) + 1;
    }
    return kNotFound;
}

int FindLast(std::string_view text, std::string_view needle, int before, bool ignoreCase) {
    if (before <= 1) return kNotFound;
    // Only matches that end within limit count, and the last one wins: "a:b:c" with before 6 gives
    // limit 5 and position 4.
    const size_t limit = std::min(text.size(), static_cast<size_t>(before) - 1);
    if (limit == 0) return kNotFound;
    if (needle.empty()) return 1;
    int found = kNotFound;
    for (size_t i = 0; i + needle.size() <= limit; i += CharLength(text, i)) {
        if (MatchAt(text, i, needle, ignoreCase)) found = static_cast<int>(i) + 1;
    }
    return found;
}

Text ReplaceAll(std::string_view text, std::string_view from, std::string_view to,
                bool ignoreCase) {
    if (from.empty()) return Text(text);
    Text out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (MatchAt(text, i, from, ignoreCase)) {
            out.append(to);
            i += from.size();
        } else {
            // Copying a whole character keeps `from` from matching at a trail byte.
            const size_t length = CharLength(text, i);
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

Text Left(std::string_view text, int n) {
    if (n <= 0) return {};
    return Text(text.substr(0, static_cast<size_t>(n)));
}

Text Right(std::string_view text, int n) {
    if (n <= 0) return {};
    const size_t count = std::min(text.size(), static_cast<size_t>(n));
    return Text(text.substr(text.size() - count));
}

Text Middle(std::string_view text, int p, int n) {
    if (p < 1 || static_cast<size_t>(p) > text.size() || n <= 0) return {};
    // substr clamps n at the end of the text, so a long n just takes the rest.
    return Text(text.substr(static_cast<size_t>(p) - 1, static_cast<size_t>(n)));
}

Text Trim(std::string_view text) {
    size_t begin = 0;
    // Each space removed here is a whole character of one or two bytes, so begin stays on a
    // character start.
    while (begin < text.size()) {
        if (text[begin] == ' ') {
            begin += 1;
        } else if (IsFullWidthSpace(text, begin)) {
            begin += 2;
        } else {
            break;
        }
    }
    // The end is found by walking characters, so that a full-width space is never read
    // out of the second byte of one character and the first byte of the next.
    size_t end = begin;
    for (size_t i = begin; i < text.size();) {
        const size_t len = CharLength(text, i);
        const bool space = text[i] == ' ' || (len == 2 && IsFullWidthSpace(text, i));
        i += len;
        if (!space) end = i;
    }
    return Text(text.substr(begin, end - begin));
}

}  // namespace tarvo
