// Stand-in for the platform's code-page converters MultiByteToWideChar and
// WideCharToMultiByte, with the behaviour those calls have when given flags 0.
//
// Supported code pages: 0 (the system's ANSI code page, GetACP), 936 and 65001 (UTF-8). Reading
// UTF-8, every ill-formed sequence becomes one U+FFFD per maximal subpart, as Unicode recommends;
// writing code page 936, every character that it cannot hold becomes "?", one per character (a
// surrogate pair is one character). Reading code page 936, a byte that starts no valid character
// becomes "?". Neither call reads past the input it is given, and both may be called from any
// thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::platform {

inline constexpr unsigned kCodePageAnsi = 0;
inline constexpr unsigned kCodePage936 = 936;
inline constexpr unsigned kCodePageUtf8 = 65001;

// What a character of code page 936 is, as the converters read it: a lead byte 0x81-0xFE
// followed by a trail byte 0x40-0xFE other than 0x7F is one two-byte character; every
// other byte is a character of its own, 0x80 (the euro sign) and 0xFF included, and so is
// a lead byte followed by anything else. Every routine that walks a text character by
// character reads it this way, so that the second byte it steps over is always one the
// converter also takes as part of the character.
[[nodiscard]] constexpr bool IsLeadByte936(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}
[[nodiscard]] constexpr bool IsTrailByte936(unsigned char b) {
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

// Length, 1 or 2, of the character that begins at byte index `i` (0-based) of `text`.
[[nodiscard]] inline std::size_t CharLength936(std::string_view text, std::size_t i) {
    return i + 1 < text.size() && IsLeadByte936(static_cast<unsigned char>(text[i])) &&
                   IsTrailByte936(static_cast<unsigned char>(text[i + 1]))
               ? 2
               : 1;
}

// "GetACP": the system's ANSI code page, the one that code page 0 stands for; 936 here.
[[nodiscard]] unsigned GetACP();

// Test hook: the ANSI code page of conversions on the calling thread from now on, 936 or
// 65001; any other value gives 936 back.
void SetAnsiCodePageForThisThread(unsigned codePage);

// Converts `length` bytes of `text` in `codePage` to UTF-16; a length of -1 converts up to
// and including the terminating zero byte. With `wideCount` 0 nothing is written and the
// number of units needed is returned; otherwise at most `wideCount` units are written and
// their number returned. Returns 0 for an unknown code page, flags other than 0, or a
// buffer that is too small.
int MultiByteToWideChar(unsigned codePage, unsigned flags, const char* text, int length,
                        char16_t* wide, int wideCount);

// Converts `length` UTF-16 units of `wide` to `codePage`; a length of -1 converts up to and
// including the terminating zero unit. `bytes` and `byteCount` work as `wide` and
// `wideCount` above.
int WideCharToMultiByte(unsigned codePage, unsigned flags, const char16_t* wide, int length,
                        char* bytes, int byteCount);

}  // namespace tarvo::platform
