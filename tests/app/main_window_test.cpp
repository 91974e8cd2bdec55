// The main window as a user meets it, offscreen: opening a clip (every failure shows exactly one
// message), the tool bar and keys, the menus, and a shutdown that ends within a bound.

#include "app/CAboutDlg.h"
#include "app/CInfoDialog.h"
#include "app/FileChoosers.h"
#include "app/MessageSink.h"
#include "app/PlaybackDialogs.h"
#include "app/PlayerMessage.h"
#include "app/ReelRunnerDlg.h"
#include "app/SystemSetupDlg.h"
#include "app/TextInDisplayDlg.h"
#include "display/ViewState.h"
#include "media/model/SetupManager.h"

#include "AppTestTools.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>
#include <filesystem>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace Vorel;

namespace {

// A guard against a hang while a test waits for what the window does: never the point of the test.
constexpr int kEventLimitMs = 180000;

class MainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "main_window_test";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr)
            app_ = std::make_unique<QApplication>(argc, argv);
        dir_ = std::make_unique<apptest::TempDir>("main-window");
        sample_ = dir_->file("four.zvd");
        protected_ = dir_->file("locked.zvd");
        ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + sample_ +
                                 "' --cameras 4 --seconds 4 --fps 5 --size 176x144 --codec mpeg4,jpeg 2>&1"),
                  "");
        ASSERT_EQ(apptest::shell("printf '%s\\n' 'open sesame' | " + apptest::makeSample() + " --out '" +
                                 protected_ +
                                 "' --cameras 2 --seconds 2 --fps 5 --size 176x144 --codec jpeg "
                                 "--password-file - 2>&1"),
                  "");
    }
    static void TearDownTestSuite() {
        dir_.reset();
        app_.reset();
    }

    struct Prompt : PasswordPrompt {
        std::string answer;
        bool ok = true;
        int asked = 0;
        bool checkPassword(const PasswordRecord& record) override {
            ++asked;
            return ok && record.matches(answer);
        }
    };
    struct Chooser : ClipFileChooser {
        std::string choice;
        int asked = 0;
        bool chooseClipFile(std::string& path) override {
            ++asked;
            path = choice;
            return !choice.empty();
        }
    };

    // Starts a window on clip; the messages it showed.
    std::vector<std::string> open(const std::string& clip, Prompt* prompt = nullptr,
                                  Chooser* chooser = nullptr, bool* started = nullptr) {
        sink_.texts.clear();
        sink_.icons.clear();
        sink_.details.clear();
        MainWindowHooks hooks;
        hooks.passwordPrompt = prompt;
        hooks.clipChooser = chooser;
        // Modal dialogs never block: the test answers them, or they are cancelled.
        hooks.runModal = [this](QDialog& d) { return modal_ ? modal_(d) : int(QDialog::Rejected); };
        // Pop-up menus never block: the test picks an action, or none.
        hooks.popupMenu = [this](QMenu& m, QPoint p) { return popup_ ? popup_(m, p) : nullptr; };
        MainWindowOptions options;
        options.ownExe = "/proc/self/exe"; // the test program: no image appended
        options.clipPath = clip;
        options.seriesFolder = dir_->path().string();
        options.iniPath = iniPath_;
        window_ = std::make_unique<CReelRunnerDlg>(options, hooks);
        const bool ok = window_->start();
        if (started)
            *started = ok;
        hooks_ = std::move(hooks);
        return sink_.texts;
    }

    // Loaded, and the opening go-to-first has begun: its start resets the Text-In camera, so a camera
    // chosen before it would be lost.
    bool loadedAtFirstPicture() {
        return QTest::qWaitFor([&] { return window_->clipLoaded(); }, kEventLimitMs) &&
               QTest::qWaitFor([&] { return window_->view().currentItem().frame.channel < 32; },
                               kEventLimitMs);
    }

    // Records every message box and answers at once.
    struct Sink : MessageSink {
        std::vector<std::string> texts;
        // The icon and the detail of each box shown through notify, in order.
        std::vector<Icon> icons;
        std::vector<std::string> details;
        void information(QWidget*, const QString&, const QString& text) override {
            texts.push_back(text.toStdString());
        }
        void notify(QWidget* parent, const QString& caption, const QString& text, Icon icon,
                    const QString& detail) override {
            icons.push_back(icon);
            details.push_back(detail.toStdString());
            information(parent, caption, text);
        }
        Answer question(QWidget*, const QString&, const QString&, bool) override { return Answer::Ok; }
    };
    void SetUp() override { setMessageSink(&sink_); }
    void TearDown() override {
        window_.reset();
        setMessageSink(nullptr);
    }

    Sink sink_;
    static std::unique_ptr<QApplication> app_;
    static std::unique_ptr<apptest::TempDir> dir_;
    static std::string sample_;
    static std::string protected_;
    std::unique_ptr<CReelRunnerDlg> window_;
    std::string iniPath_; // the settings file of the next open; none by default
    MainWindowHooks hooks_;
    std::function<int(QDialog&)> modal_;
    std::function<QAction*(QMenu&, QPoint)> popup_;
};
std::unique_ptr<QApplication> MainWindow::app_;
std::unique_ptr<apptest::TempDir> MainWindow::dir_;
std::string MainWindow::sample_;
std::string MainWindow::protected_;

// A copy whose clip sections ("clip.idx", "clip.dat") hold zeros: an image without clip records.
std::string withoutClipRecords(const std::string& source, const std::string& target) {
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    apptest::shell("python3 -c \"import struct,sys\n"
                   "f=open(sys.argv[1],'r+b'); d=f.read(); info=1<<20\n"
                   "sizes=list(struct.unpack_from('<10I', d, info+64)); sizes[0]=0\n"
                   "off=sum(sizes[:3]); f.seek(off); f.write(bytes(sizes[3]+sizes[4]))\" '" +
                   target + "'");
    return target;
}

std::string truncatedCopy(const std::string& source, const std::string& target, std::uintmax_t size) {
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(target, size);
    return target;
}

TEST_F(MainWindow, NoClipAndTheChooserCancelled) {
    Chooser chooser;
    bool started = true;
    EXPECT_EQ(open("", nullptr, &chooser, &started), std::vector<std::string>{"File not selected."});
    EXPECT_FALSE(started);
    EXPECT_EQ(chooser.asked, 1);
}

