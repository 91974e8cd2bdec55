/*
 * Sorts out the draw mode numbers, in which each bit of the low byte is an off-screen mode and
 * each of four bits in the second byte an overlay mode. The functions keep no state; isOverlayMode
 * expects a value that validateDrawMode has passed.
 */
#include "display/DrawMode.h"

namespace Vorel {

// The whole value is returned, not just the byte that matched: 0x101 stays 0x101. With 0xF7F
// neither byte is a single mode, so the result is 127.
int validateDrawMode(int mode) {
    const int low = mode & 0xFF;
    const int high = mode & 0xFF00;
    switch (low) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 0x10:
    case 0x20:
    case 0x40:
        return mode;
    default:
        break;
    }
    switch (high) {
    case 0x100:
    case 0x200:
    case 0x400:
    case 0x800:
        return mode;
    default:
        return DrawMode::allOffscreen;
    }
}

bool isRgbMode(int mode) {
    return mode == DrawMode::rgb555 || mode == DrawMode::rgb565 || mode == DrawMode::rgb24 ||
           mode == DrawMode::rgb32 || mode == DrawMode::overlayRgb24 || mode == DrawMode::overlayRgb32;
}

bool isOverlayMode(int mode) {
    return (mode & 0xFF) == 0 && (mode & 0xFF00) != 0;
}

const char* drawModeText(int mode) {
    switch (mode) {
    case DrawMode::overlayYuv422:
        return "Overlay YUV422";
    case DrawMode::overlayYuv420:
        return "Overlay YUV420";
    case DrawMode::overlayRgb32:
        return "Overlay RGB32";
    case DrawMode::overlayRgb24:
        return "Overlay RGB24";
    case DrawMode::yuv422:
        return "YUV422";
    case DrawMode::yuv420:
        return "YUV420";
    case DrawMode::yuv420Fast:
        return "YUV420 (Fast)";
    case DrawMode::rgb32:
        return "RGB32";
    case DrawMode::rgb24:
        return "RGB24";
    case DrawMode::rgb565:
        return "RGB565";
    case DrawMode::rgb555:
        return "RGB555";
    default:
        return "";
    }
}

} // namespace Vorel
