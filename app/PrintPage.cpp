#include "app/PrintPage.h"

#include <QDateTime>
#include <QFont>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>

#include <cstring>

namespace Vorel {

QString cameraListText(std::uint32_t mask) {
    QString text;
    for (int c = 0; c < 32; ++c)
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
    return QString::asprintf("%d-%02d-%02d %02d:%02d:%02d", t.year(), t.month(), t.day(), t.hour(),
                             t.minute(), t.second());
}

QImage dibToImage(const DibPicture& picture) {
    if (!picture.valid())
        return {};
    QImage image(picture.width(), picture.height(), QImage::Format_BGR888);
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(image.scanLine(y), picture.topRow(y), std::size_t(picture.width()) * 3);
    return image;
}

void printPage(QPainter& painter, int pageW, int pageH, double scale, const DibPicture& picture,
               const PrintParticulars& particulars, bool withInfo) {
    const int logicalW = int(pageW / scale);
    const int logicalH = int(pageH / scale);
    painter.setWindow(0, 0, logicalW, logicalH);
    painter.setViewport(0, 0, pageW, pageH);
    painter.setBackgroundMode(Qt::TransparentMode);
    auto X = [&](double f) { return int(pageW * f / scale); };
    auto Y = [&](double f) { return int(pageH * f / scale); };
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

        painter.setPen(QPen(Qt::black, 0));
        const int left = int((pageW / 10) / scale);
        const int right = int((pageW - pageW / 10) / scale);
        const int top = int(2 * (pageH / 20) / scale);
        const int bottom = int((pageH - pageH / 20) / scale);
        painter.drawLine(left, top, right, top);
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
        const struct {
            double y;
            const char* label;
            QString value;
        } rows[] = {
            {0.175, "Clip Description", particulars.description},
            {0.205, "Camera Number", cameraListText(particulars.layoutCameras)},
            {0.235, "Recorded Time", recordedTimeText(particulars.recordedTime)},
        };
        for (const auto& row : rows) {
            const int y = Y(row.y) + 5;
            painter.drawText(QRect(X(0.2), y, X(0.42) - X(0.2), 2 * 16), Qt::AlignLeft | Qt::AlignTop,
                             QString::fromLatin1(row.label));
            painter.drawText(QRect(X(0.42), y, logicalW - X(0.42), 2 * 16), Qt::AlignLeft | Qt::AlignTop,
                             QStringLiteral(":  ") + row.value);
        }
    }

    const QImage image = dibToImage(picture);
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
    const double scale = double(device.logicalDpiX()) / (screenDpi > 0 ? screenDpi : 96.0);
    printPage(painter, device.width(), device.height(), scale, picture, particulars, withInfo);
    if (!painter.end())
        return QStringLiteral("Printe Page Failed !");
    return {};
}

} // namespace Vorel
