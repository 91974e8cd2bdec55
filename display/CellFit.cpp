/*
 * Works out where a picture goes inside a cell and which strips make up a cell's edge. fitCellRect
 * turns the mode into a target size and centres it if it fits; otherwise fitPictureRect fits the
 * picture to the cell. Either result is clipped to the cell at the end.
 */
#include "display/CellFit.h"

#include "media/picture/ZuroRect.h"

namespace Vorel {

namespace {
Rect centred(const Rect& area, int w, int h) {
    // Halves are truncated separately: area 0 to 100 with w 51 gives left 50 - 25 = 25 and right
    // 76, margins 25 and 24.
    const int left = (area.left + area.right) / 2 - w / 2;
    const int top = (area.top + area.bottom) / 2 - h / 2;
    return Rect{left, top, left + w, top + h};
}
} // namespace

Rect fitPictureRect(int height, int width, const Rect& area, bool isFrame) {
    // Height comes first in this signature. A 704 x 240 field has 480 < 704, so it counts as 704 x
    // 480.
    if (!isFrame && height * 2 < width)
        height *= 2;
    const zuro::Rect fit =
        zuro::fitAspectRect(zuro::Rect{area.left, area.top, area.right, area.bottom}, width, height);
    return Rect{fit.left, fit.top, fit.right, fit.bottom};
}

Rect fitCellRect(int width, int height, const Rect& cell, int mode, bool raw) {
    if (width <= 0 || height <= 0 || cell.isEmpty())
        return Rect{};
    // fitPictureRect does its own doubling, so mode 5 passes the height as given.
    const int givenHeight = height;
    if (!raw && height * 2 < width)
        height *= 2;
    Rect out;
    if (mode == 5) {
        out = fitPictureRect(givenHeight, width, cell, raw);
    } else {
        // 64 bits keep the quadrupled size from overflowing; it is narrowed only after the
        // comparison with the cell.
        long long w = width, h = height;
        switch (mode) {
        case 0:
            w /= 2;
            h /= 2;
            break;
        case 2:
            w *= 2;
            h *= 2;
            break;
        case 3:
            w *= 4;
            h *= 4;
            break;
        default:
            break;
        }
        if (w > 0 && h > 0 && w <= cell.width() && h <= cell.height())
            out = centred(cell, int(w), int(h));
        else
            out = fitPictureRect(height, width, cell, raw);
    }
    return out.intersected(cell);
}

Rect3d draw3dRectParts(const Rect& r) {
    const int cx = r.width(), cy = r.height();
    Rect3d parts;
    // For a 10 x 5 rectangle top covers x 0 to 8 and left y 0 to 3, leaving the shared corners to
    // right and bottom.
    parts.top = Rect::sized(r.left, r.top, cx - 1, 1);
    parts.left = Rect::sized(r.left, r.top, 1, cy - 1);
    parts.right = Rect{r.left + cx - 1, r.top, r.left + cx, r.top + cy};
    parts.bottom = Rect{r.left, r.top + cy - 1, r.left + cx, r.top + cy};
    return parts;
}

} // namespace Vorel
