/*
 * Converts, filters, resizes and copies 4:2:0 pictures that sit in one buffer, luma plane first
 * and two half-size chroma planes after it. Each function checks its arguments, derives plane
 * pointers and strides from the buffer's stride and height, and leaves the pixel loops to the
 * image and colour primitives. Chroma positions and sizes are luma values halved and rounded down,
 * so odd coordinates share the chroma sample of the even one before them. The void functions do
 * nothing on unusable input and do not report it.
 */
#include "media/picture/YuvPicture.h"

#include "media/picture/ColorPrimitives.h"
#include "media/picture/ImagePrimitives.h"

#include <algorithm>
#include <cstring>

namespace Vorel {

namespace {

// Byte is const for a source picture and plain for a destination, so a source plane cannot be
// written by mistake.
template <typename Byte>
struct Planes {
    Byte* y;
    Byte* v;
    Byte* u;
    int yStride;
    int cStride;
};

// Stride and height must describe the whole buffer, not the rectangle being worked on, because
// they decide where the chroma planes start.
template <typename Byte>
Planes<Byte> planesOf(Byte* base, int stride, int height) {
    const Yv12Layout layout(stride, height);
    return {base, base + layout.vOffset(), base + layout.uOffset(), stride, stride / 2};
}

bool usable(const void* a, const void* b, int w, int h) {
    return a && b && w > 0 && h > 0;
}

// The picture's V plane is handed over as Cb's place and U as Cr's, as in YV12: V is Cr and U is Cb.
template <typename Fn>
bool toPacked(const std::uint8_t* picture, int w, int h, std::uint8_t* dst, int bytesPerPixel, YuvForm form,
              Fn fn) {
    if (!usable(picture, dst, w, h))
        return false;
    // The picture is taken as tightly packed, with its width as the luma stride. The packed rows
    // have no padding either: 5 pixels of 3 bytes make a step of 15.
    const auto p = planesOf(picture, w, h);
    return fn(p.y, w, p.u, p.v, w / 2, dst, w * bytesPerPixel, PrimSize{w, h}, form) == primOk;
}

// The 64-bit parameters keep pos + len from overflowing for large int arguments. With a limit of
// 16, position 10 and length 6 fit, position 11 does not.
bool fits(long long pos, long long len, long long limit) {
    return pos >= 0 && len >= 1 && pos + len <= limit;
}

} // namespace

void initPrimitiveKit() {
    ImagePrimitives::init();
}

void yuv420ToRgb32(const std::uint8_t* picture, int w, int h, std::uint8_t* dst) {
    toPacked(picture, w, h, dst, 4, YuvForm::full, ColorPrimitives::yuv420ToBgr32);
}

// Uses the full-range equations, where yuv420ToRgb24 uses the studio ones. The destination comes
// before the picture here, the reverse of yuv420ToRgb32.
void yuv420ToRgb24Full(int w, int h, std::uint8_t* dst, const std::uint8_t* picture) {
    toPacked(picture, w, h, dst, 3, YuvForm::full, ColorPrimitives::yuv420ToBgr24);
}

void yuv420ToRgb565(int w, int h, std::uint8_t* dst, const std::uint8_t* picture) {
    toPacked(picture, w, h, dst, 2, YuvForm::full, ColorPrimitives::yuv420ToBgr565);
}

void yuv420ToRgb555(int w, int h, std::uint8_t* dst, const std::uint8_t* picture) {
    toPacked(picture, w, h, dst, 2, YuvForm::full, ColorPrimitives::yuv420ToBgr555);
}

bool yuv420ToRgb24(int w, const std::uint8_t* picture, int h, std::uint8_t* dst) {
    return toPacked(picture, w, h, dst, 3, YuvForm::studio, ColorPrimitives::yuv420ToBgr24);
}

bool yuv420ToYuy2(int w, const std::uint8_t* picture, int h, std::uint8_t* dst) {
    if (!usable(picture, dst, w, h))
        return false;
    const auto p = planesOf(picture, w, h);
    return ColorPrimitives::yuv420ToYuy2(p.y, w, p.u, p.v, w / 2, dst, 2 * w, PrimSize{w, h}) == primOk;
}

bool rgb24ToYuv420(int w, int h, std::uint8_t* dstPicture, const std::uint8_t* rgb) {
    if (!usable(dstPicture, rgb, w, h))
        return false;
    const auto p = planesOf(dstPicture, w, h);
    return ColorPrimitives::bgr24ToYuv420(rgb, 3 * w, p.y, w, p.u, p.v, w / 2, PrimSize{w, h}) == primOk;
}

// Works in place and is not repeatable: a second call would compress the range again.
void fullRangeToStudio(std::uint8_t* picture, int w, int h) {
    if (!picture || w <= 0 || h <= 0)
        return;
    struct Tables {
        std::uint8_t luma[256], chroma[256];
        Tables() {
            for (int v = 0; v < 256; ++v) {
                // Adding 127 before the division rounds to nearest: 0 gives 16, and 255 gives 16 +
                // 55972 / 255 = 235.
                luma[v] = static_cast<std::uint8_t>(16 + (v * 219 + 127) / 255);
                const int c = (v - 128) * 224;
                // Integer division truncates towards zero, so negative distances from 128 are
                // rounded as positive ones and negated, which keeps the scale symmetric: 0 becomes
                // 128 - 112 = 16 and 255 becomes 128 + 112 = 240.
                chroma[v] = static_cast<std::uint8_t>(128 + (c >= 0 ? (c + 127) / 255 : -((-c + 127) / 255)));
            }
        }
    };
    // Built on the first call and only read afterwards.
    static const Tables t;
    const std::size_t luma = static_cast<std::size_t>(w) * h;
    const std::size_t all = yv12Size(w, h);
    for (std::size_t i = 0; i < luma; ++i)
        picture[i] = t.luma[picture[i]];
    for (std::size_t i = luma; i < all; ++i)
        picture[i] = t.chroma[picture[i]];
}

namespace {

template <typename Filter>
void filterPicture(const std::uint8_t* src, int w, int h, std::uint8_t* dst, Filter filter) {
    if (!usable(src, dst, w, h))
        return;
    // Copying everything first gives dst its chroma and its outermost luma pixels, which the
    // filter never writes. The filter then reads src again, so the two must be the same picture or
    // not overlap at all.
    if (src != dst)
        std::memmove(dst, src, yv12Size(w, h));
    if (w < 3 || h < 3)
        return;
    // Starts at row 1, column 1, so every filtered pixel has all its neighbours. A 5 x 4 picture
    // starts at offset 6 and has 3 x 2 pixels filtered; its stride of 5 is just the width plus two
    // that the filter demands.
    filter(src + w + 1, w, dst + w + 1, w, PrimSize{w - 2, h - 2});
}

} // namespace

void blurYuv420(const std::uint8_t* src, int w, int h, std::uint8_t* dst) {
    filterPicture(src, w, h, dst, ImagePrimitives::filterBox3x3);
}

void sharpenYuv420(const std::uint8_t* src, int w, int h, std::uint8_t* dst) {
    filterPicture(src, w, h, dst, ImagePrimitives::filterSharpen3x3);
}

// Zero changes nothing. Amounts are limited to 255 before the cast to a byte, where 256 would turn
// into 0. The negation is done in 64 bits because the lowest int has no positive counterpart.
void adjustBrightness(int value, std::uint8_t* yPlane, int w, int h) {
    if (value >= 1)
        ImagePrimitives::addC8uC1IR(static_cast<std::uint8_t>(std::min(value, 255)), yPlane, w,
                                    PrimSize{w, h});
    else if (value < 0)
        ImagePrimitives::subC8uC1IR(
            static_cast<std::uint8_t>(std::min(-static_cast<long long>(value), 255LL)), yPlane, w,
            PrimSize{w, h});
}

void resizeRgb24(const std::uint8_t* src, int sw, int sh, std::uint8_t* dst, int dw, int dh,
                 int interpolation) {
    if (!usable(src, dst, sw, sh) || dw <= 0 || dh <= 0)
        return;
    ImagePrimitives::resize8uC3R(src, PrimSize{sw, sh}, 3 * sw, PrimRect{0, 0, sw, sh}, dst, 3 * dw,
                                 PrimSize{dw, dh}, static_cast<double>(dw) / sw, static_cast<double>(dh) / sh,
                                 interpolation);
}

void resizeYuv420Rect(const std::uint8_t* src, int sw, int sh, int srcStride, PrimRect srcRect,
                      std::uint8_t* dst, int dstStride, int dstHeight, int dx, int dy, int dw, int dh,
                      int interpolation) {
    if (!usable(src, dst, sw, sh) || srcStride < sw || dstStride < 1 || dstHeight < 1)
        return;
    // The destination rectangle is limited by the stride, as no separate destination width is
    // given. A rectangle that does not fit is refused whole, not clipped.
    if (!fits(srcRect.x, srcRect.width, sw) || !fits(srcRect.y, srcRect.height, sh) ||
        !fits(dx, dw, dstStride) || !fits(dy, dh, dstHeight))
        return;
    const auto s = planesOf(src, srcStride, sh);
    const auto d = planesOf(dst, dstStride, dstHeight);
    const std::ptrdiff_t dOff = static_cast<std::ptrdiff_t>(dy) * d.yStride + dx;
    if (ImagePrimitives::resize8uC1R(s.y, PrimSize{sw, sh}, s.yStride, srcRect, d.y + dOff, d.yStride,
                                     PrimSize{dw, dh}, static_cast<double>(dw) / srcRect.width,
                                     static_cast<double>(dh) / srcRect.height, interpolation) != primOk)
        return;
    const PrimRect cRect{srcRect.x / 2, srcRect.y / 2, srcRect.width / 2, srcRect.height / 2};
    // Luma at dx = 5, dy = 5 pairs with chroma column 2, row 2.
    const int cdx = dx / 2, cdy = (dy & 1 ? dy - 1 : dy) / 2, cdw = dw / 2, cdh = dh / 2;
    // A rectangle one pixel wide or high has no chroma sample of its own; its luma has been scaled
    // by now and the chroma stays as it was.
    if (cRect.width < 1 || cRect.height < 1 || cdw < 1 || cdh < 1 || sw / 2 < 1 || sh / 2 < 1)
        return;
    if (cdx + cdw > d.cStride || cdy + cdh > dstHeight / 2)
        return;
    const std::ptrdiff_t cOff = static_cast<std::ptrdiff_t>(cdy) * d.cStride + cdx;
    // The factors come from the halved sizes, not from luma. Scaling a width of 4 to 5 is 1.25 for
    // luma but 2 to 2, or 1.0, for chroma, so the chroma rectangle is still covered exactly.
    const double fx = static_cast<double>(cdw) / cRect.width, fy = static_cast<double>(cdh) / cRect.height;
    const PrimSize cSize{sw / 2, sh / 2};
    ImagePrimitives::resize8uC1R(s.v, cSize, s.cStride, cRect, d.v + cOff, d.cStride, PrimSize{cdw, cdh}, fx,
                                 fy, interpolation);
    ImagePrimitives::resize8uC1R(s.u, cSize, s.cStride, cRect, d.u + cOff, d.cStride, PrimSize{cdw, cdh}, fx,
                                 fy, interpolation);
}

namespace {

// Copies a rectangle of all three planes; the caller has checked that it lies within both pictures.
void copyPlanes(const Planes<const std::uint8_t>& s, int sx, int sy, const Planes<std::uint8_t>& d, int dx,
                int dy, int w, int h) {
    ImagePrimitives::copy8uC1R(s.y + static_cast<std::ptrdiff_t>(sy) * s.yStride + sx, s.yStride,
                               d.y + static_cast<std::ptrdiff_t>(dy) * d.yStride + dx, d.yStride,
                               PrimSize{w, h});
    // Halving start and length down separately never passes half the limit: start 3 and length 5
    // in a stride of 8 end at chroma column 1 + 2 = 3 of 4.
    const PrimSize c{w / 2, h / 2};
    if (c.width < 1 || c.height < 1)
        return;
    const std::ptrdiff_t so = static_cast<std::ptrdiff_t>(sy / 2) * s.cStride + sx / 2;
    const std::ptrdiff_t dof = static_cast<std::ptrdiff_t>(dy / 2) * d.cStride + dx / 2;
    ImagePrimitives::copy8uC1R(s.v + so, s.cStride, d.v + dof, d.cStride, c);
    ImagePrimitives::copy8uC1R(s.u + so, s.cStride, d.u + dof, d.cStride, c);
}

} // namespace

// The top left corner must lie inside dst, while overhang to the right or below is cut: pasting 30
// columns at x = 80 into a width of 100 copies 20. The source planes are still located by the full
// w2 and h2.
void pasteYuv420(std::uint8_t* dst, int w, int h, int x, int y, const std::uint8_t* src, int w2, int h2) {
    if (!usable(src, dst, w, h) || w2 <= 0 || h2 <= 0 || x < 0 || y < 0 || x >= w || y >= h)
        return;
    // Cut the source down to what fits; its chroma then fits too.
    const int cw = std::min(w2, w - x), ch = std::min(h2, h - y);
    copyPlanes(planesOf(src, w2, h2), 0, 0, planesOf(dst, w, h), x, y, cw, ch);
}

// The result is a tightly packed picture of the rectangle's size, so dst needs room for all three
// planes of it.
void cutYuv420Rect(const std::uint8_t* src, int srcStride, int srcHeight, PrimRect rect, std::uint8_t* dst) {
    if (!usable(src, dst, srcStride, srcHeight))
        return;
    if (!fits(rect.x, rect.width, srcStride) || !fits(rect.y, rect.height, srcHeight))
        return;
    copyPlanes(planesOf(src, srcStride, srcHeight), rect.x, rect.y, planesOf(dst, rect.width, rect.height), 0,
               0, rect.width, rect.height);
}

// Unlike pasteYuv420 this copies nothing at all if the rectangle leaves either picture.
void copyYuv420Rect(const std::uint8_t* src, int w, int h, int x, int y, std::uint8_t* dst, int w2, int h2,
                    int x2, int y2, int w3, int h3) {
    if (!usable(src, dst, w, h) || w2 <= 0 || h2 <= 0)
        return;
    if (!fits(x, w3, w) || !fits(y, h3, h) || !fits(x2, w3, w2) || !fits(y2, h3, h2))
        return;
    copyPlanes(planesOf(src, w, h), x, y, planesOf(dst, w2, h2), x2, y2, w3, h3);
}

// Red is in the lowest byte of colorRef. The luma weights add up to 220, so white gives (56100 +
// 128) >> 8 = 219, plus 16 = 235. Each chroma row of weights adds up to 0, so every grey gives
// 128. Chroma stays within 16..240 and no clamp is needed.
YuvColor rgbToYuv601(std::uint32_t colorRef) {
    const int r = colorRef & 0xFF, g = (colorRef >> 8) & 0xFF, b = (colorRef >> 16) & 0xFF;
    YuvColor c;
    c.y = static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    c.u = static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
    c.v = static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    return c;
}

} // namespace Vorel
