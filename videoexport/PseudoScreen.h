#pragma once
// The off-screen picture of an export: the cameras laid out in a square grid of 1 to 36 cells, each
// frame decoded with its codec's adapter (one channel per camera) and painted into its camera's cell with
// a title and a frame, the last painted frame's time at the bottom. The writer takes the picture as
// 24-bit bottom-up rows padded to 4 bytes.
//
// Threads: setup, stop and the flag setters on the UI thread while the writer is not running; draw and
// currentPicture on the writer thread. decodeLock_ covers decoding, paintLock_ the pictures and cells.

#include "display/PictureBytes.h"
#include "display/Rect.h"
#include "foundation/PackedTime.h"
#include "media/codecs/DecodeRequest.h"
#include "videoexport/FrameItemNode.h"

#include <QFont>
#include <QImage>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class QPainter;

namespace Vorel::codec {
class DrVideoDecoder;
}

namespace Vorel::savevideo {

class PreviewSink;

struct PseudoCameraView {
    int index = 0;
    QString title;
    Rect rect;
    bool active = false;
};

class PseudoScreen {
public:
    static constexpr int maxCameras = 32;
    static constexpr std::uint32_t frameLight = 0xAAAAAA;
    static constexpr std::uint32_t frameDark = 0x969696;
    enum DrawResult { NotDrawn = 0, DecodeFailed = 1, Decoded = 2 };

    PseudoScreen();
    ~PseudoScreen();
    PseudoScreen(const PseudoScreen&) = delete;
    PseudoScreen& operator=(const PseudoScreen&) = delete;

    bool setup(std::uint32_t cameraMask, PreviewSink* owner, int width, int height, const Rect& previewRect,
               bool floating, bool showPreview, bool livePreview);
    void stop();
    // Decodes the item for its camera's channel; with paint, also paints it into the cell.
    int draw(const FrameItemNode& item, int camera, bool paint);
    // The output picture as bottom-up 24-bit rows (blue, green, red) padded to 4 bytes; null before setup.
    const std::uint8_t* currentPicture();
    std::size_t pictureBytes() const;

    void setSmoothScaling(bool on) { smooth_.store(on); }
    void showPreview(bool on);
    void setLivePreview(bool on);

    // The layout (0..5) with the fewest cells that holds the cameras; its cell count and grid side.
    static int chooseLayout(int cameras);
    static int layoutCellCount(int layout);
    static int layoutGridSide(int layout);

    bool isSetUp() const { return setUp_; }
    int layout() const { return layout_; }
    int cellCount() const { return static_cast<int>(cells_.size()); }
    int cellOfCamera(int camera) const;
    Rect cellRect(int cell) const;
    QString cellTitle(int cell) const;
    // Copies made under the paint lock.
    QImage cellsImage() const;
    QImage outputImage() const;

    // The time text drawn at the bottom of the picture.
    static QString timeText(PackedTime t);

private:
    void layoutCells();
    void paintCellFrame(QPainter& p, const Rect& r) const;
    bool drawPicture(const FrameItemNode& item, int camera, const std::uint8_t* picture, int width,
                     int height, bool rawAspect);
    void drawOutlinedText(QPainter& p, const Rect& r, const QString& text, int flags) const;
    void createDecoders(int channels);

    std::uint32_t cameraMask_ = 0;
    Rect rect_{0, 0, 640, 480};
    int layout_ = 5;
    int cameraCount_ = 0;
    bool setUp_ = false;
    bool showPreview_ = false;
    std::atomic<bool> livePreview_{false};
    std::atomic<bool> smooth_{true};
    std::array<std::uint8_t, 32> cellOfCamera_{};
    std::vector<PseudoCameraView> cells_;
    PreviewSink* preview_ = nullptr;
    QFont font_;

    mutable std::mutex decodeLock_;
    std::array<std::unique_ptr<codec::DrVideoDecoder>, 4> adapters_;
    codec::DecodeRequest request_;
    PictureBytes decodeBuffer_;

    mutable std::mutex paintLock_;
    std::vector<std::uint8_t> rgbBuffer_, scaledBuffer_;
    QImage cells_image_;
    // The written picture: the cells with the time of the last drawn frame over them. Built when it is
    // read (once per written picture, not once per drawn camera), into the same buffer each time.
    void refreshOutput() const;
    mutable QImage output_image_;
    mutable bool outputStale_ = false;
    bool outputHasTime_ = false;
    PackedTime outputTime_;
    // Bytes allocated behind the picture for readers that step past its end (see setup).
    static constexpr std::size_t kReadSlack = 64;
    std::vector<std::uint8_t> dib_;
};

} // namespace Vorel::savevideo
