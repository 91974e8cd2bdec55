#pragma once

// The player's transient notice: a dark strip centred over the main window, showing one line until it
// is clicked (untimed) or for a given time. A child of the main window, so it moves with it.

#include <QTimer>
#include <QWidget>

namespace Vorel {

class PlayerMessage : public QWidget {
public:
    // Sized width x height pixels over owner.
    PlayerMessage(QWidget* owner, int width = 480, int height = 50);

    // Nothing happens while the owner is hidden or minimised. A new text replaces the old at once, and
    // stops the hide timer of an earlier timed message.
    void showText(const QString& text, bool timed, int elapseMs);
    void hideMessage();

    const QString& text() const { return text_; }
    bool isTimed() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    QWidget* owner_;
    QString text_;
    QTimer timer_;
    bool shown_ = false;
};

} // namespace Vorel
