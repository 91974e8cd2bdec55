// The main window's picture area as a user meets it, offscreen: the zoom and save menus follow what the
// view shows, the seek slider clears the old pictures, the printout lists the cameras of the layout on
// screen, a display change rebuilds the drawing surfaces, coming back in front redraws the text-in
// overlay, and a machine without sound greys "Enable Audio".

#include "app/FileChoosers.h"
#include "app/MessageSink.h"
#include "app/PlayerToolBar.h"
#include "app/ReelRunnerDlg.h"
#include "display/ColorKey.h"
#include "display/ViewState.h"

#include "AppTestTools.h"
#include "support/CameraPictures.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>

using namespace Vorel;

namespace {

// A guard against a hang while a test waits for what the window does: never the point of the test.
constexpr int kEventLimitMs = 180000;

class WindowView : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "main_window_view_test";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr)
            app_ = std::make_unique<QApplication>(argc, argv);
        dir_ = std::make_unique<apptest::TempDir>("window-view");
        sample_ = dir_->file("four.zvd");
        ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + sample_ +
                                 "' --cameras 4 --seconds 3 --fps 5 --size 176x144 --codec mpeg4,jpeg 2>&1"),
                  "");
    }
    static void TearDownTestSuite() {
        dir_.reset();
        app_.reset();
    }

    struct Sink : MessageSink {
        std::vector<std::string> texts;
        void information(QWidget*, const QString&, const QString& text) override {
            texts.push_back(text.toStdString());
        }
        Answer question(QWidget*, const QString&, const QString&, bool) override { return Answer::Ok; }
    };
    void SetUp() override { setMessageSink(&sink_); }
    void TearDown() override {
        window_.reset();
        setMessageSink(nullptr);
    }

    // Opens clip and waits until the recorded spans are listed and a picture is on screen.
    void open(const std::string& clip, MainWindowHooks hooks = {}) {
        hooks.runModal = [](QDialog&) { return int(QDialog::Rejected); };
        hooks.popupMenu = [](QMenu&, QPoint) { return static_cast<QAction*>(nullptr); };
        hooks.displayChangeDelay = std::chrono::milliseconds(50);
        hooks.fullScreenSettle = std::chrono::milliseconds(50);
        MainWindowOptions options;
        options.clipPath = clip;
        options.seriesFolder = dir_->path().string();
        window_ = std::make_unique<CReelRunnerDlg>(options, hooks);
        ASSERT_TRUE(window_->start());
        ASSERT_TRUE(QTest::qWaitFor([&] { return window_->clipLoaded(); }, kEventLimitMs));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return window_->view().currentItem().frame.channel < 32; }, kEventLimitMs));
    }

    // Shows the camera alone, as a double click on its cell does.
    void showAlone(int camera) {
        const ScreenFormat* layout = window_->view().screen().current;
        ASSERT_NE(layout, nullptr);
        const int cell = layout->cameraToCell[std::size_t(camera)];
        ASSERT_GE(cell, 0);
        const ScreenRect r = layout->cells[std::size_t(cell)].rect;
        window_->view().onDoubleClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        ASSERT_TRUE(window_->view().isSingleCell());
        ASSERT_EQ(window_->view().screen().current->cells[0].camera, camera);
    }

    // The composed picture area, copied.
    QImage composed() {
        QImage image;
        window_->view().renderer().readCompose([&](const QImage& c) { image = c.copy(); });
        return image;
    }

    // Waits until the Player has shown what it was asked and nothing is queued: its command done, the
    // pipeline's queue empty and every picture taken from it drawn; then what that posted to this thread.
    void settle() {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                CPlayClip& pipeline = window_->pipeline();
                // A command posted but not yet taken (a fill after a double click) counts as under way.
                return window_->player().pendingCommand() == 0 && window_->player().currentCommand() == 0 &&
                       pipeline.videoQueue().size() == 0 && pipeline.decodeWorkers().idle();
            },
            kEventLimitMs));
        QCoreApplication::processEvents();
    }

    Sink sink_;
    static std::unique_ptr<QApplication> app_;
    static std::unique_ptr<apptest::TempDir> dir_;
    static std::string sample_;
    std::unique_ptr<CReelRunnerDlg> window_;
};
std::unique_ptr<QApplication> WindowView::app_;
std::unique_ptr<apptest::TempDir> WindowView::dir_;
std::string WindowView::sample_;