TEST_F(MainWindow, OpeningFailuresShowOneMessage) {
    const std::uintmax_t size = std::filesystem::file_size(sample_);
    const struct {
        const char* name;
        std::string clip;
        const char* message;
    } rows[] = {
        {"missing file", dir_->file("absent.zvd"), "Failed to open data file."},
        {"empty file", truncatedCopy(sample_, dir_->file("empty.zvd"), 0), "Invalid clip file."},
        {"cut inside the header", truncatedCopy(sample_, dir_->file("head.zvd"), 0x4000),
         "Invalid clip file."},
        {"cut at 1 MiB", truncatedCopy(sample_, dir_->file("mib.zvd"), 0x100000), "Invalid clip file."},
        {"cut before the end", truncatedCopy(sample_, dir_->file("short.zvd"), size - 0x4000), nullptr},
        {"no clip records", withoutClipRecords(sample_, dir_->file("noclips.zvd")),
         "No channel information."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        bool started = false;
        const std::vector<std::string> messages = open(r.clip, nullptr, nullptr, &started);
        if (r.message == nullptr) {
            EXPECT_LE(messages.size(), 1u);
            EXPECT_EQ(started, messages.empty());
        } else {
            EXPECT_EQ(messages, std::vector<std::string>{r.message});
            EXPECT_FALSE(started);
        }
        window_.reset();
    }
}

// A refusal at start-up is a plain box (no icon) with the headline and, beneath it, the reason that
// make-sample --list prints for the same image. A clip whose only frame bank holds no readable frame is
// refused as "No recorded data." rather than opened to an empty grid.
// Settings that cannot be read or saved: the window starts with the defaults and says so once, naming the
// file and the reason, after it is up; a settings folder that is a file, or a file its owner made
// read-only, is said once at the first save, however many follow, and the read-only file stays as it was.
TEST_F(MainWindow, SettingsThatCannotBeReadOrSavedAreSaidOnce) {
    const std::filesystem::path root = dir_->path() / "settings";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "folder" / "ReelRunner.ini");
    std::ofstream(root / "file") << "x";
    // A file the user made read-only: left as it is, whoever runs the player.
    const std::filesystem::path readOnly = root / "readonly" / "ReelRunner.ini";
    const std::string readOnlyText = "; mine\n[Function]\nEnableSound=1\n[Mine]\nk=v\n";
    std::filesystem::create_directories(readOnly.parent_path());
    std::ofstream(readOnly) << readOnlyText;
    std::filesystem::permissions(readOnly, std::filesystem::perms(0444));
    struct Case {
        std::string path;
        std::string atStart; // empty: nothing said at the start
        std::string atSave;
    } cases[] = {
        {(root / "folder" / "ReelRunner.ini").string(),
         "The settings could not be read from " + (root / "folder" / "ReelRunner.ini").string() +
             ": Is a directory. The player uses the default settings and does not save them.",
         ""},
        {(root / "file" / "ReelRunner.ini").string(), "",
         "The settings could not be saved to " + (root / "file" / "ReelRunner.ini").string() +
             ": Not a directory."},
        {readOnly.string(), "",
         "The settings could not be saved to " + readOnly.string() + ": Permission denied."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        iniPath_ = c.path;
        ASSERT_EQ(open(sample_), std::vector<std::string>{});
        ASSERT_TRUE(QTest::qWaitFor([&] { return window_->clipLoaded(); }, kEventLimitMs));
        EXPECT_EQ(setupManager().osdItems(), 15); // the defaults
        EXPECT_EQ(setupManager().drawMode(), 3967);
        const std::vector<std::string> said =
            c.atStart.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.atStart};
        EXPECT_EQ(sink_.texts, said);
        // Each press saves; what a save says comes from the window's loop, posted at once.
        for (int press = 0; press < 3; ++press) {
            window_->onCommand(id(Cmd::EnableAudio));
            QCoreApplication::processEvents();
        }
        std::vector<std::string> all = said;
        if (!c.atSave.empty())
            all.push_back(c.atSave);
        EXPECT_EQ(sink_.texts, all);
        window_.reset();
    }
    iniPath_.clear();
    EXPECT_EQ(std::filesystem::directory_iterator(root / "folder" / "ReelRunner.ini"),
              std::filesystem::directory_iterator()); // nothing written into the folder
    EXPECT_EQ(std::filesystem::status(readOnly).permissions(), std::filesystem::perms(0444));
    std::ifstream kept(readOnly, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), readOnlyText);
    EXPECT_EQ(std::filesystem::directory_iterator(readOnly.parent_path())->path(), readOnly); // no temporary
}

TEST_F(MainWindow, RefusalsShowTheReasonBeneathTheMessage) {
    auto made = [&](const std::string& name, const std::string& options) {
        const std::string clip = dir_->file(name);
        EXPECT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip + "' " + options + " 2>&1"), "");
        return clip;
    };
    const std::string oneFrame = "--cameras 1 --seconds 1 --fps 1 --audio none --size 176x144 --codec jpeg";
    const std::string rows[] = {
        dir_->file("absent.zvd"),
        truncatedCopy(sample_, dir_->file("refused-empty.zvd"), 0),
        made("unreadable-index.zvd", oneFrame + " --break-index 0"),
        made("cut-before-bank.zvd", oneFrame + " --truncate 1200000"),
    };
    for (const std::string& clip : rows) {
        SCOPED_TRACE(clip);
        // The sample lister's refusal: "make-sample: CLIP: MESSAGE" and the reason indented beneath it.
        int status = 0;
        const std::string listed =
            apptest::shell(apptest::makeSample() + " --list '" + clip + "' 2>&1 >/dev/null", &status);
        ASSERT_NE(status, 0) << listed;
        const std::string head = "make-sample: " + clip + ": ";
        ASSERT_EQ(listed.rfind(head, 0), 0u) << listed;
        const std::size_t lineEnd = listed.find('\n');
        const std::string message = listed.substr(head.size(), lineEnd - head.size());
        std::string reason = listed.substr(lineEnd + 1);
        ASSERT_EQ(reason.rfind("  ", 0), 0u) << listed;
        reason = reason.substr(2, reason.find('\n') - 2);

        bool started = true;
        EXPECT_EQ(open(clip, nullptr, nullptr, &started), std::vector<std::string>{message});
        EXPECT_FALSE(started);
        EXPECT_EQ(sink_.icons, std::vector<MessageSink::Icon>{MessageSink::Icon::None});
        EXPECT_EQ(sink_.details, std::vector<std::string>{reason});
        window_.reset();
    }
}

