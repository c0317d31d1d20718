/*
 * Shows message boxes, opens addresses and fills the clipboard for the window. Each text is
 * converted from code page 936 with ToQString. A box is built from the request and its buttons are
 * relabelled by ButtonText. The box's exec result becomes a MessageBoxAnswer. The clipboard goes
 * first to the X11 clipboard holder and falls back to Qt's clipboard.
 */
#include "app/shell.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QUrl>

#include "app/clipboard_holder.h"
#include "app/qt_text.h"
#include "app/x11_desktop.h"

namespace tarvo {

// 信息： in code page 936.
const Text kDefaultMessageBoxCaption = "\xD0\xC5\xCF\xA2\xA3\xBA";

namespace {

QString ButtonText(QMessageBox::StandardButton button) {
    switch (button) {
        case QMessageBox::Yes:
            return QStringLiteral("是");
        case QMessageBox::No:
            return QStringLiteral("否");
        default:
            // Covers Ok, the only other button these boxes get.
            return QStringLiteral("确定");
    }
}

}  // namespace

MessageBoxAnswer DesktopShell::ShowMessageBox(const MessageBoxRequest& request) {
    const Text& caption = request.caption.empty() ? kDefaultMessageBoxCaption : request.caption;
    QMessageBox box(
        request.icon == MessageBoxIcon::kError ? QMessageBox::Critical : QMessageBox::NoIcon,
        ToQString(caption), ToQString(request.text), QMessageBox::NoButton, request.owner);
    // Application modality blocks every window of the program, not just the owner.
    box.setWindowModality(Qt::ApplicationModal);
    // Plain text keeps characters that look like markup literal.
    box.setTextFormat(Qt::PlainText);
    if (request.buttons == MessageBoxButtons::kYesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // Escape or closing the box then answers No.
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    // The buttons read as the desktop's own Chinese boxes do, in words only.
    for (QAbstractButton* button : box.buttons()) {
        button->setText(ButtonText(box.standardButton(button)));
        button->setIcon({});
    }
    const int pressed = box.exec();
    // An OK box answers kOk however it was closed.
    if (request.buttons == MessageBoxButtons::kOk) return MessageBoxAnswer::kOk;
    // Anything but Yes, closing included, answers kNo.
    return pressed == QMessageBox::Yes ? MessageBoxAnswer::kYes : MessageBoxAnswer::kNo;
}

void DesktopShell::OpenAddress(const Text& address) {
    QDesktopServices::openUrl(QUrl(ToQString(address)));
}

void PutTextOnClipboard(const Text& text) {
    const QString string = ToQString(text);
    // When the holder takes the UTF-8 text, Qt's clipboard is left alone.
    if (OnX11() && HandToClipboardHolder(ClipboardHolderPath(), string.toUtf8())) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return;
    clipboard->setText(string, QClipboard::Clipboard);
}

}  // namespace tarvo
