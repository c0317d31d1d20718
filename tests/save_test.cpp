/*
 * Checks how a saved file's name is made from a work. DefaultFileName builds "title [id]" plus the
 * extension, and ExpandFileName fills a template's %(field)s and %(field)d slots. Both make each
 * value harmless as a path part and cut it to fit kLongestFileName less kNumberRoom.
 * TemplateError, IsTemplate and UsesField examine a template before it is used. ExpandPrint fills
 * a template for printing and passes each value through a display function that the caller
 * supplies.
 */
#include "save/file_name.h"
#include "save/name_template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo::save {
namespace {

// A 200-digit id ending in 1, long enough that the title has to be shortened to make room for it.
const std::string k200Digits = std::string(199, '7') + "1";

// Chinese(n) is 3n bytes, so a cut inside a character shows up as a length that is off a multiple
// of three.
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
    // The expected names show several rules. Path, shell, control, direction and non-UTF-8
    // characters each become an underscore inside the title, with none left at its ends. Leading
    // dots and dashes are dropped. An empty or fully stripped title falls back to video, an empty
    // id drops the bracketed part, and characters such as slashes and dots are removed from the
    // id.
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
        // The long-id rows fix the room. Thirteen characters are 39 bytes, and 39 + 2 + 200 + 5 =
        // 246, while a fourteenth character would make 249. With 300 nines, 15 + 2 + 224 + 5 is
        // again 246.
        EXPECT_LE(name.size(), kLongestFileName - kNumberRoom);
    }
    resolve::Work longTitle;
    longTitle.title = Chinese(100);
    const std::string name = DefaultFileName(longTitle, ".mp4");
    // With no id, the title alone is still held to 124 bytes: at most 40 characters, or 120 bytes,
    // plus ".mp4".
    EXPECT_LE(name.size(), 124u);
    EXPECT_EQ((name.size() - 4) % 3, 0u) << "cut inside a character";
}

// However long the id and whatever the title's bytes, the name fits with its number and
// ends with its extension.
TEST(FileNames, StayWithinTheLimitForAnyLengthOfId) {
    resolve::Work work;
    // The title starts with a four-byte character and ends on an unfinished multi-byte sequence,
    // which cleaning or cutting must not pass on.
    work.title = "🌅" + Chinese(200) + "\xF0\x9F";
    // Every id length from 0 to 400 digits, so each point where the title gives way to the id, and
    // where the id itself is cut, is passed through.
    for (size_t digits = 0; digits <= 400; ++digits) {
        SCOPED_TRACE(digits);
        work.itemId = std::string(digits, '1');
        const std::string name = DefaultFileName(work, ".jpeg");
        ASSERT_LE(name.size() + kNumberRoom, kLongestFileName);
        // An empty id leaves no brackets, so only ids with digits are held to the "].jpeg" ending.
        ASSERT_TRUE(name.ends_with("].jpeg") || digits == 0) << name;
        // Even a 400-digit id leaves the title's first character in place.
        ASSERT_TRUE(name.starts_with("🌅")) << name;
    }
}

// A work with every field the templates read; its one video is not watermarked, which
// %(watermarked)s prints as clean.
resolve::Work TemplateWork() {
    resolve::Work work;
    work.title = "海边的日落🌅";
    work.author = "阿杰";
    work.itemId = "7680000000000000001";
    work.route = "app-api";
    work.videos = {{.url = "https://v.test/clean.mp4", .watermarked = false}};
    return work;
}

// Display function that passes a value through unchanged.
std::string Raw(std::string_view value) {
    return std::string(value);
}

