#pragma once

// zuro helpers that need widgets: window opacity, the primary screen, transparent bitmap drawing, the
// owner-drawn bitmap control and the typing of date and time fields.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

class QDateTimeEdit;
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

// Gives a date or time field (of any display format: "yyyy-MM-dd", "HH:mm:ss", "AP hh:mm:ss", ...) the
// typing of a date-time picker, one section at a time: a click selects the section it lands on, Home the
// first and End the last; digits typed replace the section selected (the whole field selected starts at
// its first section) and move on to the next once the section is full or no further digit could fit; a
// separator (':', '-', ' ', ...) moves on too, unless the section just filled has moved on already; A or P
// sets the AM/PM section, and a digit typed there goes to the hour. The field shows every value typed at
// once, so what it reads is always what was typed. Every date and time field of the program uses it.
void typeBySection(QDateTimeEdit* field);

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
