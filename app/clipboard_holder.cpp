/*
 * Finds the clipboard holder program and hands it a text over a connected pair of Unix sockets.
 * HandToClipboardHolder starts the program with one socket end as both its standard input and
 * output, and writes the text on the other end. It then closes its writing side so the holder sees
 * the end of its input, and waits at most kClipboardHolderWaitMs for the "ok" line. Finally it
 * reaps the starting process, which ends as soon as it has forked the holder.
 */
#include "app/clipboard_holder.h"

#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <string>

#include "base/file_descriptor.h"

// The environment passed to posix_spawn, so the holder gets this process's $DISPLAY.
extern char** environ;

namespace tarvo {
namespace {

// Pairs init with destroy, so the spawn actions are released on every return path.
class FileActions {
  public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

// Loops because send may take only part of the bytes. MSG_NOSIGNAL makes a closed peer return an
// error instead of raising SIGPIPE. An empty text returns true without sending anything.
bool SendAll(int descriptor, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t now = send(descriptor, bytes.constData() + sent,
                                 static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (now < 0 && errno == EINTR) continue;
        if (now <= 0) return false;
        sent += now;
    }
    return true;
}

// Reads until the holder's "ok" line, its end, or the deadline.
bool ReadOk(int descriptor) {
    // The deadline is fixed once, and the time left is recomputed on each pass, so repeated short
    // reads or EINTR never stretch the total wait.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kClipboardHolderWaitMs);
    std::string answer;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd wait{.fd = descriptor, .events = POLLIN, .revents = 0};
        const int ready = poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[16];
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        answer.append(buffer, static_cast<size_t>(got));
        // Everything read so far must be exactly "ok\n". Any other first line fails, and so do
        // extra bytes that arrive in the same read.
        if (answer.find('\n') != std::string::npos) return answer == "ok\n";
    }
}

bool IsProgram(const QString& path) {
    const QFileInfo file(path);
    return file.isFile() && file.isExecutable();
}

}  // namespace

QString ClipboardHolderPath() {
    return FindClipboardHolder(QCoreApplication::applicationDirPath());
}

QString FindClipboardHolder(const QString& programFolder) {
    const QDir folder(programFolder);
    const QString name = QStringLiteral("tarvo-clipboard");
    // TARVO_CLIPBOARD_FROM_BINDIR is a path relative to the program's folder. cleanPath folds its
    // ".." parts.
    const QString installed = QDir::cleanPath(
        folder.filePath(QStringLiteral(TARVO_CLIPBOARD_FROM_BINDIR "/") + name));
    if (IsProgram(installed)) return installed;
    const QString beside = folder.filePath(name);
    if (IsProgram(beside)) return beside;
    // A path that is not executable is still returned; HandToClipboardHolder then refuses it at
    // its first check.
    return installed;
}

bool HandToClipboardHolder(const QString& program, const QByteArray& utf8) {
    if (!QFileInfo(program).isExecutable()) return false;
    int ends[2];
    // SOCK_CLOEXEC keeps both ends out of the child, except as the descriptors 0 and 1 made by
    // dup2, which do not inherit close-on-exec.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    base::FileDescriptor ours(ends[0]);
    base::FileDescriptor theirs(ends[1]);

    // The holder reads the text from standard input and answers on standard output.
    FileActions actions;
    posix_spawn_file_actions_adddup2(actions.Get(), theirs.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(actions.Get(), theirs.Get(), STDOUT_FILENO);
    const QByteArray path = QFile::encodeName(program);
    char* const argv[] = {const_cast<char*>(path.constData()), nullptr};
    pid_t starter = 0;
    if (posix_spawn(&starter, path.constData(), actions.Get(), nullptr, argv, environ) != 0) {
        return false;
    }
    // Our copy of the child's end must be closed. Otherwise a holder that dies without answering
    // leaves the socket open, and ReadOk waits out the whole deadline instead of seeing end of
    // file.
    theirs.Close();
    const bool sent = SendAll(ours.Get(), utf8);
    // Sent even when sending failed: the holder reads standard input to its end and would
    // otherwise never stop reading.
    shutdown(ours.Get(), SHUT_WR);
    const bool owned = sent && ReadOk(ours.Get());
    // The starting process ends as soon as it has read the text; the holder is not ours.
    while (waitpid(starter, nullptr, 0) < 0 && errno == EINTR) {
    }
    return owned;
}

}  // namespace tarvo
