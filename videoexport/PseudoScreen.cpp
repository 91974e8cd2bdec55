/*
 * Builds one export picture out of several cameras' frames. setup gives each camera in the mask a
 * cell, whose number is also its decoder channel; draw decodes a frame and paints it into that
 * cell of cells_image_; currentPicture copies the cells, lays the time over them and turns the
 * rows bottom-up into dib_. Painting only marks the output stale, and the next reader rebuilds it.
 * draw takes decodeLock_ and then, inside it, paintLock_, so code holding paintLock_ must not ask
 * for decodeLock_.
 */
#include "videoexport/PseudoScreen.h"

#include "display/CellFit.h"
#include "display/DecodeStep.h"
#include "display/TextCodec.h"
#include "media/base/PrimitiveTypes.h"
#include "media/codecs/DrVideoDecoderH264.h"
#include "media/codecs/DrVideoDecoderJPEG.h"
#include "media/codecs/DrVideoDecoderMLJPEG.h"
#include "media/codecs/DrVideoDecoderMPEG4.h"
#include "media/frame/CellMaskDrawing.h"
#include "media/picture/YuvPicture.h"
#include "videoexport/PreviewSink.h"

#include <QPainter>

#include <cstring>

namespace Vorel::savevideo {

namespace {

QRect qrect(const Rect& r) {
    return r.toQRect();
}

} // namespace

PseudoScreen::PseudoScreen() {
    // 0xFF means "no cell"; real cell numbers stay below maxCameras, so the two cannot collide.
    cellOfCamera_.fill(0xFF);
    font_ = QFont(QStringLiteral("DejaVu Sans"));
    font_.setPixelSize(11);
    font_.setWeight(QFont::DemiBold);
    font_.setStyleStrategy(QFont::NoAntialias);
    font_.setHintingPreference(QFont::PreferFullHinting);
}

PseudoScreen::~PseudoScreen() {
    stop();
}

int PseudoScreen::layoutCellCount(int layout) {
    const int side = layoutGridSide(layout);
    return side * side;
}

int PseudoScreen::layoutGridSide(int layout) {
    // Layouts 0 to 5 give sides 1 to 6; values outside are clamped to the nearest end.
    return layout < 0 ? 1 : (layout > 5 ? 6 : layout + 1);
}

int PseudoScreen::chooseLayout(int cameras) {
    int chosen = 5;
    // Walks down from the largest grid and keeps the last one that still fits. Five cameras: 36,
    // 25, 16 and 9 cells fit, 4 do not, so layout 2 is chosen.
    for (int l = 5; l >= 0; --l)
        if (layoutCellCount(l) >= cameras)
            chosen = l;
    return chosen;
}

int PseudoScreen::cellOfCamera(int camera) const {
    if (camera < 0 || camera >= maxCameras)
        return -1;
    // The size test matters after stop, which empties cells_ but leaves this table filled: old
    // entries then give -1 instead of an index past the end.
    const std::uint8_t c = cellOfCamera_[static_cast<std::size_t>(camera)];
    return c == 0xFF || c >= cells_.size() ? -1 : c;
}

Rect PseudoScreen::cellRect(int cell) const {
    std::lock_guard lock(paintLock_);
    return cell >= 0 && cell < static_cast<int>(cells_.size()) ? cells_[static_cast<std::size_t>(cell)].rect
                                                               : Rect{};
}

QString PseudoScreen::cellTitle(int cell) const {
    std::lock_guard lock(paintLock_);
    return cell >= 0 && cell < static_cast<int>(cells_.size()) ? cells_[static_cast<std::size_t>(cell)].title
                                                               : QString();
}

QImage PseudoScreen::cellsImage() const {
    std::lock_guard lock(paintLock_);
    return cells_image_.copy();
}

QImage PseudoScreen::outputImage() const {
    std::lock_guard lock(paintLock_);
    refreshOutput();
    return output_image_.copy();
}

// The caller must hold paintLock_; the mutex is not recursive, so this must not lock it again.
void PseudoScreen::refreshOutput() const {
    if (!outputStale_)
        return;
    outputStale_ = false;
    // While size, format and stride match, the rows are copied into the existing buffer, which
    // avoids an allocation per written picture.
    if (output_image_.size() == cells_image_.size() && output_image_.format() == cells_image_.format() &&
        output_image_.bytesPerLine() == cells_image_.bytesPerLine())
        std::memcpy(output_image_.bits(), cells_image_.constBits(),
                    static_cast<std::size_t>(cells_image_.sizeInBytes()));
    else
        output_image_ = cells_image_.copy();
    if (!outputHasTime_)
        return;
    QPainter o(&output_image_);
    drawOutlinedText(o, rect_.inset(5, 7, 5, 7), timeText(outputTime_),
                     Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine);
}

void PseudoScreen::createDecoders(int channels) {
    // The slot is the codec number by which draw picks its adapter, so this order must agree with
    // the cases there.
    adapters_[0] = std::make_unique<codec::DrVideoDecoderMLJPEG>(channels);
    adapters_[1] = std::make_unique<codec::DrVideoDecoderMPEG4>(channels);
    adapters_[2] = std::make_unique<codec::DrVideoDecoderJPEG>(channels);
    adapters_[3] = std::make_unique<codec::DrVideoDecoderH264>(channels);
    for (auto& a : adapters_) {
        for (int c = 0; c < channels; ++c)
            a->resetChannel(c);
        a->setSingleThread(-1, 1, true);
    }
}

bool PseudoScreen::setup(std::uint32_t mask, PreviewSink* owner, int width, int height,
                         const Rect& previewRect, bool floating, bool showPreview, bool livePreview) {
    // Checked before stop, so a refused call leaves a running setup as it was.
    if (mask == 0 || width <= 0 || height <= 0 || width > 4096 || height > 4096)
        return false;
    stop();
    cameraMask_ = mask;
    rect_ = Rect{0, 0, width, height};
    showPreview_ = showPreview;
    livePreview_.store(livePreview);
    cellOfCamera_.fill(0xFF);
    cameraCount_ = 0;
    // Cells are handed out without gaps in camera order: mask 0xA (cameras 1 and 3) gives them
    // cells 0 and 1.
    for (int c = 0; c < maxCameras; ++c)
        if (mask >> c & 1u)
            cellOfCamera_[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(cameraCount_++);
    layout_ = chooseLayout(cameraCount_);
    {
        std::lock_guard lock(decodeLock_);
        createDecoders(cameraCount_);
        decodeBuffer_ = {}; // grown to the cameras' picture by the first decode
    }
    {
        std::lock_guard lock(paintLock_);
        cells_.assign(static_cast<std::size_t>(layoutCellCount(layout_)), PseudoCameraView{});
        for (std::size_t i = 0; i < cells_.size(); ++i) {
            cells_[i].index = static_cast<int>(i);
            // A title by position first; the loop below renames the cells in use after their
            // camera. With mask 0xA, cell 0 starts as "1. Camera" and ends as "2. Camera".
            cells_[i].title = QStringLiteral("%1. Camera").arg(i + 1);
        }
        cells_image_ = QImage(width, height, QImage::Format_BGR888);
        output_image_ = QImage(width, height, QImage::Format_BGR888);
        cells_image_.fill(Qt::black);
        // The AVI writer's colour conversion (libswscale) reads its rows in vector steps that may run a
        // little past the picture's last byte: the buffer keeps room behind it, so such a read never meets an
        // unmapped page (a picture of whole pages, as 640 x 480, can end exactly at one).
        const std::size_t bytes =
            static_cast<std::size_t>(cells_image_.bytesPerLine()) * static_cast<std::size_t>(height);
        dib_.clear();
        // Reserved before assign, which then fits the capacity and does not reallocate, so the
        // slack stays behind the picture without counting in size().
        dib_.reserve(bytes + kReadSlack);
        dib_.assign(bytes, 0);
        layoutCells();
        for (int c = 0; c < maxCameras; ++c)
            if (mask >> c & 1u)
                cells_[cellOfCamera_[static_cast<std::size_t>(c)]].title =
                    QStringLiteral("%1. Camera").arg(c + 1);
    }
    preview_ = owner;
    if (preview_)
        preview_->createPreview(previewRect, floating, showPreview, livePreview);
    // Set last: draw and currentPicture refuse to work until everything above is in place.
    setUp_ = true;
    return true;
}

void PseudoScreen::layoutCells() {
    if (rect_.isEmpty())
        return;
    const int side = layoutGridSide(layout_);
    // The division drops a remainder, which the last column and row take up by ending at the
    // picture's own edge. 640 across 6 columns gives 106 each, and the last runs from 530 to 640.
    const int cw = rect_.width() / side, ch = rect_.height() / side;
    for (auto& c : cells_)
        c.active = false;
    QPainter p(&cells_image_);
    for (int r = 0; r < side; ++r)
        for (int k = 0; k < side; ++k) {
            PseudoCameraView& cell = cells_[static_cast<std::size_t>(r * side + k)];
            cell.rect.left = rect_.left + k * cw;
            cell.rect.top = rect_.top + r * ch;
            cell.rect.right = k == side - 1 ? rect_.right : rect_.left + (k + 1) * cw;
            cell.rect.bottom = r == side - 1 ? rect_.bottom : rect_.top + (r + 1) * ch;
            cell.active = true;
            p.fillRect(qrect(cell.rect), Qt::black);
            paintCellFrame(p, cell.rect);
        }
    p.end();
    // No frame has been painted in the new grid yet, so no time from an earlier export may show.
    outputHasTime_ = false;
    outputStale_ = true;
}

void PseudoScreen::paintCellFrame(QPainter& p, const Rect& r) const {
    const Rect3d parts = draw3dRectParts(r);
    p.fillRect(qrect(parts.top), QColor::fromRgb(frameLight));
    p.fillRect(qrect(parts.left), QColor::fromRgb(frameLight));
    p.fillRect(qrect(parts.right), QColor::fromRgb(frameDark));
    p.fillRect(qrect(parts.bottom), QColor::fromRgb(frameDark));
}

// Draws the text in black at the eight neighbouring positions, then in white on top, which leaves
// a one-pixel outline readable on any picture. save and restore keep the caller's font and pen.
void PseudoScreen::drawOutlinedText(QPainter& p, const Rect& r, const QString& text, int flags) const {
    p.save();
    p.setFont(font_);
    p.setBackgroundMode(Qt::TransparentMode);
    static constexpr int offsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0},
                                          {1, 1},   {0, 1},  {-1, 1}, {-1, 0}};
    p.setPen(QColor(0, 0, 0));
    for (const auto& o : offsets)
        p.drawText(qrect(r.translated(o[0], o[1])), flags, text);
    p.setPen(QColor(255, 255, 255));
    p.drawText(qrect(r), flags, text);
    p.restore();
}

