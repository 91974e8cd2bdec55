// Commands given while the window opens: End, Home, a go-to and a layout change, alone and one after another,
// at each point of the opening's hand-over (the go-to-first held before it begins, while it runs, ended but
// its end not yet taken by the window, the fill after it held before it begins, everything settled). The
// Player's worker is held at a command's begin through the window's test seam, and the window's own events
// run only when the test lets them, so each point is met every time. Every command is carried out, or
// replaced by a later one: the picture it goes to is shown at the end.

#include "app/FileChoosers.h"
#include "app/MessageSink.h"
#include "app/PlaybackDialogs.h"
#include "app/ReelRunnerDlg.h"

#include "AppTestTools.h"

#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeEdit>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace Vorel;

namespace {

// A guard against a hang while the test waits for what the window does: never the point of the test.
constexpr int kEventLimitMs = 60000;
// How long a command's picture is waited for; a lost command never shows it.
constexpr int kPictureLimitMs = 30000;

// Holds the Player's worker at each command's begin until the test lets it pass.
class Gate {
public:
    void begin(int command) {
        std::unique_lock lock(mutex_);
        const std::size_t index = begun_.size();
        begun_.push_back(command);
        held_ = command;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_ || index < passes_; });
        held_ = 0;
    }
    // The command held now (0: none).
    int held() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    // Lets the held command (or the next to begin) pass.
    void passOne() {
        std::lock_guard lock(mutex_);
        ++passes_;
        changed_.notify_all();
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> begun_;
    std::size_t passes_ = 0;
    int held_ = 0;
    bool open_ = false;
};

// A bounded poll of a state that the worker changes, without running the window's events.
template <typename F>
bool pollWithoutEvents(F condition) {
    for (int i = 0; i < kEventLimitMs && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

struct Sink : MessageSink {
    void information(QWidget*, const QString&, const QString&) override {}
    Answer question(QWidget*, const QString&, const QString&, bool) override { return Answer::Ok; }
};

// A video frame of the clip's manifest: its time and tick.
struct Picture {
    PackedTime time;
    std::uint32_t tick = 0;
};

std::vector<Picture> videoFrames(const std::string& manifest) {
    QFile f(QString::fromStdString(manifest));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    std::vector<Picture> frames;
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).array()) {
        const QJsonObject o = v.toObject();
        if (o["type"].toString() == "audio")
            continue;
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        if (std::sscanf(o["time"].toString().toStdString().c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi,
                        &s) != 6)
            return {};
        frames.push_back({PackedTime(y, mo, d, h, mi, s), std::uint32_t(o["tick"].toInt())});
    }
    return frames;
}

enum class Given { End, Home, GoTo, Layout };
enum class Point { FirstHeld, FirstRuns, FirstEndedNotTaken, NextHeld, Settled };

const char* nameOf(Point p) {
    switch (p) {
    case Point::FirstHeld:
        return "the go-to-first held before it begins";
    case Point::FirstRuns:
        return "the go-to-first running";
    case Point::FirstEndedNotTaken:
        return "the go-to-first ended, its end not yet taken";
    case Point::NextHeld:
        return "the command after it (the fill, or the start's play) held before it begins";
    case Point::Settled:
        return "everything settled";
    }
    return "";
}

class OpeningCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "opening_commands_test";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr)
            app_ = std::make_unique<QApplication>(argc, argv);
        dir_ = std::make_unique<apptest::TempDir>("opening-commands");
        clip_ = dir_->file("four.zvd");
        // Inter frames between key frames ten apart: End's picture is rebuilt from its key frame, a walk
        // that a later request cuts short.
        ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip_ +
                                 "' --cameras 4 --seconds 4 --fps 5 --size 176x144 --codec mpeg4"
                                 " --key-interval 10 --audio none 2>&1"),
                  "");
        frames_ = videoFrames(clip_ + ".frames.json");
    }
    static void TearDownTestSuite() {
        dir_.reset();
        app_.reset();
    }
    void SetUp() override {
        setMessageSink(&sink_);
        ASSERT_EQ(frames_.size(), 80u);
    }
    void TearDown() override {
        if (gate_)
            gate_->open();
        if (window_)
            window_->shutdown();
        window_.reset();
        setMessageSink(nullptr);
    }

    // Starts the window on the clip with every command held at its begin.
    void open(bool autoPlay) {
        MainWindowHooks hooks;
        hooks.runModal = [](QDialog&) { return int(QDialog::Rejected); };
        hooks.popupMenu = [](QMenu&, QPoint) { return static_cast<QAction*>(nullptr); };
        gate_ = std::make_unique<Gate>();
        hooks.commandBegins = [gate = gate_.get()](int command) { gate->begin(command); };
        MainWindowOptions options;
        options.clipPath = clip_;
        options.seriesFolder = dir_->path().string();
        options.autoPlay = autoPlay;
        window_ = std::make_unique<CReelRunnerDlg>(options, hooks);
        ASSERT_TRUE(window_->start());
    }

    void give(Given g) {
        switch (g) {
        case Given::End:
            window_->onCommand(id(Cmd::GotoLast));
            return;
        case Given::Home:
            window_->onCommand(id(Cmd::GotoFirst));
            return;
        case Given::Layout:
            window_->onCommand(id(Cmd::ScreenFormat));
            return;
        case Given::GoTo: {
            window_->onCommand(id(Cmd::Goto));
            auto* dialog = window_->findChild<QDialog*>("212");
            ASSERT_NE(dialog, nullptr);
            const PackedTime t = goToTime().time;
            dialog->findChild<QDateEdit*>()->setDate(QDate(t.year(), t.month(), t.day()));
            dialog->findChild<QTimeEdit*>()->setTime(QTime(t.hour(), t.minute(), t.second()));
            dialog->accept(); // as OK does
            return;
        }
        }
    }

    // The picture the commands go to: the last that positions wins; a layout change stays where the
    // opening (or the command before it) went.
    Picture goToTime() const { return frames_[10 * 4]; } // the first picture of the clip's third second
    Picture expected(const std::vector<Given>& given) const {
        Picture p = frames_.front();
        for (const Given g : given) {
            if (g == Given::End)
                p = frames_.back();
            else if (g == Given::Home)
                p = frames_.front();
            else if (g == Given::GoTo)
                p = goToTime();
        }
        return p;
    }

    bool shows(const Picture& p) {
        const Spot s = window_->view().currentItem().frame.time;
        return s.isValid() && s.time == p.time && s.tick == p.tick;
    }
    bool playerIdle() {
        return window_->player().currentCommand() == 0 && window_->player().pendingCommand() == 0;
    }

    Sink sink_;
    std::unique_ptr<Gate> gate_;
    static std::unique_ptr<QApplication> app_;
    static std::unique_ptr<apptest::TempDir> dir_;
    static std::string clip_;
    static std::vector<Picture> frames_;
    std::unique_ptr<CReelRunnerDlg> window_;
};
std::unique_ptr<QApplication> OpeningCommands::app_;
std::unique_ptr<apptest::TempDir> OpeningCommands::dir_;
std::string OpeningCommands::clip_;
std::vector<Picture> OpeningCommands::frames_;

TEST_F(OpeningCommands, EveryCommandGivenAsTheWindowOpensIsCarriedOut) {
    const struct {
        const char* what;
        std::vector<Given> given;
        bool autoPlay;
    } cases[] = {
        {"End", {Given::End}, false},
        {"Home", {Given::Home}, false},
        {"a go-to", {Given::GoTo}, false},
        {"a go-to with -autoplay", {Given::GoTo}, true},
        {"a layout change", {Given::Layout}, false},
        {"End, then Home", {Given::End, Given::Home}, false},
        {"End, then a layout change", {Given::End, Given::Layout}, false},
        {"a go-to, then End", {Given::GoTo, Given::End}, false},
    };
    for (const auto& c : cases) {
        for (const Point point : {Point::FirstHeld, Point::FirstRuns, Point::FirstEndedNotTaken,
                                  Point::NextHeld, Point::Settled}) {
            SCOPED_TRACE(std::string(c.what) + " with " + nameOf(point));
            open(c.autoPlay);
            ASSERT_TRUE(QTest::qWaitFor([&] { return gate_->held() == Player::cmdFirst; }, kEventLimitMs));
            ASSERT_TRUE(window_->clipLoaded());
            switch (point) {
            case Point::FirstHeld:
                break;
            case Point::FirstRuns:
                gate_->passOne();
                break;
            case Point::FirstEndedNotTaken:
                gate_->passOne();
                ASSERT_TRUE(pollWithoutEvents([&] { return window_->player().currentCommand() == 0; }));
                break;
            case Point::NextHeld:
                gate_->passOne();
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] {
                        const int held = gate_->held();
                        return held != 0 && held != Player::cmdFirst;
                    },
                    kEventLimitMs));
                break;
            case Point::Settled:
                gate_->open();
                // At the first picture; with -autoplay, playing from it.
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] {
                        return c.autoPlay ? window_->playing() != 0 : playerIdle() && shows(frames_.front());
                    },
                    kEventLimitMs));
                break;
            }
            const std::uint64_t before = window_->player().postedSerial();
            for (const Given g : c.given)
                give(g);
            if (point == Point::FirstEndedNotTaken && window_->player().postedSerial() != before) {
                // What was asked for begins before the window takes the go-to-first's end.
                ASSERT_TRUE(pollWithoutEvents([&] { return gate_->held() != 0; }));
                QCoreApplication::processEvents();
            }
            gate_->open();
            const Picture want = expected(c.given);
            EXPECT_TRUE(QTest::qWaitFor([&] { return playerIdle() && shows(want); }, kPictureLimitMs))
                << "shows " << window_->view().currentItem().frame.time.time.value() << " tick "
                << window_->view().currentItem().frame.time.tick << ", expected " << want.time.value()
                << " tick " << want.tick;
            window_->shutdown();
            window_.reset();
        }
    }
}

} // namespace
