/*
 * Draws decoded 4:2:0 pictures and an on-screen display into memory surfaces and merges them into
 * one frame. After init, createSurfaces settles the draw mode and creates the surfaces;
 * drawPicture then fills the picture surface, while getDC and fillWorkSurface change the OSD
 * surface. Neither shows until present merges both into the compose surface, where OSD pixels of
 * the key colour let the picture through, and notifies the target. The compose surface is shared
 * with readCompose under composeMutex_. OSD changes are recorded by row, so that present scans
 * only the changed rows again.
 */
#include "display/IDDraw.h"
#include "platform/Yv12Layout.h"

#include "display/ColorKey.h"
#include "display/PictureArea.h"
#include "display/PlaybackOwner.h"
#include "media/picture/ColorPrimitives.h"
#include "media/picture/YuvPicture.h"

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace Vorel {

namespace {

// Until the first completed creation of the process an overlay mode that fails falls back to the
// off-screen modes; afterwards it fails.
std::atomic<bool> firstCreationPending{true};

constexpr int stagingWidth = 1920;
constexpr int stagingHeight = 1080;

PrimRect primRect(const Rect& r) {
    return PrimRect{r.left, r.top, r.width(), r.height()};
}

// Clips the source to its picture and the destination to its bounds, moving the source edges in
// proportion to what the destination lost. False when nothing is left to draw.
bool clipMapping(Rect& src, Rect& dst, const Rect& srcBounds, const Rect& dstBounds) {
    // Only the source is cut to its picture here, the destination keeps its size: a source that
    // reaches past the picture has its remaining part stretched over the whole destination.
    src = src.intersected(srcBounds);
    if (src.isEmpty() || dst.isEmpty())
        return false;
    const Rect clipped = dst.intersected(dstBounds);
    if (clipped.isEmpty())
        return false;
    if (clipped == dst)
        return true;
    // The products are taken in 64 bits, as coordinate times size can pass the range of int.
    // Example: a source 0..100 drawn to -50..150 with bounds starting at 0 loses 50 of 200
    // destination columns, so the left source edge becomes 50 * 100 / 200 = 25.
    const long long sw = src.width(), sh = src.height(), dw = dst.width(), dh = dst.height();
    Rect s;
    s.left = src.left + int((clipped.left - dst.left) * sw / dw);
    s.right = src.left + int((clipped.right - dst.left) * sw / dw);
    s.top = src.top + int((clipped.top - dst.top) * sh / dh);
    s.bottom = src.top + int((clipped.bottom - dst.top) * sh / dh);
    // Under strong enlargement the division can leave no source pixel: a source 2 wide drawn 200
    // wide and clipped to its first 50 columns gives 0..0. At least one pixel is kept, here 0..1,
    // without passing the old source edge.
    s.right = std::min(std::max(s.right, s.left + 1), src.right);
    s.bottom = std::min(std::max(s.bottom, s.top + 1), src.bottom);
    if (s.isEmpty())
        return false;
    src = s;
    dst = clipped;
    return true;
}

// The decoded pictures are BT.601 studio range (Y 16-235, chroma 16-240), so every surface shows them
// through the studio-form equations, as display hardware shows a YUV surface. The full form (luma unscaled,
// the analogue chroma weights) would show them washed out and desaturated.
constexpr YuvForm kShownForm = YuvForm::studio;

// Planar 4:2:0 rows (Y stride yStep, chroma stride cStep) to the display format at dst. 32-bit pixels
// keep the conversion's top byte; whoever shows them makes them opaque.
void yuvToDisplay(const std::uint8_t* y, int yStep, const std::uint8_t* u, const std::uint8_t* v, int cStep,
                  std::uint8_t* dst, int dstStep, PrimSize roi, int bytesPerPixel) {
    switch (bytesPerPixel) {
    case 2:
        ColorPrimitives::yuv420ToBgr565(y, yStep, u, v, cStep, dst, dstStep, roi, kShownForm);
        break;
    case 3:
        ColorPrimitives::yuv420ToBgr24(y, yStep, u, v, cStep, dst, dstStep, roi, kShownForm);
        break;
    default:
        ColorPrimitives::yuv420ToBgr32(y, yStep, u, v, cStep, dst, dstStep, roi, kShownForm);
        break;
    }
}

// Rows converted at a time, so that a band is still in the cache when the next step reads it.
constexpr int bandRows = 16;

// The next band of a conversion: bandRows, or all that is left when one row would stay alone (a single
// row has no chroma row pair of its own and would convert as grey).
int nextBand(int remaining) {
    // 33 rows are split into 16 and 17: after the first band 17 remain, and taking 16 of those
    // would leave a single one.
    const int rows = std::min(bandRows, remaining);
    return remaining - rows == 1 ? rows + 1 : rows;
}

// The planes lie in the order Y, V, U without gaps, each chroma plane with half the pitch and half
// the rows. Filling by pitch rather than width covers any padding as well.
void fillYv12(std::uint8_t* bits, int pitch, int height, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
    const std::size_t luma = std::size_t(pitch) * height;
    const std::size_t chroma = std::size_t(pitch / 2) * (height / 2);
    std::memset(bits, y, luma);
    std::memset(bits + luma, v, chroma);
    std::memset(bits + luma + chroma, u, chroma);
}

} // namespace

IDDraw::IDDraw(const DisplayInfo& display, RendererCaps caps) : display_(display), caps_(caps) {}

// When surfaces still exist, release presents a last black frame, so the target must outlive this
// object or be detached before.
IDDraw::~IDDraw() {
    release();
}

// The flag belongs to the process, not to one object, so a creation completed in one test would
// otherwise change how overlay modes behave in the next.
void IDDraw::resetFirstCreationForTest() {
    firstCreationPending = true;
}

// Can be called again, since everything from an earlier call is released first. A display that
// reports 0 leaves the previous bytesPerPixel_ in force; a depth under 2 bytes is refused with a
// message to the owner. It also ends the use of system memory that an earlier createSurfaces may
// have fallen back to.
bool IDDraw::init(PlaybackOwner* owner) {
    release();
    owner_ = owner;
    systemMemory_ = false;
    const int bytes = display_.bytesPerPixel();
    if (bytes > 0)
        bytesPerPixel_ = bytes;
    if (bytesPerPixel_ < 2) {
        if (owner_)
            owner_->messageBox(10009);
        return false;
    }
    key_ = colorKeyFor(bytesPerPixel_);
    const PictureArea& area = pictureArea();
    // Sizes are rounded up to even because 4:2:0 chroma covers pairs of columns and rows: 1367
    // becomes 1368, while 1366 stays.
    surfaceWidth_ = (area.fullScreenWidth + 1) & ~1;
    surfaceHeight_ = (area.fullScreenHeight + 1) & ~1;
    if (!allocateWorkBuffers())
        return false;
    initialised_ = true;
    return true;
}

void IDDraw::release() {
    releaseSurfaces();
    yuvWork_.release();
    rgbWork_.release();
    compactWork_.release();
    // With the size at 0, the next allocateWorkBuffers cannot take the old buffers as still
    // fitting.
    workWidth_ = workHeight_ = 0;
    initialised_ = false;
}

// Keeps the buffers while the surface size is unchanged, so creating surfaces again at the same
// size costs no allocation and leaves the work picture in place until clear.
bool IDDraw::allocateWorkBuffers() {
    if (workWidth_ == surfaceWidth_ && workHeight_ == surfaceHeight_ && !yuvWork_.empty())
        return true;
    const std::size_t pixels = std::size_t(surfaceWidth_) * surfaceHeight_;
    // Zeroed before allocating, so that after a failure half way the next call tries again instead
    // of trusting a partial set.
    workWidth_ = workHeight_ = 0;
    // 4:2:0 needs 1.5 bytes a pixel and gets 2; the other two buffers have room for 32-bit pixels.
    // At 1920 x 1080 that is 4147200 bytes for yuvWork_ and 8294400 for each of the others.
    if (!yuvWork_.allocate(pixels * 2) || !rgbWork_.allocate(pixels * 4) ||
        !compactWork_.allocate(pixels * 4))
        return false;
    workWidth_ = surfaceWidth_;
    workHeight_ = surfaceHeight_;
    return true;
}

void IDDraw::setCooperativeLevel(bool /*fullScreen*/) {}

// May be called repeatedly after init. The old surfaces are gone even when it returns false, and
// drawing then has nothing to work on until a later call succeeds.
bool IDDraw::createSurfaces(int mode, bool fullScreen, const Rect& area) {
    if (!initialised_)
        return false;
    // Must come before areaWidth_ and areaHeight_ change, because the black frame shown on release
    // covers the old area.
    releaseSurfaces();
    const PictureArea& sizes = pictureArea();
    areaWidth_ = fullScreen ? sizes.fullScreenWidth.load() : area.width();
    areaHeight_ = fullScreen ? sizes.fullScreenHeight.load() : area.height();
    if (areaWidth_ < 1 || areaHeight_ < 1)
        return false;
    // Surfaces and work buffers cover both the full-screen size and the picture area.
    surfaceWidth_ = (std::max(sizes.fullScreenWidth.load(), areaWidth_) + 1) & ~1;
    surfaceHeight_ = (std::max(sizes.fullScreenHeight.load(), areaHeight_) + 1) & ~1;
    if (!allocateWorkBuffers())
        return false;

    mode = validateDrawMode(mode);
    const int bytes = display_.bytesPerPixel();
    if (bytes >= 2)
        bytesPerPixel_ = bytes;
    key_ = colorKeyFor(bytesPerPixel_);
    if (bytesPerPixel_ < 3 && owner_)
        owner_->colorDepthLow(bytesPerPixel_);

    primary_ = true;
    primaryLost_ = false;

    // Only a pure overlay request comes in here. A value such as 0x101 also has an off-screen bit
    // and goes on with that one.
    if ((mode & 0xFF) == 0) {
        // No hardware overlay exists here.
        if (!firstCreationPending)
            return false;
        mode = DrawMode::allOffscreen;
    }
    mode_ = mode;
    if (!createPictureSurfaces()) {
        // Second attempt, in system memory, where other modes may be accepted. mode_ has to be set
        // again because the first attempt cleared the bit of each mode that failed.
        systemMemory_ = true;
        mode_ = mode;
        if (!createPictureSurfaces())
            return false;
    }
    {
        // readCompose may be running at the same time, so the surface is replaced only under the
        // lock.
        std::lock_guard lock(composeMutex_);
        if (!compose_.create(displayFormat(bytesPerPixel_), surfaceWidth_, surfaceHeight_))
            return false;
    }
    if (!osd_.create(displayFormat(bytesPerPixel_), surfaceWidth_, surfaceHeight_))
        return false;
    osdImage_ = osd_.image();
    osdSpans_.assign(std::size_t(osd_.height()), {});
    // All rows start as changed: the span lists are empty, and without the marks the first present
    // would take the OSD for fully transparent.
    osdRowChanged_.assign(std::size_t(osd_.height()), 1);
    ++osdGeneration_;
    clear();
    updateOverlay();
    lost_ = false;
    // Set only at the very end, so that a creation that failed earlier leaves the overlay fallback
    // open for the next attempt.
    firstCreationPending = false;
    return true;
}

// Walks through the modes set in mode_ and leaves the single mode that worked there, since
// drawPicture later switches on it. Example: with 127, a refused yuv420Fast leaves 126, and if
// rgb32 is accepted next, mode_ becomes 0x40.
bool IDDraw::createPictureSurfaces() {
    for (int single : offscreenTryOrder) {
        if (!(mode_ & single))
            continue;
        if (tryPictureMode(single)) {
            mode_ = single;
            return true;
        }
        mode_ &= ~single;
    }
    // Last resort: any surface in the display format, drawn as 32-bit RGB.
    const int accepted = systemMemory_ ? caps_.systemMemoryModes : caps_.videoMemoryModes;
    // 0x78 is the four RGB modes together (8 + 0x10 + 0x20 + 0x40); accepting one of them is
    // enough. A request for yuv420 alone can therefore end up as rgb32.
    if ((accepted & 0x78) && picture_.create(displayFormat(bytesPerPixel_), surfaceWidth_, surfaceHeight_)) {
        mode_ = DrawMode::rgb32;
        return true;
    }
    return false;
}

bool IDDraw::tryPictureMode(int single) {
    const int accepted = systemMemory_ ? caps_.systemMemoryModes : caps_.videoMemoryModes;
    if (!(accepted & single))
        return false;
    switch (single) {
    case DrawMode::yuv420Fast:
        // The picture surface is at least as large as the staging surface here, so in this mode it
        // can be larger than surfaceWidth_ x surfaceHeight_, and its own size has to be used for
        // plane offsets.
        if (picture_.create(SurfaceFormat::yv12, std::max(stagingWidth, surfaceWidth_),
                            std::max(stagingHeight, surfaceHeight_)) &&
            staging_.create(SurfaceFormat::yv12, stagingWidth, stagingHeight))
            return true;
        // Both surfaces or neither: a picture surface left over from this mode must not remain
        // when the next mode is tried.
        picture_.release();
        staging_.release();
        return false;
    case DrawMode::yuv420:
        return picture_.create(SurfaceFormat::yv12, surfaceWidth_, surfaceHeight_);
    case DrawMode::yuv422:
        return picture_.create(SurfaceFormat::yuy2, surfaceWidth_, surfaceHeight_);
    // The RGB modes all get a surface in the display's format, whichever of them was asked for.
    // drawPictureRgb converts when the mode's pixel format differs from it.
    default:
        return picture_.create(displayFormat(bytesPerPixel_), surfaceWidth_, surfaceHeight_);
    }
}

void IDDraw::releaseSurfaces() {
    if (osd_.exists()) {
        // Leave the picture area black.
        if (std::uint8_t* bits = lockSurface(osd_)) {
            for (int y = 0; y < std::min(areaHeight_, osd_.height()); ++y)
                std::memset(bits + std::ptrdiff_t(y) * osd_.pitch(), 0,
                            std::size_t(std::min(areaWidth_, osd_.width())) * bytesPerPixel_);
            osdChanged(0, osd_.height());
        }
        // The picture goes first, so that present takes its branch without a picture and the
        // blacked-out OSD is not merged with the last video frame.
        picture_.release();
        staging_.release();
        // Has to run while osd_ and compose_ still exist; present does nothing once either is
        // gone.
        presentAll();
    }
    staging_.release();
    osdImage_ = QImage();
    osd_.release();
    osdSpans_.clear();
    osdRowChanged_.clear();
    ++osdGeneration_;
    {
        std::lock_guard lock(composeMutex_);
        compose_.release();
    }
    picture_.release();
    primary_ = false;
    primaryLost_ = false;
}

// An empty rectangle is ignored and the previous one stays in use, so presentAll does not shrink
// to nothing.
void IDDraw::setDestRect(const Rect& rect) {
    if (rect.isEmpty() || rect.isNull())
        return;
    dest_ = rect;
    updateOverlay();
}

// Null means the surface does not exist or could not be brought back; callers then skip their
// drawing.
std::uint8_t* IDDraw::lockSurface(SoftSurface& surface) {
    if (!surface.exists())
        return nullptr;
    std::uint8_t* bits = surface.lock();
    if (!bits) {
        // Stays set even when the surface is recovered at once, so that the next restore still
        // resets the OSD and tells its caller.
        lost_ = true;
        if (surface.restore())
            bits = surface.lock();
    }
    return bits;
}

QImage* IDDraw::getDC() {
    return getDC(Rect{0, 0, osd_.width(), osd_.height()});
}

// Gives the image of the whole OSD surface; area only says which rows will be drawn on. Painting
// outside those rows is not noticed by the span scan, and present would go on using the old spans
// there.
QImage* IDDraw::getDC(const Rect& area) {
    if (!lockSurface(osd_))
        return nullptr;
    if (osdImage_.isNull())
        osdImage_ = osd_.image();
    if (osdImage_.isNull())
        return nullptr;
    osdChanged(area.top, area.bottom);
    return &osdImage_;
}

// The generation counts up even for an empty range. Rows are clipped to the surface, so callers
// may pass a rectangle that reaches beyond it.
void IDDraw::osdChanged(int top, int bottom) {
    ++osdGeneration_;
    top = std::max(top, 0);
    bottom = std::min(bottom, int(osdRowChanged_.size()));
    if (top < bottom)
        std::fill(osdRowChanged_.begin() + top, osdRowChanged_.begin() + bottom, std::uint8_t(1));
}

// Rebuilds, for changed rows only, the list of runs that are not key colour. The runs are half
// open: with K for a key pixel, the row K K A A K B gives 2..4 and 5..6. Changed rows outside
// top..bottom keep their mark for a later call. The OSD surface must already be locked.
void IDDraw::refreshOsdSpans(int top, int bottom) {
    const std::uint8_t* bits = osd_.bits();
    const int bytes = bytesPerPixel_, width = osd_.width();
    bottom = std::min(bottom, int(osdRowChanged_.size()));
    for (int y = std::max(top, 0); y < bottom; ++y) {
        if (!osdRowChanged_[std::size_t(y)])
            continue;
        std::vector<OsdSpan>& spans = osdSpans_[std::size_t(y)];
        spans.clear();
        const std::uint8_t* row = bits + std::ptrdiff_t(y) * osd_.pitch();
        for (int x = 0; x < width;) {
            while (x < width && isColorKey(row + std::ptrdiff_t(x) * bytes, bytes))
                ++x;
            const int left = x;
            while (x < width && !isColorKey(row + std::ptrdiff_t(x) * bytes, bytes))
                ++x;
            if (x > left)
                spans.push_back(OsdSpan{left, x});
        }
        osdRowChanged_[std::size_t(y)] = 0;
    }
}

// Relies on refreshOsdSpans having been run for these rows. Spans are cut to the columns asked
// for: a span 2..10 with left 4 and right 8 copies pixels 4 to 7.
void IDDraw::overlayOsd(const std::uint8_t* osd, std::uint8_t* compose, int left, int right, int top,
                        int bottom) {
    const int bytes = bytesPerPixel_;
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* from = osd + std::ptrdiff_t(y) * osd_.pitch();
        std::uint8_t* to = compose + std::ptrdiff_t(y) * compose_.pitch();
        for (const OsdSpan& span : osdSpans_[std::size_t(y)]) {
            const int l = std::max(span.left, left), r = std::min(span.right, right);
            if (l < r)
                std::memcpy(to + std::ptrdiff_t(l) * bytes, from + std::ptrdiff_t(l) * bytes,
                            std::size_t(r - l) * bytes);
        }
    }
}

