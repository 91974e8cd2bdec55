// CScreenView: creation, the OSD (frames, titles, time bar, state icon, text-in) and the redraws.
#include "display/CScreenView.h"

#include "display/CellFit.h"
#include "display/ColorKey.h"
#include "display/PictureArea.h"
#include "display/PlaybackOwner.h"
#include "display/TextCodec.h"
#include "display/ViewState.h"
#include "media/model/SetupManager.h"
#include "media/model/StringTable.h"
#include "media/picture/YuvPicture.h"
#include "playback/PlayCommand.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Vorel {

namespace {

// Paints the on-screen display over the pictures and keeps the state it is painted from. create
// stores the layout, fonts and formats, then has rebuildDirectDraw build the renderer; created_
// tells the redraws whether that succeeded. A full redraw paints frames, titles, time bar, text-in
// and state icon into the image from getDC, then calls updateOverlay and presents. All of this
// runs under the view lock, which is taken again by nested calls. The Text-In window is separate:
// it has its own lock, and lastSent_ remembers how far its lines were handed to the owner.
constexpr QRgb frameLight = 0xFFAAAAAA;
constexpr QRgb frameDark = 0xFF787878;

QRect qrect(const Rect& r) {
    return r.toQRect();
}

} // namespace

CScreenView::CScreenView(const DisplayInfo& display, SetupManager& setup, RendererCaps caps)
    : display_(display), setup_(setup), ddraw_(display, caps) {
    initPrimitiveKit();
    screen_.listener = this;
}

CScreenView::~CScreenView() {
    release();
}

bool CScreenView::isSingleCell() const {
    std::lock_guard lock(viewLock_);
    return screen_.current && screen_.current->cellCount == 1;
}

bool CScreenView::isPlaying() const {
    return isPlayCommand(viewState().playCommand.load());
}

// The sign is dropped before the test, so -4 counts as well as 4, while 2 and 6 do not.
bool CScreenView::isFastPlay() const {
    const int command = std::abs(viewState().playCommand.load());
    return command >= 3 && command <= 5;
}

void CScreenView::computeOsdRects() {
    // Both rectangles hang on the bottom edge of the area. For 352 x 288 the time bar is 86 to 266
    // across and 265 to 281 down, so it is centred and 180 wide at that and every other width; the
    // icon takes 333 to 349 and 269 to 285.
    const int w = area_.width(), h = area_.height();
    timeBarRect_ = Rect{w / 2 - 90, h - 23, w - (w / 2 - 90), h - 7};
    stateIconRect_ = Rect{w - 19, h - 19, w - 3, h - 3};
}

void CScreenView::makeFonts() {
    // 8 and 9 points at 96 dpi; no antialiasing, or the colour key would show as a fringe around the text.
    auto font = [](int pixels, int weight) {
        QFont f(QStringLiteral("DejaVu Sans"));
        // Sizes are set in pixels, so the screen's own dpi does not change them: 8 points at 96
        // dpi are 8 * 96 / 72 = 10.7, rounded to 11, and 9 points are 12.
        f.setPixelSize(pixels);
        f.setWeight(static_cast<QFont::Weight>(weight));
        f.setStyleStrategy(QFont::NoAntialias);
        f.setHintingPreference(QFont::PreferFullHinting);
        return f;
    };
    // font1_ is for cell titles, font2_ for the time bar and font3_ for the text-in overlay.
    font1_ = font(11, QFont::DemiBold);
    font2_ = font(12, QFont::DemiBold);
    font3_ = font(12, QFont::Normal);
}

bool CScreenView::create(const Rect& area, PlaybackOwner* owner) {
    std::lock_guard lock(viewLock_);
    owner_ = owner;
    windowArea_ = area_ = area;
    computeOsdRects();
    screen_.layout(area.width(), area.height(), setup_.isWideScreenSize());
    screen_.listener = this;
    makeFonts();
    osdItems_ = setup_.osdItems();
    aspectMode_ = setup_.aspectRatio();
    const int format = setup_.dateTimeFormat();
    // Two numbers packed in one: 0x00020001 gives date type 1 and time type 2.
    formatter_.setFormat(format & 0xFFFF, (format >> 16) & 0xFFFF);
    formatter_.setAmPm(loadStringCopy(10028), loadStringCopy(10029));
    textIn_.setLinesForHeight(area.height());
    for (LastPicture& p : lastPictures_)
        p = LastPicture{};
    // Reset together with the records: an index left behind would still claim current_ as the kept
    // picture of a cell whose record is now empty.
    keptInCurrent_ = -1;
    drawnSize_.fill(Size{});
    return rebuildDirectDraw();
}

