// A make-sample clip through the pipeline into the screen view, offscreen: every cell shows its camera's
// picture as ffmpeg decodes it, the OSD is drawn over it, captures equal what was composed, and stop
// returns from every wait.
#include "display/CPlayClip.h"
#include "display/CScreenView.h"
#include "display/ColorKey.h"
#include "display/DrawMode.h"
#include "display/PictureArea.h"
#include "display/ViewState.h"
#include "media/model/SetupManager.h"
#include "media/model/ZuroUtils.h"
#include "media/picture/YuvPicture.h"
#include "platform/Yv12Layout.h"
#include "support/DisplayTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>
#include <tuple>

using namespace Vorel;
using namespace displaytest;

namespace {

constexpr const char* kFourCameras =
    "--cameras 4 --codec mpeg4,h264,jpeg,mljpeg --seconds 1 --fps 5 --size 176x144 --key-interval 5 "
    "--audio ulaw --textin";

class PipelineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ensureGuiApp();
        dir_ = new TempDir;
        image_ = dir_->file("four.zvd");
        made_ = makeSample(image_, kFourCameras);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(made_, "");
        IDDraw::resetFirstCreationForTest();
        viewState().playCommand = 0;
        setup_.setIniPath("");
        setup_.load();
    }

    // Plays the whole clip into a view of the given layout (unpaced: no play command runs).
    void play(CScreenView& view, int layout, std::map<int, CameraStream>& streams) {
        ASSERT_TRUE(view.create(Rect{0, 0, 720, 540}, &owner_));
        view.screen().assignCameras(0xF);
        view.screen().selectFormat(layout, 0);
        view.redrawLayout();
        CPlayClip clip(setup_, [] { return std::unique_ptr<platform::SoundDevice>(); });
        ASSERT_TRUE(clip.start(&owner_, &view, 0xF));
        ASSERT_EQ(feedClip(image_, clip, &streams), "");
        ASSERT_TRUE(owner_.waitForEnd(++plays_, kPipelineWaitMs));
        clip.stop();
    }

    // ffmpeg's decode of a camera's last picture at a size, decoded once.
    const std::vector<std::uint8_t>& decoded(std::map<int, CameraStream>& streams, int camera, int w, int h,
                                             std::string& error) {
        auto& slot = ffmpegCache_[{camera, w, h}];
        if (slot.empty())
            slot = ffmpegLastLuma(*dir_, streams[camera], w, h, error);
        return slot;
    }

    static TempDir* dir_;
    static std::string image_;
    std::map<std::tuple<int, int, int>, std::vector<std::uint8_t>> ffmpegCache_;
    static std::string made_;
    SetupManager setup_;
    RecordingOwner owner_;
    int plays_ = 0;
};

TempDir* PipelineTest::dir_ = nullptr;
std::string PipelineTest::image_;
std::string PipelineTest::made_;

std::vector<std::uint8_t> lumaOf(IDDraw& renderer, const Rect& r) {
    std::vector<std::uint8_t> yuv(yv12Size(r.width(), r.height()));
    renderer.copyPicture(r, yuv.data());
    return std::vector<std::uint8_t>(yuv.begin(), yuv.begin() + std::ptrdiff_t(r.width()) * r.height());
}

