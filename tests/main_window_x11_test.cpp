// The window on a real X11 display: an Xvfb server that this program starts for itself,
// with and without a compositing manager, driven by a real pointer and keyboard (xdotool)
// and read back by other X clients (xclip) and by the server's own pixels.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/clipboard_holder.h"
#include "app/controls.h"
#include "app/main_window.h"
#include "app/shell.h"
#include "app/translations.h"
#include "app/xcb_atom.h"
#include "app/xcb_reply.h"
#include "tests/support/certificate_file.h"
#include "tests/support/sample_service.h"

extern char** environ;

namespace tarvo {
namespace {

constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 900;
// Where the card lies on this screen: centred.
const QPoint kCardPlace((kScreenWidth - 1138) / 2, (kScreenHeight - 500) / 2);

// An Xvfb server on a display number of its own choosing, and the application on it.
class XServerEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (server.isEmpty()) {
            skipReason_ = "Xvfb is not installed (Debian package xvfb)";
            return;
        }
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) {
            skipReason_ = "no pipe for Xvfb";
            return;
        }
        const std::string program = server.toStdString();
        const std::string size =
            std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        std::vector<std::string> words = {program, "-displayfd", "3",   "-screen",  "0",
                                          size,    "-nolisten",  "tcp", "-noreset", "-wr"};
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        server_ = StartServer(program, argv.data(), ready[1]);
        close(ready[1]);
        const std::string display = server_ > 0 ? ReadLine(ready[0]) : std::string();
        close(ready[0]);
        if (display.empty()) {
            skipReason_ = "Xvfb did not start";
            return;
        }
        setenv("DISPLAY", (":" + display).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // No session bus on this display: without an address, D-Bus would launch a bus for
        // the display and leave it running, and the user's own bus is none of the tests'
        // business.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarvo-test-bus", 1);
        application_ = std::make_unique<QApplication>(argc_, argv_);
        // As the program does: the window class, and Qt's texts in Chinese.
        QApplication::setApplicationName(QStringLiteral("Vantoris"));
        InstallChineseTranslations(*application_);
    }

    void TearDown() override {
        application_.reset();
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }

    static const std::string& SkipReason() { return skipReason_; }

  private:
    // Starts the server with `ready` as its descriptor 3 and nothing on its output. The
    // server is sent SIGTERM when this program ends, however it ends, and the clients the
    // tests started on its display (a compositor, the clipboard holder) lose their display
    // with it: a test program that crashes leaves nothing running. Called before any thread
    // is started; the child calls only what is safe between fork and exec.
    static pid_t StartServer(const std::string& program, char* const* argv, int ready) {
        const pid_t parent = getpid();
        const int discard = open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t child = fork();
        if (child != 0) {
            if (discard >= 0) close(discard);
            return child;
        }
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
        if (ready == 3 ? fcntl(3, F_SETFD, 0) != 0 : dup2(ready, 3) != 3) _exit(127);
        if (discard < 0 || dup2(discard, 1) != 1 || dup2(discard, 2) != 2) _exit(127);
        execve(program.c_str(), argv, environ);
        _exit(127);
    }

    // The display number Xvfb writes once it accepts clients.
    static std::string ReadLine(int descriptor) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd wait{.fd = descriptor, .events = POLLIN, .revents = 0};
            if (poll(&wait, 1, 100) <= 0) continue;
            char letter = 0;
            if (read(descriptor, &letter, 1) != 1) break;
            if (letter == '\n') return line;
            line += letter;
        }
        return {};
    }

    int argc_ = 1;
    char name_[24] = "main_window_x11_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
    pid_t server_ = 0;
    static inline std::string skipReason_;
};

[[maybe_unused]] const testing::Environment* const kServer =
    testing::AddGlobalTestEnvironment(new XServerEnvironment);

const WindowConfiguration kConfiguration{.creditUrl = "http://127.0.0.1:1/credit",
                                         .groupUrl = "http://127.0.0.1:1/group",
                                         .groupNumber = "24681357"};

class RecordingShell final : public Shell {
  public:
    MessageBoxAnswer ShowMessageBox(const MessageBoxRequest&) override {
        return MessageBoxAnswer::kNo;
    }
    void OpenAddress(const Text& address) override { addresses.push_back(address); }

    std::vector<Text> addresses;
};

// A connection of the test's own, looking at the server as any other client would.
class Observer {
  public:
    Observer() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~Observer() { xcb_disconnect(connection_); }
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    xcb_window_t Root() const {
        return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }

    xcb_atom_t Atom(const char* name) const { return InternAtom(connection_, name); }

