/*
 * Reads the primary screen's colour depth and geometry from Qt anew on each call.
 */
#include "display/DisplayInfo.h"

#include <QGuiApplication>
#include <QScreen>

namespace Vorel {

int QScreenDisplayInfo::bytesPerPixel() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Depth 16 gives 2; no screen gives 0.
    return screen ? screen->depth() / 8 : 0;
}

QRect QScreenDisplayInfo::primaryScreenRect() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

} // namespace Vorel
