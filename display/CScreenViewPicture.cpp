// CScreenView: the current picture and drawing a frame into its cell.
#include "display/CScreenView.h"
#include "platform/Yv12Layout.h"

#include "display/CellFit.h"
#include "display/ViewState.h"
#include "media/frame/ResolutionClass.h"
#include "media/picture/YuvPicture.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace Vorel {

// Takes the picture by swapping, so no pixels are copied and the caller gets a used buffer back.
// If current_ holds A kept for a cell whose record holds B, and C arrives, the record ends with A,
// current_ with C and the caller with B. A null picture changes the item alone; the stored size
// still describes current_.
void CScreenView::setCurrent(PictureBytes* picture, const common::PlayFrameItem& item) {
    std::lock_guard lock(viewLock_);
    if (picture) {
        // The kept current picture moves into its cell's record; the record's old buffer goes on to the
        // decoder with the previous one.
        if (keptInCurrent_ >= 0) {
            lastPictures_[static_cast<std::size_t>(keptInCurrent_)].buffer.swap(current_);
            keptInCurrent_ = -1;
        }
        current_.swap(*picture);
        currentWidth_ = item.frame.extWord1;
        currentHeight_ = item.frame.extWord2;
    }
    currentItem_ = item;
}

// Hides where a cell's last picture lives: in current_ while keptInCurrent_ names the cell,
// otherwise in the cell's own buffer. The pointer is good only until that buffer is swapped or
// replaced, so callers hold viewLock_ while using it.
const std::uint8_t* CScreenView::keptBits(int cell) const {
    if (cell == keptInCurrent_)
        return current_.empty() ? nullptr : current_.data();
    const PictureBytes& buffer = lastPictures_[static_cast<std::size_t>(cell)].buffer;
    return buffer.empty() ? nullptr : buffer.data();
}

// Gives the cell that relies on current_ a copy of its own. A copy is needed here, not the swap of
// setCurrent, because current_ goes on being the current picture.
void CScreenView::keepCurrentApart() {
    if (keptInCurrent_ < 0)
        return;
    LastPicture& keep = lastPictures_[static_cast<std::size_t>(keptInCurrent_)];
    keptInCurrent_ = -1;
    const std::size_t bytes = yv12Size(keep.width, keep.height);
    if (keep.buffer.size() != bytes + 1024)
        PictureBytes(bytes + 1024).swap(keep.buffer);
    // The length is limited by both buffers, since current_ may be smaller than the recorded size
    // asks for.
    std::memcpy(keep.buffer.data(), current_.data(), std::min(bytes, current_.size()));
}

common::PlayFrameItem CScreenView::currentItem() const {
    std::lock_guard lock(viewLock_);
    return currentItem_;
}

// Hands out exactly the picture's bytes, without any room the buffer has beyond them. On false the
// output arguments keep their old values.
bool CScreenView::copyCurrentPicture(std::vector<std::uint8_t>& picture, int& width, int& height) const {
    std::lock_guard lock(viewLock_);
    const std::size_t bytes = yv12Size(currentWidth_, currentHeight_);
    if (currentWidth_ <= 0 || currentHeight_ <= 0 || current_.size() < bytes)
        return false;
    picture.assign(current_.begin(), current_.begin() + static_cast<std::ptrdiff_t>(bytes));
    width = currentWidth_;
    height = currentHeight_;
    return true;
}

// The current picture is used only if its buffer is large enough and the item's size matches the
// size stored with it. They can differ after setCurrent without a picture; drawPicture then gets
// null and shows the cell's kept picture instead.
void CScreenView::drawCurrent(bool decoded) {
    std::lock_guard lock(viewLock_);
    const bool usable = decoded && currentWidth_ > 0 && currentHeight_ > 0 &&
                        current_.size() >= yv12Size(currentWidth_, currentHeight_) &&
                        currentItem_.frame.extWord1 == currentWidth_ &&
                        currentItem_.frame.extWord2 == currentHeight_;
    drawPicture(usable ? current_.data() : nullptr, currentItem_, usable);
}

