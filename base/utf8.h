// UTF-8: one code point written, one read. Every routine of the system that writes UTF-8 a
// code point at a time, or reads it as Unicode defines it, does so through these two, so that
// what counts as a sequence, and how much of a malformed one a U+FFFD stands for, is said
// once. (The engine's strings are CESU-8, read more leniently in engine_string.cpp.) Pure;
// any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Appends `point` to `out` in UTF-8: one byte up to U+007F, two up to U+07FF, three up to
// U+FFFF and four up to U+10FFFF. A surrogate (U+D800-U+DFFF) is written as any other point
// of the BMP, as its own three bytes (the form CESU-8 keeps it in): a caller that owes
// well-formed UTF-8 replaces a lone surrogate before it calls. A point above U+10FFFF has no
// UTF-8 form and is written as U+FFFD.
inline void AppendUtf8(char32_t point, std::string& out) {
    if (point > 0x10FFFF) point = kReplacementCharacter;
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

// What ReadUtf8 found at the start of a text.
struct Utf8Sequence {
    char32_t point = kReplacementCharacter;  // the code point; U+FFFD when ill-formed
    std::size_t length = 0;                  // the bytes it takes, 1 to 4 (0 for no text)
    bool wellFormed = false;
};

// Reads the sequence at the start of `text`. Only well-formed UTF-8 is a code point: no
// overlong form, no surrogate, nothing above U+10FFFF. An ill-formed sequence is its maximal
// subpart, as Unicode recommends for one U+FFFD: the longest prefix that could still begin
// a well-formed sequence, or the first byte alone when there is none; the byte that broke it
// is left to begin the next. A caller that wants one replacement per byte steps on by 1.
[[nodiscard]] constexpr Utf8Sequence ReadUtf8(std::string_view text) {
    if (text.empty()) return {};
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {.point = lead, .length = 1, .wellFormed = true};
    std::size_t length = 0;
    char32_t point = 0;
    // The range of the second byte: narrower after the leads whose full range would admit
    // overlong forms (E0, F0), surrogates (ED) or points above U+10FFFF (F4).
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {.length = 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i == text.size() || byte(i) < low || byte(i) > high) return {.length = i};
        point = (point << 6) | (byte(i) & 0x3F);
        low = 0x80, high = 0xBF;
    }
    return {.point = point, .length = length, .wellFormed = true};
}

// ReadUtf8, but an ill-formed sequence takes one byte only: one U+FFFD (or one escape, one
// "_") for each bad byte, as texts shown to a person and file names count them.
[[nodiscard]] constexpr Utf8Sequence ReadUtf8ByteWise(std::string_view text) {
    Utf8Sequence character = ReadUtf8(text);
    if (!character.wellFormed && character.length > 1) character.length = 1;
    return character;
}

}  // namespace tarvo::base