// Makes the rectangle transparent: its pixels become the key colour, so the next present shows the
// picture there. Nothing is shown before that.
void IDDraw::fillWorkSurface(const Rect& rect) {
    std::uint8_t* bits = lockSurface(osd_);
    if (!bits)
        return;
    const Rect r = rect.intersected(Rect{0, 0, osd_.width(), osd_.height()});
    if (r.isEmpty())
        return;
    fillWithKey(bits + std::ptrdiff_t(r.top) * osd_.pitch() + r.left * bytesPerPixel_, osd_.pitch(),
                r.width(), r.height(), bytesPerPixel_);
    osdChanged(r.top, r.bottom);
}

void IDDraw::clear() {
    const YuvColor black = rgbToYuv601(0);
    if (std::uint8_t* bits = lockSurface(picture_)) {
        switch (picture_.format()) {
        case SurfaceFormat::yv12:
            fillYv12(bits, picture_.pitch(), picture_.height(), black.y, black.u, black.v);
            break;
        case SurfaceFormat::yuy2:
            // Four bytes hold two pixels, in the order Y, U, Y, V, with the chroma shared by both.
            for (std::size_t i = 0; i + 3 < picture_.bytes(); i += 4) {
                bits[i] = black.y;
                bits[i + 1] = black.u;
                bits[i + 2] = black.y;
                bits[i + 3] = black.v;
            }
            break;
        case SurfaceFormat::rgb32: {
            // Black with a full top byte, since 32-bit pixels are kept opaque.
            const std::uint32_t v = 0xFF000000u;
            for (std::size_t i = 0; i + 3 < picture_.bytes(); i += 4)
                std::memcpy(bits + i, &v, 4);
            break;
        }
        default:
            std::memset(bits, 0, picture_.bytes());
            break;
        }
    }
    if (std::uint8_t* bits = lockSurface(staging_))
        fillYv12(bits, staging_.pitch(), staging_.height(), 0, 128, 128);
    // In the RGB and YUY2 modes copyPicture reads this buffer, so it has to be black too or it
    // would return the picture from before the clear. Chroma 128 is neutral.
    if (!yuvWork_.empty())
        fillYv12(yuvWork_.data(), workWidth_, workHeight_, 0, 128, 128);
}

