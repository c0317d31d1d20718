/*
 * Table-driven check of IsStrictJson. Each Row pairs a text with the verdict it must get, and the
 * parameterized suite runs one test per row. The rows fall into four groups: texts that must pass;
 * texts that are valid JSON but not a container; malformed texts; and texts that are valid JSON
 * yet must be refused, such as "__proto__" or escaped member names, the separator byte sequences,
 * and nesting one level past kJsonDecodeDepth. Nested and NestedMembers build the depth cases from
 * kJsonDecodeDepth, so those rows follow the bound when it changes.
 */
#include "platform/strict_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/row_name.h"

namespace tarvo::platform {
namespace {

// One case. name is handed to test::RowName to name the generated test, and strict is the result
// IsStrictJson must return for text.
struct Row {
    const char* name;
    std::string text;  // the engine's form (CESU-8)
    bool strict;
};

// Pure array nesting of the given depth: depth 3 gives "[[[]]]", and depth 0 gives the empty
// string.
std::string Nested(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

// Nesting that alternates objects and arrays: {"a":[{"a":[...]}]}.
std::string NestedMembers(int depth) {
    std::string open;
    std::string close;
    // Even levels open an object with member "a" and odd levels open an array. Each closer is
    // inserted at the front, so the closers come out in reverse order. For depth 3, open ends as
    // {"a":[{"a": and close as }]}, which gives {"a":[{"a":1}]}.
    for (int k = 0; k < depth; ++k) {
        const bool object = k % 2 == 0;
        open += object ? "{\"a\":" : "[";
        close.insert(0, object ? "}" : "]");
    }
    return open + "1" + close;
}

// The fixture holds no state; each case comes in through GetParam as a Row.
class StrictJson : public testing::TestWithParam<Row> {};

TEST_P(StrictJson, AcceptsOnlyTextsBothReadersAgreeOn) {
    // The single assertion covers both directions: a strict row must be accepted and every other
    // row must be refused.
    EXPECT_EQ(IsStrictJson(GetParam().text), GetParam().strict);
}

// The depth rows sit exactly at kJsonDecodeDepth, which is accepted, and one level beyond it,
// which is refused, so the bound is pinned from both sides, for plain arrays and for mixed
// object/array nesting alike.
const std::vector<Row> kRows = {
    // What passes.
    {"EmptyObject", "{}", true},
    {"EmptyArray", "[]", true},
    {"EmptyContainersWithSpaceInside", "{ \t\r\n}", true},
    {"EveryScalar", R"([0,-0,12,-1.5,2e10,2E+3,4e-2,true,false,null,"s"])", true},
    {"EveryEscape", R"(["\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00"])", true},
    {"SpaceAroundEverything", " \n{ \"a\" : [ 1 , 2 ] , \"b\" : { } }\r\n", true},
    {"ChineseInNameAndValue", "{\"\xE4\xB8\xAD\":\"\xE6\x96\x87\"}", true},
    {"FourByteCharacter", "[\"\xF0\x9F\x98\x80\"]", true},
    {"DeleteByteInString", "[\"\x7F\"]", true},
    {"ProtoAsValue", R"({"a":"__proto__"})", true},
    {"ProtoLikeName", R"({"__proto__x":1,"_proto__":2})", true},
    {"DepthAtTheBound", Nested(kJsonDecodeDepth), true},
    {"MembersAtTheBound", NestedMembers(kJsonDecodeDepth), true},
    // Not a container.
    {"Empty", "", false},
    {"OnlySpace", "  ", false},
    {"Number", "1", false},
    {"String", R"("{}")", false},
    {"Literal", "true", false},
    // Not JSON.
    {"UnquotedName", "{a:1}", false},
    {"NumberAsName", "{1:1}", false},
    {"MissingColon", R"({"a" 1})", false},
    {"MissingValue", R"({"a":})", false},
    {"TrailingCommaInArray", "[1,]", false},
    {"TrailingCommaInObject", R"({"a":1,})", false},
    {"Hole", "[1,,2]", false},
    {"LeadingComma", "[,1]", false},
    {"LeadingZero", "[01]", false},
    {"PlusSign", "[+1]", false},
    {"LoneMinus", "[-]", false},
    {"BareFraction", "[.5]", false},
    {"PointWithoutDigits", "[1.]", false},
    {"ExponentWithoutDigits", "[1e]", false},
    {"ExponentSignOnly", "[1e+]", false},
    {"Hex", "[0x10]", false},
    {"Infinity", "[Infinity]", false},
    {"CapitalLiteral", "[True]", false},
    {"CutLiteral", "[nul]", false},
    {"SingleQuotes", "['a']", false},
    {"ControlByteInString", "[\"a\x1F\"]", false},
    {"TabInString", "[\"a\tb\"]", false},
    {"UnknownEscape", R"(["\x41"])", false},
    {"ShortUnicodeEscape", R"(["\u41"])", false},
    {"NonHexUnicodeEscape", R"(["\u00g0"])", false},
    {"EscapeAtTheEnd", "[\"\\", false},
    {"UnclosedString", "[\"abc", false},
    {"Unclosed", R"({"a":[1})", false},
    {"ClosedByTheOtherKind", "[1}", false},
    {"ExtraClose", "[1]]", false},
    {"TwoValues", "{}{}", false},
    {"StatementAfter", "[1]; x = 2", false},
    {"Comment", "[1 /* c */]", false},
    {"FormFeedIsNoSpace", "[\f1]", false},
    {"NonBreakingSpace",
     "[\xC2\xA0"
     "1]",
     false},
    // Read differently by the two readers.
    {"ProtoName", R"({"__proto__":{"x":1}})", false},
    {"ProtoNameInside", R"([{"a":1,"__proto__":2}])", false},
    {"EscapedName", R"({"\u0061":1})", false},
    {"EscapedProtoName", R"({"\u005f_proto__":{"x":1}})", false},
    {"LineSeparator", "[\"a\xE2\x80\xA8\"]", false},
    {"ParagraphSeparator", "[\"\xE2\x80\xA9\"]", false},
    {"LineSeparatorInName", "{\"\xE2\x80\xA8\":1}", false},
    {"DepthPastTheBound", Nested(kJsonDecodeDepth + 1), false},
    {"MembersPastTheBound", NestedMembers(kJsonDecodeDepth + 1), false},
};

// ValuesIn yields one test per row in kRows, and test::RowName turns each Row into the test's
// name, so row names must differ for the suite to register.
INSTANTIATE_TEST_SUITE_P(Rows, StrictJson, testing::ValuesIn(kRows), test::RowName<Row>);

}  // namespace
}  // namespace tarvo::platform
