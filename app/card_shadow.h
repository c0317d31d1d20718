// A soft drop shadow around a frameless top-level window (the card).
//
// The shadow is a translucent window of its own that lies directly beneath the card and
// follows it as it moves, shows and hides; the card itself keeps its size, place and input,
// and the shadow takes no input. It exists only on X11 where a compositing manager runs when
// the card is first shown: without one, a translucent window would show as a black frame, so
// the card then looks as it always did. Belongs to the card's thread.
#pragma once

#include <QObject>
#include <QWidget>
#include <memory>

namespace tarvo {

class CardShadow : public QObject {
  public:
    // How far the shadow reaches beyond each edge of the card, in pixels.
    static constexpr int kReach = 16;

    // Watches `card`, which owns this object.
    explicit CardShadow(QWidget& card);
    ~CardShadow() override;

    CardShadow(const CardShadow&) = delete;
    CardShadow& operator=(const CardShadow&) = delete;

    // The window drawing the shadow; null while there is none.
    [[nodiscard]] QWidget* Window() const { return window_.get(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Show();
    void Follow();

    QWidget& card_;
    std::unique_ptr<QWidget> window_;
    bool decided_ = false;
};

}  // namespace tarvo
