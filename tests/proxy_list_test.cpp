/*
 * Table tests for ParseProxyList, for ParseProxyBypass used with Bypassed, and for IsHostName.
 * test::RowName turns each row's name into the name of its parameterized case, so a failure names
 * its row.
 */
#include "platform/proxy_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/row_name.h"

namespace tarvo::platform {
namespace {

struct ListRow {
    const char* name;
    std::string list;
    // The server expected for each scheme, or std::nullopt where the list gives none.
    std::optional<ProxyServer> http, https;
};

class ProxyListRows : public testing::TestWithParam<ListRow> {};

TEST_P(ProxyListRows, GivesEachSchemeItsServer) {
    const ProxyList parsed = ParseProxyList(GetParam().list);
    EXPECT_EQ(parsed.http, GetParam().http);
    EXPECT_EQ(parsed.https, GetParam().https);
}

const ProxyServer kP{"p", 8080};
const ProxyServer kQ{"q", 3128};

// As the rows expect, entries are split on spaces, tabs and semicolons. An entry without a scheme
// serves both schemes, and the first such entry wins. An http= or https= entry wins over one
// without a scheme in either order, and the last entry for the same scheme wins. Other schemes are
// dropped, and the port defaults to 80 and must lie from 1 to 65535. A bad entry is skipped
// without dropping the others.
const std::vector<ListRow> kListRows = {
    {"Empty", "", std::nullopt, std::nullopt},
    {"OnlySeparators", " ;\t; ", std::nullopt, std::nullopt},
    {"OneServerForBoth", "p:8080", kP, kP},
    {"DefaultPort", "p", ProxyServer{"p", 80}, ProxyServer{"p", 80}},
    {"HttpPrefixAndSlash", "HTTP://p:8080/", kP, kP},
    {"SchemeEntries", "http=p:8080;https=q:3128", kP, kQ},
    {"SchemeNamesWithoutCase", "HTTP=p:8080 Https=q:3128", kP, kQ},
    {"OnlyHttps", "https=q:3128", std::nullopt, kQ},
    {"SchemeEntryWinsOverLaterBoth", "http=p:8080 q:3128", kP, kQ},
    {"SchemeEntryWinsOverEarlierBoth", "q:3128 http=p:8080", kP, kQ},
    {"FirstEntryForBothWins", "p:8080 q:3128", kP, kP},
    {"LastSchemeEntryWins", "http=q:3128 http=p:8080", kP, std::nullopt},
    {"OtherSchemesLeftOut", "ftp=q:21 socks=q:1080 http=p:8080", kP, std::nullopt},
    {"SeparatorsMixed", " \thttp=p:8080;;\thttps=q:3128 ", kP, kQ},
    {"LowestAndHighestPort", "http=p:1 https=q:65535", ProxyServer{"p", 1},
     ProxyServer{"q", 65535}},
    {"PortZero", "p:0", std::nullopt, std::nullopt},
    {"PortTooHigh", "p:65536", std::nullopt, std::nullopt},
    {"PortTooLong", "p:000080", std::nullopt, std::nullopt},
    {"PortNotDigits", "p:80a", std::nullopt, std::nullopt},
    {"EmptyPort", "p:", std::nullopt, std::nullopt},
    {"EmptyHost", ":8080", std::nullopt, std::nullopt},
    {"EmptyServer", "http=", std::nullopt, std::nullopt},
    {"HostWithAt", "user@p:8080", std::nullopt, std::nullopt},
    {"BadEntrySkipped", "p:99999 http=q:3128", kQ, std::nullopt},
    {"HostCharacters", "a-b_c.d:8080", ProxyServer{"a-b_c.d", 8080}, ProxyServer{"a-b_c.d", 8080}},
};

INSTANTIATE_TEST_SUITE_P(Rows, ProxyListRows, testing::ValuesIn(kListRows), test::RowName<ListRow>);

struct BypassRow {
    const char* name;
    std::string list;
    std::string host;
    bool bypassed;
};

class ProxyBypassRows : public testing::TestWithParam<BypassRow> {};

TEST_P(ProxyBypassRows, MatchesHostsAgainstPatterns) {
    EXPECT_EQ(Bypassed(ParseProxyBypass(GetParam().list), GetParam().host), GetParam().bypassed);
}

// As the rows expect, patterns match the whole host without regard to case. A star matches any run
// of characters, dots included, but "*.example.com" still needs its dot. <local> matches only
// hosts without a dot.
const std::vector<BypassRow> kBypassRows = {
    {"EmptyList", "", "h", false},
    {"ExactName", "example.com", "example.com", true},
    {"NamesWithoutCase", "Example.COM", "example.com", true},
    {"OtherName", "example.com", "example.org", false},
    {"NoPartialMatch", "example.com", "www.example.com", false},
    {"LeadingStar", "*.example.com", "www.example.com", true},
    {"StarNeedsItsDot", "*.example.com", "example.com", false},
    {"StarInTheMiddle", "10.*.1", "10.0.0.1", true},
    {"StarAlone", "*", "anything.at.all", true},
    {"LocalIsDotless", "<local>", "intranet", true},
    {"LocalRefusesDots", "<local>", "127.0.0.1", false},
    {"SecondPatternMatches", "a.b; *.local\tc", "x.local", true},
    {"NoPatternMatches", "a.b;c.d", "e.f", false},
};

INSTANTIATE_TEST_SUITE_P(Rows, ProxyBypassRows, testing::ValuesIn(kBypassRows),
                         test::RowName<BypassRow>);

// Accepts letters, digits, dots, hyphens and underscores. It rejects a port, path, query, space,
// non-ASCII byte or bracketed address.
TEST(HostName, AcceptsOnlyWhatStandsAsAUrlHost) {
    struct Row {
        const char* name;
        std::string text;
        bool host;
    };
    const std::vector<Row> rows = {
        {"letters digits dots", "Srv-1.example_2.com", true},
        {"address", "127.0.0.1", true},
        {"empty", "", false},
        {"port", "h:80", false},
        {"path", "h/x", false},
        {"query", "srv?q=1", false},
        {"space", "a b", false},
        {"non-ASCII", "\xD6\xD0", false},
        {"bracketed address", "[::1]", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsHostName(row.text), row.host);
    }
}

}  // namespace
}  // namespace tarvo::platform
