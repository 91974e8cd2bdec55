// The "Save as Video" dialog offscreen: its controls as a user finds and changes them, and whole exports
// started from it, with the messages it shows and the files it writes checked by ffprobe and ffmpeg.
#include "app/MainWindowRunner.h"
#include "app/SaveVideoDlg.h"

#include "AppTestTools.h"
#include "support/AppTestKit.h"
#include "support/SectionKeys.h"

#include "foundation/AgentRunner.h"
#include "foundation/Search.h"
#include "storage/reelcast/ClipImage.h"
#include "testkit/MediaFaultShim.h"
#include "testkit/TestFiles.h"
#include "testkit/WriterGate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <thread>

using namespace Vorel;
using namespace Vorel::savevideo;

namespace {

std::string probe(const std::string& file, int stream, const std::string& entry) {
    std::string v =
        apptest::shell("ffprobe -v error -select_streams " + std::to_string(stream) +
                       " -show_entries stream=" + entry + " -of default=nw=1:nk=1 '" + file + "'");
    while (!v.empty() && v.back() == '\n')
        v.pop_back();
    return v;
}

std::string decodeErrors(const std::string& file) {
    return apptest::shell("ffmpeg -nostdin -v error -xerror -i '" + file + "' -f null - 2>&1");
}

// Records each box's icon and the line beneath its text too. With openMs, a question stays open (events
// running) until another box comes or the time is up, as while a user reads it.
struct IconSink : apptest::RecordingSink {
    Answer question(QWidget* parent, const QString& caption, const QString& text, bool okCancel) override {
        const Answer a = apptest::RecordingSink::question(parent, caption, text, okCancel);
        const auto shown = texts.size();
        if (asked)
            asked();
        if (openMs > 0)
            (void)QTest::qWaitFor([&] { return texts.size() > shown; }, openMs);
        return a;
    }
    int openMs = 0;
    std::function<void()> asked; // run as a question opens
    void notify(QWidget* parent, const QString& caption, const QString& text, Icon icon,
                const QString& detail) override {
        icons.push_back(icon);
        details.push_back(detail);
        information(parent, caption, text);
    }
    std::vector<Icon> icons;
    QStringList details;
};

// The search worker, except that the scope search runs on a thread of its own and is asked to stop as
// soon as it runs: its report is a stopped one.
class StoppingRunner : public AgentRunner {
public:
    StoppingRunner(Search& real, StorageGroup& group) : real_(real), group_(group) {}
    ~StoppingRunner() override { join(); }
    void startAgent(SearchAgent* agent) override {
        if (!dynamic_cast<ScopeFinder<Frame, FrameTracker>*>(agent)) {
            real_.startAgent(agent);
            return;
        }
        join();
        done_ = false;
        stopper_ = std::thread([this, agent] {
            while (!done_)
                agent->requestStop();
        });
        runner_ = std::thread([this, agent] {
            agent->run(&group_);
            done_ = true;
        });
    }
    StorageGroup* storageGroup() const override { return real_.storageGroup(); }
    void stopAgent() override { real_.stopAgent(); }
    void stopAgent(SearchAgent* agent) override { real_.stopAgent(agent); }
    bool holdsAgent(const SearchAgent* agent) const override { return real_.holdsAgent(agent); }
    bool releaseAgent(SearchAgent* agent, std::uint32_t ms) override {
        if (dynamic_cast<ScopeFinder<Frame, FrameTracker>*>(agent)) {
            join();
            return true;
        }
        return real_.releaseAgent(agent, ms);
    }
    void join() {
        if (runner_.joinable())
            runner_.join();
        done_ = true;
        if (stopper_.joinable())
            stopper_.join();
    }

private:
    Search& real_;
    StorageGroup& group_;
    std::atomic<bool> done_{true};
    std::thread runner_, stopper_;
};

class SaveVideoDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        apptest::ensureApp();
        dir_ = new apptest::TempDir("save-video-dlg");
        clip_ = dir_->file("two.zvd");
        ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip_ +
                                 "' --cameras 2 --codec mpeg4,jpeg --seconds 3 --fps 10 --size 352x288 "
                                 "--audio ulaw 2>&1"),
                  "");
        // The writer's gate: open until a test writes the file (before any export thread runs).
        gate_ = dir_->file("gate");
        testkit::setWriterGate(gate_);
    }
    static void TearDownTestSuite() {
        testkit::setWriterGate("");
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override {
        ASSERT_EQ(image_.open(clip_), ClipOpenResult::ClipOpened);
        search_.startOn(&image_.group());
        dlg_ = std::make_unique<SaveVideoDlg>(nullptr, search_, image_.group(), 0x3u, 64, clip_);
        dlg_->setTargetChooser([this](QWidget*) { return QString::fromStdString(target_); });
        FreeSpaceQuery q;
        q.availableBytes = [this](const std::string&) { return std::optional<std::uint64_t>(space_); };
        q.onSystemDrive = [](const std::string&) { return false; };
        dlg_->setFreeSpaceQuery(q);
        target_ = dir_->file("out" + std::to_string(++serial_) + ".avi");
    }
    void TearDown() override {
        dlg_.reset();
        search_.shutdown();
        openGate();
    }
    // The export started next waits once it has written that many seconds, until openGate.
    static void shutGate(int seconds) { std::ofstream(gate_) << seconds; }
    static void openGate() { std::filesystem::remove(gate_); }

    template <typename W>
    W* ctl(int id) {
        W* w = apptest::control<W>(dlg_.get(), id);
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    // Waits (dispatching events) until the sink has shown n messages.
    bool waitMessages(int n, int ms = 60000) {
        return QTest::qWaitFor([&] { return sink_.texts.size() >= n; }, ms);
    }

    static inline apptest::TempDir* dir_ = nullptr;
    static inline std::string clip_;
    static inline std::string gate_;
    static inline int serial_ = 0;
    IconSink sink_;
    ClipImage image_;
    Search search_;
    std::unique_ptr<SaveVideoDlg> dlg_;
    std::string target_;
    std::uint64_t space_ = 1ull << 34;
};

TEST_F(SaveVideoDialog, StartsWithTheDefaults) {
    auto* codec = ctl<QComboBox>(31086);
    EXPECT_TRUE(codec->currentText().contains("MJPG")) << codec->currentText().toStdString();
    EXPECT_EQ(ctl<QComboBox>(31095)->currentText(), "640 x 480 (VGA)");
    EXPECT_EQ(ctl<QSpinBox>(31089)->value(), 120);
    EXPECT_EQ(ctl<QSpinBox>(31090)->value(), 80);
    EXPECT_EQ(ctl<QSpinBox>(31098)->value(), 2000);
    EXPECT_FALSE(ctl<QPushButton>(31077)->isEnabled());
    EXPECT_FALSE(ctl<QCheckBox>(31104)->isEnabled());
    EXPECT_FALSE(ctl<QSpinBox>(31098)->isEnabled()) << "the size limit follows its check box";
    EXPECT_FALSE(ctl<QCheckBox>(31102)->isEnabled());
    EXPECT_TRUE(ctl<QCheckBox>(31002)->isEnabled());
    EXPECT_FALSE(ctl<QCheckBox>(31004)->isEnabled()) << "camera 3 is not recorded";
    EXPECT_FALSE(ctl<QSpinBox>(31089)->isEnabled()) << "Motion JPEG has no key frames or quality of its own";
    const int mpeg4 = codec->findText("MPEG-4", Qt::MatchStartsWith);
    ASSERT_GE(mpeg4, 0);
    codec->setCurrentIndex(mpeg4);
    EXPECT_TRUE(ctl<QSpinBox>(31089)->isEnabled());
    ctl<QCheckBox>(31101)->click();
    EXPECT_TRUE(ctl<QSpinBox>(31098)->isEnabled());
    EXPECT_TRUE(ctl<QCheckBox>(31102)->isEnabled());
    // The edits keep to their ranges.
    ctl<QSpinBox>(31089)->setValue(0);
    EXPECT_EQ(ctl<QSpinBox>(31089)->value(), 1);
    ctl<QSpinBox>(31098)->setValue(5);
    EXPECT_EQ(ctl<QSpinBox>(31098)->value(), 10);
}

// The From and To fields ("AP hh:mm:ss", "yyyy-MM-dd") typed where a person puts the cursor: a click on
// any section, Home, End or Ctrl+A, then the keys. (After Ctrl+A "AM 09:15:00" read AM 09:14:15, the colon
// skipping the minutes, and "09:15:00" changed nothing, so the export ran over the whole clip.)
TEST_F(SaveVideoDialog, TheRangeFieldsTakeWhatIsTypedWhereverTheCursorIs) {
    using apptest::kEnd;
    using apptest::kHome;
    using apptest::kSelectAll;
    const QDate day(2026, 12, 31);
    const std::vector<apptest::SectionCase> times{
        {kSelectAll, "AM 09:15:00", QTime(9, 15, 0), {}},
        {kSelectAll, "PM 09:15:00", QTime(21, 15, 0), {}},
        {kSelectAll, "09:15:00", QTime(21, 15, 0), {}}, // the digits without the AM/PM section
        {kSelectAll, "091500", QTime(21, 15, 0), {}},
        {kHome, "A 10:20:30", QTime(10, 20, 30), {}},
        {0, "A", QTime(9, 59, 50), {}},
        {0, "7:5:1", QTime(19, 5, 1), {}},
        {1, "10:20:30", QTime(22, 20, 30), {}},
        {1, "12:00:00", QTime(12, 0, 0), {}},
        {1, "7", QTime(19, 59, 50), {}},
        {2, "05", QTime(21, 5, 50), {}},
        {2, "30:15", QTime(21, 30, 15), {}},
        {3, "07", QTime(21, 59, 7), {}},
        {kEnd, "4", QTime(21, 59, 4), {}},
    };
    const std::vector<apptest::SectionCase> dates{
        {0, "2027-01-01", {}, QDate(2027, 1, 1)},
        {1, "02-03", {}, QDate(2026, 2, 3)},
        {2, "15", {}, QDate(2026, 12, 15)},
        {kHome, "20270101", {}, QDate(2027, 1, 1)},
        {kSelectAll, "2025-3-7", {}, QDate(2025, 3, 7)},
    };
    for (int id : {31075, 31076})
        EXPECT_EQ(apptest::typeCases(ctl<QTimeEdit>(id), QTime(21, 59, 50), day, times), "") << id;
    for (int id : {31035, 31037})
        EXPECT_EQ(apptest::typeCases(ctl<QDateEdit>(id), {}, day, dates), "") << id;
}

// A From time typed over the whole field, AM/PM first, is the range exported: the video starts there, as
// ffprobe reads it (the colon skipped the minutes, and the whole clip was exported without a word).
TEST_F(SaveVideoDialog, TheFromTimeTypedIsWhereTheVideoStarts) {
    auto* from = ctl<QTimeEdit>(31075);
    const QTime second = from->time().addSecs(1);
    apptest::typeInto(from, apptest::kSelectAll, second.toString("AP hh:mm:ss"));
    ASSERT_EQ(from->time(), second);
    ctl<QCheckBox>(31002)->click();
    ctl<QPushButton>(31077)->click();
    ASSERT_TRUE(waitMessages(1));
    EXPECT_EQ(sink_.texts.back(), "Video Saving Complete.");
    // The last two of the clip's three seconds.
    EXPECT_NEAR(std::stod("0" + probe(target_, 0, "duration")), 2.0, 0.2);
}

TEST_F(SaveVideoDialog, CameraBoxesGateStartAndSound) {
    ctl<QCheckBox>(31002)->click();
    EXPECT_TRUE(ctl<QPushButton>(31077)->isEnabled());
    EXPECT_TRUE(ctl<QCheckBox>(31104)->isEnabled()) << "sound with exactly one camera";
    EXPECT_FALSE(ctl<QCheckBox>(31074)->isChecked());
    ctl<QCheckBox>(31003)->click();
    EXPECT_FALSE(ctl<QCheckBox>(31104)->isEnabled());
    EXPECT_TRUE(ctl<QCheckBox>(31074)->isChecked()) << "All follows when every recorded camera is checked";
    ctl<QCheckBox>(31074)->click();
    EXPECT_FALSE(ctl<QCheckBox>(31002)->isChecked());
    EXPECT_FALSE(ctl<QPushButton>(31077)->isEnabled());
}

TEST_F(SaveVideoDialog, ExportsTheRangeAndSaysSo) {
    ctl<QCheckBox>(31074)->click();
    ctl<QPushButton>(31077)->click();
    EXPECT_TRUE(dlg_->busy());
    EXPECT_EQ(ctl<QPushButton>(31077)->text(), "Stop");
    ASSERT_TRUE(waitMessages(1));
    EXPECT_EQ(sink_.texts.back(), "Video Saving Complete.");
    EXPECT_EQ(sink_.captions.back(), "Save as Video");
    EXPECT_FALSE(dlg_->busy());
    EXPECT_EQ(probe(target_, 0, "codec_tag_string"), "MJPG");
    EXPECT_EQ(probe(target_, 0, "width"), "640");
    EXPECT_EQ(decodeErrors(target_), "");
}

// The folder's sync fails after the new file took its name: the export completed and its file is in
// place, and the end message says that the folder could not be made durable.
TEST_F(SaveVideoDialog, AFolderSyncFailingAfterTheRenameIsToldWithTheCompletion) {
    ctl<QCheckBox>(31074)->click();
    testkit::failFolderSyncs(EIO);
    ctl<QPushButton>(31077)->click();
    const bool ended = waitMessages(1);
    testkit::failFolderSyncs(0);
    ASSERT_TRUE(ended);
    EXPECT_EQ(sink_.texts.back(), "Video Saving Complete.");
    EXPECT_EQ(sink_.icons.back(), MessageSink::Icon::Information);
    EXPECT_EQ(sink_.details.back(),
              QString::fromStdString(target_ + " is in place, but its folder could not be made durable (" +
                                     std::strerror(EIO) +
                                     "); until the system writes the folder, a power loss may undo it."));
    EXPECT_EQ(decodeErrors(target_), "");
}

TEST_F(SaveVideoDialog, SoundWithOneCamera) {
    ctl<QCheckBox>(31002)->click();
    ctl<QCheckBox>(31104)->click();
    ctl<QPushButton>(31077)->click();
    ASSERT_TRUE(waitMessages(1));
    EXPECT_EQ(sink_.texts.back(), "Video Saving Complete.");
    EXPECT_EQ(probe(target_, 1, "codec_name"), "pcm_s16le");
    EXPECT_EQ(decodeErrors(target_), "");
}

TEST_F(SaveVideoDialog, LowFreeSpaceIsRefusedWithAMessage) {
    space_ = 2047999;
    ctl<QCheckBox>(31002)->click();
    ctl<QPushButton>(31077)->click();
    EXPECT_FALSE(dlg_->busy());
    ASSERT_EQ(sink_.texts.size(), 1);
    EXPECT_EQ(sink_.texts[0], "There is not sufficient space at storage media.");
    EXPECT_FALSE(std::filesystem::exists(target_));
}

TEST_F(SaveVideoDialog, TheClipItselfIsNeverTheTarget) {
    const auto before = std::filesystem::file_size(clip_);
    // The chosen name always ends in ".avi": the clip under such a name (a second link to it).
    target_ = dir_->file("clip-link.avi");
    std::filesystem::create_hard_link(clip_, target_);
    ctl<QCheckBox>(31002)->click();
    ctl<QPushButton>(31077)->click();
    EXPECT_FALSE(dlg_->busy());
    ASSERT_EQ(sink_.texts.size(), 2);
    EXPECT_EQ(sink_.texts[0], "clip-link.avi already exists.\nDo you want to replace it?");
    EXPECT_EQ(sink_.texts[1], "Failed create file.");
    EXPECT_EQ(std::filesystem::file_size(clip_), before);
    std::filesystem::remove(target_);
}

TEST_F(SaveVideoDialog, StopAsksNoGoesOnYesKeepsThePartialFile) {
    shutGate(1); // the export stays under way however fast the machine is
    ctl<QCheckBox>(31002)->click();
    ctl<QPushButton>(31077)->click();
    ASSERT_TRUE(dlg_->busy());
    // Once the first second is written (the status says so), the user presses Stop.
    auto* status = ctl<QLabel>(31080);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !status->text().isEmpty() || !dlg_->busy(); }, 60000));
    ASSERT_TRUE(dlg_->busy()) << "the export ended before Stop";
    EXPECT_TRUE(status->text().startsWith("write ")) << status->text().toStdString();
    sink_.answer = MessageSink::Answer::No;
    dlg_->onSaveVideoStop(1);
    EXPECT_TRUE(dlg_->busy());
    EXPECT_EQ(sink_.texts.back(),
              "Saving video is not completed.\nDo you want to complete by saving partial video?");
    sink_.answer = MessageSink::Answer::Yes;
    dlg_->onSaveVideoStop(1);
    EXPECT_FALSE(dlg_->busy());
    EXPECT_TRUE(std::filesystem::exists(target_));
    EXPECT_EQ(decodeErrors(target_), "");
    QTest::qWait(200);
}