// Every field, with widths and flags, folders, "%" literals, and values that would make a
// folder, a hidden file, an option or a control character if they were taken as they are.
TEST(NameTemplates, ExpandEveryFieldThroughTheNameMaker) {
    struct Case {
        const char* name;
        std::string title, author;
        std::string text;
        int n;
        NameCharacters characters;
        std::string file;
    };
    // The rows show several rules. Widths and flags work as in printf: %03d zero-pads and %-21s
    // pads on the right. %% gives one percent sign, while %d or a lone % stays literal. Missing
    // values print NA, but a missing title falls back to video. Slashes and leading dots or dashes
    // inside values are cleaned as in file names. Empty path parts are dropped. kAscii removes
    // non-ASCII text, so an author made only of it becomes NA.
    const std::vector<Case> cases = {
        {"the default template", "海边的日落🌅", "阿杰", "%(title)s [%(id)s].%(ext)s", 0,
         NameCharacters::kSafe, "海边的日落🌅 [7680000000000000001].mp4"},
        {"folders of the template", "t", "阿杰", "%(author)s/%(route)s/%(title)s.%(ext)s", 0,
         NameCharacters::kSafe, "阿杰/app-api/t.mp4"},
        {"numbers with widths", "t", "a", "%(autonumber)03d-%(n)2d-%(id)-21s|", 4,
         NameCharacters::kSafe, "012- 4-7680000000000000001  |"},
        {"percent literals", "t", "a", "100%% %(watermarked)s %d %", 0, NameCharacters::kSafe,
         "100% clean %d %"},
        {"fields without a value", "", "", "%(title)s-%(author)s-%(n)s-%(upload_date)s", 0,
         NameCharacters::kSafe, "video-NA-NA-NA"},
        {"a value never makes a folder or climbs out", "../../etc/passwd", "a/b",
         "%(author)s/%(title)s", 0, NameCharacters::kSafe, "a_b/etc_passwd"},
        {"a value is no hidden file or option", ".hidden", "-rf", "%(author)s %(title)s", 0,
         NameCharacters::kSafe, "rf hidden"},
        {"control and direction characters", "a\nb\x1b[2J\u202Egpj.exe", "x", "%(title)s", 0,
         NameCharacters::kSafe, "a_b_[2J_gpj.exe"},
        {"empty parts and an absolute folder", "t", "a", "/tmp//%(title)s/", 0,
         NameCharacters::kSafe, "/tmp/t"},
        {"restricted to ASCII", "海边 the sun!", "阿杰", "%(author)s/%(title)s.%(ext)s", 0,
         NameCharacters::kAscii, "NA/the_sun.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each template must first pass the file-name check, so a row cannot pass on a template
        // that would be rejected.
        ASSERT_EQ(TemplateError(c.text, TemplateUse::kFileName), std::nullopt);
        resolve::Work work = TemplateWork();
        work.title = c.title;
        work.author = c.author;
        // autonumber is fixed at 12 here, so %(autonumber)03d gives 012, while n comes from the
        // row.
        EXPECT_EQ(ExpandFileName(c.text, {.work = work, .ext = "mp4", .n = c.n, .autonumber = 12},
                                 c.characters),
                  c.file);
    }
}

// Each part of the path fits the limit, cut on a character and keeping its extension.
TEST(NameTemplates, CutEachPartToTheLimit) {
    resolve::Work work = TemplateWork();
    work.title = Chinese(200);
    work.author = Chinese(200);
    // Each path part is cut separately: the folder comes from the author, and the file name from
    // the title, id and extension.
    const std::string path =
        ExpandFileName("%(author)s/%(title)s [%(id)s].%(ext)s", {.work = work, .ext = "jpeg"});
    const size_t slash = path.find('/');
    ASSERT_NE(slash, std::string::npos);
    const std::string folder = path.substr(0, slash);
    const std::string file = path.substr(slash + 1);
    EXPECT_LE(folder.size(), kLongestFileName - kNumberRoom);
    // Chinese(200) is 600 bytes, so the folder is cut, and a multiple of three shows the cut fell
    // between characters.
    EXPECT_EQ(folder.size() % 3, 0u) << "cut inside a character";
    EXPECT_LE(file.size(), kLongestFileName - kNumberRoom);
    // The file may end up to two bytes short of the limit, the most that a cut on a three-byte
    // boundary can lose.
    EXPECT_GE(file.size(), kLongestFileName - kNumberRoom - 2);
    EXPECT_TRUE(file.ends_with(".jpeg")) << file;
}

TEST(NameTemplates, ErrorsAndPrinting) {
    struct Case {
        const char* name;
        std::string text;
        TemplateUse use;
        std::optional<std::string> error;
    };
    // url is known only to kPrint templates; file-name templates reject it as an unknown field.
    const std::vector<Case> cases = {
        {"unknown field", "%(bogus)s", TemplateUse::kFileName, "unknown field \"bogus\""},
        {"url only for printing", "%(url)s", TemplateUse::kFileName, "unknown field \"url\""},
        {"url to print", "%(url)s", TemplateUse::kPrint, std::nullopt},
        {"not closed", "a%(title", TemplateUse::kFileName,
         "a field \"%(\" is not closed with \")\""},
        {"no conversion", "%(title)", TemplateUse::kPrint,
         "the field \"title\" needs the conversion s or d after it"},
        {"another conversion", "%(id)x", TemplateUse::kPrint,
         "the field \"id\" needs the conversion s or d after it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TemplateError(c.text, c.use), c.error);
    }
    // IsTemplate needs a %( field rather than any percent sign, and UsesField matches whole field
    // names, so n is not found inside autonumber.
    EXPECT_TRUE(IsTemplate("%(title)s"));
    EXPECT_FALSE(IsTemplate("50%.mp4"));
    EXPECT_TRUE(UsesField("%(n)02d.%(ext)s", "n"));
    EXPECT_FALSE(UsesField("%(autonumber)s", "n"));

    // Printed values are the service's own, through the caller's display, slashes and all.
    resolve::Work work = TemplateWork();
    work.title = "a/b\n";
    // The unary plus turns the captureless lambda into a plain function pointer, the same kind as
    // Raw.
    const auto shout = [](std::string_view value) { return "<" + Raw(value) + ">"; };
    // Printed values are not cleaned: the title's slash and line break reach the display as they
    // are, while the missing upload date prints NA without going through it.
    EXPECT_EQ(
        ExpandPrint("%(title)s %(url)s %(upload_date)s", {.work = work, .ext = "mp4"}, +shout),
        "<a/b\n> <https://v.test/clean.mp4> NA");
    work.type = resolve::WorkType::kImages;
    work.videos.clear();
    work.images = {"https://p.test/1.jpeg", "https://p.test/2.jpeg"};
    // For an image work, n picks the image by its place from one, so 2 gives the second.
    // watermarked has no video to describe and prints unknown.
    EXPECT_EQ(ExpandPrint("%(url)s %(watermarked)s", {.work = work, .ext = "jpeg", .n = 2}, Raw),
              "https://p.test/2.jpeg unknown");
}

}  // namespace
}  // namespace tarvo::save
