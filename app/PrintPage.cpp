/*
 * Lays out and prints one page with a picture and, on request, a title, rules, icon rows and a
 * date line. printPicture opens the painter on the device, works out the scale and calls
 * printPage, which places everything in screen-sized logical units and lets the painter map them
 * to device dots. The two text functions, printBitmap and dibToImage are conversions that share no
 * state; printPage calls them for the row values, the artwork and the picture.
 */
#include "app/PrintPage.h"

#include <QDateTime>
#include <QFont>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include <cstring>

namespace Vorel {

// Bit c stands for camera c + 1, so 0x8005 (bits 0, 2 and 15) gives "1, 3, 16"; a mask with none
// of its low 16 bits set gives an empty string.
QString cameraListText(std::uint32_t mask) {
    QString text;
    // The page lists cameras 1 to 16 only: a layout of cameras 17 to 32 prints an empty list.
    for (int c = 0; c < 16; ++c)
        if ((mask >> c) & 1u) {
            if (!text.isEmpty())
                text += QStringLiteral(", ");
            text += QString::number(c + 1);
        }
    return text;
}

QString recordedTimeText(PackedTime t) {
    if (!t.isValid())
        return {};
    // Zero padding keeps the fields after the year at two digits: 7 March 2024, 9:05:02 becomes
    // 2024-03-07 09:05:02.
    return QString::asprintf("%d-%02d-%02d %02d:%02d:%02d", t.year(), t.month(), t.day(), t.hour(),
                             t.minute(), t.second());
}

QImage printBitmap(PrintBitmap which) {
    const QSize size = which == PrintBitmap::Header ? QSize(160, 44) : QSize(60, 60);
    QImage img(size, QImage::Format_ARGB32);
    // A QImage made from a size starts with undefined pixels, so it has to be cleared before
    // drawing; the transparent fill lets the page show around the shapes.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(40, 60, 90), light(230, 230, 230), accent(70, 130, 200);
    switch (which) {
    case PrintBitmap::Header: // a film strip of three frames
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(0, 0, 160, 44), 4, 4);
        p.setBrush(light);
        // Perforations 8 wide at a pitch of 14: x runs from 6 to 146, eleven in each row, and the
        // last ends at 154, which leaves the same margin of 6 as on the left.
        for (int x = 6; x + 8 <= 156; x += 14) {
            p.drawRect(QRectF(x, 3, 8, 5));
            p.drawRect(QRectF(x, 36, 8, 5));
        }
        p.setBrush(accent);
        for (int i = 0; i < 3; ++i)
            p.drawRect(QRectF(8 + i * 50, 11, 44, 22));
        break;
    case PrintBitmap::SiteDescription: // a page of text with a folded corner
        p.setPen(QPen(ink, 3));
        p.setBrush(light);
        p.drawPolygon(
            QPolygonF({QPointF(10, 4), QPointF(38, 4), QPointF(50, 16), QPointF(50, 56), QPointF(10, 56)}));
        p.drawPolyline(QPolygonF({QPointF(38, 4), QPointF(38, 16), QPointF(50, 16)}));
        for (int y = 26; y <= 46; y += 10)
            p.drawLine(QPointF(18, y), QPointF(42, y));
        break;
    case PrintBitmap::CameraNumber: // a camera on its mount
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(4, 14, 40, 24), 4, 4);
        p.drawPolygon(QPolygonF({QPointF(44, 20), QPointF(56, 12), QPointF(56, 40), QPointF(44, 32)}));
        p.drawRect(QRectF(20, 38, 6, 12));
        p.drawRect(QRectF(10, 50, 26, 6));
        p.setBrush(accent);
        p.drawEllipse(QPointF(16, 26), 6, 6);
        break;
    case PrintBitmap::RecordedTime: // a clock
        p.setPen(QPen(ink, 4));
        p.setBrush(light);
        p.drawEllipse(QPointF(30, 30), 25, 25);
        p.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(30, 30), QPointF(30, 13));
        p.drawLine(QPointF(30, 30), QPointF(42, 36));
        break;
    }
    return img;
}

QImage dibToImage(const DibPicture& picture) {
    if (!picture.valid())
        return {};
    QImage image(picture.width(), picture.height(), QImage::Format_BGR888);
    // Rows are copied one at a time because QImage pads each scan line to a multiple of four
    // bytes: a picture 5 pixels wide has 15 bytes of pixels in a line of 16.
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(image.scanLine(y), picture.topRow(y), std::size_t(picture.width()) * 3);
    return image;
}

