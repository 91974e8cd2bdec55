/*
 * Shows the latest picture it was handed in a frameless window, which can be dragged when
 * floating. Pictures arrive through the event queue, so picture_ is replaced on the same thread
 * that paints it; painting also needs drawEnabled_, which is separate from visibility.
 */
#include "app/PseudoPreviewer.h"

#include "app/QueuedCall.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace Vorel::savevideo {

PseudoPreviewer::PseudoPreviewer(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), owner_(owner) {
    setObjectName(QStringLiteral("PseudoScreen_Previewer"));
    setWindowTitle(QStringLiteral("PseudoScreen_Previewer"));
    // Qt no longer erases the background, so paintEvent has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

void PseudoPreviewer::createPreview(const Rect& placement, bool floating, bool shown, bool drawEnabled) {
    floating_ = floating;
    drawEnabled_ = drawEnabled;
    resize(std::max(placement.width(), 16), std::max(placement.height(), 16));
    if (floating && owner_) {
        const QRect o = owner_->frameGeometry();
        // Centring uses the size set above, so resize has to come first; showing comes last, once
        // size and place are final.
        move(o.center() - QPoint(width() / 2, height() / 2));
        setCursor(Qt::PointingHandCursor);
    }
    setPreviewShown(shown);
}

void PseudoPreviewer::destroyPreview() {
    drawEnabled_ = false;
    picture_ = QImage();
    setPreviewShown(false);
}

void PseudoPreviewer::setPreviewShown(bool on) {
    shown_ = on;
    setVisible(on);
}

void PseudoPreviewer::setPreviewDrawEnabled(bool on) {
    drawEnabled_ = on;
    update();
}

void PseudoPreviewer::previewPicture(QImage cells) {
    postTo(this, [this, image = std::move(cells)]() mutable {
        picture_ = std::move(image);
        // A hidden window keeps the picture and paints it when next shown.
        if (isVisible())
            update();
    });
}

void PseudoPreviewer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect all = rect();
    p.fillRect(all, Qt::black);
    if (drawEnabled_ && !picture_.isNull()) {
        const QRect inner = floating_ ? all.adjusted(1, 1, -1, -1) : all;
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(inner, picture_);
    }
    if (floating_) {
        p.setPen(Qt::white);
        // A one-pixel outline reaches one pixel past the rectangle's width and height, hence the -
        // 1.
        p.drawRect(all.adjusted(0, 0, -1, -1));
    }
}

void PseudoPreviewer::keyPressEvent(QKeyEvent* e) {
    // Returning without the base class leaves the event accepted, so these keys do nothing here.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape ||
        e->key() == Qt::Key_F1)
        return;
    QWidget::keyPressEvent(e);
}

void PseudoPreviewer::closeEvent(QCloseEvent* e) {
    // Refusing the close keeps the window up; setPreviewShown(false) hides it without a close
    // event.
    e->ignore();
}

void PseudoPreviewer::mousePressEvent(QMouseEvent* e) {
    if (floating_ && e->button() == Qt::LeftButton) {
        dragging_ = true;
        // Grabbing at (510, 300) with the window at (500, 280) stores (10, 20); moving to (530,
        // 310) then puts the window at (520, 290).
        dragOffset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
        setCursor(Qt::SizeAllCursor);
    }
}

void PseudoPreviewer::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_)
        move(e->globalPosition().toPoint() - dragOffset_);
}

void PseudoPreviewer::mouseReleaseEvent(QMouseEvent*) {
    if (dragging_) {
        dragging_ = false;
        setCursor(Qt::PointingHandCursor);
    }
}

} // namespace Vorel::savevideo
