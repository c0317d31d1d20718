// Starting the clipboard holder, tarvo-clipboard: a small program beside this one that keeps
// a text on the X11 clipboard after this program has ended (on X11 a clipboard text lives
// only as long as the program that owns it, unless a clipboard manager takes it over).
//
// Call on any thread; the call blocks until the holder has the clipboard.
#pragma once

#include <QByteArray>
#include <QString>

namespace tarvo {

// The holder program: tarvo-clipboard in the folder of this program's executable.
[[nodiscard]] QString ClipboardHolderPath();

// Starts the holder at `program` with `utf8` and waits until it owns the clipboard of the
// display in $DISPLAY. Returns false when it could not be started, or did not take the
// clipboard within kClipboardHolderWaitMs; the clipboard is then as it was.
[[nodiscard]] bool HandToClipboardHolder(const QString& program, const QByteArray& utf8);

inline constexpr int kClipboardHolderWaitMs = 3000;

}  // namespace tarvo