bool CScreenView::rebuildDirectDraw() {
    std::lock_guard lock(viewLock_);
    viewState().interpolate = setup_.interpolate() != 0;
    ddraw_.setInterpolation(viewState().interpolate);
    // Cleared first, so that after either failure below the redraws that test it return without
    // touching the renderer.
    created_ = false;
    if (!ddraw_.init(owner_)) {
        if (owner_)
            owner_->messageBox(10011);
        return false;
    }
    if (!ddraw_.createSurfaces(setup_.drawMode(), fullScreen_, area_)) {
        if (owner_)
            owner_->messageBox(10012);
        return false;
    }
    afterSurfaces();
    created_ = true;
    return true;
}

void CScreenView::afterSurfaces() {
    // Read back from the renderer rather than from the setup, so that the member holds the mode
    // the renderer reports.
    drawMode_ = ddraw_.drawMode();
    ddraw_.setDestRect(area_);
    // The work surface is addressed from 0,0 whatever the position of the area; only the
    // destination rectangle above carries the position.
    ddraw_.fillWorkSurface(Rect{0, 0, area_.width(), area_.height()});
}

void CScreenView::release() {
    std::lock_guard lock(viewLock_);
    ddraw_.release();
    for (LastPicture& p : lastPictures_)
        p = LastPicture{};
    keptInCurrent_ = -1;
    created_ = false;
}

Rect CScreenView::cellRect(int cell) const {
    // Bounded by kMaxCells alone: a cell beyond cellCount still gives its stored rectangle here,
    // whereas cellCamera gives -1 for it.
    if (!screen_.current || cell < 0 || cell >= ScreenFormat::kMaxCells)
        return Rect{};
    const ScreenRect& r = screen_.current->cells[static_cast<std::size_t>(cell)].rect;
    return Rect{r.left, r.top, r.right, r.bottom};
}

int CScreenView::cellCamera(int cell) const {
    if (!screen_.current || cell < 0 || cell >= ScreenFormat::kMaxCells)
        return -1;
    if (cell >= screen_.current->cellCount)
        return -1;
    return screen_.current->cells[static_cast<std::size_t>(cell)].camera;
}

void CScreenView::fillKey(QPainter& p, const Rect& r) {
    if (!r.isEmpty())
        p.fillRect(qrect(r), QColor(0x0F, 0x00, 0x0F));
}

// Draws the text in black at six shifted places and then in white on top, which leaves a dark rim
// that keeps it readable on bright pictures. The black copies reach one pixel outside r. The
// painter is saved and restored, so the caller's font, pen and clip survive.
void CScreenView::drawOutlinedText(QPainter& p, const QFont& font, const QString& text, const Rect& r,
                                   int flags) {
    p.save();
    p.setFont(font);
    p.setBackgroundMode(Qt::TransparentMode);
    // The left and right neighbours and the four diagonals; straight up and straight down are left
    // out.
    static constexpr int offsets[6][2] = {{-1, -1}, {1, -1}, {1, 0}, {1, 1}, {-1, 1}, {-1, 0}};
    p.setPen(QColor(0, 0, 0));
    for (const auto& o : offsets) {
        const QRect box = qrect(r.translated(o[0], o[1]));
        // The clip moves with each copy; clipped to r itself, the rim would be cut off at the
        // edges.
        p.setClipRect(box);
        p.drawText(box, flags, text);
    }
    p.setPen(QColor(255, 255, 255));
    p.setClipRect(qrect(r));
    p.drawText(qrect(r), flags, text);
    p.restore();
}

void CScreenView::drawCellFrame(QPainter& p, int cell) {
    const Rect3d parts = draw3dRectParts(cellRect(cell));
    p.fillRect(qrect(parts.top), QColor::fromRgb(frameLight));
    p.fillRect(qrect(parts.left), QColor::fromRgb(frameLight));
    p.fillRect(qrect(parts.right), QColor::fromRgb(frameDark));
    p.fillRect(qrect(parts.bottom), QColor::fromRgb(frameDark));
}