    // The bytes of a property; nullopt where the window lacks it.
    std::optional<std::string> Property(xcb_window_t window, const char* name) const {
        const XcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, 0, window, Atom(name),
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
                                   nullptr));
        if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
        return std::string(bytes, static_cast<size_t>(xcb_get_property_value_length(reply.get())));
    }

    // The place and size of `window` on the screen.
    QRect Geometry(xcb_window_t window) const {
        const XcbReply<xcb_get_geometry_reply_t> size(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
        const XcbReply<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, Root(), 0, 0), nullptr));
        if (!size || !place) return {};
        return {place->dst_x, place->dst_y, size->width, size->height};
    }

    // The root's children, bottom first.
    std::vector<xcb_window_t> Stacking() const {
        const XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, Root()), nullptr));
        if (!tree) return {};
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        return {children, children + xcb_query_tree_children_length(tree.get())};
    }

    // The colour the screen shows at `place`.
    QColor Pixel(QPoint place) const {
        const XcbReply<xcb_get_image_reply_t> image(
            xcb_get_image_reply(connection_,
                                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, Root(),
                                              static_cast<int16_t>(place.x()),
                                              static_cast<int16_t>(place.y()), 1, 1, ~0U),
                                nullptr));
        if (!image || xcb_get_image_data_length(image.get()) < 4) return {};
        uint32_t value = 0;
        memcpy(&value, xcb_get_image_data(image.get()), 4);
        return QColor::fromRgb(value & 0xFFFFFF);
    }

    // The window that owns the selection named, or none.
    xcb_window_t SelectionOwner(const char* selection) const {
        const XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, Atom(selection)), nullptr));
        return owner ? owner->owner : xcb_window_t{XCB_WINDOW_NONE};
    }

    bool Exists(xcb_window_t window) const {
        return XcbReply<xcb_get_geometry_reply_t>(xcb_get_geometry_reply(
                   connection_, xcb_get_geometry(connection_, window), nullptr)) != nullptr;
    }

    bool CompositorRunning() const {
        const XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, Atom("_NET_WM_CM_S0")), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

  private:
    xcb_connection_t* connection_;
};

// Runs a client program to its end and returns its standard output; nullopt when it could
// not run or failed.
std::optional<QByteArray> RunClient(const QString& program, const QStringList& arguments,
                                    const QByteArray& input = {}) {
    QProcess client;
    client.start(program, arguments);
    if (!client.waitForStarted(10000)) return std::nullopt;
    client.write(input);
    client.closeWriteChannel();
    if (!client.waitForFinished(20000) || client.exitStatus() != QProcess::NormalExit ||
        client.exitCode() != 0) {
        client.kill();
        client.waitForFinished();
        return std::nullopt;
    }
    return client.readAllStandardOutput();
}

// Moves the real pointer to `place` on the screen and clicks there, if asked. (The server
// handles the move before the click; xdotool's --sync would wait for a move that does not
// happen when the pointer is there already.)
void Pointer(QPoint place, bool click) {
    QStringList arguments = {"mousemove", QString::number(place.x()), QString::number(place.y())};
    if (click)
        arguments << "click"
                  << "1";
    ASSERT_TRUE(RunClient("xdotool", arguments));
}

class MainWindowX11Test : public testing::Test {
  protected:
    void SetUp() override {
        if (!XServerEnvironment::SkipReason().empty()) {
            GTEST_SKIP() << XServerEnvironment::SkipReason();
        }
        for (const char* tool : {"xdotool", "xclip", "xcompmgr"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                GTEST_SKIP() << tool << " is not installed (Debian package " << tool << ")";
            }
        }
    }

    std::unique_ptr<MainWindow> Open() {
        auto window = std::make_unique<MainWindow>(nullptr, shell, kConfiguration);
        window->ShowCentred();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Lets the server, and a compositor, draw what was mapped.
        QTest::qWait(300);
        return window;
    }

    RecordingShell shell;
    Observer x;
};

// The shadow's window among the application's top-level windows, or null.
QWidget* ShadowWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("CardShadow") && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

// Counts the presses of the left button that reach the object it watches.
class PressCounter : public QObject {
  public:
    PressCounter(int& presses, QObject* parent) : QObject(parent), presses_(presses) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) ++presses_;
        return false;
    }

  private:
    int& presses_;
};

TEST_F(MainWindowX11Test, TheCaptionIsEmptyAndTheClassIsVantoris) {
    const auto window = Open();
    const auto card = static_cast<xcb_window_t>(window->winId());
    EXPECT_EQ(x.Property(card, "WM_NAME").value_or("absent"), "");
    EXPECT_EQ(x.Property(card, "_NET_WM_NAME").value_or("absent"), "");
    const std::string windowClass = x.Property(card, "WM_CLASS").value_or("");
    EXPECT_NE(windowClass.find(std::string("\0Vantoris\0", 10)), std::string::npos);
}

