/*
 * Checks the conversions between UTF-8, code page 936 and UTF-16, and the code-point readers and
 * writers beneath them, mostly as tables of named cases run under SCOPED_TRACE. Utf8ToGbk must
 * write one question mark for each ill-formed subpart and for each character code page 936 lacks,
 * stop at a zero byte, and give the same bytes whatever the C locale or the thread's ANSI code
 * page. ToUtf16 and FromUtf16 work on little-endian byte buffers that end in a zero unit. An
 * omitted or zero code page means the ANSI one, which tests after IndependentOfTheAnsiCodePage
 * rely on being 936 again.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "base/utf16.h"
#include "base/utf8.h"
#include "platform/code_page.h"
#include "text/conversion.h"

namespace tarvo {
namespace {

// One row: the UTF-8 input and the code page 936 bytes Utf8ToGbk must give for it.
struct Utf8Case {
    const char* name;
    std::string utf8, gbk;
};

// Each ill-formed row is one question mark per maximal subpart. In "\xE4\x41", 0x41 is no
// continuation byte, so E4 alone is one "?" and 0x41 is read afresh as "A". In "\xED\xA0\x80", ED
// allows only 80 to 9F next, so A0 breaks it and each of the three bytes stands alone.
TEST(Utf8ToGbk, Table) {
    const std::vector<Utf8Case> cases = {
        {"ascii unchanged", "https://h5.pipix.com/item/1?a=b", "https://h5.pipix.com/item/1?a=b"},
        {"zhong", "\xE4\xB8\xAD", "\xD6\xD0"},
        {"mixed",
         "a\xE4\xB8\xAD"
         "b",
         "a\xD6\xD0"
         "b"},
        {"euro is 0x80", "\xE2\x82\xAC", "\x80"},
        {"thai letter becomes question mark", "\xE0\xB8\x81", "?"},
        {"emoji is one question mark", "x\xF0\x9F\x98\x80y", "x?y"},
        {"lone 0x80",
         "a\x80"
         "b",
         "a?b"},
        {"lone lead byte at end", "a\xE4", "a?"},
        {"truncated sequence is one replacement",
         "\xE4\xB8"
         "b",
         "?b"},
        {"invalid continuation ends the subpart", "\xE4\x41", "?A"},
        {"overlong encoding", "\xC0\xAF", "??"},
        {"surrogate encoded in utf-8", "\xED\xA0\x80", "???"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        // Names the failing row in the test output, since the loop runs all rows in one test.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk);
    }
}

TEST(Utf8ToGbk, StopsAtZeroByte) {
    // The length 5 keeps the zero byte inside the string, so output ending at "ab" shows the stop.
    EXPECT_EQ(Utf8ToGbk(std::string("ab\0cd", 5)), "ab");
}

TEST(Utf8ToGbk, IndependentOfProcessLocale) {
    const std::string input = "\xE4\xB8\xAD\xE6\x96\x87 ok \xE0\xB8\x81";
    const std::string expected = "\xD6\xD0\xCE\xC4 ok ?";
    for (const char* locale : {"C", "C.UTF-8", "POSIX"}) {
        SCOPED_TRACE(locale);
        // A locale the system lacks is skipped rather than failed.
        if (std::setlocale(LC_ALL, locale) == nullptr) continue;
        EXPECT_EQ(Utf8ToGbk(input), expected);
    }
    // Puts the locale back so later tests run under "C" whichever locale the loop set last.
    std::setlocale(LC_ALL, "C");
}

// Utf8ToGbk names code page 936 itself, so the system's ANSI code page does not matter.
TEST(Utf8ToGbk, IndependentOfTheAnsiCodePage) {
    // Switches the thread to UTF-8, which the next line confirms through FromUtf16 with no code
    // page.
    platform::SetAnsiCodePageForThisThread(platform::kCodePageUtf8);
    // With the code page omitted, FromUtf16 now writes UTF-8.
    EXPECT_EQ(FromUtf16(ToUtf16("\xE4\xB8\xAD")), "\xE4\xB8\xAD");
    EXPECT_EQ(Utf8ToGbk("\xE4\xB8\xAD\xE6\x96\x87"), "\xD6\xD0\xCE\xC4");
    // Restores 936; ToUtf16 with 0 and FromUtf16 with no code page in later tests expect it.
    platform::SetAnsiCodePageForThisThread(platform::kCodePage936);
    EXPECT_EQ(FromUtf16(ToUtf16("\xE4\xB8\xAD")), "\xD6\xD0");
}

TEST(ToUtf16, EmptyTextIsOneZeroUnit) {
    // Even empty text gets its zero terminator unit, two bytes.
    EXPECT_EQ(ToUtf16(""), Bytes({0, 0}));
}

TEST(ToUtf16, CodePage936AndUtf8) {
    // The output is little-endian, so U+4E2D is written as 0x2D then 0x4E, followed by the
    // two-byte terminator.
    EXPECT_EQ(ToUtf16("a\xE4\xB8\xAD"), Bytes({'a', 0, 0x2D, 0x4E, 0, 0}));
    EXPECT_EQ(ToUtf16("a\xD6\xD0", 936u), Bytes({'a', 0, 0x2D, 0x4E, 0, 0}));
    // Code page 0 means the ANSI one, which is 936 here.
    EXPECT_EQ(ToUtf16("\xD6\xD0", 0u), Bytes({0x2D, 0x4E, 0, 0}));
    // A lead byte with nothing after it, and a byte that leads nothing in code page 936.
    EXPECT_EQ(ToUtf16("\xFF"
                      "a\xD6",
                      936u),
              Bytes({'?', 0, 'a', 0, '?', 0, 0, 0}));
    // A lead byte before a byte outside the trail range leaves that byte to stand alone.
    EXPECT_EQ(ToUtf16("\x81 b", 936u), Bytes({'?', 0, ' ', 0, 'b', 0, 0, 0}));
}

TEST(FromUtf16, Table) {
    struct Case {
        const char* name;
        Bytes wide;
        // Left empty, FromUtf16 uses the ANSI code page.
        std::optional<unsigned> codePage;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"ansi default is 936", {0x2D, 0x4E, 0, 0}, {}, "\xD6\xD0"},
        {"stops at zero unit", {'a', 0, 0, 0, 'b', 0}, {}, "a"},
        {"no terminator is not read past", {'a', 0, 'b', 0}, {}, "ab"},
        {"odd byte count ignores the odd byte", {'a', 0, 'b'}, {}, "a"},
        {"lone surrogate", {0x00, 0xD8, 'a', 0, 0, 0}, 936u, "?a"},
        {"utf-8 target", {0x2D, 0x4E, 0, 0}, 65001u, "\xE4\xB8\xAD"},
        // Thai needs one byte ("?") in code page 936 but three in UTF-8.
        {"utf-8 target larger than ansi count",
         {0x01, 0x0E, 0x01, 0x0E, 0, 0},
         65001u,
         "\xE0\xB8\x81\xE0\xB8\x81"},
        {"empty", {}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FromUtf16(c.wide, c.codePage), c.expected);
    }
}

TEST(GbkToUtf8, RoundTripsThroughUtf8ToGbk) {
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87 https://x/?a=1&b=2";
    EXPECT_EQ(GbkToUtf8(Utf8ToGbk(utf8)), utf8);
    // A character with no code page 936 form becomes "?" on the way in and stays "?" on the way
    // back.
    EXPECT_EQ(GbkToUtf8(Utf8ToGbk("\xF0\x9F\x98\x80")), "?");
    EXPECT_EQ(GbkToUtf8(""), "");
}

TEST(CodePageLayer, SizesIncludeTerminatorAndBufferTooSmallFails) {
    // With length -1 the input ends at its zero and the count includes the terminator, so "ab"
    // gives 3. With an explicit length of 2 no terminator is counted.
    EXPECT_EQ(platform::MultiByteToWideChar(65001, 0, "ab", -1, nullptr, 0), 3);
    EXPECT_EQ(platform::MultiByteToWideChar(65001, 0, "ab", 2, nullptr, 0), 2);
    char16_t small[2];
    // The result needs 3 units and the buffer holds 2, so the call returns 0.
    EXPECT_EQ(platform::MultiByteToWideChar(65001, 0, "ab", -1, small, 2), 0);
    EXPECT_EQ(platform::MultiByteToWideChar(1252, 0, "ab", -1, nullptr, 0), 0);
    // One character takes two bytes in code page 936, plus one for the terminator.
    EXPECT_EQ(platform::WideCharToMultiByte(936, 0, u"\u4E2D", -1, nullptr, 0), 3);
}

TEST(CodePageLayer, RoundTripsEveryBmpCharacterOf936) {
    // Every two-byte character that code page 936 defines survives a round trip.
    int checked = 0;
    // 126 lead bytes times 190 trail bytes, with 0x7F left out, gives 23940 pairs to try.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            const std::string text{static_cast<char>(lead), static_cast<char>(trail)};
            const Bytes wide = ToUtf16(text, 936u);
            // Four bytes are one unit plus the terminator. A pair that gives anything else, or
            // gives "?", is not defined in 936 and is skipped.
            if (wide.size() != 4 || (wide[0] == '?' && wide[1] == 0)) continue;
            ASSERT_EQ(FromUtf16(wide, 936u), text) << std::hex << lead << " " << trail;
            ++checked;
        }
    }
    EXPECT_GT(checked, 21000);
}

// Every length of the encoding and both sides of each boundary, written and read back; a
// surrogate keeps its three bytes (reading them is refused), and a point past U+10FFFF is
// written as U+FFFD.
TEST(Utf8, AppendWritesEachLengthAndReadReadsItBack) {
    struct Case {
        const char* name;
        char32_t point;
        std::string bytes;
        bool readsBack;
    };
    const std::vector<Case> cases = {
        {"U+0000", 0x0, std::string(1, '\0'), true},
        {"last of one byte", 0x7F, "\x7F", true},
        {"first of two bytes", 0x80, "\xC2\x80", true},
        {"last of two bytes", 0x7FF, "\xDF\xBF", true},
        {"first of three bytes", 0x800, "\xE0\xA0\x80", true},
        {"zhong", 0x4E2D, "\xE4\xB8\xAD", true},
        {"first surrogate", 0xD800, "\xED\xA0\x80", false},
        {"last surrogate", 0xDFFF, "\xED\xBF\xBF", false},
        {"replacement character", 0xFFFD, "\xEF\xBF\xBD", true},
        {"last of three bytes", 0xFFFF, "\xEF\xBF\xBF", true},
        {"first of four bytes", 0x10000, "\xF0\x90\x80\x80", true},
        {"emoji", 0x1F600, "\xF0\x9F\x98\x80", true},
        {"last point", 0x10FFFF, "\xF4\x8F\xBF\xBF", true},
        {"first past the last point", 0x110000, "\xEF\xBF\xBD", false},
        {"largest value", 0xFFFFFFFF, "\xEF\xBF\xBD", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string written = "a";
        base::AppendUtf8(c.point, written);
        EXPECT_EQ(written, "a" + c.bytes);
        if (!c.readsBack) continue;
        // What follows the sequence is not read.
        const base::Utf8Sequence read = base::ReadUtf8(c.bytes + "\x80z");
        EXPECT_TRUE(read.wellFormed);
        EXPECT_EQ(read.point, c.point);
        EXPECT_EQ(read.length, c.bytes.size());
    }
}

// An ill-formed sequence is U+FFFD over its maximal subpart: as far as a well-formed sequence
// could still have gone, and never over the byte that broke it.
TEST(Utf8, ReadTakesTheMaximalSubpartOfAnIllFormedSequence) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t length;
    };
    const std::vector<Case> cases = {
        {"no text", "", 0},
        {"lone continuation byte", "\x80z", 1},
        {"overlong lead C0", "\xC0\xAF", 1},
        {"overlong lead C1", "\xC1\xBF", 1},
        {"overlong three bytes", "\xE0\x9F\xBF", 1},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", 1},
        {"surrogate", "\xED\xA0\x80", 1},
        {"past U+10FFFF after F4", "\xF4\x90\x80\x80", 1},
        {"lead F5", "\xF5\x80\x80\x80", 1},
        {"byte FF", "\xFF", 1},
        {"lead byte alone at the end", "\xC3", 1},
        {"lead before ASCII", "\xE4\x41", 1},
        {"three bytes cut short at the end", "\xE4\xB8", 2},
        {"four bytes broken in the third", "\xF0\x9F\x41\x80", 2},
        {"four bytes cut short at the end", "\xF0\x9F\x98", 3},
        {"cut short before a new lead", "\xF0\x9F\x98\xF0\x9F\x98\x80", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const base::Utf8Sequence read = base::ReadUtf8(c.bytes);
        EXPECT_FALSE(read.wellFormed);
        EXPECT_EQ(read.point, base::kReplacementCharacter);
        // The length is how many bytes the caller skips before reading on, so it decides how many
        // replacement characters the text gets.
        EXPECT_EQ(read.length, c.length);
    }
}

TEST(Utf16, AppendAndReadOneCodePoint) {
    struct Case {
        const char* name;
        std::u16string units;
        char32_t point;
        std::size_t length;
        bool lone;
    };
    // A pair is decoded as 0x10000 plus the high unit minus 0xD800, shifted left ten bits, plus
    // the low unit minus 0xDC00. For D83D DE00 that is 0x10000 + 0xF400 + 0x200 = 0x1F600. A lone
    // surrogate comes back as its own unit with length 1.
    const std::vector<Case> cases = {
        {"no text", u"", 0, 0, false},
        {"ASCII", u"az", U'a', 1, false},
        {"last of the BMP", u"\uFFFF", 0xFFFF, 1, false},
        {"first pair", {0xD800, 0xDC00}, 0x10000, 2, false},
        {"emoji", {0xD83D, 0xDE00, u'x'}, 0x1F600, 2, false},
        {"last pair", {0xDBFF, 0xDFFF}, 0x10FFFF, 2, false},
        {"high surrogate at the end", {0xD83D}, 0xD83D, 1, true},
        {"high surrogate before a non-surrogate", {0xD83D, u'x'}, 0xD83D, 1, true},
        {"two high surrogates", {0xD83D, 0xD83D, 0xDE00}, 0xD83D, 1, true},
        {"low surrogate first", {0xDE00, 0xD83D}, 0xDE00, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const base::Utf16Sequence read = base::ReadUtf16(c.units);
        EXPECT_EQ(read.point, c.point);
        EXPECT_EQ(read.length, c.length);
        EXPECT_EQ(read.lone, c.lone);
        // Empty input and lone surrogates have no sequence to write back.
        if (c.length == 0 || c.lone) continue;
        std::u16string written;
        base::AppendUtf16(c.point, written);
        EXPECT_EQ(written, c.units.substr(0, c.length));
    }
}

}  // namespace
}  // namespace tarvo
