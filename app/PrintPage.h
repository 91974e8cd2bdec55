#pragma once
// The printed page of the current picture: with the image information, a title, rules, the clip's
// description, the cameras of the current layout and the picture's recorded time above the picture, and
// the print date below; the picture itself is stretched into 640 x 480 logical units.

#include "app/PictureFile.h"
#include "foundation/PackedTime.h"

#include <QImage>
#include <QString>
#include <cstdint>

class QPagedPaintDevice;
class QPainter;

namespace Vorel {

struct PrintParticulars {
    QString description;             // the application's name
    std::uint32_t layoutCameras = 0; // the cameras the current layout shows, bit n for camera n
    PackedTime recordedTime = PackedTime::invalid();
};

// The page's pictures, drawn in code: the header emblem (drawn at half its size) and the icons of the three
// rows (drawn at a third of theirs).
enum class PrintBitmap { Header, SiteDescription, CameraNumber, RecordedTime };
QImage printBitmap(PrintBitmap which);

// Logical units follow the screen: the printer's resolution over the screen's (dots per inch).
void printPage(QPainter& painter, int pageWidth, int pageHeight, double scale, const DibPicture& picture,
               const PrintParticulars& particulars, bool withInfo);

// The camera list of the page: "1, 3, 16" (the cameras 1 to 16 of the mask, 1-based; later ones are left
// out).
QString cameraListText(std::uint32_t mask);
// "%d-%02d-%02d %02d:%02d:%02d"; empty for an invalid time.
QString recordedTimeText(PackedTime time);
// The picture as a top-down image.
QImage dibToImage(const DibPicture& picture);

// Prints one page on device (a printer, or a PDF writer in tests); the texts of the failures are the
// messages to show. Empty when the page was printed.
QString printPicture(QPagedPaintDevice& device, double screenDpi, const DibPicture& picture,
                     const PrintParticulars& particulars, bool withInfo);

} // namespace Vorel
