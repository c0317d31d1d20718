#include "serve/qr_code.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/row_name.h"

namespace tarvo::serve {
namespace {

// The printed code turned back into modules: each character of a line is two modules, one
// above the other; the escape sequences that colour it are skipped.
std::vector<std::vector<bool>> Modules(std::string_view printed) {
    std::vector<std::vector<bool>> rows;
    std::vector<bool> upper, lower;
    for (std::size_t i = 0; i < printed.size();) {
        if (printed[i] == '\x1b') {
            const std::size_t end = printed.find('m', i);
            if (end == std::string_view::npos) {
                ADD_FAILURE() << "an escape sequence without its end at " << i;
                break;
            }
            i = end + 1;
        } else if (printed[i] == '\n') {
            rows.push_back(std::move(upper));
            rows.push_back(std::move(lower));
            upper.clear();
            lower.clear();
            ++i;
        } else if (printed[i] == ' ') {
            upper.push_back(false);
            lower.push_back(false);
            ++i;
        } else {
            const std::string_view block = printed.substr(i, 3);
            EXPECT_TRUE(block == "\u2588" || block == "\u2580" || block == "\u2584") << i;
            upper.push_back(block != "\u2584");
            lower.push_back(block != "\u2580");
            i += 3;
        }
    }
    return rows;
}

// What zbarimg reads in the modules, drawn as a picture with `scale` pixels a module.
std::string Decode(const std::vector<std::vector<bool>>& rows, std::size_t scale) {
    char folder[] = "/tmp/tarvo-qr-XXXXXX";
    if (mkdtemp(folder) == nullptr) return "mkdtemp failed";
    const std::filesystem::path image = std::filesystem::path(folder) / "code.pbm";
    {
        std::ofstream out(image);
        out << "P1\n" << rows.front().size() * scale << ' ' << rows.size() * scale << '\n';
        for (const std::vector<bool>& row : rows) {
            for (std::size_t copy = 0; copy < scale; ++copy) {
                for (bool dark : row) {
                    for (std::size_t pixel = 0; pixel < scale; ++pixel) out << (dark ? "1 " : "0 ");
                }
                out << '\n';
            }
        }
    }
    const std::string command =
        std::string(TARVO_ZBARIMG) + " --quiet --raw " + image.string() + " 2>/dev/null";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        pclose(pipe);
    }
    std::filesystem::remove_all(folder);
    // zbarimg ends each symbol's text with a line break.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

struct ScanRow {
    const char* name;
    std::string text;
    friend void PrintTo(const ScanRow& row, std::ostream* out) { *out << row.name; }
};

class QrCodeScans : public testing::TestWithParam<ScanRow> {};

TEST_P(QrCodeScans, DecodesBackToTheText) {
    const std::string printed = TerminalQrCode(GetParam().text);
    ASSERT_FALSE(printed.empty());
    ASSERT_EQ(printed.back(), '\n');

    const std::vector<std::vector<bool>> rows = Modules(printed);
    ASSERT_FALSE(rows.empty());
    for (const std::vector<bool>& row : rows) ASSERT_EQ(row.size(), rows.front().size());
    // A side of 4 × version + 17 modules and the quiet zone of four around it; the last line
    // may hold only the upper half of a line.
    const std::size_t side = rows.front().size();
    EXPECT_EQ((side - 8 - 17) % 4, 0u) << side;
    EXPECT_TRUE(rows.size() == side || rows.size() == side + 1) << rows.size();
    for (std::size_t i = 0; i < side; ++i) {
        for (std::size_t margin = 0; margin < 4; ++margin) {
            EXPECT_FALSE(rows[margin][i] || rows[side - 1 - margin][i] || rows[i][margin] ||
                         rows[i][side - 1 - margin])
                << "quiet zone at " << i << ", " << margin;
        }
    }
    EXPECT_EQ(Decode(rows, 6), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, QrCodeScans,
    testing::Values(
        ScanRow{"ShortAddress", "http://192.168.1.20:8686/"},
        // The longest host an address can name, the highest port and a token of 64 characters.
        ScanRow{"LongestTokenAddress",
                "http://[ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255]:65535/?token=" +
                    std::string(64, 'Z')},
        ScanRow{"Utf8Text", "分享一个视频 https://h5.pipix.com/s/OI2PNF-T0Mc/ 快来看！🌅"}),
    test::RowName<ScanRow>);

TEST(QrCode, EmptyWhenNothingOrTooMuchToEncode) {
    EXPECT_EQ(TerminalQrCode(""), "");
    // Version 40 at level M holds 2331 bytes.
    EXPECT_EQ(TerminalQrCode(std::string(2332, 'x')), "");
    EXPECT_NE(TerminalQrCode(std::string(2331, 'x')), "");
}

}  // namespace
}  // namespace tarvo::serve
