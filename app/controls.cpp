/*
 * Implements the window's controls. WindowDrag asks the desktop to move the window and falls back
 * to following the pointer itself. PictureBox ties its animation's running to its own visibility.
 * PictureButton and Hyperlink track hover through enter and leave events and repaint on each
 * change. EditBox keeps a copy of its starting palette, so that a hidden selection highlight can
 * be drawn again later.
 */
#include "app/controls.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPalette>
#include <QWindow>
#include <limits>

namespace tarvo {
namespace {

// autoFillBackground makes Qt paint the Window colour before the widget's own painting.
void FillWhite(QWidget& widget) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, kBackgroundColour);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

}  // namespace

// Only a left-button press is handled. When the desktop accepts startSystemMove, no offset is
// kept, so Move ignores the later events.
void WindowDrag::Press(QWidget& area, const QMouseEvent& event) {
    if (event.button() != Qt::LeftButton) return;
    QWidget* window = area.window();
    QWindow* handle = window->windowHandle();
    if (handle != nullptr && handle->startSystemMove()) return;
    // Example: pointer at (500,300) and window at (400,250) give an offset of (100,50). A pointer
    // later at (520,310) then puts the window at (420,260).
    offset_ = event.globalPosition().toPoint() - window->pos();
}

void WindowDrag::Move(QWidget& area, const QMouseEvent& event) {
    // Moves only when this widget recorded an offset and the left button is still held.
    if (!offset_ || !(event.buttons() & Qt::LeftButton)) return;
    area.window()->move(event.globalPosition().toPoint() - *offset_);
}

PictureBox::PictureBox(QWidget* parent) : WindowDragArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setScaledContents(true);
}

void PictureBox::SetPicture(const QString& resource) {
    setPixmap(QPixmap(resource));
}

void PictureBox::SetAnimation(const QString& resource) {
    auto* animation = new QMovie(resource, {}, this);
    setMovie(animation);
    // A hidden box leaves the animation stopped; showEvent starts it later.
    if (isVisible()) animation->start();
}

void PictureBox::SetPlainWhite() {
    FillWhite(*this);
}

void PictureBox::showEvent(QShowEvent* event) {
    if (QMovie* animation = movie()) animation->start();
    QLabel::showEvent(event);
}

// Stopping on hide keeps a hidden box from running the movie's timer.
void PictureBox::hideEvent(QHideEvent* event) {
    if (QMovie* animation = movie()) animation->stop();
    QLabel::hideEvent(event);
}

ShapeBox::ShapeBox(QWidget* parent) : WindowDragArea(parent) {}

void ShapeBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kAccentColour);
}

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {
    // A picture button never takes the focus from the box the user is typing in.
    setFocusPolicy(Qt::NoFocus);
}

void PictureButton::SetPictures(const QString& picture, const QString& hoverPicture) {
    picture_ = QPixmap(picture);
    // An empty name gives a null pixmap, so CurrentPicture falls back to the plain picture.
    hoverPicture_ = hoverPicture.isEmpty() ? QPixmap() : QPixmap(hoverPicture);
    update();
}

const QPixmap& PictureButton::CurrentPicture() const {
    return hovered_ && !hoverPicture_.isNull() ? hoverPicture_ : picture_;
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Smooth scaling, because the picture is stretched to the button's size.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), CurrentPicture());
}

void PictureButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// standard_ copies the palette before any change, so ShowSelection can restore the original
// highlight colours.
EditBox::EditBox(QWidget* parent) : QLineEdit(parent), standard_(palette()) {
    setFrame(false);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Lifts QLineEdit's default limit of 32767 characters, so long texts are not cut short.
    setMaxLength(std::numeric_limits<int>::max());
    QPalette colours = palette();
    colours.setColor(QPalette::Base, kBackgroundColour);
    setPalette(colours);
    SetTextColour(kInitialTextColour);
    ShowSelection(false);
}

// Reapplies the selection state, because a hidden selection copies the Text colour into
// HighlightedText. Without this, a hidden selection would keep the old text colour.
void EditBox::SetTextColour(const QColor& colour) {
    QPalette colours = palette();
    colours.setColor(QPalette::Text, colour);
    setPalette(colours);
    ShowSelection(selectionShown_);
}

QColor EditBox::TextColour() const {
    return palette().color(QPalette::Text);
}

// The palette is switched before the base handler runs, so its repaint already shows the
// highlight.
void EditBox::focusInEvent(QFocusEvent* event) {
    ShowSelection(true);
    QLineEdit::focusInEvent(event);
    emit focusGained();
}

void EditBox::focusOutEvent(QFocusEvent* event) {
    ShowSelection(false);
    QLineEdit::focusOutEvent(event);
    emit focusLost();
}

// The selection is kept while the box has no focus, only not drawn: its highlight takes
// the colours of plain text.
void EditBox::ShowSelection(bool shown) {
    selectionShown_ = shown;
    QPalette colours = palette();
    const QPalette& standard = standard_;
    // Only the Active and Inactive groups change; the Disabled colours stay as they were.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Highlight,
                         shown ? standard.color(group, QPalette::Highlight) : kBackgroundColour);
        colours.setColor(group, QPalette::HighlightedText,
                         shown ? standard.color(group, QPalette::HighlightedText)
                               : colours.color(group, QPalette::Text));
    }
    setPalette(colours);
}

Hyperlink::Hyperlink(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption) {
    FillWhite(*this);
    setCursor(Qt::PointingHandCursor);
}

// Hover takes precedence: an opened link still turns to the hover colour under the pointer.
QColor Hyperlink::CaptionColour() const {
    if (hovered_) return kHoverLinkColour;
    return opened_ ? kOpenedLinkColour : kAccentColour;
}

void Hyperlink::MarkOpened() {
    opened_ = true;
    update();
}

void Hyperlink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(CaptionColour());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
}

void Hyperlink::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void Hyperlink::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void Hyperlink::mousePressEvent(QMouseEvent* event) {
    // Only the press is handled, so a link opens without waiting for a release.
    if (event->button() == Qt::LeftButton) emit openRequested();
}

}  // namespace tarvo
