/*
 * Table tests for the byte-string helpers over code page 936 text: searching, slicing, trimming,
 * replacing, cutting text between markers and splitting header lines. Positions are 1-based, and a
 * failed search gives -1. Throughout, a match may only begin at a character start as the code-page
 * converter splits the bytes, so a marker built from the trail byte of one character and the lead
 * byte of the next is never found. Each table runs its cases under SCOPED_TRACE so a failure names
 * its case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "text/markers.h"
#include "text/primitives.h"

namespace tarvo {
namespace {

// Code page 936 bytes of a few characters.
const std::string kZhong = "\xD6\xD0";      // 中
const std::string kWen = "\xCE\xC4";        // 文
const std::string kFullSpace = "\xA1\xA1";  // full-width space

// The bytes are cut at the first zero, as from a fixed buffer holding a C string; without a zero
// every byte is kept.
TEST(TextFromBytes, KeepsBytesUpToFirstZero) {
    EXPECT_EQ(TextFromBytes({'a', 'b', 0, 'c'}), "ab");
    EXPECT_EQ(TextFromBytes({'a', 'b'}), "ab");
    EXPECT_EQ(TextFromBytes({}), "");
    EXPECT_EQ(TextFromBytes({0, 'x'}), "");
}

// from is the 1-based position where the search starts, and values below 1 act as 1. expected is
// the 1-based position of the match, or -1.
struct FindCase {
    const char* name;
    std::string text, needle;
    int from;
    bool ignoreCase;
    int expected;
};

// In "abcabc", "bc" sits at 2 and 5, so from = 3 skips the first and gives 5. An empty needle
// gives 1 whenever from is within the text, and -1 past its end or in an empty text.
TEST(Find, Table) {
    const std::vector<FindCase> cases = {
        {"first occurrence", "abcabc", "bc", 1, false, 2},
        {"from skips earlier", "abcabc", "bc", 3, false, 5},
        {"from zero is start", "abcabc", "a", 0, false, 1},
        {"negative from is start", "abcabc", "a", -7, false, 1},
        {"from at last byte", "abcabc", "c", 6, false, 6},
        {"from beyond end", "abc", "c", 4, false, -1},
        {"missing", "abc", "x", 1, false, -1},
        {"needle longer than text", "ab", "abc", 1, false, -1},
        {"empty needle found at 1", "abc", "", 1, false, 1},
        {"empty needle with later from", "abc", "", 3, false, 1},
        {"empty needle, from past end", "abc", "", 4, false, -1},
        {"empty needle in empty text", "", "", 1, false, -1},
        {"case kept", "Cell_ID=1", "cell_id=", 1, false, -1},
        {"ascii case folded", "Cell_ID=1", "cell_id=", 1, true, 1},
        // The second byte of 中 (D0) and the first of 文 (CE) never match as one marker.
        {"no match across two characters", kZhong + kWen, "\xD0\xCE", 1, false, -1},
        {"match at character start after double byte", kZhong + "ab", "ab", 1, false, 3},
        // "\xD0" alone is the trail byte of 中: not a character start.
        {"trail byte is not a start", kZhong, "\xD0", 1, false, -1},
        // Characters as the code-page converter reads them: 0x80 (the euro sign) and 0xFF
        // stand alone, and so does a lead byte before a byte that cannot be a trail.
        {"byte after the euro sign", "\x80'x", "'", 1, false, 2},
        {"byte after 0xFF", "\xFF'x", "'", 1, false, 2},
        {"lead byte before a byte below 0x40", "\xB0'x", "'", 1, false, 2},
        {"lead byte before 0x7F", "\xB0\x7Fx", "\x7F", 1, false, 2},
        {"lead byte before a trail", "\xB0\x40x", "\x40", 1, false, -1},
        // Only ASCII letters fold: 0xC1 and 0xE1 (Latin-1 Á/á) stay distinct.
        {"non-ascii not folded", "x\xC1y", "x\xE1y", 1, true, -1},
    };
    for (const auto& c : cases) {
        // Adds the case name to any failure reported inside this loop iteration.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Find(c.text, c.needle, c.from, c.ignoreCase), c.expected);
    }
}

// A match must end before position before, so it lies wholly within the first before-1 bytes. In
// "a;b;c" with before = 4 only "a;b" is searched, giving 2. A before past the end searches the
// whole text.
TEST(FindLast, Table) {
    struct Case {
        const char* name;
        std::string text, needle;
        int before;
        int expected;
    };
    const std::vector<Case> cases = {
        {"last in whole text", "a;b;c", ";", 6, 4},
        {"within first before-1 bytes", "a;b;c", ";", 4, 2},
        {"must lie wholly within", "a;;", ";;", 3, -1},
        {"before past end clamps", "a;b", ";", 99, 2},
        {"before 1 finds nothing", "a;b", ";", 1, -1},
        {"no match across two characters", kZhong + kWen + kZhong, "\xD0\xCE", 7, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindLast(c.text, c.needle, c.before), c.expected);
    }
}

// Left and Right clamp their count to the length, and zero or negative counts give an empty
// string. Middle takes a 1-based start and a count: start 2 with count 3 gives "bcd", and start 5
// with count 10 clamps to "ef". Unlike Find's from, a start of 0 gives an empty string rather than
// acting as 1.
TEST(Slicing, LeftRightMiddle) {
    EXPECT_EQ(Left("abcdef", 2), "ab");
    EXPECT_EQ(Left("abc", 10), "abc");
    EXPECT_EQ(Left("abc", 0), "");
    EXPECT_EQ(Left("abc", -1), "");
    EXPECT_EQ(Right("abcdef", 2), "ef");
    EXPECT_EQ(Right("abc", 10), "abc");
    EXPECT_EQ(Right("abc", -3), "");
    EXPECT_EQ(Middle("abcdef", 2, 3), "bcd");
    EXPECT_EQ(Middle("abcdef", 5, 10), "ef");
    EXPECT_EQ(Middle("abc", 0, 2), "");
    EXPECT_EQ(Middle("abc", 4, 2), "");
    EXPECT_EQ(Middle("abc", 1, 0), "");
}

// Only ASCII spaces and the full-width space are taken off, from both ends and character by
// character; tabs and line breaks count as text.
TEST(Trim, Table) {
    struct Case {
        const char* name;
        std::string text, expected;
    };
    const std::vector<Case> cases = {
        {"ascii spaces", "  a b  ", "a b"},
        {"full-width spaces", kFullSpace + "a" + kFullSpace + " ", "a"},
        {"tabs and line breaks stay", "\ta\r\n", "\ta\r\n"},
        {"only spaces", " " + kFullSpace + " ", ""},
        {"empty", "", ""},
        // B0 A1 is one character (啊); the A1 A1 that a byte scan would see at the end
        // overlaps it, so nothing is trimmed.
        {"no full-width space out of two characters", "x\xB0\xA1\xA1", "x\xB0\xA1\xA1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Trim(c.text), c.expected);
    }
}

// The text is scanned once from left to right, and each match is skipped whole. In "aaa", "aa"
// matches at 1, leaving a single "a" that cannot match, so the result is "ba".
TEST(ReplaceAll, Table) {
    struct Case {
        const char* name;
        std::string text, from, to;
        bool ignoreCase;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"every occurrence", "a-b-c", "-", "+", false, "a+b+c"},
        {"taken out", "xAbyAb", "Ab", "", false, "xy"},
        {"case kept apart", "Set-Cookie:a; set-cookie:b", "set-cookie:", "", false,
         "Set-Cookie:a; b"},
        {"case folded", "Set-Cookie:a; set-cookie:b", "SET-COOKIE:", "", true, "a; b"},
        {"one pass: a replacement is not searched again", "aa", "a", "aa", false, "aaaa"},
        {"left to right, without overlap", "aaa", "aa", "b", false, "ba"},
        {"empty from changes nothing", "abc", "", "x", false, "abc"},
        {"empty text", "", "a", "b", false, ""},
        // 0xB0 0x5C is one character whose trail byte is a backslash; the backslash of the
        // text that follows it still matches.
        {"not inside a character", "\xB0\\x\\", "\\", "/", false, "\xB0\\x/"},
        // 0xC4 0xE3 is one character; "\xE3a" begins in its middle and does not match.
        {"a trail byte does not start a match",
         "\xC4\xE3"
         "a",
         "\xE3"
         "a",
         "!", false,
         "\xC4\xE3"
         "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReplaceAll(c.text, c.from, c.to, c.ignoreCase), c.expected);
    }
}

// start is the 1-based position where the search for left begins; values below 1 act as the
// beginning.
struct BetweenCase {
    const char* name;
    std::string text, left, right;
    int start;
    bool ignoreCase;
    std::string expected;
};

// The result is empty when left or right is missing or right is empty; an empty left means the
// text begins at position 1. Right is searched through the whole rest of the text, across line
// breaks, and with start 2 in "[a][b]" the first "[" found is at 4, giving "b".
TEST(TextBetween, Table) {
    // As the cases show, the quote marker stands for a double quote wherever it appears in a
    // marker.
    const std::string quote(kQuoteMarker);
    const std::string location =
        "Location: https://h5.pipix.com/item/123?app_id=1319&cell_id=456&x=1\r\nServer: t";
    const std::vector<BetweenCase> cases = {
        {"markers excluded", "<a>x</a>", "<a>", "</a>", 0, false, "x"},
        {"item id", location, "h5.pipix.com/item/", "?", 0, false, "123"},
        {"cell id", location, "cell_id=", "&", 0, false, "456"},
        {"left without right gives empty", "a=1", "a=", "&", 0, false, ""},
        {"right right after left gives empty", "a=&", "a=", "&", 0, false, ""},
        {"empty right gives empty", "a=1", "a=", "", 0, false, ""},
        {"empty left starts at beginning", "ab&c", "", "&", 0, false, "ab"},
        {"missing left", "abc", "x", "c", 0, false, ""},
        {"both markers quote", "say \"hi\" and \"bye\"", quote, quote, 0, false, "hi"},
        {"quote inside marker", "k=\"v\";", "k=" + quote, quote, 0, false, "v"},
        {"start past first left uses next", "[a][b]", "[", "]", 2, false, "b"},
        {"start 1 from beginning", "[a][b]", "[", "]", 1, false, "a"},
        {"negative start from beginning", "[a][b]", "[", "]", -5, false, "a"},
        {"start beyond end", "[a][b]", "[", "]", 99, false, ""},
        {"case kept", "CELL_ID=9&", "cell_id=", "&", 0, false, ""},
        {"case ignored", "CELL_ID=9&", "cell_id=", "&", 0, true, "9"},
        {"right searched through rest of text", "cell_id=7\r\nX: a&b", "cell_id=", "&", 0, false,
         "7\r\nX: a"},
        {"double-byte text between", "[" + kZhong + kWen + "]", "[", "]", 0, false, kZhong + kWen},
        {"no left across two characters", kZhong + kWen + "x", "\xD0\xCE", "x", 0, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextBetween(c.text, c.left, c.right, c.start, c.ignoreCase), c.expected);
    }
}

// The left marker is "a", the lead byte 0xB0 and the quote marker; the quote that follows 0xB0 in
// the text is not a trail byte, so it still matches. The default start and case arguments are
// used, and the text up to "c" is "b".
TEST(TextBetween, QuoteMarkerAfterALoneLeadByteIsReplaced) {
    // "#" (0x23) is never a trail byte, so B0 before it is a character of its own and the
    // quote marker after it begins a character.
    EXPECT_EQ(TextBetween("a\xB0\"bc", "a\xB0" + std::string(kQuoteMarker), "c"), "b");
}

// With start 0 the first marker is used, and a positive start searches from that 1-based position.
// A negative start -k finds the last marker within the first length-k+1 bytes: in "a;b;cd" (6
// bytes), -2 searches "a;b;c" and finds the ";" at 4, giving "a;b".
TEST(TextLeftOf, Table) {
    struct Case {
        const char* name;
        std::string text, marker;
        int start;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"set-cookie name", "Set-Cookie: a=1", ": ", 0, "Set-Cookie"},
        {"no marker", "Set-Cookie:a=1", ": ", 0, ""},
        {"marker at start", ": a", ": ", 0, ""},
        {"start skips first", "a;b;c", ";", 3, "a;b"},
        {"minus one is last", "a;b;c", ";", -1, "a;b"},
        // "a;b;;" is 5 bytes; -2 searches the first 3 bytes "a;b", so the last ";" is at 2.
        {"minus two skips last two bytes", "a;b;;", ";", -2, "a"},
        {"minus two finds earlier", "a;b;cd", ";", -2, "a;b"},
        {"minus k beyond length", "a;b", ";", -9, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextLeftOf(c.text, c.marker, c.start), c.expected);
    }
}

// The line splits at its first colon, and both sides are trimmed of ASCII and full-width spaces
// but not tabs. A line without a colon gives an empty name and an empty value.
TEST(HeaderNameValue, Table) {
    struct Case {
        const char* name;
        std::string line, name_, value;
    };
    const std::vector<Case> cases = {
        {"plain", "Accept: */*", "Accept", "*/*"},
        {"spaces trimmed", "  Host :  a  ", "Host", "a"},
        {"full-width spaces trimmed", kFullSpace + "X" + kFullSpace + ":" + kFullSpace + "v", "X",
         "v"},
        {"tabs stay", "\tX\t:\tv\t", "\tX\t", "\tv\t"},
        {"first colon splits", "Host: srv:8080", "Host", "srv:8080"},
        {"no colon", "no colon here", "", ""},
        {"ends with colon", "Name:", "Name", ""},
        {"begins with colon", ": v", "", "v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HeaderName(c.line), c.name_);
        EXPECT_EQ(HeaderValue(c.line), c.value);
    }
}

}  // namespace
}  // namespace tarvo
