/*
 * Shows the picture that the view's renderer composes and turns mouse input into calls on the
 * view. Presents may come from other threads: updateRect merges their rectangles under a mutex and
 * queues takePending, which repaints on the widget's thread no more often than the screen
 * refreshes. paintEvent then copies the damaged part of the composed image. Mouse handlers pass
 * positions to the view and, depending on its zoom and full-screen state, capture the mouse or
 * drag the whole window.
 */
#include "app/ScreenViewWidget.h"

#include "display/CScreenView.h"

#include <QEnterEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace Vorel {

ScreenViewWidget::ScreenViewWidget(CScreenView& view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("screenView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves without a button only set the cursor.
    setMouseTracking(true);
    paceTimer_.setSingleShot(true);
    paceTimer_.setTimerType(Qt::PreciseTimer);
    connect(&paceTimer_, &QTimer::timeout, this, &ScreenViewWidget::takePending);
    view_.renderer().setPresentTarget(this);
}

ScreenViewWidget::~ScreenViewWidget() {
    // The target is withdrawn under the view lock, so it cannot change while another thread holds
    // that lock.
    std::lock_guard lock(view_.viewLock());
    view_.renderer().setPresentTarget(nullptr);
}

void ScreenViewWidget::updateRect(const QRect& rect) {
    // Any thread. A request already queued (or waiting for the next refresh) takes this rectangle too.
    {
        std::lock_guard lock(pendingMutex_);
        // The union is a bounding box: 10x10 rectangles at (0,0) and (90,90) become one of
        // 100x100.
        pending_ |= rect;
        if (requested_)
            return;
        requested_ = true;
    }
    // Queued to this object (a widget destroyed before it runs drops it), by name: the queued call is
    // made and freed inside Qt, so no object of ours passes between the threads but the pending rectangle.
    QMetaObject::invokeMethod(this, "takePending", Qt::QueuedConnection);
}

void ScreenViewWidget::takePending() {
    const QScreen* shown = screen();
    // A missing screen or a rate below 1 Hz counts as 60 Hz, which also keeps the division below
    // from reaching zero.
    const double hz = shown && shown->refreshRate() >= 1.0 ? shown->refreshRate() : 60.0;
    const qint64 interval = qint64(1e9 / hz);
    if (lastTake_.isValid()) {
        const qint64 since = lastTake_.nsecsElapsed();
        if (since < interval) {
            // Presents until then join the pending rectangle without another request.
            paceTimer_.start(int((interval - since + 999999) / 1000000));
            return;
        }
    }
    QRect rect;
    {
        // Rectangle and flag are reset under one lock, so a present either joins this take or
        // queues a new request; none is lost between them.
        std::lock_guard lock(pendingMutex_);
        rect = pending_;
        pending_ = QRect();
        requested_ = false;
    }
    lastTake_.start();
    if (!rect.isEmpty())
        update(rect);
}

void ScreenViewWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect dirty = event->rect();
    view_.renderer().readCompose([&](const QImage& compose) {
        if (compose.isNull()) {
            painter.fillRect(dirty, Qt::black);
            return;
        }
        // The image is drawn unscaled, widget and image sharing the same coordinates.
        const QRect shown = dirty.intersected(compose.rect());
        painter.drawImage(shown.topLeft(), compose, shown);
        // Outside the surfaces (a widget larger than the picture area) stays black.
        for (const QRect& rest : QRegion(dirty).subtracted(QRegion(shown)))
            painter.fillRect(rest, Qt::black);
    });
}

void ScreenViewWidget::refreshCursor() {
    if (!view_.isZoomed())
        unsetCursor();
    else
        setCursor(captured_ ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
}

void ScreenViewWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    view_.onMouseDown(p.x(), p.y());
    // Asked after onMouseDown, so the view has already handled the press when its zoom state picks
    // between capture and window drag.
    if (view_.isZoomed()) {
        grabMouse();
        captured_ = true;
    } else if (!view_.isFullScreen()) {
        draggingWindow_ = true;
        dragStart_ = event->globalPosition().toPoint();
        windowStart_ = window()->pos();
    }
}

void ScreenViewWidget::mouseReleaseEvent(QMouseEvent* event) {
    // A right release returns early, so a left drag in progress goes on.
    if (event->button() == Qt::RightButton) {
        emit contextMenuAt(event->position().toPoint());
        return;
    }
    draggingWindow_ = false;
    if (captured_) {
        releaseMouse();
        captured_ = false;
    }
    refreshCursor();
}

void ScreenViewWidget::mouseMoveEvent(QMouseEvent* event) {
    if (draggingWindow_) {
        if (event->buttons() & Qt::LeftButton)
            window()->move(windowStart_ + event->globalPosition().toPoint() - dragStart_);
        else
            draggingWindow_ = false;
        return;
    }
    if (event->buttons() != Qt::NoButton) {
        const QPoint p = event->position().toPoint();
        // Equality, not a bit test: with left and right both held this is false.
        const bool leftOnly = captured_ && event->buttons() == Qt::LeftButton;
        view_.onMouseMove(leftOnly, p.x(), p.y());
        if (leftOnly && view_.isZoomed()) {
            setCursor(Qt::ClosedHandCursor);
            return;
        }
    }
    refreshCursor();
}

void ScreenViewWidget::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    refreshCursor();
}

void ScreenViewWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    view_.onDoubleClick(p.x(), p.y());
    refreshCursor();
}

void ScreenViewWidget::toggleFullScreen() {
    QWidget* top = window();
    // The normal geometry must be read before the switch, since afterwards the window has its
    // full-screen one.
    const bool entering = !view_.isFullScreen();
    if (entering)
        savedGeometry_ = top->geometry();
    view_.toggleFullScreen();
    if (view_.isFullScreen()) {
        top->showFullScreen();
        setGeometry(0, 0, view_.area().width(), view_.area().height());
    } else {
        top->showNormal();
        if (savedGeometry_.isValid())
            top->setGeometry(savedGeometry_);
        setGeometry(view_.area().toQRect());
    }
    update();
}

} // namespace Vorel