void CScreenView::drawCellTitle(QPainter& p, int cell, bool clear) {
    // The enlarged cell has no camera lookup of its own and takes that of the small cell it
    // enlarges. This reads screen_.current directly, so a caller passing kEnlarged needs a current
    // layout.
    const int camera =
        cellCamera(cell == ScreenFormat_32x1::kEnlarged ? screen_.current->enlargedCell : cell);
    if (camera < 0 || camera >= 32)
        return;
    const Rect r = cellRect(cell);
    const TitleRecord& record = titles_[static_cast<std::size_t>(camera)];
    if (record.known && record.camera != camera)
        return;
    // Comes before the test of the title item, so that switching titles off still erases the old
    // one.
    if (clear)
        fillKey(p, Rect{r.left + 2, r.top + 1, r.right - 3, r.top + 20});
    if (!(osdItems_ & 1))
        return;
    const std::array<char, 32>& clipTitle = clipTitles_[static_cast<std::size_t>(camera)];
    // The title of a known record wins over the clip's name. Cameras count from 0 but are shown
    // from 1, so camera 4 reads "5. " and its title.
    const QString title = record.known ? recorderText(record.title, sizeof record.title)
                                       : recorderText(clipTitle.data(), clipTitle.size());
    const QString text = QStringLiteral("%1. %2").arg(camera + 1).arg(title);
    drawOutlinedText(p, font1_, text, Rect{r.left + 3, r.top + 1, r.right - 3, r.top + 20},
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine);
}

void CScreenView::setClipTitle(int camera, const char* text, std::size_t size) {
    if (camera < 0 || camera >= 32)
        return;
    std::lock_guard lock(viewLock_);
    std::array<char, 32>& title = clipTitles_[static_cast<std::size_t>(camera)];
    title.fill(0);
    // The buffer was zeroed and at most 31 bytes go in, so a NUL always remains: a 40-byte name
    // keeps its first 31. A null text leaves the title empty.
    if (text != nullptr)
        std::memcpy(title.data(), text, strnlen(text, std::min(size, title.size() - 1)));
}

void CScreenView::drawTimeBar(QPainter& p, PackedTime time, bool clear) {
    if (!(osdItems_ & 2) || !time.isValid())
        return;
    if (clear)
        fillKey(p, timeBarRect_);
    const std::string clock = formatter_.formatTime(time);
    // The date comes only along with the clock: items 7 show both, 3 the clock alone, and 4 alone
    // has already returned above.
    const std::string text = (osdItems_ & 4) ? formatter_.formatDate(time) + " " + clock : clock;
    drawOutlinedText(p, font2_, QString::fromStdString(text), timeBarRect_,
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine);
}

void CScreenView::drawFramesAndTitles(QPainter& p, bool clear) {
    if (!screen_.current)
        return;
    const int cells = screen_.current->cellCount;
    for (int cell = 0; cell < cells; ++cell) {
        drawCellFrame(p, cell);
        drawCellTitle(p, cell, clear);
    }
}

void CScreenView::drawStateIcon(QPainter& p, int state) {
    // Black is transparent: the icon's background is the key.
    fillKey(p, stateIconRect_);
    const QRect r = qrect(stateIconRect_).adjusted(2, 2, -2, -2);
    p.save();
    // State 1 is a red box with a white exclamation mark; any other value, the initial -1
    // included, gives green.
    if (state == 1) {
        p.fillRect(r, QColor(220, 0, 0));
        p.fillRect(QRect(r.center().x() - 1, r.top() + 2, 2, 5), Qt::white);
        p.fillRect(QRect(r.center().x() - 1, r.bottom() - 3, 2, 2), Qt::white);
    } else {
        p.fillRect(r, QColor(0, 160, 0));
    }
    p.restore();
}

void CScreenView::setStateIcon(int state) {
    std::lock_guard lock(viewLock_);
    if (!created_)
        return;
    // The icon stays as painted while nothing else changed the OSD: painting it again, as every frame
    // asks, would change no pixel.
    if (state != paintedState_ || ddraw_.osdGeneration() != paintedStateGeneration_) {
        if (QImage* dc = ddraw_.getDC(stateIconRect_)) {
            QPainter p(dc);
            drawStateIcon(p, state);
        }
        paintedState_ = state;
        // Read after painting, since painting can itself raise the count; an earlier value would
        // never match and the icon would be painted again on each call.
        paintedStateGeneration_ = ddraw_.osdGeneration();
    }
    // Kept apart from the repaint above: the icon may need painting again in an unchanged state,
    // but the owner is told only when the state changes.
    if (state != lastState_) {
        lastState_ = state;
        if (owner_)
            owner_->invalidatePictureArea();
    }
}