void IDDraw::erasePicture(const Rect& rect) {
    const Rect r = rect.intersected(Rect{0, 0, surfaceWidth_, surfaceHeight_});
    if (r.isEmpty() || !picture_.exists())
        return;
    // A black picture of the rectangle's size, drawn like any other.
    const int w = (r.width() + 1) & ~1, h = (r.height() + 1) & ~1;
    const YuvColor black = rgbToYuv601(0);
    std::vector<std::uint8_t> plain(yv12Size(w, h));
    std::memset(plain.data(), black.y, std::size_t(w) * h);
    // One fill serves both chroma planes, because black has the same neutral value in U and V.
    std::memset(plain.data() + std::size_t(w) * h, black.u, plain.size() - std::size_t(w) * h);
    const bool linear = linear_;
    // A single colour needs no interpolation; the caller's setting is put back after the draw.
    linear_ = false;
    // The source is the exact rectangle, not the rounded size: for 5 x 3 the plain picture is 6 x
    // 4 but only 5 x 3 of it is used, which keeps the draw unscaled.
    drawPicture(plain.data(), w, h, r, Rect{0, 0, r.width(), r.height()});
    linear_ = linear;
}

// Takes a planar 4:2:0 picture of w x h whose rows follow without padding and puts its source
// part, scaled if need be, on the picture surface. The frame on display changes only with the next
// present.
void IDDraw::drawPicture(const std::uint8_t* picture, int w, int h, const Rect& destination,
                         const Rect& source) {
    if (!initialised_ || !picture_.exists() || !picture || w < 1 || h < 1)
        return;
    Rect src = source;
    Rect dst = destination;
    // Clipped to the picture surface, not to the visible area; present cuts off what lies outside
    // that area.
    if (!clipMapping(src, dst, Rect{0, 0, w, h}, Rect{0, 0, picture_.width(), picture_.height()}))
        return;
    const int interpolation = linear_ ? primInterLinear : primInterNN;
    const bool sameSize = src.width() == dst.width() && src.height() == dst.height();
    switch (mode_) {
    case DrawMode::yuv420: {
        std::uint8_t* bits = lockSurface(picture_);
        if (!bits)
            return;
        if (sameSize)
            copyYuv420Rect(picture, w, h, src.left, src.top, bits, picture_.width(), picture_.height(),
                           dst.left, dst.top, dst.width(), dst.height());
        else
            resizeYuv420Rect(picture, w, h, w, primRect(src), bits, picture_.pitch(), picture_.height(),
                             dst.left, dst.top, dst.width(), dst.height(), interpolation);
        break;
    }
    case DrawMode::yuv420Fast: {
        std::uint8_t* stage = lockSurface(staging_);
        std::uint8_t* bits = lockSurface(picture_);
        if (!stage || !bits)
            return;
        // The picture is read through the staging surface's size: what does not fit is cut off and the
        // source is clipped to the part that does. A picture that fits whole is read in place, which reads
        // the same samples without the copy.
        const std::uint8_t* from = picture;
        int fromW = w, fromH = h;
        if (w > staging_.width() || h > staging_.height()) {
            pasteYuv420(stage, staging_.width(), staging_.height(), 0, 0, picture, w, h);
            from = stage;
            fromW = staging_.width();
            fromH = staging_.height();
        }
        // With a picture 2048 wide and a source of 100..2000, fit covers 100..1920 and is
        // stretched over the full destination width. A source wholly beyond the staging size
        // leaves nothing, and the old picture remains.
        const Rect fit =
            src.intersected(Rect{0, 0, std::min(w, staging_.width()), std::min(h, staging_.height())});
        if (fit.isEmpty())
            return;
        if (fit.width() == dst.width() && fit.height() == dst.height())
            copyYuv420Rect(from, fromW, fromH, fit.left, fit.top, bits, picture_.width(), picture_.height(),
                           dst.left, dst.top, dst.width(), dst.height());
        else
            resizeYuv420Rect(from, fromW, fromH, fromW, primRect(fit), bits, picture_.pitch(),
                             picture_.height(), dst.left, dst.top, dst.width(), dst.height(), interpolation);
        break;
    }
    case DrawMode::yuv422:
        drawPictureYuy2(picture, w, h, dst, src);
        break;
    default:
        drawPictureRgb(picture, w, h, dst, src);
        break;
    }
}

