#pragma once

#include "display/DisplayInfo.h"
#include "display/DrawMode.h"
#include "display/Rect.h"
#include "display/SoftSurface.h"
#include "media/picture/AlignedBuffer.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace Vorel {

class PlaybackOwner;

// Which off-screen modes the display accepts, in video memory and in system memory. The program uses the
// defaults; tests narrow them to walk the fallbacks. There is no hardware overlay: overlay modes always fail.
struct RendererCaps {
    int videoMemoryModes = DrawMode::allOffscreen;
    int systemMemoryModes = DrawMode::allOffscreen;
};

// Where the compose surface is shown (the picture-area widget). updateRect is called after the compose
// surface changed in that rectangle, from the thread that presented; the target repaints it later, reading
// the surface through IDDraw::readCompose.
class PresentTarget {
public:
    virtual ~PresentTarget() = default;
    virtual void updateRect(const QRect& rect) = 0;
};

// The renderer: a picture surface in one of eleven draw modes (YUV or RGB), an OSD surface in the display's
// format on which the view paints with QPainter, and a compose surface in the display's format that present()
// fills with out = (osd == key) ? picture : osd and hands to the PresentTarget.
// The OSD changes seldom (a title, the time once a second) while pictures change at every frame, so the
// renderer keeps the OSD as the spans of each row that are not the key: present() writes the picture rows
// and then those spans alone. Every write to the OSD goes through getDC or fillWorkSurface, which mark the
// rows they may change; present() rescans marked rows before it uses them.
//
// Threads: every operation but readCompose runs under the screen view's lock (UI and video thread).
// readCompose and the compose writes of present() also take the compose mutex, so the widget may paint
// from the UI thread while the video thread draws; the compose mutex is always the innermost lock.
class IDDraw {
public:
    explicit IDDraw(const DisplayInfo& display, RendererCaps caps = {});
    ~IDDraw();
    IDDraw(const IDDraw&) = delete;
    IDDraw& operator=(const IDDraw&) = delete;

    // False for a display below 2 bytes a pixel (text 10009); the owner gets the message box.
    bool init(PlaybackOwner* owner);
    void release();
    bool createSurfaces(int mode, bool fullScreen, const Rect& area);
    void releaseSurfaces();
    void setCooperativeLevel(bool fullScreen);
    void setDestRect(const Rect& rect);
    // Copies or scales the source rectangle of a packed 4:2:0 picture (w x h) to the destination rectangle
    // of the picture surface; both are clipped first (the source in proportion).
    void drawPicture(const std::uint8_t* picture, int w, int h, const Rect& destination, const Rect& source);
    // Black over the rectangle of the picture (surface and work buffer), so no border of an earlier,
    // larger picture stays.
    void erasePicture(const Rect& rect);
    // The OSD surface to paint on (restored and retried while lost); null without one. The first form lets
    // the caller paint anywhere, the second only within the rows of area.
    QImage* getDC();
    QImage* getDC(const Rect& area);
    // Counts the changes of the OSD: a caller that painted something may skip painting it again while the
    // count stays the same.
    std::uint64_t osdGeneration() const { return osdGeneration_; }
    void releaseDC() {}
    void fillWorkSurface(const Rect& rect);
    void clear();
    void present(const Rect& rect);
    void presentAll();
    void updateOverlay() {}
    // Restores lost surfaces and refills the OSD with the key: true when it did.
    bool restore();
    // The shown picture region as a packed 4:2:0 picture of rect's size.
    bool copyPicture(const Rect& rect, std::uint8_t* yuv);
    bool canUseOverlay() const { return false; }

    // The compose surface under the compose mutex (null image before the surfaces exist).
    void readCompose(const std::function<void(const QImage&)>& reader) const;
    void setPresentTarget(PresentTarget* target) { target_ = target; }
    void setInterpolation(bool linear) { linear_ = linear; }

    int drawMode() const { return mode_; }
    std::uint32_t colorKey() const { return key_; }
    int bytesPerPixel() const { return bytesPerPixel_; }
    bool hasPrimary() const { return primary_; }
    bool hasOverlay() const { return false; }
    bool systemMemory() const { return systemMemory_; }
    Rect destRect() const { return dest_; }
    Rect areaRect() const { return Rect{0, 0, areaWidth_, areaHeight_}; }
    const SoftSurface& pictureSurface() const { return picture_; }
    const SoftSurface& osdSurface() const { return osd_; }

    // Test hook: every surface behaves as lost until restored.
    void markSurfacesLost();
    // The overlay fallback of the first creation is allowed once per process; tests re-arm it.
    static void resetFirstCreationForTest();

private:
    bool createPictureSurfaces();
    bool tryPictureMode(int single);
    bool allocateWorkBuffers();
    std::uint8_t* lockSurface(SoftSurface& surface);
    void toWorkBuffer(const std::uint8_t* picture, int w, int h, const Rect& dst, const Rect& src);
    void drawPictureRgb(const std::uint8_t* picture, int w, int h, const Rect& dst, const Rect& src);
    void drawPictureYuy2(const std::uint8_t* picture, int w, int h, Rect dst, const Rect& src);
    // The picture under the rectangle composed with the OSD into the compose surface.
    void pictureToCompose(const Rect& rect, const std::uint8_t* osd, std::uint8_t* compose);
    // The OSD's rows from top to bottom (exclusive) may have changed.
    void osdChanged(int top, int bottom);
    // Rescans the changed rows among top..bottom into their spans.
    void refreshOsdSpans(int top, int bottom);
    // Rows of the compose surface (holding the picture) over the rectangle's columns get the OSD's spans.
    void overlayOsd(const std::uint8_t* osd, std::uint8_t* compose, int left, int right, int top, int bottom);

    const DisplayInfo& display_;
    RendererCaps caps_;
    PlaybackOwner* owner_ = nullptr;
    PresentTarget* target_ = nullptr;
    bool initialised_ = false;

    // Surfaces; who frees them: releaseSurfaces.
    bool primary_ = false;
    bool primaryLost_ = false;
    SoftSurface picture_;
    SoftSurface staging_; // mode 1 only
    SoftSurface osd_;
    SoftSurface compose_; // written under composeMutex_
    QImage osdImage_;
    // Per OSD row: the pixel spans [left, right) that are not the key, valid unless the row is marked.
    struct OsdSpan {
        int left;
        int right;
    };
    std::vector<std::vector<OsdSpan>> osdSpans_;
    std::vector<std::uint8_t> osdRowChanged_;
    std::uint64_t osdGeneration_ = 0;
    mutable std::mutex composeMutex_;
    bool lost_ = false;

    // Work buffers of at least the full-screen and the picture-area size (width x height x 2 for planar
    // 4:2:0, twice width x height x 4 for converted rows and compact copies); freed by release.
    AlignedBuffer yuvWork_;
    AlignedBuffer rgbWork_;
    AlignedBuffer compactWork_;
    int workWidth_ = 0;
    int workHeight_ = 0;

    int areaWidth_ = 0;
    int areaHeight_ = 0;
    int surfaceWidth_ = 0;
    int surfaceHeight_ = 0;
    std::uint32_t key_ = 0x000F000F;
    int mode_ = DrawMode::rgb32;
    bool systemMemory_ = false;
    bool linear_ = false;
    Rect dest_;
    int bytesPerPixel_ = 4;
};

} // namespace Vorel