void CScreenView::drawTextInOverlay(QPainter& p, bool keepBackground) {
    std::lock_guard lock(viewLock_);
    const int camera = cellCamera(0);
    if (camera < 0 || camera >= 32 || textIn_.marker(camera) == 0)
        return;
    const Rect cell = cellRect(0);
    // Must outlive the loop below, which reads the entries from the store while it draws them. It
    // is taken after the view lock, the order used throughout.
    auto hold = textIn_.hold();
    if (textIn_.count(camera) == 0)
        return;
    const int x = std::min(cell.right, 800);
    if (!keepBackground)
        fillKey(p, Rect{cell.left + 1, cell.top + 20, x - 1, cell.bottom - 25});
    const QFontMetrics metrics(font3_);
    const int lineHeight = metrics.height();
    const int column = metrics.maxWidth();
    textIn_.setCurrentTime(currentSpot_);
    const common::TextInStore::Range range = textIn_.rangeForOverlay(camera);
    p.save();
    p.setPen(QPen(QColor(0, 0, 0), 1));
    p.setBrush(QColor(255, 255, 255));
    auto rule = [&](int top, int height) {
        p.drawRect(QRect(cell.left + 10, top, x - 10 - (cell.left + 10), height));
    };
    int y = cell.top + 50;
    // The end of the range is not drawn, and equal ends draw nothing. Without entry rules, a cell
    // from 0 to 288 and a line height of 14 give lines at 50, 67 and so on to 203; the next, 220,
    // is past the limit of 218, so ten fit.
    for (std::uint32_t i = range.from; i != range.to && y < cell.bottom - 70;
         i = common::TextInStore::advance(i, 1)) {
        const common::TextInEntry& entry = textIn_.entry(camera, i);
        if (entry.kind & common::TextInStore::kFirst) {
            rule(y, 13);
            y += 13;
        }
        const int lineBottom = y + lineHeight + 3;
        drawOutlinedText(p, font3_, recorderText(entry.text, sizeof entry.text),
                         Rect{cell.left + column + 18, y, x - 20, lineBottom},
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine);
        // Three vertical bars, drawn piece by piece; as the next line starts at lineBottom, the
        // pieces join into unbroken columns.
        p.fillRect(QRect(cell.left + 10, y, 3, lineBottom - y), Qt::white);
        p.fillRect(QRect(cell.left + column + 13, y, 3, lineBottom - y), Qt::white);
        p.fillRect(QRect(x - 13, y, 3, lineBottom - y), Qt::white);
        y = lineBottom;
        if (entry.kind & common::TextInStore::kLast) {
            rule(y, 10);
            // The closing rule is 10 high, so 20 leaves a gap of 10 before the next entry.
            y += 20;
        }
    }
    p.restore();
}

// Sends the owner the lines of the window's camera that it has not had yet. The lines are first
// copied out under the store's hold, which ends before the owner is called, so the store is not
// blocked during that call; the window lock stays held throughout.
void CScreenView::feedTextInWindow(int camera) {
    std::lock_guard windowLock(textInWindowLock_);
    if (!textInWindowShown_ || camera != textInWindowCamera_ || camera < 0 || camera >= 32 || !owner_)
        return;
    if (textIn_.marker(camera) == 0)
        return;
    std::vector<std::string> lines;
    {
        auto hold = textIn_.hold();
        if (textIn_.count(camera) == 0)
            return;
        textIn_.setCurrentTime(currentSpot_);
        const common::TextInStore::Range range = textIn_.rangeForWindow(camera);
        std::uint32_t start = range.from;
        if (lastSent_ >= 0) {
            // Only what follows the last line sent; nothing when that line ends the range.
            const std::uint32_t next = common::TextInStore::advance(static_cast<std::uint32_t>(lastSent_), 1);
            const std::uint32_t span = common::TextInStore::distance(range.from, range.to);
            // With a range from 5 to 10 and 7 sent last, next is 8, at distance 3 of 5, so sending
            // goes on at 8. With 9 sent last, next is 10, the end, and nothing is sent. A last
            // line outside the range leaves start at its beginning.
            if (common::TextInStore::distance(range.from, next) < span)
                start = next;
            else if (next == range.to)
                start = range.to;
        }
        for (std::uint32_t i = start; i != range.to; i = common::TextInStore::advance(i, 1)) {
            const common::TextInEntry& entry = textIn_.entry(camera, i);
            lines.push_back(recorderTextUtf8(entry.text, sizeof entry.text));
            // The line break is an element of its own, so a closed entry of three lines is
            // appended as four strings.
            if (entry.kind & common::TextInStore::kLast)
                lines.emplace_back("\r\n");
            lastSent_ = static_cast<int>(i);
        }
    }
    if (!lines.empty())
        owner_->textInAppend(std::move(lines));
}

void CScreenView::showTextInWindow(bool show) {
    std::lock_guard windowLock(textInWindowLock_);
    textInWindowShown_ = show;
    if (!show) {
        if (owner_)
            owner_->textInClear();
        // Forgotten along with the cleared text, so that showing the window again sends the whole
        // range.
        lastSent_ = -1;
    }
}