TEST_F(SaveVideoDialog, NothingToPlayDeletesTheFile) {
    ctl<QCheckBox>(31002)->click();
    ctl<QPushButton>(31077)->click();
    ASSERT_TRUE(dlg_->busy());
    dlg_->onSaveVideoStop(2);
    EXPECT_FALSE(dlg_->busy());
    EXPECT_EQ(sink_.texts.back(), "There is no recorded image.");
    EXPECT_FALSE(std::filesystem::exists(target_));
}

// A name typed without ".avi" is asked about as the file that will be written, with every member of an
// older split series of that name; No leaves them all; Yes replaces the file at the end and removes the
// older series, which the new (shorter) one would otherwise seem to continue.
TEST_F(SaveVideoDialog, TheReplaceQuestionNamesTheRealFileAndTheOlderSeries) {
    const std::string typed = dir_->file("day" + std::to_string(++serial_));
    const std::vector<std::uint8_t> old(4000, 0x4F);
    for (const char* tail : {".avi", "_01.avi", "_02.avi"})
        testkit::writeFile(typed + tail, old);
    target_ = typed;
    const QString base = QString::fromStdString(std::filesystem::path(typed).filename().string());
    const QString question =
        QStringLiteral(
            "These files already exist:\n%1.avi\n%1_01.avi\n%1_02.avi\nThose the new series does not "
            "reach are removed, not replaced: %1_01.avi, %1_02.avi.\nDo you want to replace them?")
            .arg(base);
    ctl<QCheckBox>(31002)->click();
    sink_.answer = MessageSink::Answer::No;
    ctl<QPushButton>(31077)->click();
    EXPECT_FALSE(dlg_->busy());
    ASSERT_EQ(sink_.texts.size(), 1);
    EXPECT_EQ(sink_.texts[0], question);
    for (const char* tail : {".avi", "_01.avi", "_02.avi"})
        EXPECT_EQ(testkit::readFile(typed + tail), old) << tail;

    sink_.answer = MessageSink::Answer::Yes;
    ctl<QPushButton>(31077)->click();
    ASSERT_TRUE(dlg_->busy());
    ASSERT_TRUE(waitMessages(3));
    EXPECT_EQ(sink_.texts[1], question);
    EXPECT_EQ(sink_.texts[2], "Video Saving Complete.");
    EXPECT_EQ(decodeErrors(typed + ".avi"), "");
    EXPECT_FALSE(std::filesystem::exists(typed + "_01.avi"));
    EXPECT_FALSE(std::filesystem::exists(typed + "_02.avi"));
}