// The result goes to dst's own position in a buffer as large as the picture surface of the modes
// that use it, so one set of coordinates serves both. dst must already be clipped to that size.
void IDDraw::toWorkBuffer(const std::uint8_t* picture, int w, int h, const Rect& dst, const Rect& src) {
    const int interpolation = linear_ ? primInterLinear : primInterNN;
    if (src.width() == dst.width() && src.height() == dst.height())
        copyYuv420Rect(picture, w, h, src.left, src.top, yuvWork_.data(), workWidth_, workHeight_, dst.left,
                       dst.top, dst.width(), dst.height());
    else
        resizeYuv420Rect(picture, w, h, w, primRect(src), yuvWork_.data(), workWidth_, workHeight_, dst.left,
                         dst.top, dst.width(), dst.height(), interpolation);
}

void IDDraw::drawPictureRgb(const std::uint8_t* picture, int w, int h, const Rect& dst, const Rect& src) {
    std::uint8_t* bits = lockSurface(picture_);
    if (!bits)
        return;
    // The work buffer keeps the scaled picture in 4:2:0 for copyPicture.
    toWorkBuffer(picture, w, h, dst, src);
    const int dw = dst.width(), dh = dst.height();
    SurfaceFormat format = SurfaceFormat::rgb32;
    PackedFormat packed = PackedFormat::bgr32;
    // The mode decides the colour depth of the drawing, the surface has the depth of the display.
    // When they agree, pixels are converted in place; otherwise they take the way through rgbWork_
    // below.
    switch (mode_) {
    case DrawMode::rgb24:
        format = SurfaceFormat::rgb24;
        packed = PackedFormat::bgr24;
        break;
    case DrawMode::rgb565:
        format = SurfaceFormat::rgb565;
        packed = PackedFormat::bgr565;
        break;
    case DrawMode::rgb555:
        format = SurfaceFormat::rgb555;
        packed = PackedFormat::bgr555;
        break;
    default:
        break;
    }
    const int bytes = surfaceBytesPerPixel(format);
    if (format == picture_.format()) {
        // Straight from the work buffer into the surface's rectangle, a band at a time.
        const Yv12Layout work(workWidth_, workHeight_);
        const int cPitch = workWidth_ / 2;
        for (int top = 0; top < dh;) {
            const int rows = nextBand(dh - top);
            const int row = dst.top + top;
            const std::uint8_t* y = yuvWork_.data() + std::ptrdiff_t(row) * workWidth_ + dst.left;
            // Chroma has half the rows and half the columns: for row 32, left 10 and a work width
            // of 1280 the offset is 16 * 640 + 5 = 10245.
            const std::ptrdiff_t c = std::ptrdiff_t(row / 2) * cPitch + dst.left / 2;
            std::uint8_t* out = bits + std::ptrdiff_t(row) * picture_.pitch() + dst.left * bytes;
            ColorPrimitives::yuv420ToPacked(colorRowKit(), packed, y, workWidth_,
                                            yuvWork_.data() + work.uOffset() + c,
                                            yuvWork_.data() + work.vOffset() + c, cPitch, out,
                                            picture_.pitch(), PrimSize{dw, rows}, kShownForm);
            // The conversion leaves the top byte as it was, so it is set here for each band.
            if (format == SurfaceFormat::rgb32)
                for (int r = 0; r < rows; ++r)
                    makeOpaque32(out + std::ptrdiff_t(r) * picture_.pitch(), dw);
            top += rows;
        }
        return;
    }
    // A mode whose format is not the surface's: converted compactly, then painted in the surface's format.
    cutYuv420Rect(yuvWork_.data(), workWidth_, workHeight_, primRect(dst), compactWork_.data());
    std::uint8_t* rgb = rgbWork_.data();
    const Yv12Layout compact(dw, dh);
    const std::uint8_t* planes = compactWork_.data();
    ColorPrimitives::yuv420ToPacked(colorRowKit(), packed, planes, dw, planes + compact.uOffset(),
                                    planes + compact.vOffset(), dw / 2, rgb, dw * bytes, PrimSize{dw, dh},
                                    kShownForm);
    if (format == SurfaceFormat::rgb32)
        makeOpaque32(rgb, dw * dh);
    QImage surface = picture_.image();
    QPainter painter(&surface);
    // Source mode replaces the pixels; the default mode would blend by alpha where the format has
    // one.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The painter converts to the surface's format, so rgb565 on a 32-bit display shows 5-6-5
    // colours in 32-bit pixels. The row length is passed because QImage otherwise expects rows
    // aligned to 4 bytes, and 3 pixels of 24 bits take only 9.
    painter.drawImage(dst.left, dst.top, QImage(rgb, dw, dh, dw * bytes, qImageFormat(format)));
}

