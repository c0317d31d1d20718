/*
 * Table tests for NormalizeUrl, which cleans up a pasted address, and for OriginOf, which names an
 * address's scheme, host and port. test::RowName names each case after its row.
 */
#include "platform/request_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/row_name.h"

namespace tarvo::platform {
namespace {

struct NormalizeRow {
    const char* name;
    std::string pasted;
    std::string expected;
};

class NormalizeUrlRows : public testing::TestWithParam<NormalizeRow> {};

// The thread's ANSI code page is 936 unless a test sets it: 中 is D6 D0 there and E4 B8 AD in
// UTF-8.
TEST_P(NormalizeUrlRows, ReadsAPastedAddress) {
    // The code page makes the non-ASCII rows depend on the thread's conversion, not on the bytes
    // alone.
    EXPECT_EQ(NormalizeUrl(GetParam().pasted), GetParam().expected);
}

// As the rows expect, blanks and control characters are trimmed at both ends, and text ends at the
// first zero byte. Inner spaces become %20, tabs and line breaks are dropped, and other controls
// are percent-encoded. Non-ASCII text is converted to UTF-8 and left raw only in the host. In the
// path, query and fragment it is percent-encoded, and so is all of it when there is no scheme.
const std::vector<NormalizeRow> kNormalizeRows = {
    {"AsItIs", "http://a.test/p?q=1#f", "http://a.test/p?q=1#f"},
    {"Empty", "", ""},
    {"OnlyBlanks", " \t\r\n ", ""},
    {"SpacesAndBreaksAtBothEnds", " \t http://a.test/p \r\n", "http://a.test/p"},
    {"ControlCharactersAtBothEnds", "\x01\x1Fhttp://a.test/p\x7F", "http://a.test/p"},
    {"EndsAtAZeroByte", std::string("http://a.test/p\0junk", 20), "http://a.test/p"},
    {"ZeroByteFirst", std::string("\0http://a.test/", 15), ""},
    {"InnerSpacesEncoded", "http://a.test/a b?c d", "http://a.test/a%20b?c%20d"},
    {"InnerTabDropped", "http://a.test/a\tb", "http://a.test/ab"},
    {"InnerLineBreaksDropped", "http://a.\r\ntest/a\rb\nc", "http://a.test/abc"},
    {"OtherInnerControlsEncoded",
     "http://a.test/a\x01"
     "b\x7F"
     "c",
     "http://a.test/a%01b%7Fc"},
    {"NonAsciiHostKeptAsUtf8", "http://\xD6\xD0.test/", "http://\xE4\xB8\xAD.test/"},
    {"NonAsciiHostEndsAtQuery", "http://\xD6\xD0.test?\xD6\xD0",
     "http://\xE4\xB8\xAD.test?%E4%B8%AD"},
    {"NonAsciiPathQueryFragmentEncoded", "http://a.test/\xD6\xD0?q=\xD6\xD0#\xD6\xD0",
     "http://a.test/%E4%B8%AD?q=%E4%B8%AD#%E4%B8%AD"},
    {"NonAsciiWithoutSchemeEncoded", "\xD6\xD0/p", "%E4%B8%AD/p"},
};

INSTANTIATE_TEST_SUITE_P(Rows, NormalizeUrlRows, testing::ValuesIn(kNormalizeRows),
                         test::RowName<NormalizeRow>);

struct OriginRow {
    const char* name;
    std::string url;
    std::optional<Origin> expected;
};

class OriginOfRows : public testing::TestWithParam<OriginRow> {};

TEST_P(OriginOfRows, NamesSchemeHostAndPort) {
    EXPECT_EQ(OriginOf(GetParam().url), GetParam().expected);
}

// As the rows expect, the default port is filled in, scheme and host are lowered, user info is
// dropped and brackets stay around an IPv6 host. Only http and https give an origin.
const std::vector<OriginRow> kOriginRows = {
    {"HttpDefaultPort", "http://a.test/p", Origin{"http", "a.test", "80"}},
    {"HttpsDefaultPort", "https://a.test", Origin{"https", "a.test", "443"}},
    {"SchemeAndHostLowered", "HTTPS://A.Test/P", Origin{"https", "a.test", "443"}},
    {"ExplicitPort", "http://a.test:8080/p", Origin{"http", "a.test", "8080"}},
    {"DefaultPortSpeltOut", "http://a.test:80/", Origin{"http", "a.test", "80"}},
    {"UserInfoLeftOut", "http://u:p@a.test/", Origin{"http", "a.test", "80"}},
    {"Ipv6Literal", "http://[::1]:81/", Origin{"http", "[::1]", "81"}},
    {"OtherScheme", "ftp://a.test/", std::nullopt},
    {"FileScheme", "file:///etc/hostname", std::nullopt},
    {"RelativePath", "/p?q", std::nullopt},
    {"NoScheme", "a.test/p", std::nullopt},
    {"Empty", "", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Rows, OriginOfRows, testing::ValuesIn(kOriginRows),
                         test::RowName<OriginRow>);

}  // namespace
}  // namespace tarvo::platform
