#include "app/ScreenViewWidget.h"

#include "display/CScreenView.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace Vorel {

ScreenViewWidget::ScreenViewWidget(CScreenView& view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("screenView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    view_.renderer().setPresentTarget(this);
}

ScreenViewWidget::~ScreenViewWidget() {
    std::lock_guard lock(view_.viewLock());
    view_.renderer().setPresentTarget(nullptr);
}

void ScreenViewWidget::updateRect(const QRect& rect) {
    // Any thread: the repaint runs on the UI thread; a widget gone by then is skipped.
    QPointer<ScreenViewWidget> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, rect] {
            if (self)
                self->update(rect);
        },
        Qt::QueuedConnection);
}

void ScreenViewWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect dirty = event->rect();
    view_.renderer().readCompose([&](const QImage& compose) {
        if (compose.isNull()) {
            painter.fillRect(dirty, Qt::black);
            return;
        }
        const QRect shown = dirty.intersected(compose.rect());
        painter.drawImage(shown.topLeft(), compose, shown);
        // Outside the surfaces (a widget larger than the picture area) stays black.
        for (const QRect& rest : QRegion(dirty).subtracted(QRegion(shown)))
            painter.fillRect(rest, Qt::black);
    });
}

void ScreenViewWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    view_.onMouseDown(p.x(), p.y());
    if (view_.isZoomed()) {
        grabMouse();
        captured_ = true;
    }
}

void ScreenViewWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        emit contextMenuAt(event->position().toPoint());
        return;
    }
    if (captured_) {
        releaseMouse();
        captured_ = false;
    }
}

void ScreenViewWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    view_.onMouseMove(captured_ && event->buttons() == Qt::LeftButton, p.x(), p.y());
}

void ScreenViewWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    view_.onDoubleClick(p.x(), p.y());
}

void ScreenViewWidget::toggleFullScreen() {
    QWidget* top = window();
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