// A split series past 99 members: the user's own lg_100.avi, lg_105.avi and lg_200.avi beside an old
// lg_05.avi are members by the same rule the export writes by, so the question names them all, as
// replaced or, past the new series' end, removed, and No leaves them; a later short export over an old
// series of 109 members asks about all 110 files in a few lines and, on Yes, leaves no old member, lg_100
// and on included.
TEST_F(SaveVideoDialog, ASeriesPast99IsAskedAboutAndRemovedByOneRule) {
    const std::string typed = dir_->file("lg" + std::to_string(++serial_));
    const QString base = QString::fromStdString(std::filesystem::path(typed).filename().string());
    const std::vector<std::uint8_t> mine(3000, 0x6D);
    for (const char* tail : {"_05.avi", "_100.avi", "_105.avi", "_200.avi"})
        testkit::writeFile(typed + tail, mine);
    target_ = typed + ".avi";
    ctl<QCheckBox>(31002)->click();
    ctl<QCheckBox>(31101)->click(); // Limit File Size, Save Split File stays on
    ASSERT_TRUE(ctl<QCheckBox>(31102)->isChecked());
    sink_.answer = MessageSink::Answer::No;
    ctl<QPushButton>(31077)->click();
    EXPECT_FALSE(dlg_->busy());
    ASSERT_EQ(sink_.texts.size(), 1);
    EXPECT_EQ(sink_.texts[0],
              QStringLiteral("These files already exist:\n%1_05.avi\n%1_100.avi\n%1_105.avi\n%1_200.avi\n"
                             "Those the new series does not reach are removed, not replaced: %1_05.avi, "
                             "%1_100.avi, %1_105.avi, %1_200.avi.\nDo you want to replace them?")
                  .arg(base));
    for (const char* tail : {"_05.avi", "_100.avi", "_105.avi", "_200.avi"})
        EXPECT_EQ(testkit::readFile(typed + tail), mine) << tail;
    EXPECT_FALSE(std::filesystem::exists(target_));

    // An older export's series of 109 members.
    std::filesystem::remove(typed + "_200.avi");
    testkit::writeFile(typed + ".avi", mine);
    for (int n = 1; n <= 109; ++n)
        testkit::writeFile(typed + "_" + (n < 10 ? "0" : "") + std::to_string(n) + ".avi", mine);
    sink_.answer = MessageSink::Answer::Yes;
    ctl<QPushButton>(31077)->click();
    ASSERT_TRUE(dlg_->busy());
    ASSERT_TRUE(waitMessages(3));
    const QStringList lines = sink_.texts[1].split(QLatin1Char('\n'));
    EXPECT_EQ(lines.front(), "These 110 files already exist:");
    EXPECT_LE(lines.size(), 11);
    EXPECT_TRUE(lines[lines.size() - 2].startsWith("Those the new series does not reach are removed"));
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(base + "_109.avi."))
        << lines[lines.size() - 2].toStdString();
    EXPECT_TRUE(sink_.texts[1].contains(base + "_109.avi")) << sink_.texts[1].toStdString();
    EXPECT_EQ(sink_.texts[2], "Video Saving Complete.");
    EXPECT_EQ(decodeErrors(typed + ".avi"), "");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir_->path()))
        if (e.path().filename().string().rfind(base.toStdString() + "_", 0) == 0)
            left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << "no member of the old series stays";
}