QString PseudoScreen::timeText(PackedTime t) {
    if (!t.isValid())
        return QString();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", t.year(), t.month(), t.day(), t.hour(),
                             t.minute(), t.second());
}

// NotDrawn also comes back after a successful decode when paint is false, so the result alone does
// not tell a skipped item from a decoded-only one.
int PseudoScreen::draw(const FrameItemNode& item, int camera, bool paint) {
    if (!setUp_ || camera < 0 || camera >= maxCameras || cellOfCamera(camera) < 0)
        return NotDrawn;
    int w = 0, h = 0;
    bool rawAspect = false;
    {
        std::lock_guard lock(decodeLock_);
        const int channel = cellOfCamera(camera);
        const Frame& f = item.frame;
        const std::uint8_t* data = f.data;
        const std::size_t size = data ? f.size : 0;
        const long offset = item.facts.payloadOffset;
        // A payload that starts at or past the end of the data is no picture.
        if (!data || offset < 0 || static_cast<std::size_t>(offset) >= size)
            return DecodeFailed;
        // Rounds odd sizes up to even, as 4:2:0 chroma covers two pixels each way: 705 becomes
        // 706, 704 stays.
        const int fw = (f.extWord1 + 1) & ~1, fh = (f.extWord2 + 1) & ~1;
        int kind = item.facts.hints.codec;
        if (kind < 0 || kind > 3)
            kind = 1; // the MPEG-4 adapter refuses what it cannot decode
        codec::DrVideoDecoder& decoder = *adapters_[static_cast<std::size_t>(kind)];
        // The request is filled afresh for each attempt, because it also carries results: width
        // and height are read back from it after the decode.
        auto makeRequest = [&] {
            request_ = codec::DecodeRequest{};
            request_.data = data + offset;
            request_.length = static_cast<std::int32_t>(size - static_cast<std::size_t>(offset));
            request_.channel = static_cast<std::uint16_t>(channel);
            request_.outputKind = codec::DecodeRequest::kOutputYv12;
            request_.width = static_cast<std::uint16_t>(fw);
            request_.height = static_cast<std::uint16_t>(fh);
            request_.progressive = item.facts.hints.progressive;
            request_.interlaced = item.facts.hints.interlaced;
            request_.methodOverride = -1;
            if (kind == 0)
                request_.sizeCode = static_cast<std::uint16_t>(mlJpegSizeCode(fh, fw));
        };
        switch (kind) {
        case 3:
            // Taken from key frames only; other frames leave the channel's setting untouched.
            if (f.type == FrameType::KEY)
                decoder.setStackedFields(channel, item.facts.hints.stackedFields != 0);
            break;
        case 1:
            decoder.setMpeg4Switch(channel, item.facts.hints.mpeg4Switch != 0);
            break;
        case 0:
            decoder.setFieldPair(item.facts.hints.fieldPair != 0);
            break;
        default:
            break;
        }
        decoder.setSpecialFrame(channel, item.facts.hints.frameKind == 3);
        decoder.setFrameType(channel, f.type);
        makeRequest();
        bool ok = decodeGrowingOnce(decoder, request_, decodeBuffer_);
        // Codec 3 alone gets a second attempt, with a new request but the same channel and buffer.
        if (!ok && kind == 3) {
            makeRequest();
            ok = decodeGrowingOnce(decoder, request_, decodeBuffer_);
        }
        if (!ok)
            return DecodeFailed;
        // The decoded size replaces the one asked for and is what the masks and the scaling must
        // use.
        w = request_.width;
        h = request_.height;
        // Masks go onto the picture at its decoded size, before scaling, so they shrink or grow
        // with it.
        codec::drawCellMasks(item.facts.cellMasks, decodeBuffer_.data(), w, h);
        rawAspect = item.facts.hints.rawAspect != 0;
        if (!paint)
            return NotDrawn;
        // Still under decodeLock_, since drawPicture reads decodeBuffer_, which the next decode
        // overwrites.
        drawPicture(item, camera, decodeBuffer_.data(), w, h, rawAspect);
    }
    return Decoded;
}

