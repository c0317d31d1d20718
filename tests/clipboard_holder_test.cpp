// Where the window looks for its clipboard holder: installed among the helper programs, or
// beside the window in the build tree, found from the window's own folder alone.
#include "app/clipboard_holder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <ostream>

#include "tests/row_name.h"

namespace tarvo {
namespace {

// What lies at one place the holder may be.
enum class Entry { kNothing, kProgram, kPlainFile, kFolder };

struct HolderRow {
    const char* name;
    Entry installed;       // at bin/../libexec/tarvo/tarvo-clipboard, as installed
    Entry beside;          // at bin/tarvo-clipboard, as in the build tree
    bool expectInstalled;  // else the one beside
};

// A row shows as its name in CTest's list, not as its bytes.
void PrintTo(const HolderRow& row, std::ostream* out) {
    *out << row.name;
}

class FindClipboardHolderTest : public testing::TestWithParam<HolderRow> {
  protected:
    static void Put(const QString& path, Entry entry) {
        if (entry == Entry::kNothing) return;
        if (entry == Entry::kFolder) {
            ASSERT_TRUE(QDir().mkpath(path));
            return;
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (entry == Entry::kProgram) permissions |= QFile::ExeOwner | QFile::ExeGroup;
        ASSERT_TRUE(file.setPermissions(permissions));
    }
};

TEST_P(FindClipboardHolderTest, PrefersTheInstalledHolderThenTheOneBeside) {
    const HolderRow& row = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString bin = root.filePath("bin");
    const QString helpers = QDir::cleanPath(bin + "/" TARVO_CLIPBOARD_FROM_BINDIR);
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(helpers));
    const QString installed = helpers + "/tarvo-clipboard";
    const QString beside = bin + "/tarvo-clipboard";
    Put(installed, row.installed);
    Put(beside, row.beside);

    EXPECT_EQ(FindClipboardHolder(bin), row.expectInstalled ? installed : beside);
}

INSTANTIATE_TEST_SUITE_P(
    Places, FindClipboardHolderTest,
    testing::Values(
        HolderRow{"installed", Entry::kProgram, Entry::kNothing, true},
        HolderRow{"build_tree", Entry::kNothing, Entry::kProgram, false},
        HolderRow{"both_installed_first", Entry::kProgram, Entry::kProgram, true},
        HolderRow{"installed_not_executable", Entry::kPlainFile, Entry::kProgram, false},
        HolderRow{"installed_a_folder", Entry::kFolder, Entry::kProgram, false},
        HolderRow{"beside_a_folder", Entry::kNothing, Entry::kFolder, true},
        HolderRow{"neither_names_the_installed_path", Entry::kNothing, Entry::kPlainFile, true}),
    test::RowName<HolderRow>);

}  // namespace
}  // namespace tarvo
