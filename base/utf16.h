// UTF-16: surrogates, and one code point written or read. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::base {

[[nodiscard]] constexpr bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

[[nodiscard]] constexpr bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Appends the code point `cp` (at most U+10FFFF) to `out` as UTF-16: one unit, or a surrogate
// pair beyond the BMP.
inline void AppendUtf16(char32_t cp, std::u16string& out) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// What ReadUtf16 found at the start of a text.
struct Utf16Sequence {
    char32_t point = 0;
    std::size_t length = 0;  // in units: 0 for an empty text, 2 for a surrogate pair
    bool lone = false;       // a surrogate without its partner; `point` is that unit
};

// Reads the code point at the start of `text`: a high surrogate followed by a low one is
// one point; any other surrogate stands alone and is marked so.
[[nodiscard]] constexpr Utf16Sequence ReadUtf16(std::u16string_view text) {
    if (text.empty()) return {};
    const char32_t first = text[0];
    if (IsHighSurrogate(first) && text.size() > 1 && IsLowSurrogate(text[1])) {
        return {0x10000 + ((first - 0xD800) << 10) + (char32_t{text[1]} - 0xDC00), 2, false};
    }
    return {first, 1, IsHighSurrogate(first) || IsLowSurrogate(first)};
}

}  // namespace tarvo::base