QAction* item(QMenu& menu, int command) {
    return menu.findChild<QAction*>(QString::number(command));
}

std::vector<int> checkedZoom(CReelRunnerDlg& window) {
    auto menu = window.zoomMenu();
    std::vector<int> checked;
    for (int command : {2000, 2001, 4066})
        if (item(*menu, command)->isChecked())
            checked.push_back(command);
    return checked;
}

// The zoom menu checks the zoom in use: Normal, Double or Actual Size; all greyed in a multi-cell view.
TEST_F(WindowView, ZoomMenuChecksTheZoomInUse) {
    ASSERT_NO_FATAL_FAILURE(open(sample_));
    {
        auto menu = window_->zoomMenu();
        for (int command : {2000, 2001, 4066})
            EXPECT_FALSE(item(*menu, command)->isEnabled()) << command;
    }
    ASSERT_NO_FATAL_FAILURE(showAlone(1));
    const struct {
        Cmd command;
        int checked;
    } cases[] = {{Cmd::Double, 2001},
                 {Cmd::ActualSize, 4066},
                 {Cmd::Normal, 2000},
                 {Cmd::ActualSize, 4066},
                 {Cmd::Double, 2001}};
    for (const auto& c : cases) {
        window_->onCommand(id(c.command));
        EXPECT_EQ(checkedZoom(*window_), std::vector<int>{c.checked}) << id(c.command);
        auto menu = window_->zoomMenu();
        EXPECT_TRUE(item(*menu, c.checked)->isEnabled());
    }
}

// "Save as Image (Actual Size)" only where the single cell shows the camera of the last decoded picture.
TEST_F(WindowView, SaveAtActualSizeOnlyForTheCameraOfTheLastPicture) {
    ASSERT_NO_FATAL_FAILURE(open(sample_));
    settle();
    auto enabled = [&] { return item(*window_->saveMenu(), 4017)->isEnabled(); };
    EXPECT_FALSE(enabled()) << "a multi-cell view";
    const int last = window_->view().currentItem().frame.channel;
    ASSERT_LT(last, 4);
    const int other = (last + 1) % 4;
    // Another camera's page, before any of its pictures is decoded.
    {
        std::lock_guard lock(window_->view().viewLock());
        Screen& screen = window_->view().screen();
        const ScreenFormatSetup& full = screen.setup.byId(kFormatFull);
        int page = -1;
        for (int p = 0; p < full.pageCount; ++p)
            if (full.pageCameras[std::size_t(p)][0] == other)
                page = p;
        ASSERT_GE(page, 0);
        screen.selectFormat(kFormatFull, page);
    }
    ASSERT_EQ(window_->view().currentItem().frame.channel, last);
    EXPECT_FALSE(enabled()) << "the single cell shows camera " << other << ", the last picture is of "
                            << last;
    // Its own pictures once shown.
    window_->player().setChannels(1u << other, -1);
    window_->player().refresh();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window_->view().currentItem().frame.channel == other; }, kEventLimitMs));
    EXPECT_TRUE(enabled());
}