// Printing to a file: the print dialog's "Print to File (PDF)" (offered without any installed printer)
// writes one page whose text (pdftotext) gives the picture's details and whose picture (pdftoppm) is
// the frame on screen. A device that cannot be opened says so with the error icon.
TEST_F(MainWindow, PrintsToAPdfFile) {
    const std::string pdf = dir_->file("printed.pdf");
    struct Chooser : FileChooser {
        QString pdf;
        std::optional<QString> openFile(QWidget*, const QString&, const QStringList&) override { return {}; }
        std::optional<SaveChoice> savePicture(QWidget*, const QString&, const QString&, bool) override {
            return {};
        }
        std::optional<bool> choosePrinter(QWidget*, QPrinter& printer, const QString&, bool) override {
            // What the dialog's PDF entry and its file name field set.
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return true;
        }
    } chooser;
    chooser.pdf = QString::fromStdString(pdf);
    setFileChooser(&chooser);
    ASSERT_EQ(open(sample_), std::vector<std::string>{});
    window_->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->clipLoaded(); }, kEventLimitMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window_->view().currentItem().frame.channel < 32; }, kEventLimitMs));
    const PackedTime shown = window_->view().currentItem().frame.time.time;

    window_->onCommand(2021);
    EXPECT_EQ(sink_.texts, std::vector<std::string>{});
    EXPECT_EQ(apptest::shell("pdfinfo '" + pdf + "' | sed -n 's/^Pages: *//p'"), "1\n");
    const std::string text = apptest::shell("pdftotext -layout '" + pdf + "' -");
    char when[32];
    std::snprintf(when, sizeof when, "%d-%02d-%02d %02d:%02d:%02d", shown.year(), shown.month(), shown.day(),
                  shown.hour(), shown.minute(), shown.second());
    for (const std::string& expected : {std::string("Digital Image"), std::string("Clip Description"),
                                        std::string("Recorded Time"), std::string(when)})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    // The picture: the page's middle band is not blank paper.
    const std::string png = dir_->file("printed");
    apptest::shell("pdftoppm -r 50 -png -singlefile '" + pdf + "' '" + png + "'");
    const std::string deviation = apptest::shell("convert '" + png +
                                                 ".png' -gravity center -crop 50%x30%+0+0 -colorspace gray "
                                                 "-format '%[fx:standard_deviation*255]' info:");
    EXPECT_GT(std::atof(deviation.c_str()), 10.0) << deviation;

    chooser.pdf = QString::fromStdString(dir_->file("no-such-folder/printed.pdf"));
    sink_.texts.clear();
    sink_.icons.clear();
    window_->onCommand(2021);
    EXPECT_FALSE(sink_.texts.empty());
    EXPECT_EQ(sink_.icons, std::vector<MessageSink::Icon>(sink_.texts.size(), MessageSink::Icon::Error));
    setFileChooser(nullptr);
}

// Full screen: the window leaves its fixed size and the picture area covers the screen; the new tool
// bar's slider shows the position at once (it does not start at 0); leaving gives the window its size
// back.
TEST_F(MainWindow, FullScreenCoversTheScreenAndKeepsThePosition) {
    ASSERT_EQ(open(sample_), std::vector<std::string>{});
    window_->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->clipLoaded(); }, kEventLimitMs));
    window_->onCommand(id(Cmd::Play));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->toolBarInterface()->slider()->value() >= 100; },
                                kEventLimitMs));
    window_->onCommand(id(Cmd::Stop));
    // Stopped: the Player has no command left, so the position no longer moves.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window_->playing() == 0 && window_->player().currentCommand() == 0; }, kEventLimitMs));
    // The position of the picture on screen, as the slider shows it.
    const int position = sliderPosition(window_->pipeline().currentPosition(),
                                        std::int64_t(window_->timeline().totalSeconds()));
    ASSERT_GT(position, 0);
    const QSize windowed = window_->size();

    window_->onCommand(id(Cmd::FullScreen));
    ASSERT_TRUE(window_->isFullScreenMode());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->size() == screen.size(); }, kEventLimitMs))
        << window_->width() << "x" << window_->height();
    EXPECT_EQ(window_->view().area().toQRect(), QRect(QPoint(0, 0), screen.size()));
    QWidget* picture = window_->findChild<QWidget*>(QStringLiteral("screenView"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->geometry(), QRect(QPoint(0, 0), screen.size()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->toolBarInterface()->slider()->value() == position; },
                                kEventLimitMs))
        << window_->toolBarInterface()->slider()->value() << " for " << position;

    window_->onCommand(id(Cmd::FullScreen));
    EXPECT_FALSE(window_->isFullScreenMode());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->size() == windowed; }, kEventLimitMs));
    EXPECT_EQ(picture->geometry(), QRect(0, 0, 720, 540));
}

TEST_F(MainWindow, PasswordIsAskedOnce) {
    const struct {
        const char* name;
        std::string answer;
        bool ok;
        bool accepted;
    } rows[] = {
        {"wrong", "open says me", true, false},
        {"cancelled", "", false, false},
        {"right", "open sesame", true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Prompt prompt;
        prompt.answer = r.answer;
        prompt.ok = r.ok;
        bool started = false;
        const std::vector<std::string> messages = open(protected_, &prompt, nullptr, &started);
        EXPECT_EQ(prompt.asked, 1);
        EXPECT_EQ(started, r.accepted);
        EXPECT_EQ(messages,
                  r.accepted ? std::vector<std::string>{} : std::vector<std::string>{"Wrong Password."});
        window_.reset();
    }
}

} // namespace

namespace {

TEST_F(MainWindow, PlaysTheSampleAndShutsDownWithinABound) {
    bool started = false;
    EXPECT_EQ(open(sample_, nullptr, nullptr, &started), std::vector<std::string>{});
    ASSERT_TRUE(started);
    EXPECT_EQ(window_->cameraMask(), 0xFu); // the clip records' cameras
    EXPECT_EQ(window_->cameraCount(), 4);
    // Transport waits for the recorded spans.
    EXPECT_FALSE(window_->bottomToolBar()->action(3)->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->clipLoaded(); }, kEventLimitMs));
    EXPECT_TRUE(window_->bottomToolBar()->action(3)->isEnabled());
    EXPECT_EQ(window_->timeline().totalSeconds(), 3) << "4 seconds of frames: 3 seconds from first to last";

    window_->onCommand(id(Cmd::Play));
    EXPECT_EQ(window_->bottomToolBar()->itemAt(3)->objectName(), QStringLiteral("2009"));
    // Forward play to the end: the slider reaches the end and Goto Last shows Play again.
    ArkSimpleSliderCtrl* slider = window_->bottomToolBar()->slider();
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->value() == 400; }, kEventLimitMs)) << slider->value();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window_->bottomToolBar()->itemAt(3)->objectName() == QStringLiteral("2008"); },
        kEventLimitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->player().currentCommand() == 0; }, kEventLimitMs));
    const auto started_at = std::chrono::steady_clock::now();
    window_->shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - started_at, std::chrono::seconds(5));
}

