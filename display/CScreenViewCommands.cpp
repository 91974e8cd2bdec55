// CScreenView: the commands of the UI thread (mouse, layouts and pages, zoom, aspect, draw mode, full
// screen).
#include "display/CScreenView.h"

#include "display/PictureArea.h"
#include "display/PlaybackOwner.h"
#include "display/ViewState.h"
#include "media/model/SetupManager.h"

#include <QPainter>

namespace Vorel {

// Clears both flags together: zoomed_ turns zoom on at all, and zoomOn picks the finder's
// actual-size view over the half-size source rectangle.
void CScreenView::zoomOff() {
    zoomed_ = false;
    zoomFinder_.zoomOn = false;
}

// Toggles between the full layout and the one before it. The lock is dropped before redrawLayout
// and the call to the owner, and a click that hits no cell or no camera leaves without a redraw.
void CScreenView::onDoubleClick(int x, int y) {
    {
        std::lock_guard lock(viewLock_);
        if (!screen_.current)
            return;
        if (screen_.current->id == kFormatFull) {
            screen_.selectFormat(screen_.previousFormatId, -1);
            zoomOff();
        } else {
            const int cell = screen_.current->cellAt(ScreenPoint{x, y});
            if (cell < 0)
                return;
            // The enlarged cell has no camera of its own here; it stands for the small cell it
            // mirrors, so the camera is looked up through enlargedCell.
            const int camera = cell == ScreenFormat_32x1::kEnlarged && screen_.current->id == kFormat32x1
                                   ? cellCamera(screen_.current->enlargedCell)
                                   : cellCamera(cell);
            if (camera < 0)
                return;
            const ScreenFormatSetup& full = screen_.setup.byId(kFormatFull);
            int page = -1;
            // Each page of the full layout shows one camera, so the page is found by its first
            // entry. A camera on none of the pages leaves the layout as it was.
            for (int p = 0; p < full.pageCount; ++p)
                if (full.pageCameras[static_cast<std::size_t>(p)][0] == camera) {
                    page = p;
                    break;
                }
            if (page < 0)
                return;
            screen_.selectFormat(kFormatFull, page);
        }
    }
    redrawLayout();
    if (owner_)
        owner_->visibleChannels(screen_.current->cameraMask());
}

// The stored position is where a drag starts; onMouseMove measures its first step from it. In the
// 32-camera layout a click on a small cell with a camera also makes that cell the enlarged one.
void CScreenView::onMouseDown(int x, int y) {
    std::lock_guard lock(viewLock_);
    lastMouseX_ = x;
    lastMouseY_ = y;
    if (screen_.current && screen_.current->id == kFormat32x1) {
        const int cell = screen_.current->cellAt(ScreenPoint{x, y});
        if (cell >= 0 && cell < ScreenFormat_32x1::kEnlarged && cellCamera(cell) >= 0 &&
            cell != screen_.current->enlargedCell) {
            screen_.current->enlargedCell = cell;
            // While playing the camera's next picture fills it; otherwise its kept picture does now.
            if (!isPlaying())
                drawEnlargedFromKept();
        }
    }
}

// Repaints the big cell from the picture kept for the chosen small cell. It takes no lock itself,
// so callers hold viewLock_.
void CScreenView::drawEnlargedFromKept() {
    if (!created_ || !screen_.current || screen_.current->id != kFormat32x1)
        return;
    const int cell = screen_.current->enlargedCell;
    const Rect big = cellRect(ScreenFormat_32x1::kEnlarged);
    const LastPicture& last = lastPictures_[static_cast<std::size_t>(cell)];
    const std::uint8_t* kept = keptBits(cell);
    eraseCell(big);
    drawnSize_[ScreenFormat_32x1::kEnlarged] = Size{};
    // The kept picture counts only if it came from the camera the cell shows now; after a change
    // of page or layout the record may belong to another one, and the big cell then stays black
    // with its title.
    if (kept && last.camera >= 0 && last.camera == cellCamera(cell)) {
        // An otherwise default item is enough, because rawAspect is the one field drawCellPicture
        // reads from it.
        common::PlayFrameItem item;
        item.rawAspect = last.rawAspect;
        drawCellPicture(ScreenFormat_32x1::kEnlarged, kept, last.width, last.height, last.classWidth,
                        last.classHeight, item, false);
    }
    if (QImage* dc = ddraw_.getDC(big)) {
        QPainter p(dc);
        drawCellTitle(p, ScreenFormat_32x1::kEnlarged, true);
    }
    ddraw_.present(big);
}

// Pans the zoomed picture. The finder handles the actual-size view; the other zoom shifts
// doubleZoomSrc_ within the picture. The last position moves on after each step, so every call
// applies just the new distance.
void CScreenView::onMouseMove(bool leftButtonOnly, int x, int y) {
    {
        std::lock_guard lock(viewLock_);
        if (!zoomed_ || !leftButtonOnly)
            return;
        const int dx = x - lastMouseX_, dy = y - lastMouseY_;
        if (zoomFinder_.zoomOn) {
            zoomFinder_.drag(dx, dy);
        } else {
            const int w = currentItem_.frame.extWord1, h = currentItem_.frame.extWord2;
            const int aw = std::max(1, area_.width()), ah = std::max(1, area_.height());
            Rect& s = doubleZoomSrc_;
            // Screen distance is scaled to picture pixels and negated so that the picture follows
            // the pointer: with w = 704, an area 1408 wide and dx = 10, the source moves left by
            // 5. aw and ah are at least 1 to keep the division valid.
            s = s.translated(-(w * dx / aw), -(h * dy / ah));
            // At an edge the rectangle is set back to the half that touches it, so it keeps its
            // size instead of being cut.
            if (s.left < 0)
                s = Rect{0, s.top, w / 2, s.bottom};
            if (s.top < 0)
                s = Rect{s.left, 0, s.right, h / 2};
            if (s.right > w)
                s = Rect{w / 2, s.top, w, s.bottom};
            if (s.bottom > h)
                s = Rect{s.left, h / 2, s.right, h};
        }
        lastMouseX_ = x;
        lastMouseY_ = y;
    }
    redrawCurrentUnlessPlaying();
}

void CScreenView::nextFormat() {
    {
        std::lock_guard lock(viewLock_);
        if (!screen_.current)
            return;
        // From the full layout the step is counted from the layout that was shown before it, not
        // from the full layout's own place in the list.
        if (screen_.current->id == kFormatFull)
            screen_.selectFormat(screen_.previousFormatId, -1);
        zoomOff();
        ScreenFormat* next = screen_.current->next;
        // The end of the list, or a layout beyond 4x4 when there are not many cameras, wraps round
        // to the first usable one.
        if (!next || (next->id > kFormat4x4 && !screen_.manyCameras))
            next = screen_.usableFormats;
        if (next)
            screen_.selectFormat(next->id, -1);
    }
    redrawLayout();
}

void CScreenView::previousPage() {
    {
        std::lock_guard lock(viewLock_);
        if (!screen_.current)
            return;
        zoomOff();
        if (screen_.current->id != kFormat32x1) {
            ScreenFormatSetup& s = screen_.setup.byId(screen_.current->id);
            // Page 0 wraps to the last page: with 4 pages the order is 0, 3, 2, 1. The 32-camera
            // layout has no paging here, but its zoom is still switched off and the layout
            // redrawn.
            const int page = s.currentPage == 0 ? s.pageCount - 1 : s.currentPage - 1;
            screen_.setPage(page);
            if (screen_.listener)
                screen_.listener->formatChanged(screen_.current->id);
        }
    }
    redrawLayout();
}

void CScreenView::setZoom(bool zoomed, bool actualSize) {
    {
        std::lock_guard lock(viewLock_);
        zoomFinder_.zoomOn = zoomed && actualSize;
        zoomFinder_.keepView = actualSize;
        zoomed_ = zoomed;
        // The half-size zoom starts in the top left quarter; a 704x480 picture gives a source of
        // 0, 0, 352, 240.
        if (zoomed && !actualSize)
            doubleZoomSrc_ = Rect{0, 0, currentItem_.frame.extWord1 / 2, currentItem_.frame.extWord2 / 2};
    }
    redrawLayout();
    redrawCurrentUnlessPlaying();
}

void CScreenView::setAntiAliasing(bool on) {
    viewState().interpolate = on;
    {
        std::lock_guard lock(viewLock_);
        ddraw_.setInterpolation(on);
    }
    redrawCurrentUnlessPlaying();
    setup_.update(SetupManager::Setting::Interpolate, on ? 1 : 0);
}

void CScreenView::setAspectMode(int mode) {
    {
        std::lock_guard lock(viewLock_);
        aspectMode_ = mode;
    }
    redrawLayout();
    redrawCurrentUnlessPlaying();
    setup_.update(SetupManager::Setting::AspectRatio, mode);
}

// Old surfaces are released before the new ones are created, so after a false result there is
// nothing to go back to and the caller must create surfaces again.
bool CScreenView::applyMode(int mode, bool fullScreen, const Rect& area) {
    ddraw_.releaseSurfaces();
    return ddraw_.createSurfaces(mode, fullScreen, area);
}

// Tries the requested mode, then the mode used so far, then -1. If all three fail, created_
// becomes false, which makes the drawing methods return early, and the owner is asked to close.
void CScreenView::setDrawMode(int mode) {
    std::lock_guard lock(viewLock_);
    if (!created_)
        return;
    if (!applyMode(mode, fullScreen_, area_)) {
        if (owner_)
            owner_->showMessage(10002, 2500);
        if (!applyMode(drawMode_, fullScreen_, area_)) {
            if (owner_)
                owner_->showMessage(10013, 2500);
            if (!applyMode(-1, fullScreen_, area_)) {
                if (owner_) {
                    owner_->messageBox(10013);
                    owner_->closeWindow();
                }
                created_ = false;
                return;
            }
        }
    }
    afterSurfaces();
    // The member is saved rather than the argument, since after a fallback the requested mode is
    // not the one in use.
    setup_.update(SetupManager::Setting::DrawMode, drawMode_);
    redrawLayout();
}

void CScreenView::toggleFullScreen() {
    std::lock_guard lock(viewLock_);
    if (!created_)
        return;
    fullScreen_ = !fullScreen_;
    Rect next = windowArea_;
    if (fullScreen_) {
        const QRect screen = display_.primaryScreenRect();
        // A screen size that is not positive is replaced by the size stored in pictureArea, which
        // is then updated with the result.
        fullArea_ = Rect{0, 0, screen.width() > 0 ? screen.width() : pictureArea().fullScreenWidth.load(),
                         screen.height() > 0 ? screen.height() : pictureArea().fullScreenHeight.load()};
        pictureArea().fullScreenWidth = fullArea_.width();
        pictureArea().fullScreenHeight = fullArea_.height();
        next = fullArea_;
    }
    ddraw_.releaseSurfaces();
    ddraw_.setCooperativeLevel(fullScreen_);
    if (!ddraw_.createSurfaces(drawMode_, fullScreen_, next)) {
        if (owner_)
            owner_->showMessage(10014, 2500);
        if (!ddraw_.createSurfaces(-1, fullScreen_, next)) {
            if (owner_) {
                owner_->messageBox(10014);
                owner_->closeWindow();
            }
            created_ = false;
            return;
        }
    }
    // The fallback may have changed the mode, so it is read back from the renderer; only its low
    // byte is kept.
    drawMode_ = ddraw_.drawMode() & 0xFF;
    // The new area must be in place before the steps below, which take the destination, the layout
    // and the cleared surface from its size. The wide-screen setting applies to the window only.
    area_ = next;
    ddraw_.setDestRect(area_);
    ddraw_.fillWorkSurface(Rect{0, 0, area_.width(), area_.height()});
    screen_.layout(area_.width(), area_.height(), fullScreen_ ? false : setup_.isWideScreenSize());
    computeOsdRects();
    redrawLayout();
}

} // namespace Vorel
