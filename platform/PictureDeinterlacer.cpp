#include "platform/PictureDeinterlacer.h"

#include "platform/Yv12Layout.h"

#include <algorithm>
#include <cstring>

namespace Vorel::codec {

namespace {

inline uint8_t clip(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Row pointer with the index clamped into the plane.
inline const uint8_t* row(const uint8_t* p, int w, int h, int y) {
    return p + static_cast<size_t>(std::clamp(y, 0, h - 1)) * w;
}

// Row of the first field nearest to y from the given side: keeps interpolation inside one field.
inline const uint8_t* fieldRow(const uint8_t* p, int w, int h, int y) {
    const int lastEven = (h - 1) & ~1;
    return p + static_cast<size_t>(std::clamp(y, 0, lastEven)) * w;
}

// Row of the second field nearest to y (y odd), or the row itself when the plane has no other.
inline const uint8_t* secondFieldRow(const uint8_t* p, int w, int h, int y) {
    const int lastOdd = (h - 1) | 1;
    return p + static_cast<size_t>(std::clamp(y, 1, lastOdd > h - 1 ? lastOdd - 2 : lastOdd)) * w;
}

} // namespace

void PictureDeinterlacer::runPlane(uint32_t method, const uint8_t* src, uint8_t* dst, int w, int h) {
    const size_t W = static_cast<size_t>(w);
    if (method == Blend) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* a = row(src, w, h, y - 1);
            const uint8_t* c = row(src, w, h, y);
            const uint8_t* b = row(src, w, h, y + 1);
            uint8_t* d = dst + y * W;
            for (int x = 0; x < w; ++x)
                d[x] = static_cast<uint8_t>((a[x] + 2 * c[x] + b[x] + 2) >> 2);
        }
        return;
    }
    for (int y = 0; y < h; y += 2)
        std::memcpy(dst + y * W, src + y * W, W);
    for (int y = 1; y < h; y += 2) {
        uint8_t* d = dst + y * W;
        const uint8_t* above = fieldRow(src, w, h, y - 1);
        const uint8_t* below = fieldRow(src, w, h, y + 1);
        switch (method) {
        case LineDoubling:
            std::memcpy(d, above, W);
            break;
        case Linear:
            for (int x = 0; x < w; ++x)
                d[x] = static_cast<uint8_t>((above[x] + below[x] + 1) >> 1);
            break;
        case Median: {
            const uint8_t* c = src + y * W;
            for (int x = 0; x < w; ++x) {
                const int a = above[x], b = below[x], m = c[x];
                d[x] = static_cast<uint8_t>(std::max(std::min(a, b), std::min(std::max(a, b), m)));
            }
            break;
        }
        case Cubic: {
            const uint8_t* a3 = fieldRow(src, w, h, y - 3);
            const uint8_t* b3 = fieldRow(src, w, h, y + 3);
            for (int x = 0; x < w; ++x)
                d[x] = clip((9 * (above[x] + below[x]) - a3[x] - b3[x] + 8) >> 4);
            break;
        }
        case FiveTap: {
            const uint8_t* a2 = secondFieldRow(src, w, h, y - 2);
            const uint8_t* c = src + y * W;
            const uint8_t* b2 = secondFieldRow(src, w, h, y + 2);
            for (int x = 0; x < w; ++x)
                d[x] = clip((4 * (above[x] + below[x]) + 2 * c[x] - a2[x] - b2[x] + 4) >> 3);
            break;
        }
        default:
            std::memcpy(d, src + y * W, W);
            break;
        }
    }
}

bool PictureDeinterlacer::run(const uint8_t* src, uint8_t* dst, int width, int height) const {
    if (!src || !dst || width < 1 || height < 1 || method_ == None)
        return false;
    const Yv12Layout layout(width, height);
    const int cw = width / 2, ch = height / 2;
    runPlane(method_, src, dst, width, height);
    if (cw > 0 && ch > 0) {
        runPlane(method_, src + layout.vOffset(), dst + layout.vOffset(), cw, ch);
        runPlane(method_, src + layout.uOffset(), dst + layout.uOffset(), cw, ch);
    }
    return true;
}

} // namespace Vorel::codec