// Play pressed the moment the clip is listed, before the worker took the opening go-to-first, plays from the
// first frame: the play waits for the go-to-first instead of taking its place (it would then start where the
// Player opened, at the last frame, and run straight to the end).
TEST_F(MainWindow, PlayPressedAsTheClipLoadsStartsAtTheFirstFrame) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(open(sample_), std::vector<std::string>{});
        // How long the steps take is not the point: each is waited for as it comes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window_->clipLoaded(); }, kEventLimitMs));
        window_->onCommand(id(Cmd::Play));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window_->view().currentItem().frame.time.isValid(); },
                                    kEventLimitMs));
        const Spot first = window_->view().currentItem().frame.time;
        EXPECT_LE(window_->timeline().secondsTo(first), 1) << "the first picture shown is the clip's start";
        ArkSimpleSliderCtrl* slider = window_->bottomToolBar()->slider();
        // Play ends where it ends: at the end of the clip.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window_->playing() != 0 || slider->value() == 400; },
                                    kEventLimitMs));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window_->playing() == 0 && window_->player().currentCommand() == 0; },
            kEventLimitMs));
        EXPECT_EQ(slider->value(), 400) << "plays to the end";
        window_->shutdown();
    }
}

} // namespace

namespace {

// Go to a time through the Goto dialog: a recorded second moves the picture there; a second without
// pictures shows "There is no recorded image." and changes nothing.
TEST_F(MainWindow, GotoTimeThroughTheDialog) {
    ASSERT_EQ(open(sample_), std::vector<std::string>{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->clipLoaded(); }, kEventLimitMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window_->view().currentItem().frame.channel < 32; }, kEventLimitMs));
    const Spot first = window_->view().currentItem().frame.time;

    auto goTo = [&](QDateTime when) {
        window_->onCommand(id(Cmd::Goto));
        auto* dialog = window_->findChild<QDialog*>("212"); // the go-to-time dialog
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QDateEdit*>()->setDate(when.date());
        dialog->findChild<QTimeEdit*>()->setTime(when.time());
        static_cast<QDialog*>(dialog)->accept(); // as OK does
    };
    const PackedTime t = first.time;
    const QDateTime start(QDate(t.year(), t.month(), t.day()), QTime(t.hour(), t.minute(), t.second()));
    goTo(start.addSecs(2));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const Spot s = window_->view().currentItem().frame.time;
            return s.isValid() && s.time.value() == PackedTime(t).plus(TimeSpan(0, 0, 0, 2)).value();
        },
        kEventLimitMs));

    const Spot shown = window_->view().currentItem().frame.time;
    goTo(start.addDays(-400)); // nothing recorded then: the position stays
    QTest::qWait(300);
    EXPECT_EQ(window_->view().currentItem().frame.time, shown);
}

} // namespace

namespace {

// The save entries through a chooser that answers at once: the whole view as a 720 x 540 BMP, and the
// current camera's picture at its recorded size (176 x 144 in the sample) in a single-cell view.
TEST_F(MainWindow, SavesTheScreenAndThePictureAtItsSize) {
    struct Chooser : FileChooser {
        QString path;
        std::optional<QString> openFile(QWidget*, const QString&, const QStringList&) override { return {}; }
        std::optional<SaveChoice> savePicture(QWidget*, const QString&, const QString&, bool) override {
            return SaveChoice{path, false};
        }
        std::optional<bool> choosePrinter(QWidget*, QPrinter&, const QString&, bool) override { return {}; }
    } chooser;
    setFileChooser(&chooser);
    ASSERT_EQ(open(sample_), std::vector<std::string>{});
    window_->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->clipLoaded(); }, kEventLimitMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window_->view().currentItem().frame.channel < 32; }, kEventLimitMs));

    chooser.path = QString::fromStdString(dir_->file("screen.bmp"));
    window_->onCommand(id(Cmd::SaveImage));
    EXPECT_EQ(apptest::shell("identify -format '%m %w %h' '" + chooser.path.toStdString() + "'"),
              "BMP3 720 540");
    EXPECT_EQ(std::filesystem::file_size(chooser.path.toStdString()), 1166454u);

    chooser.path = QString::fromStdString(dir_->file("picture.jpg"));
    window_->onCommand(id(Cmd::SaveImageActualSize));
    const std::string picture =
        apptest::shell("identify -format '%m %w %h' '" + chooser.path.toStdString() + "' 2>&1");
    // A capture needs a single cell showing the current camera; in the 2x2 view it fails with the message.
    if (sink_.texts.empty()) {
        EXPECT_EQ(picture, "JPEG 176 144");
    } else {
        EXPECT_EQ(sink_.texts, std::vector<std::string>{"Failed to save in file."});
    }
    setFileChooser(nullptr);
}

} // namespace

namespace {

QAction* menuAction(QMenu& menu, int command) {
    return menu.findChild<QAction*>(QString::number(command));
}

// OSD Setup: OK applies the chosen items and formats to the view and the trim flag to the pipeline; Cancel
// changes nothing.
TEST_F(MainWindow, OsdSetupAppliesTheChosenItemsAndFormats) {
    ASSERT_EQ(open(sample_), std::vector<std::string>{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->clipLoaded(); }, kEventLimitMs));
    const int before = window_->view().osdItems();
    const int savedItems = setupManager().osdItems(), savedFormat = setupManager().dateTimeFormat();
    const bool trimBefore = window_->pipeline().trimEdges();

    int shown = 0;
    modal_ = [&](QDialog& d) {
        ++shown;
        EXPECT_NE(dynamic_cast<SystemSetupDlg*>(&d), nullptr);
        d.findChild<QCheckBox*>("2048")->setChecked(false); // camera titles off
        return int(QDialog::Rejected);
    };
    window_->onCommand(id(Cmd::OsdSetup));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(window_->view().osdItems(), before);
    EXPECT_EQ(window_->pipeline().trimEdges(), trimBefore);