// While playing, the next frame brings the change to the screen by itself, so nothing is drawn
// here.
void CScreenView::redrawCurrentUnlessPlaying() {
    if (isPlaying())
        return;
    std::lock_guard lock(viewLock_);
    if (currentItem_.frame.channel < 32)
        drawCurrent(true);
}

void CScreenView::eraseCell(const Rect& r) {
    ddraw_.erasePicture(r);
}

// Draws one picture into one cell: picks the source part, applies image processing, fits the
// destination, then blacks out the cell if needed. w and h are the size of the pixel data, classW
// and classH the size used for the proportions. Zoom and processing apply only in the full layout
// and with zoomAllowed.
void CScreenView::drawCellPicture(int cell, const std::uint8_t* picture, int w, int h, int classW, int classH,
                                  const common::PlayFrameItem& item, bool zoomAllowed) {
    const Rect cellArea = cellRect(cell);
    if (cellArea.isEmpty() || w <= 0 || h <= 0 || !picture)
        return;
    Rect source{0, 0, w, h};
    Rect destination;
    const bool full = screen_.current->id == kFormatFull && zoomAllowed;
    const bool actualSizeZoom = full && zoomed_ && zoomFinder_.zoomOn;
    if (full && zoomed_) {
        if (actualSizeZoom) {
            zoomFinder_.setView(zuro::Rect{cellArea.left, cellArea.top, cellArea.right, cellArea.bottom}, w,
                                h);
            const zuro::Rect& s = zoomFinder_.sourceRect;
            const zuro::Rect& d = zoomFinder_.destRect;
            source = Rect{s.left, s.top, s.right, s.bottom};
            destination = Rect{d.left, d.top, d.right, d.bottom};
        } else {
            // A source that is not half the picture belongs to another picture size and starts
            // over: after 704x480, a 352x240 picture finds a width of 352 instead of 176 and gets
            // 0, 0, 176, 120.
            if (doubleZoomSrc_.width() != w / 2 || doubleZoomSrc_.height() != h / 2)
                doubleZoomSrc_ = Rect{0, 0, w / 2, h / 2};
            source = doubleZoomSrc_;
        }
    }
    // Image processing works on a copy, so the current picture stays as decoded.
    const ViewState& state = viewState();
    if (full && state.imageProcessing) {
        const std::size_t bytes = yv12Size(w, h);
        // If no work buffer can be had, the picture is drawn unprocessed.
        if (std::uint8_t* work = work_.reserve(
                static_cast<std::uint32_t>(std::max<std::size_t>(bytes, std::size_t(w) * h * 2)))) {
            std::memcpy(work, picture, bytes);
            // 127 is neutral, so a setting of 137 adds 10 and 117 takes 10 away. Brightness runs
            // first, then blur, then sharpening, each on the result of the one before.
            if (state.brightness != 127)
                adjustBrightness(state.brightness - 127, work, w, h);
            if (state.blur)
                blurYuv420(work, w, h, work);
            if (state.sharpen)
                sharpenYuv420(work, w, h, work);
            picture = work;
        }
    }
    if (!actualSizeZoom) {
        // Mode 4 stretches over the whole cell. The other modes fit the coded size when rawAspect
        // is set and the class size when not. The actual-size zoom already has its destination
        // from the finder.
        if (aspectMode_ == 4) {
            destination = cellArea;
        } else if (item.rawAspect) {
            destination = fitCellRect(w, h, cellArea, aspectMode_, true);
        } else {
            destination = fitCellRect(classW, classH, cellArea, aspectMode_, false);
        }
    }
    if (destination.isEmpty())
        return;
    // A smaller picture after a larger one: the cell is blacked out so no border of the old one stays.
    Size& drawn = drawnSize_[static_cast<std::size_t>(cell)];
    // Mode 4 covers the cell completely and needs no erasing, except under the actual-size zoom.
    // Setting a drawnSize_ entry to an empty Size elsewhere forces this erase for the next
    // picture.
    if ((aspectMode_ != 4 || actualSizeZoom) && (drawn.width != classW || drawn.height != classH)) {
        drawn = Size{classW, classH};
        eraseCell(cellArea);
    }
    ddraw_.drawPicture(picture, w, h, destination, source);
}

