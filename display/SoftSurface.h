#pragma once

#include "media/picture/AlignedBuffer.h"

#include <QImage>

#include <cstdint>

namespace Vorel {

enum class SurfaceFormat { yv12, yuy2, rgb32, rgb24, rgb565, rgb555 };

// Bytes of one pixel of an RGB format, 0 for the YUV formats.
int surfaceBytesPerPixel(SurfaceFormat format);
// The RGB format of a display of that many bytes a pixel (2: 5-6-5, 3: 24-bit, else 32-bit).
SurfaceFormat displayFormat(int bytesPerPixel);
QImage::Format qImageFormat(SurfaceFormat format);

// A surface in memory: rows of the format with a pitch. YV12 holds the Y plane (pitch x height), then V and
// U, each (pitch / 2) x (height / 2), as the picture operations expect; YUY2 packs Y0 U Y1 V; RGB32 is
// 0xFFRRGGBB words; 24-bit is blue, green, red. Widths and heights of YUV surfaces are even.
// A surface can be marked lost (a test hook standing for a display that took its memory away): while lost,
// lock() fails until restore(), the way a caller must handle a real lost surface.
class SoftSurface {
public:
    SoftSurface() = default;
    SoftSurface(const SoftSurface&) = delete;
    SoftSurface& operator=(const SoftSurface&) = delete;

    // False, leaving the surface empty, for a size outside 1..8192 or when memory runs out.
    bool create(SurfaceFormat format, int width, int height);
    void release();

    bool exists() const { return !memory_.empty(); }
    SurfaceFormat format() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int pitch() const { return pitch_; }
    std::size_t bytes() const { return memory_.size(); }

    // The memory, or null while lost or without surface.
    std::uint8_t* lock();
    const std::uint8_t* bits() const { return memory_.data(); }

    // RGB formats: an image over the same memory (no copy), valid until release or create; null image
    // otherwise or while lost. Painting on it from any thread is allowed (QImage, not a pixmap).
    QImage image();

    bool lost() const { return lost_; }
    void markLost() { lost_ = exists(); }
    bool restore();

private:
    AlignedBuffer memory_;
    SurfaceFormat format_ = SurfaceFormat::rgb32;
    int width_ = 0;
    int height_ = 0;
    int pitch_ = 0;
    bool lost_ = false;
};

} // namespace Vorel