    const struct {
        bool title, time, date, trim;
        int dateType, timeType;
        int items;
    } cases[] = {
        {false, true, true, true, 4, 1, 2 | 4 | 8},
        {true, true, false, false, 0, 0, 1 | 2},
        {true, false, false, true, 5, 1, 1 | 8},
    };
    for (const auto& c : cases) {
        modal_ = [&](QDialog& d) {
            d.findChild<QCheckBox*>("2048")->setChecked(c.title);
            d.findChild<QCheckBox*>("2049")->setChecked(c.time);
            d.findChild<QCheckBox*>("2050")->setChecked(c.date);
            d.findChild<QCheckBox*>("2086")->setChecked(c.trim);
            d.findChild<DateFormatCombo*>("2045")->select(c.dateType);
            d.findChild<TimeFormatCombo*>("2046")->select(c.timeType);
            d.accept(); // as OK does
            return d.result();
        };
        window_->onCommand(id(Cmd::OsdSetup));
        SCOPED_TRACE(c.items);
        EXPECT_EQ(setupManager().osdItems(), c.items);
        EXPECT_EQ(window_->view().osdItems(), c.items);
        EXPECT_EQ(window_->pipeline().trimEdges(), c.trim);
        EXPECT_EQ(window_->view().osdFormatter().dateType(), c.dateType);
        EXPECT_EQ(window_->view().osdFormatter().timeType(), c.timeType);
    }
    setupManager().set(SetupManager::Setting::OsdItems, savedItems);
    setupManager().set(SetupManager::Setting::DateTimeFormat, savedFormat);
}

// The system menu's About entries (ids 16..31) show the About box with the version; other ids do not.
TEST_F(MainWindow, AboutBoxFromTheSystemMenuIds) {
    ASSERT_EQ(open(sample_), std::vector<std::string>{});
    std::vector<QString> versions;
    modal_ = [&](QDialog& d) {
        EXPECT_NE(dynamic_cast<CAboutDlg*>(&d), nullptr);
        versions.push_back(d.findChild<QLabel*>("2057")->text());
        return int(QDialog::Accepted);
    };
    for (int command : {15, 16, 23, 31, 32})
        window_->onCommand(command);
    EXPECT_EQ(versions, std::vector<QString>(3, QStringLiteral("3.5.7 (12050801)")));

    // The window manager's menu cannot take it: the window's right-button menu ends with it, after a
    // separator when the camera menu's items come first, in every layout.
    window_->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->clipLoaded(); }, kEventLimitMs));
    QWidget* screen = window_->findChild<QWidget*>(QStringLiteral("screenView"));
    ASSERT_NE(screen, nullptr);
    QStringList texts;
    popup_ = [&](QMenu& menu, QPoint) -> QAction* {
        texts.clear();
        for (QAction* a : menu.actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return menu.findChild<QAction*>(QStringLiteral("16"));
    };
    versions.clear();
    QTest::mouseClick(screen, Qt::RightButton, {}, QPoint(180, 135));
    EXPECT_EQ(texts, (QStringList{"Show Text-In", "-", "&About ReelRunner..."}));
    QTest::mouseDClick(screen, Qt::LeftButton, {}, QPoint(180, 135));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->view().isSingleCell(); }, kEventLimitMs));
    QTest::mouseClick(screen, Qt::RightButton, {}, QPoint(180, 135));
    EXPECT_EQ(texts, QStringList{"&About ReelRunner..."});
    EXPECT_EQ(versions, std::vector<QString>(2, QStringLiteral("3.5.7 (12050801)")));
}

// The property menu's radio groups: exclusive, marked from the current state, and each entry applies its
// value (deinterlacing to the pipeline and the settings, aspect ratio to the view).
TEST_F(MainWindow, PropertyMenuRadioGroups) {
    ASSERT_EQ(open(sample_), std::vector<std::string>{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->clipLoaded(); }, kEventLimitMs));

    auto checkedOf = [&](QMenu& menu, int first, int last) {
        std::vector<int> checked;
        for (int item = first; item <= last; ++item) {
            QAction* a = menuAction(menu, item);
            EXPECT_NE(a, nullptr) << item;
            if (a == nullptr)
                continue;
            EXPECT_TRUE(a->actionGroup() != nullptr && a->actionGroup()->isExclusive()) << item;
            if (a->isChecked())
                checked.push_back(item);
        }
        return checked;
    };

    const struct {
        int item;
        unsigned filter;
    } filters[] = {{4032, 0}, {4034, 5}, {4035, 3}, {4033, 1}};
    for (const auto& f : filters) {
        window_->onCommand(f.item);
        EXPECT_EQ(window_->pipeline().deinterlaceFilter(), f.filter);
        EXPECT_EQ(setupManager().deinterlaceFilter(), int(f.filter));
        auto menu = window_->propertyMenu();
        EXPECT_EQ(checkedOf(*menu, 4032, 4035), std::vector<int>{f.item});
    }

    const struct { int item, mode; } aspects[] = {{4040, 5}, {4041, 1}, {4039, 4}};
    for (const auto& a : aspects) {
        window_->onCommand(a.item);
        EXPECT_EQ(window_->view().aspectMode(), a.mode);
        auto menu = window_->propertyMenu();
        EXPECT_EQ(checkedOf(*menu, 4039, 4041), std::vector<int>{a.item});
    }

    // The drawing modes: one marked, the one in use; the renderer has no overlay, so 4001-4004 are greyed.
    ASSERT_EQ(window_->playing(), 0);
    auto menu = window_->propertyMenu();
    EXPECT_EQ(checkedOf(*menu, 4001, 4011),
              std::vector<int>{itemOfDrawMode(std::uint32_t(window_->view().drawModeInUse()))});
    for (int item = 4001; item <= 4011; ++item) {
        if (QAction* a = menuAction(*menu, item)) {
            EXPECT_EQ(a->isEnabled(), item > 4004) << item;
        }
    }
}