void CScreenView::drawFill(const PictureBytes* picture, const common::PlayFrameItem& item) {
    std::lock_guard lock(viewLock_);
    const int w = item.frame.extWord1, h = item.frame.extWord2;
    // A missing or too small picture blanks the camera's cell. The return skips the count below
    // because blankCameraCell does its own.
    if (picture == nullptr || w <= 0 || h <= 0 || picture->size() < yv12Size(w, h)) {
        blankCameraCell(item.frame.channel);
        return;
    }
    if (created_ && screen_.current && screen_.current->cellCount == 1 &&
        cellCamera(0) == item.frame.channel) {
        // The single view's one picture (a camera enlarged while not playing) is the current one, which
        // zoom, image processing and saving work on; the shown time stays.
        PictureBytes copy(*picture);
        // setCurrent swaps its argument away, so the const input has to be copied first.
        setCurrent(&copy, item);
        drawPicture(current_.data(), currentItem_, true, true);
    } else {
        drawPicture(picture->data(), item, true, true);
    }
    cellsFilled_.fetch_add(1, std::memory_order_relaxed);
}

void CScreenView::blankCameraCell(int camera) {
    std::lock_guard lock(viewLock_);
    if (!created_ || !screen_.current || camera < 0 || camera >= 32)
        return;
    const int cell = screen_.current->cameraToCell[static_cast<std::size_t>(camera)];
    if (cell < 0 || cell >= screen_.current->cellCount)
        return;
    const bool enlarged = screen_.current->id == kFormat32x1 && cell == screen_.current->enlargedCell;
    LastPicture& keep = lastPictures_[static_cast<std::size_t>(cell)];
    // The mark must go along with the record, or keptBits would still return current_ for this
    // cell and a later redraw would bring the old picture back.
    if (keptInCurrent_ == cell)
        keptInCurrent_ = -1;
    keep = LastPicture{};
    drawnSize_[static_cast<std::size_t>(cell)] = Size{};
    eraseCell(cellRect(cell));
    if (enlarged)
        eraseCell(cellRect(ScreenFormat_32x1::kEnlarged));
    if (QImage* dc = ddraw_.getDC(cellRect(cell))) {
        QPainter p(dc);
        drawCellTitle(p, cell, true);
        if (enlarged)
            drawCellTitle(p, ScreenFormat_32x1::kEnlarged, true);
    }
    if (enlarged)
        ddraw_.present(cellRect(ScreenFormat_32x1::kEnlarged));
    ddraw_.present(cellRect(cell));
    drawTimeBarIfStale();
    cellsFilled_.fetch_add(1, std::memory_order_relaxed);
}

// Paints the time bar only when the current time differs from the one last drawn. The image is
// requested with 8 extra rows above and below, for text that reaches past the bar.
void CScreenView::drawTimeBarIfStale() {
    std::lock_guard lock(viewLock_);
    const PackedTime time = currentSpot_.time;
    if (!created_ || time.value() == lastDrawnTime_.value())
        return;
    if (QImage* dc = ddraw_.getDC(Rect{0, timeBarRect_.top - 8, area_.width(), timeBarRect_.bottom + 8})) {
        QPainter p(dc);
        drawTimeBar(p, time, true);
    }
    lastDrawnTime_ = time;
    ddraw_.present(timeBarRect_);
}

