#pragma once

// zuro helpers that need widgets: window opacity, the primary screen, transparent bitmap drawing and
// the owner-drawn bitmap control.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;

namespace zuro {

// Constant window opacity (alpha 0..255); false without a window.
bool setLayeredAlpha(QWidget* window, int alpha);
// No display-adapter vendor test exists here: always false, so tool windows get their opacity.
bool isPrimaryAdapterIntel();
// The primary screen's rectangle; 800 x 600 at the origin when no screen can be asked.
QRect getPrimaryMonitorRect();
// Draws image with its top-left corner at (x, y), pure black pixels left transparent.
void drawTransparentBitmap(QPainter& painter, int x, int y, const QImage& image);

// Named bitmaps of the program (drawn by the program itself); a null image for an unknown name.
QImage loadBitmapResource(const QString& name);
void registerBitmapResource(const QString& name, const QImage& image);

// Shows a bitmap, or one frame of a strip of frameCount equal frames, centred on its background.
class KBitmapStatic : public QWidget {
public:
    explicit KBitmapStatic(QWidget* parent = nullptr);

    // Parent and size: 16 x 16, or the bitmap's size when name names a bitmap.
    bool create(QWidget* parent, const QString& name);
    // Replaces the bitmap (frameCount 1, currentFrame -1); fits the size when autoSize is on.
    bool loadBitmap(const QString& name);
    // loadBitmap, then frame 0 keyed on pure red, redrawn at once.
    bool setBitmap(const QString& name);
    void fitToBitmap();

    const QImage& bitmap() const { return bitmap_; }
    QColor backgroundColour;
    QColor transparentColour; // invalid: none
    bool autoSize = true;
    int frameCount = 1;
    int currentFrame = -1;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage bitmap_;
};

} // namespace zuro
