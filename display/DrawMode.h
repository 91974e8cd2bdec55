#pragma once

#include <cstdint>

namespace Vorel {

// Draw modes of the renderer. The low byte holds the off-screen modes, the second byte the overlay modes;
// the DrawModeEx setting and CScreenView::setDrawMode use these values.
namespace DrawMode {
inline constexpr int yuv420Fast = 1; // two YV12 surfaces of 1920 x 1080, scaled on the second
inline constexpr int yuv420 = 2;     // YV12 of the full-screen size
inline constexpr int yuv422 = 4;     // YUY2 of the full-screen size
inline constexpr int rgb555 = 8;     // display format, drawn as 5-5-5
inline constexpr int rgb565 = 0x10;  // display format, drawn as 5-6-5
inline constexpr int rgb24 = 0x20;   // display format, drawn as 24-bit
inline constexpr int rgb32 = 0x40;   // display format, drawn as 32-bit
inline constexpr int overlayYuv420 = 0x100;
inline constexpr int overlayYuv422 = 0x200;
inline constexpr int overlayRgb24 = 0x400;
inline constexpr int overlayRgb32 = 0x800;
inline constexpr int allOffscreen = 127; // every off-screen mode; the fallback of any unknown value
inline constexpr int defaultSetting = 0xF7F;
} // namespace DrawMode

// A value whose low byte or second byte is one of the single modes above is kept; any other becomes 127.
int validateDrawMode(int mode);
bool isRgbMode(int mode);
// Low byte 0 (after validation): an overlay mode.
bool isOverlayMode(int mode);
// The menu text of a single mode; empty for a set of modes.
const char* drawModeText(int mode);

// The order in which a set of off-screen modes is tried.
inline constexpr int offscreenTryOrder[] = {DrawMode::yuv420Fast, DrawMode::rgb32,  DrawMode::rgb24,
                                            DrawMode::rgb565,     DrawMode::rgb555, DrawMode::yuv420,
                                            DrawMode::yuv422};

} // namespace Vorel
