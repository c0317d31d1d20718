/*
 * Tests the main window under Qt by finding its controls by object name and driving them as a user
 * would. A global environment creates one QApplication for the whole run, on the offscreen
 * platform by default, with the C locale and Chinese translations installed. MainWindowTest opens
 * a centred, active window wired to a RecordingShell, which answers message boxes from a script
 * and records requested addresses, so no real dialog or browser opens. Jobs are injected as
 * runners: HeldJob blocks until the test releases it, while other tests run WindowJob or
 * ShareLinkJob against the sample or hostile test services. SaveTest points XDG_CONFIG_HOME at a
 * per-test folder whose user-dirs file names the videos folder. The DesktopShell tests answer real
 * QMessageBoxes by polling for the active modal widget.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDateTime>
#include <QFile>
#include <QHelpEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMovie>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/shell.h"
#include "app/translations.h"
#include "job/share_link_job.h"
#include "job/window_job.h"
#include "tests/support/certificate_file.h"
#include "tests/support/hostile_service.h"
#include "tests/support/sample_service.h"
#include "tests/support/time_bound.h"
#include "text/conversion.h"

// Lets failures show Qt's strings as text.
void PrintTo(const QString& string, std::ostream* out) {
    *out << string.toStdString();
}

namespace tarvo {
namespace {

// Registered once through AddGlobalTestEnvironment, so SetUp runs before the first test and
// TearDown after the last, and every test shares one application.
class QtEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        // The platform is set only when the variable is empty, so a platform chosen by whoever
        // runs the tests still wins.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Fixes the default locale so that anything formatted through a default QLocale reads the
        // same on every machine.
        QLocale::setDefault(QLocale::c());
        // QApplication keeps the argc and argv it is given, so both are members that outlive the
        // application rather than locals of SetUp.
        application_ = std::make_unique<QApplication>(argc_, argv_);
        // As the program does: Qt's own dialogs and menus speak Chinese.
        translated_ = InstallChineseTranslations(*application_);
    }

    // Read by TheEditBoxesContextMenuSpeaksChinese, which fails with a message instead of checking
    // menu texts when no catalogue was installed.
    static bool Translated() { return translated_; }
    // Destroys the application after every test has run; each test's windows are gone by then
    // because tests own them.
    void TearDown() override { application_.reset(); }

  private:
    int argc_ = 1;
    // A writable buffer because argv holds char pointers; "main_window" needs 12 of its 16 bytes,
    // terminator included.
    char name_[16] = "main_window";
    // Ends with a null pointer, as a C argument vector does.
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
    // Static so that the static Translated() can report it without an instance of the environment.
    static inline bool translated_ = false;
};

// gtest takes ownership of the environment; the constant exists only so registration happens
// during static initialisation, before the tests run, and is never read.
[[maybe_unused]] const testing::Environment* const kQt =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

// Equals the link box's initial text in kControls; GoValidatesTheLinkExactly uses it to tell the
// untouched box from typed text.
const QString kPlaceholder = QStringLiteral("请输出皮皮虾作品分享连接");
// The tests only compare these strings: About must pass groupUrl to the shell, the credit line
// creditUrl, and the close question's yes answer puts groupNumber on the clipboard.
const WindowConfiguration kConfiguration{.creditUrl = "http://127.0.0.1:1/credit",
                                         .groupUrl = "http://127.0.0.1:1/group",
                                         .groupNumber = "24681357"};

// Answers boxes from a script and records what the window asked of the desktop.
class RecordingShell final : public Shell {
  public:
    // onBox runs before the request is recorded, so a test sees the state at the very moment a box
    // would open, as the partial-file check in SaveTest does.
    MessageBoxAnswer ShowMessageBox(const MessageBoxRequest& request) override {
        if (onBox) onBox();
        boxes.push_back(request);
        // The scripted answer goes back to the window as if the user had clicked it; unset, it is
        // kNo.
        return answer;
    }
    // Records the address without opening anything, so About, the credit line and the saved-box
    // click can be checked offline.
    void OpenAddress(const Text& address) override { addresses.push_back(address); }

    // Tests set this before the window asks; it holds for every box asked afterwards until
    // changed.
    MessageBoxAnswer answer = MessageBoxAnswer::kNo;
    std::function<void()> onBox;  // called as a box opens
    // Each request in the order asked; tests clear it between loop rows that share this shell.
    std::vector<MessageBoxRequest> boxes;
    std::vector<Text> addresses;
};

// A job that waits until the test lets it go, then writes all results and the page, and
// reports that it has returned.
struct HeldJob {
    // The test sets this to let the blocked job go on writing its results.
    std::promise<void> release;
    // get_future may be called only once on a promise, so the future is taken here and shared; the
    // job waits on it from its own thread.
    std::shared_future<void> released = release.get_future().share();
    // Carries the link the job received, so a test can wait for the start and compare the text.
    std::promise<Text> started;
    // Set after the last output call, so once it is ready the job body has returned and all its
    // writes have been handed to the output.
    std::promise<void> finished;

    // The lambda holds `self`, keeping the HeldJob alive as long as the runner, even after the
    // window that owns the runner is destroyed. Its writes come in a fixed order (user, both
    // addresses, title, then the End page), which GoShowsLoadAtOnce checks. started and finished
    // are promises set once, so each HeldJob serves a single run.
    JobRunner Runner(std::shared_ptr<HeldJob> self) {
        return [self](Text link, JobOutput& output) {
            self->started.set_value(link);
            self->released.wait();
            output.SetUser("user");
            output.SetDownUrl1("url1");
            output.SetDownUrl2("url2");
            output.SetTitle("title");
            output.SetPage(Page::kEnd);
            self->finished.set_value();
        };
    }
};

// findChild searches all descendants. A missing control records a non-fatal failure naming it and
// returns null, so callers that dereference the result assert on it first where that matters.
template <typename T>
T* Find(const QWidget& window, const char* name) {
    T* control = window.findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
}

// Every edit box in the window is an EditBox, so the result can use its text colour and text
// helpers.
EditBox* Box(const QWidget& window, const char* name) {
    return Find<EditBox>(window, name);
}

// The centre of `control` in the coordinates of its window.
QPoint CentreInWindow(const QWidget& control) {
    // For a 30 by 30 control, rect().center() is (14, 14), the integer mean of 0 and 29, which is
    // then mapped through each parent's offset up to the window.
    return control.mapTo(control.window(), control.rect().center());
}

// Clicks the control named where it lies in the window, as a pointer would: the window
// decides which control the click reaches.
void Click(const QWidget& window, const char* name) {
    // The click goes to the window's QWindow, not the control, so Qt's own hit test picks the
    // receiver; a control covered by another would not get it.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                      CentreInWindow(*Find<QWidget>(window, name)));
}

// Moves the pointer to `place` in the window, as the platform reports a pointer's moves.
void MovePointer(const QWidget& window, QPoint place) {
    // Processing events afterwards lets the resulting enter and hover events reach the widgets
    // before the caller checks their state.
    QCursor::setPos(window.mapToGlobal(place));
    QApplication::processEvents();
}

// The pixels of `picture` within `area` that have exactly `colour`.
int CountPixels(const QImage& picture, QRect area, QColor colour) {
    // Colours must match exactly, so anti-aliased edge pixels of a nearby shade are not counted.
    int count = 0;
    // QRect's right and bottom are inclusive: QRect(170, 464, 170, 24) covers x 170 to 339 and y
    // 464 to 487, so both loops use <=.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (picture.pixelColor(x, y) == colour) ++count;
        }
    }
    return count;
}

// Returns the object name of the stack's current page, one of "Home", "Load" and "End", a readable
// form for failure messages.
QString PageName(const QWidget& window) {
    const auto* pages = Find<QStackedWidget>(window, "选择夹1");
    return pages->currentWidget()->objectName();
}

class MainWindowTest : public testing::Test {
  protected:
    // Clears the clipboard so no text from an earlier test can satisfy a copy check.
    void SetUp() override { QGuiApplication::clipboard()->clear(); }

    // A null runner gives a window with no job. The window is shown, activated and awaited, so
    // focus and key events reach it; the wait uses EXPECT because gtest's ASSERT macros only work
    // in functions returning void.
    std::unique_ptr<MainWindow> Open(JobRunner runner = nullptr) {
        auto window = std::make_unique<MainWindow>(std::move(runner), shell, kConfiguration);
        window->ShowCentred();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return window;
    }

    // One shell per test, shared by every window the test opens; tests that loop clear its records
    // between rows.
    RecordingShell shell;
};

// The kind of control each kControls row expects, checked by IsKind with dynamic_cast.
enum class Kind { kPictureBox, kPictureButton, kHyperlink, kPages, kShapeBox, kEditBox };

struct ControlRow {
    const char* name;
    Kind kind;
    // Named as ParentName reports it: "window" for the top level, the stack's name for controls
    // placed directly on a page.
    const char* parent;
    const char* page;  // "-" on no page
    // Geometry is relative to the parent widget, as QWidget::geometry() returns it.
    QRect geometry;
    const char* content;  // the initial text of boxes and the credit line
};

// The complete named control tree: ControlTreeFollowsTheDescription also fails on any named widget
// missing from this table. The rows for 图片框_DownUrl1 and 图片框_DownUrl2 expect picture buttons, and
// SaveTest clicks them as QAbstractButton.
const std::vector<ControlRow> kControls = {
    {"图片框_Background", Kind::kPictureBox, "window", "-", {0, 0, 1138, 500}, ""},
    {"图片框_LOGO", Kind::kPictureBox, "window", "-", {168, 40, 160, 152}, ""},
    {"图形按钮_Exit", Kind::kPictureButton, "图片框_Background", "-", {8, 8, 16, 16}, ""},
    {"图形按钮_About", Kind::kPictureButton, "图片框_Background", "-", {30, 8, 16, 16}, ""},
    {"超级链接框1",
     Kind::kHyperlink,
     "图片框_Background",
     "-",
     {170, 464, 170, 24},
     "Tarvo Tools By  Vantoris"},
    {"选择夹1", Kind::kPages, "图片框_Background", "-", {34, 232, 442, 264}, ""},
    {"外形框2", Kind::kShapeBox, "选择夹1", "Home", {0, 70, 442, 32}, ""},
    {"图片框_分享链接", Kind::kPictureBox, "外形框2", "Home", {1, 1, 30, 30}, ""},
    {"图片框_分享链接_bg", Kind::kPictureBox, "外形框2", "Home", {32, 1, 378, 30}, ""},
    {"编辑框_分享链接",
     Kind::kEditBox,
     "图片框_分享链接_bg",
     "Home",
     {10, 1, 366, 30},
     "请输出皮皮虾作品分享连接"},
    {"图形按钮_Go", Kind::kPictureButton, "外形框2", "Home", {411, 1, 30, 30}, ""},
    {"图片框_Loading", Kind::kPictureBox, "选择夹1", "Load", {150, 16, 143, 150}, ""},
    {"外形框4", Kind::kShapeBox, "选择夹1", "End", {0, 0, 442, 32}, ""},
    {"图片框_Title", Kind::kPictureBox, "外形框4", "End", {1, 1, 30, 30}, ""},
    {"图片框_Title_bg", Kind::kPictureBox, "外形框4", "End", {32, 1, 233, 30}, ""},
    {"编辑框_Title", Kind::kEditBox, "图片框_Title_bg", "End", {10, 1, 220, 30}, "Null"},
    {"图片框_User", Kind::kPictureBox, "外形框4", "End", {266, 1, 30, 30}, ""},
    {"图片框_User_bg", Kind::kPictureBox, "外形框4", "End", {297, 1, 144, 30}, ""},
    {"编辑框_User", Kind::kEditBox, "图片框_User_bg", "End", {10, 1, 134, 30}, "Null"},
    {"外形框1", Kind::kShapeBox, "选择夹1", "End", {0, 47, 442, 32}, ""},
    {"图片框_DownUrl1", Kind::kPictureButton, "外形框1", "End", {1, 1, 30, 30}, ""},
    {"图片框_DownUrl1_bg", Kind::kPictureBox, "外形框1", "End", {32, 1, 378, 30}, ""},
    {"编辑框_DownUrl1", Kind::kEditBox, "图片框_DownUrl1_bg", "End", {10, 1, 366, 30}, "Null"},
    {"图形按钮_CopyUrl1", Kind::kPictureButton, "外形框1", "End", {411, 1, 30, 30}, ""},
    {"外形框3", Kind::kShapeBox, "选择夹1", "End", {0, 99, 442, 32}, ""},
    {"图片框_DownUrl2", Kind::kPictureButton, "外形框3", "End", {1, 1, 30, 30}, ""},
    {"图片框_DownUrl2_bg", Kind::kPictureBox, "外形框3", "End", {32, 1, 378, 30}, ""},
    {"编辑框_DownUrl2", Kind::kEditBox, "图片框_DownUrl2_bg", "End", {10, 1, 366, 30}, "Null"},
    {"图形按钮_CopyUrl2", Kind::kPictureButton, "外形框3", "End", {411, 1, 30, 30}, ""},
    {"图形按钮_Rest", Kind::kPictureButton, "选择夹1", "End", {171, 174, 96, 30}, ""},
};

// dynamic_cast also accepts subclasses, so a row matches any control derived from the expected
// class.
bool IsKind(const QWidget& control, Kind kind) {
    switch (kind) {
        case Kind::kPictureBox:
            return dynamic_cast<const PictureBox*>(&control) != nullptr;
        case Kind::kPictureButton:
            return dynamic_cast<const PictureButton*>(&control) != nullptr;
        case Kind::kHyperlink:
            return dynamic_cast<const Hyperlink*>(&control) != nullptr;
        case Kind::kPages:
            return dynamic_cast<const QStackedWidget*>(&control) != nullptr;
        case Kind::kShapeBox:
            return dynamic_cast<const ShapeBox*>(&control) != nullptr;
        case Kind::kEditBox:
            return dynamic_cast<const EditBox*>(&control) != nullptr;
    }
    // Reached only for a value outside the enum, since the switch returns for every enumerator.
    return false;
}

// The page of the page container that holds `control`, or "-".
QString PageOf(const QWidget& control, const QStackedWidget& pages) {
    // Walks up the ancestors until one whose parent is the stack; that ancestor is the page. The
    // stack itself and anything outside it reach the parentless top level and fall through to "-".
    for (const QWidget* at = &control; at->parentWidget() != nullptr; at = at->parentWidget()) {
        if (at->parentWidget() == &pages) return at->objectName();
    }
    return QStringLiteral("-");
}

// The parent as the window's description names it: the pages are the container's own.
QString ParentName(const QWidget& control, const QWidget& window, const QStackedWidget& pages) {
    // Example: 外形框2's parent is the Home page, whose parent is the stack, so "选择夹1" is reported.
    // Every control in the table has a parent, so the pointer is never null here.
    const QWidget* parent = control.parentWidget();
    if (parent == &window) return QStringLiteral("window");
    if (parent->parentWidget() == &pages) return pages.objectName();
    return parent->objectName();
}

// Recurses through every QObject, not just widgets, and descends into skipped children as well, so
// controls inside the unnamed-for-this-purpose pages and Qt's own "qt_" children are still
// searched.
void CollectNamed(const QObject& node, QStringList& names) {
    for (const QObject* child : node.children()) {
        const QString name = child->objectName();
        // Page names and Qt's internal "qt_" names are left out because the table lists neither.
        if (child->isWidgetType() && !name.isEmpty() && name != "Home" && name != "Load" &&
            name != "End" && !name.startsWith("qt_")) {
            names << name;
        }
        CollectNamed(*child, names);
    }
}

// Checks kind, parent, page, geometry and initial content row by row, then that the named widgets
// are exactly those of the table.
TEST_F(MainWindowTest, ControlTreeFollowsTheDescription) {
    const auto window = Open();
    const auto* pages = Find<QStackedWidget>(*window, "选择夹1");
    ASSERT_NE(pages, nullptr);
    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(row.name);
        const auto* control = Find<QWidget>(*window, row.name);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(IsKind(*control, row.kind));
        EXPECT_EQ(ParentName(*control, *window, *pages), QString::fromUtf8(row.parent));
        EXPECT_EQ(PageOf(*control, *pages), QString::fromUtf8(row.page));
        // Exact geometry, so a control moved or resized by a single pixel fails here.
        EXPECT_EQ(control->geometry(), row.geometry);
        // Only edit boxes and the hyperlink carry content in the table; the other rows have empty
        // strings.
        if (const auto* box = dynamic_cast<const EditBox*>(control)) {
            EXPECT_EQ(box->text(), QString::fromUtf8(row.content));
        } else if (const auto* link = dynamic_cast<const Hyperlink*>(control)) {
            EXPECT_EQ(link->Caption(), QString::fromUtf8(row.content));
        }
    }
    // Nothing named lies in the window beyond its description.
    QStringList expectedNames;
    for (const ControlRow& row : kControls) expectedNames << QString::fromUtf8(row.name);
    QStringList names;
    CollectNamed(*window, names);
    // Both lists are sorted so child order does not matter; an extra or duplicated name still
    // leaves them unequal.
    expectedNames.sort();
    names.sort();
    EXPECT_EQ(names, expectedNames);

    // Index order matters: GoShowsLoadAtOnce expects currentChanged to report 1 for Load and 2 for
    // End.
    const QStringList pageNames = {"Home", "Load", "End"};
    ASSERT_EQ(pages->count(), 3);
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(pages->widget(index)->objectName(), pageNames[index]);
    }
}

// Qt::Tool is the window type checked for the name's "without taskbar button"; the title must stay
// empty and the palette white.
TEST_F(MainWindowTest, WindowIsAFramelessWhiteCardCentredWithoutTaskbarButton) {
    const auto window = Open();
    EXPECT_EQ(window->size(), QSize(1138, 500));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->windowType(), Qt::Tool);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->windowTitle().isEmpty());
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(255, 255, 255));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centred on the primary screen with integer division: on a 1920 by 1080 screen the window
    // sits at (391, 290).
    EXPECT_EQ(window->pos(), QPoint((screen.width() - 1138) / 2, (screen.height() - 500) / 2));
}

// Only the controls outside the stack and those on Home show at start; isVisible needs every
// ancestor visible, so controls on hidden pages report false.
TEST_F(MainWindowTest, AtStartOnlyTheHomeControlsShow) {
    const auto window = Open();
    const std::vector<std::string> visible = {
        "图片框_Background",  "图片框_LOGO",     "图形按钮_Exit", "图形按钮_About",
        "超级链接框1",        "选择夹1",         "外形框2",       "图片框_分享链接",
        "图片框_分享链接_bg", "编辑框_分享链接", "图形按钮_Go"};
    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(row.name);
        const bool expected =
            std::find(visible.begin(), visible.end(), std::string(row.name)) != visible.end();
        EXPECT_EQ(Find<QWidget>(*window, row.name)->isVisible(), expected);
    }
    EXPECT_EQ(PageName(*window), "Home");
    for (const char* name :
         {"编辑框_分享链接", "编辑框_Title", "编辑框_User", "编辑框_DownUrl1", "编辑框_DownUrl2"}) {
        SCOPED_TRACE(name);
        // All five boxes start in grey (128, 128, 128), including the result boxes that show
        // "Null".
        EXPECT_EQ(Box(*window, name)->TextColour(), QColor(128, 128, 128));
    }
    // The link box takes focus only by click, while the title box also takes it by Tab.
    EXPECT_EQ(Box(*window, "编辑框_分享链接")->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(Box(*window, "编辑框_Title")->focusPolicy(), Qt::StrongFocus);
    // The loading animation does not run before any job starts.
    EXPECT_EQ(Find<PictureBox>(*window, "图片框_Loading")->Animation()->state(),
              QMovie::NotRunning);
    // No link has been handed to a job yet.
    EXPECT_TRUE(window->JobLinkText().empty());
}

// Checks the tip table in the order the window added it, then one tip shown for real.
TEST_F(MainWindowTest, TooltipsAreAddedInOrderAndShownNearThePointer) {
    const auto window = Open();
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"编辑框_分享链接", "请输出皮皮虾作品分享连接"},
        {"编辑框_Title", "作品标题"},
        {"编辑框_User", "用户ID"},
        {"编辑框_DownUrl1", "下载链接"},
        {"编辑框_DownUrl2", "下载链接"},
        {"图形按钮_Exit", "关闭"},
        {"图形按钮_About", "关于/或加群"},
        {"图形按钮_Go", "解析该链接"},
        {"图形按钮_CopyUrl1", "复制链接"},
        {"图形按钮_CopyUrl2", "复制链接"},
        {"图形按钮_Rest", "重置数据"},
        {"图片框_DownUrl1", "保存到视频文件夹"},
        {"图片框_DownUrl2", "保存到视频文件夹"},
    };
    // The order of this vector is the order the window added its tips, so a reordering fails here
    // too.
    const auto& tips = window->Tips().Tips();
    ASSERT_EQ(tips.size(), expected.size());
    for (size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(expected[index].first);
        EXPECT_EQ(tips[index].control->objectName(), QString::fromUtf8(expected[index].first));
        EXPECT_EQ(tips[index].text, QString::fromUtf8(expected[index].second));
        EXPECT_FALSE(tips[index].options.balloon);
        EXPECT_FALSE(tips[index].options.centred);
    }
    // With this attribute Qt shows tooltips even while the window is not active.
    EXPECT_TRUE(window->testAttribute(Qt::WA_AlwaysShowToolTips));

    auto* exit = Find<QWidget>(*window, "图形按钮_Exit");
    // A synthetic tooltip event at (4, 4) inside the Exit button; the global position is where Qt
    // would place the tip.
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), exit->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(exit, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("关闭"));
    // Hides the tip so it does not outlast this test.
    QToolTip::hideText();
}

// Covers the placeholder cycle: cleared on focus, restored on focus loss, and left alone once real
// text is there.
TEST_F(MainWindowTest, PlaceholderGivesWayOnFocusAndReturnsInTheAccentColour) {
    const auto window = Open();
    EditBox* link = Box(*window, "编辑框_分享链接");
    EditBox* title = Box(*window, "编辑框_Title");
    window->SetPage(Page::kHome);

    // Focusing the box with the placeholder empties it and switches to the accent colour (247, 77,
    // 103).
    link->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(link->text().isEmpty());
    EXPECT_EQ(link->TextColour(), QColor(247, 77, 103));

    window->SetPage(Page::kEnd);  // hides the link box, which loses the focus
    title->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(link->hasFocus());
    // With the box left empty the placeholder comes back, still in the accent colour rather than
    // the initial grey.
    EXPECT_EQ(link->text(), kPlaceholder);
    EXPECT_EQ(link->TextColour(), QColor(247, 77, 103));

    window->SetPage(Page::kHome);
    // Real text in grey must survive a later focus: only the placeholder text is cleared, and the
    // colour is left unchanged.
    link->setText(QStringLiteral("https://h5.pipix.com/s/abc/"));
    link->SetTextColour(QColor(128, 128, 128));
    link->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(link->text(), QStringLiteral("https://h5.pipix.com/s/abc/"));
    EXPECT_EQ(link->TextColour(), QColor(128, 128, 128));
}

// The selection must be visible only while the box has focus.
TEST_F(MainWindowTest, SelectionShowsOnlyWithFocus) {
    const auto window = Open();
    window->SetPage(Page::kEnd);
    EditBox* title = Box(*window, "编辑框_Title");
    title->setFocus(Qt::TabFocusReason);
    title->selectAll();
    // While focused, the selection colour differs from the white background.
    EXPECT_NE(title->palette().color(QPalette::Active, QPalette::Highlight), QColor(Qt::white));
    // Another window taking the focus keeps the selection, which must then not show.
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(title, &away);
    EXPECT_TRUE(title->hasSelectedText());
    // Both colour groups are checked: the highlight turns white and selected text takes the normal
    // text colour, so a kept selection is invisible.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        EXPECT_EQ(title->palette().color(group, QPalette::Highlight), QColor(Qt::white));
        EXPECT_EQ(title->palette().color(group, QPalette::HighlightedText),
                  title->palette().color(group, QPalette::Text));
    }
}

// One Go attempt: the link text typed and whether the job should start.
struct GoCase {
    const char* name;
    QString linkText;
    bool starts;
};

// Only the exact placeholder and the empty string are refused; the placeholder plus a space and
// text of spaces only both start a job, so no trimming happens before the check.
TEST_F(MainWindowTest, GoValidatesTheLinkExactly) {
    const std::vector<GoCase> cases = {
        {"placeholder", kPlaceholder, false},
        {"empty", QString(), false},
        {"placeholder with a trailing space", kPlaceholder + " ", true},
        {"spaces", QStringLiteral("   "), true},
        {"a link", QStringLiteral("https://h5.pipix.com/s/abc/"), true},
    };
    for (const GoCase& row : cases) {
        SCOPED_TRACE(row.name);
        shell.boxes.clear();
        // The promise lives in a shared_ptr because the runner lambda is copied into the window
        // and may run on another thread while the test keeps the future.
        auto started = std::make_shared<std::promise<Text>>();
        auto startedText = started->get_future();
        // A new window per row, so each attempt starts from Home with an empty job link; the last
        // row's window is destroyed as the loop moves on.
        const auto window = Open([started](Text link, JobOutput&) { started->set_value(link); });
        Box(*window, "编辑框_分享链接")->setText(row.linkText);
        // The page and job link are checked right after the click, so the click handler itself
        // must change them.
        Click(*window, "图形按钮_Go");
        if (row.starts) {
            EXPECT_TRUE(shell.boxes.empty());
            EXPECT_EQ(window->CurrentPage(), Page::kLoad);
            // The job receives the box text converted by FromQString, the same conversion the test
            // applies here.
            EXPECT_EQ(window->JobLinkText(), FromQString(row.linkText));
            ASSERT_EQ(startedText.wait_for(std::chrono::seconds(5)), std::future_status::ready);
            EXPECT_EQ(startedText.get(), FromQString(row.linkText));
        } else {
            ASSERT_EQ(shell.boxes.size(), 1u);
            const MessageBoxRequest& box = shell.boxes[0];
            // This error box is owned by the window, unlike the close question, whose owner is
            // null.
            EXPECT_EQ(box.owner, window.get());
            EXPECT_EQ(ToQString(box.caption), QStringLiteral("Error"));
            EXPECT_EQ(ToQString(box.text), QStringLiteral("请输出皮皮虾作品分享连接！"));
            EXPECT_EQ(box.buttons, MessageBoxButtons::kOk);
            EXPECT_EQ(box.icon, MessageBoxIcon::kError);
            EXPECT_EQ(window->CurrentPage(), Page::kHome);
            EXPECT_TRUE(window->JobLinkText().empty());
            // The 50 ms wait is the evidence that no job started.
            EXPECT_EQ(startedText.wait_for(std::chrono::milliseconds(50)),
                      std::future_status::timeout);
        }
    }
}

// Checks that Load shows before the job returns and that every result write reaches the window in
// order on the window's thread.
TEST_F(MainWindowTest, GoShowsLoadAtOnceAndAJobRunEndsOnEndWithTheBoxesFilled) {
    auto job = std::make_shared<HeldJob>();
    auto window = Open(job->Runner(job));
    const QString link = QStringLiteral("https://h5.pipix.com/s/abc/");
    Box(*window, "编辑框_分享链接")->setText(link);

    std::vector<QString> writes;
    std::vector<bool> onWindowThread;
    for (const char* name : {"编辑框_User", "编辑框_DownUrl1", "编辑框_DownUrl2", "编辑框_Title"}) {
        // The control name is captured by value because the loop variable ends with each iteration
        // while the connection lives on.
        QObject::connect(Box(*window, name), &QLineEdit::textChanged, [&, name] {
            writes.push_back(QString::fromUtf8(name));
            // Records whether each write ran on the window's thread; the job writes from
            // elsewhere, so its results must be posted back.
            onWindowThread.push_back(QThread::currentThread() == window->thread());
        });
    }
    // Page changes are logged as their stack index in the same list as the box writes, so their
    // order relative to the writes is checked.
    QObject::connect(Find<QStackedWidget>(*window, "选择夹1"), &QStackedWidget::currentChanged,
                     [&](int index) {
                         writes.push_back(QString::number(index));
                         onWindowThread.push_back(QThread::currentThread() == window->thread());
                     });

    Click(*window, "图形按钮_Go");
    // The handler returned while the job still waits: the page is Load already.
    EXPECT_EQ(PageName(*window), "Load");
    EXPECT_TRUE(Find<QWidget>(*window, "图片框_Loading")->isVisible());
    EXPECT_FALSE(Find<QWidget>(*window, "图形按钮_Go")->isVisible());
    auto started = job->started.get_future();
    // The job is released only after it reports its start, so the Load page seen above cannot be
    // an accident of timing.
    ASSERT_EQ(started.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(started.get(), FromQString(link));

    job->release.set_value();
    ASSERT_EQ(job->finished.get_future().wait_for(std::chrono::seconds(5)),
              std::future_status::ready);
    // The writes are queued to the window, so the test spins the event loop until End arrives.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->CurrentPage() == Page::kEnd; }, 5000));
    // Load at the click, then the four boxes in the job's write order, then End.
    EXPECT_EQ(writes, (std::vector<QString>{"1", "编辑框_User", "编辑框_DownUrl1",
                                            "编辑框_DownUrl2", "编辑框_Title", "2"}));
    // Every recorded change ran on the window's thread.
    EXPECT_EQ(onWindowThread, std::vector<bool>(writes.size(), true));
    EXPECT_EQ(Box(*window, "编辑框_User")->text(), "user");
    EXPECT_EQ(Box(*window, "编辑框_DownUrl1")->text(), "url1");
    EXPECT_EQ(Box(*window, "编辑框_DownUrl2")->text(), "url2");
    EXPECT_EQ(Box(*window, "编辑框_Title")->text(), "title");
    EXPECT_TRUE(Find<QWidget>(*window, "图形按钮_Rest")->isVisible());
}

// A run of WindowJob against the sample service over its plain host, with currentRoutes off.
TEST_F(MainWindowTest, AFullRunAgainstTheSampleServiceFillsTheBoxesAndEndsOnEnd) {
    test::SampleService service;
    const Text host = service.Host();
    auto window = Open([host](Text link, JobOutput& output) {
        WindowJob(link, output, {.job = {.host = host}, .currentRoutes = false});
    });
    Box(*window, "编辑框_分享链接")
        ->setText(QString::fromStdString(service.ShareLink(test::codes::kSample)));
    Click(*window, "图形按钮_Go");
    EXPECT_EQ(PageName(*window), "Load");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->CurrentPage() == Page::kEnd; }, 10000));
    // The designed job reads its answers in code page 936, which holds no emoji: the boxes
    // show "?" in their place.
    auto shown = [](std::string_view utf8) {
        // Round-trips the expected text through code page 936 to get exactly what the boxes should
        // show.
        return QString::fromStdString(GbkToUtf8(Utf8ToGbk(utf8)));
    };
    EXPECT_EQ(Box(*window, "编辑框_User")->text(), shown(test::sample::kUser));
    EXPECT_EQ(Box(*window, "编辑框_Title")->text(), shown(test::sample::kTitle));
    EXPECT_EQ(Box(*window, "编辑框_DownUrl1")->text(),
              QString::fromStdString(service.DownloadUrl(1)));
    EXPECT_EQ(Box(*window, "编辑框_DownUrl2")->text(),
              QString::fromStdString(service.DownloadUrl(2)));
    // The run makes exactly three requests to the service.
    EXPECT_EQ(service.Requests().size(), 3u);
    // The cursor stays at 0, so the start of the long address is what the box shows.
    EXPECT_EQ(Box(*window, "编辑框_DownUrl1")->cursorPosition(), 0);

    // The copy button copies the address from the filled box.
    Click(*window, "图形按钮_CopyUrl1");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(service.DownloadUrl(1)));
}

// A run with the resolver aimed at the sample service and trusting its certificate, using the link
// code for today's routes.
TEST_F(MainWindowTest, ALinkOfTodayFillsTheBoxesAfterTheDesignedRequests) {
    test::SampleService service;
    const test::CertificateFile ca(service.CertificatePem());
    WindowJobOptions options{.job = {.host = service.Host()}};
    // hostOverride sends the resolver's requests to the service, and caFile lets them verify its
    // certificate.
    options.resolver.hostOverride = service.Host();
    options.resolver.net.caFile = ca.Path();
    auto window =
        Open([options](Text link, JobOutput& output) { WindowJob(link, output, options); });
    const std::string link = service.ShareLink(test::codes::kToday);
    Box(*window, "编辑框_分享链接")->setText(QString::fromStdString(link));
    Click(*window, "图形按钮_Go");
    EXPECT_EQ(PageName(*window), "Load");
    // Allows up to 30 s for the seven requests made one after another and in parallel.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->CurrentPage() == Page::kEnd; }, 30000));
    // Today's texts reach the boxes as the service sent them, emoji included.
    EXPECT_EQ(Box(*window, "编辑框_Title")->text(), QString::fromUtf8(test::today::kTitle));
    EXPECT_EQ(Box(*window, "编辑框_User")->text(), QString::fromUtf8(test::today::kAuthor));
    // The clean copy first: both addresses are the comment APIs' video_high ("dr=6").
    const QString url1 = Box(*window, "编辑框_DownUrl1")->text();
    const QString url2 = Box(*window, "编辑框_DownUrl2")->text();
    EXPECT_TRUE(url1.startsWith(QString::fromStdString(service.Origin())) &&
                url1.contains("/clean1.mp4?") && url1.contains("&dr=6&"))
        << url1.toStdString();
    EXPECT_TRUE(url2.contains("/clean2.mp4?") && url2.contains("&dr=6&")) << url2.toStdString();
    // The designed job's three requests come first, as designed, with the ids it could not
    // find; the share link again, then today's three routes at once.
    const auto requests = service.Requests();
    // Seven requests: three designed ones, the share link again, then three routes.
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[0].target, "/s/OI2PNF-T0Mc/");
    EXPECT_EQ(requests[0].Header("User-Agent"),
              "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
    EXPECT_EQ(requests[1].target, "/bds/webapi/cell/detail/?cell_id=&cell_type=8&source=share");
    EXPECT_EQ(requests[2].target, "/bds/webapi/item/detail/?item_id=&source=share");
    EXPECT_EQ(requests[3].target, "/s/OI2PNF-T0Mc/");
    std::vector<std::string> routes;
    // The query strings are cut off and the routes sorted, because the three routes run at once
    // and arrive in any order.
    for (size_t i = 4; i < requests.size(); ++i) {
        routes.push_back(requests[i].target.substr(0, requests[i].target.find('?')));
    }
    std::sort(routes.begin(), routes.end());
    EXPECT_EQ(routes,
              (std::vector<std::string>{"/bds/cell/cell_comment/", "/bds/cell/cell_h5_comment/",
                                        "/ppx/item/" + std::string(test::today::kVideoItemId)}));
}

// SetResultText takes UTF-8 and shows the text unchanged, emoji included.
TEST_F(MainWindowTest, ResultTextsArriveAsUtf8AndTheLinkLeavesAsCodePage936) {
    const auto window = Open();
    window->SetResultText(ResultBox::kTitle, "皮皮虾作品🌅 🐟");
    EXPECT_EQ(Box(*window, "编辑框_Title")->text(), QStringLiteral("皮皮虾作品🌅 🐟"));
    // 皮 is C6 A4 in code page 936.
    EXPECT_EQ(FromQString(QStringLiteral("皮")), "\xC6\xA4");
    // A character code page 936 cannot hold reaches the system as "?", as in such a box.
    EXPECT_EQ(FromQString(QStringLiteral("a\u0E01b")), "a?b");
}

// Rest only switches back to Home; the link and every result box keep their text.
TEST_F(MainWindowTest, RestGoesHomeAndKeepsEveryBox) {
    const auto window = Open();
    Box(*window, "编辑框_分享链接")->setText("https://h5.pipix.com/s/abc/");
    window->SetResultText(ResultBox::kUser, "user");
    window->SetResultText(ResultBox::kDownUrl1, "url1");
    window->SetResultText(ResultBox::kDownUrl2, "url2");
    window->SetResultText(ResultBox::kTitle, "title");
    window->SetPage(Page::kEnd);
    Click(*window, "图形按钮_Rest");
    EXPECT_EQ(PageName(*window), "Home");
    EXPECT_EQ(Box(*window, "编辑框_分享链接")->text(), "https://h5.pipix.com/s/abc/");
    EXPECT_EQ(Box(*window, "编辑框_User")->text(), "user");
    EXPECT_EQ(Box(*window, "编辑框_DownUrl1")->text(), "url1");
    EXPECT_EQ(Box(*window, "编辑框_DownUrl2")->text(), "url2");
    EXPECT_EQ(Box(*window, "编辑框_Title")->text(), "title");
}

// Copy takes the box text as it stands: the initial "Null", an address with & and ?, and non-ASCII
// text all arrive unchanged.
TEST_F(MainWindowTest, CopyPutsTheBoxTextOnTheClipboardUnchanged) {
    const auto window = Open();
    window->SetPage(Page::kEnd);
    Click(*window, "图形按钮_CopyUrl1");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Null");
    window->SetResultText(ResultBox::kDownUrl2, "https://v.example/video.mp4?a=1&b=2");
    Click(*window, "图形按钮_CopyUrl2");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://v.example/video.mp4?a=1&b=2");
    window->SetResultText(ResultBox::kDownUrl1, "下载/视频");
    Click(*window, "图形按钮_CopyUrl1");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("下载/视频"));
}

// The same question is asked for both answers; only kYes changes the clipboard, and "before" shows
// it was left alone on kNo.
TEST_F(MainWindowTest, CloseQuestionPutsTheGroupNumberOnTheClipboardOnlyOnYes) {
    for (const MessageBoxAnswer answer : {MessageBoxAnswer::kYes, MessageBoxAnswer::kNo}) {
        SCOPED_TRACE(answer == MessageBoxAnswer::kYes ? "Yes" : "No");
        QGuiApplication::clipboard()->setText("before");
        shell.boxes.clear();
        shell.answer = answer;
        const auto window = Open();
        // close() reports success and the window hides whichever answer the shell gives.
        EXPECT_TRUE(window->close());
        EXPECT_FALSE(window->isVisible());
        ASSERT_EQ(shell.boxes.size(), 1u);
        const MessageBoxRequest& box = shell.boxes[0];
        // The close question has no owner window.
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(ToQString(box.caption), QStringLiteral("信息："));
        EXPECT_EQ(ToQString(box.text),
                  QStringLiteral("是否加群？点是的话复制群号点否，则不复制！"));
        EXPECT_EQ(box.buttons, MessageBoxButtons::kYesNo);
        EXPECT_EQ(box.icon, MessageBoxIcon::kNone);
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
                  answer == MessageBoxAnswer::kYes ? "24681357" : "before");
    }
}

// Exit must not close during its click handler but through a queued call.
TEST_F(MainWindowTest, ExitAsksForTheCloseThroughTheQueue) {
    const auto window = Open();
    // Seen straight after the window's own handler of the click.
    bool visibleAfterClick = false;
    // Starts at 1 and visibleAfterClick at false, so the checks below pass only if the lambda ran
    // and saw no box asked and the window still shown.
    size_t boxesAfterClick = 1;
    // Connected after the window's own connections, and Qt calls slots in connection order, so the
    // lambda sees the state right after the window's handler.
    QObject::connect(Find<QAbstractButton>(*window, "图形按钮_Exit"), &QAbstractButton::clicked,
                     [&] {
                         visibleAfterClick = window->isVisible();
                         boxesAfterClick = shell.boxes.size();
                     });
    Click(*window, "图形按钮_Exit");
    EXPECT_TRUE(visibleAfterClick);
    EXPECT_EQ(boxesAfterClick, 0u);
    // The queued close arrives once the event loop runs, asking the question exactly once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
    EXPECT_EQ(shell.boxes.size(), 1u);
}

// Escape, Return, Enter and F1 are each sent to the link box and then to the window; none may
// close, change pages, move focus, alter text or ask anything.
TEST_F(MainWindowTest, EscEnterAndF1LeaveTheWindowAsItIs) {
    const auto window = Open();
    EditBox* link = Box(*window, "编辑框_分享链接");
    link->setFocus(Qt::MouseFocusReason);
    link->setText("x");
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_F1}) {
        QTest::keyClick(link, key);
        QTest::keyClick(window.get(), key);
    }
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(link->hasFocus());
    EXPECT_EQ(link->text(), "x");
    EXPECT_EQ(window->CurrentPage(), Page::kHome);
    EXPECT_TRUE(shell.boxes.empty());
}

// After a close the job's later results must be dropped: the user box keeps "Null" and the page
// stays Load.
TEST_F(MainWindowTest, ClosingWhileAJobRunsDropsItsLaterWrites) {
    auto job = std::make_shared<HeldJob>();
    auto window = Open(job->Runner(job));
    Box(*window, "编辑框_分享链接")->setText("https://h5.pipix.com/s/abc/");
    Click(*window, "图形按钮_Go");
    ASSERT_EQ(job->started.get_future().wait_for(std::chrono::seconds(5)),
              std::future_status::ready);
    // Closed while the job is still blocked, so all of its writes come afterwards.
    window->close();
    job->release.set_value();
    ASSERT_EQ(job->finished.get_future().wait_for(std::chrono::seconds(5)),
              std::future_status::ready);
    // Gives any queued writes 50 ms to arrive, which they must not act on.
    QTest::qWait(50);
    EXPECT_EQ(Box(*window, "编辑框_User")->text(), "Null");
    EXPECT_EQ(window->CurrentPage(), Page::kLoad);
}

// Destroying the window while its job runs must leave the job to finish alone.
TEST_F(MainWindowTest, DestroyingTheWindowWhileAJobRunsIsSafe) {
    auto job = std::make_shared<HeldJob>();
    auto window = Open(job->Runner(job));
    Box(*window, "编辑框_分享链接")->setText("https://h5.pipix.com/s/abc/");
    Click(*window, "图形按钮_Go");
    ASSERT_EQ(job->started.get_future().wait_for(std::chrono::seconds(5)),
              std::future_status::ready);
    // RunningJobs is a count across all windows; the blocked job counts as one.
    EXPECT_EQ(MainWindow::RunningJobs(), 1);
    // The window goes first; the HeldJob stays alive through the runner's shared_ptr while the job
    // is still blocked.
    window.reset();
    job->release.set_value();
    ASSERT_EQ(job->finished.get_future().wait_for(std::chrono::seconds(5)),
              std::future_status::ready);
    // Whatever the job posted before the window went is dropped with it.
    QTest::qWait(50);
    // The count returns to 0 once the job body has returned after the window is gone.
    EXPECT_TRUE(QTest::qWaitFor([] { return MainWindow::RunningJobs() == 0; }, 5000));
}

// Whatever the link box holds goes through the real job to End, without a crash, a hang, a
// message or a file. Every address that could be reached leads to a port where nothing
// listens, so nothing leaves the machine.
TEST_F(MainWindowTest, OddLinkTextsGoThroughTheJobToEnd) {
    // The hostile service is created and destroyed inside this scope, so its host names a port
    // that is already closed by the time any job connects.
    std::string deadHost;
    {
        const test::HostileService gone(test::Hostility::kNeverAnswers);
        deadHost = gone.Host();
    }
    const std::vector<GoCase> cases = {
        {"spaces", QStringLiteral("     "), true},
        {"Chinese text", QStringLiteral("皮皮虾 快来看 分享给你"), true},
        {"100 000 characters", QString(100000, QLatin1Char('a')), true},
        {"CR and LF", QString::fromStdString("https://" + deadHost + "/s/a\r\nX-Injected: 1\r\n"),
         true},
        {"user and password", QString::fromStdString("https://user:pass@" + deadHost + "/s/a/"),
         true},
        {"file address", QStringLiteral("file:///etc/passwd"), true},
        {"ftp address", QString::fromStdString("ftp://" + deadHost + "/s/a/"), true},
    };
    // The test runs in a fresh temporary folder as the current directory, so the check at the end
    // shows no job wrote a file there.
    const std::filesystem::path before = std::filesystem::current_path();
    char pattern[] = "/tmp/tarvo-window-test-XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` then holds the created folder's path.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::filesystem::current_path(pattern);
    for (const GoCase& row : cases) {
        SCOPED_TRACE(row.name);
        auto window = Open([deadHost](Text link, JobOutput& output) {
            ShareLinkJob(link, output, {.host = deadHost});
        });
        Box(*window, "编辑框_分享链接")->setText(row.linkText);
        Click(*window, "图形按钮_Go");
        // Every odd text must reach End within 20 s rather than hang on Load.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->CurrentPage() == Page::kEnd; }, 20000));
        // A failed run leaves the boxes empty, not with their initial "Null".
        EXPECT_EQ(Box(*window, "编辑框_User")->text(), "");
        EXPECT_EQ(Box(*window, "编辑框_DownUrl1")->text(), "");
        // Each window is destroyed and its job allowed to end before the next row, so every row
        // starts with no job running.
        window.reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return MainWindow::RunningJobs() == 0; }, 5000));
    }
    EXPECT_TRUE(shell.boxes.empty());
    EXPECT_TRUE(shell.addresses.empty());
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::current_path()));
    // The previous directory is restored before the temporary one is removed.
    std::filesystem::current_path(before);
    std::filesystem::remove_all(pattern);
}

// Closing the window while the job waits on a server that never answers returns at once;
// the job ends as soon as its requests do.
TEST_F(MainWindowTest, ClosingWhileTheJobWaitsOnAStalledServerIsPrompt) {
    // Held in a unique_ptr so the test can destroy it midway, which ends the job's stalled
    // request.
    auto service = std::make_unique<test::HostileService>(test::Hostility::kNeverAnswers);
    const Text host = service->Host();
    auto window =
        Open([host](Text link, JobOutput& output) { ShareLinkJob(link, output, {.host = host}); });
    Box(*window, "编辑框_分享链接")->setText(QString::fromStdString(service->ShareLink()));
    Click(*window, "图形按钮_Go");
    // The share link is answered; the job then waits on the first detail request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->RequestCount() >= 2; }, 5000));
    const auto closing = std::chrono::steady_clock::now();
    window->close();
    window.reset();
    // Close and destruction together must return within test::Bound applied to 500 ms, though the
    // job is still blocked on the server.
    EXPECT_LT(std::chrono::steady_clock::now() - closing,
              test::Bound(std::chrono::milliseconds(500)));
    // The job outlives the window until its request ends.
    EXPECT_EQ(MainWindow::RunningJobs(), 1);
    // Destroying the stalled service ends the job's request, so the job can return.
    service.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return MainWindow::RunningJobs() == 0; }, 5000));
}

// About passes the configured group address to the shell rather than opening anything itself.
TEST_F(MainWindowTest, AboutOpensTheGroupAddress) {
    const auto window = Open();
    Click(*window, "图形按钮_About");
    EXPECT_EQ(shell.addresses, (std::vector<Text>{"http://127.0.0.1:1/group"}));
}

// Wherever the pointer lands on the credit line, the window hands it the pointer: it shows
// the hover colour, a press opens the credit address and does not drag the window, and the
// line leaves in the accent colour.
TEST_F(MainWindowTest, TheCreditLineAnswersThePointerWhereverItLands) {
    // The credit line sits at (170, 464), 170 by 24, in the background at (0, 0), so it covers x
    // 170 to 339 and y 464 to 487; these spots lie one pixel inside its ends and on its top and
    // bottom rows.
    const struct {
        const char* name;
        QPoint place;
    } spots[] = {{"left end", {171, 476}},
                 {"middle", {255, 476}},
                 {"right end", {338, 476}},
                 {"top edge", {255, 464}},
                 {"bottom edge", {255, 487}}};
    const QColor hover(0, 120, 215);
    const QColor accent(247, 77, 103);
    for (const auto& spot : spots) {
        SCOPED_TRACE(spot.name);
        shell.addresses.clear();
        const auto window = Open();
        QWindow* handle = window->windowHandle();
        auto* credit = Find<Hyperlink>(*window, "超级链接框1");
        // Translating by the parent's position gives the line's rectangle in window coordinates,
        // the same space as the grabbed image.
        const QRect line = credit->geometry().translated(credit->parentWidget()->pos());
        const QPoint start = window->pos();

        MovePointer(*window, spot.place);
        EXPECT_EQ(window->childAt(spot.place), credit);
        EXPECT_EQ(credit->CaptionColour(), hover);
        // The hover colour must appear in the painted pixels, not only in the property.
        EXPECT_GT(CountPixels(window->grab().toImage(), line, hover), 0);

        // A press, a move of 30 right and 20 up, then a release: dragging from the line must still
        // open the credit address and leave the window where it was.
        QTest::mousePress(handle, Qt::LeftButton, {}, spot.place);
        QTest::mouseMove(handle, spot.place + QPoint(30, -20));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, spot.place + QPoint(30, -20));
        // Moving to (600, 100), over the background, makes the pointer leave the line.
        MovePointer(*window, QPoint(600, 100));
        EXPECT_EQ(shell.addresses, (std::vector<Text>{"http://127.0.0.1:1/credit"}));
        EXPECT_EQ(window->pos(), start);

        const QImage left = window->grab().toImage();
        EXPECT_EQ(credit->CaptionColour(), accent);
        // After leaving, no hover-coloured pixel remains and the accent colour is painted.
        EXPECT_EQ(CountPixels(left, line, hover), 0);
        EXPECT_GT(CountPixels(left, line, accent), 0);
    }
}

// Where the pointer lands on a control, the window hands it to that control or to one of
// its children: no control lies over another that should be above it.
TEST_F(MainWindowTest, EveryControlIsReachableWhereItLies) {
    // For each page, five points of each visible control are tested: its centre and its four
    // corners one pixel in. The Exit button at (8, 8), 16 by 16, gives (15, 15), (9, 9), (22, 9),
    // (9, 22) and (22, 22).
    const auto window = Open();
    for (const Page page : {Page::kHome, Page::kLoad, Page::kEnd}) {
        window->SetPage(page);
        const QString pageName = PageName(*window);
        for (const ControlRow& row : kControls) {
            const auto* control = Find<QWidget>(*window, row.name);
            // Controls on the other pages are hidden and skipped.
            if (!control->isVisible()) continue;
            SCOPED_TRACE(row.name);
            const QRect area(control->mapTo(window.get(), QPoint(0, 0)), control->size());
            const QPoint inside(1, 1);
            for (const QPoint place :
                 {area.center(), area.topLeft() + inside, area.topRight() + QPoint(-1, 1),
                  area.bottomLeft() + QPoint(1, -1), area.bottomRight() - inside}) {
                // childAt returns the deepest visible widget at the point, the same one a click
                // there would reach.
                const QWidget* hit = window->childAt(place);
                EXPECT_TRUE(hit == control || control->isAncestorOf(hit))
                    << pageName.toStdString() << " at " << place.x() << "," << place.y()
                    << " reaches " << (hit ? hit->objectName().toStdString() : "nothing");
            }
        }
    }
}

// The animation costs no timer while its page is hidden.
TEST_F(MainWindowTest, TheLoadingAnimationPlaysOnlyWhileLoadIsShown) {
    // Checks that the animation runs only between Go and End.
    auto job = std::make_shared<HeldJob>();
    auto window = Open(job->Runner(job));
    QMovie* animation = Find<PictureBox>(*window, "图片框_Loading")->Animation();
    ASSERT_NE(animation, nullptr);
    int frames = 0;
    QObject::connect(animation, &QMovie::frameChanged, [&] { ++frames; });
    // For 300 ms before Go the animation neither runs nor changes frame.
    QTest::qWait(300);
    EXPECT_EQ(animation->state(), QMovie::NotRunning);
    EXPECT_EQ(frames, 0);

    Box(*window, "编辑框_分享链接")->setText("https://h5.pipix.com/s/abc/");
    Click(*window, "图形按钮_Go");
    // Running at once after the click, while the job is still blocked.
    EXPECT_EQ(animation->state(), QMovie::Running);
    // At least three frame changes show that the animation really advances.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames >= 3; }, 5000));

    job->release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->CurrentPage() == Page::kEnd; }, 5000));
    // Stopped as soon as End shows, and no frame changes during the next 300 ms.
    EXPECT_EQ(animation->state(), QMovie::NotRunning);
    frames = 0;
    QTest::qWait(300);
    EXPECT_EQ(frames, 0);
    // Going back Home through Rest does not start it again.
    Click(*window, "图形按钮_Rest");
    EXPECT_EQ(animation->state(), QMovie::NotRunning);
}

// The Go button swaps to a different 30 by 30 picture under the pointer and back on leave, while
// Exit keeps its 16 by 16 picture.
TEST_F(MainWindowTest, PictureButtonsShowTheirHoverPictureUnderThePointer) {
    const auto window = Open();
    auto* go = Find<PictureButton>(*window, "图形按钮_Go");
    const QImage normal = go->CurrentPicture().toImage();
    // A synthetic enter event sent straight to the button, so no real pointer move is needed.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), go->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(go, &enter);
    const QImage hover = go->CurrentPicture().toImage();
    EXPECT_EQ(hover.size(), QSize(30, 30));
    EXPECT_NE(hover, normal);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(go, &leave);
    EXPECT_EQ(go->CurrentPicture().toImage(), normal);

    auto* exit = Find<PictureButton>(*window, "图形按钮_Exit");
    const QImage dot = exit->CurrentPicture().toImage();
    EXPECT_EQ(dot.size(), QSize(16, 16));
    QApplication::sendEvent(exit, &enter);
    // The Exit button shows the same picture under the pointer as without it.
    EXPECT_EQ(exit->CurrentPicture().toImage(), dot);
}

// 图片框_分享链接 covers x 1 to 30 of the row and its background starts at x 32, so x 31 shows the row
// itself; y 0 lies above all children, which start at y 1.
TEST_F(MainWindowTest, ShapeBoxesAreAccentRectanglesAndTheContainerIsTransparent) {
    const auto window = Open();
    const QImage row = Find<QWidget>(*window, "外形框2")->grab().toImage();
    EXPECT_EQ(row.pixelColor(0, 0), QColor(247, 77, 103));
    EXPECT_EQ(row.pixelColor(31, 15), QColor(247, 77, 103));  // the gap between icon and box
    EXPECT_EQ(row.pixelColor(100, 0), QColor(247, 77, 103));
    // The stack leaves its background unpainted, so the card behind shows through.
    EXPECT_FALSE(Find<QWidget>(*window, "选择夹1")->autoFillBackground());
}

// A press on the background drags the window by the pointer's move.
TEST_F(MainWindowTest, PressingTheBackgroundDragsTheWindow) {
    const auto window = Open();
    QWindow* handle = window->windowHandle();
    const QPoint start = window->pos();
    // Precondition: (600, 100) reaches the background and no other control.
    ASSERT_EQ(window->childAt(600, 100), Find<QWidget>(*window, "图片框_Background"));
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(600, 100));
    // The window follows the pointer, so the same global move lands 40, 30 further in it.
    QTest::mouseMove(handle, QPoint(640, 130));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(600, 100));
    // The window moved by exactly the pointer's (40, 30).
    EXPECT_EQ(window->pos(), start + QPoint(40, 30));
}

// Runs `look` on the first modal box shown from now on, once it is on the screen.
void WhenABoxShows(std::function<void(QMessageBox&)> look) {
    // ShowMessageBox blocks in the box's own event loop, so a 10 ms timer polling the active modal
    // widget is what reaches the box; it keeps polling until a visible QMessageBox appears.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, look = std::move(look)] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        // The timer is stopped and scheduled for deletion before `look` runs, so it fires its
        // handler only once even though `look` may close the box.
        poll->deleteLater();
        poll->stop();
        look(*box);
    });
    poll->start(10);
}

// Clicks `button` where it lies in its box's window.
void ClickInBox(QMessageBox& box, QAbstractButton& button) {
    // Box coordinates serve as window coordinates because the box is its own top-level window.
    QTest::mouseClick(box.windowHandle(), Qt::LeftButton, {},
                      button.mapTo(&box, button.rect().center()));
}

// What a box showed; `shown` stays false if `look` never ran.
struct BoxSeen {
    QString caption;
    QString text;
    QStringList buttons;
    bool anyIcon = false;
    bool shown = false;
};

// Button texts are sorted so their order on screen does not matter, and anyIcon records whether
// any button carries an icon.
BoxSeen Look(const QMessageBox& box) {
    BoxSeen seen{.caption = box.windowTitle(), .text = box.text(), .buttons = {}, .shown = true};
    for (QAbstractButton* button : box.buttons()) {
        seen.buttons << button->text();
        seen.anyIcon = seen.anyIcon || !button->icon().isNull();
    }
    seen.buttons.sort();
    return seen;
}

// The real DesktopShell: an empty caption becomes "信息：", buttons carry Chinese texts without
// icons, and the answer names the button clicked.
TEST(DesktopShell, BoxesSpeakChineseWithoutButtonIconsAndAnswerTheButtonClicked) {
    const struct {
        const char* name;
        MessageBoxButtons buttons;
        MessageBoxIcon icon;
        QString click;
        QStringList expectedButtons;
        MessageBoxAnswer expected;
    } rows[] = {
        {"question answered yes",
         MessageBoxButtons::kYesNo,
         MessageBoxIcon::kNone,
         "是",
         {"否", "是"},
         MessageBoxAnswer::kYes},
        {"question answered no",
         MessageBoxButtons::kYesNo,
         MessageBoxIcon::kNone,
         "否",
         {"否", "是"},
         MessageBoxAnswer::kNo},
        {"error",
         MessageBoxButtons::kOk,
         MessageBoxIcon::kError,
         "确定",
         {"确定"},
         MessageBoxAnswer::kOk},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DesktopShell shell;
        BoxSeen seen;
        WhenABoxShows([&](QMessageBox& box) {
            seen = Look(box);
            QAbstractButton* chosen = nullptr;
            for (QAbstractButton* button : box.buttons()) {
                if (button->text() == row.click) chosen = button;
            }
            // A box without the button fails the test below rather than wait forever.
            if (chosen != nullptr) {
                ClickInBox(box, *chosen);
            } else {
                box.reject();
            }
        });
        // Blocks until the box is answered; the polling timer clicks the button from inside the
        // box's event loop.
        const MessageBoxAnswer answer = shell.ShowMessageBox({.owner = nullptr,
                                                              .caption = {},
                                                              .text = "abc",
                                                              .buttons = row.buttons,
                                                              .icon = row.icon});
        // Without a box the remaining checks mean nothing, so this stops the row.
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(answer, row.expected);
        EXPECT_EQ(seen.caption, QStringLiteral("信息："));
        EXPECT_EQ(seen.text, "abc");
        EXPECT_EQ(seen.buttons, row.expectedButtons);
        EXPECT_FALSE(seen.anyIcon);
    }
}

// The real close question, reached through the Exit button: Chinese buttons, and 是 puts
// the group number on the clipboard.
TEST(DesktopShell, ExitAsksTheCloseQuestionInChineseAndYesCopiesTheGroupNumber) {
    // The window lives on the stack and is destroyed at the end of the test; it has no job runner.
    QGuiApplication::clipboard()->setText("before");
    DesktopShell shell;
    MainWindow window(nullptr, shell, kConfiguration);
    window.ShowCentred();
    // Waits only for exposure, since the click goes to the window handle.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    BoxSeen seen;
    WhenABoxShows([&](QMessageBox& box) {
        seen = Look(box);
        // Clicks the Yes button, which must put the group number on the clipboard.
        ClickInBox(box, *box.button(QMessageBox::Yes));
    });
    Click(window, "图形按钮_Exit");
    // The close comes through the queue, so the test waits until the window has hidden.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 10000));
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, QStringLiteral("是否加群？点是的话复制群号点否，则不复制！"));
    EXPECT_EQ(seen.buttons, (QStringList{"否", "是"}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "24681357");
}

// A right click on the link box opens its context menu, which is read from Qt's active popup.
TEST_F(MainWindowTest, TheEditBoxesContextMenuSpeaksChinese) {
    ASSERT_TRUE(QtEnvironment::Translated()) << "Qt's Chinese catalogue is not installed";
    const auto window = Open();
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                      CentreInWindow(*Box(*window, "编辑框_分享链接")));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) texts << action->text();
    }
    menu->close();
    ASSERT_FALSE(texts.isEmpty());
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // "Cu&t" carries its mnemonic ampersand; finding any of these English fragments means an
        // untranslated entry.
        for (const char* english : {"Undo", "Redo", "Cu&t", "Copy", "Paste", "Delete", "Select"}) {
            EXPECT_FALSE(text.contains(QLatin1String(english)));
        }
    }
    // Exactly one entry contains 复制, so copy is translated and not listed twice.
    EXPECT_TRUE(texts.filter(QStringLiteral("复制")).size() == 1) << texts.join(' ').toStdString();
}

// The arrows save into the user's videos folder: a folder of the test's own, named in an
// XDG user-dirs file as the desktop names it. The window runs the real job and saves from
// the sample service.
class SaveTest : public MainWindowTest {
  protected:
    // The folder name holds the process id and the test name, so parallel or repeated runs do not
    // share files; remove_all first clears anything left from an earlier run.
    void SetUp() override {
        MainWindowTest::SetUp();
        home_ = std::filesystem::temp_directory_path() /
                ("tarvo-save-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        // The videos folder itself is not created here; Files copes with a folder that does not
        // exist.
        videos = home_ / "视频";
        UseVideosFolder(videos);
    }
    void TearDown() override {
        // Restored so that later tests find the videos folder where the desktop normally names it.
        qunsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(home_);
    }

    void UseVideosFolder(const std::filesystem::path& folder) {
        // The temporary stream is flushed and closed at the end of this statement, and
        // XDG_CONFIG_HOME then points at home_, so the file is read as
        // $XDG_CONFIG_HOME/user-dirs.dirs.
        std::ofstream(home_ / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"" << folder.string() << "\"\n";
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home_.string()));
    }

    // A window whose job and saves go to `service`, on End for the work of `code`.
    std::unique_ptr<MainWindow> OpenOnEnd(const test::SampleService& service,
                                          std::string_view code) {
        // Needs TrustService first, since ca_ is dereferenced here.
        WindowJobOptions options{.job = {.host = service.Host()}};
        options.resolver.hostOverride = service.Host();
        options.resolver.net.caFile = ca_->Path();
        // Saves use the same network settings, and an expired address is resolved again through
        // ResolveAgain with the same options and the saver's cancel flag.
        SaveSettings saving{
            .net = options.resolver.net,
            .resolve = [options](const std::string& link, const std::atomic<bool>& cancel) {
                return ResolveAgain(link, options, cancel);
            }};
        auto window = std::make_unique<MainWindow>(
            [options](Text link, JobOutput& output) { WindowJob(link, output, options); }, shell,
            kConfiguration, std::move(saving));
        window->ShowCentred();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // After opening, the test link is given and Go clicked, then up to 30 s is allowed to
        // reach End.
        Box(*window, "编辑框_分享链接")->setText(QString::fromStdString(service.ShareLink(code)));
        Click(*window, "图形按钮_Go");
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->CurrentPage() == Page::kEnd; }, 30000));
        return window;
    }

    // Writes the service's certificate to a file that lives as long as the fixture, so the job can
    // verify the service for the whole test.
    void TrustService(const test::SampleService& service) {
        ca_ = std::make_unique<test::CertificateFile>(service.CertificatePem());
    }

    // The names in `folder`, hidden ones too, sorted.
    static std::vector<std::string> Files(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        // A missing folder yields no names rather than an exception from directory_iterator.
        if (!std::filesystem::exists(folder)) return names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string Read(const std::filesystem::path& file) {
        QFile in(QString::fromStdString(file.string()));
        // Returns an empty string when the file cannot be opened, so a missing file never equals
        // non-empty expected contents.
        if (!in.open(QIODevice::ReadOnly)) return {};
        return in.readAll().toStdString();
    }

    std::filesystem::path videos;

  private:
    std::filesystem::path home_;
    std::unique_ptr<test::CertificateFile> ca_;
};

TEST_F(SaveTest, TheFirstArrowSavesTheCleanVideoShowingProgressThenItsName) {
    // A 60 ms delay between pieces keeps the save slow enough for progress texts to show.
    test::SampleService service({.videoPieceDelay = std::chrono::milliseconds(60)});
    TrustService(service);
    const auto window = OpenOnEnd(service, test::codes::kToday);
    auto* arrow = Find<QAbstractButton>(*window, "图片框_DownUrl1");
    // The arrow shows a pointing hand.
    EXPECT_EQ(arrow->cursor().shape(), Qt::PointingHandCursor);
    const QString address = Box(*window, "编辑框_DownUrl1")->text();
    EXPECT_TRUE(address.contains("/clean1.mp4?")) << address.toStdString();

    Click(*window, "图片框_DownUrl1");
    // The handler has returned at once: the window answers while the bytes come.
    QStringList frames;
    // Connected after the click, so only texts shown while saving are collected.
    QObject::connect(Box(*window, "编辑框_DownUrl1"), &QLineEdit::textChanged,
                     [&](const QString& text) { frames << text; });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Box(*window, "编辑框_DownUrl1")->text().startsWith("已保存："); }, 30000));
    // The file is named from the title and the item id, emoji kept.
    const std::string name =
        "海边的日落🌅 今天也要开心鸭 #治愈系 [" + std::string(test::today::kVideoItemId) + "].mp4";
    EXPECT_EQ(Files(videos), std::vector<std::string>{name});
    EXPECT_EQ(Read(videos / name), test::SampleService::Video());
    EXPECT_EQ(Box(*window, "编辑框_DownUrl1")->text(), "已保存：" + QString::fromStdString(name));
    // Matches, for example, "正在保存 42% · 1.5 MB/s": one to three digits of percent and a speed with
    // one decimal.
    const QRegularExpression progress(QStringLiteral("^正在保存 \\d{1,3}% · \\d+\\.\\d MB/s$"));
    EXPECT_FALSE(frames.filter(progress).isEmpty()) << frames.join('|').toStdString();
    EXPECT_TRUE(shell.boxes.empty());

    // The saved box opens the folder; the copy button still copies the address.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      CentreInWindow(*Box(*window, "编辑框_DownUrl1")));
    ASSERT_EQ(shell.addresses.size(), 1u);
    EXPECT_EQ(QUrl(ToQString(shell.addresses[0])).toLocalFile(),
              QString::fromStdString(videos.string()));
    // Copy still copies the address, not the saved text now shown in the box.
    Click(*window, "图形按钮_CopyUrl1");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
}

TEST_F(SaveTest, ASecondClickCancelsAndLeavesNoFile) {
    // A 300 ms delay between pieces gives time to click again while bytes are still arriving.
    test::SampleService service({.videoPieceDelay = std::chrono::milliseconds(300)});
    TrustService(service);
    const auto window = OpenOnEnd(service, test::codes::kToday);
    const QString address = Box(*window, "编辑框_DownUrl1")->text();
    Click(*window, "图片框_DownUrl1");
    // Bytes are being written into the partial file.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Box(*window, "编辑框_DownUrl1")->text().contains("% · "); }, 20000));
    // The partial file exists while bytes are written.
    EXPECT_EQ(Files(videos).size(), 1u);
    // A second click on the arrow cancels: the box gets its address back and the folder ends up
    // empty.
    Click(*window, "图片框_DownUrl1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Box(*window, "编辑框_DownUrl1")->text() == address; },
                                test::Bound(std::chrono::seconds(5)).count()));
    EXPECT_EQ(Files(videos), std::vector<std::string>{});
    EXPECT_TRUE(shell.boxes.empty());
}

TEST_F(SaveTest, ClosingDuringASaveRemovesThePartialFileBeforeTheQuestion) {
    // Closing during a save must remove the partial file before the close question is asked.
    test::SampleService service({.videoPieceDelay = std::chrono::milliseconds(300)});
    TrustService(service);
    const auto window = OpenOnEnd(service, test::codes::kToday);
    Click(*window, "图片框_DownUrl1");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Box(*window, "编辑框_DownUrl1")->text().contains("% · "); }, 20000));
    // Starts with a marker so that a question never asked cannot look like an empty folder.
    std::vector<std::string> filesAtQuestion{"not asked"};
    // Snapshots the folder at the moment the question is asked.
    shell.onBox = [&] { filesAtQuestion = Files(videos); };
    window->close();
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(ToQString(shell.boxes[0].caption), QStringLiteral("信息："));
    EXPECT_EQ(filesAtQuestion, std::vector<std::string>{});
}

// An unwritable folder ends in one error box with these texts, and the box gets its address back.
TEST_F(SaveTest, AFolderThatCannotBeWrittenGivesAChineseBoxAndNoFile) {
    test::SampleService service;
    TrustService(service);
    // Nobody may make files in /sys, root included.
    UseVideosFolder("/sys");
    const auto window = OpenOnEnd(service, test::codes::kToday);
    const QString address = Box(*window, "编辑框_DownUrl1")->text();
    Click(*window, "图片框_DownUrl1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shell.boxes.empty(); }, 20000));
    EXPECT_EQ(ToQString(shell.boxes[0].caption), QStringLiteral("保存失败"));
    EXPECT_EQ(ToQString(shell.boxes[0].text),
              QStringLiteral("保存失败：没有写入视频文件夹的权限。"));
    EXPECT_EQ(shell.boxes[0].icon, MessageBoxIcon::kError);
    EXPECT_EQ(Box(*window, "编辑框_DownUrl1")->text(), address);
}

// An image post saves each picture as the base name with -1, -2 and so on, each with the image
// contents.
TEST_F(SaveTest, AnImagePostSavesEveryPicture) {
    test::SampleService service;
    TrustService(service);
    const auto window = OpenOnEnd(service, test::codes::kTodayImages);
    Click(*window, "图片框_DownUrl1");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Box(*window, "编辑框_DownUrl1")->text().startsWith("已保存："); }, 30000));
    const std::vector<std::string> files = Files(videos);
    ASSERT_GE(files.size(), 2u);
    const std::string base = "周末的猫咪🐱合集 [" + std::string(test::today::kImageItemId) + "]";
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i], base + "-" + std::to_string(i + 1) + ".jpeg");
        EXPECT_EQ(Read(videos / files[i]), test::SampleService::Image());
    }
    EXPECT_EQ(Box(*window, "编辑框_DownUrl1")->text(),
              QString::fromStdString("已保存：" + files[0]));
}

// After the click, the link is asked again first and exactly one video request follows.
TEST_F(SaveTest, AnExpiredAddressIsResolvedAgainBeforeItIsSaved) {
    test::SampleService service;
    TrustService(service);
    const auto window = OpenOnEnd(service, test::codes::kTodayExpired);
    // Requests made up to End are skipped; only those caused by the click are examined.
    const size_t before = service.Requests().size();
    Click(*window, "图片框_DownUrl1");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Box(*window, "编辑框_DownUrl1")->text().startsWith("已保存："); }, 30000));
    EXPECT_EQ(Read(videos / Files(videos).at(0)), test::SampleService::Video());
    // The link is asked again before any video is, and only the fresh address is fetched.
    const auto requests = service.Requests();
    std::vector<std::string> asked;
    for (size_t i = before; i < requests.size(); ++i) asked.push_back(requests[i].target);
    const auto isVideo = [](const std::string& target) {
        return target.find("/video/") != std::string::npos;
    };
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), "/s/" + std::string(test::codes::kTodayExpired) + "/");
    EXPECT_EQ(std::count_if(asked.begin(), asked.end(), isVideo), 1);
}

// Copying an expired address resolves a fresh one, then both copies it and shows it in the box.
TEST_F(SaveTest, CopyingAnExpiredAddressCopiesAFreshOne) {
    test::SampleService service;
    TrustService(service);
    const auto window = OpenOnEnd(service, test::codes::kTodayExpired);
    const QString expired = Box(*window, "编辑框_DownUrl1")->text();
    QGuiApplication::clipboard()->setText("before");
    Click(*window, "图形按钮_CopyUrl1");
    // The fresh address arrives later, so the test waits for the clipboard to change.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text() != "before"; }, 20000));
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_NE(copied, expired);
    EXPECT_TRUE(copied.contains("/clean1.mp4?")) << copied.toStdString();
    EXPECT_EQ(Box(*window, "编辑框_DownUrl1")->text(), copied);
    // Its second path segment, the expiry in hexadecimal, lies ahead.
    bool read = false;
    // section('/', 2, 2) takes the second path segment because the path starts with '/': for
    // "/a/ff/b" it is "ff", read as 255 from hexadecimal.
    const qint64 expires = QUrl(copied).path().section('/', 2, 2).toLongLong(&read, 16);
    EXPECT_TRUE(read);
    EXPECT_GT(expires, QDateTime::currentSecsSinceEpoch());
}

// Delivers a drop of `text` at `place` in the window as Qt does: to the widget there, or the
// nearest of its parents that takes drops.
void Drop(QWidget& window, QPoint place, const QString& text) {
    QWidget* target = window.childAt(place);
    while (target != nullptr && !target->acceptDrops()) target = target->parentWidget();
    ASSERT_NE(target, nullptr);
    QMimeData data;
    data.setText(text);
    const QPoint local = target->mapFrom(&window, place);
    QDragEnterEvent enter(local, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    // Qt delivers a drop only after the enter event is accepted, so an unaccepted enter fails
    // here.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(local), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
}

// Drops on the End page and links given through TakeLink both run a new job and reach End with the
// new title.
TEST_F(SaveTest, ADroppedLinkAndAGivenOneBothReachEnd) {
    test::SampleService service;
    TrustService(service);
    auto window = OpenOnEnd(service, test::codes::kSample);
    const std::string link = service.ShareLink(test::codes::kToday);
    // Dropped on the title box of End, as a whole share message.
    Drop(*window, CentreInWindow(*Box(*window, "编辑框_Title")),
         QString::fromStdString("分享一个视频 " + link + " 快来看！"));
    EXPECT_EQ(PageName(*window), "Load");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->CurrentPage() == Page::kEnd; }, 30000));
    EXPECT_EQ(Box(*window, "编辑框_Title")->text(), QString::fromUtf8(test::today::kTitle));

    // As `tarvo LINK` hands it over.
    window->TakeLink(QString::fromStdString(service.ShareLink(test::codes::kTodayImages)));
    EXPECT_EQ(Box(*window, "编辑框_分享链接")->text(),
              QString::fromStdString(service.ShareLink(test::codes::kTodayImages)));
    EXPECT_EQ(PageName(*window), "Load");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->CurrentPage() == Page::kEnd; }, 30000));
    EXPECT_EQ(Box(*window, "编辑框_Title")->text(), QString::fromUtf8(test::today::kImageTitle));
}

}  // namespace
}  // namespace tarvo
