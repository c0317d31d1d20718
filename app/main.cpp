// tarvo: the window that resolves share links of the video service.
//
// Takes one argument of its own, a share link or a whole share text, which it resolves at
// once as if pasted and sent with the Go button (a desktop entry's %u); Qt's standard
// platform options are honoured. The
// environment variable TARVO_SERVICE_HOST, when set, sends every request to that host, so
// that the window can be tried against the sample service on 127.0.0.1, and TARVO_CA_FILE
// names certificates to trust. With TARVO_EXIT_AT_FIRST_FRAME set, the program writes
// "first frame" to standard output once the window has been painted for the first time and
// ends, so that start-up can be timed.
#include <QApplication>
#include <QEvent>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "app/main_window.h"
#include "app/shell.h"
#include "app/translations.h"
#include "job/window_job.h"

namespace {

// Reports the first paint of the object it watches, after the paint is done, and ends the
// event loop.
class FirstFrame : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [] {
                std::fputs("first frame\n", stdout);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    {
        QApplication application(argc, argv);
        // The X11 window class of the window.
        QApplication::setApplicationName(QStringLiteral("Vantoris"));
        tarvo::InstallChineseTranslations(application);
        tarvo::DesktopShell shell;
        const tarvo::WindowJobOptions job = tarvo::WindowJobOptionsFromEnvironment();

        // Shutdown is arranged first: the loop ends when the window has been destroyed,
        // and the window releases JobLinkText as it goes.
        auto* window = new tarvo::MainWindow(
            [job](tarvo::Text link, tarvo::JobOutput& output) {
                tarvo::WindowJob(link, output, job);
            },
            shell, tarvo::BuiltInConfiguration(),
            {.net = job.resolver.net,
             .resolve = [job](const std::string& link, const std::atomic<bool>& cancel) {
                 return tarvo::ResolveAgain(link, job, cancel);
             }});
        window->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(window, &QObject::destroyed, &application, &QApplication::quit);
        if (std::getenv("TARVO_EXIT_AT_FIRST_FRAME") != nullptr) {
            window->installEventFilter(new FirstFrame(window));
        }
        window->ShowCentred();
        // What remains after Qt has taken its own options: the link, when one is given.
        if (const QStringList arguments = QApplication::arguments(); arguments.size() > 1) {
            window->TakeLink(arguments.mid(1).join(QLatin1Char(' ')));
        }
        exitCode = QApplication::exec();
    }
    // A job still blocked in the network is not waited for; ending without running the
    // static destructors keeps them from being pulled from under it.
    if (tarvo::MainWindow::RunningJobs() > 0) std::quick_exit(exitCode);
    return exitCode;
}