// A file that cannot be made is named with the reason.
TEST_F(SaveVideoDialog, AFailedOpenNamesTheFileAndWhy) {
    target_ = dir_->file("no-such-folder/x.avi");
    ctl<QCheckBox>(31002)->click();
    ctl<QPushButton>(31077)->click();
    EXPECT_FALSE(dlg_->busy());
    ASSERT_TRUE(waitMessages(1));
    EXPECT_EQ(sink_.texts.back(),
              QString::fromStdString("Failed open file.\n" + target_ + ": the folder does not exist."));
}

// The disk fills at a second's edge (the check after every second finds too little space): the message
// says what was kept, and the kept file plays that long.
TEST_F(SaveVideoDialog, ADiskFullAtASecondsEdgeSaysWhatWasKept) {
    int asked = 0;
    FreeSpaceQuery q;
    q.availableBytes = [&asked](const std::string&) {
        // The check at Start and the engine's after the first second; too little after the second.
        return std::optional<std::uint64_t>(++asked <= 2 ? (1ull << 34) : 1000000ull);
    };
    q.onSystemDrive = [](const std::string&) { return false; };
    dlg_->setFreeSpaceQuery(q);
    ctl<QCheckBox>(31002)->click();
    ctl<QPushButton>(31077)->click();
    ASSERT_TRUE(waitMessages(1));
    const QString text = sink_.texts.back();
    const QString head = "There is not sufficient space at storage media.\nA partial video of ";
    ASSERT_TRUE(text.startsWith(head)) << text.toStdString();
    const double seconds = text.mid(head.size()).section(' ', 0, 0).toDouble();
    EXPECT_TRUE(text.endsWith(QString::fromStdString(" seconds was kept: " + target_))) << text.toStdString();
    EXPECT_NEAR(seconds, 2.0, 0.5);
    EXPECT_NEAR(std::stod(apptest::shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                         target_ + "'")),
                seconds, 0.05);
    EXPECT_EQ(decodeErrors(target_), "");
}

// The disk fills inside a second (this process may write no file past a few hundred KB while the export
// runs): the file is ended at its last whole chunk, and the message says how long the kept part plays.
TEST_F(SaveVideoDialog, ADiskFullInsideASecondKeepsAPlayablePartAndSaysHowLong) {
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = 300000 + 12345; // inside a picture, well inside the first seconds
    ASSERT_TRUE(before.rlim_max == RLIM_INFINITY || before.rlim_max > limit);
    ctl<QCheckBox>(31002)->click();
    const struct rlimit full { limit, before.rlim_max };
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    ctl<QPushButton>(31077)->click();
    const bool ended = waitMessages(1);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(ended);
    const QString text = sink_.texts.back();
    const QString head = "There is not sufficient space at storage media.\nA partial video of ";
    ASSERT_TRUE(text.startsWith(head)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QString::fromStdString(" seconds was kept: " + target_))) << text.toStdString();
    const double seconds = text.mid(head.size()).section(' ', 0, 0).toDouble();
    EXPECT_GT(seconds, 0.0);
    EXPECT_LE(std::filesystem::file_size(target_), limit);
    EXPECT_NEAR(std::stod(apptest::shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                         target_ + "'")),
                seconds, 0.05);
    EXPECT_EQ(decodeErrors(target_), "");
}

} // namespace