bool PseudoScreen::drawPicture(const FrameItemNode& item, int camera, const std::uint8_t* picture, int w,
                               int h, bool rawAspect) {
    std::lock_guard lock(paintLock_);
    const int cell = cellOfCamera(camera);
    if (cell < 0 || !cells_[static_cast<std::size_t>(cell)].active || w <= 0 || h <= 0 || !picture)
        return false;
    PseudoCameraView& view = cells_[static_cast<std::size_t>(cell)];
    const Rect target = fitPictureRect(h, w, view.rect, rawAspect);
    QPainter p(&cells_image_);
    // The whole cell is blacked first; otherwise a fitted picture that leaves margins would show
    // the previous frame beside it.
    p.fillRect(qrect(view.rect), Qt::black);
    bool drawn = false;
    if (!target.isEmpty()) {
        rgbBuffer_.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
        yuv420ToRgb24(w, picture, h, rgbBuffer_.data());
        const int tw = target.width(), th = target.height();
        scaledBuffer_.resize(static_cast<std::size_t>(tw) * static_cast<std::size_t>(th) * 3);
        resizeRgb24(rgbBuffer_.data(), w, h, scaledBuffer_.data(), tw, th,
                    smooth_.load() ? primInterLinear : primInterNN);
        // The image wraps scaledBuffer_ without copying, so the buffer must not change before
        // drawImage. The stride is passed because these rows are unpadded: 101 pixels take 303
        // bytes, not the 304 of a 4-byte aligned row.
        const QImage scaled(scaledBuffer_.data(), tw, th, tw * 3, QImage::Format_BGR888);
        p.drawImage(target.left, target.top, scaled);
        drawn = true;
    }
    const Frame& f = item.frame;
    const QString own = recorderText(f.extText, Frame::extTextLength);
    // The recorder's own text wins, prefixed with the frame's channel counted from 1; without it
    // the cell's title from setup is used.
    const QString title = own.isEmpty() ? view.title : QStringLiteral("%1. %2").arg(f.channel + 1).arg(own);
    drawOutlinedText(p, view.rect.inset(3, 1, 3, 3), title,
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine);
    // Painted after picture and title, so neither can cover the cell's border.
    paintCellFrame(p, view.rect);
    p.end();
    // Each painted frame overwrites this, so the output shows the time of the last one painted,
    // whichever camera it came from.
    outputTime_ = f.time.time;
    outputHasTime_ = true;
    outputStale_ = true;
    return drawn;
}

