#pragma once

#include "display/DisplayInfo.h"
#include "display/IDDraw.h"
#include "display/PictureBytes.h"
#include "display/Rect.h"
#include "display/ViewLock.h"
#include "foundation/Spot.h"
#include "media/model/DateTimeFormatterEx.h"
#include "media/model/GrowableBuffer.h"
#include "media/model/PlayFrameItem.h"
#include "media/model/Screen.h"
#include "media/model/TextInStore.h"
#include "media/picture/ZoomFinder.h"

#include <QFont>
#include <QImage>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zuro {
struct BitmapInfo;
}

namespace Vorel {

class PlaybackOwner;
class SetupManager;

// The picture area: the layout model, the renderer, the on-screen display (cell frames, titles, the time
// bar, the state icon, the text-in overlay), the text-in store and the last picture of every cell.
//
// Threads: drawPicture and showFrame run on the pipeline's video thread, everything else on the UI thread.
// The view lock (recursive: redrawLayout and drawTextInOverlay re-enter it) guards the layout, all drawing,
// the OSD state and the current picture; it comes before the text-in store's mutex and the renderer's
// compose mutex. The text-in window lock guards the window's shown flag, camera and last sent index.
class CScreenView : public ScreenListener {
public:
    CScreenView(const DisplayInfo& display, SetupManager& setup, RendererCaps caps = {});
    ~CScreenView() override;
    CScreenView(const CScreenView&) = delete;
    CScreenView& operator=(const CScreenView&) = delete;

    void formatChanged(int) override {}

    // Builds the layout, fonts and renderer for the area; false (after the owner's message box) when the
    // renderer could not be built.
    bool create(const Rect& area, PlaybackOwner* owner);
    void release();
    bool rebuildDirectDraw();

    // The current picture: the video thread swaps a decoded picture in (the buffer's memory changes hands,
    // nothing is copied) together with its item; without a picture only the item changes.
    void setCurrent(PictureBytes* picture, const common::PlayFrameItem& item);
    // Draws the current picture (the cell's last good picture when not decoded).
    void drawCurrent(bool decoded);
    // Redraws the current picture unless a play command runs (after a zoom, aspect or mode change).
    void redrawCurrentUnlessPlaying();
    // Draws every cell's kept last picture again where it is of the cell's camera (after the layout or the
    // surfaces were redrawn empty, with nothing decoded anew).
    void redrawKeptPictures();
    // Copies of the current item and picture, taken under the view lock; false without a picture.
    common::PlayFrameItem currentItem() const;
    bool copyCurrentPicture(std::vector<std::uint8_t>& picture, int& width, int& height) const;

    // keepClock: the shown time (and the time bar) stay, as for a picture of the cells' fill.
    void drawPicture(const std::uint8_t* picture, const common::PlayFrameItem& item, bool decoded,
                     bool keepClock = false);
    // The cells' fill after a jump (video thread): another camera's picture at the shown time, drawn in its
    // cell and kept there; the current picture and the shown time stay, except that the picture of a
    // single-cell view becomes the current one. Without a picture the cell goes black (never a picture of
    // another time).
    void drawFill(const PictureBytes* picture, const common::PlayFrameItem& item);
    // How many cells the fills drew (pictures and black cells), for the window's tests and benchmarks.
    long cellsFilled() const { return cellsFilled_.load(std::memory_order_relaxed); }
    // The camera's cell black with its title, its kept picture dropped (any thread, under the view lock).
    void blankCameraCell(int camera);
    // A text-in line reached the store (video thread, after the picture it belongs to): the single cell's
    // overlay or the Text-In window shows it at once when it is not after the shown picture.
    void textInArrived(const Spot& time);
    void redraw(const Rect& dirty);
    void redrawLayout();
    // The same layout at a new position: the OSD is drawn anew over the pictures, which stay.
    void redrawFrames();
    void redrawOsd();
    // The OSD items (1 title, 2 time, 4 date) and the date type (low 16 bits) and time type (high 16 bits)
    // of its clock, as the OSD setup stores them.
    void setOsd(int items, int dateTimeFormat);
    // The open clip's name of a camera (at most 31 bytes of text, cut at a NUL): its cell's title until a
    // frame of the camera brings its own, so that a camera not drawn yet (a black cell) is named.
    void setClipTitle(int camera, const char* text, std::size_t size);
    void clearCellArea();
    void setStateIcon(int state);

    // Captures: 24-bit bottom-up rows padded to 4 bytes, with the header describing them.
    void captureScreen(std::vector<std::uint8_t>& bits, zuro::BitmapInfo& header);
    bool capturePicture(std::vector<std::uint8_t>& bits, zuro::BitmapInfo& info, bool withInfo);

    // Commands of the UI thread.
    void onDoubleClick(int x, int y);
    void onMouseDown(int x, int y);
    // leftButtonOnly: the left button alone is down and the owner holds the mouse capture.
    void onMouseMove(bool leftButtonOnly, int x, int y);
    void nextFormat();
    void previousPage();
    void setZoom(bool zoomed, bool actualSize);
    void setAntiAliasing(bool on);
    void setAspectMode(int mode);
    void setDrawMode(int mode);
    void toggleFullScreen();

