/*
 * Parameterised tests for two helpers of the request exchange. BuildUrl writes a URL from a secure
 * flag, a host, a port and an object path. BuildHeaderList turns a caller's header text into a
 * libcurl header list. Each row is named through test::RowName, so a failing row shows its own
 * name.
 */
#include "platform/internet_exchange.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/row_name.h"

namespace tarvo::platform {
namespace {

struct UrlRow {
    const char* name;
    bool secure;
    int port;
    std::string object;
    std::string expected;
};

class BuildUrlRows : public testing::TestWithParam<UrlRow> {};

// The rows show INTERNET_DEFAULT_PORT becoming 80 or 443 depending on the scheme, while an
// explicit port is kept. Spaces and bytes above 0x7F are percent-encoded, and existing escapes,
// the query and the fragment stay as written.
TEST_P(BuildUrlRows, NamesTheSchemePortAndEscapedObject) {
    const UrlRow& row = GetParam();
    EXPECT_EQ(BuildUrl(row.secure, "a.test", row.port, row.object), row.expected);
}

const std::vector<UrlRow> kUrlRows = {
    {"DefaultPortPlain", false, INTERNET_DEFAULT_PORT, "/p", "http://a.test:80/p"},
    {"DefaultPortSecure", true, INTERNET_DEFAULT_PORT, "/p", "https://a.test:443/p"},
    {"ExplicitPortKept", true, 8080, "/", "https://a.test:8080/"},
    {"SpaceEncoded", false, 81, "/a b?c d", "http://a.test:81/a%20b?c%20d"},
    {"NonAsciiEncoded", false, 81, "/\xE4\xB8\xAD", "http://a.test:81/%E4%B8%AD"},
    {"QueryFragmentAndEscapesKept", false, 81, "/a%2F?q=1&r=%20#f",
     "http://a.test:81/a%2F?q=1&r=%20#f"},
};

INSTANTIATE_TEST_SUITE_P(Rows, BuildUrlRows, testing::ValuesIn(kUrlRows), test::RowName<UrlRow>);

struct HeaderListRow {
    const char* name;
    std::string text;
    bool hasBody;
    std::vector<std::string> expected;
};

class BuildHeaderListRows : public testing::TestWithParam<HeaderListRow> {};

// After the caller's lines, "Accept:" is added to stop libcurl sending its own, and
// "Content-Type:" and "Expect:" are added as well when there is a body. Each one is left out when
// the caller already gives that exact name in any case. A line with an empty value becomes
// "Name;", the libcurl form for sending an empty header.
TEST_P(BuildHeaderListRows, PassesTheTextsLinesAndSuppressesLibcurlsOwn) {
    const HeaderListRow& row = GetParam();
    const std::optional<base::CurlSlist> list = BuildHeaderList(row.text, row.hasBody);
    ASSERT_TRUE(list.has_value());
    std::vector<std::string> lines;
    // Walks the linked list from its head, so the lines come out in list order.
    for (const curl_slist* entry = list->get(); entry != nullptr; entry = entry->next) {
        lines.emplace_back(entry->data);
    }
    EXPECT_EQ(lines, row.expected);
}

// In these rows a bare CR or LF ends a line on its own, and User-Agent is removed whatever its
// case.
const std::vector<HeaderListRow> kHeaderListRows = {
    {"EmptyWithoutBody", "", false, {"Accept:"}},
    {"EmptyWithBody", "", true, {"Accept:", "Content-Type:", "Expect:"}},
    {"LinesInOrder", "X-B: 2\r\nX-A: 1\r\n", false, {"X-B: 2", "X-A: 1", "Accept:"}},
    {"BareCrAndLfEndLines",
     "X-A: 1\rX-B: 2\nX-C: 3",
     false,
     {"X-A: 1", "X-B: 2", "X-C: 3", "Accept:"}},
    {"LineWithoutColonDropped", "junk\r\nX-A: 1", false, {"X-A: 1", "Accept:"}},
    {"LineWithoutNameDropped", " \t: v\r\nX-A: 1", false, {"X-A: 1", "Accept:"}},
    {"UserAgentDroppedInAnyCase", "user-AGENT: x\r\nX-A: 1", false, {"X-A: 1", "Accept:"}},
    {"EmptyValueSentEmpty", "X-E: \t\r\nX-F:", false, {"X-E;", "X-F;", "Accept:"}},
    {"CallersAcceptKept", "accept: */*", false, {"accept: */*"}},
    {"CallersContentTypeAndExpectKept",
     "Content-Type: a/b\r\nexpect: 100-continue",
     true,
     {"Content-Type: a/b", "expect: 100-continue", "Accept:"}},
    {"OnlyExactNamesCount",
     "X-Accept: 1\r\nContent-Type-X: 2",
     true,
     {"X-Accept: 1", "Content-Type-X: 2", "Accept:", "Content-Type:", "Expect:"}},
    {"NoBodyNoContentTypeOrExpect", "Content-Type: a/b", false, {"Content-Type: a/b", "Accept:"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, BuildHeaderListRows, testing::ValuesIn(kHeaderListRows),
                         test::RowName<HeaderListRow>);

}  // namespace
}  // namespace tarvo::platform
