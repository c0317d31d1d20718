// ASCII character classes and letter case, as every protocol and format the system reads
// defines them: bytes 0x80 and up are never letters, digits or spaces, so these are safe on
// code page 936 text byte by byte (a trail byte in the range of the letters is the caller's
// to skip). Pure; any thread.
#pragma once

#include <algorithm>
#include <string_view>

namespace tarvo::platform {

[[nodiscard]] constexpr bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

[[nodiscard]] constexpr bool IsAsciiHexDigit(char c) {
    return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Space, tab, line feed or carriage return: the white space of JSON and of number texts.
[[nodiscard]] constexpr bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// `c` with an ASCII capital letter lowered; every other byte as it is.
[[nodiscard]] constexpr char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `a` and `b` are equal once their ASCII letters are folded.
[[nodiscard]] constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return FoldAscii(x) == FoldAscii(y);
           });
}

}  // namespace tarvo::platform