// With a compositing manager the card casts a shadow, drawn by a window beneath it that
// takes no input; the card keeps its size, place and input. Without one, nothing changes.
TEST_F(MainWindowX11Test, TheCardCastsAShadowOnlyWhereACompositorRuns) {
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositor" : "without a compositor");
        QProcess compositor;
        if (composited) {
            compositor.start("xcompmgr", {});
            ASSERT_TRUE(compositor.waitForStarted(10000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return x.CompositorRunning(); }, 10000));
        }
        shell.addresses.clear();
        const auto window = Open();
        const auto card = static_cast<xcb_window_t>(window->winId());
        EXPECT_EQ(x.Geometry(card), QRect(kCardPlace, QSize(1138, 500)));

        // Just below the card's lower edge, and well away from it.
        const QPoint underEdge = kCardPlace + QPoint(569, 500 + 5);
        const QPoint desktop = kCardPlace + QPoint(569, 500 + 60);
        QWidget* shadow = ShadowWindow();
        int shadowPresses = 0;
        if (composited) {
            ASSERT_NE(shadow, nullptr);
            const auto shadowId = static_cast<xcb_window_t>(shadow->winId());
            EXPECT_EQ(x.Geometry(shadowId), QRect(kCardPlace - QPoint(16, 16), QSize(1170, 532)));
            const std::vector<xcb_window_t> stacking = x.Stacking();
            const auto cardAt = std::find(stacking.begin(), stacking.end(), card);
            ASSERT_NE(cardAt, stacking.end());
            ASSERT_NE(cardAt, stacking.begin());
            EXPECT_EQ(*(cardAt - 1), shadowId);
            const QColor shade = x.Pixel(underEdge);
            const QColor ground = x.Pixel(desktop);
            EXPECT_LT(shade.lightness() + 20, ground.lightness())
                << shade.name().toStdString() << " on " << ground.name().toStdString();
            shadow->installEventFilter(new PressCounter(shadowPresses, shadow));
        } else {
            EXPECT_EQ(shadow, nullptr);
            EXPECT_EQ(x.Pixel(underEdge), x.Pixel(desktop));
        }

        // The pointer still reaches the card, and a click on the shadow reaches nothing.
        Pointer(kCardPlace + QPoint(38, 16), true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shell.addresses.empty(); }, 10000));
        EXPECT_EQ(shell.addresses, (std::vector<Text>{"http://127.0.0.1:1/group"}));
        Pointer(underEdge, true);
        QTest::qWait(200);
        EXPECT_EQ(shadowPresses, 0);

        if (composited) {
            compositor.terminate();
            compositor.waitForFinished(10000);
        }
    }
}

// The credit line under a real pointer: the hover colour on the screen, the address on a
// click, and the accent colour once the pointer has left.
TEST_F(MainWindowX11Test, TheCreditLineAnswersARealPointer) {
    const auto window = Open();
    const auto* credit = window->findChild<Hyperlink*>(QStringLiteral("超级链接框1"));
    ASSERT_NE(credit, nullptr);
    const QRect line(kCardPlace + QPoint(170, 464), QSize(170, 24));
    const auto screenShows = [&](const QColor& colour) {
        for (int y = line.top(); y <= line.bottom(); ++y) {
            for (int x0 = line.left(); x0 <= line.right(); ++x0) {
                if (x.Pixel({x0, y}) == colour) return true;
            }
        }
        return false;
    };
    const QColor hover(0, 120, 215);
    const QColor accent(247, 77, 103);

    Pointer(line.center(), false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return credit->CaptionColour() == hover; }, 10000));
    QTest::qWait(100);
    EXPECT_TRUE(screenShows(hover));

    Pointer(line.center() + QPoint(60, 4), true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shell.addresses.empty(); }, 10000));
    EXPECT_EQ(shell.addresses, (std::vector<Text>{"http://127.0.0.1:1/credit"}));
    EXPECT_EQ(window->pos(), kCardPlace);

    Pointer(kCardPlace + QPoint(600, 100), false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return credit->CaptionColour() == accent; }, 10000));
    QTest::qWait(100);
    EXPECT_FALSE(screenShows(hover));
    EXPECT_TRUE(screenShows(accent));
}

