// tarvo-preview: the window with a stand-in job, for looking at it without the service.
//
//   tarvo-preview                      shows the window; Go fills the results after 2 s
//   tarvo-preview --screenshots DIR    renders the pages Home, Load and End to
//                                      DIR/home.png, DIR/load.png and DIR/end.png, and
//                                      the link box's menu and the close question to
//                                      DIR/menu.png and DIR/close.png
//
// Under X11 the pictures are what the screen shows around the window, its shadow included
// where a compositing manager runs, e.g. on a display of its own:
//   Xvfb :5 -screen 0 1600x900x24 & DISPLAY=:5 xcompmgr &
//   DISPLAY=:5 QT_QPA_PLATFORM=xcb tarvo-preview --screenshots docs
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/card_shadow.h"
#include "app/main_window.h"
#include "app/save_task.h"
#include "app/shell.h"
#include "app/translations.h"
#include "app/x11_desktop.h"
#include "save/file_name.h"

namespace {

struct SampleResults {
    tarvo::Text user = "日落收藏家🌊阿杰";
    tarvo::Text downUrl1 = "http://127.0.0.1:8080/video/123.mp4?quality=720p";
    tarvo::Text downUrl2 = "http://127.0.0.1:8080/video/123.mp4?quality=480p";
    tarvo::Text title = "海边的日落🌅 今天也要开心鸭 #治愈系";
};

void SampleJob(tarvo::Text, tarvo::JobOutput& output) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const SampleResults results;
    output.SetUser(results.user);
    output.SetDownUrl1(results.downUrl1);
    output.SetDownUrl2(results.downUrl2);
    output.SetTitle(results.title);
    output.SetPage(tarvo::Page::kEnd);
}

// Renders the pages without a person: the close question is answered by the timer that
// photographs it.
class PreviewShell final : public tarvo::Shell {
  public:
    tarvo::MessageBoxAnswer ShowMessageBox(const tarvo::MessageBoxRequest& request) override {
        return desktop_.ShowMessageBox(request);
    }
    void OpenAddress(const tarvo::Text&) override {}

  private:
    tarvo::DesktopShell desktop_;
};

// Lets the window system and a compositor catch up with what was just asked of them.
void Settle(int milliseconds) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// What the screen shows of `widget` and `margin` pixels around it, where the window system
// lets a program read the screen (X11); elsewhere the widget drawn on its own.
QPixmap Photograph(QWidget& widget, int margin) {
    if (!tarvo::OnX11()) return widget.grab();
    const QRect area = widget.frameGeometry().adjusted(-margin, -margin, margin, margin);
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                        area.height());
}

bool Save(const QPixmap& picture, const QString& folder, const char* file) {
    const QString path = QDir(folder).filePath(QString::fromLatin1(file));
    if (picture.save(path)) return true;
    std::fprintf(stderr, "tarvo-preview: cannot write %s\n", qPrintable(path));
    return false;
}

int RenderPages(const QString& folder) {
    PreviewShell shell;
    tarvo::MainWindow window(nullptr, shell);
    window.ShowCentred();
    const SampleResults results;
    window.SetResultText(tarvo::ResultBox::kUser, results.user);
    window.SetResultText(tarvo::ResultBox::kDownUrl1, results.downUrl1);
    window.SetResultText(tarvo::ResultBox::kDownUrl2, results.downUrl2);
    window.SetResultText(tarvo::ResultBox::kTitle, results.title);
    const int margin = tarvo::CardShadow::kReach + 8;
    const auto* credit = window.findChild<QWidget*>(QStringLiteral("超级链接框1"));
    const struct {
        tarvo::Page page;
        const char* file;
        bool pointerOnCredit;
    } shots[] = {{tarvo::Page::kHome, "home.png", true},
                 {tarvo::Page::kLoad, "load.png", false},
                 {tarvo::Page::kEnd, "end.png", false}};
    for (const auto& shot : shots) {
        window.SetPage(shot.page);
        // On Home the pointer rests on the credit line, which shows its hover colour.
        QCursor::setPos(shot.pointerOnCredit && credit != nullptr
                            ? credit->mapToGlobal(credit->rect().center())
                            : window.mapToGlobal(QPoint(window.width() - 40, 40)));
        Settle(400);
        if (!Save(Photograph(window, margin), folder, shot.file)) return 1;
    }

    // The first address box while its video is saved, and once it is: the pages' area with
    // a little of the card around it.
    window.SetPage(tarvo::Page::kEnd);
    const auto* pages = window.findChild<QWidget*>(QStringLiteral("选择夹1"));
    const QRect area = pages == nullptr ? QRect()
                                        : QRect(pages->mapTo(&window, QPoint(0, 0)), pages->size())
                                              .adjusted(-10, -10, 10, 0)
                                              .translated(margin, margin);
    QCursor::setPos(window.mapToGlobal(QPoint(window.width() - 40, 40)));
    if (auto* box = window.findChild<QLineEdit*>(QStringLiteral("编辑框_DownUrl1"))) {
        box->setText(tarvo::SaveProgressText(4'200'000, 10'000'000, 3.23));
        Settle(400);
        if (!Save(Photograph(window, margin).copy(area), folder, "saving.png")) return 1;
        const tarvo::resolve::Work work{.title = results.title, .itemId = "7680000000000000001"};
        window.FinishSave(
            0, {.saved = {"/home/user/Videos/" + tarvo::save::DefaultFileName(work, ".mp4")}});
        Settle(400);
        if (!Save(Photograph(window, margin).copy(area), folder, "saved.png")) return 1;
    }

    // The link box's context menu, opened where the box lies.
    window.SetPage(tarvo::Page::kHome);
    if (auto* link = window.findChild<QWidget*>(QStringLiteral("编辑框_分享链接"))) {
        const QPoint place(60, link->height() / 2);
        QContextMenuEvent menuAsked(QContextMenuEvent::Mouse, place, link->mapToGlobal(place));
        QApplication::sendEvent(link, &menuAsked);
        Settle(400);
        QWidget* menu = QApplication::activePopupWidget();
        if (menu == nullptr || !Save(Photograph(*menu, 8), folder, "menu.png")) return 1;
        menu->close();
    }

    bool closeSaved = false;
    QTimer::singleShot(600, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        closeSaved = Save(Photograph(*box, 8), folder, "close.png");
        box->button(QMessageBox::No)->click();
    });
    window.close();
    return closeSaved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantoris"));
    tarvo::InstallChineseTranslations(application);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == QStringLiteral("--screenshots")) {
        return RenderPages(arguments[2]);
    }
    if (arguments.size() != 1) {
        std::fputs("Usage: tarvo-preview [--screenshots DIR]\n", stderr);
        return 2;
    }
    tarvo::DesktopShell shell;
    auto* window = new tarvo::MainWindow(SampleJob, shell);
    window->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(window, &QObject::destroyed, &application, &QApplication::quit);
    window->ShowCentred();
    return QApplication::exec();
}