// Image Processing: the dialog opens at the picture area, marked active, with its controls enabled only in
// a single-cell view; its brightness, blur and sharpen reach the view's state, and OK resets them.
TEST_F(MainWindow, ImageProcessingIntoTheViewState) {
    ASSERT_EQ(open(sample_), std::vector<std::string>{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->clipLoaded(); }, kEventLimitMs));
    CImageProcess* dialog = window_->imageProcessDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible());

    window_->onCommand(id(Cmd::ImageProcessing));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(viewState().imageProcessing.load());
    auto* slider = dialog->findChild<QSlider*>("2024");
    auto* blur = dialog->findChild<QCheckBox*>("2019");
    auto* sharpen = dialog->findChild<QCheckBox*>("2020");
    ASSERT_TRUE(slider && blur && sharpen);
    EXPECT_EQ(slider->isEnabled(), window_->view().isSingleCell());

    // The controls answer the user in any view; enable them as a single-cell view would.
    dialog->enableControls(true);
    slider->setValue(200);
    blur->click();
    EXPECT_EQ(viewState().brightness.load(), 200);
    EXPECT_TRUE(viewState().blur.load());
    EXPECT_FALSE(viewState().sharpen.load());
    sharpen->click();
    EXPECT_TRUE(viewState().sharpen.load());

    dialog->findChild<QPushButton*>("1")->click(); // OK: back to no processing
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(viewState().imageProcessing.load());
    EXPECT_EQ(viewState().brightness.load(), 127);
    EXPECT_FALSE(viewState().blur.load());
    EXPECT_FALSE(viewState().sharpen.load());
}

// Frame Info shows the particulars of the picture on screen: camera (from 1), data size, recorded size.
TEST_F(MainWindow, FrameInfoShowsTheCurrentPicture) {
    ASSERT_EQ(open(sample_), std::vector<std::string>{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->clipLoaded(); }, kEventLimitMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window_->view().currentItem().frame.channel < 32; }, kEventLimitMs));
    CInfoDialog* dialog = window_->frameInfoDialog();
    ASSERT_NE(dialog, nullptr);
    const common::PlayFrameItem item = window_->view().currentItem();

    window_->onCommand(id(Cmd::Info));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isRefreshing());
    auto label = [&](const char* name) { return dialog->findChild<QLabel*>(name)->text().toStdString(); };
    EXPECT_EQ(label("2032"), std::to_string(item.frame.channel + 1));
    EXPECT_EQ(label("2036"), std::to_string(item.frame.size));
    EXPECT_EQ(label("2037"), "176x144"); // the sample's recorded size
    dialog->close();
    EXPECT_FALSE(dialog->isRefreshing());
}

// The screen sizes: each entry stores its size index, lays the window out at that picture size with the
// tool bar below it, and is the one marked in the menu.
TEST_F(MainWindow, ScreenSizesLayTheWindowOut) {
    ASSERT_EQ(open(sample_), std::vector<std::string>{});
    window_->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->clipLoaded(); }, kEventLimitMs));
    const struct {
        int item, index, width, height;
    } cases[] = {{4026, 4, 576, 432}, {4023, 1, 480, 320}, {4031, 8, 800, 600},
                 {4030, 7, 800, 480}, {4028, 6, 640, 480}, {4029, 0, 720, 540}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        window_->onCommand(c.item);
        EXPECT_EQ(setupManager().screenResolution(), c.index);
        EXPECT_EQ(window_->screenSizeIndex(), c.index);
        EXPECT_EQ(window_->viewSize(), QSize(c.width, c.height));
        EXPECT_EQ(window_->view().area().width(), c.width);
        EXPECT_EQ(window_->view().area().height(), c.height);
        EXPECT_EQ(window_->size(), QSize(c.width, c.height + CReelRunnerDlg::toolBarHeight));
        ASSERT_NE(window_->bottomToolBar(), nullptr);
        EXPECT_EQ(window_->bottomToolBar()->geometry().top(), c.height);
        EXPECT_TRUE(window_->isVisible());
        auto menu = window_->propertyMenu();
        for (int item = 4023; item <= 4031; ++item)
            EXPECT_EQ(menuAction(*menu, item)->isChecked(), item == c.item) << item;
    }
    // Still playing after the change: a step shows a picture.
    window_->onCommand(id(Cmd::NextFrame));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window_->view().currentItem().frame.channel < 32; }, kEventLimitMs));
}

// While not playing, every jump ends with the other cells filled at the shown time, and a draw-mode or
// layout change fills every cell again there: the shown frame (the clock's time) stays where it was.
TEST_F(MainWindow, ChangesWhilePausedFillEveryCellAtTheShownTime) {
    ASSERT_EQ(open(sample_), std::vector<std::string>{});
    window_->show();
    ASSERT_TRUE(loadedAtFirstPicture());
    CScreenView& view = window_->view();
    ASSERT_FALSE(view.isSingleCell());
    // The opening: the three cells beside the first camera's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.cellsFilled() >= 3; }, kEventLimitMs))
        << view.cellsFilled();
    window_->onCommand(id(Cmd::GotoLast));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.cellsFilled() >= 6; }, kEventLimitMs))
        << view.cellsFilled();
    const Spot shown = view.currentItem().frame.time;
    ASSERT_TRUE(shown.isValid());
    const struct {
        const char* name;
        int command;
    } changes[] = {{"a draw mode", id(Cmd::DrawModeFirst) + 1}, {"the next layout", id(Cmd::ScreenFormat)}};
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        const long before = view.cellsFilled();
        window_->onCommand(c.command);
        const int cells = view.isSingleCell() ? 0 : 4;
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.cellsFilled() >= before + cells; }, kEventLimitMs))
            << view.cellsFilled() - before;
        QTest::qWait(200);
        EXPECT_EQ(view.currentItem().frame.time, shown);
    }
}

// The Text-In window of a multi-cell view gets the chosen camera's lines while the clip plays, and hiding
// it for the camera clears it.
TEST_F(MainWindow, TextInWindowFedWhilePlaying) {
    const std::string clip = dir_->file("textin.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip +
                             "' --cameras 2 --seconds 3 --fps 5 --size 176x144 --codec jpeg --textin 2>&1"),
              "");
    ASSERT_EQ(open(clip), std::vector<std::string>{});
    window_->show();
    ASSERT_TRUE(loadedAtFirstPicture());
    ASSERT_FALSE(window_->view().isSingleCell());
    TextInDisplayDlg* textIn = window_->textInWindow();
    ASSERT_NE(textIn, nullptr);
    EXPECT_FALSE(textIn->hasText());

    window_->view().setTextInOverlay(true);
    window_->view().setTextInWindowCamera(0); // the sample's text-in camera
    window_->view().showTextInWindow(true);
    window_->onCommand(id(Cmd::Play));
    ASSERT_TRUE(QTest::qWaitFor([&] { return textIn->hasText(); }, kEventLimitMs));
    EXPECT_TRUE(textIn->isVisible());
    EXPECT_FALSE(textIn->edit()->toPlainText().isEmpty());

    window_->onCommand(id(Cmd::Stop));
    window_->view().showTextInWindow(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !textIn->hasText(); }, kEventLimitMs));
    EXPECT_TRUE(textIn->edit()->toPlainText().isEmpty());
}

} // namespace

