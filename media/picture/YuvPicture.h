#pragma once

#include "media/base/PrimitiveTypes.h"
#include "platform/Yv12Layout.h"

#include <cstddef>
#include <cstdint>

// Operations on decoded pictures: planar 4:2:0 in YV12 order (Yv12Layout: Y plane of w x h bytes, then the
// V plane, then the U plane, each (w / 2) x (h / 2)), rows packed unless a function takes a stride. With a
// stride s and height h the planes lie as in Yv12Layout(s, h), chroma rows s / 2 apart. The size of a
// packed picture is yv12Size (platform/Yv12Layout.h).
// Packed RGB is blue, green, red per pixel (Windows bitmap order), rows without gaps.
// Stateless and reentrant; nothing here allocates except the 3 x 3 filters' row buffers.
namespace Vorel {

// Runs the primitives' processor selection once per call; the portable variant always applies.
void initPrimitiveKit();

// Full-form conversions (see ColorPrimitives).
void yuv420ToRgb32(const std::uint8_t* picture, int w, int h, std::uint8_t* dst);
void yuv420ToRgb24Full(int w, int h, std::uint8_t* dst, const std::uint8_t* picture);
void yuv420ToRgb565(int w, int h, std::uint8_t* dst, const std::uint8_t* picture);
void yuv420ToRgb555(int w, int h, std::uint8_t* dst, const std::uint8_t* picture);
// Packed 4:2:2 (Y0 U Y1 V), stride 2 w. False for a null pointer or a zero size.
bool yuv420ToYuy2(int w, const std::uint8_t* picture, int h, std::uint8_t* dst);
// Studio-form conversion, stride 3 w. False for a null pointer or a zero size.
bool yuv420ToRgb24(int w, const std::uint8_t* picture, int h, std::uint8_t* dst);
// Inverse studio form back to a packed picture. False for a null pointer or a zero size.
bool rgb24ToYuv420(int w, int h, std::uint8_t* dstPicture, const std::uint8_t* rgb);

// Brings a full-range picture (JPEG: Y and chroma over 0..255) to the studio range every conversion
// assumes: Y to 16..235, chroma to 16..240 around 128, rounded.
void fullRangeToStudio(std::uint8_t* picture, int w, int h);

// Copy of the picture whose Y interior (all but a one-pixel border) is the 3 x 3 box mean, or the 3 x 3
// sharpened value, of the source's Y. src may equal dst.
void blurYuv420(const std::uint8_t* src, int w, int h, std::uint8_t* dst);
void sharpenYuv420(const std::uint8_t* src, int w, int h, std::uint8_t* dst);
// Adds value (1..255) to every Y sample, saturating; a value below 1 subtracts its magnitude.
void adjustBrightness(int value, std::uint8_t* yPlane, int w, int h);

// Scales a 24-bit picture to dw x dh. interpolation: primInterNN or primInterLinear.
void resizeRgb24(const std::uint8_t* src, int sw, int sh, std::uint8_t* dst, int dw, int dh,
                 int interpolation);
// Scales srcRect of the source picture (sw x sh, Y stride srcStride) into the destination rectangle
// (dx, dy, dw, dh) of a picture with Y stride dstStride and height dstHeight; chroma at half geometry
// (an odd dy is lowered by one before halving). Does nothing when either rectangle leaves its picture.
void resizeYuv420Rect(const std::uint8_t* src, int sw, int sh, int srcStride, PrimRect srcRect,
                      std::uint8_t* dst, int dstStride, int dstHeight, int dx, int dy, int dw, int dh,
                      int interpolation);
// Copies the whole source picture (w2 x h2) into the destination (w x h) at (x, y), chroma at (x / 2, y / 2);
// what falls outside the destination is cut off; a negative position does nothing.
void pasteYuv420(std::uint8_t* dst, int w, int h, int x, int y, const std::uint8_t* src, int w2, int h2);
// Copies rect out of the source (Y stride srcStride, srcHeight rows) into a new packed picture of
// rect.width x rect.height. Does nothing when the rectangle leaves the source.
void cutYuv420Rect(const std::uint8_t* src, int srcStride, int srcHeight, PrimRect rect, std::uint8_t* dst);
// Copies a w3 x h3 rectangle from (x, y) of the source (w x h) to (x2, y2) of the destination (w2 x h2).
// Does nothing when the rectangle leaves either picture.
void copyYuv420Rect(const std::uint8_t* src, int w, int h, int x, int y, std::uint8_t* dst, int w2, int h2,
                    int x2, int y2, int w3, int h3);

struct YuvColor {
    std::uint8_t y = 0;
    std::uint8_t u = 0;
    std::uint8_t v = 0;
};

// BT.601 studio-range Y, U, V of a COLORREF (0x00BBGGRR), integer coefficients.
YuvColor rgbToYuv601(std::uint32_t colorRef);

} // namespace Vorel