TEST_F(PipelineTest, EveryCellShowsItsCamerasLastPicture) {
    const int layouts[] = {kFormatFull, kFormat2x2, kFormat4x4, kFormat32x1};
    for (int layout : layouts) {
        SCOPED_TRACE("layout " + std::to_string(layout));
        FixedDisplayInfo display(4);
        CScreenView view(display, setup_);
        std::map<int, CameraStream> streams;
        play(view, layout, streams);
        ASSERT_EQ(streams.size(), 4u);
        const ScreenFormat& format = *view.screen().current;
        ASSERT_EQ(format.id, layout);
        int checked = 0;
        for (int cell = 0; cell < format.cellCount; ++cell) {
            int camera = format.cells[static_cast<std::size_t>(cell)].camera;
            if (layout == kFormat32x1 && cell == ScreenFormat_32x1::kEnlarged)
                camera = format.cells[static_cast<std::size_t>(format.enlargedCell)].camera;
            if (camera < 0 || camera > 3)
                continue;
            const ScreenRect& c = format.cells[static_cast<std::size_t>(cell)].rect;
            const Rect r{c.left, c.top, c.right, c.bottom};
            std::string error;
            const auto& expected = decoded(streams, camera, r.width(), r.height(), error);
            ASSERT_FALSE(expected.empty()) << error;
            EXPECT_GE(psnr(lumaOf(view.renderer(), r), expected), 30.0)
                << "cell " << cell << " camera " << camera;
            if (layout == kFormat2x2) {
                // Another camera's picture would not pass: the cameras' pictures differ.
                const auto& other = decoded(streams, (camera + 1) % 4, r.width(), r.height(), error);
                EXPECT_LT(psnr(lumaOf(view.renderer(), r), other), 25.0) << "cell " << cell;
            }
            ++checked;
        }
        EXPECT_EQ(checked, layout == kFormatFull ? 1 : layout == kFormat32x1 ? 5 : 4);
    }
}

// What a cell shows in colour: the composed pixels (red, green, blue) where the OSD lets the picture through,
// beside the same pixels of ffmpeg's RGB decode.
struct ShownColour {
    std::vector<std::uint8_t> shown[3], expected[3];
};

ShownColour shownColour(IDDraw& renderer, const Rect& r, const std::vector<std::uint8_t>& ffmpegRgb) {
    ShownColour out;
    const std::uint32_t key = renderer.colorKey() & 0xFFFFFF;
    const SoftSurface& osd = renderer.osdSurface();
    renderer.readCompose([&](const QImage& composed) {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                std::uint32_t o = 0;
                std::memcpy(&o, osd.bits() + std::ptrdiff_t(y) * osd.pitch() + 4 * x, 4);
                if ((o & 0xFFFFFF) != key)
                    continue;
                const QRgb c = composed.pixel(x, y);
                const std::uint8_t* e =
                    ffmpegRgb.data() + (std::size_t(y - r.top) * r.width() + (x - r.left)) * 3;
                const int shown[3] = {qRed(c), qGreen(c), qBlue(c)};
                for (int ch = 0; ch < 3; ++ch) {
                    out.shown[ch].push_back(std::uint8_t(shown[ch]));
                    out.expected[ch].push_back(e[ch]);
                }
            }
    });
    return out;
}

double meanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += double(a[i]) - double(b[i]);
    return a.empty() ? 0 : sum / double(a.size());
}

// Every colour channel of every cell matches ffmpeg's RGB decode of its camera's picture (each camera of the
// clip is of another codec), through each way the renderer turns a picture into pixels: YV12 and YUY2
// surfaces, 32-bit and 16-bit RGB drawing.
TEST_F(PipelineTest, EveryCellShowsItsCamerasColours) {
    const int modes[] = {DrawMode::yuv420Fast, DrawMode::yuv422, DrawMode::rgb32, DrawMode::rgb565};
    std::map<std::tuple<int, int, int>, std::vector<std::uint8_t>> ffmpegRgb;
    for (int mode : modes) {
        setup_.update(SetupManager::Setting::DrawMode, mode);
        FixedDisplayInfo display(4);
        CScreenView view(display, setup_);
        std::map<int, CameraStream> streams;
        play(view, kFormat2x2, streams);
        ASSERT_EQ(view.renderer().drawMode(), mode);
        const ScreenFormat& format = *view.screen().current;
        for (int cell = 0; cell < 4; ++cell) {
            const int camera = format.cells[static_cast<std::size_t>(cell)].camera;
            const ScreenRect& c = format.cells[static_cast<std::size_t>(cell)].rect;
            const Rect r{c.left, c.top, c.right, c.bottom};
            auto& expected = ffmpegRgb[{camera, r.width(), r.height()}];
            std::string error;
            if (expected.empty())
                expected = ffmpegLastRgb(*dir_, streams[camera], r.width(), r.height(), error);
            ASSERT_FALSE(expected.empty()) << error;
            const ShownColour colour = shownColour(view.renderer(), r, expected);
            ASSERT_GT(colour.shown[0].size(), std::size_t(r.width()) * r.height() / 2);
            double db[3], mean[3];
            for (int ch = 0; ch < 3; ++ch) {
                db[ch] = psnr(colour.shown[ch], colour.expected[ch]);
                mean[ch] = meanDifference(colour.shown[ch], colour.expected[ch]);
            }
            const std::string what = "mode " + std::to_string(mode) + " camera " + std::to_string(camera) +
                                     " (" + streams[camera].format + ")";
            std::printf("%s: red %.1f dB (mean %+.1f), green %.1f dB (%+.1f), blue %.1f dB (%+.1f)\n",
                        what.c_str(), db[0], mean[0], db[1], mean[1], db[2], mean[2]);
            EXPECT_GE(std::min({db[0], db[1], db[2]}), 30.0) << what;
        }
    }
}