std::size_t PseudoScreen::pictureBytes() const {
    std::lock_guard lock(paintLock_);
    return dib_.size();
}

// The returned pointer leads into dib_: the next call overwrites the bytes, and setup or stop ends
// its validity. The caller reads it without the lock.
const std::uint8_t* PseudoScreen::currentPicture() {
    if (!setUp_)
        return nullptr;
    QImage previewCopy;
    {
        std::lock_guard lock(paintLock_);
        refreshOutput();
        // Format_BGR888 rows are 4-byte aligned already: the DIB is the rows in reverse order.
        const int h = output_image_.height();
        const std::size_t stride = static_cast<std::size_t>(output_image_.bytesPerLine());
        // At 640 x 480 the stride is 1,920, so the top row, y = 0, lands at 479 * 1,920 = 919,680.
        for (int y = 0; y < h; ++y)
            std::memcpy(dib_.data() + static_cast<std::size_t>(h - 1 - y) * stride,
                        output_image_.constScanLine(y), stride);
        // The copy is made under the lock but handed over after its release, so a slow preview
        // does not hold up others waiting for the cells.
        if (livePreview_.load() && preview_ && preview_->previewShown())
            previewCopy = cells_image_.copy();
    }
    if (!previewCopy.isNull())
        preview_->previewPicture(std::move(previewCopy));
    return dib_.data();
}

void PseudoScreen::showPreview(bool on) {
    showPreview_ = on;
    if (setUp_ && preview_)
        preview_->setPreviewShown(on);
}

void PseudoScreen::setLivePreview(bool on) {
    livePreview_.store(on);
    if (setUp_ && preview_) {
        preview_->setPreviewDrawEnabled(on);
        // Sends the present cells at once, so the preview need not wait for the next written
        // picture.
        if (on)
            preview_->previewPicture(cellsImage());
    }
}

// May run repeatedly, as setup and the destructor both call it: the preview is destroyed only if a
// setup had completed. The two locks are taken one after the other, never nested, which keeps
// clear of draw's lock order.
void PseudoScreen::stop() {
    const bool wasSetUp = setUp_;
    setUp_ = false;
    if (wasSetUp && preview_)
        preview_->destroyPreview();
    preview_ = nullptr;
    {
        std::lock_guard lock(decodeLock_);
        for (auto& a : adapters_)
            a.reset();
        decodeBuffer_ = {};
    }
    std::lock_guard lock(paintLock_);
    cells_.clear();
    rgbBuffer_ = {};
    scaledBuffer_ = {};
    dib_ = {};
}

} // namespace Vorel::savevideo
