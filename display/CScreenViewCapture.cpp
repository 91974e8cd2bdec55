// CScreenView: captures of the screen and of the current picture as 24-bit bitmaps.
#include "display/CScreenView.h"
#include "platform/Yv12Layout.h"

#include "display/CellFit.h"
#include "display/TextCodec.h"
#include "display/ViewState.h"
#include "media/frame/ResolutionClass.h"
#include "media/model/StringTable.h"
#include "media/model/ZuroUtils.h"
#include "media/picture/YuvPicture.h"

#include <QPainter>

#include <cstring>

namespace Vorel {

namespace {

// Rows of a top-down 24-bit image, bottom row first, each padded to 4 bytes with zeros.
void bottomUpBits(const QImage& image, std::vector<std::uint8_t>& bits) {
    const int w = image.width(), h = image.height();
    // Image row y lands in row h - 1 - y. With w = 5 a row has 15 bytes and the padded stride is
    // 16; the last byte keeps the zero from assign because the copy stops after w * 3 bytes.
    const std::size_t stride = zuro::bitmapStride(24, w);
    bits.assign(stride * static_cast<std::size_t>(h), 0);
    for (int y = 0; y < h; ++y)
        std::memcpy(bits.data() + stride * static_cast<std::size_t>(h - 1 - y), image.constScanLine(y),
                    static_cast<std::size_t>(w) * 3);
}

} // namespace

// Composes the capture in layers: the picture from ddraw_ goes in first, then the frames, titles,
// time bar and, for a single cell, the text overlay are painted over it. The header is filled
// before the size check, so an empty area still gives a header, with no bits.
void CScreenView::captureScreen(std::vector<std::uint8_t>& bits, zuro::BitmapInfo& header) {
    std::lock_guard lock(viewLock_);
    const int w = area_.width(), h = area_.height();
    zuro::initBitmapInfoHeader(header, 24, w, h);
    if (w <= 0 || h <= 0) {
        bits.clear();
        return;
    }
    std::vector<std::uint8_t> yuv(yv12Size(w, h), 0);
    ddraw_.copyPicture(Rect{0, 0, w, h}, yuv.data());
    QImage image(w, h, QImage::Format_BGR888);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    // The studio form, as the screen shows the picture.
    yuv420ToRgb24(w, yuv.data(), h, rgb.data());
    // Copied row by row because QImage aligns its scan lines to 4 bytes while rgb is packed; one
    // big copy would skew the image whenever w * 3 is not a multiple of 4.
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), rgb.data() + static_cast<std::size_t>(y) * w * 3,
                    static_cast<std::size_t>(w) * 3);
    {
        // The painter has its own block so that it has ended before bottomUpBits reads the image.
        QPainter p(&image);
        drawFramesAndTitles(p, false);
        drawTimeBar(p, currentSpot_.time, false);
        if (isSingleCell())
            drawTextInOverlay(p, true);
    }
    bottomUpBits(image, bits);
}

// Works from the decoded current picture, so layout and zoom have no effect on the result. On
// false neither bits nor info has been touched.
bool CScreenView::capturePicture(std::vector<std::uint8_t>& bits, zuro::BitmapInfo& info, bool withInfo) {
    std::lock_guard lock(viewLock_);
    const int w = currentWidth_, h = currentHeight_;
    int outW = w, outH = h;
    if (!currentItem_.rawAspect) {
        const codec::ResolutionClass resolution = currentItem_.resolution();
        if (resolution.width > 0 && resolution.height > 0) {
            outW = resolution.width;
            outH = resolution.height;
        }
        // A height below half the width is doubled: 704x240 becomes 704x480 because 480 < 704,
        // while 352x240 stays, 480 not being below 352.
        if (outH * 2 < outW)
            outH *= 2;
    }
    if (w <= 0 || h <= 0 || outW <= 0 || outH <= 0 || current_.size() < yv12Size(w, h))
        return false;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    yuv420ToRgb24(w, current_.data(), h, rgb.data());
    // This image wraps rgb without copying it, so rgb must outlive it; the explicit w * 3 tells Qt
    // that the rows are not padded.
    const QImage picture(rgb.data(), w, h, w * 3, QImage::Format_BGR888);
    QImage out(outW, outH, QImage::Format_BGR888);
    {
        QPainter p(&out);
        if (outW == w && outH == h) {
            p.drawImage(0, 0, picture);
        } else {
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.drawImage(QRect(0, 0, outW, outH), picture);
        }
        if (withInfo)
            drawCaptureInfo(p, Rect{0, 0, outW, outH}, currentItem_);
    }
    zuro::initBitmapInfoHeader(info, 24, outW, outH);
    bottomUpBits(out, bits);
    return true;
}

// Locks viewLock_ again while capturePicture already holds it, which requires a recursive lock.
void CScreenView::drawCaptureInfo(QPainter& p, const Rect& r, const common::PlayFrameItem& item) {
    std::lock_guard lock(viewLock_);
    const Rect3d parts = draw3dRectParts(r);
    p.fillRect(parts.top.toQRect(), QColor(0xC8, 0xC8, 0xC8));
    p.fillRect(parts.left.toQRect(), QColor(0xC8, 0xC8, 0xC8));
    p.fillRect(parts.right.toQRect(), QColor(0xAA, 0xAA, 0xAA));
    p.fillRect(parts.bottom.toQRect(), QColor(0xAA, 0xAA, 0xAA));
    const Rect text = r.inset(5, 3, 5, 5);
    const int camera = item.frame.channel;
    // The title travels with the frame itself; string 10064 stands in when it is empty. Channels
    // count from 0, so channel 0 is shown as "1."
    QString title = recorderText(item.frame.extText, Frame::extTextLength);
    if (title.isEmpty())
        title = QString::fromStdString(loadStringCopy(10064));
    drawOutlinedText(p, font2_, QStringLiteral("%1. %2").arg(camera + 1).arg(title), text,
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine);
    const PackedTime time = item.frame.time.time;
    const std::string when = formatter_.formatDate(time) + " " + formatter_.formatTime(time);
    drawOutlinedText(p, font2_, QString::fromStdString(when), text,
                     Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine);
}

} // namespace Vorel
