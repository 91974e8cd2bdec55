#pragma once

// A device-independent picture drawn scaled (the headings of the printout), with the halftone palette
// that pictures of 1, 4 and 8 bits get.

#include <QImage>
#include <QRgb>
#include <QString>
#include <QVector>

class QPainter;

namespace Vorel {

class CDIBSectionLite {
public:
    // A named bitmap of the program; false when it does not exist.
    bool loadResource(const QString& name);
    bool copyFromBitmap(const QImage& source);
    // Draws the whole picture into (x, y, width, height); 0 (nothing drawn) when none is held.
    int draw(QPainter& painter, int x, int y, int width, int height) const;
    void release();
    bool isNull() const { return image_.isNull(); }

    // 2, 16 or 256 entries for 1, 4 and 8 bits; 0 for other depths.
    static int colorCount(int bitsPerPixel);
    // n entries (outside 1..256: 256): 16 fixed colours, the 6x6x6 cube, 24 greys.
    static QVector<QRgb> createHalftonePalette(int n);

private:
    QImage image_;
    QVector<QRgb> palette_;
};

} // namespace Vorel