void printPage(QPainter& painter, int pageW, int pageH, double scale, const DibPicture& picture,
               const PrintParticulars& particulars, bool withInfo) {
    // A page of 4960 x 7016 dots at scale 6.25 becomes 793 x 1122 logical units. The window and
    // viewport below stretch these back over the full page, so font and icon sizes keep their
    // screen proportions.
    const int logicalW = int(pageW / scale);
    const int logicalH = int(pageH / scale);
    painter.setWindow(0, 0, logicalW, logicalH);
    painter.setViewport(0, 0, pageW, pageH);
    painter.setBackgroundMode(Qt::TransparentMode);
    // X and Y turn a fraction of the page into logical units: X(0.3) is 4960 * 0.3 / 6.25, cut to
    // 238.
    auto X = [&](double f) { return int(pageW * f / scale); };
    auto Y = [&](double f) { return int(pageH * f / scale); };
    // Right and bottom are exclusive here, while a QRect built from two points includes its second
    // corner, hence the - 1.
    auto rect = [](int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); };

    if (withInfo) {
        QFont title(QStringLiteral("Arial"));
        title.setPixelSize(40);
        title.setWeight(QFont::Bold);
        title.setItalic(true);
        painter.setFont(title);
        painter.drawText(rect(X(0.3), Y(0.06), X(0.9), Y(0.1)),
                         Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                         QStringLiteral("Digital Image"));

        // Width 0 makes a cosmetic pen: the rules stay one device dot thick whatever the scale.
        painter.setPen(QPen(Qt::black, 0));
        const int left = int((pageW / 10) / scale);
        const int right = int((pageW - pageW / 10) / scale);
        const int top = int(2 * (pageH / 20) / scale);
        const int bottom = int((pageH - pageH / 20) / scale);
        painter.drawLine(left, top, right, top);
        const QImage header = printBitmap(PrintBitmap::Header);
        painter.drawImage(QRect(X(0.095), Y(0.076), header.width() / 2, header.height() / 2), header);
        painter.drawLine(left, bottom, right, bottom);

        QFont small(QStringLiteral("Sans Serif"));
        small.setPixelSize(12);
        painter.setFont(small);
        const QString printed = QStringLiteral("Printed on ") +
                                QLocale().toString(QDateTime::currentDateTime(), QLocale::LongFormat);
        painter.drawText(rect(0, Y(0.953), logicalW, Y(0.973)),
                         Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, printed);

        QFont rowFont(QStringLiteral("Sans Serif"));
        rowFont.setPixelSize(16);
        painter.setFont(rowFont);
        // Rows lie 3% of the page height apart: on 1122 units the first two start at 196 and 230,
        // which leaves room for the text boxes of 32 units.
        const struct {
            double y;
            PrintBitmap icon;
            const char* label;
            QString value;
        } rows[] = {
            {0.175, PrintBitmap::SiteDescription, "Clip Description", particulars.description},
            {0.205, PrintBitmap::CameraNumber, "Camera Number", cameraListText(particulars.layoutCameras)},
            {0.235, PrintBitmap::RecordedTime, "Recorded Time", recordedTimeText(particulars.recordedTime)},
        };
        for (const auto& row : rows) {
            const QImage icon = printBitmap(row.icon);
            painter.drawImage(QRect(X(0.14), Y(row.y), icon.width() / 3, icon.height() / 3), icon);
            const int y = Y(row.y) + 5;
            painter.drawText(QRect(X(0.2), y, X(0.42) - X(0.2), 2 * 16), Qt::AlignLeft | Qt::AlignTop,
                             QString::fromLatin1(row.label));
            // The colon is printed even when the value is empty, as for an invalid time.
            painter.drawText(QRect(X(0.42), y, logicalW - X(0.42), 2 * 16), Qt::AlignLeft | Qt::AlignTop,
                             QStringLiteral(":  ") + row.value);
        }
    }

    const QImage image = dibToImage(picture);
    // An invalid picture leaves its area blank, and the page still counts as printed.
    if (!image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRect(int((logicalW - 640) * 0.5), Y(0.37), 640, 480), image);
    }
}

QString printPicture(QPagedPaintDevice& device, double screenDpi, const DibPicture& picture,
                     const PrintParticulars& particulars, bool withInfo) {
    QPainter painter;
    if (!painter.begin(&device))
        return QStringLiteral("Printer wouldn't initalize");
    // Dots per logical unit: a 600 dpi printer and a 96 dpi screen give 6.25. The fallback to 96
    // also keeps a zero resolution out of the division.
    const double scale = double(device.logicalDpiX()) / (screenDpi > 0 ? screenDpi : 96.0);
    printPage(painter, device.width(), device.height(), scale, picture, particulars, withInfo);
    // Ended explicitly because the painter's destructor would finish the page too, but drop the
    // result.
    if (!painter.end())
        return QStringLiteral("Printe Page Failed !");
    return {};
}

} // namespace Vorel
