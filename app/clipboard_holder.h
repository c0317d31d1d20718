// Starting the clipboard holder, tarvo-clipboard: a small program beside this one that keeps
// a text on the X11 clipboard after this program has ended (on X11 a clipboard text lives
// only as long as the program that owns it, unless a clipboard manager takes it over).
//
// Call on any thread; the call blocks until the holder has the clipboard.
#pragma once

#include <QByteArray>
#include <QString>

namespace tarvo {

// The holder program of this program's executable: FindClipboardHolder of its folder.
[[nodiscard]] QString ClipboardHolderPath();

// The holder program for a program in `programFolder`: tarvo-clipboard in the installed
// folder of helper programs, reached from there (../libexec/tarvo), else beside the program,
// as in the build tree. Where neither is an executable file, the installed path, which the
// holder then fails to start from.
[[nodiscard]] QString FindClipboardHolder(const QString& programFolder);

// Starts the holder at `program` with `utf8` and waits until it owns the clipboard of the
// display in $DISPLAY. Returns false when it could not be started, or did not take the
// clipboard within kClipboardHolderWaitMs; the clipboard is then as it was.
[[nodiscard]] bool HandToClipboardHolder(const QString& program, const QByteArray& utf8);

inline constexpr int kClipboardHolderWaitMs = 3000;

}  // namespace tarvo