    void showTextInWindow(bool show);
    void clearTextInWindow();
    // After a jump: the window is sent its camera's lines afresh (clear: its old lines go first); the
    // camera stays.
    void restartTextInWindow(bool clear);
    void setTextInWindowCamera(int camera);
    // Under the view lock: the video thread reads it while it draws.
    void setTextInOverlay(bool on) {
        std::lock_guard lock(viewLock_);
        textInOverlay_ = on;
    }
    bool textInOverlay() const {
        std::lock_guard lock(viewLock_);
        return textInOverlay_;
    }

    IDDraw& renderer() { return ddraw_; }
    Screen& screen() { return screen_; }
    common::TextInStore& textInStore() { return textIn_; }
    ViewLock& viewLock() const { return viewLock_; }
    Rect area() const { return area_; }
    bool isFullScreen() const { return fullScreen_; }
    bool isZoomed() const { return zoomed_; }
    bool isActualSize() const { return zoomed_ && zoomFinder_.keepView; }
    int drawModeInUse() const { return drawMode_; }
    int aspectMode() const { return aspectMode_; }
    int osdItems() const { return osdItems_; }
    const zuro::DateTimeFormatterEx& osdFormatter() const { return formatter_; }
    bool isSingleCell() const;
    Rect doubleZoomSource() const { return doubleZoomSrc_; }
    // The rectangle the time bar uses, for tests and the widget.
    Rect timeBarRect() const { return timeBarRect_; }

private:
    struct TitleRecord {
        char title[32] = {};
        int camera = -1;
        bool known = false;
    };
    struct LastPicture {
        int width = 0, height = 0, classWidth = 0, classHeight = 0;
        int camera = -1;
        std::uint8_t rawAspect = 0;
        PictureBytes buffer;
    };
    struct Size {
        int width = 0, height = 0;
    };

    void computeOsdRects();
    void makeFonts();
    Rect cellRect(int cell) const;
    int cellCamera(int cell) const;
    void drawCellPicture(int cell, const std::uint8_t* picture, int w, int h, int classW, int classH,
                         const common::PlayFrameItem& item, bool zoomAllowed);
    void drawCellFrame(QPainter& p, int cell);
    void drawCellTitle(QPainter& p, int cell, bool clear);
    void drawTimeBar(QPainter& p, PackedTime time, bool clear);
    // The shown time into the time bar where the bar does not show it (after a layout redraw erased it).
    void drawTimeBarIfStale();
    void drawFramesAndTitles(QPainter& p, bool clear);
    void drawTextInOverlay(QPainter& p, bool keepBackground);
    void feedTextInWindow(int camera);
    void drawOutlinedText(QPainter& p, const QFont& font, const QString& text, const Rect& r, int flags);
    void drawCaptureInfo(QPainter& p, const Rect& r, const common::PlayFrameItem& item);
    void fillKey(QPainter& p, const Rect& r);
    void eraseCell(const Rect& r);
    void drawStateIcon(QPainter& p, int state);
    bool isFastPlay() const;
    bool isPlaying() const;
    // The enlarged cell of the 32-camera layout from its small cell's kept picture, with its title.
    void drawEnlargedFromKept();
    void zoomOff();
    bool applyMode(int mode, bool fullScreen, const Rect& area);
    void afterSurfaces();

    const DisplayInfo& display_;
    SetupManager& setup_;
    IDDraw ddraw_;
    PlaybackOwner* owner_ = nullptr;
    Screen screen_;
    common::TextInStore textIn_;
    zuro::DateTimeFormatterEx formatter_;
    zuro::ZoomFinder zoomFinder_;
    common::GrowableBuffer work_;

    mutable ViewLock viewLock_;
    // Guarded by viewLock_.
    Rect windowArea_, fullArea_, area_;
    Rect timeBarRect_, stateIconRect_;
    bool zoomed_ = false;
    Rect doubleZoomSrc_;
    int lastMouseX_ = 0, lastMouseY_ = 0;
    bool fullScreen_ = false;
    bool textInOverlay_ = true;
    std::array<TitleRecord, 32> titles_{};
    // Each camera's name from the clip's information, NUL-terminated; a known title record comes first.
    std::array<std::array<char, 32>, 32> clipTitles_{};
    Spot currentSpot_;
    PackedTime lastDrawnTime_ = PackedTime::invalid();
    QFont font1_, font2_, font3_;
    int osdItems_ = 7;
    int aspectMode_ = 4;
    int drawMode_ = 0;
    int lastState_ = -1;
    // The state icon as last painted on the OSD, and the OSD's change count just after.
    int paintedState_ = -1;
    std::uint64_t paintedStateGeneration_ = 0;
    std::array<Size, 33> drawnSize_{};
    std::array<LastPicture, 33> lastPictures_{};
    PictureBytes current_; // the shown picture (packed 4:2:0)
    // The cell whose last picture is current_ itself, -1 for none: a drawn current picture is kept without
    // a copy, and moves into the cell's record (its old buffer going back to the decoder) when setCurrent
    // replaces it.
    int keptInCurrent_ = -1;
    // The kept picture of a cell (its record's buffer, or current_), null without one.
    const std::uint8_t* keptBits(int cell) const;
    // Copies current_ into the record of keptInCurrent_, which then holds its own copy.
    void keepCurrentApart();
    int currentWidth_ = 0, currentHeight_ = 0;
    common::PlayFrameItem currentItem_;
    bool created_ = false;
    std::atomic<long> cellsFilled_{0};

    mutable std::mutex textInWindowLock_;
    // Guarded by textInWindowLock_.
    bool textInWindowShown_ = false;
    int textInWindowCamera_ = -1;
    int lastSent_ = -1;
};

} // namespace Vorel