// The program itself, closed with its Exit button and the close question answered from the
// keyboard; the clipboard is read by another client after the program has ended, on a
// display without a clipboard manager. TARVO_WINDOW_PROGRAM names another build of the
// program to run, such as the one a package installs (scripts/check-package).
TEST_F(MainWindowX11Test, YesAtCloseLeavesTheGroupNumberOnTheClipboardAfterTheProgramHasEnded) {
    const struct {
        const char* name;
        const char* key;  // Return presses the default button 是, Escape answers 否
        QByteArray expected;
    } rows[] = {{"yes", "Return", TARVO_GROUP_NUMBER}, {"no", "Escape", "the user's earlier text"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(
            RunClient("xclip", {"-selection", "clipboard", "-i"}, "the user's earlier text"));
        ASSERT_EQ(RunClient("xclip", {"-selection", "clipboard", "-o"}),
                  QByteArray("the user's earlier text"));

        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(qEnvironmentVariable("TARVO_WINDOW_PROGRAM", TARVO_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        const QString pid = QString::number(program.processId());
        ASSERT_TRUE(RunClient("xdotool", {"search", "--sync", "--onlyvisible", "--pid", pid}));
        Pointer(kCardPlace + QPoint(16, 16), true);
        ASSERT_TRUE(
            RunClient("xdotool", {"search", "--all", "--sync", "--onlyvisible", "--pid", pid,
                                  "--name", QStringLiteral("信息："), "windowfocus", "--sync"}));
        ASSERT_TRUE(RunClient("xdotool", {"key", row.key}));
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);

        EXPECT_EQ(RunClient("xclip", {"-selection", "clipboard", "-o"}), row.expected);
    }
}

// `tarvo LINK`, as a desktop entry's %u starts it: the window resolves the link at once and
// ends on End, whose first copy button then hands over today's clean address.
TEST_F(MainWindowX11Test, AGivenLinkIsResolvedAtOnce) {
    test::SampleService service;
    const test::CertificateFile ca(service.CertificatePem());
    ASSERT_TRUE(RunClient("xclip", {"-selection", "clipboard", "-i"}, "the user's earlier text"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TARVO_SERVICE_HOST", QString::fromStdString(service.Host()));
    environment.insert("TARVO_CA_FILE", QString::fromStdString(ca.Path()));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(qEnvironmentVariable("TARVO_WINDOW_PROGRAM", TARVO_PROGRAM),
                  {QString::fromStdString(service.ShareLink(test::codes::kToday))});
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString pid = QString::number(program.processId());
    ASSERT_TRUE(RunClient("xdotool", {"search", "--sync", "--onlyvisible", "--pid", pid}));
    // Where the first copy button lies on End; on Home and Load nothing answers there.
    const QPoint copy = kCardPlace + QPoint(34 + 411 + 15, 232 + 47 + 1 + 15);
    QByteArray copied;
    for (int attempt = 0; attempt < 60 && !copied.contains("/clean1.mp4?"); ++attempt) {
        Pointer(copy, true);
        QTest::qWait(500);
        copied = RunClient("xclip", {"-selection", "clipboard", "-o"}).value_or(QByteArray());
    }
    EXPECT_TRUE(copied.startsWith(QByteArray::fromStdString(service.Origin())) &&
                copied.contains("/clean1.mp4?"))
        << copied.toStdString();
    Pointer(kCardPlace + QPoint(16, 16), true);
    ASSERT_TRUE(
        RunClient("xdotool", {"search", "--all", "--sync", "--onlyvisible", "--pid", pid, "--name",
                              QStringLiteral("信息："), "windowfocus", "--sync"}));
    ASSERT_TRUE(RunClient("xdotool", {"key", "Escape"}));
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0);
}

// The holder serves any text as UTF-8 to every client that asks, and ends once another
// owner takes the clipboard.
TEST_F(MainWindowX11Test, TheHolderServesItsTextUntilAnotherOwnerTakesTheClipboard) {
    const struct {
        const char* name;
        QByteArray text;
    } rows[] = {{"digits", "24681357"},
                {"Chinese and spaces", QStringLiteral("下载/视频 皮皮虾\t作品").toUtf8()},
                {"100 000 characters", QByteArray(100000, 'a')},
                {"empty", ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(HandToClipboardHolder(TARVO_CLIPBOARD_HOLDER, row.text));
        EXPECT_EQ(RunClient("xclip", {"-selection", "clipboard", "-o"}), row.text);
        EXPECT_EQ(RunClient("xclip", {"-selection", "clipboard", "-o"}), row.text);
    }
    const xcb_window_t holder = x.SelectionOwner("CLIPBOARD");
    ASSERT_NE(holder, xcb_window_t{XCB_WINDOW_NONE});
    ASSERT_TRUE(RunClient("xclip", {"-selection", "clipboard", "-i"}, "another owner"));
    EXPECT_EQ(RunClient("xclip", {"-selection", "clipboard", "-o"}), QByteArray("another owner"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !x.Exists(holder); }, 10000));
    EXPECT_FALSE(HandToClipboardHolder("/nonexistent/tarvo-clipboard", "x"));
}

}  // namespace
}  // namespace tarvo
