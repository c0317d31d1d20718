#include "save/file_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo::save {
namespace {

const std::string k200Digits = std::string(199, '7') + "1";

std::string Chinese(int characters) {
    std::string text;
    for (int i = 0; i < characters; ++i) text += "中";  // three bytes each
    return text;
}

TEST(FileNames, Table) {
    struct Case {
        const char* name;
        std::string title, itemId, file;
    };
    const std::vector<Case> cases = {
        {"title and id", "日落 海边", "7301234567890123456", "日落 海边 [7301234567890123456].mp4"},
        {"path separators and shell characters", "a/b\\c:d*e?f\"g<h>i|j", "1",
         "a_b_c_d_e_f_g_h_i_j [1].mp4"},
        {"control characters", "a\nb\x1b", "1", "a_b [1].mp4"},
        {"no hidden file or option", "..-rf", "1", "rf [1].mp4"},
        {"empty title", "", "7", "video [7].mp4"},
        {"no id", "t", "", "t.mp4"},
        {"odd id characters dropped", "t", "12/../34", "t [1234].mp4"},
        {"right-to-left override", "evil\u202Egpj.exe", "1", "evil_gpj.exe [1].mp4"},
        {"every direction control",
         "a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069i\u200Ej\u200Fk\u061Cl", "1",
         "a_b_c_d_e_f_g_h_i_j_k_l [1].mp4"},
        {"C1 controls", "a\u0085b\u009B31m", "1", "a_b_31m [1].mp4"},
        {"line and paragraph separators", "a\u2028b\u2029c", "1", "a_b_c [1].mp4"},
        {"NUL and DEL", std::string("a\0b\x7F", 4), "1", "a_b [1].mp4"},
        {"bytes that are not UTF-8",
         "a\xFF\xC0\xAF"
         "b\xE4\xBD",
         "1", "a___b [1].mp4"},
        {"emoji and other scripts kept", "日落🌅 Rosé كلمة", "1", "日落🌅 Rosé كلمة [1].mp4"},
        {"nothing left of the title", "\u202E/../", "1", "video [1].mp4"},
        {"a 200-digit id shortens the title", Chinese(100), k200Digits,
         Chinese(13) + " [" + k200Digits + "].mp4"},
        {"a 200-digit id leaves a short title whole", "日落", k200Digits,
         "日落 [" + k200Digits + "].mp4"},
        {"an id too long even alone is cut after the title", Chinese(100), std::string(300, '9'),
         Chinese(5) + " [" + std::string(224, '9') + "].mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resolve::Work work;
        work.title = c.title;
        work.itemId = c.itemId;
        const std::string name = DefaultFileName(work, ".mp4");
        EXPECT_EQ(name, c.file);
        EXPECT_LE(name.size(), kLongestFileName - kNumberRoom);
    }
    resolve::Work longTitle;
    longTitle.title = Chinese(100);
    const std::string name = DefaultFileName(longTitle, ".mp4");
    EXPECT_LE(name.size(), 124u);
    EXPECT_EQ((name.size() - 4) % 3, 0u) << "cut inside a character";
}

// However long the id and whatever the title's bytes, the name fits with its number and
// ends with its extension.
TEST(FileNames, StayWithinTheLimitForAnyLengthOfId) {
    resolve::Work work;
    work.title = "🌅" + Chinese(200) + "\xF0\x9F";
    for (size_t digits = 0; digits <= 400; ++digits) {
        SCOPED_TRACE(digits);
        work.itemId = std::string(digits, '1');
        const std::string name = DefaultFileName(work, ".jpeg");
        ASSERT_LE(name.size() + kNumberRoom, kLongestFileName);
        ASSERT_TRUE(name.ends_with("].jpeg") || digits == 0) << name;
        ASSERT_TRUE(name.starts_with("🌅")) << name;
    }
}

}  // namespace
}  // namespace tarvo::save