// The seek slider clears what the cells showed before the sought pictures arrive: released in a multi-cell
// view the pictures go black, and in a single-cell view the cell's overlay area is cleared.
TEST_F(WindowView, SeekingClearsTheOldPictures) {
    ASSERT_NO_FATAL_FAILURE(open(sample_));
    settle();
    // The middle of every cell: black, or (after the first picture) showing one.
    auto anyPicture = [&] {
        const QImage shown = composed();
        for (int c = 0; c < 4; ++c) {
            const ScreenRect r = window_->view().screen().current->cells[std::size_t(c)].rect;
            if ((shown.pixel((r.left + r.right) / 2, (r.top + r.bottom) / 2) & 0xFFFFFF) != 0)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(anyPicture()) << "a cell shows a picture";
    // Released at a new position: the cells are redrawn empty at once, the Player's pictures come after.
    window_->onSlider(int(SliderCode::ThumbPosition), 300);
    EXPECT_FALSE(anyPicture());
    EXPECT_TRUE(QTest::qWaitFor(anyPicture, 30000)) << "the sought picture";
    settle();

    ASSERT_NO_FATAL_FAILURE(showAlone(0));
    settle();
    // Something drawn over the picture in the cell's overlay area (as text-in is) goes with a seek.
    const ScreenRect full = window_->view().screen().current->cells[0].rect;
    const QPoint inside(full.left + 40, full.top + 40);
    {
        std::lock_guard lock(window_->view().viewLock());
        IDDraw& renderer = window_->view().renderer();
        QImage* osd = renderer.getDC();
        ASSERT_NE(osd, nullptr);
        QPainter(osd).fillRect(QRect(inside - QPoint(10, 10), QSize(20, 20)), QColor(255, 255, 255));
        renderer.presentAll();
    }
    ASSERT_EQ(composed().pixel(inside) & 0xFFFFFF, 0xFFFFFFu);
    window_->onSlider(int(SliderCode::ThumbTrack), 100);
    EXPECT_NE(composed().pixel(inside) & 0xFFFFFF, 0xFFFFFFu);
}

// The printout lists the cameras 1 to 16 the layout on screen shows, not every camera of the clip.
TEST_F(WindowView, PrintoutListsTheCamerasOfTheLayoutOnScreen) {
    struct Chooser : FileChooser {
        std::optional<QString> openFile(QWidget*, const QString&, const QStringList&) override { return {}; }
        std::optional<SaveChoice> savePicture(QWidget*, const QString&, const QString&, bool) override {
            return {};
        }
        std::optional<bool> choosePrinter(QWidget*, QPrinter&, const QString&, bool) override { return true; }
    } chooser;
    setFileChooser(&chooser);
    const std::string twenty = dir_->file("twenty.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + twenty +
                             "' --cameras 20 --seconds 1 --fps 2 --size 176x144 --codec jpeg 2>&1"),
              "");
    std::string pdf;
    MainWindowHooks hooks;
    hooks.printDevice = [&]() -> std::unique_ptr<QPagedPaintDevice> {
        return std::make_unique<QPdfWriter>(QString::fromStdString(pdf));
    };
    ASSERT_NO_FATAL_FAILURE(open(twenty, hooks));
    auto cameraLine = [&](const std::string& name) {
        pdf = dir_->file(name);
        window_->onCommand(id(Cmd::Print));
        const std::string text = apptest::shell("pdftotext -layout '" + pdf + "' -");
        const std::size_t at = text.find("Camera Number");
        EXPECT_NE(at, std::string::npos) << text;
        std::string line = at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
        line = line.substr(line.find(':') + 1);
        const std::size_t first = line.find_first_not_of(' '), last = line.find_last_not_of(' ');
        return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
    };
    // Pages of 16 cameras (4x4), and one camera alone.
    auto select = [&](int format, int page) {
        std::lock_guard lock(window_->view().viewLock());
        window_->view().screen().selectFormat(format, page);
    };
    select(kFormat4x4, 0);
    EXPECT_EQ(cameraLine("first.pdf"), "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16");
    select(kFormat4x4, 1); // cameras 17 to 20
    EXPECT_EQ(cameraLine("second.pdf"), "");
    select(kFormatFull, 2); // camera 3 alone
    EXPECT_EQ(cameraLine("third.pdf"), "3");
    setFileChooser(nullptr);
}

// A display change rebuilds the drawing surfaces once it has settled, but not in full screen.
TEST_F(WindowView, DisplayChangeRebuildsTheSurfaces) {
    ASSERT_NO_FATAL_FAILURE(open(sample_));
    settle();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The renderer left in another mode than the view's, as a display change can leave it: the rebuild
    // brings back the view's mode.
    IDDraw& renderer = window_->view().renderer();
    const int mode = window_->view().drawModeInUse();
    {
        std::lock_guard lock(window_->view().viewLock());
        ASSERT_TRUE(renderer.createSurfaces(mode == 0x10 ? 0x40 : 0x10, false, window_->view().area()));
    }
    ASSERT_NE(renderer.drawMode(), mode);
    emit screen->geometryChanged(screen->geometry());
    EXPECT_TRUE(window_->displayTimer().isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->displayTimer().isActive(); }, kEventLimitMs));
    EXPECT_EQ(renderer.drawMode(), mode);
    // The paused clip shows its pictures again on the new surfaces, with no command to the Player.
    const ScreenRect cell = window_->view().screen().current->cells[0].rect;
    const QPoint middle((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    EXPECT_NE(composed().pixel(middle) & 0xFFFFFF, 0u);
    EXPECT_EQ(window_->player().pendingCommand(), 0);

    window_->onCommand(id(Cmd::FullScreen));
    ASSERT_TRUE(window_->isFullScreenMode());
    QTest::qWait(200); // past the switch's own settling
    emit screen->geometryChanged(screen->geometry());
    EXPECT_FALSE(window_->displayTimer().isActive());
    window_->onCommand(id(Cmd::FullScreen));
}

// A draw-mode change on a paused clip: the Player's refresh redraws the empty layout before its pictures
// arrive, never over them, so the pictures show again.
TEST_F(WindowView, DrawModeChangeShowsThePausedPicturesAgain) {
    ASSERT_NO_FATAL_FAILURE(open(sample_));
    settle();
    const ScreenRect cell = window_->view().screen().current->cells[0].rect;
    const QPoint middle((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    for (int command : {4010, 4008, 4006}) { // RGB565, RGB32, YUV420
        window_->onCommand(command);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return (composed().pixel(middle) & 0xFFFFFF) != 0; }, kEventLimitMs))
            << command;
        settle();
        EXPECT_NE(composed().pixel(middle) & 0xFFFFFF, 0u) << command;
    }
}

