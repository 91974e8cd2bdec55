// The display path on a real 16-bit X display (its own Xvfb, the xcb platform): the depth comes from
// QScreen, the renderer makes 2-byte surfaces keyed with 0x0801, the OSD is keyed over the picture and the
// owner hears that the colour depth is low. Skipped where Xvfb is not installed.
#include "display/CScreenView.h"
#include "display/ColorKey.h"
#include "display/DisplayInfo.h"
#include "display/IDDraw.h"
#include "display/PictureArea.h"
#include "display/ViewState.h"
#include "media/model/SetupManager.h"
#include "media/picture/YuvPicture.h"
#include "platform/Yv12Layout.h"
#include "support/DisplayTestKit.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace Vorel;
using namespace displaytest;

namespace {

// An Xvfb of its own on a free display number (-displayfd), stopped when the test suite ends.
class OwnXvfb {
public:
    // "" when the server runs and reported its display; else why not (Xvfb missing, no answer in time).
    std::string start(const char* screen) {
        int fds[2];
        if (::pipe(fds) != 0)
            return "no pipe";
        pid_ = ::fork();
        if (pid_ < 0)
            return "no fork";
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                continue;
            char c[16];
            const ssize_t n = ::read(fds[0], c, sizeof c);
            if (n <= 0)
                break; // the server exited (or could not be started)
            number.append(c, std::size_t(n));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            stop();
            return "Xvfb did not start";
        }
        display_ = ":" + number.substr(0, number.find('\n'));
        return "";
    }
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    ~OwnXvfb() { stop(); }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

class Depth16 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        xvfb_ = std::make_unique<OwnXvfb>();
        why_ = xvfb_->start("1024x768x16");
        if (!why_.empty())
            return;
        ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "display_depth16_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QGuiApplication>(argc, argv);
    }
    // The application goes before its X server, or Qt sees the connection break.
    static void TearDownTestSuite() {
        app_.reset();
        xvfb_.reset();
    }
    void SetUp() override {
        if (!why_.empty())
            GTEST_SKIP() << why_;
        IDDraw::resetFirstCreationForTest();
        pictureArea().fullScreenWidth = 1024;
        pictureArea().fullScreenHeight = 768;
    }
    static std::unique_ptr<OwnXvfb> xvfb_;
    static std::unique_ptr<QGuiApplication> app_;
    static std::string why_;
};

std::unique_ptr<OwnXvfb> Depth16::xvfb_;
std::unique_ptr<QGuiApplication> Depth16::app_;
std::string Depth16::why_;

std::uint16_t pixel16(const SoftSurface& s, int x, int y) {
    std::uint16_t v;
    std::memcpy(&v, s.bits() + std::ptrdiff_t(y) * s.pitch() + 2 * x, 2);
    return v;
}

