#include "platform/engine_string.h"

#include <algorithm>
#include <climits>

#include "base/utf16.h"
#include "base/utf8.h"
#include "platform/code_page.h"

namespace tarvo::platform {

using base::AppendUtf16;
using base::AppendUtf8;
using base::kReplacementCharacter;

namespace {

bool IsAscii(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

// Appends UTF-16 units as CESU-8, the engine's string form: every unit, a surrogate
// included, as its own one- to three-byte sequence.
void AppendCesu8(std::u16string_view wide, std::string& out) {
    for (const char16_t unit : wide) AppendUtf8(unit, out);
}

// ASCII stands for itself in code page 936 and in
// CESU-8, and most of a script or a JSON answer is ASCII, so runs of it are copied as they
// are and only the pieces between them are converted. A piece ends at two ASCII bytes in a
// row: a character of the code page is at most two bytes long, so the second of them
// begins a character however the bytes before it are read.
}  // namespace

std::string ToEngine(const Text& text) {
    const std::string_view bytes(text.c_str());  // up to the first zero
    std::string out;
    out.reserve(bytes.size());
    std::u16string wide;
    for (size_t i = 0; i < bytes.size();) {
        size_t pieceStart = i;
        while (pieceStart < bytes.size() && IsAscii(bytes[pieceStart])) ++pieceStart;
        out.append(bytes.substr(i, pieceStart - i));
        if (pieceStart == bytes.size()) break;
        size_t pieceEnd = pieceStart + 1;
        while (pieceEnd < bytes.size() &&
               !(IsAscii(bytes[pieceEnd]) && IsAscii(bytes[pieceEnd - 1]))) {
            ++pieceEnd;
        }
        // No byte gives more than one unit, so one call into a buffer of that size does.
        const int length = static_cast<int>(pieceEnd - pieceStart);
        wide.resize(static_cast<size_t>(length));
        const int n = MultiByteToWideChar(kCodePageAnsi, 0, bytes.data() + pieceStart, length,
                                          wide.data(), length);
        AppendCesu8(std::u16string_view(wide.data(), static_cast<size_t>(n)), out);
        i = pieceEnd;
    }
    return out;
}

// Reads CESU-8, and the four-byte form for characters beyond the BMP, which become
// surrogate pairs, then writes code page 936.
Text FromEngine(std::string_view bytes) {
    std::u16string wide;
    wide.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        std::size_t more;
        char32_t cp;
        if (b < 0x80) {
            more = 0;
            cp = b;
        } else if (b >= 0xC0 && b < 0xE0) {
            more = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b < 0xF0) {
            more = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b < 0xF8) {
            more = 3;
            cp = b & 0x07;
        } else {
            wide.push_back(kReplacementCharacter);
            ++i;
            continue;
        }
        std::size_t j = 1;
        for (; j <= more && i + j < n && (p[i + j] & 0xC0) == 0x80; ++j) {
            cp = (cp << 6) | (p[i + j] & 0x3F);
        }
        if (j <= more || cp > 0x10FFFF) {
            wide.push_back(kReplacementCharacter);
            i += j;
            continue;
        }
        AppendUtf16(cp, wide);
        i += j;
    }
    wide.resize(std::min(wide.size(), wide.find(u'\0')));
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int length = static_cast<int>(wide.size());
    // Code page 936 writes at most two bytes per unit.
    Text out(wide.size() * 2, '\0');
    const int m = WideCharToMultiByte(kCodePageAnsi, 0, wide.data(), length, out.data(),
                                      static_cast<int>(out.size()));
    if (m <= 0) return {};
    out.resize(static_cast<std::size_t>(m));
    return out;
}
}  // namespace tarvo::platform
