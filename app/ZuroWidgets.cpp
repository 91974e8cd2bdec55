#include "app/ZuroWidgets.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace zuro {

bool setLayeredAlpha(QWidget* window, int alpha) {
    if (!window)
        return false;
    window->setWindowOpacity(std::clamp(alpha, 0, 255) / 255.0);
    return true;
}

bool isPrimaryAdapterIntel() {
    return false;
}

QRect getPrimaryMonitorRect() {
    if (const QScreen* s = QGuiApplication::primaryScreen())
        return s->geometry();
    return QRect(0, 0, 800, 600);
}

void drawTransparentBitmap(QPainter& painter, int x, int y, const QImage& image) {
    if (image.isNull())
        return;
    QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < keyed.height(); ++row) {
        auto* px = reinterpret_cast<QRgb*>(keyed.scanLine(row));
        for (int col = 0; col < keyed.width(); ++col)
            if ((px[col] & 0x00FFFFFFu) == 0)
                px[col] = 0;
    }
    painter.drawImage(x, y, keyed);
}

namespace {
QHash<QString, QImage>& bitmaps() {
    static QHash<QString, QImage> table;
    return table;
}
} // namespace

QImage loadBitmapResource(const QString& name) {
    return bitmaps().value(name);
}
void registerBitmapResource(const QString& name, const QImage& image) {
    bitmaps().insert(name, image);
}

KBitmapStatic::KBitmapStatic(QWidget* parent)
    : QWidget(parent), backgroundColour(QApplication::palette().color(QPalette::Button)) {}

bool KBitmapStatic::create(QWidget* parent, const QString& name) {
    bitmap_ = QImage();
    setParent(parent);
    QSize size(16, 16);
    if (!name.isEmpty()) {
        const QImage img = loadBitmapResource(name);
        if (!img.isNull()) {
            bitmap_ = img;
            size = img.size();
        }
    }
    setGeometry(0, 0, size.width(), size.height());
    show();
    return true;
}

bool KBitmapStatic::loadBitmap(const QString& name) {
    bitmap_ = loadBitmapResource(name);
    frameCount = 1;
    currentFrame = -1;
    if (!bitmap_.isNull())
        fitToBitmap();
    return !bitmap_.isNull();
}

bool KBitmapStatic::setBitmap(const QString& name) {
    const bool ok = loadBitmap(name);
    frameCount = 1;
    currentFrame = 0;
    transparentColour = QColor(255, 0, 0);
    if (ok)
        repaint();
    return ok;
}

void KBitmapStatic::fitToBitmap() {
    if (autoSize && !bitmap_.isNull())
        resize(bitmap_.size());
}

void KBitmapStatic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (autoSize) {
        p.drawImage(0, 0, bitmap_);
        return;
    }
    p.fillRect(rect(), backgroundColour);
    if (bitmap_.isNull())
        return;
    const int frameWidth = frameCount > 1 ? bitmap_.width() / frameCount : bitmap_.width();
    const QRect r = rect();
    const int x = ((r.left() + r.right() + 1) >> 1) - frameWidth / 2;
    const int y = ((r.top() + r.bottom() + 1) >> 1) - bitmap_.height() / 2;
    const int sx = currentFrame < 0 ? 0 : currentFrame * frameWidth;
    QImage frame = bitmap_.copy(sx, 0, frameWidth, bitmap_.height());
    if (transparentColour.isValid()) {
        frame = frame.convertToFormat(QImage::Format_ARGB32);
        const QRgb key = transparentColour.rgb() & 0x00FFFFFFu;
        for (int row = 0; row < frame.height(); ++row) {
            auto* px = reinterpret_cast<QRgb*>(frame.scanLine(row));
            for (int col = 0; col < frame.width(); ++col)
                if ((px[col] & 0x00FFFFFFu) == key)
                    px[col] = 0;
        }
    }
    p.drawImage(x, y, frame);
}

} // namespace zuro
