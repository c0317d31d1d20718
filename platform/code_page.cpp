/*
 * Converts between UTF-16 and code page 936 or UTF-8 in the manner of the platform calls, with
 * code page 0 meaning the calling thread's ANSI code page. Each call checks its arguments,
 * measures the input, converts all of it into a temporary string, and only then lets Deliver
 * either report the size needed or copy the whole result.
 */
#include "platform/code_page.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/utf16.h"
#include "base/utf8.h"
#include "platform/code_page_936.h"

namespace tarvo::platform {

using base::AppendUtf16;
using base::AppendUtf8;
using base::kReplacementCharacter;
using base::ReadUtf16;
using base::ReadUtf8;
using base::Utf16Sequence;
using base::Utf8Sequence;

namespace {

// Reads UTF-8: one U+FFFD for the maximal subpart of every ill-formed sequence.
void DecodeUtf8(std::string_view in, std::u16string& out) {
    while (!in.empty()) {
        const Utf8Sequence sequence = ReadUtf8(in);
        AppendUtf16(sequence.point, out);
        in.remove_prefix(sequence.length);
    }
}

// Writes UTF-8; a lone surrogate becomes U+FFFD.
void EncodeUtf8(std::u16string_view in, std::string& out) {
    while (!in.empty()) {
        const Utf16Sequence sequence = ReadUtf16(in);
        AppendUtf8(sequence.lone ? kReplacementCharacter : sequence.point, out);
        in.remove_prefix(sequence.length);
    }
}

// Each thread starts on 936, so a test that switches its own thread to UTF-8 leaves other threads
// unchanged.
thread_local unsigned threadAnsiCodePage = kCodePage936;

unsigned Resolve(unsigned codePage) {
    return codePage == kCodePageAnsi ? GetACP() : codePage;
}

template <typename Unit>
size_t Length(const Unit* text, int length) {
    if (length >= 0) return static_cast<size_t>(length);
    size_t n = 0;
    while (text[n] != 0) ++n;
    // For example, "ab" with length -1 gives 3, so the output ends with its own zero unit.
    return n + 1;  // the terminating zero is converted too
}

template <typename Unit, typename Converted>
int Deliver(const Converted& converted, Unit* out, int outCount) {
    // A result longer than an int can count cannot be reported, so the call fails with 0.
    if (converted.size() > static_cast<size_t>(INT32_MAX)) return 0;
    const int needed = static_cast<int>(converted.size());
    // A size query never touches `out`, so a null buffer is allowed here.
    if (outCount == 0) return needed;
    // A buffer that is too small receives nothing, not a cut-off prefix.
    if (outCount < needed || out == nullptr) return 0;
    std::memcpy(out, converted.data(), converted.size() * sizeof(Unit));
    return needed;
}

}  // namespace

unsigned GetACP() {
    return threadAnsiCodePage;
}

void SetAnsiCodePageForThisThread(unsigned codePage) {
    // Any other value, 1252 for instance, falls back to 936.
    threadAnsiCodePage = codePage == kCodePageUtf8 ? kCodePageUtf8 : kCodePage936;
}

int MultiByteToWideChar(unsigned codePage, unsigned flags, const char* text, int length,
                        char16_t* wide, int wideCount) {
    codePage = Resolve(codePage);
    // The code page is resolved first, so code page 0 is checked as the thread's actual page.
    if (flags != 0 || text == nullptr || length < -1 || wideCount < 0) return 0;
    if (codePage != kCodePage936 && codePage != kCodePageUtf8) return 0;
    const std::string_view in(text, Length(text, length));
    std::u16string converted;
    converted.reserve(in.size());
    if (codePage == kCodePageUtf8) {
        DecodeUtf8(in, converted);
    } else {
        Decode936(in, converted);
    }
    return Deliver(converted, wide, wideCount);
}

int WideCharToMultiByte(unsigned codePage, unsigned flags, const char16_t* wide, int length,
                        char* bytes, int byteCount) {
    codePage = Resolve(codePage);
    if (flags != 0 || wide == nullptr || length < -1 || byteCount < 0) return 0;
    if (codePage != kCodePage936 && codePage != kCodePageUtf8) return 0;
    const std::u16string_view in(wide, Length(wide, length));
    std::string converted;
    converted.reserve(in.size() * 2);
    if (codePage == kCodePageUtf8) {
        EncodeUtf8(in, converted);
    } else {
        Encode936(in, converted);
    }
    return Deliver(converted, bytes, byteCount);
}

}  // namespace tarvo::platform