// Coming back in front with the text-in overlay on redraws the layout over what was drawn, and the paused
// pictures with it; with the overlay off nothing is redrawn.
TEST_F(WindowView, ActivationRedrawsTheTextInOverlay) {
    ASSERT_NO_FATAL_FAILURE(open(sample_));
    settle();
    const ScreenRect cell = window_->view().screen().current->cells[0].rect;
    const QPoint inside(cell.left + 40, cell.top + 40);
    const QPoint middle((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    auto scribble = [&] {
        std::lock_guard lock(window_->view().viewLock());
        IDDraw& renderer = window_->view().renderer();
        QPainter(renderer.getDC()).fillRect(QRect(inside - QPoint(10, 10), QSize(20, 20)), Qt::white);
        renderer.presentAll();
    };
    for (bool overlay : {true, false}) {
        SCOPED_TRACE(overlay ? "overlay on" : "overlay off");
        window_->view().setTextInOverlay(overlay);
        scribble();
        ASSERT_EQ(composed().pixel(inside) & 0xFFFFFF, 0xFFFFFFu);
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        EXPECT_EQ(composed().pixel(inside) & 0xFFFFFF, 0xFFFFFFu) << "leaving redraws nothing";
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        EXPECT_EQ((composed().pixel(inside) & 0xFFFFFF) != 0xFFFFFFu, overlay);
        // The paused picture stays: drawn again from what the cell kept, with no command to the Player.
        EXPECT_NE(composed().pixel(middle) & 0xFFFFFF, 0u);
        EXPECT_EQ(window_->player().pendingCommand(), 0);
        settle();
    }
}

// Without a sound device (SDL finds no driver) the clip opens silent and "Enable Audio" is greyed; with
// one it is enabled.
TEST_F(WindowView, NoSoundDeviceGreysEnableAudio) {
    const std::string saved = std::getenv("SDL_AUDIODRIVER") != nullptr ? std::getenv("SDL_AUDIODRIVER") : "";
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    open(sample_);
    if (saved.empty())
        ::unsetenv("SDL_AUDIODRIVER");
    else
        ::setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    ASSERT_TRUE(window_ != nullptr && window_->clipLoaded());
    EXPECT_FALSE(window_->soundAvailable());
    EXPECT_FALSE(item(*window_->propertyMenu(), 4021)->isEnabled());
    window_.reset();

    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_NO_FATAL_FAILURE(open(sample_));
    if (saved.empty())
        ::unsetenv("SDL_AUDIODRIVER");
    else
        ::setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    EXPECT_TRUE(window_->soundAvailable());
    EXPECT_TRUE(item(*window_->propertyMenu(), 4021)->isEnabled());
}

} // namespace

namespace {

// Each camera's pictures in recorded order, by the spot of each: the burnt-in frame number of a picture is
// its place in this list.
std::map<int, std::vector<Spot>> picturesByCamera(const std::string& manifest) {
    QFile f(QString::fromStdString(manifest));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    std::map<int, std::vector<Spot>> pictures;
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).array()) {
        const QJsonObject o = v.toObject();
        if (o["type"].toString() == "audio")
            continue;
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        if (std::sscanf(o["time"].toString().toStdString().c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi,
                        &s) != 6)
            return {};
        pictures[o["camera"].toInt()].push_back(Spot(std::uint32_t(o["generation"].toInt()),
                                                     PackedTime(y, mo, d, h, mi, s),
                                                     std::uint32_t(o["tick"].toInt())));
    }
    return pictures;
}

