/*
 * Checks two response helpers. HeaderBlock takes header lines one at a time, sorts each into a
 * status, field, end or over-limit line, and is expected to keep only the status line and fields
 * of the last answer it saw. AppendBodyWithinLimit grows a body only while the body stays within
 * kMaxResponseBodyBytes. The table rows feed lines in order, then compare the kind returned for
 * each line and the block left at the end. The two single tests walk the header limit and the body
 * limit byte by byte.
 */
#include "platform/response_collector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/response_limits.h"
#include "tests/row_name.h"

namespace tarvo::platform {
namespace {

using Line = HeaderBlock::Line;

// One case: the lines in the order they go to Take, the kind expected back for each, and the
// status line and fields expected at the end with their line breaks stripped; an empty status
// means none is held.
struct BlockRow {
    const char* name;
    std::vector<std::string> lines;  // as libcurl hands them over
    std::vector<Line> taken;
    std::string status;
    std::vector<std::string> fields;
};

class HeaderBlockRows : public testing::TestWithParam<BlockRow> {};

TEST_P(HeaderBlockRows, KeepsTheLatestAnswersBlock) {
    HeaderBlock block;
    std::vector<Line> taken;
    // Every line goes through the same block, so a later status line must drop the fields of the
    // earlier answer.
    for (const std::string& line : GetParam().lines) taken.push_back(block.Take(line));
    EXPECT_EQ(taken, GetParam().taken);
    // HasStatus is tied to an empty expected status, so no row can expect a status line that is
    // held but empty.
    EXPECT_EQ(block.HasStatus(), !GetParam().status.empty());
    EXPECT_EQ(block.StatusLine(), GetParam().status);
    EXPECT_EQ(block.Fields(), GetParam().fields);
}

// The rows show that only "HTTP/" in upper case at the very start marks a status line. Trailing
// carriage returns and line feeds are stripped, but a trailing space stays. An end line after the
// end changes nothing.
const std::vector<BlockRow> kBlockRows = {
    {"Nothing", {}, {}, "", {}},
    {"OneAnswer",
     {"HTTP/1.1 200 OK\r\n", "A: 1\r\n", "B: 2\r\n", "\r\n"},
     {Line::kStatus, Line::kField, Line::kField, Line::kEnd},
     "HTTP/1.1 200 OK",
     {"A: 1", "B: 2"}},
    {"InterimAnswerLeavesNothing",
     {"HTTP/1.1 100 Continue\r\n", "X: interim\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "A: 1\r\n",
      "\r\n"},
     {Line::kStatus, Line::kField, Line::kEnd, Line::kStatus, Line::kField, Line::kEnd},
     "HTTP/1.1 200 OK",
     {"A: 1"}},
    {"RedirectLeavesNothing",
     {"HTTP/1.1 302 Found\r\n", "Location: /b\r\n", "\r\n", "HTTP/1.0 204 No Content\r\n", "\r\n"},
     {Line::kStatus, Line::kField, Line::kEnd, Line::kStatus, Line::kEnd},
     "HTTP/1.0 204 No Content",
     {}},
    {"BareLineFeedsAndStrayCarriageReturns",
     {"HTTP/1.1 200 OK\n", "A: 1\r\r\n", "B: 2 \n", "\n"},
     {Line::kStatus, Line::kField, Line::kField, Line::kEnd},
     "HTTP/1.1 200 OK",
     {"A: 1", "B: 2 "}},
    {"StatusPrefixOnlyAtTheStart",
     {"HTTP/1.1 200 OK\r\n", "X-Note: HTTP/1.1 500\r\n", "http/1.1 201\r\n"},
     {Line::kStatus, Line::kField, Line::kField},
     "HTTP/1.1 200 OK",
     {"X-Note: HTTP/1.1 500", "http/1.1 201"}},
    {"EndLeavesTheBlockAsItIs",
     {"HTTP/1.1 200 OK\r\n", "A: 1\r\n", "\r\n", "\r\n"},
     {Line::kStatus, Line::kField, Line::kEnd, Line::kEnd},
     "HTTP/1.1 200 OK",
     {"A: 1"}},
};

// Names each instance after the row's name member through RowName.
INSTANTIATE_TEST_SUITE_P(Rows, HeaderBlockRows, testing::ValuesIn(kBlockRows),
                         test::RowName<BlockRow>);

// The limit counts every byte of every block of the exchange, line breaks included, not
// only the block that is kept.
TEST(HeaderBlock, LimitCountsAllBlocksOfTheExchange) {
    HeaderBlock block;
    const std::string interim = "HTTP/1.1 100 Continue\r\n";
    // Half the limit in x's, plus five bytes of name and line break; it counts toward the limit
    // even though the interim answer it belongs to is dropped.
    const std::string filler = "X: " + std::string(kMaxResponseHeaderBytes / 2, 'x') + "\r\n";
    const std::string answer = "HTTP/1.1 200 OK\r\n";
    ASSERT_EQ(block.Take(interim), Line::kStatus);
    ASSERT_EQ(block.Take(filler), Line::kField);
    ASSERT_EQ(block.Take(answer), Line::kStatus);
    // Up to the limit exactly, a line is kept; one byte more and nothing of it is.
    const size_t left = kMaxResponseHeaderBytes - interim.size() - filler.size() - answer.size();
    // The three bytes of "Y: " and the two of CRLF are the five taken from left, so fits uses up
    // the limit exactly.
    const std::string fits = "Y: " + std::string(left - 5, 'y') + "\r\n";
    ASSERT_EQ(fits.size(), left);
    EXPECT_EQ(block.Take(fits), Line::kField);
    // A bare line feed is one byte past the limit, so it is refused rather than taken as the end
    // of the block.
    EXPECT_EQ(block.Take("\n"), Line::kOverLimit);
    // Only the fits line is a field of the kept answer; the filler went with the interim answer.
    EXPECT_EQ(block.Fields().size(), 1U);
}

TEST(AppendBodyWithinLimit, AppendsInOrderAndRefusesBeyondTheLimit) {
    Bytes body;
    ASSERT_TRUE(AppendBodyWithinLimit(body, "ab", 2));
    // An empty append succeeds and leaves the body as it is.
    ASSERT_TRUE(AppendBodyWithinLimit(body, "", 0));
    // The length, not a terminating zero, bounds the copy, so the zero byte inside is kept.
    ASSERT_TRUE(AppendBodyWithinLimit(body, "c\0d", 3));
    EXPECT_EQ(body, (Bytes{'a', 'b', 'c', 0, 'd'}));
    // One byte more than the room left; the refused append must leave the body untouched, with no
    // partial copy.
    const std::string huge(kMaxResponseBodyBytes - body.size() + 1, 'x');
    EXPECT_FALSE(AppendBodyWithinLimit(body, huge.data(), huge.size()));
    EXPECT_EQ(body, (Bytes{'a', 'b', 'c', 0, 'd'}));
}

}  // namespace
}  // namespace tarvo::platform
