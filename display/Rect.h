#pragma once

#include <QRect>

#include <algorithm>

namespace Vorel {

// A rectangle with exclusive right and bottom edges, as the layout and drawing arithmetic is written. Kept
// beside zuro::Rect (same edges) because it carries the Qt conversions, which media/ may not include.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool isNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    Rect intersected(const Rect& o) const {
        Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
               std::min(bottom, o.bottom)};
        return r.isEmpty() ? Rect{} : r;
    }
    Rect translated(int dx, int dy) const { return Rect{left + dx, top + dy, right + dx, bottom + dy}; }
    Rect inset(int l, int t, int r, int b) const { return Rect{left + l, top + t, right - r, bottom - b}; }
    QRect toQRect() const { return QRect(left, top, std::max(0, width()), std::max(0, height())); }
    static Rect of(const QRect& q) {
        return Rect{q.left(), q.top(), q.left() + q.width(), q.top() + q.height()};
    }
    static Rect sized(int x, int y, int w, int h) { return Rect{x, y, x + w, y + h}; }
    bool operator==(const Rect&) const = default;
};

} // namespace Vorel