TEST_F(PipelineTest, OsdIsDrawnAndTheScreenCaptureEqualsTheComposedScreen) {
    FixedDisplayInfo display(4);
    CScreenView view(display, setup_);
    std::map<int, CameraStream> streams;
    play(view, kFormat2x2, streams);
    view.redraw(Rect{});

    QImage composed;
    view.renderer().readCompose([&](const QImage& img) { composed = img.copy(0, 0, 720, 540); });
    ASSERT_FALSE(composed.isNull());
    auto whiteIn = [&](const Rect& r) {
        int white = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                white += composed.pixel(x, y) == 0xFFFFFFFF;
        return white;
    };
    // Titles "n. " at the top of each cell, and the time bar.
    const ScreenFormat& format = *view.screen().current;
    for (int cell = 0; cell < 4; ++cell) {
        const ScreenRect& c = format.cells[static_cast<std::size_t>(cell)].rect;
        EXPECT_GT(whiteIn(Rect{c.left + 3, c.top + 1, c.left + 40, c.top + 20}), 5) << cell;
    }
    EXPECT_GT(whiteIn(view.timeBarRect()), 30);

    std::vector<std::uint8_t> bits;
    zuro::BitmapInfo header;
    view.captureScreen(bits, header);
    ASSERT_EQ(header.width, 720);
    ASSERT_EQ(header.height, 540);
    ASSERT_EQ(bits.size(), std::size_t(720) * 3 * 540);
    int differing = 0;
    for (int y = 0; y < 540; ++y)
        for (int x = 0; x < 720; ++x) {
            if (x >= 720 - 19 && y >= 540 - 19)
                continue; // the state icon is not part of a capture
            // The capture draws the time over the cell frames without clearing: only its text is compared.
            if (view.timeBarRect().contains(x, y) && composed.pixel(x, y) != 0xFFFFFFFF)
                continue;
            const std::uint8_t* p = bits.data() + std::size_t(539 - y) * 720 * 3 + std::size_t(x) * 3;
            const QRgb c = composed.pixel(x, y);
            const bool differs = p[0] != qBlue(c) || p[1] != qGreen(c) || p[2] != qRed(c);
            if (differs && differing < 20)
                ADD_FAILURE() << x << "," << y << " capture " << int(p[2]) << "," << int(p[1]) << ","
                              << int(p[0]) << " composed " << qRed(c) << "," << qGreen(c) << "," << qBlue(c);
            differing += differs;
        }
    EXPECT_EQ(differing, 0);
}