TEST_F(SaveVideoDialog, UnitLabelsQualityAndTheSoundBox) {
    // The units beside their edits.
    auto* frames = ctl<QLabel>(31092);
    auto* mbytes = ctl<QLabel>(31100);
    ASSERT_TRUE(frames && mbytes);
    EXPECT_EQ(frames->text(), "Frames");
    EXPECT_EQ(mbytes->text(), "MBytes");
    EXPECT_EQ(frames->parentWidget(), ctl<QSpinBox>(31089)->parentWidget());
    EXPECT_FALSE(mbytes->isEnabled()) << "the size limit's label follows its check box";
    ctl<QCheckBox>(31101)->click();
    EXPECT_TRUE(mbytes->isEnabled());

    // Quality for every compressor whose encoder takes one; the key-frame interval for temporal ones.
    struct Case {
        const char* prefix;
        bool quality, keyFrames;
    };
    const Case cases[] = {{"Motion JPEG", true, false},
                          {"MPEG-4", true, true},
                          {"H.264", true, true},
                          {"Cinepak", false, true},
                          {"Full Frames", false, false}};
    auto* codec = ctl<QComboBox>(31086);
    int seen = 0;
    for (const Case& c : cases) {
        const int i = codec->findText(c.prefix, Qt::MatchStartsWith);
        if (i < 0)
            continue; // not on this machine
        ++seen;
        codec->setCurrentIndex(i);
        EXPECT_EQ(ctl<QSpinBox>(31090)->isEnabled(), c.quality) << c.prefix;
        EXPECT_EQ(ctl<QSlider>(31088)->isEnabled(), c.quality) << c.prefix;
        EXPECT_EQ(ctl<QSpinBox>(31089)->isEnabled(), c.keyFrames) << c.prefix;
    }
    EXPECT_GE(seen, 2);

    // The sound box is never ticked while greyed for several cameras.
    ctl<QCheckBox>(31002)->click();
    ctl<QCheckBox>(31104)->click();
    ASSERT_TRUE(ctl<QCheckBox>(31104)->isChecked());
    ctl<QCheckBox>(31003)->click();
    EXPECT_FALSE(ctl<QCheckBox>(31104)->isEnabled());
    EXPECT_FALSE(ctl<QCheckBox>(31104)->isChecked());
    ctl<QCheckBox>(31003)->click();
    EXPECT_TRUE(ctl<QCheckBox>(31104)->isEnabled());
    EXPECT_FALSE(ctl<QCheckBox>(31104)->isChecked()) << "ticking again is the user's choice";
}

TEST_F(SaveVideoDialog, WarningsCarryTheWarningIconNewsTheInformationIcon) {
    space_ = 2047999;
    ctl<QCheckBox>(31002)->click();
    ctl<QPushButton>(31077)->click();
    ASSERT_EQ(sink_.texts.size(), 1);
    ASSERT_EQ(sink_.icons.size(), 1u);
    EXPECT_EQ(sink_.icons[0], MessageSink::Icon::Warning) << "10101";
    space_ = 1ull << 34;
    ctl<QPushButton>(31077)->click();
    ASSERT_TRUE(waitMessages(2));
    EXPECT_EQ(sink_.texts.back(), "Video Saving Complete.");
    ASSERT_EQ(sink_.icons.size(), 2u);
    EXPECT_EQ(sink_.icons[1], MessageSink::Icon::Information);
    dlg_->onSaveVideoFinished(3, 1); // the start's own failure path: shown while idle
    ASSERT_EQ(sink_.icons.size(), 3u);
    EXPECT_EQ(sink_.texts.back(), "Failed open file.");
    EXPECT_EQ(sink_.icons[2], MessageSink::Icon::Warning);
}

// A camera chosen that has no picture in the range (here one the recorder lists but never recorded):
// the file goes and the user is told there is no recorded image, never "complete".
TEST_F(SaveVideoDialog, NoPictureOfTheChosenCamerasDeletesTheFileAndSaysSo) {
    dlg_.reset();
    dlg_ = std::make_unique<SaveVideoDlg>(nullptr, search_, image_.group(), 0x7u, 64, clip_);
    dlg_->setTargetChooser([this](QWidget*) { return QString::fromStdString(target_); });
    FreeSpaceQuery q;
    q.availableBytes = [this](const std::string&) { return std::optional<std::uint64_t>(space_); };
    q.onSystemDrive = [](const std::string&) { return false; };
    dlg_->setFreeSpaceQuery(q);
    ctl<QCheckBox>(31004)->click();
    ctl<QPushButton>(31077)->click();
    ASSERT_TRUE(waitMessages(1));
    EXPECT_EQ(sink_.texts.back(), "There is no recorded image.");
    EXPECT_FALSE(dlg_->busy());
    EXPECT_FALSE(std::filesystem::exists(target_));
    ASSERT_FALSE(sink_.icons.empty());
    EXPECT_EQ(sink_.icons.back(), MessageSink::Icon::Warning);

    // Over an older file of that name (replacing it agreed): the export that has nothing to write
    // leaves it as it was, and no temporary file beside it.
    std::ofstream(target_, std::ios::binary) << "older export";
    ctl<QPushButton>(31077)->click();
    ASSERT_TRUE(waitMessages(3)); // the replace question, then the end
    EXPECT_EQ(sink_.texts.back(), "There is no recorded image.");
    std::ifstream kept(target_, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "older export");
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(target_).parent_path()))
        EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
}

// Sound asked for that the file cannot have is said beneath the completion text.
TEST_F(SaveVideoDialog, SoundAskedForAndAbsentIsSaid) {
    const std::string silent = dir_->file("silent.zvd");
    ASSERT_EQ(
        apptest::shell(apptest::makeSample() + " --out '" + silent +
                       "' --cameras 1 --codec jpeg --seconds 2 --fps 5 --size 352x288 --audio none 2>&1"),
        "");
    dlg_.reset();
    search_.shutdown();
    image_.close();
    ASSERT_EQ(image_.open(silent), ClipOpenResult::ClipOpened);
    search_.startOn(&image_.group());
    dlg_ = std::make_unique<SaveVideoDlg>(nullptr, search_, image_.group(), 0x1u, 64, silent);
    dlg_->setTargetChooser([this](QWidget*) { return QString::fromStdString(target_); });
    FreeSpaceQuery q;
    q.availableBytes = [this](const std::string&) { return std::optional<std::uint64_t>(space_); };
    q.onSystemDrive = [](const std::string&) { return false; };
    dlg_->setFreeSpaceQuery(q);
    ctl<QCheckBox>(31002)->click();
    ctl<QCheckBox>(31104)->click();
    ctl<QPushButton>(31077)->click();
    ASSERT_TRUE(waitMessages(1));
    EXPECT_EQ(sink_.texts.back(), "Video Saving Complete.");
    ASSERT_FALSE(sink_.details.empty());
    EXPECT_TRUE(sink_.details.back().startsWith("The file has no sound"))
        << sink_.details.back().toStdString();
    EXPECT_EQ(probe(target_, 1, "codec_type"), "") << "no sound track";
    EXPECT_EQ(decodeErrors(target_), "");
}

