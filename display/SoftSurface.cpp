/*
 * Keeps pictures in plain memory whose layout create fixes: format, size and row pitch. Bytes
 * written through lock and painting done through image reach the same memory. A lost surface keeps
 * that memory; only a flag makes lock and image refuse until restore.
 */
#include "display/SoftSurface.h"

#include <cstring>

namespace Vorel {

int surfaceBytesPerPixel(SurfaceFormat format) {
    switch (format) {
    case SurfaceFormat::rgb32:
        return 4;
    case SurfaceFormat::rgb24:
        return 3;
    case SurfaceFormat::rgb565:
    case SurfaceFormat::rgb555:
        return 2;
    default:
        return 0;
    }
}

SurfaceFormat displayFormat(int bytesPerPixel) {
    switch (bytesPerPixel) {
    case 2:
        return SurfaceFormat::rgb565;
    case 3:
        return SurfaceFormat::rgb24;
    default:
        return SurfaceFormat::rgb32;
    }
}

QImage::Format qImageFormat(SurfaceFormat format) {
    switch (format) {
    case SurfaceFormat::rgb32:
        return QImage::Format_RGB32;
    case SurfaceFormat::rgb24:
        // Qt names this format by byte order: blue lies first in memory.
        return QImage::Format_BGR888;
    case SurfaceFormat::rgb565:
        return QImage::Format_RGB16;
    case SurfaceFormat::rgb555:
        return QImage::Format_RGB555;
    default:
        return QImage::Format_Invalid;
    }
}

bool SoftSurface::create(SurfaceFormat format, int width, int height) {
    release();
    const bool yuv = format == SurfaceFormat::yv12 || format == SurfaceFormat::yuy2;
    // Rounding down comes before the range check, so a YUV width of 1 becomes 0 and is refused.
    if (yuv) {
        width &= ~1;
        height &= ~1;
    }
    if (width < 1 || height < 1 || width > 8192 || height > 8192)
        return false;
    int pitch = 0;
    std::size_t bytes = 0;
    switch (format) {
    case SurfaceFormat::yv12:
        pitch = width;
        // A full Y plane plus two quarter-size planes: 4 x 4 pixels take 16 + 4 + 4 = 24 bytes.
        bytes = std::size_t(pitch) * height * 3 / 2;
        break;
    case SurfaceFormat::yuy2:
        pitch = width * 2;
        bytes = std::size_t(pitch) * height;
        break;
    // A 24-bit row of 5 pixels has 15 bytes and gets a pitch of 16.
    default:
        // QImage wants 4-byte aligned rows.
        pitch = (width * surfaceBytesPerPixel(format) + 3) & ~3;
        bytes = std::size_t(pitch) * height;
        break;
    }
    if (!memory_.allocate(bytes))
        return false;
    std::memset(memory_.data(), 0, bytes);
    format_ = format;
    width_ = width;
    height_ = height;
    pitch_ = pitch;
    lost_ = false;
    return true;
}

void SoftSurface::release() {
    memory_.release();
    width_ = height_ = pitch_ = 0;
    lost_ = false;
}

std::uint8_t* SoftSurface::lock() {
    return lost_ ? nullptr : memory_.data();
}

QImage SoftSurface::image() {
    if (lost_ || memory_.empty() || surfaceBytesPerPixel(format_) == 0)
        return QImage();
    return QImage(memory_.data(), width_, height_, pitch_, qImageFormat(format_));
}

// The pixels from before the loss are still there, since marking a surface lost frees nothing.
bool SoftSurface::restore() {
    if (memory_.empty())
        return false;
    lost_ = false;
    return true;
}

} // namespace Vorel