// Capture rows are padded to 4 bytes; the headers are read back by python3 struct and ImageMagick.
TEST_F(PipelineTest, CapturedPictureIsAValidBitmap) {
    FixedDisplayInfo display(4);
    CScreenView view(display, setup_);
    std::map<int, CameraStream> streams;
    play(view, kFormatFull, streams);

    std::vector<std::uint8_t> bits;
    zuro::BitmapInfo info;
    ASSERT_TRUE(view.capturePicture(bits, info, false));
    EXPECT_EQ(info.width, 176);
    EXPECT_EQ(info.height, 144);
    // Without scaling the capture is the picture's own conversion, row for row.
    std::vector<std::uint8_t> picture;
    int w = 0, h = 0;
    ASSERT_TRUE(view.copyCurrentPicture(picture, w, h));
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    ASSERT_TRUE(yuv420ToRgb24(w, picture.data(), h, rgb.data()));
    const std::size_t stride = zuro::bitmapStride(24, w);
    for (int y = 0; y < h; ++y)
        ASSERT_EQ(std::memcmp(bits.data() + stride * std::size_t(h - 1 - y),
                              rgb.data() + std::size_t(y) * w * 3, std::size_t(w) * 3),
                  0)
            << "row " << y;

    // An odd-width screen: a 1366 x 301 picture area pads every row.
    CScreenView odd(display, setup_);
    ASSERT_TRUE(odd.create(Rect{0, 0, 1366 - 1, 301}, &owner_));
    std::vector<std::uint8_t> screenBits;
    zuro::BitmapInfo screenHeader;
    odd.captureScreen(screenBits, screenHeader);
    for (const auto& [name, hdr, data] :
         {std::tuple{"picture.bmp", &info, &bits}, std::tuple{"screen.bmp", &screenHeader, &screenBits}}) {
        std::uint8_t infoBytes[64];
        const std::size_t n = hdr->serialize(infoBytes, sizeof infoBytes);
        std::ofstream f(dir_->file(name), std::ios::binary);
        const std::uint32_t fileSize = std::uint32_t(14 + n + data->size()), offset = std::uint32_t(14 + n);
        const std::uint8_t fileHeader[14] = {'B',
                                             'M',
                                             std::uint8_t(fileSize),
                                             std::uint8_t(fileSize >> 8),
                                             std::uint8_t(fileSize >> 16),
                                             std::uint8_t(fileSize >> 24),
                                             0,
                                             0,
                                             0,
                                             0,
                                             std::uint8_t(offset),
                                             0,
                                             0,
                                             0};
        f.write(reinterpret_cast<const char*>(fileHeader), 14);
        f.write(reinterpret_cast<const char*>(infoBytes), std::streamsize(n));
        f.write(reinterpret_cast<const char*>(data->data()), std::streamsize(data->size()));
    }
    const std::string check =
        run("python3 -c \"import struct,sys\n"
            "for name,w,h in (('" +
            dir_->file("picture.bmp") + "',176,144),('" + dir_->file("screen.bmp") +
            "',1365,301)):\n"
            "  d=open(name,'rb').read()\n"
            "  size,=struct.unpack('<I',d[2:6]); off,=struct.unpack('<I',d[10:14])\n"
            "  hs,bw,bh,planes,bits,comp,img=struct.unpack('<IiiHHII',d[14:38])\n"
            "  stride=(bw*3+3)//4*4\n"
            "  assert (hs,bw,bh,planes,bits,comp)==(40,w,h,1,24,0),(hs,bw,bh,planes,bits,comp)\n"
            "  assert img==stride*h and size==len(d) and off+img==len(d),(img,stride,size,len(d))\n"
            "print('ok')\"");
    EXPECT_EQ(check, "ok\n");
    EXPECT_EQ(run("identify -format '%w %h %z\\n' '" + dir_->file("picture.bmp") + "' '" +
                  dir_->file("screen.bmp") + "'"),
              "176 144 8\n1365 301 8\n");
}