// A scope search that ends stopped leaves nothing to wait for: the dialog is idle, the empty file gone.
// The stop races the search of a short clip: a run whose search ended before the stop came (the export
// then completes and says so) is run again.
TEST_F(SaveVideoDialog, AStoppedScopeSearchReturnsToIdle) {
    bool stopped = false;
    for (int attempt = 0; attempt < 10 && !stopped; ++attempt) {
        StoppingRunner runner(search_, image_.group());
        dlg_.reset();
        dlg_ = std::make_unique<SaveVideoDlg>(nullptr, runner, image_.group(), 0x3u, 64, clip_);
        dlg_->setTargetChooser([this](QWidget*) { return QString::fromStdString(target_); });
        FreeSpaceQuery q;
        q.availableBytes = [this](const std::string&) { return std::optional<std::uint64_t>(space_); };
        q.onSystemDrive = [](const std::string&) { return false; };
        dlg_->setFreeSpaceQuery(q);
        ctl<QCheckBox>(31002)->click();
        const auto told = sink_.texts.size();
        ctl<QPushButton>(31077)->click();
        ASSERT_TRUE(dlg_->busy());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg_->busy(); }, 60000));
        const bool completed = sink_.texts.size() > told && sink_.texts.back() == "Video Saving Complete.";
        if (!completed) {
            stopped = true;
            EXPECT_EQ(sink_.texts.size(), told) << sink_.texts.back().toStdString();
            EXPECT_EQ(ctl<QPushButton>(31077)->text(), "Start");
            EXPECT_FALSE(std::filesystem::exists(target_));
        }
        std::filesystem::remove(target_);
        dlg_.reset();
        runner.join();
    }
    EXPECT_TRUE(stopped) << "every search ended before its stop";
}

// The compressors with a fixed scale take the quality the user sets: a low one gives a much smaller
// file than a high one.
TEST_F(SaveVideoDialog, TheQualityReachesTheEncoder) {
    ctl<QCheckBox>(31002)->click();
    auto* codec = ctl<QComboBox>(31086);
    int shown = 0;
    for (const char* name : {"Motion JPEG", "MPEG-4"}) {
        const int item = codec->findText(name, Qt::MatchStartsWith);
        ASSERT_GE(item, 0) << name;
        codec->setCurrentIndex(item);
        std::vector<std::uintmax_t> sizes;
        for (int quality : {5, 100}) {
            target_ = dir_->file(std::string(name).substr(0, 4) + std::to_string(quality) + ".avi");
            ASSERT_TRUE(ctl<QSpinBox>(31090)->isEnabled()) << name;
            ctl<QSpinBox>(31090)->setValue(quality);
            ctl<QPushButton>(31077)->click();
            ASSERT_TRUE(waitMessages(++shown)) << name << " " << quality;
            EXPECT_EQ(sink_.texts.back(), "Video Saving Complete.");
            EXPECT_EQ(decodeErrors(target_), "") << name << " " << quality;
            sizes.push_back(std::filesystem::file_size(target_));
        }
        EXPECT_LT(sizes[0] * 2, sizes[1]) << name << ": " << sizes[0] << " " << sizes[1];
    }

} // namespace

// Stop's question holds the export: while it is open nothing more is written and no end comes; No goes
// on; Yes keeps the part written and says how long it plays.
TEST_F(SaveVideoDialog, StopsQuestionHoldsTheExportAndYesSaysWhatWasKept) {
    shutGate(1); // held after the first second until Stop's question is open
    ctl<QCheckBox>(31002)->click();
    ctl<QPushButton>(31077)->click();
    auto* status = ctl<QLabel>(31080);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !status->text().isEmpty() || !dlg_->busy(); }, 60000));
    ASSERT_TRUE(dlg_->busy()) << "the export ended before Stop";
    sink_.answer = MessageSink::Answer::No;
    // From here only the question holds the export.
    sink_.asked = [] { openGate(); };
    sink_.openMs = 4000; // longer than the rest of the 3-second clip takes
    dlg_->onSaveVideoStop(1);
    ASSERT_EQ(sink_.texts.size(), 1) << "a box came while the question was open: "
                                     << sink_.texts.back().toStdString();
    EXPECT_TRUE(dlg_->busy());
    sink_.answer = MessageSink::Answer::Yes;
    sink_.openMs = 0;
    sink_.asked = nullptr;
    dlg_->onSaveVideoStop(1);
    EXPECT_FALSE(dlg_->busy());
    ASSERT_EQ(sink_.texts.size(), 3);
    const QString text = sink_.texts.back();
    const QString head = "A partial video of ";
    ASSERT_TRUE(text.startsWith(head)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QString::fromStdString(" seconds was kept: " + target_))) << text.toStdString();
    EXPECT_EQ(sink_.icons.back(), MessageSink::Icon::Information);
    const double seconds = text.mid(head.size()).section(' ', 0, 0).toDouble();
    EXPECT_GT(seconds, 0.5);
    EXPECT_LT(seconds, 2.9) << "the rest was written while the question was open";
    EXPECT_NEAR(std::stod(apptest::shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                         target_ + "'")),
                seconds, 0.05);
    EXPECT_EQ(decodeErrors(target_), "");
}

