#include "display/CellFit.h"

namespace Vorel {

namespace {
Rect centred(const Rect& area, int w, int h) {
    const int left = (area.left + area.right) / 2 - w / 2;
    const int top = (area.top + area.bottom) / 2 - h / 2;
    return Rect{left, top, left + w, top + h};
}
} // namespace

Rect fitAspectRect(const Rect& area, int w, int h) {
    if (w <= 0 || h <= 0 || area.isEmpty())
        return Rect{};
    // Single precision on purpose: the results must match the recorder software's truncations.
    const float ratio = static_cast<float>(w) / static_cast<float>(area.width());
    int outH = static_cast<int>(static_cast<float>(h) / ratio);
    int outW;
    if (outH > area.height()) {
        outH = area.height();
        const float scale = static_cast<float>(h) / static_cast<float>(area.height());
        outW = static_cast<int>(static_cast<float>(w) / scale);
    } else {
        outW = w < area.width() ? static_cast<int>(static_cast<float>(w) / ratio) : area.width();
    }
    return centred(area, outW, outH);
}

Rect fitPictureRect(int height, int width, const Rect& area, bool isFrame) {
    if (!isFrame && height * 2 < width)
        height *= 2;
    return fitAspectRect(area, width, height);
}

Rect fitCellRect(int width, int height, const Rect& cell, int mode, bool raw) {
    if (width <= 0 || height <= 0 || cell.isEmpty())
        return Rect{};
    const int givenHeight = height;
    if (!raw && height * 2 < width)
        height *= 2;
    Rect out;
    if (mode == 5) {
        out = fitPictureRect(givenHeight, width, cell, raw);
    } else {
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
    parts.top = Rect::sized(r.left, r.top, cx - 1, 1);
    parts.left = Rect::sized(r.left, r.top, 1, cy - 1);
    parts.right = Rect{r.left + cx - 1, r.top, r.left + cx, r.top + cy};
    parts.bottom = Rect{r.left, r.top + cy - 1, r.left + cx, r.top + cy};
    return parts;
}

} // namespace Vorel