// Refreshes the text for the shown picture when new text arrives. Text later than that picture is
// ignored, as are calls during fast play or without a valid current time. A single cell gets the
// overlay; with more cells the text window's camera is fed instead.
void CScreenView::textInArrived(const Spot& time) {
    std::lock_guard lock(viewLock_);
    if (!created_ || !screen_.current || !textInOverlay_ || isFastPlay() || !currentSpot_.isValid() ||
        currentSpot_ < time)
        return;
    if (screen_.current->cellCount != 1) {
        int camera = -1;
        {
            // The camera is copied under its own lock, which is released before feedTextInWindow
            // runs. This lock is taken inside viewLock_; taking the two in the opposite order
            // elsewhere could deadlock.
            std::lock_guard windowLock(textInWindowLock_);
            camera = textInWindowCamera_;
        }
        feedTextInWindow(camera);
        return;
    }
    const int camera = cellCamera(0);
    if (camera < 0 || camera >= 32 || textIn_.marker(camera) == 0)
        return;
    const Rect cell = cellRect(0);
    if (QImage* dc = ddraw_.getDC(Rect{0, std::max(0, cell.top - 8), area_.width(), cell.bottom + 8})) {
        QPainter p(dc);
        drawTextInOverlay(p, false);
    }
    ddraw_.present(cell);
}