// Empties the window but keeps lastSent_, so the lines just cleared do not come back;
// restartTextInWindow is the one that has them sent again.
void CScreenView::clearTextInWindow() {
    std::lock_guard windowLock(textInWindowLock_);
    if (owner_)
        owner_->textInClear();
}

void CScreenView::restartTextInWindow(bool clear) {
    std::lock_guard windowLock(textInWindowLock_);
    lastSent_ = -1;
    if (clear && owner_)
        owner_->textInClear();
}

void CScreenView::setTextInWindowCamera(int camera) {
    std::lock_guard windowLock(textInWindowLock_);
    // The index belongs to the old camera's lines and means nothing among those of the new one.
    // Setting the same camera again keeps the position, so no line is sent twice.
    if (camera != textInWindowCamera_)
        lastSent_ = -1;
    textInWindowCamera_ = camera;
}

void CScreenView::redraw(const Rect& dirty) {
    std::lock_guard lock(viewLock_);
    if (!created_ || !ddraw_.hasPrimary())
        return;
    if (ddraw_.restore() && owner_)
        owner_->surfacesRestored();
    if (QImage* dc = ddraw_.getDC()) {
        // The painter lives only in this block: it has to be finished with the image before
        // updateOverlay below uses it.
        QPainter p(dc);
        drawFramesAndTitles(p, true);
        drawTimeBar(p, currentSpot_.time, true);
        if (isSingleCell()) {
            const Rect cell = cellRect(0);
            if (textInOverlay_)
                drawTextInOverlay(p, false);
            else
                fillKey(p, Rect{cell.left + 1, cell.top + 21, cell.right - 1, cell.bottom - 51});
        }
        drawStateIcon(p, lastState_);
    }
    ddraw_.updateOverlay();
    // An empty rectangle stands for the whole area, which is how redrawOsd calls this.
    if (dirty.isEmpty())
        ddraw_.presentAll();
    else
        ddraw_.present(dirty);
}

void CScreenView::redrawLayout() {
    std::lock_guard lock(viewLock_);
    if (!created_)
        return;
    // The time bar has no time painted after this, and an invalid time records that, so the next
    // check finds the bar stale. The drawn sizes are zeroed below for the same reason: no cell
    // holds a picture now.
    lastDrawnTime_ = PackedTime::invalid();
    ddraw_.fillWorkSurface(Rect{0, 0, area_.width(), area_.height()});
    if (QImage* dc = ddraw_.getDC()) {
        QPainter p(dc);
        drawFramesAndTitles(p, true);
    }
    drawnSize_.fill(Size{});
    ddraw_.clear();
    ddraw_.updateOverlay();
    ddraw_.presentAll();
}

// A go-to, the first or the last frame: the Player sends one camera's frame, so each other cell keeps its
// camera's last picture rather than going black. Only a change of layout or page blanks the cells.
void CScreenView::redrawFrames() {
    std::lock_guard lock(viewLock_);
    if (!created_)
        return;
    ddraw_.fillWorkSurface(Rect{0, 0, area_.width(), area_.height()});
    // The bar is painted with the shown time just below, so the record matches it, unlike in
    // redrawLayout, which leaves the bar empty.
    lastDrawnTime_ = currentSpot_.time;
    if (QImage* dc = ddraw_.getDC()) {
        QPainter p(dc);
        drawFramesAndTitles(p, true);
        drawTimeBar(p, lastDrawnTime_, true);
        drawStateIcon(p, lastState_);
    }
    ddraw_.updateOverlay();
    ddraw_.presentAll();
}

void CScreenView::redrawOsd() {
    std::lock_guard lock(viewLock_);
    ddraw_.fillWorkSurface(timeBarRect_);
    redraw(Rect{});
}

// Only stores the settings; the screen changes with the next drawing of the OSD, such as
// redrawOsd.
void CScreenView::setOsd(int items, int dateTimeFormat) {
    std::lock_guard lock(viewLock_);
    osdItems_ = items;
    formatter_.setFormat(dateTimeFormat & 0xFFFF, (dateTimeFormat >> 16) & 0xFFFF);
}

void CScreenView::clearCellArea() {
    std::lock_guard lock(viewLock_);
    const Rect cell = cellRect(0);
    // Spares the cell's frame, the title strip at the top and the time bar: in a cell reaching
    // down to the area's height h, the fill ends at h - 25, two above the bar's top at h - 23.
    ddraw_.fillWorkSurface(Rect{cell.left + 1, cell.top + 20, cell.right - 1, cell.bottom - 25});
    ddraw_.updateOverlay();
    ddraw_.presentAll();
}

} // namespace Vorel
