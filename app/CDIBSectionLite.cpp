/*
 * Holds one picture as 32-bit RGB together with a palette sized by the source's colour depth, and
 * draws it stretched to a given rectangle. Loading by name ends in the same copy step as a picture
 * handed in, and that step drops the old picture and palette first. Drawing uses the converted
 * picture alone, not the palette.
 */
#include "app/CDIBSectionLite.h"

#include "app/ZuroWidgets.h"

#include <QPainter>

namespace Vorel {

bool CDIBSectionLite::loadResource(const QString& name) {
    const QImage img = zuro::loadBitmapResource(name);
    // A failed load returns before the copy step, so the picture held until now stays; a null
    // source given to copyFromBitmap empties the object instead.
    if (img.isNull())
        return false;
    return copyFromBitmap(img);
}

bool CDIBSectionLite::copyFromBitmap(const QImage& source) {
    release();
    if (source.isNull())
        return false;
    palette_ = createHalftonePalette(colorCount(source.depth()));
    image_ = source.convertToFormat(QImage::Format_RGB32);
    return !image_.isNull();
}

int CDIBSectionLite::draw(QPainter& painter, int x, int y, int width, int height) const {
    if (image_.isNull())
        return 0;
    painter.drawImage(QRect(x, y, width, height), image_);
    // The height of the held picture, not of the rectangle: 100 rows squeezed into 50 still give
    // 100.
    return image_.height();
}

void CDIBSectionLite::release() {
    image_ = QImage();
    palette_.clear();
}

int CDIBSectionLite::colorCount(int bits) {
    switch (bits) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        // Deeper formats have no colour table; createHalftonePalette turns this 0 into a full 256
        // entries.
        return 0;
    }
}

// Fills in order until n entries exist: 16 fixed colours, a 6x6x6 colour cube, then 24 greys,
// which makes exactly 256. With n = 2 only black and white come out.
QVector<QRgb> CDIBSectionLite::createHalftonePalette(int n) {
    if (n < 1 || n > 256)
        n = 256;
    static constexpr int fixed[16][3] = {{0, 0, 0},     {255, 255, 255}, {0, 0, 255},     {0, 255, 0},
                                         {0, 255, 255}, {255, 0, 0},     {255, 0, 255},   {255, 255, 0},
                                         {0, 0, 128},   {0, 128, 0},     {0, 128, 128},   {128, 0, 0},
                                         {128, 0, 128}, {128, 128, 0},   {128, 128, 128}, {192, 192, 192}};
    QVector<QRgb> out;
    out.reserve(n);
    for (const auto& c : fixed) {
        if (out.size() == n)
            return out;
        out.push_back(qRgb(c[0], c[1], c[2]));
    }
    for (int b = 0; b < 6; ++b)
        for (int g = 0; g < 6; ++g)
            for (int r = 0; r < 6; ++r) {
                if (out.size() == n)
                    return out;
                // Steps of 51 take each channel from 0 to 255 in six levels.
                out.push_back(qRgb(r * 51, g * 51, b * 51));
            }
    // Dividing by 23 makes the last grey exactly 255.
    for (int k = 0; k < 24 && out.size() < n; ++k)
        out.push_back(qRgb(k * 255 / 23, k * 255 / 23, k * 255 / 23));
    return out;
}

} // namespace Vorel
