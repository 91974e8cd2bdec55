/*
 * Keeps a zoom window, zoomArea, in frame coordinates and derives from it the part to read and the
 * place to draw it. setView sizes the window for a new picture or view, then runs setZoom, which
 * resizes it about its centre, and clampArea, which shifts it by the pan, holds it inside the
 * picture and publishes sourceRect. setZoom alone leaves sourceRect and destRect as they were
 * until clampArea runs.
 */
#include "media/picture/ZoomFinder.h"

namespace zuro {

namespace {

void centreAt(Rect& r, int cx, int cy) {
    const int w = r.width(), h = r.height();
    // Right and bottom follow from left and top, so an odd size survives: width 5 at centre 10
    // gives 8..13, whose centre is 10 again.
    r.left = cx - w / 2;
    r.top = cy - h / 2;
    r.right = r.left + w;
    r.bottom = r.top + h;
}

int centreX(const Rect& r) {
    return (r.left + r.right) / 2;
}
int centreY(const Rect& r) {
    return (r.top + r.bottom) / 2;
}

} // namespace

Rect fitAspectRect(const Rect& area, int w, int h) {
    const int aw = area.width(), ah = area.height();
    if (w <= 0 || h <= 0 || aw <= 0 || ah <= 0)
        return Rect{};
    // Single precision on purpose: the results must match the recorder software's truncations.
    const float ratio = static_cast<float>(w) / static_cast<float>(aw);
    int outH = static_cast<int>(static_cast<float>(h) / ratio);
    int outW;
    // Height is the limit here: 704 x 576 in 400 x 300 first gives height 327, so it becomes 300
    // and the width 704 / 1.92 = 366.
    if (outH > ah) {
        outH = ah;
        outW = static_cast<int>(static_cast<float>(w) / (static_cast<float>(h) / static_cast<float>(ah)));
    } else {
        outW = w < aw ? static_cast<int>(static_cast<float>(w) / ratio) : aw;
    }
    Rect out;
    out.left = centreX(area) - outW / 2;
    out.top = centreY(area) - outH / 2;
    out.right = out.left + outW;
    out.bottom = out.top + outH;
    return out;
}

ZoomFinder::ZoomFinder() {
    reset();
}

ZoomFinder::~ZoomFinder() {
    zoomOn = false;
}

void ZoomFinder::reset() {
    // The empty zoomArea makes the next setView with zoomOn start afresh; zoomOn, keepView and
    // maxZoom survive a reset.
    viewRect = destRect = sourceRect = zoomArea = Rect{};
    pictureWidth = pictureHeight = 0;
    panX = panY = 0;
    zoom = 1.0f;
    dirty = true;
}

void ZoomFinder::setView(const Rect& view, int w, int h) {
    if (!zoomOn) {
        sourceRect = Rect{0, 0, w, h};
        destRect = view;
        return;
    }
    bool changed = false;
    if (w != pictureWidth || h != pictureHeight || zoomArea.isEmpty()) {
        pictureWidth = w;
        pictureHeight = h;
        zoomArea = keepView ? Rect{0, 0, view.width(), view.height()} : Rect{0, 0, w, frameHeight()};
        panX = panY = 0;
        changed = true;
    }
    if (!(view == viewRect)) {
        viewRect = view;
        destRect = view;
        if (keepView) {
            const int cx = centreX(zoomArea), cy = centreY(zoomArea);
            zoomArea = Rect{0, 0, view.width(), view.height()};
            centreAt(zoomArea, cx, cy);
        }
    } else if (!changed) {
        return;
    }
    dirty = true;
    // Must precede clampArea: it zeroes the pan, so an earlier drag is not applied a second time.
    setZoom(zoom);
    clampArea();
}

void ZoomFinder::drag(int dx, int dy) {
    panX = -dx;
    panY = -dy;
    clampArea();
}

void ZoomFinder::setZoom(float factor) {
    zoom = factor < 1.0f ? 1.0f : (factor > maxZoom ? maxZoom : factor);
    panX = panY = 0;
    if (viewRect.isEmpty())
        return;
    const int cx = centreX(zoomArea), cy = centreY(zoomArea);
    const int w = keepView ? viewRect.width() : pictureWidth;
    const int h = keepView ? viewRect.height() : frameHeight();
    zoomArea = Rect{0, 0, w, h};
    if (zoom != 1.0f) {
        zoomArea.right = zoomArea.left + static_cast<int>(static_cast<float>(w) / zoom);
        zoomArea.bottom = zoomArea.top + static_cast<int>(static_cast<float>(h) / zoom);
    }
    centreAt(zoomArea, cx, cy);
}

void ZoomFinder::clampArea() {
    zoomArea.left += panX;
    zoomArea.right += panX;
    zoomArea.top += panY;
    zoomArea.bottom += panY;
    // Size taken before clamping, so a window pushed past an edge slides back whole; one larger
    // than the picture is cut to it.
    const int w = zoomArea.width(), h = zoomArea.height();
    if (zoomArea.left < 0) {
        zoomArea.left = 0;
        zoomArea.right = w;
    }
    if (zoomArea.top < 0) {
        zoomArea.top = 0;
        zoomArea.bottom = h;
    }
    if (zoomArea.right > pictureWidth) {
        zoomArea.right = pictureWidth;
        zoomArea.left = pictureWidth - w < 0 ? 0 : pictureWidth - w;
    }
    const int fh = frameHeight();
    if (zoomArea.bottom > fh) {
        zoomArea.bottom = fh;
        zoomArea.top = fh - h < 0 ? 0 : fh - h;
    }
    sourceRect = zoomArea;
    if (keepView)
        fitDestination(sourceRect.width(), sourceRect.height());
    if (isFieldPicture()) {
        sourceRect.top = static_cast<int>(static_cast<float>(zoomArea.top) * 0.5f);
        sourceRect.bottom = static_cast<int>(static_cast<float>(zoomArea.bottom) * 0.5f);
    }
}

void ZoomFinder::fitDestination(int a, int b) {
    // Truncation can leave a small margin: a 400-wide view at zoom 3 shows 133 columns, drawn 399
    // wide.
    if (zoom > 1.0f) {
        a = static_cast<int>(static_cast<float>(a) * zoom);
        b = static_cast<int>(static_cast<float>(b) * zoom);
    }
    if (viewRect.width() >= a && viewRect.height() >= b) {
        destRect.left = centreX(viewRect) - (a >> 1);
        destRect.top = centreY(viewRect) - (b >> 1);
        destRect.right = destRect.left + a;
        destRect.bottom = destRect.top + b;
    } else {
        destRect = fitAspectRect(viewRect, a, b);
    }
}

} // namespace zuro
