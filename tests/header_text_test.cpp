/*
 * Table tests for the header-text helpers: splitting text on a multi-byte separator, capitalising
 * header names, merging and deduplicating cookie lists, and gathering cookie items from Set-Cookie
 * lines. Each row carries a name that SCOPED_TRACE prints on failure, so a failing row is found by
 * its name rather than its position. Many rows put double-byte characters or lone high bytes next
 * to a separator to pin down when the separator counts and when it is part of a character.
 * MergeCookies is the one helper checked for what it leaves in its arguments as well as what it
 * returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/header_text.h"

namespace tarvo {
namespace {

// Used where a whole lead-and-trail pair sits right before a separator, or as the first character
// of a header name.
const std::string kZhong = "\xD6\xD0";      // 中
// Appears only in MergeCookies rows, where it is trimmed from the edges of an item just like an
// ASCII space.
const std::string kFullSpace = "\xA1\xA1";  // full-width space

// expected is held as std::string so the table can use plain literals; the loop converts it to
// Text before comparing.
struct SplitCase {
    const char* name;
    std::string text, separator;
    std::vector<std::string> expected;
};

// A trailing separator adds no item but a leading one does. So "; " alone gives one empty item,
// and "a; ; b" gives three items with an empty one in the middle.
TEST(SplitItems, Table) {
    const std::vector<SplitCase> cases = {
        {"empty text has no items", "", "; ", {}},
        {"no separator", "a=1", "; ", {"a=1"}},
        {"two items", "a=1; b=2", "; ", {"a=1", "b=2"}},
        {"trailing separator adds nothing", "a=1; ", "; ", {"a=1"}},
        {"leading separator gives empty item", "; a=1", "; ", {"", "a=1"}},
        {"empty item between separators", "a; ; b", "; ", {"a", "", "b"}},
        {"only a separator", "; ", "; ", {""}},
        {"semicolon alone does not split", "a=1;b=2", "; ", {"a=1;b=2"}},
        {"crlf lines", "A: 1\r\n\r\nB: 2\r\n", "\r\n", {"A: 1", "", "B: 2"}},
        // A lead byte takes a byte of the trail range after it as its trail, so "\x81@" is
        // one character and the "@" in it separates nothing.
        {"no split inside a double-byte character", "a\x81@@b", "@@", {"a\x81@@b"}},
        // ";" cannot be a trail byte, and 0x80 (the euro sign) leads nothing: the separator
        // after either splits.
        {"split after a lead byte without its trail", "a\x81; b", "; ", {"a\x81", "b"}},
        {"split after the euro sign", "a=\x80; b=2", "; ", {"a=\x80", "b=2"}},
        {"split after a double-byte character", kZhong + "; b", "; ", {kZhong, "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds the expected vector in Text so it has the same element type as the vector it is
        // compared with.
        std::vector<Text> expected(c.expected.begin(), c.expected.end());
        EXPECT_EQ(SplitItems(c.text, c.separator), expected);
    }
}

struct TextCase {
    const char* name;
    std::string input, expected;
};

// Only the text before a line's first colon changes: a letter at the start of the name or after a
// hyphen is upper-cased, for example "x-requested-with" becomes "X-Requested-With". Lines without
// a colon are dropped, and only CRLF ends a line, so after a bare LF the next name is left as it
// is.
TEST(NormalizeHeaderNames, Table) {
    const std::vector<TextCase> cases = {
        {"names capitalised", "content-type: text/html\r\nx-requested-with: yes",
         "Content-Type: text/html\r\nX-Requested-With: yes"},
        {"empty first line dropped", "\r\nAccept: */*\r\nAccept-Language: zh-cn",
         "Accept: */*\r\nAccept-Language: zh-cn"},
        {"lines without colon dropped, no trailing crlf",
         "no colon line\r\n\r\naccept-encoding:gzip\r\n", "Accept-Encoding:gzip"},
        {"other capitals stay", "USER-agent: q", "USER-Agent: q"},
        {"double hyphen", "a--b: v", "A--B: v"},
        {"leading hyphen", "-x: v", "-X: v"},
        {"leading space keeps name", "  spaced: v", "  spaced: v"},
        {"empty name kept", ": v", ": v"},
        {"empty text", "", ""},
        {"only lines without colon", "abc\r\n\r\n", ""},
        {"value after first colon unchanged", "host: a-b:8080 x-y", "Host: a-b:8080 x-y"},
        {"only the name is touched", "x-a: lower-case value", "X-A: lower-case value"},
        {"double-byte first character unchanged", kZhong + "-a: v", kZhong + "-A: v"},
        {"bare cr or lf is no line break", "a: 1\nb: 2", "A: 1\nb: 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NormalizeHeaderNames(c.input), c.expected);
    }
}

// newAfter is what the new list argument holds after the call, because MergeCookies rewrites both
// of its arguments.
struct MergeCase {
    const char* name;
    std::string old, new_;
    std::string expected, newAfter;
};

