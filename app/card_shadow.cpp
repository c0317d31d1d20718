#include "app/card_shadow.h"

#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/x11_desktop.h"

namespace tarvo {
namespace {

// The shadow falls a little below the card, as light from above would cast it.
constexpr int kDrop = 3;
constexpr double kDarkest = 0.32;

// The shadow of a `card`-sized window for a window `kReach` larger on every side: darkest
// along the card's edges, fading to nothing at its own, clear where the card lies.
QImage ShadowPicture(QSize card) {
    const int reach = CardShadow::kReach;
    QImage picture(card.width() + 2 * reach, card.height() + 2 * reach,
                   QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    const QRect cast(reach, reach + kDrop, card.width(), card.height());
    const QRect cardArea(reach, reach, card.width(), card.height());
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        const int dy = std::max({cast.top() - y, y - cast.bottom(), 0});
        // Along the card's rows only the margins need drawing: the rest lies under the card.
        const bool besideCard = y >= cardArea.top() && y <= cardArea.bottom();
        for (int x = 0; x < picture.width(); ++x) {
            if (besideCard && x == cardArea.left()) x = cardArea.right() + 1;
            const int dx = std::max({cast.left() - x, x - cast.right(), 0});
            const double distance = std::hypot(dx, dy);
            if (distance >= reach) continue;
            const double fade = 1.0 - distance / reach;
            line[x] = qRgba(0, 0, 0, static_cast<int>(255 * kDarkest * fade * fade));
        }
    }
    return picture;
}

// Draws its picture, and nothing else.
class ShadowWindow final : public QWidget {
  public:
    explicit ShadowWindow(QSize card)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint |
                               Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                               Qt::NoDropShadowWindowHint),
          picture_(ShadowPicture(card)) {
        setObjectName(QStringLiteral("CardShadow"));
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11DoNotAcceptFocus);
        setFixedSize(picture_.size());
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(event->rect(), picture_, event->rect());
    }

  private:
    QImage picture_;
};

}  // namespace

CardShadow::CardShadow(QWidget& card) : QObject(&card), card_(card) {
    card_.installEventFilter(this);
}

CardShadow::~CardShadow() = default;

bool CardShadow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &card_) return false;
    switch (event->type()) {
        case QEvent::Show:
            Show();
            break;
        case QEvent::Hide:
            if (window_) window_->hide();
            break;
        case QEvent::Move:
            Follow();
            break;
        // The card may have been raised: its shadow goes beneath it again.
        case QEvent::WindowActivate:
            if (window_ && window_->isVisible()) StackBelowOnX11(*window_, card_);
            break;
        default:
            break;
    }
    return false;
}

void CardShadow::Show() {
    if (!decided_) {
        decided_ = true;
        if (OnX11() && X11CompositorRunning(card_)) {
            window_ = std::make_unique<ShadowWindow>(card_.size());
            ClearX11Caption(*window_);
        }
    }
    if (!window_) return;
    Follow();
    // Shown before the card is mapped, the shadow already lies beneath it.
    window_->show();
    StackBelowOnX11(*window_, card_);
}

void CardShadow::Follow() {
    if (!window_) return;
    window_->move(card_.pos() - QPoint(kReach, kReach));
}

}  // namespace tarvo