// Shows a frame in its camera's cell, paints what changed of the OSD, presents the touched areas
// and finally records the picture for later redraws. Cameras outside the current layout are
// ignored before any state changes. keepClock leaves the current time alone, as drawFill needs.
void CScreenView::drawPicture(const std::uint8_t* picture, const common::PlayFrameItem& item, bool decoded,
                              bool keepClock) {
    const int camera = item.frame.channel;
    if (camera == 255 || camera >= 32)
        return;
    std::lock_guard lock(viewLock_);
    if (!created_ || !screen_.current)
        return;
    const int cell = screen_.current->cameraToCell[static_cast<std::size_t>(camera)];
    if (cell < 0 || cell >= screen_.current->cellCount)
        return;

    int w = item.frame.extWord1, h = item.frame.extWord2;
    const codec::ResolutionClass resolution = item.resolution();
    int classW = resolution.width > 0 ? resolution.width : w;
    int classH = resolution.height > 0 ? resolution.height : h;
    const LastPicture& last = lastPictures_[static_cast<std::size_t>(cell)];
    // Without a decoded picture the cell's last one is drawn with its own recorded sizes, not
    // those of the new item. If there is none, drawCellPicture does nothing, but title and time
    // are still updated.
    if (!decoded) {
        picture = keptBits(cell);
        w = last.width;
        h = last.height;
        classW = last.classWidth;
        classH = last.classHeight;
    }
    drawCellPicture(cell, picture, w, h, classW, classH, item, true);

    // OSD: title and time where they changed. The time bar shows the shown frame's time; a fill's picture
    // draws it too where it is not drawn (a layout redraw erased it).
    if (!keepClock)
        currentSpot_ = item.frame.time;
    const PackedTime time = currentSpot_.time;
    const bool timeChanged = time.value() != lastDrawnTime_.value();
    TitleRecord& title = titles_[static_cast<std::size_t>(camera)];
    const bool titleChanged = !title.known || title.camera != camera ||
                              std::strncmp(title.title, item.frame.extText, Frame::extTextLength) != 0;
    if (titleChanged) {
        std::memset(title.title, 0, sizeof title.title);
        // The frame's text may fill its field without a terminator, so its length is limited by
        // strnlen; the memset before it clears the rest of a longer old title.
        std::memcpy(title.title, item.frame.extText, strnlen(item.frame.extText, Frame::extTextLength));
        title.camera = camera;
        title.known = true;
    }
    const bool single = screen_.current->cellCount == 1;
    const bool enlarged = screen_.current->id == kFormat32x1 && cell == screen_.current->enlargedCell;
    const bool overlay = textInOverlay_ && !isFastPlay() && single && textIn_.marker(camera) != 0;
    // The OSD is painted only where something changed; most frames leave it as it is. The rows told to
    // the renderer cover what is painted (text a few rows past its rectangle included).
    if (titleChanged || timeChanged || overlay) {
        // Starts as an empty range, so the first cover call sets both ends. With a height of 600
        // and a time bar from 560 to 580, the margin of 8 gives rows 552 to 588.
        int top = area_.height(), bottom = 0;
        auto cover = [&](const Rect& r, int margin) {
            top = std::min(top, r.top - margin);
            bottom = std::max(bottom, r.bottom + margin);
        };
        if (titleChanged)
            cover(cellRect(cell), 0);
        if (enlarged && titleChanged)
            cover(cellRect(ScreenFormat_32x1::kEnlarged), 0);
        if (timeChanged)
            cover(timeBarRect_, 8);
        if (overlay)
            cover(cellRect(0), 8);
        if (QImage* dc = ddraw_.getDC(Rect{0, top, area_.width(), bottom})) {
            QPainter p(dc);
            if (titleChanged)
                drawCellTitle(p, cell, true);
            if (timeChanged) {
                drawTimeBar(p, time, true);
                // Set only once the bar has been painted; if getDC gives no image, the next
                // picture tries again.
                lastDrawnTime_ = time;
            }
            if (overlay)
                drawTextInOverlay(p, false);
            if (enlarged && titleChanged)
                drawCellTitle(p, ScreenFormat_32x1::kEnlarged, true);
        }
    }
    if (textInOverlay_ && !single && !isFastPlay())
        feedTextInWindow(camera);

    if (enlarged) {
        drawCellPicture(ScreenFormat_32x1::kEnlarged, picture, w, h, classW, classH, item, false);
        ddraw_.present(cellRect(ScreenFormat_32x1::kEnlarged));
    }
    ddraw_.present(cellRect(cell));
    if (timeChanged)
        ddraw_.present(timeBarRect_);
    ddraw_.present(stateIconRect_);

    if (decoded && picture && w > 0 && h > 0) {
        LastPicture& keep = lastPictures_[static_cast<std::size_t>(cell)];
        // The pointer tells whether the picture is current_ itself, which then needs no copy.
        // setCurrent clears the mark for each new picture, so the copy for another cell happens
        // only when the same picture is drawn in a different cell.
        if (picture == current_.data()) {
            // The current picture is kept where it is (see setCurrent); a cell that kept it before gets
            // its own copy first.
            if (keptInCurrent_ != cell)
                keepCurrentApart();
            keptInCurrent_ = cell;
        } else {
            // The cell now gets a picture from elsewhere, so it must stop pointing at current_, or
            // keptBits would return the older one.
            if (keptInCurrent_ == cell)
                keptInCurrent_ = -1;
            const std::size_t bytes = yv12Size(w, h);
            // Sized to the camera's picture (and a little room for readers working in wide steps).
            if (keep.buffer.size() != bytes + 1024)
                PictureBytes(bytes + 1024).swap(keep.buffer);
            std::memcpy(keep.buffer.data(), picture, bytes);
        }
        keep.width = w;
        keep.height = h;
        keep.classWidth = classW;
        keep.classHeight = classH;
        // Redraws compare this with the cell's camera, so a picture is not shown under another
        // camera after the layout changes.
        keep.camera = camera;
        keep.rawAspect = item.rawAspect;
    }
}

// Brings back the cells' last pictures without new frames. Cells with nothing kept, or with a
// picture of another camera, are skipped, and the current time is not changed.
void CScreenView::redrawKeptPictures() {
    std::lock_guard lock(viewLock_);
    if (!created_ || !screen_.current)
        return;
    for (int cell = 0; cell < screen_.current->cellCount; ++cell) {
        const LastPicture& last = lastPictures_[static_cast<std::size_t>(cell)];
        const std::uint8_t* kept = keptBits(cell);
        if (!kept || last.camera < 0 || last.camera != cellCamera(cell))
            continue;
        common::PlayFrameItem item;
        item.rawAspect = last.rawAspect;
        drawCellPicture(cell, kept, last.width, last.height, last.classWidth, last.classHeight, item, true);
        ddraw_.present(cellRect(cell));
    }
    // The enlarged cell of the 32-camera layout shows its small cell's picture again too.
    if (screen_.current->id == kFormat32x1)
        drawEnlargedFromKept();
    drawTimeBarIfStale();
}

} // namespace Vorel
