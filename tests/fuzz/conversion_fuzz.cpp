// Utf8ToGbk, FromUtf16 and the UTF-8 reader and writer under them on arbitrary bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "platform/code_page.h"
#include "tests/fuzz/fuzz_input.h"
#include "text/conversion.h"

using tarvo::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const tarvo::Text gbk = tarvo::Utf8ToGbk(bytes);
    Require(gbk.find('\0') == tarvo::Text::npos);
    // What came out as code page 936 goes to UTF-8 and back unchanged.
    Require(tarvo::Utf8ToGbk(tarvo::GbkToUtf8(gbk)) == gbk);

    const tarvo::Bytes wide(data, data + size);
    for (const unsigned codePage : {0u, 936u, 65001u}) {
        const tarvo::Text text = tarvo::FromUtf16(wide, codePage);
        Require(text.find('\0') == tarvo::Text::npos);
    }

    // Read a sequence at a time, the bytes fall into pieces: a well-formed sequence writes
    // back as the bytes it was read from, and an ill-formed subpart stands for U+FFFD.
    bool wellFormed = true;
    for (std::string_view rest = bytes; !rest.empty();) {
        const tarvo::base::Utf8Sequence sequence = tarvo::base::ReadUtf8(rest);
        Require(sequence.length >= 1 && sequence.length <= std::min<std::size_t>(rest.size(), 4));
        std::string written;
        tarvo::base::AppendUtf8(sequence.point, written);
        Require(sequence.wellFormed ? written == rest.substr(0, sequence.length)
                                    : sequence.point == tarvo::base::kReplacementCharacter);
        wellFormed = wellFormed && sequence.wellFormed;
        rest.remove_prefix(sequence.length);
    }
    // Well-formed UTF-8 comes back unchanged through UTF-16, zero bytes included.
    if (wellFormed && size > 0) {
        const int length = static_cast<int>(size);
        std::u16string utf16(size, u'\0');
        const int units = tarvo::platform::MultiByteToWideChar(
            tarvo::platform::kCodePageUtf8, 0, bytes.data(), length, utf16.data(), length);
        std::string back(size, '\0');
        const int written = tarvo::platform::WideCharToMultiByte(
            tarvo::platform::kCodePageUtf8, 0, utf16.data(), units, back.data(), length);
        Require(written == length && back == bytes);
    }
    return 0;
}