// dst is a copy that gets trimmed: 5..11 becomes 6..10, and the whole source is then scaled to the
// smaller width. A destination one pixel wide trims to nothing and is skipped.
void IDDraw::drawPictureYuy2(const std::uint8_t* picture, int w, int h, Rect dst, const Rect& src) {
    // YUY2 pairs pixels and 4:2:0 pairs rows: the destination edges are made even, inwards.
    if (dst.left & 1)
        ++dst.left;
    if (dst.top & 1)
        ++dst.top;
    if (dst.right & 1)
        --dst.right;
    if (dst.bottom & 1)
        --dst.bottom;
    if (dst.isEmpty())
        return;
    std::uint8_t* bits = lockSurface(picture_);
    if (!bits)
        return;
    toWorkBuffer(picture, w, h, dst, src);
    const int dw = dst.width(), dh = dst.height();
    cutYuv420Rect(yuvWork_.data(), workWidth_, workHeight_, primRect(dst), compactWork_.data());
    // rgbWork_ serves as scratch space for the packed rows; at 2 bytes a pixel they fit in its 4.
    if (!yuv420ToYuy2(dw, compactWork_.data(), dh, rgbWork_.data()))
        return;
    for (int y = 0; y < dh; ++y)
        std::memcpy(bits + std::ptrdiff_t(dst.top + y) * picture_.pitch() + dst.left * 2,
                    rgbWork_.data() + std::ptrdiff_t(y) * dw * 2, std::size_t(dw) * 2);
}

