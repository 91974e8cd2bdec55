#pragma once

#include "display/IDDraw.h"

#include <QRect>
#include <QWidget>

namespace Vorel {

class CScreenView;

// The picture area on screen: paints the renderer's compose surface and hands mouse input to the screen
// view's commands. The renderer reports each presented rectangle from whichever thread presented it; the
// repaint is queued onto the UI thread. Dragging a picture that is not zoomed moves the window. Full screen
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
    CScreenView& view_;
    bool captured_ = false;
    // The left button pressed on a picture that is not zoomed drags the window (not in full screen): where
    // the press was, in global coordinates, and where the window was then.
    bool draggingWindow_ = false;
    QPoint dragStart_, windowStart_;
    QRect savedGeometry_;
};

} // namespace Vorel
