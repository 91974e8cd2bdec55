#pragma once
// The one layout of a packed planar 4:2:0 picture in YV12 order: the Y plane (width x height bytes), then
// the V plane, then the U plane, each chroma plane (width / 2) x (height / 2) (odd edges rounded down),
// every plane's rows packed at its own width. A size that is not positive lays out nothing.

#include <cstddef>

namespace Vorel {

struct Yv12Layout {
    constexpr Yv12Layout(int w, int h)
        : width(w > 0 && h > 0 ? static_cast<std::size_t>(w) : 0),
          height(w > 0 && h > 0 ? static_cast<std::size_t>(h) : 0) {}

    constexpr std::size_t chromaWidth() const { return width / 2; }
    constexpr std::size_t chromaHeight() const { return height / 2; }
    constexpr std::size_t lumaBytes() const { return width * height; }
    constexpr std::size_t chromaBytes() const { return chromaWidth() * chromaHeight(); }
    constexpr std::size_t vOffset() const { return lumaBytes(); }
    constexpr std::size_t uOffset() const { return lumaBytes() + chromaBytes(); }
    constexpr std::size_t bytes() const { return lumaBytes() + 2 * chromaBytes(); }

    std::size_t width;
    std::size_t height;
};

// Bytes of a packed YV12 picture of the given size.
constexpr std::size_t yv12Size(int width, int height) {
    return Yv12Layout(width, height).bytes();
}

} // namespace Vorel