// Called by present with composeMutex_ held and both surfaces locked. r must have even edges and
// lie within the surfaces, as the chroma offsets halve its coordinates.
void IDDraw::pictureToCompose(const Rect& r, const std::uint8_t* osd, std::uint8_t* compose) {
    std::uint8_t* bits = lockSurface(picture_);
    if (!bits)
        return;
    const int bytes = bytesPerPixel_;
    const int w = r.width();
    const std::ptrdiff_t left = std::ptrdiff_t(r.left) * bytes;
    // Must precede the first finishRows, which copies by these spans.
    refreshOsdSpans(r.top, r.bottom);
    // Picture rows (already in the compose surface) made opaque and given the OSD's spans: the same as
    // out = osd == key ? picture : osd, without reading the key pixels.
    auto finishRows = [&](int top, int count) {
        if (bytes == 4)
            for (int y = top; y < top + count; ++y)
                makeOpaque32(compose + std::ptrdiff_t(y) * compose_.pitch() + left, w);
        overlayOsd(osd, compose, r.left, r.right, top, top + count);
    };
    switch (picture_.format()) {
    case SurfaceFormat::yv12: {
        // Converted a band at a time straight into the compose surface, finished while the band is in the
        // cache. Bands start on even rows (r is even), so each takes its own chroma rows.
        const int pitch = picture_.pitch(), cPitch = pitch / 2;
        // V comes before U, each with half the pitch. The offsets use the height of the surface
        // rather than of r, because the planes span the whole surface.
        const std::uint8_t* v = bits + std::size_t(pitch) * picture_.height();
        const std::uint8_t* u = v + std::size_t(cPitch) * (picture_.height() / 2);
        for (int top = r.top; top < r.bottom;) {
            const int rows = nextBand(r.bottom - top);
            const std::ptrdiff_t c = std::ptrdiff_t(top / 2) * cPitch + r.left / 2;
            yuvToDisplay(bits + std::ptrdiff_t(top) * pitch + r.left, pitch, u + c, v + c, cPitch,
                         compose + std::ptrdiff_t(top) * compose_.pitch() + left, compose_.pitch(),
                         PrimSize{w, rows}, bytes);
            finishRows(top, rows);
            top += rows;
        }
        break;
    }
    case SurfaceFormat::yuy2: {
        // Back to planar rows (the chroma of each even row) and through the same conversion.
        const int dh = r.height();
        std::uint8_t* y = compactWork_.data();
        std::uint8_t* v = y + std::size_t(w) * dh;
        std::uint8_t* u = v + std::size_t(w / 2) * (dh / 2);
        for (int row = 0; row < dh; ++row) {
            const std::uint8_t* in = bits + std::ptrdiff_t(r.top + row) * picture_.pitch() + r.left * 2;
            std::uint8_t* yr = y + std::ptrdiff_t(row) * w;
            for (int x = 0; x < w; ++x)
                yr[x] = in[2 * x];
            // Each YUY2 row has its own chroma, 4:2:0 keeps one for two rows: that of the even row
            // is taken and that of the odd row dropped.
            if ((row & 1) == 0 && row / 2 < dh / 2) {
                std::uint8_t* ur = u + std::ptrdiff_t(row / 2) * (w / 2);
                std::uint8_t* vr = v + std::ptrdiff_t(row / 2) * (w / 2);
                for (int x = 0; x < w / 2; ++x) {
                    ur[x] = in[4 * x + 1];
                    vr[x] = in[4 * x + 3];
                }
            }
        }
        yuvToDisplay(y, w, u, v, w / 2, compose + std::ptrdiff_t(r.top) * compose_.pitch() + left,
                     compose_.pitch(), PrimSize{w, dh}, bytes);
        finishRows(r.top, dh);
        break;
    }
    // The surface already has the display's format, so the rows are copied byte for byte.
    default:
        for (int y = r.top; y < r.bottom; ++y)
            std::memcpy(compose + std::ptrdiff_t(y) * compose_.pitch() + left,
                        bits + std::ptrdiff_t(y) * picture_.pitch() + left, std::size_t(w) * bytes);
        finishRows(r.top, r.height());
        break;
    }
}