// The frame number of a camera's last picture at or before spot; -1 when it has none.
int lastPictureAtOrBefore(const std::vector<Spot>& pictures, const Spot& spot) {
    int last = -1;
    for (std::size_t i = 0; i < pictures.size() && !(spot < pictures[i]); ++i)
        last = int(i);
    return last;
}

apptest::RgbPicture rgbOf(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    apptest::RgbPicture picture{rgb.width(), rgb.height(), {}};
    for (int y = 0; y < rgb.height(); ++y)
        picture.rgb.insert(picture.rgb.end(), rgb.constScanLine(y), rgb.constScanLine(y) + rgb.width() * 3);
    return picture;
}

std::string listed(const std::vector<int>& frames) {
    std::string s;
    for (int f : frames)
        s += (s.empty() ? "" : " ") + std::to_string(f);
    return s;
}

} // namespace

// Paused between the pictures of a second and stepped on, on cameras a tick apart: enlarging a camera by a
// double click shows that camera's last picture at or before the shown spot, as the picture zoom and
// saving work on, and the cells shown again after it show each camera's own, with the spot unchanged.
// (The enlarged camera went back to the first picture of the shown second, up to 24 pictures, and the
// cells after it with it.) Each cell's picture is told by the frame number burnt into it.
TEST_F(WindowView, EnlargingACameraKeepsThePicturesOfTheShownSpot) {
    const std::string clip = dir_->file("spread.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip +
                             "' --cameras 4 --seconds 3 --fps 25 --key-interval 10 --size 352x288"
                             " --codec mpeg4,jpeg --audio none --spread 1 2>&1"),
              "");
    const std::map<int, std::vector<Spot>> pictures = picturesByCamera(clip + ".frames.json");
    ASSERT_EQ(pictures.size(), 4u);
    ASSERT_NO_FATAL_FAILURE(open(clip));

    // What the cells of the layout on screen show, by the number burnt into each; -1 where none is read.
    auto cellsShown = [&] {
        const apptest::RgbPicture shot = rgbOf(composed());
        std::vector<int> frames;
        std::lock_guard lock(window_->view().viewLock());
        const ScreenFormat* layout = window_->view().screen().current;
        for (int cell = 0; layout != nullptr && cell < layout->cellCount; ++cell) {
            const ScreenRect r = layout->cells[std::size_t(cell)].rect;
            const apptest::BurntNumbers burnt = apptest::readBurntNumbers(
                shot, {r.left + 1, r.top + 1, r.right - r.left - 2, r.bottom - r.top - 2}, 352, 288);
            frames.push_back(burnt.camera == layout->cells[std::size_t(cell)].camera + 1 ? burnt.frame : -1);
        }
        return frames;
    };
    // The frames each cell should show at spot: its camera's last picture at or before it.
    auto expectedAt = [&](const Spot& spot) {
        std::vector<int> frames;
        std::lock_guard lock(window_->view().viewLock());
        const ScreenFormat* layout = window_->view().screen().current;
        for (int cell = 0; layout != nullptr && cell < layout->cellCount; ++cell)
            frames.push_back(
                lastPictureAtOrBefore(pictures.at(layout->cells[std::size_t(cell)].camera), spot));
        return frames;
    };
    auto idle = [&] {
        return window_->player().currentCommand() == 0 && window_->player().pendingCommand() == 0;
    };

    // Stepped on from the opening until the shown spot lies a few pictures into the second, with each
    // camera's last picture in its own place.
    ASSERT_TRUE(QTest::qWaitFor(idle, kEventLimitMs));
    Spot shown;
    int camera = -1;
    for (int step = 0; step < 40; ++step) {
        const auto before = [&] {
            const auto f = window_->view().currentItem().frame;
            return std::pair(int(f.channel), f.time);
        };
        const auto was = before();
        window_->onCommand(id(Cmd::NextFrame));
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && before() != was; }, kEventLimitMs))
            << "step " << step;
        shown = window_->view().currentItem().frame.time;
        camera = (window_->view().currentItem().frame.channel + 1) % 4; // not the camera shown last
        if (lastPictureAtOrBefore(pictures.at(camera), shown) % 25 > 3)
            break;
    }
    const std::vector<int> expected = expectedAt(shown);
    ASSERT_EQ(expected.size(), 4u);
    ASSERT_GT(lastPictureAtOrBefore(pictures.at(camera), shown) % 25, 3) << "the test's own premise";
    std::vector<int> seen;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (seen = cellsShown()) == expected; }, kEventLimitMs))
        << "paused and stepped: " << listed(seen) << ", expected " << listed(expected);

    ASSERT_NO_FATAL_FAILURE(showAlone(camera));
    const std::vector<int> alone{lastPictureAtOrBefore(pictures.at(camera), shown)};
    EXPECT_TRUE(QTest::qWaitFor([&] { return idle() && (seen = cellsShown()) == alone; }, kEventLimitMs))
        << "camera " << camera + 1 << " enlarged: " << listed(seen) << ", expected " << listed(alone);
    // Its picture is the one zoom and saving work on.
    EXPECT_EQ(int(window_->view().currentItem().frame.channel), camera);
    EXPECT_TRUE(item(*window_->saveMenu(), 4017)->isEnabled());

    // Back to the cells by a double click on the single view.
    window_->view().onDoubleClick(360, 270);
    ASSERT_FALSE(window_->view().isSingleCell());
    EXPECT_TRUE(QTest::qWaitFor([&] { return idle() && (seen = cellsShown()) == expected; }, kEventLimitMs))
        << "back to the cells: " << listed(seen) << ", expected " << listed(expected);
    // A step on goes on from the shown spot: every cell at or past it.
    window_->onCommand(id(Cmd::NextFrame));
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && shown < window_->view().currentItem().frame.time; },
                                kEventLimitMs));
}
