#pragma once

// A rectangle by its edges, right and bottom exclusive, as the zoom and layout arithmetic uses them.

namespace zuro {

// Qt-free so media/ can use it; display/Rect.h is the display's own with its Qt conversions and drawing
// helpers.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    constexpr bool operator==(const Rect&) const = default;
};

// The largest rectangle of the aspect w : h centred in area, in single precision with truncation as the
// recorder software does (a 352-wide picture in a 452-wide area comes out 451 wide); a zero size or an empty
// area gives an empty rectangle. The zoom view and the layout cells (display/CellFit) both fit through it.
Rect fitAspectRect(const Rect& area, int w, int h);

} // namespace zuro