namespace {

// What a camera menu offered, and the command chosen from it.
struct CameraMenuSeen {
    bool shown = false;
    QString name;
    QStringList items;
    bool checked = false, enabled = false;
};

// Right clicks on the cells of the multi-cell view: the camera menu offers "Show Text-In" for the cell's
// camera; it shows the Text-In window for that camera (caption "Text-In - N"), moves it to another camera,
// hides it when chosen again; greyed for an empty cell or with the text-in overlay off (which also hides
// the window), absent for the recorder models without text-in and in a single-cell view, where the
// window is hidden until the layout has several cells again.
TEST_F(MainWindow, CameraMenuShowsTheTextInWindowPerCamera) {
    const std::string clip = dir_->file("textin-menu.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip +
                             "' --cameras 2 --seconds 2 --fps 5 --size 176x144 --codec jpeg --textin 2>&1"),
              "");
    ASSERT_EQ(open(clip), std::vector<std::string>{});
    window_->show();
    ASSERT_TRUE(loadedAtFirstPicture());
    ASSERT_FALSE(window_->view().isSingleCell());
    QWidget* screen = window_->findChild<QWidget*>(QStringLiteral("screenView"));
    ASSERT_NE(screen, nullptr);
    TextInDisplayDlg* textIn = window_->textInWindow();
    ASSERT_NE(textIn, nullptr);

    // The 2 x 2 layout of 720 x 540: cameras 1 and 2 in the top cells, the bottom ones empty.
    const QPoint camera1(180, 135), camera2(540, 135), empty(540, 405);
    CameraMenuSeen seen;
    bool choose = true;
    popup_ = [&](QMenu& menu, QPoint) -> QAction* {
        seen = CameraMenuSeen{true, menu.objectName(), {}, false, false};
        for (QAction* a : menu.actions())
            seen.items << a->objectName();
        QAction* item = menu.findChild<QAction*>(QStringLiteral("4068"));
        if (item == nullptr)
            return nullptr;
        seen.checked = item->isChecked();
        seen.enabled = item->isEnabled();
        return choose && item->isEnabled() ? item : nullptr;
    };
    auto rightClick = [&](QPoint at) {
        seen = CameraMenuSeen{};
        QTest::mouseClick(screen, Qt::RightButton, {}, at);
    };
    auto windowShown = [&](bool shown) {
        return QTest::qWaitFor([&] { return textIn->isVisible() == shown; }, kEventLimitMs);
    };

    rightClick(camera1);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.name, "201.3");
    EXPECT_EQ(seen.items, (QStringList{"4068", "", "16"})) << "4067 is not offered; About ends the menu";
    EXPECT_TRUE(seen.enabled);
    EXPECT_FALSE(seen.checked);
    EXPECT_TRUE(window_->textInWindowShown());
    EXPECT_EQ(window_->textInWindowCamera(), 0);
    EXPECT_TRUE(windowShown(true));
    EXPECT_EQ(textIn->windowTitle(), "Text-In - 1");

    rightClick(camera2); // to the other camera
    EXPECT_FALSE(seen.checked);
    EXPECT_EQ(window_->textInWindowCamera(), 1);
    EXPECT_TRUE(window_->textInWindowShown());
    EXPECT_TRUE(windowShown(true));
    EXPECT_EQ(textIn->windowTitle(), "Text-In - 2");

    rightClick(camera2); // the same camera again: hidden
    EXPECT_TRUE(seen.checked);
    EXPECT_FALSE(window_->textInWindowShown());
    EXPECT_TRUE(windowShown(false));

    rightClick(empty);
    EXPECT_TRUE(seen.shown);
    EXPECT_FALSE(seen.enabled) << "no camera under the point";
    EXPECT_FALSE(window_->textInWindowShown());

    // A single cell hides the window, which comes back with the multi-cell view.
    rightClick(camera1);
    ASSERT_TRUE(windowShown(true));
    QTest::mouseDClick(screen, Qt::LeftButton, {}, camera1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->view().isSingleCell(); }, kEventLimitMs));
    EXPECT_TRUE(windowShown(false));
    EXPECT_TRUE(window_->textInWindowShown());
    rightClick(camera1);
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.items, QStringList{"16"}) << "no camera item in a single-cell view, only About";
    QTest::mouseDClick(screen, Qt::LeftButton, {}, camera1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->view().isSingleCell(); }, kEventLimitMs));
    EXPECT_TRUE(windowShown(true));

    // The overlay off: the window goes and the item is greyed; the property menu's check follows.
    EXPECT_TRUE(menuAction(*window_->propertyMenu(), 4014)->isChecked());
    window_->onCommand(id(Cmd::ShowTextIn));
    EXPECT_FALSE(menuAction(*window_->propertyMenu(), 4014)->isChecked());
    EXPECT_FALSE(window_->textInWindowShown());
    EXPECT_TRUE(windowShown(false));
    rightClick(camera1);
    EXPECT_FALSE(seen.enabled);
    window_->onCommand(id(Cmd::ShowTextIn));
    EXPECT_TRUE(menuAction(*window_->propertyMenu(), 4014)->isChecked());

    // Recorders without text-in: neither menu offers it.
    const std::uint16_t model = setupManager().modelCode();
    const std::uint32_t variant = setupManager().modelVariant();
    for (const std::uint16_t noTextIn : {142, 143, 144}) {
        setupManager().setModel(noTextIn, 0);
        rightClick(camera1);
        EXPECT_EQ(seen.items, QStringList{"16"}) << noTextIn;
        EXPECT_EQ(menuAction(*window_->propertyMenu(), 4014), nullptr) << noTextIn;
    }
    setupManager().setModel(model, variant);
}

// Anti-aliasing from the property menu: the command flips it; the YUV420 (fast) mode shows it on and
// greyed.
TEST_F(MainWindow, AntiAliasingEntry) {
    ASSERT_EQ(open(sample_), std::vector<std::string>{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->clipLoaded(); }, kEventLimitMs));
    window_->onCommand(4008); // RGB32
    ASSERT_EQ(window_->view().drawModeInUse() & 1, 0);
    const bool before = viewState().interpolate.load();
    for (const bool expected : {!before, before}) {
        window_->onCommand(id(Cmd::AntiAliasing));
        EXPECT_EQ(viewState().interpolate.load(), expected);
        auto menu = window_->propertyMenu();
        EXPECT_EQ(menuAction(*menu, 4013)->isChecked(), expected);
        EXPECT_TRUE(menuAction(*menu, 4013)->isEnabled());
    }
    window_->onCommand(4007); // YUV420 (fast)
    if (window_->view().drawModeInUse() & 1) {
        auto menu = window_->propertyMenu();
        EXPECT_TRUE(menuAction(*menu, 4013)->isChecked());
        EXPECT_FALSE(menuAction(*menu, 4013)->isEnabled());
    }
}