TEST_F(PipelineTest, StopReturnsFromAFullQueueAndFromAnOpenInvalidFrameBox) {
    FixedDisplayInfo display(4);
    CScreenView view(display, setup_);
    ASSERT_TRUE(view.create(Rect{0, 0, 720, 540}, &owner_));
    view.screen().assignCameras(0xF);
    view.screen().selectFormat(kFormat2x2, 0);
    // Every frame fails its fingerprint and nobody closes the box: the video thread waits in it.
    std::atomic<bool> boxOpen{false};
    owner_.onInvalidFrame = [&] { boxOpen = true; };
    CPlayClip clip(setup_, [] { return std::unique_ptr<platform::SoundDevice>(); });
    ASSERT_TRUE(clip.start(&owner_, &view, 0xF));
    Frame f;
    f.type = 0;
    f.channel = 1;
    f.time = Spot(1, PackedTime(2024, 1, 1, 0, 0, 0), 100);
    f.size = 4;
    const std::uint8_t data[4] = {1, 2, 3, 4};
    f.data = data;
    const codec::FrameFacts facts;
    while (clip.pushVideoFrame(f, 1, 2, facts) >= 0) {
    }
    ASSERT_TRUE(waitUntil([&] { return boxOpen.load(); }, kPipelineWaitMs));
    // Full but for the items the decode workers took ahead of the waiting frame.
    EXPECT_GE(clip.videoQueue().size(), int(common::PlayFrameQueue::kVideoCapacity) - 1 -
                                            DecodeWorkers::kMostWorkers * DecodeWorkers::kAheadPerWorker);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(clip.stop());
    // Bounded by the joins alone: every wait of the pipeline's threads wakes on the stop flag.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
}

// An audio frame's box closed before a video frame fails (the owner answers every box, as the window did):
// that answer lets no later failed frame through; the video frame is drawn only after its own box closed.
TEST_F(PipelineTest, AFailedFrameWaitsForItsOwnBoxNotAnEarlierOne) {
    FixedDisplayInfo display(4);
    CScreenView view(display, setup_);
    ASSERT_TRUE(view.create(Rect{0, 0, 720, 540}, &owner_));
    view.screen().assignCameras(0x2);
    view.screen().selectFormat(kFormatFull, 0);
    CPlayClip clip(setup_, [] { return std::unique_ptr<platform::SoundDevice>(); });
    ASSERT_TRUE(clip.start(&owner_, &view, 0x2));
    clip.invalidFrameAnswered(); // an audio frame's box: no video frame waits for it

    Frame f;
    f.type = 0;
    f.channel = 1;
    f.time = Spot(1, PackedTime(2024, 1, 1, 0, 0, 0), 100);
    f.size = 4;
    const std::uint8_t data[4] = {1, 2, 3, 4};
    f.data = data;
    ASSERT_EQ(clip.pushVideoFrame(f, 1, 2, codec::FrameFacts::ofVideo(f)), 1);
    ASSERT_TRUE(waitUntil([&] { return owner_.invalidFrames.load() == 1; }, kPipelineWaitMs));
    EXPECT_EQ(owner_.waitingFrames.load(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(view.currentItem().frame.time, f.time) << "drawn while its box is open";
    clip.invalidFrameAnswered(); // its own box closed
    EXPECT_TRUE(waitUntil([&] { return view.currentItem().frame.time == f.time; }, kPipelineWaitMs));
    EXPECT_TRUE(clip.stop());
}

} // namespace

namespace {

// Channels are bounded where a frame is queued: nothing of channel 32 or above reaches the video thread's
// per-channel tables.
TEST(PipelineQueues, FramesOfChannelsBeyond31AreRefused) {
    SetupManager setup;
    CPlayClip clip(setup, [] { return std::unique_ptr<platform::SoundDevice>(); });
    codec::FrameInfoSearch hints;
    const std::uint8_t data[4] = {1, 2, 3, 4};
    Frame video;
    video.type = 0;
    video.time = Spot(1, PackedTime(2024, 1, 1, 0, 0, 0), 7);
    video.size = 4;
    video.data = data;
    video.channel = 32;
    EXPECT_EQ(clip.pushVideoFrame(video, 1, 0, codec::FrameFacts{}), common::PlayFrameQueue::kNoMemory);
    video.channel = 31;
    EXPECT_EQ(clip.pushVideoFrame(video, 1, 0, codec::FrameFacts{}), 1);
    Frame audio = video;
    audio.type = 2;
    audio.channel = 3;
    audio.audioChannel = 40;
    EXPECT_EQ(clip.pushAudioFrame(audio, 0, hints), common::PlayFrameQueue::kNoMemory);
    EXPECT_EQ(clip.audioQueue().size(), 0);
}

} // namespace