void IDDraw::present(const Rect& rect) {
    if (!compose_.exists() || !osd_.exists())
        return;
    Rect r = rect.intersected(Rect{0, 0, areaWidth_, areaHeight_});
    // Chroma pairs rows and columns: widen to even edges within the surfaces.
    r.left &= ~1;
    r.top &= ~1;
    // Columns 3..7 become 2..8. The limit is the compose surface's size, which is even, so the
    // edge stays even.
    r.right = std::min((r.right + 1) & ~1, compose_.width());
    r.bottom = std::min((r.bottom + 1) & ~1, compose_.height());
    if (r.isEmpty())
        return;
    {
        // Held only while the frame is being built. The target is notified after the lock is
        // released, so it can read the frame through readCompose straight away without waiting on
        // this call.
        std::lock_guard lock(composeMutex_);
        std::uint8_t* compose = lockSurface(compose_);
        std::uint8_t* osd = lockSurface(osd_);
        if (!compose || !osd)
            return;
        if (picture_.exists()) {
            pictureToCompose(r, osd, compose);
        } else {
            // Without a picture surface the OSD is combined with what the compose surface already
            // holds.
            const std::ptrdiff_t offset = r.left * bytesPerPixel_;
            composeKeyed(osd + std::ptrdiff_t(r.top) * osd_.pitch() + offset, osd_.pitch(),
                         compose + std::ptrdiff_t(r.top) * compose_.pitch() + offset, compose_.pitch(),
                         r.width(), r.height(), bytesPerPixel_);
        }
    }
    if (target_)
        target_->updateRect(r.toQRect());
}