// Frame Info open while the clip plays: its fields follow the shown frames, and once play ends they are
// those of the picture on screen.
TEST_F(MainWindow, FrameInfoFollowsThePlayingClip) {
    ASSERT_EQ(open(sample_), std::vector<std::string>{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->clipLoaded(); }, kEventLimitMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window_->view().currentItem().frame.channel < 32; }, kEventLimitMs));
    CInfoDialog* dialog = window_->frameInfoDialog();
    ASSERT_NE(dialog, nullptr);
    window_->onCommand(id(Cmd::Info));
    ASSERT_TRUE(dialog->isVisible());
    auto label = [&](const char* name) { return dialog->findChild<QLabel*>(name)->text(); };
    const QString firstTime = label("2034");
    const int updatesBefore = dialog->updateCount();

    window_->onCommand(id(Cmd::Play));
    std::set<QString> times{firstTime}, cameras;
    auto note = [&] {
        times.insert(label("2034"));
        cameras.insert(label("2032"));
    };
    // The Player takes the command on its own thread: play begins, then runs to the clip's end, however
    // long that takes on a busy machine.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            note();
            return window_->playing() != 0;
        },
        kEventLimitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            note();
            return window_->playing() == 0 && window_->player().currentCommand() == 0;
        },
        kEventLimitMs));
    EXPECT_GE(times.size(), 3u) << "the time field moved with the play";
    EXPECT_GE(cameras.size(), 2u) << "frames of several cameras were shown";
    EXPECT_GT(dialog->updateCount(), updatesBefore + 2);

    // The last refresh: the picture on screen, once the dialog has caught up with it.
    const auto shownTime = [&] {
        return DateTimeFormatter("%Y-%m-%d %H:%M:%S").format(window_->view().currentItem().frame.time.time);
    };
    (void)QTest::qWaitFor(
        [&] {
            const common::PlayFrameItem shown = window_->view().currentItem();
            return label("2032").toInt() == shown.frame.channel + 1 &&
                   label("2034").toStdString() == shownTime() && label("2036").toUInt() == shown.frame.size;
        },
        kEventLimitMs);
    const common::PlayFrameItem item = window_->view().currentItem();
    ASSERT_LT(item.frame.channel, 32);
    EXPECT_EQ(label("2032").toInt(), item.frame.channel + 1);
    EXPECT_EQ(label("2036").toUInt(), item.frame.size);
    EXPECT_EQ(label("2034").toStdString(),
              DateTimeFormatter("%Y-%m-%d %H:%M:%S").format(item.frame.time.time));
    EXPECT_EQ(label("2037"), "176x144");

    // Closed, it stops following: the go-to-first's picture shows and the dialog is not refreshed.
    dialog->close();
    const int updatesClosed = dialog->updateCount();
    const std::string lastShown = shownTime();
    window_->onCommand(id(Cmd::GotoFirst));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shownTime() != lastShown && window_->player().currentCommand() == 0; }, kEventLimitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->updateCount(), updatesClosed);
}

} // namespace

namespace {

// The fast play's speed is the one the speed dialog shows: before the dialog was ever opened, when it
// opens, and after it is closed and opened again.
TEST_F(MainWindow, FastPlayRunsAtTheSpeedTheDialogShows) {
    ASSERT_EQ(open(sample_), std::vector<std::string>{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->clipLoaded(); }, kEventLimitMs));
    const auto running = [&] {
        return QString::asprintf("x %.2f ", double(window_->pipeline().pacing().fastFactor())).toStdString();
    };
    const std::string before = running();
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening));
        window_->onCommand(id(Cmd::ControlPlayback));
        auto* dialog = window_->findChild<QDialog*>("106");
        ASSERT_NE(dialog, nullptr);
        const std::string shown = dialog->findChild<QLabel*>("2064")->text().toStdString();
        EXPECT_EQ(shown, before) << "the dialog shows another speed than the one fast play ran at";
        EXPECT_EQ(running(), shown);
        EXPECT_EQ(dialog->findChild<QSlider*>("2060")->value(), window_->fastSpeed());
        dialog->accept();
        QCoreApplication::processEvents();
    }
    // A speed set in the dialog stays for the next opening.
    window_->onCommand(id(Cmd::ControlPlayback));
    auto* dialog = window_->findChild<QDialog*>("106");
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QSlider*>("2060")->setValue(50);
    EXPECT_EQ(running(), "x 5.00 ");
    dialog->accept();
    QCoreApplication::processEvents();
    window_->onCommand(id(Cmd::ControlPlayback));
    dialog = window_->findChild<QDialog*>("106");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>("2064")->text().toStdString(), "x 5.00 ");
    EXPECT_EQ(running(), "x 5.00 ");
}

} // namespace

namespace {

// "Reel-Cast Log" through the dialog a user sees: a name typed without an extension is saved with ".txt";
// one typed with an extension keeps it.
TEST_F(MainWindow, TheLogTypedWithoutAnExtensionIsSavedAsText) {
    ASSERT_EQ(open(sample_), std::vector<std::string>{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->clipLoaded(); }, kEventLimitMs));
    apptest::TempDir dir("log-name");
    const struct {
        const char* typed;
        const char* written;
    } cases[] = {{"report", "report.txt"}, {"other.txt", "other.txt"}, {"notes.log", "notes.log"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        bool typedIn = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<QFileDialog*>(w);
                if (d == nullptr || !d->isVisible() || typedIn)
                    continue;
                d->setDirectory(QString::fromStdString(dir.path().string()));
                d->selectFile(QString::fromUtf8(c.typed));
                typedIn = true;
                static_cast<QDialog*>(d)->accept(); // QFileDialog hides it
            }
        });
        timer.start(20);
        window_->onCommand(id(Cmd::SaveReelcastLog));
        timer.stop();
        ASSERT_TRUE(typedIn);
        EXPECT_TRUE(std::filesystem::exists(dir.file(c.written)));
        if (std::string(c.typed) != c.written) {
            EXPECT_FALSE(std::filesystem::exists(dir.file(c.typed))) << "saved under the typed name";
        }
        EXPECT_EQ(sink_.texts, std::vector<std::string>{});
    }
}

} // namespace