// The clip cut while it is exported (right at Start, or once a second is written): the export ends
// there, keeps the playable part and says when the clip could no longer be read and how long the file
// plays; never "complete". The writer's gate holds the export (and with it the Player's reading) after
// its first second until the clip is cut, so the cut comes before the read reaches it on any machine.
TEST(SaveVideoDialogSource, AClipCutDuringTheExportEndsItAndSaysWhatWasKept) {
    apptest::ensureApp();
    apptest::TempDir dir("save-video-cut");
    const std::string gate = dir.file("gate");
    testkit::setWriterGate(gate);
    struct Unset {
        ~Unset() { testkit::setWriterGate(""); }
    } unset;
    const std::string whole = dir.file("whole.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + whole +
                             "' --cameras 1 --codec jpeg --seconds 30 --fps 10 --size 352x288 2>&1"),
              "");
    const auto size = std::filesystem::file_size(whole);
    for (bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "cut at Start" : "cut after a second");
        const std::string clip = dir.file(atStart ? "a.zvd" : "b.zvd");
        std::filesystem::copy_file(whole, clip);
        const std::string target = dir.file(atStart ? "a.avi" : "b.avi");
        IconSink sink;
        ClipImage image;
        ASSERT_EQ(image.open(clip), ClipOpenResult::ClipOpened);
        const TimeRange recorded = image.group().frameRange();
        Search search;
        search.startOn(&image.group());
        // The Player reads ahead of the writer: its reads of what the cut takes wait until the cut is made,
        // so that they meet the cut whenever the writer gets to its first second.
        const auto cutTo = size * 4 / 5; // inside the frames' data
        ASSERT_TRUE(testkit::holdReads(clip, cutTo));
        struct Release {
            ~Release() { testkit::releaseReads(); }
        } release;
        {
            SaveVideoDlg dlg(nullptr, search, image.group(), 0x1u, 64, clip);
            dlg.setTargetChooser([&](QWidget*) { return QString::fromStdString(target); });
            if (!atStart)
                std::ofstream(gate) << 1;
            apptest::control<QCheckBox>(&dlg, 31002)->click();
            apptest::control<QPushButton>(&dlg, 31077)->click();
            ASSERT_TRUE(dlg.busy());
            if (!atStart) {
                auto* status = apptest::control<QLabel>(&dlg, 31080);
                ASSERT_TRUE(QTest::qWaitFor([&] { return !status->text().isEmpty() || !dlg.busy(); }, 60000));
            }
            std::filesystem::resize_file(clip, cutTo);
            testkit::releaseReads();
            std::filesystem::remove(gate);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.texts.isEmpty(); }, 60000));
            EXPECT_FALSE(dlg.busy());
        }
        search.shutdown();
        ASSERT_EQ(sink.texts.size(), 1);
        const QString text = sink.texts[0];
        const QRegularExpression form(
            "^The clip could not be read after (\\d{4})-(\\d\\d)-(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d)\\.\\n"
            "A partial video of ([0-9.]+) seconds was kept: (.*)$");
        const auto m = form.match(text);
        ASSERT_TRUE(m.hasMatch()) << text.toStdString();
        const PackedTime after(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                               m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
        // At least up to the last frame that can be read of the cut clip, as make-sample lists it (more
        // when the Player read ahead of the cut).
        const std::string listed =
            apptest::shell(std::string(REEL_BINARY_DIR) + "/make-sample --list '" + clip + "' 2>&1");
        const auto at = listed.rfind("\"time\": \"");
        ASSERT_NE(at, std::string::npos) << listed.substr(0, 300);
        const std::string lastTime = listed.substr(at + 9, 19);
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
        ASSERT_EQ(std::sscanf(lastTime.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se), 6);
        EXPECT_FALSE(after < PackedTime(y, mo, d, h, mi, se)) << lastTime;
        EXPECT_TRUE(after < recorded.end.time) << "the clip's last second was read";
        EXPECT_EQ(m.captured(8).toStdString(), target);
        const double seconds = m.captured(7).toDouble();
        const double upTo = static_cast<double>(after.toUtcSeconds() - recorded.begin.time.toUtcSeconds());
        EXPECT_GE(seconds, upTo - 0.5);
        EXPECT_LE(seconds, upTo + 1.0);
        EXPECT_NEAR(std::stod(apptest::shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                             target + "'")),
                    seconds, 0.05);
        EXPECT_EQ(decodeErrors(target), "");
    }
}

// A copy whose picture 15 was re-timed an hour ahead (entry and record alike) and one whose sound frame 20
// a second ahead: Start with the dialog's defaults saves the whole range and says what it left out,
// never "complete"; the video is the range's 4 s.
TEST(SaveVideoDialogSource, FramesWhoseTimeLeaptAreCountedInTheClosingMessage) {
    apptest::ensureApp();
    apptest::TempDir dir("save-video-leap");
    const std::string source = dir.file("source.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + source +
                             "' --cameras 1 --codec jpeg --seconds 4 --fps 10 --size 176x144 --audio g726 "
                             "--sound-after 3 2>&1"),
              "");
    const struct {
        const char* damage;
        bool sound;
        const char* text;
    } cases[] = {
        {"retime:picture:15:3600", false,
         "Video saving ended. Left out of the video: 1 picture that the player plays in the range, whose "
         "recorded times leap out of order or out of the range."},
        {"retime:sound:20:1", true,
         "Video saving ended. Left out of the video: 1 sound block that the player plays in the range, whose "
         "recorded times leap out of order or out of the range."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        const std::string clip = dir.file("copy.zvd");
        ASSERT_EQ(apptest::shell("python3 '" REEL_SOURCE_DIR "/tests/videoexport/retimed_copy.py' damage '" +
                                 source + "' '" + clip + "' " + c.damage + " 2>&1"),
                  "");
        const std::string target = dir.file(c.sound ? "sound.avi" : "picture.avi");
        IconSink sink;
        ClipImage image;
        ASSERT_EQ(image.open(clip), ClipOpenResult::ClipOpened);
        Search search;
        search.startOn(&image.group());
        {
            SaveVideoDlg dlg(nullptr, search, image.group(), 0x1u, 64, clip);
            dlg.setTargetChooser([&](QWidget*) { return QString::fromStdString(target); });
            apptest::control<QCheckBox>(&dlg, 31002)->click();
            if (c.sound)
                apptest::control<QCheckBox>(&dlg, 31104)->click();
            apptest::control<QPushButton>(&dlg, 31077)->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.texts.isEmpty(); }, 60000));
            EXPECT_FALSE(dlg.busy());
        }
        search.shutdown();
        ASSERT_EQ(sink.texts.size(), 1);
        EXPECT_EQ(sink.texts[0].toStdString(), c.text);
        EXPECT_EQ(sink.icons[0], MessageSink::Icon::Information);
        EXPECT_EQ(apptest::shell(
                      "ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 '" +
                      target + "'"),
                  "120\n");
        EXPECT_EQ(decodeErrors(target), "");
    }
}

// One picture a second with its sound stamped half a second after it in 100 ms frames: the dialog's
// default To is the recording's last second, and the video takes all of its sound, the frames stamped in
// the second after the last picture too (ffmpeg's decode as long as the sound recorded, the last frame
// whole).
TEST(SaveVideoDialogSource, TheDefaultToTakesTheSoundAfterTheLastPicture) {
    apptest::ensureApp();
    apptest::TempDir dir("save-video-to");
    const std::string clip = dir.file("one.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip +
                             "' --cameras 1 --codec jpeg --seconds 6 --fps 1 --size 176x144 --audio ulaw "
                             "--sound-frame 100 --sound-after 25 2>&1"),
              "");
    const std::string target = dir.file("one.avi");
    IconSink sink;
    ClipImage image;
    ASSERT_EQ(image.open(clip), ClipOpenResult::ClipOpened);
    Search search;
    search.startOn(&image.group());
    {
        SaveVideoDlg dlg(nullptr, search, image.group(), 0x1u, 64, clip);
        dlg.setTargetChooser([&](QWidget*) { return QString::fromStdString(target); });
        apptest::control<QCheckBox>(&dlg, 31002)->click();
        apptest::control<QCheckBox>(&dlg, 31104)->click();
        apptest::control<QPushButton>(&dlg, 31077)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.texts.isEmpty(); }, 60000));
    }
    search.shutdown();
    ASSERT_EQ(sink.texts.size(), 1);
    EXPECT_EQ(sink.texts[0].toStdString(), "Video Saving Complete.");
    // 60 frames of 800 samples, the first at 0.5 s: to 6.5 s.
    const long bytes = std::stol(
        apptest::shell("ffmpeg -nostdin -v error -i '" + target + "' -map 0:a -f s16le -ac 1 - | wc -c"));
    EXPECT_EQ(bytes / 2, 6 * 8000 + 4000);
    EXPECT_EQ(decodeErrors(target), "");
}