// The full-form conversion of one flat colour, written out here, in 5-6-5.
std::uint16_t rgb565Of(int y, int u, int v) {
    auto clamp = [](double x) { return int(std::lround(std::min(255.0, std::max(0.0, x)))); };
    // BT.601 studio range, as the screen shows every picture.
    const double l = 1.164 * (y - 16);
    const int r = clamp(l + 1.596 * (v - 128)), g = clamp(l - 0.392 * (u - 128) - 0.813 * (v - 128)),
              b = clamp(l + 2.017 * (u - 128));
    return std::uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Within one step of each 5-6-5 channel (the conversion's rounding).
bool near565(std::uint16_t a, std::uint16_t b) {
    return std::abs((a >> 11) - (b >> 11)) <= 1 && std::abs(((a >> 5) & 63) - ((b >> 5) & 63)) <= 2 &&
           std::abs((a & 31) - (b & 31)) <= 1;
}

TEST_F(Depth16, DepthFromTheScreenGivesTwoByteSurfacesAndTheLowDepthReport) {
    QScreenDisplayInfo display;
    ASSERT_EQ(display.bytesPerPixel(), 2) << "the X screen's depth as Qt sees it";
    EXPECT_EQ(display.primaryScreenRect(), QRect(0, 0, 1024, 768));

    for (int mode : {0xF7F, int(DrawMode::rgb32), int(DrawMode::yuv420Fast)}) {
        RecordingOwner owner;
        IDDraw renderer(display);
        ASSERT_TRUE(renderer.init(&owner));
        ASSERT_TRUE(renderer.createSurfaces(mode, false, Rect{0, 0, 640, 480})) << mode;
        EXPECT_EQ(renderer.bytesPerPixel(), 2);
        EXPECT_EQ(renderer.colorKey(), 0x0801u);
        EXPECT_EQ(surfaceBytesPerPixel(renderer.osdSurface().format()), 2) << mode;
        renderer.readCompose([](const QImage& img) { EXPECT_EQ(img.format(), QImage::Format_RGB16); });
        // The OSD filled with the key, and the key colour painted by QPainter, are both 0x0801.
        renderer.fillWorkSurface(Rect{0, 0, 640, 480});
        EXPECT_EQ(pixel16(renderer.osdSurface(), 320, 240), colorKey16);
        {
            QPainter p(renderer.getDC());
            p.fillRect(QRect(10, 10, 4, 4), QColor(0x0F, 0, 0x0F));
        }
        EXPECT_EQ(pixel16(renderer.osdSurface(), 11, 11), colorKey16);
        std::lock_guard lock(owner.mutex);
        EXPECT_EQ(owner.depthLow, std::vector<int>{2}) << mode;
    }
}

// A flat picture under OSD text painted without antialiasing: every OSD pixel is either the key (the
// picture shows, in its own colour) or the text's colour (the text shows); no fringe of other colours.
TEST_F(Depth16, OsdIsKeyedOverThePicture) {
    QScreenDisplayInfo display;
    RecordingOwner owner;
    IDDraw renderer(display);
    ASSERT_TRUE(renderer.init(&owner));
    ASSERT_TRUE(renderer.createSurfaces(DrawMode::rgb32, false, Rect{0, 0, 640, 480}));
    const int w = 352, h = 288, Y = 120, U = 90, V = 200;
    std::vector<std::uint8_t> picture(yv12Size(w, h));
    std::memset(picture.data(), Y, std::size_t(w) * h);
    std::memset(picture.data() + std::size_t(w) * h, V, std::size_t(w / 2) * (h / 2));
    std::memset(picture.data() + std::size_t(w) * h * 5 / 4, U, std::size_t(w / 2) * (h / 2));
    const Rect dst{100, 80, 100 + w, 80 + h};
    renderer.fillWorkSurface(Rect{0, 0, 640, 480});
    renderer.drawPicture(picture.data(), w, h, dst, Rect{0, 0, w, h});
    const QRect text(120, 100, 300, 60);
    {
        QPainter p(renderer.getDC());
        QFont font("Sans", 28, QFont::Bold);
        font.setStyleStrategy(QFont::NoAntialias);
        p.setFont(font);
        p.setPen(QColor(255, 255, 0));
        p.drawText(text, Qt::AlignLeft | Qt::AlignTop, "12:34:56");
    }
    renderer.presentAll();

    const std::uint16_t shown = rgb565Of(Y, U, V), yellow = 0xFFE0;
    int textPixels = 0, picturePixels = 0, fringe = 0;
    renderer.readCompose([&](const QImage& composed) {
        for (int y = dst.top; y < dst.bottom; ++y)
            for (int x = dst.left; x < dst.right; ++x) {
                const std::uint16_t osd = pixel16(renderer.osdSurface(), x, y);
                const std::uint16_t out =
                    reinterpret_cast<const std::uint16_t*>(composed.constScanLine(y))[x];
                if (osd == colorKey16) {
                    ++picturePixels;
                    if (!near565(out, shown))
                        ADD_FAILURE() << x << "," << y << " shows " << std::hex << out << " not " << shown;
                } else if (osd == yellow) {
                    ++textPixels;
                    EXPECT_EQ(out, yellow) << x << "," << y;
                } else {
                    ++fringe;
                }
                if (::testing::Test::HasFailure())
                    return;
            }
    });
    EXPECT_GT(textPixels, 200);
    EXPECT_GT(picturePixels, w * h / 2);
    EXPECT_EQ(fringe, 0) << "OSD pixels neither key nor text";
}

// The screen view on the 16-bit screen: its own OSD (title, time) keys over the picture, and the report of
// the low depth reaches the owner when the view is made.
TEST_F(Depth16, ScreenViewReportsTheDepthAndDrawsItsOsdOverThePicture) {
    SetupManager setup;
    setup.setIniPath("");
    setup.load();
    QScreenDisplayInfo display;
    RecordingOwner owner;
    CScreenView view(display, setup);
    viewState().playCommand = 0;
    ASSERT_TRUE(view.create(Rect{0, 0, 720, 540}, &owner));
    {
        std::lock_guard lock(owner.mutex);
        ASSERT_FALSE(owner.depthLow.empty());
        EXPECT_EQ(owner.depthLow.front(), 2);
    }
    view.screen().assignCameras(0x1);
    view.redrawLayout();
    const int w = 352, h = 288;
    auto picture = std::make_unique<PictureBytes>(yv12Size(w, h), std::uint8_t(128));
    std::memset(picture->data(), 60, std::size_t(w) * h);
    common::PlayFrameItem item;
    item.frame.type = 0;
    item.frame.channel = 0;
    item.frame.time = Spot(1, PackedTime(2024, 5, 6, 7, 8, 9), 1000);
    item.frame.extWord1 = w;
    item.frame.extWord2 = h;
    item.frame.setExtText("Gate");
    view.setCurrent(picture.get(), item);
    view.drawCurrent(true);
    view.redraw(Rect{});

    const std::uint16_t grey = rgb565Of(60, 128, 128);
    const ScreenRect& c = view.screen().current->cells[0].rect;
    // The middle of the cell lies inside the fitted picture whatever the aspect mode.
    const int cx = (c.left + c.right) / 2, cy = (c.top + c.bottom) / 2;
    int title = 0, keyed = 0, wrong = 0;
    view.renderer().readCompose([&](const QImage& composed) {
        ASSERT_EQ(composed.format(), QImage::Format_RGB16);
        const SoftSurface& osd = view.renderer().osdSurface();
        for (int y = c.top; y < c.bottom; ++y)
            for (int x = c.left; x < c.right; ++x) {
                const std::uint16_t o = pixel16(osd, x, y);
                const std::uint16_t out =
                    reinterpret_cast<const std::uint16_t*>(composed.constScanLine(y))[x];
                if (o != colorKey16) {
                    wrong += out != o;
                    title += y < c.top + 20 && o == 0xFFFF;
                } else if (std::abs(x - cx) < 60 && std::abs(y - cy) < 60) {
                    ++keyed;
                    wrong += !near565(out, grey);
                }
            }
    });
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(keyed, 100 * 100);
    EXPECT_GT(title, 5) << "the title's white text at the top of the cell";
}

} // namespace
