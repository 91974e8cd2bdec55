#pragma once

#include "display/IDDraw.h"

#include <QElapsedTimer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <mutex>

namespace Vorel {

class CScreenView;

// The picture area on screen: paints the renderer's compose surface and hands mouse input to the screen
// view's commands. The renderer reports each presented rectangle from whichever thread presented it; the
// rectangles gather in a pending rectangle and one repaint request is queued onto the UI thread while none
// is waiting. The UI thread takes the pending rectangle at most once per display refresh, so a video thread
// presenting faster than the screen shows wakes it no more often than that, and the last picture presented
// is always painted. Dragging a picture that is not zoomed moves the window. Full screen
// shows the top-level window full screen on the primary screen and restores its geometry afterwards.
class ScreenViewWidget : public QWidget, public PresentTarget {
    Q_OBJECT
public:
    explicit ScreenViewWidget(CScreenView& view, QWidget* parent = nullptr);
    ~ScreenViewWidget() override;

    void updateRect(const QRect& rect) override;
    void toggleFullScreen();
    // The cursor over the picture: an open hand while the picture is zoomed (a closed one while it is
    // dragged), the default otherwise. Called after a zoom change, and by every mouse move.
    void refreshCursor();

signals:
    // The right button was released at point (the camera menu's place).
    void contextMenuAt(QPoint point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    // UI thread: repaints the pending rectangle, or waits for the rest of the refresh interval first.
    Q_INVOKABLE void takePending();

    CScreenView& view_;
    // Presented but not yet repainted; requested_ while a take is queued or its timer runs.
    std::mutex pendingMutex_;
    QRect pending_;
    bool requested_ = false;
    // UI thread: when the pending rectangle was last taken, and the wait for the next refresh.
    QElapsedTimer lastTake_;
    QTimer paceTimer_;
    bool captured_ = false;
    // The left button pressed on a picture that is not zoomed drags the window (not in full screen): where
    // the press was, in global coordinates, and where the window was then.
    bool draggingWindow_ = false;
    QPoint dragStart_, windowStart_;
    QRect savedGeometry_;
};

} // namespace Vorel
