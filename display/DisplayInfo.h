#pragma once

#include <QRect>

namespace Vorel {

// What the renderer and the full-screen switch need to know of the display: its depth and the primary
// screen's geometry. The program reads them from QScreen (QScreenDisplayInfo); tests give fixed values.
class DisplayInfo {
public:
    virtual ~DisplayInfo() = default;
    // Bytes a pixel of the primary screen (its depth / 8); 0 when unknown.
    virtual int bytesPerPixel() const = 0;
    // The primary screen's rectangle; empty when unknown.
    virtual QRect primaryScreenRect() const = 0;
};

class FixedDisplayInfo : public DisplayInfo {
public:
    explicit FixedDisplayInfo(int bytesPerPixel = 4, QRect screen = QRect(0, 0, 1280, 800))
        : bytes_(bytesPerPixel), screen_(screen) {}
    int bytesPerPixel() const override { return bytes_; }
    QRect primaryScreenRect() const override { return screen_; }
    void setBytesPerPixel(int bytes) { bytes_ = bytes; }
    void setScreen(QRect screen) { screen_ = screen; }

private:
    int bytes_;
    QRect screen_;
};

// The primary QScreen; usable from any thread once the QGuiApplication exists (values are read when asked).
class QScreenDisplayInfo : public DisplayInfo {
public:
    int bytesPerPixel() const override;
    QRect primaryScreenRect() const override;
};

} // namespace Vorel