// The result lists the new items first, then each old item whose name the new side does not set.
// An item whose value is exactly "deleted" is dropped from either side. Example: old "a=1; b=2"
// and new "b=3; c=4". The new side sets b, so only a=1 carries over, giving "b=3; c=4; a=1".
TEST(MergeCookies, Table) {
    const std::vector<MergeCase> cases = {
        {"new first, then old not set again", "a=1; b=2", "b=3; c=4", "b=3; c=4; a=1", "b=3; c=4"},
        {"deleted and trailing semicolons", "a=1; b=2;", "b=deleted; c=4;", "c=4; a=1",
         "b=deleted; c=4; "},
        {"deletion empties the set", "sid=old", "sid=deleted", "", "sid=deleted"},
        {"empty old", "", "x=1", "x=1", "x=1"},
        {"empty new", "x=1", "", "x=1", ""},
        {"both empty", "", "", "", ""},
        {"first old item of a name wins", "a=1; a=2", "", "a=1", ""},
        {"exact repeats go, same name other value stays", "", "a=1; a=1; a=2", "a=1; a=2",
         "a=1; a=1; a=2"},
        {"semicolon without space is one item", "a=1;b=2", "b=3", "b=3; a=1;b=2", "b=3"},
        {"names compared with case", "SID=1", "sid=2", "sid=2; SID=1", "sid=2"},
        {"new side trimmed", "a=1", "  b=2 " + kFullSpace, "b=2; a=1", "b=2"},
        {"old side trimmed", kFullSpace + " a=1; ", "", "a=1", ""},
        {"names trimmed for comparison", "a =1", " a=2", "a=2", "a=2"},
        {"deleted marker is case exact", "", "a=DELETED", "a=DELETED", "a=DELETED"},
        {"old deleted item dropped too", "a=deleted; b=1", "", "b=1", ""},
        {"name without value", "flag", "other=1", "other=1; flag", "other=1"},
        {"euro sign before a separator", "a=\x80; b=1", "b=2", "b=2; a=\x80", "b=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies are needed because the call writes back into both: old must end up equal to the
        // merged result, and new_ must match newAfter.
        Text old = c.old;
        Text new_ = c.new_;
        const Text merged = MergeCookies(old, new_);
        EXPECT_EQ(merged, c.expected);
        EXPECT_EQ(old, c.expected);
        EXPECT_EQ(new_, c.newAfter);
    }
}

// Only lines that begin with exactly "Set-Cookie: " count, with that case and the space. Each one
// gives its text up to the first semicolon, and the items are joined with "; ". An item that would
// hold a bare CR or LF is dropped whole, so no line break reaches the joined text.
TEST(CollectSetCookies, Table) {
    struct Case {
        const char* name;
        std::string headers;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"none", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
        {"attributes cut at the first semicolon",
         "HTTP/1.1 302 Found\r\nSet-Cookie: sid=1; Path=/\r\nSet-Cookie: b=2\r\n", "sid=1; b=2"},
        {"name compared with case", "set-cookie: a=1\r\nSet-Cookie: b=2", "b=2"},
        {"a colon without its space is no Set-Cookie line", "Set-Cookie:a=1", ""},
        {"markers inside the value removed without a semicolon", "Set-Cookie: a=1 set-cookie:x",
         "a=1 x"},
        // A lead byte before the line break must not join the lines.
        {"lead byte at a line end", "Set-Cookie: \xC4\r\nX-Next: \xE3=1\r\nSet-Cookie: b=2",
         "\xC4; b=2"},
        // A line break in an item would start a header of the server's choosing.
        {"line break joined by taking out a marker",
         "Set-Cookie: a\rSet-Cookie:\nb\r\nSet-Cookie: c=3", "c=3"},
        {"lone line feed in a value", "Set-Cookie: a=1\nX-Evil: 1; Path=/\r\nSet-Cookie: b=2",
         "b=2"},
        {"lone carriage return in a value", "Set-Cookie: a=\r1\r\nSet-Cookie: b=2", "b=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CollectSetCookies(c.headers), c.expected);
    }
}

// The name is the text before the first '=', trimmed. With no '=' it is the whole item trimmed,
// and "=1" gives an empty name.
TEST(CookieName, Table) {
    const std::vector<TextCase> cases = {
        {"before first equals", "sid=a=b", "sid"},
        {"trimmed", "  sid =1", "sid"},
        {"no equals gives whole item trimmed", " flag ", "flag"},
        {"empty name", "=1", ""},
        {"empty item", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CookieName(c.input), c.expected);
    }
}

// Only exact repeats of a whole item are removed, compared with case. In "; ; a" the first empty
// item is kept and the second is a repeat of it, which gives "; a".
TEST(DistinctItems, Table) {
    const std::vector<TextCase> cases = {
        {"first occurrence kept", "a=1; b=2; a=1", "a=1; b=2"},
        {"same name other value kept", "a=1; a=2", "a=1; a=2"},
        {"compared with case", "a=1; A=1", "a=1; A=1"},
        {"trailing separator dropped", "a=1; ", "a=1"},
        {"empty items collapse", "; ; a", "; a"},
        {"empty text", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DistinctItems(c.input, "; "), c.expected);
    }
}

}  // namespace
}  // namespace tarvo
