/*
 * Shows a one-line notice as a child widget and hides it by timer or click. Each showText() call
 * stops the running timer, centres the widget again by the owner's current size and starts the
 * timer only for a timed message.
 */
#include "app/PlayerMessage.h"

#include "app/ZuroWidgets.h"

#include <QKeyEvent>
#include <QPainter>

namespace Vorel {

PlayerMessage::PlayerMessage(QWidget* owner, int width, int height) : QWidget(owner), owner_(owner) {
    setObjectName("108");
    resize(width, height);
    QFont f = font();
    f.setPointSize(9);
    f.setHintingPreference(QFont::PreferNoHinting);
    setFont(f);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &PlayerMessage::hideMessage);
    hide();
}

void PlayerMessage::showText(const QString& text, bool timed, int elapseMs) {
    // A refused message is dropped, not queued, and the previous text stays.
    if (!owner_ || !owner_->isVisible() || owner_->isMinimized())
        return;
    text_ = text;
    shown_ = true;
    timer_.stop();
    move((owner_->width() - width()) / 2, (owner_->height() - height()) / 2);
    raise();
    show();
    update();
    // A zero or negative time becomes 0, which hides the message once control returns to the event
    // loop.
    if (timed)
        timer_.start(elapseMs > 0 ? elapseMs : 0);
}

void PlayerMessage::hideMessage() {
    timer_.stop();
    shown_ = false;
    hide();
}

void PlayerMessage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, QColor(0, 0, 0, 235));
    p.setPen(QColor(0x80, 0x80, 0x80));
    // An outline reaches one pixel beyond its rectangle's size, hence the -1.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(Qt::white);
    const QString shown = fontMetrics().elidedText(text_, Qt::ElideRight, r.width() - 8);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

void PlayerMessage::mousePressEvent(QMouseEvent*) {
    // A timed message ignores clicks and waits for its timer.
    if (!timer_.isActive())
        hideMessage();
}

void PlayerMessage::keyPressEvent(QKeyEvent* e) {
    // Enter and Esc neither close the message nor reach other windows.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape)
        e->accept();
    else
        QWidget::keyPressEvent(e);
}

} // namespace Vorel