// Only the size of dest_ counts, not its position: the frame starts at 0, 0 of the surface, and
// present cuts it to the area.
void IDDraw::presentAll() {
    present(Rect{0, 0, dest_.isEmpty() ? areaWidth_ : dest_.width(),
                 dest_.isEmpty() ? areaHeight_ : dest_.height()});
}

// True means that something was lost and the whole OSD area has been set to the key colour, so the
// caller has to draw its OSD again. False means there was nothing to do or no surfaces have been
// created.
bool IDDraw::restore() {
    const bool anyLost =
        lost_ || primaryLost_ || picture_.lost() || staging_.lost() || osd_.lost() || compose_.lost();
    if (!anyLost || !primary_)
        return false;
    picture_.restore();
    staging_.restore();
    osd_.restore();
    {
        std::lock_guard lock(composeMutex_);
        compose_.restore();
    }
    // Follows the restoring of osd_, whose memory it writes. lost_ is cleared only afterwards,
    // since locking in here may set it again.
    fillWorkSurface(Rect{0, 0, areaWidth_, areaHeight_});
    lost_ = false;
    primaryLost_ = false;
    return true;
}

void IDDraw::markSurfacesLost() {
    picture_.markLost();
    staging_.markLost();
    osd_.markLost();
    std::lock_guard lock(composeMutex_);
    compose_.markLost();
    // Stays false when no surfaces were created, so there is no loss to report then.
    primaryLost_ = primary_;
}

// yuv must have room for a 4:2:0 picture of rect's size. In the two yuv420 modes the picture
// surface itself holds the planes; in the other modes they come from the work buffer, which still
// has the last scaled picture. The OSD is in neither, so the copy shows the picture alone.
bool IDDraw::copyPicture(const Rect& rect, std::uint8_t* yuv) {
    if (!yuv || rect.isEmpty())
        return true;
    if ((mode_ == DrawMode::yuv420 || mode_ == DrawMode::yuv420Fast) && picture_.exists()) {
        if (const std::uint8_t* bits = lockSurface(picture_))
            cutYuv420Rect(bits, picture_.pitch(), picture_.height(), primRect(rect), yuv);
    } else if (!yuvWork_.empty()) {
        cutYuv420Rect(yuvWork_.data(), workWidth_, workHeight_, primRect(rect), yuv);
    }
    return true;
}

// The reader runs with the lock held: it must not call present or anything else that takes
// composeMutex_, and a slow reader delays the next frame. The image points into the surface, so a
// reader that needs it later must make a deep copy. It gets a null image when there is no frame.
void IDDraw::readCompose(const std::function<void(const QImage&)>& reader) const {
    std::lock_guard lock(composeMutex_);
    if (!compose_.exists() || compose_.lost()) {
        reader(QImage());
        return;
    }
    // The image is a read-only view: constBits keeps QImage from detaching a copy.
    reader(QImage(compose_.bits(), compose_.width(), compose_.height(), compose_.pitch(),
                  qImageFormat(compose_.format())));
}

} // namespace Vorel
