#pragma once

// The zoom-and-pan rectangles of the single-camera actual-size view: which part of the picture
// (sourceRect) is drawn where (destRect) for a view rectangle, a zoom factor and the user's drags.
// A field picture (2 x height < width, half the frame's lines) counts with twice its height; its source
// rows are halved again at the end, so the drawing doubles its lines.

#include "media/picture/ZuroRect.h"

namespace zuro {

class ZoomFinder {
public:
    ZoomFinder();
    virtual ~ZoomFinder();

    void reset();
    // Computes sourceRect and destRect for the view and picture size.
    void setView(const Rect& view, int pictureWidth, int pictureHeight);
    // The mouse moved by (dx, dy) since the last call: the shown part moves against it.
    void drag(int dx, int dy);
    // Clamped to 1.0 .. maxZoom.
    void setZoom(float factor);
    void clampArea();
    void fitDestination(int a, int b);

    bool isFieldPicture() const { return 2 * pictureHeight < pictureWidth; }
    int frameHeight() const { return isFieldPicture() ? 2 * pictureHeight : pictureHeight; }

    Rect viewRect;
    Rect destRect;
    Rect sourceRect;
    Rect zoomArea;
    int pictureWidth = 0;
    int pictureHeight = 0;
    int panX = 0;
    int panY = 0;
    bool zoomOn = false;
    bool keepView = false;
    bool dirty = true;
    float zoom = 1.0f;
    float maxZoom = 4.0f;
};

} // namespace zuro