// A media error in the middle of the clip's frame data (the file keeps its size): the export ends where
// the clip stopped being readable and says so with what was kept, as for a cut; never "complete".
TEST(SaveVideoDialogSource, AReadErrorInAClipThatKeepsItsSizeEndsTheExport) {
    apptest::ensureApp();
    apptest::TempDir dir("save-video-read-error");
    const std::string clip = dir.file("clip.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip +
                             "' --cameras 1 --codec jpeg --seconds 10 --fps 10 --size 352x288 2>&1"),
              "");
    const auto size = std::filesystem::file_size(clip);
    const std::string where =
        apptest::shell("PYTHONPATH=" REEL_SOURCE_DIR "/tests/fixtures python3 -c \"from "
                       "image_layout import layout; b, s, _ = layout(open('" +
                       clip + "', 'rb').read(), 0); print(b['frame.dat'], s['frame.dat'])\"");
    unsigned long base = 0, length = 0;
    ASSERT_EQ(std::sscanf(where.c_str(), "%lu %lu", &base, &length), 2) << where;
    const std::string target = dir.file("clip.avi");
    IconSink sink;
    ClipImage image;
    ASSERT_EQ(image.open(clip), ClipOpenResult::ClipOpened);
    const TimeRange recorded = image.group().frameRange();
    Search search;
    search.startOn(&image.group());
    ASSERT_TRUE(testkit::failReads(clip, base + length * 3 / 5, 65536, EIO));
    {
        SaveVideoDlg dlg(nullptr, search, image.group(), 0x1u, 64, clip);
        dlg.setTargetChooser([&](QWidget*) { return QString::fromStdString(target); });
        apptest::control<QCheckBox>(&dlg, 31002)->click();
        apptest::control<QPushButton>(&dlg, 31077)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.texts.isEmpty(); }, 60000));
        EXPECT_FALSE(dlg.busy());
    }
    search.shutdown();
    EXPECT_GT(testkit::failedReads(), 0u);
    testkit::stopFailingReads();
    EXPECT_EQ(std::filesystem::file_size(clip), size);
    ASSERT_EQ(sink.texts.size(), 1);
    const QRegularExpression form(
        "^The clip could not be read after (\\d{4})-(\\d\\d)-(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d)\\.\\n"
        "A partial video of ([0-9.]+) seconds was kept: (.*)$");
    const auto m = form.match(sink.texts[0]);
    ASSERT_TRUE(m.hasMatch()) << sink.texts[0].toStdString();
    const PackedTime after(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                           m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    EXPECT_TRUE(recorded.begin.time < after);
    EXPECT_TRUE(after < recorded.end.time) << "the clip's last second was read";
    EXPECT_EQ(m.captured(8).toStdString(), target);
    EXPECT_EQ(decodeErrors(target), "");
}

// An export that never splits (a size limit without "Save Split File") replaces only the file it
// writes: the question names that file alone, and a numbered file of its name stays.
TEST_F(SaveVideoDialog, WithoutSplittingOnlyTheChosenFileIsReplaced) {
    const std::string typed = dir_->file("nosplit" + std::to_string(++serial_));
    const std::vector<std::uint8_t> old(4000, 0x4F);
    for (const char* tail : {".avi", "_01.avi"})
        testkit::writeFile(typed + tail, old);
    target_ = typed + ".avi";
    ctl<QCheckBox>(31002)->click();
    ctl<QCheckBox>(31101)->click(); // Limit File Size
    ASSERT_TRUE(ctl<QCheckBox>(31102)->isChecked());
    ctl<QCheckBox>(31102)->click(); // no Save Split File
    ctl<QPushButton>(31077)->click();
    ASSERT_TRUE(waitMessages(2));
    const QString base = QString::fromStdString(std::filesystem::path(typed).filename().string());
    EXPECT_EQ(sink_.texts[0], QStringLiteral("%1.avi already exists.\nDo you want to replace it?").arg(base));
    EXPECT_EQ(sink_.texts[1], "Video Saving Complete.");
    EXPECT_EQ(decodeErrors(typed + ".avi"), "");
    EXPECT_EQ(testkit::readFile(typed + "_01.avi"), old);
}

namespace {

// The main window closed during the export (the quit signal without a signal behind it): Stop's question
// comes; Yes keeps the part written and tells how long it plays, as the file does; No keeps nothing and
// leaves an older file of the name as it was; either way the dialog closes for the quit.
class SaveVideoQuit : public SaveVideoDialog, public ::testing::WithParamInterface<bool> {};

TEST_P(SaveVideoQuit, TheMainWindowsCloseAsksAndTheAnswerEndsTheExport) {
    {
        const bool keep = GetParam();
        const std::string older = "an older file of that name\n";
        if (!keep)
            std::ofstream(target_) << older;
        ctl<QCheckBox>(31002)->click();
        ctl<QPushButton>(31077)->click();
        auto* status = ctl<QLabel>(31080);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !status->text().isEmpty() || !dlg_->busy(); }, 60000));
        ASSERT_TRUE(dlg_->busy()) << "the export ended before the quit";
        const int before = int(sink_.texts.size());
        sink_.answer = keep ? MessageSink::Answer::Yes : MessageSink::Answer::No;
        emit quitSignal().quitRequested();
        EXPECT_FALSE(dlg_->busy());
        EXPECT_EQ(dlg_->result(), kQuitResult);
        ASSERT_GT(sink_.texts.size(), before);
        EXPECT_EQ(sink_.texts[before],
                  "Saving video is not completed.\nDo you want to complete by saving partial video?");
        for (const auto& e :
             std::filesystem::directory_iterator(std::filesystem::path(target_).parent_path()))
            EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
        if (!keep) {
            EXPECT_EQ(sink_.texts.size(), before + 1) << sink_.texts.back().toStdString();
            EXPECT_EQ(apptest::shell("cat '" + target_ + "'"), older);
            return;
        }
        ASSERT_EQ(sink_.texts.size(), before + 2);
        const QString text = sink_.texts.back();
        const QString head = "A partial video of ";
        ASSERT_TRUE(text.startsWith(head)) << text.toStdString();
        const double seconds = text.mid(head.size()).section(' ', 0, 0).toDouble();
        EXPECT_GT(seconds, 0.5);
        EXPECT_NEAR(std::stod(apptest::shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                             target_ + "'")),
                    seconds, 0.05);
        EXPECT_EQ(decodeErrors(target_), "");
    }
}

INSTANTIATE_TEST_SUITE_P(YesAndNo, SaveVideoQuit, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "YesKeeps" : "NoOverAnOlderFile"; });

} // namespace
