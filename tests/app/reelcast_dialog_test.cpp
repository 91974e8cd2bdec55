// The "Save as Reel-Cast" dialog offscreen, by its control ids, over a real "Search" worker on a sample:
// camera boxes, range checks, the scope list, passwords, Start and Stop, and what the user is told.

#include "AppTestTools.h"
#include "app/MainWindowRunner.h"
#include "app/ReelcastDlg.h"
#include "foundation/MessagePump.h"
#include "foundation/Search.h"
#include "storage/host/PFilePool.h"
#include "storage/model/Bank.h"
#include "storage/model/Partition.h"
#include "storage/model/StorageGroup.h"
#include "storage/reelcast/ClipImage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

#include <sys/stat.h>

#include "support/AppTestKit.h"
#include "support/SectionKeys.h"

using namespace Vorel;
using namespace Vorel::clipextractor;
using apptest::control;
namespace fs = std::filesystem;

namespace {

struct Clip {
    PFilePool files;
    ClipImage image;
    Search search;
    explicit Clip(const std::string& path) {
        EXPECT_EQ(image.open(path), ClipOpened) << image.reason();
        search.startOn(&image.group());
    }
    ~Clip() { search.shutdown(); }
};

class ReelcastDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new apptest::TempDir("reelcast_dialog");
        one_ = dir_->file("one.zvd");
        two_ = dir_->file("two.zvd");
        EXPECT_EQ(apptest::shell(apptest::makeSample() + " --out '" + one_ +
                                 "' --cameras 3 --seconds 6 --fps 4 --size 176x144 >/dev/null; echo $?"),
                  "0\n");
        big_ = dir_->file("big.zvd");
        EXPECT_EQ(apptest::shell(apptest::makeSample() + " --out '" + big_ +
                                 "' --cameras 2 --seconds 20 --fps 10 --size 352x288 >/dev/null; echo $?"),
                  "0\n");
        EXPECT_EQ(apptest::shell(apptest::makeSample() + " --out '" + two_ +
                                 "' --cameras 2 --seconds 6 --fps 4 --size 176x144 --second-generation "
                                 ">/dev/null; echo $?"),
                  "0\n");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        apptest::ensureApp();
        MessagePump::install([] { QCoreApplication::processEvents(); });
    }
    void TearDown() override { MessagePump::install({}); }

    ReelcastDlg::Hooks hooks(const std::string& target) {
        ReelcastDlg::Hooks h;
        h.askTargetFile = [target](QWidget*) { return QString::fromStdString(target); };
        h.freeSpace = [](const std::string&) { return 0x7FFFFFFFu; };
        h.ownProgram = "/usr/bin/true";
        return h;
    }
    static bool waitIdle(ReelcastDlg& dlg) {
        return QTest::qWaitFor([&] { return !dlg.isBusy(); }, 60000);
    }
    static void start(ReelcastDlg& dlg) {
        QTest::mouseClick(control<QPushButton>(&dlg, 30083), Qt::LeftButton);
    }
    // A whole copy to target first, for its size; then capacity leaves room for the player and the headers
    // but only part of the frames, and target is gone again.
    static void roomForPart(ReelcastDlg& dlg, const std::string& target, uint32_t& capacity) {
        {
            apptest::RecordingSink sink;
            start(dlg);
            ASSERT_TRUE(waitIdle(dlg));
            ASSERT_EQ(sink.texts, QStringList{"Reel-Cast saving is completed."});
        }
        capacity = uint32_t(fs::file_size(target) - (1u << 20));
        fs::remove(target);
    }

    static apptest::TempDir* dir_;
    static std::string one_, two_, big_;
};

apptest::TempDir* ReelcastDialog::dir_ = nullptr;
std::string ReelcastDialog::one_, ReelcastDialog::two_, ReelcastDialog::big_;

// Questions are real boxes owned by the dialog, open while the script looks at the dialog and answers
// (the job may wait on one meanwhile); information boxes are only recorded.
struct ScriptedSink : MessageSink {
    ScriptedSink() { setMessageSink(this); }
    ~ScriptedSink() override { setMessageSink(nullptr); }
    void information(QWidget*, const QString&, const QString& text) override { texts << text; }
    Answer question(QWidget* parent, const QString& caption, const QString& text, bool) override {
        texts << text;
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
        QTimer::singleShot(0, &box, [&] { onOpen(text, box); });
        return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
    }
    std::function<void(const QString&, QMessageBox&)> onOpen = [](const QString&, QMessageBox& b) {
        b.done(QMessageBox::Yes);
    };
    QStringList texts;
};

// Holds the job at its first write in one state (the zero fill of step 2, or the image's handler in
// step 4) until released, and counts the pause sleeps.
struct GateOps : ExportFileOps {
    std::atomic<int> holdIn{-1};
    std::atomic<bool> held{false};
    std::atomic<int> sleeps{0};
    ReelCaster* job = nullptr;
    std::mutex m;
    std::condition_variable cv;
    bool open = false;

    void release() {
        std::lock_guard<std::mutex> g(m);
        open = true;
        cv.notify_all();
    }
    void hold() {
        if (job == nullptr || job->state() != holdIn.load())
            return;
        held = true;
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return open; });
    }
    int allocate(int, uint64_t) override { return EOPNOTSUPP; }
    bool writeAt(int fd, const void* data, std::size_t n, uint64_t offset) override {
        hold();
        return ExportFileOps::writeAt(fd, data, n, offset);
    }
    std::unique_ptr<CoreFileHandler> makeHandler() override {
        struct Held : CoreFileHandler {
            GateOps& ops;
            std::unique_ptr<CoreFileHandler> inner;
            Held(GateOps& o, std::unique_ptr<CoreFileHandler> i) : ops(o), inner(std::move(i)) {}
            bool open(IDisk& d, std::string_view name, uint64_t size) override {
                return inner->open(d, name, size);
            }
            void close() override { inner->close(); }
            uint32_t readAt(void* b, uint64_t o, uint32_t n) override { return inner->readAt(b, o, n); }
            uint32_t writeAt(const void* b, uint64_t o, uint32_t n) override {
                ops.hold();
                return inner->writeAt(b, o, n);
            }
            uint64_t size() const override { return inner->size(); }
            bool sync() override { return inner->sync(); }
        };
        return std::make_unique<Held>(*this, ExportFileOps::makeHandler());
    }
    void sleepMs(uint32_t ms) override {
        ++sleeps;
        ExportFileOps::sleepMs(std::min<uint32_t>(ms, 20));
    }
};

// What the user is told, with the icon of each box.
struct IconSink : MessageSink {
    IconSink() { setMessageSink(this); }
    ~IconSink() override { setMessageSink(nullptr); }
    void information(QWidget*, const QString&, const QString& text) override {
        shown.emplace_back(Icon::Information, text);
    }
    void notify(QWidget*, const QString&, const QString& text, Icon icon, const QString&) override {
        shown.emplace_back(icon, text);
    }
    Answer question(QWidget*, const QString&, const QString& text, bool) override {
        shown.emplace_back(Icon::None, text);
        return answer;
    }
    QStringList texts() const {
        QStringList t;
        for (const auto& s : shown)
            t << s.second;
        return t;
    }
    std::vector<std::pair<Icon, QString>> shown;
    Answer answer = Answer::Yes;
};

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The clock generations an image's listing holds, in order ("01": both of the two).
std::string generationsIn(const std::string& image) {
    const std::string list = apptest::shell(apptest::makeSample() + " --list '" + image + "' 2>/dev/null");
    std::string gens;
    for (char g : {'0', '1'})
        if (list.find(std::string("\"generation\": ") + g + ",") != std::string::npos)
            gens += g;
    return gens;
}

std::string md5(const std::string& path) {
    return apptest::shell("python3 -c \"import hashlib,sys; print(hashlib.md5(open(sys.argv[1],'rb').read())"
                          ".hexdigest())\" '" +
                          path + "'");
}

TEST_F(ReelcastDialog, CameraBoxesFollowTheRecordedCameras) {
    Clip clip(one_);
    // Cameras 1, 2 and 5 recorded: boxes 1 to 5 shown, 3 and 4 disabled, 6 to 32 hidden.
    ReelcastDlg dlg(nullptr, 0b10011, clip.image.storage().clipInfo(), one_, clip.search, hooks(""));
    for (int i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        auto* box = control<QCheckBox>(&dlg, 30008 + i);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isHidden(), i > 4);
        EXPECT_EQ(control<QLabel>(&dlg, 30046 + i)->isHidden(), i > 4);
        if (i <= 4) {
            EXPECT_EQ(box->isEnabled(), i != 2 && i != 3);
            EXPECT_EQ(box->isChecked(), i != 2 && i != 3);
        }
    }
    auto* all = control<QCheckBox>(&dlg, 30080);
    auto* startButton = control<QPushButton>(&dlg, 30083);
    EXPECT_TRUE(all->isChecked());
    control<QCheckBox>(&dlg, 30008)->click();
    EXPECT_FALSE(all->isChecked());
    EXPECT_TRUE(startButton->isEnabled());
    all->click();
    EXPECT_TRUE(all->isChecked());
    EXPECT_TRUE(control<QCheckBox>(&dlg, 30008)->isChecked());
    all->click();
    EXPECT_FALSE(startButton->isEnabled());
    EXPECT_FALSE(control<QCheckBox>(&dlg, 30012)->isChecked());
    // The recorded range is shown in the pickers.
    const TimeRange range = clip.image.group().frameRange();
    EXPECT_EQ(control<QDateEdit>(&dlg, 30041)->date(),
              QDate(range.begin.time.year(), range.begin.time.month(), range.begin.time.day()));
    EXPECT_EQ(control<QTimeEdit>(&dlg, 30082)->time(),
              QTime(range.end.time.hour(), range.end.time.minute(), range.end.time.second()));
}

// The From and To fields ("AP hh:mm:ss", "yyyy-MM-dd") typed where a person puts the cursor: a click on
// any section, Home, End or Ctrl+A, then the keys; the range read at Start is what was typed.
TEST_F(ReelcastDialog, TheRangeFieldsTakeWhatIsTypedWhereverTheCursorIs) {
    using apptest::kEnd;
    using apptest::kHome;
    using apptest::kSelectAll;
    Clip clip(one_);
    ReelcastDlg dlg(nullptr, 0b111, clip.image.storage().clipInfo(), one_, clip.search, hooks(""));
    const QDate day(2026, 12, 31);
    const std::vector<apptest::SectionCase> times{
        {kSelectAll, "AM 09:15:00", QTime(9, 15, 0), {}},
        {kSelectAll, "09:15:00", QTime(21, 15, 0), {}},
        {kHome, "P 01:02:03", QTime(13, 2, 3), {}},
        {0, "A", QTime(9, 59, 50), {}},
        {1, "10:20:30", QTime(22, 20, 30), {}},
        {2, "05:06", QTime(21, 5, 6), {}},
        {3, "7", QTime(21, 59, 7), {}},
        {kEnd, "09", QTime(21, 59, 9), {}},
    };
    const std::vector<apptest::SectionCase> dates{
        {0, "2027-01-01", {}, QDate(2027, 1, 1)},
        {1, "6", {}, QDate(2026, 6, 30)},
        {2, "1", {}, QDate(2026, 12, 1)},
        {kSelectAll, "20250307", {}, QDate(2025, 3, 7)},
    };
    for (int id : {30081, 30082})
        EXPECT_EQ(apptest::typeCases(control<QTimeEdit>(&dlg, id), QTime(21, 59, 50), day, times), "") << id;
    for (int id : {30041, 30043})
        EXPECT_EQ(apptest::typeCases(control<QDateEdit>(&dlg, id), {}, day, dates), "") << id;
}

TEST_F(ReelcastDialog, InvalidRangesAreRefusedBeforeAnyFileIsChosen) {
    Clip clip(one_);
    int asked = 0;
    ReelcastDlg::Hooks h = hooks(dir_->file("never.exe"));
    h.askTargetFile = [&](QWidget*) {
        ++asked;
        return QString();
    };
    ReelcastDlg dlg(nullptr, 0b111, clip.image.storage().clipInfo(), one_, clip.search, h);
    apptest::RecordingSink sink;
    auto* fromTime = control<QTimeEdit>(&dlg, 30081);
    auto* toTime = control<QTimeEdit>(&dlg, 30082);
    const QTime from = fromTime->time();
    toTime->setTime(from.addSecs(-1));
    start(dlg);
    ASSERT_EQ(sink.texts.size(), 1);
    EXPECT_EQ(sink.texts[0], "Invalid Time Range.");
    EXPECT_EQ(sink.captions[0], "Save as Reel-Cast");
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(dlg.isBusy());
}

TEST_F(ReelcastDialog, StartExportsAndSaysSo) {
    Clip clip(one_);
    const std::string target = dir_->file("out.exe");
    fs::remove(target);
    ReelcastDlg dlg(nullptr, 0b111, clip.image.storage().clipInfo(), one_, clip.search, hooks(target));
    apptest::RecordingSink sink;
    control<QCheckBox>(&dlg, 30009)->click(); // camera 2 left out
    start(dlg);
    EXPECT_TRUE(dlg.isBusy());
    EXPECT_EQ(control<QPushButton>(&dlg, 30083)->text(), "Stop");
    EXPECT_FALSE(control<QPushButton>(&dlg, 2)->isEnabled());
    ASSERT_TRUE(waitIdle(dlg));
    EXPECT_EQ(sink.texts, QStringList{"Reel-Cast saving is completed."});
    EXPECT_EQ(control<QPushButton>(&dlg, 30083)->text(), "Start");
    const std::string list = apptest::shell(apptest::makeSample() + " --list '" + target + "'");
    EXPECT_NE(list.find("\"camera\": 0"), std::string::npos);
    EXPECT_NE(list.find("\"camera\": 2"), std::string::npos);
    EXPECT_EQ(list.find("\"camera\": 1, \"type\": \"key\""), std::string::npos);
}

TEST_F(ReelcastDialog, SeveralScopesAreListedAndCancelTakesTheFirst) {
    Clip clip(two_);
    const std::string target = dir_->file("scopes.exe");
    fs::remove(target);
    ReelcastDlg::Hooks h = hooks(target);
    QStringList lines;
    int answer = QDialog::Rejected;
    int choice = -1;
    h.runScopeList = [&](ReelcastScopeListDlg& list) {
        auto* box = control<QListWidget>(&list, 30085);
        for (int i = 0; i < box->count(); ++i)
            lines << box->item(i)->text();
        if (choice >= 0)
            box->setCurrentRow(choice);
        return answer;
    };
    ReelcastDlg dlg(nullptr, 0b11, clip.image.storage().clipInfo(), two_, clip.search, h);
    apptest::RecordingSink sink;
    start(dlg);
    ASSERT_TRUE(waitIdle(dlg));
    // The generations, each with its bound's date and time: the stretch recorded twice is told apart.
    EXPECT_EQ(lines, (QStringList{"1: 0 2026-03-14 09:00:00 ~ 0 2026-03-14 09:00:05",
                                  "2: 0 2026-03-14 09:00:00 ~ 1 2026-03-14 09:00:08",
                                  "3: 1 2026-03-14 09:00:03 ~ 1 2026-03-14 09:00:08"}));
    EXPECT_EQ(sink.texts, QStringList{"Reel-Cast saving is completed."});
    EXPECT_TRUE(fs::exists(target));
    // OK on the line the list opens with (highlighted, never clicked): that line is exported.
    fs::remove(target);
    lines.clear();
    sink.texts.clear();
    answer = QDialog::Accepted;
    start(dlg);
    ASSERT_TRUE(waitIdle(dlg));
    EXPECT_EQ(lines.size(), 3);
    EXPECT_EQ(sink.texts, QStringList{"Reel-Cast saving is completed."});
    EXPECT_EQ(generationsIn(target), "0");
    fs::remove(target);
}

TEST_F(ReelcastDialog, PasswordsMustMatchAndAnEmptyOneIsNotSaved) {
    ReelcastPasswordDlg pw(nullptr, QString());
    apptest::RecordingSink sink;
    control<QLineEdit>(&pw, 30003)->setText("abc");
    control<QLineEdit>(&pw, 30005)->setText("abC");
    pw.accept();
    EXPECT_EQ(pw.result(), QDialog::Rejected);
    EXPECT_EQ(sink.texts.value(0), "The new and confirmed passwords do not match.\nPlease type them again.");
    EXPECT_EQ(sink.captions.value(0), "Password");
    control<QLineEdit>(&pw, 30005)->setText("abc");
    pw.accept();
    EXPECT_EQ(pw.result(), QDialog::Accepted);
    EXPECT_EQ(pw.takePassword(), "abc");
    EXPECT_EQ(control<QLineEdit>(&pw, 30003)->maxLength(), 15);
    EXPECT_EQ(control<QLineEdit>(&pw, 30005)->echoMode(), QLineEdit::Password);

    Clip clip(one_);
    ReelcastDlg::Hooks h = hooks("");
    h.runPassword = [](ReelcastPasswordDlg&) { return int(QDialog::Accepted); }; // both fields empty
    ReelcastDlg dlg(nullptr, 0b111, clip.image.storage().clipInfo(), one_, clip.search, h);
    auto* save = control<QCheckBox>(&dlg, 30089);
    auto* button = control<QPushButton>(&dlg, 30090);
    EXPECT_FALSE(button->isEnabled());
    save->click();
    EXPECT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(save->isChecked());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(dlg.job().passwordRecord().isSet, 0);
}

// The clip that is open or the program itself, by its own name or through a link, is refused with a
// warning before any replace question, and stays as it was.
TEST_F(ReelcastDialog, TargetThatIsTheClipOrTheProgramIsRefusedBeforeTheReplaceQuestion) {
    // The clip open is a Reelcast of its own (it plays the image appended to itself).
    const std::string self = dir_->file("self.exe");
    fs::copy_file(one_, self, fs::copy_options::overwrite_existing);
    Clip clip(self);
    const std::string link = dir_->file("clip_link.exe");
    fs::remove(link);
    fs::create_symlink(self, link);
    const std::string program = dir_->file("program.exe");
    fs::copy_file("/usr/bin/true", program, fs::copy_options::overwrite_existing);
    const std::string programLink = dir_->file("program_link.exe");
    fs::remove(programLink);
    fs::create_symlink(program, programLink);
    for (const std::string& target : {self, link, program, programLink}) {
        SCOPED_TRACE(target);
        const std::string before = md5(target);
        ReelcastDlg::Hooks h = hooks(target);
        h.ownProgram = program;
        ReelcastDlg dlg(nullptr, 0b111, clip.image.storage().clipInfo(), self, clip.search, h);
        IconSink sink;
        start(dlg);
        EXPECT_FALSE(dlg.isBusy());
        ASSERT_EQ(sink.shown.size(), 1u) << sink.texts().join("|").toStdString();
        EXPECT_EQ(sink.shown[0].first, MessageSink::Icon::Warning);
        EXPECT_EQ(sink.shown[0].second, "The Reel-Cast file cannot replace the clip that is open or this "
                                        "program. Please choose another file.");
        EXPECT_EQ(md5(target), before);
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(programLink));
    for (const auto& e : fs::directory_iterator(dir_->path()))
        EXPECT_NE(e.path().extension(), ".part") << e.path();
}

// A failure is a warning that names its code; it says the incomplete file was deleted only when the job
// had made one.
TEST_F(ReelcastDialog, AFailureSaysWhatFailedAndWhetherAFileWasDeleted) {
    Clip clip(one_);
    struct NoFolderSync : ExportFileOps {
        bool syncFolder(const std::string&) override { return false; }
    } noSync;
    struct NoCreate : ExportFileOps {
        int createNew(const std::string&) override {
            errno = EACCES;
            return -1;
        }
    } noCreate;
    struct Case {
        const char* name;
        ExportFileOps* ops;
        uint32_t cameras; // the boxes left checked (camera 4 has no recording)
        const char* begins;
        bool deleted;
    };
    const Case cases[] = {
        {"folder sync fails", &noSync, 0b111, "Reel-Cast saving failed (error 15): ", true},
        {"file not made", &noCreate, 0b111, "Reel-Cast saving failed (error 7): ", false},
        {"nothing recorded", nullptr, 0b1000, "Reel-Cast saving failed (error 10): ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = dir_->file("failing.exe");
        fs::remove(target);
        ReelcastDlg::Hooks h = hooks(target);
        h.fileOps = c.ops;
        ReelcastDlg dlg(nullptr, 0b1111, clip.image.storage().clipInfo(), one_, clip.search, h);
        for (int i = 0; i < 4; ++i)
            if (control<QCheckBox>(&dlg, 30008 + i)->isChecked() != ((c.cameras >> i & 1u) != 0))
                control<QCheckBox>(&dlg, 30008 + i)->click();
        IconSink sink;
        start(dlg);
        ASSERT_TRUE(waitIdle(dlg));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.shown.empty(); }, 10000));
        const auto& [icon, text] = sink.shown.front();
        EXPECT_EQ(icon, MessageSink::Icon::Warning);
        EXPECT_TRUE(text.startsWith(c.begins)) << text.toStdString();
        EXPECT_EQ(text.endsWith("\nThe incomplete file was deleted."), c.deleted) << text.toStdString();
        EXPECT_EQ(text.count("deleted"), c.deleted ? 1 : 0) << text.toStdString();
        EXPECT_FALSE(fs::exists(target));
        for (const auto& e : fs::directory_iterator(dir_->path()))
            EXPECT_NE(e.path().extension(), ".part") << e.path();
    }
}

// A target that is not a regular file is refused by the job's own file ops before any copy, once the user
// said it may be replaced, and the dialog's warning gives that reason; the FIFO stays a FIFO.
TEST_F(ReelcastDialog, ATargetThatIsNotARegularFileIsRefusedWithItsReason) {
    Clip clip(one_);
    const std::string target = dir_->file("pipe.exe");
    fs::remove(target);
    ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
    {
        ReelcastDlg dlg(nullptr, 0b111, clip.image.storage().clipInfo(), one_, clip.search, hooks(target));
        IconSink sink;
        start(dlg);
        ASSERT_TRUE(waitIdle(dlg));
        // Asked whether to replace it (Yes), then told why it cannot be.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sink.shown.size() == 2; }, 10000));
        EXPECT_EQ(sink.shown.front().first, MessageSink::Icon::None);
        EXPECT_EQ(sink.shown.back().first, MessageSink::Icon::Warning);
        EXPECT_EQ(
            sink.shown.back().second.toStdString(),
            "Reel-Cast saving failed (error 7): The new file could not be made: the target is a FIFO (a "
            "named pipe); only a regular file is replaced by an export.");
    }
    EXPECT_EQ(fs::status(target).type(), fs::file_type::fifo);
    for (const auto& e : fs::directory_iterator(dir_->path()))
        EXPECT_NE(e.path().extension(), ".part") << e.path();
    fs::remove(target);
}

TEST_F(ReelcastDialog, TheStepLabelFollowsTheJobThroughItsFiveSteps) {
    Clip clip(one_);
    const std::string target = dir_->file("steps.exe");
    fs::remove(target);
    ReelcastDlg::Hooks h = hooks(target);
    QStringList shown;
    ReelcastDlg* shownBy = nullptr;
    h.stepShown = [&] { shown << control<QLabel>(shownBy, 30086)->text(); };
    ReelcastDlg dlg(nullptr, 0b111, clip.image.storage().clipInfo(), one_, clip.search, h);
    shownBy = &dlg;
    apptest::RecordingSink sink;
    start(dlg);
    ASSERT_TRUE(waitIdle(dlg));
    EXPECT_EQ(sink.texts, QStringList{"Reel-Cast saving is completed."});
    EXPECT_EQ(shown, (QStringList{"Estimating File Size...", "Building File...", "Formatting Storage...",
                                  "Copying Clip...", "Copying ReelRunner..."}));
    EXPECT_EQ(control<QLabel>(&dlg, 30086)->text(), "");
    EXPECT_EQ(control<QProgressBar>(&dlg, 30004)->value(), 0);
}

// Stop while the job runs: its question pauses the job (and its recorder, which shares the job's control)
// until it is answered: the job waits where it was; No goes on from there, Yes cancels and leaves no file.
TEST_F(ReelcastDialog, StopPausesTheJobUntilItsQuestionIsAnswered) {
    Clip clip(big_);
    struct Case {
        int state;
        bool stop;
    };
    for (const Case c : {Case{ReelCaster::CopyData, false}, Case{ReelCaster::MakeFile, true},
                         Case{ReelCaster::CopyData, true}, Case{ReelCaster::Format, false}}) {
        SCOPED_TRACE(std::to_string(c.state) + (c.stop ? " yes" : " no"));
        const std::string target = dir_->file("paused.exe");
        fs::remove(target);
        GateOps ops;
        ops.holdIn = c.state;
        ReelcastDlg::Hooks h = hooks(target);
        h.fileOps = &ops;
        ReelcastDlg dlg(nullptr, 0b11, clip.image.storage().clipInfo(), big_, clip.search, h);
        ops.job = &dlg.job();
        ScriptedSink sink;
        bool sawPaused = false, recorderPaused = false, stayed = false;
        sink.onOpen = [&](const QString& text, QMessageBox& box) {
            if (!text.startsWith("Incomplete reel-cast file")) {
                box.done(QMessageBox::Yes);
                return;
            }
            sawPaused = dlg.job().isPaused();
            recorderPaused = dlg.job().recorder().isPaused();
            // Let the job go on: it then waits on its pause while the question is open.
            ops.release();
            stayed =
                QTest::qWaitFor([&] { return dlg.job().isHolding(); }, 10000) && dlg.job().state() == c.state;
            box.done(c.stop ? QMessageBox::Yes : QMessageBox::No);
        };
        start(dlg);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ops.held.load(); }, 60000));
        start(dlg); // Stop
        ASSERT_TRUE(waitIdle(dlg));
        // The end is told once the job has cleaned up.
        EXPECT_TRUE(QTest::qWaitFor([&] { return sink.texts.size() >= 2; }, 10000));
        EXPECT_TRUE(sawPaused);
        EXPECT_TRUE(recorderPaused);
        EXPECT_TRUE(stayed);
        EXPECT_FALSE(dlg.job().isPaused());
        EXPECT_FALSE(dlg.job().recorder().isPaused());
        ASSERT_EQ(sink.texts.size(), 2) << sink.texts.join("|").toStdString();
        EXPECT_EQ(sink.texts[1], c.stop ? "Reel-Cast saving is canceled." : "Reel-Cast saving is completed.");
        EXPECT_EQ(fs::exists(target), !c.stop);
        if (!c.stop) {
            const std::string list = apptest::shell(apptest::makeSample() + " --list '" + target + "'");
            EXPECT_NE(list.find("\"camera\": 1"), std::string::npos);
        }
    }
}

// Holds the job in one of its last calls before the new file takes the target's place (the file's
// fsync, or the rename itself) until released; counts the renames.
struct LastStepGate : ExportFileOps {
    enum Hold { None, Sync, Rename };
    std::atomic<int> holdAt{None};
    std::atomic<bool> held{false};
    std::atomic<int> renames{0};
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void release() {
        std::lock_guard<std::mutex> g(m);
        open = true;
        cv.notify_all();
    }
    void hold(Hold at) {
        if (holdAt.load() != at)
            return;
        held = true;
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return open; });
    }
    bool syncFile(int fd) override {
        hold(Sync);
        return ExportFileOps::syncFile(fd);
    }
    ReplaceResult renameOver(const std::string& from, const std::string& to) override {
        hold(Rename);
        ++renames;
        return ExportFileOps::renameOver(from, to);
    }
    void sleepMs(uint32_t ms) override { ExportFileOps::sleepMs(std::min<uint32_t>(ms, 20)); }
};

bool noTemporaryIn(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".part")
            return false;
    return true;
}

// Stop pressed late, over an existing file: while the question is open the job holds, also just before
// its new file would take the target's place, and the old file stays; Yes keeps it for good, No lets the
// export complete. Once the new file is taking the target's place, Stop asks nothing.
TEST_F(ReelcastDialog, ALateStopHoldsTheExportBeforeTheOldFileIsReplaced) {
    Clip clip(one_);
    struct Case {
        const char* name;
        int holdAt;
        bool asked;
        bool yes;
    };
    const Case cases[] = {
        {"before the rename, yes", LastStepGate::Sync, true, true},
        {"before the rename, no", LastStepGate::Sync, true, false},
        {"at the rename", LastStepGate::Rename, false, false},
    };
    const QString question = "Incomplete reel-cast file will be deleted.\nDo you want to stop reel-cast?";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = dir_->file("late.exe");
        writeFile(target, "an earlier export\n");
        const std::string old = md5(target);
        LastStepGate ops;
        ops.holdAt = c.holdAt;
        ReelcastDlg::Hooks h = hooks(target);
        h.fileOps = &ops;
        ReelcastDlg dlg(nullptr, 0b111, clip.image.storage().clipInfo(), one_, clip.search, h);
        ScriptedSink sink;
        bool heldWhileAsked = false;
        sink.onOpen = [&](const QString& text, QMessageBox& box) {
            if (text != question) {
                box.done(QMessageBox::Yes); // the replace question
                return;
            }
            // The job goes on to where it would replace the old file, and holds there.
            ops.release();
            QTest::qWait(400);
            heldWhileAsked = ops.renames.load() == 0 && md5(target) == old &&
                             !sink.texts.contains("Reel-Cast saving is completed.");
            box.done(c.yes ? QMessageBox::Yes : QMessageBox::No);
        };
        start(dlg);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ops.held.load(); }, 60000));
        start(dlg); // Stop
        if (!c.asked) {
            QTest::qWait(100);
            ops.release();
        }
        ASSERT_TRUE(waitIdle(dlg));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !clip.search.holdsAgent(&dlg.job()); }, 10000));
        QTest::qWait(50);
        EXPECT_EQ(sink.texts.contains(question), c.asked) << sink.texts.join("|").toStdString();
        if (c.asked) {
            EXPECT_TRUE(heldWhileAsked);
        }
        const bool replaced = !(c.asked && c.yes);
        EXPECT_EQ(sink.texts.last(),
                  replaced ? "Reel-Cast saving is completed." : "Reel-Cast saving is canceled.");
        EXPECT_EQ(md5(target) != old, replaced);
        EXPECT_TRUE(noTemporaryIn(dir_->path()));
        fs::remove(target);
    }
}

// Stop while the scope search runs: the job that the search then starts holds from its first step until
// the question is answered (the pause is not lost when the job is armed).
TEST_F(ReelcastDialog, StopDuringTheScopeSearchHoldsTheJobItStarts) {
    Clip clip(one_);
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        const std::string target = dir_->file("searching.exe");
        fs::remove(target);
        ReelcastDlg::Hooks h = hooks(target);
        // Asked on the worker once the search has ended, just before the job is armed and started.
        std::mutex m;
        std::condition_variable cv;
        bool inSearchEnd = false, released = false;
        h.freeSpace = [&](const std::string&) {
            std::unique_lock<std::mutex> g(m);
            inSearchEnd = true;
            cv.notify_all();
            cv.wait(g, [&] { return released; });
            return 0x7FFFFFFFu;
        };
        auto release = [&] {
            std::lock_guard<std::mutex> g(m);
            released = true;
            cv.notify_all();
        };
        ReelcastDlg dlg(nullptr, 0b111, clip.image.storage().clipInfo(), one_, clip.search, h);
        ScriptedSink sink;
        bool held = false;
        sink.onOpen = [&](const QString& text, QMessageBox& box) {
            release();
            QTest::qWait(400);
            held = !fs::exists(target) && noTemporaryIn(dir_->path()) &&
                   dlg.job().state() <= ReelCaster::MakeFile && sink.texts.size() == 1;
            box.done(yes ? QMessageBox::Yes : QMessageBox::No);
            (void)text;
        };
        start(dlg);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                std::lock_guard<std::mutex> g(m);
                return inSearchEnd;
            },
            60000));
        start(dlg); // Stop
        ASSERT_TRUE(waitIdle(dlg));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !clip.search.holdsAgent(&dlg.job()); }, 10000));
        QTest::qWait(50);
        EXPECT_TRUE(held) << sink.texts.join("|").toStdString();
        EXPECT_EQ(sink.texts.last(),
                  yes ? "Reel-Cast saving is canceled." : "Reel-Cast saving is completed.");
        EXPECT_EQ(fs::exists(target), !yes);
        EXPECT_TRUE(noTemporaryIn(dir_->path()));
        fs::remove(target);
    }
}

// The zero fill slowed down, so that the export is under way when the program is asked to quit.
struct SlowFill : ExportFileOps {
    std::atomic<int> writes{0};
    int allocate(int, uint64_t) override { return EOPNOTSUPP; }
    bool writeAt(int fd, const void* data, std::size_t n, uint64_t offset) override {
        ++writes;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ExportFileOps::writeAt(fd, data, n, offset);
    }
};

// A quit (SIGTERM, SIGINT) while the export runs, also with the stop question open: the dialog closes at
// once without a question or a box, the job ends, its temporary is removed and the old file stays.
TEST_F(ReelcastDialog, AQuitEndsTheExportAtOnceAndLeavesTheOldFile) {
    Clip clip(big_);
    for (const bool whileAsked : {false, true}) {
        SCOPED_TRACE(whileAsked ? "stop question open" : "copying");
        const std::string target = dir_->file("quit.exe");
        writeFile(target, "an earlier export\n");
        const std::string old = md5(target);
        SlowFill ops;
        std::atomic<bool> quit{false};
        ReelcastDlg::Hooks h = hooks(target);
        h.fileOps = &ops;
        h.quitRequested = [&] { return quit.load(); };
        ReelcastDlg dlg(nullptr, 0b11, clip.image.storage().clipInfo(), big_, clip.search, h);
        dlg.show();
        ScriptedSink sink;
        std::chrono::steady_clock::time_point asked;
        sink.onOpen = [&](const QString& text, QMessageBox& box) {
            if (!text.startsWith("Incomplete reel-cast file")) {
                box.done(QMessageBox::Yes);
                return;
            }
            // The quit closes the open box as cancelled (the main window's quit handler).
            asked = std::chrono::steady_clock::now();
            quit = true;
            box.reject();
        };
        start(dlg);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ops.writes.load() > 0; }, 60000));
        const auto begin = std::chrono::steady_clock::now();
        if (whileAsked) {
            start(dlg); // Stop
        } else {
            quit = true;
            dlg.reject();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 10000));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        EXPECT_LT(took, 2.0);
        EXPECT_EQ(dlg.result(), kQuitResult);
        EXPECT_FALSE(dlg.isBusy());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !clip.search.holdsAgent(&dlg.job()); }, 2000));
        // Only the replace question (and the stop question) were shown: nothing told after the quit.
        EXPECT_EQ(sink.texts.size(), whileAsked ? 2 : 1) << sink.texts.join("|").toStdString();
        EXPECT_EQ(md5(target), old);
        EXPECT_TRUE(noTemporaryIn(dir_->path()));
        fs::remove(target);
    }
}

// The new file's sync held up (as on a slow medium) when the program is asked to quit: the dialog asks the
// job to cancel and closes within the quit's one bound, while the sync still holds the job; released, the
// job ends as canceled, its temporary removed and the old file kept.
TEST_F(ReelcastDialog, AQuitDuringASlowSyncClosesWithinOneBound) {
    Clip clip(one_);
    const std::string target = dir_->file("slow-sync.exe");
    writeFile(target, "an earlier export\n");
    const std::string old = md5(target);
    struct HeldSync : ExportFileOps {
        std::mutex lock;
        std::condition_variable changed;
        bool syncing = false, released = false;
        bool syncFile(int fd) override {
            {
                std::unique_lock hold(lock);
                syncing = true;
                changed.notify_all();
                changed.wait(hold, [&] { return released; });
            }
            return ExportFileOps::syncFile(fd);
        }
        void release() {
            std::lock_guard hold(lock);
            released = true;
            changed.notify_all();
        }
        bool isSyncing() {
            std::lock_guard hold(lock);
            return syncing;
        }
    } ops;
    std::atomic<bool> quit{false};
    ReelcastDlg::Hooks h = hooks(target);
    h.fileOps = &ops;
    h.quitRequested = [&] { return quit.load(); };
    ReelcastDlg dlg(nullptr, 0b111, clip.image.storage().clipInfo(), one_, clip.search, h);
    dlg.show();
    ScriptedSink sink;
    sink.onOpen = [&](const QString&, QMessageBox& box) { box.done(QMessageBox::Yes); };
    start(dlg);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ops.isSyncing(); }, 60000));
    const auto begin = std::chrono::steady_clock::now();
    quit = true;
    dlg.reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 10000));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_LT(took, 2.0) << "more than the quit's one bound of 1.5 s";
    EXPECT_EQ(dlg.result(), kQuitResult);
    EXPECT_TRUE(clip.search.holdsAgent(&dlg.job())) << "the sync still holds the job";
    ops.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clip.search.holdsAgent(&dlg.job()); }, 10000));
    EXPECT_EQ(md5(target), old);
    EXPECT_TRUE(noTemporaryIn(dir_->path()));
    fs::remove(target);
}

// A box the job waits on is open when the quit comes (here "completed"): the worker stops waiting and
// lets the job go while the box is still open, so the program's end never waits for the box.
TEST_F(ReelcastDialog, AQuitLetsTheWorkerGoWhileTheJobsBoxIsOpen) {
    Clip clip(one_);
    const std::string target = dir_->file("box.exe");
    fs::remove(target);
    std::atomic<bool> quit{false};
    ReelcastDlg::Hooks h = hooks(target);
    h.quitRequested = [&] { return quit.load(); };
    ReelcastDlg dlg(nullptr, 0b111, clip.image.storage().clipInfo(), one_, clip.search, h);
    struct OpenBox : MessageSink {
        OpenBox() { setMessageSink(this); }
        ~OpenBox() override { setMessageSink(nullptr); }
        std::function<void(const QString&)> shown;
        void information(QWidget*, const QString&, const QString& text) override { shown(text); }
        Answer question(QWidget*, const QString&, const QString& text, bool) override {
            shown(text);
            return Answer::Yes;
        }
    } sink;
    bool workerLetGo = false;
    QStringList texts;
    sink.shown = [&](const QString& text) {
        texts << text;
        if (text != "Reel-Cast saving is completed.")
            return;
        // The box stays open (its own loop) while the program is asked to quit.
        quit = true;
        workerLetGo = QTest::qWaitFor([&] { return !clip.search.holdsAgent(&dlg.job()); }, 2000);
    };
    start(dlg);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !texts.isEmpty(); }, 60000));
    EXPECT_TRUE(workerLetGo);
    EXPECT_EQ(texts, QStringList{"Reel-Cast saving is completed."});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg.isBusy(); }, 10000));
    EXPECT_TRUE(fs::exists(target));
    fs::remove(target);
}

// A job that does not answer Stop is waited for only so long; the dialog goes idle, and the job, once
// it moves again, still cleans up.
TEST_F(ReelcastDialog, StopWaitsForTheJobOnlySoLong) {
    Clip clip(one_);
    const std::string target = dir_->file("stuck.exe");
    fs::remove(target);
    GateOps ops;
    ops.holdIn = ReelCaster::MakeFile;
    ReelcastDlg::Hooks h = hooks(target);
    h.fileOps = &ops;
    h.stopWaitMs = 400;
    ReelcastDlg dlg(nullptr, 0b111, clip.image.storage().clipInfo(), one_, clip.search, h);
    ops.job = &dlg.job();
    ScriptedSink sink;
    start(dlg);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ops.held.load(); }, 60000));
    const auto begin = std::chrono::steady_clock::now();
    start(dlg); // Stop, Yes
    ASSERT_TRUE(waitIdle(dlg));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_GE(waited, 0.4);
    EXPECT_LT(waited, 5.0);
    EXPECT_EQ(sink.texts,
              QStringList{"Incomplete reel-cast file will be deleted.\nDo you want to stop reel-cast?"});
    ops.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.texts.size() == 2 && !clip.search.holdsAgent(&dlg.job()); },
                                60000));
    EXPECT_EQ(sink.texts[1], "Reel-Cast saving is canceled.");
    EXPECT_FALSE(fs::exists(target));
}

// Stop while the job asks whether to copy only what fits: the job's question is closed as No at once,
// so the stop never sits in the wait for the job.
TEST_F(ReelcastDialog, StopWhileTheJobAsksEndsAtOnce) {
    Clip clip(big_);
    const std::string target = dir_->file("ask.exe");
    fs::remove(target);
    uint32_t capacity = 0x7FFFFFFFu;
    ReelcastDlg::Hooks h = hooks(target);
    h.freeSpace = [&](const std::string&) { return capacity; };
    ReelcastDlg dlg(nullptr, 0b11, clip.image.storage().clipInfo(), big_, clip.search, h);
    ASSERT_NO_FATAL_FAILURE(roomForPart(dlg, target, capacity));
    ScriptedSink sink;
    std::chrono::steady_clock::time_point stopped;
    sink.onOpen = [&](const QString& text, QMessageBox& box) {
        if (text.startsWith("Not Enough Space in")) {
            stopped = std::chrono::steady_clock::now();
            start(dlg); // Stop, with the job's question open
            return;
        }
        box.done(QMessageBox::Yes);
    };
    start(dlg);
    ASSERT_TRUE(waitIdle(dlg));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    EXPECT_LT(took, 3.0);
    ASSERT_EQ(sink.texts.size(), 3) << sink.texts.join("|").toStdString();
    EXPECT_TRUE(
        sink.texts[0].startsWith("Not Enough Space in " + QString::fromStdString(dir_->path().string())));
    EXPECT_EQ(sink.texts[1], "Incomplete reel-cast file will be deleted.\nDo you want to stop reel-cast?");
    EXPECT_EQ(sink.texts[2], "Reel-Cast saving is canceled.");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !clip.search.holdsAgent(&dlg.job()); }, 10000));
    EXPECT_EQ(dlg.job().state(), ReelCaster::Idle);
}

// A scope report of a stopped search, or of a run that is no longer current, never starts the job.
TEST_F(ReelcastDialog, AStaleOrStoppedScopeReportIsDropped) {
    Clip clip(one_);
    const std::string target = dir_->file("stale.exe");
    fs::remove(target);
    ReelcastDlg dlg(nullptr, 0b111, clip.image.storage().clipInfo(), one_, clip.search, hooks(target));
    apptest::RecordingSink sink;
    start(dlg);
    ASSERT_TRUE(waitIdle(dlg));
    ASSERT_EQ(sink.texts, QStringList{"Reel-Cast saving is completed."});
    fs::remove(target);
    sink.texts.clear();
    const uint64_t token = dlg.finder().token.load();
    const TimeRange whole = clip.image.group().frameRange();
    dlg.onScopesFound(&whole, 1, false, token - 1);
    dlg.onScopesFound(&whole, 1, true, token);
    dlg.onScopesFound(nullptr, 0, true, token);
    dlg.onScopesFound(nullptr, 0, false, token - 1);
    QTest::qWait(200);
    EXPECT_EQ(dlg.job().state(), ReelCaster::Idle);
    EXPECT_FALSE(clip.search.holdsAgent(&dlg.job()));
    EXPECT_TRUE(sink.texts.isEmpty()) << sink.texts.join("|").toStdString();
    EXPECT_FALSE(fs::exists(target));
    // The current run's report is heard.
    dlg.onScopesFound(nullptr, 0, false, token);
    EXPECT_EQ(sink.texts, QStringList{"There is no data in the selected interval."});
}

// A file of the chosen name is kept byte for byte until the new export is complete: a range that turns
// out empty, no room, and a failure of the job leave it; only a completed export replaces it.
TEST_F(ReelcastDialog, AnExistingFileIsKeptUntilTheExportIsComplete) {
    Clip clip(one_);
    const std::string target = dir_->file("keep.exe");
    writeFile(target, "an earlier export\n");
    const std::string old = md5(target);
    struct NoFolderSync : ExportFileOps {
        bool syncFolder(const std::string&) override { return false; }
    } failing;
    struct Case {
        const char* name;
        bool afterEnd;      // the range begins after the recording ends
        uint32_t room;      // free bytes of the folder
        ExportFileOps* ops; // the job's system calls
        const char* told;   // how the last thing the user is told begins
    };
    const Case cases[] = {
        {"range after the recording", true, 0x7FFFFFFFu, nullptr, "Invalid Time Range."},
        {"no room", false, 1u << 20, nullptr, "Reel-Cast saving is canceled."},
        {"a failure", false, 0x7FFFFFFFu, &failing, "Reel-Cast saving failed (error 15)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReelcastDlg::Hooks h = hooks(target);
        h.freeSpace = [room = c.room](const std::string&) { return room; };
        h.fileOps = c.ops;
        ReelcastDlg dlg(nullptr, 0b111, clip.image.storage().clipInfo(), one_, clip.search, h);
        if (c.afterEnd) {
            auto* from = control<QTimeEdit>(&dlg, 30081);
            auto* to = control<QTimeEdit>(&dlg, 30082);
            const QTime end = to->time();
            from->setTime(end.addSecs(60));
            to->setTime(end.addSecs(120));
        }
        IconSink sink;
        start(dlg);
        ASSERT_TRUE(waitIdle(dlg));
        QTest::qWait(50);
        ASSERT_FALSE(sink.shown.empty());
        EXPECT_EQ(sink.shown.front().second, "keep.exe already exists.\nDo you want to replace it?");
        EXPECT_TRUE(sink.shown.back().second.startsWith(c.told)) << sink.texts().join("|").toStdString();
        EXPECT_EQ(md5(target), old);
    }
    ReelcastDlg dlg(nullptr, 0b111, clip.image.storage().clipInfo(), one_, clip.search, hooks(target));
    IconSink sink;
    start(dlg);
    ASSERT_TRUE(waitIdle(dlg));
    EXPECT_EQ(sink.texts().last(), "Reel-Cast saving is completed.");
    EXPECT_NE(md5(target), old);
    EXPECT_NE(apptest::shell(apptest::makeSample() + " --list '" + target + "'").find("\"camera\": 2"),
              std::string::npos);
    // No temporary file is left beside it.
    for (const auto& e : fs::directory_iterator(dir_->path()))
        EXPECT_NE(e.path().extension(), ".part") << e.path();
    fs::remove(target);
}

// The rename over the old file stands and the folder's sync after it fails: the dialog says the export is
// completed, with the new file in place and its folder not durable; nothing is said to be deleted.
TEST_F(ReelcastDialog, AFolderSyncFailingAfterTheRenameIsToldWithTheCompletion) {
    Clip clip(one_);
    const std::string target = dir_->file("durable.exe");
    writeFile(target, "an earlier export\n");
    const std::string old = md5(target);
    struct FolderSyncFailsAfterRename : ExportFileOps {
        ReplaceResult renameOver(const std::string& from, const std::string& to) override {
            if (::rename(from.c_str(), to.c_str()) != 0)
                return {ReplaceResult::renameFailed, errno};
            return {ReplaceResult::folderSyncFailed, EIO};
        }
    } ops;
    ReelcastDlg::Hooks h = hooks(target);
    h.fileOps = &ops;
    ReelcastDlg dlg(nullptr, 0b111, clip.image.storage().clipInfo(), one_, clip.search, h);
    IconSink sink;
    start(dlg);
    ASSERT_TRUE(waitIdle(dlg));
    EXPECT_EQ(sink.texts().last(),
              QString::fromStdString(
                  std::string("Reel-Cast saving is completed.\nThe new file is in place, but its "
                              "folder could not be made durable (") +
                  std::strerror(EIO) +
                  "); until the system writes the folder, a power loss may undo the replacement."))
        << sink.texts().join("|").toStdString();
    EXPECT_NE(md5(target), old);
    EXPECT_NE(apptest::shell(apptest::makeSample() + " --list '" + target + "'").find("\"camera\": 2"),
              std::string::npos);
    EXPECT_TRUE(noTemporaryIn(dir_->path()));
    fs::remove(target);
}

// The name as typed, with or without ".exe": an existing "keep2.exe" is named in the question, and
// the answer decides whether it is replaced.
TEST_F(ReelcastDialog, TheReplaceQuestionNamesTheFileWithItsSuffix) {
    Clip clip(one_);
    const std::string target = dir_->file("keep2.exe");
    for (const char* typed : {"keep2", "keep2.exe"}) {
        for (MessageSink::Answer answer : {MessageSink::Answer::No, MessageSink::Answer::Yes}) {
            const bool yes = answer == MessageSink::Answer::Yes;
            SCOPED_TRACE(std::string(typed) + (yes ? " yes" : " no"));
            writeFile(target, "kept unless the user agrees\n");
            const std::string old = md5(target);
            ReelcastDlg::Hooks h = hooks("");
            h.askTargetFile = [name = dir_->file(typed)](QWidget*) { return QString::fromStdString(name); };
            ReelcastDlg dlg(nullptr, 0b111, clip.image.storage().clipInfo(), one_, clip.search, h);
            IconSink sink;
            sink.answer = answer;
            start(dlg);
            ASSERT_TRUE(waitIdle(dlg));
            ASSERT_FALSE(sink.shown.empty());
            EXPECT_EQ(sink.shown.front().second, "keep2.exe already exists.\nDo you want to replace it?");
            EXPECT_EQ(sink.texts().last(),
                      yes ? "Reel-Cast saving is completed." : sink.shown.front().second);
            EXPECT_EQ(md5(target) != old, yes);
            EXPECT_FALSE(fs::exists(dir_->file("keep2.exe.exe")));
            EXPECT_FALSE(fs::exists(dir_->file("keep2")));
        }
    }
    fs::remove(target);
}

// The scope list's current row moves to line 1 when the list takes focus; that is no choice. OK then
// starts nothing (the dialog stays busy until Stop); a line chosen is the one exported.
// The line the list shows as current is the choice: Enter on the list as it opens (its first line
// highlighted, focus on it) exports the first generation's stretch; the third line made current exports
// only the second generation's.
TEST_F(ReelcastDialog, EnterOrOkOnTheHighlightedLineExportsThatLine) {
    Clip clip(two_);
    const std::string target = dir_->file("nochoice.exe");
    fs::remove(target);
    ReelcastDlg::Hooks h = hooks(target);
    int currentRow = -2, afterFocus = -2, choice = -1, ran = 0;
    h.runScopeList = [&](ReelcastScopeListDlg& list) {
        auto* box = control<QListWidget>(&list, 30085);
        ++ran;
        if (choice >= 0) {
            box->setCurrentRow(choice);
            return int(QDialog::Accepted);
        }
        // The list as the user meets it: shown, focus on the list, Enter.
        QTimer::singleShot(0, &list, [&list, box, &currentRow, &afterFocus] {
            box->setFocus();
            QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
            QApplication::sendEvent(box, &in);
            currentRow = box->currentRow();
            afterFocus = list.selectedIndex;
            QTest::keyClick(box, Qt::Key_Return);
        });
        return list.exec();
    };
    ReelcastDlg dlg(nullptr, 0b11, clip.image.storage().clipInfo(), two_, clip.search, h);
    apptest::RecordingSink sink;
    start(dlg);
    ASSERT_TRUE(waitIdle(dlg));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(currentRow, 0);
    EXPECT_EQ(afterFocus, 0);
    EXPECT_EQ(sink.texts, QStringList{"Reel-Cast saving is completed."})
        << sink.texts.join("|").toStdString();
    EXPECT_EQ(generationsIn(target), "0");
    fs::remove(target);
    // The third line chosen: only the second generation's frames are exported.
    sink.texts.clear();
    choice = 2;
    start(dlg);
    EXPECT_TRUE(dlg.isBusy());
    ASSERT_TRUE(waitIdle(dlg));
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(sink.texts, QStringList{"Reel-Cast saving is completed."})
        << sink.texts.join("|").toStdString();
    EXPECT_EQ(generationsIn(target), "1");
    fs::remove(target);
}

// A reader that throws while the job moves the begin back to key frames: the job fails with its code,
// the user is told, and the dialog goes idle instead of sitting at "Estimating File Size...".
TEST_F(ReelcastDialog, AReaderThatThrowsInTheBeginCorrectionEndsTheExport) {
    Clip clip(one_);
    const std::string target = dir_->file("throws.exe");
    fs::remove(target);
    Bank* damaged = nullptr;
    uint8_t type = 0;
    ReelcastDlg::Hooks h = hooks(target);
    // Asked on the worker once the scope search has ended, just before the job starts.
    h.freeSpace = [&](const std::string&) {
        for (Partition* p = clip.image.group().firstPartition(); p != nullptr && damaged == nullptr;
             p = StorageGroup::nextPartition(p))
            damaged = p->earliestFrameBank();
        if (damaged != nullptr) {
            type = damaged->type;
            damaged->type = 0;
        }
        return 0x7FFFFFFFu;
    };
    ReelcastDlg dlg(nullptr, 0b111, clip.image.storage().clipInfo(), one_, clip.search, h);
    apptest::RecordingSink sink;
    start(dlg);
    const bool idle = QTest::qWaitFor([&] { return !dlg.isBusy(); }, 10000);
    if (!idle) {
        sink.answer = MessageSink::Answer::Yes;
        start(dlg); // Stop, so that the worker lets the job go
        waitIdle(dlg);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clip.search.holdsAgent(&dlg.job()); }, 10000));
    if (damaged != nullptr)
        damaged->type = type;
    EXPECT_TRUE(idle);
    ASSERT_FALSE(sink.texts.isEmpty());
    EXPECT_TRUE(sink.texts.last().startsWith("Reel-Cast saving failed (error 10)"))
        << sink.texts.join("|").toStdString();
    EXPECT_EQ(dlg.job().state(), ReelCaster::Idle);
    EXPECT_FALSE(fs::exists(target));
}

// A request the dialog will not carry out as asked is a warning: the range, the space, the passwords
// that differ. The dialog carries the program's small icon.
TEST_F(ReelcastDialog, RefusalsAreWarnings) {
    Clip clip(one_);
    const std::string target = dir_->file("warn.exe");
    fs::remove(target);
    ReelcastDlg::Hooks h = hooks(target);
    h.freeSpace = [](const std::string&) { return 1u << 20; };
    ReelcastDlg dlg(nullptr, 0b111, clip.image.storage().clipInfo(), one_, clip.search, h);
    EXPECT_FALSE(dlg.windowIcon().isNull());
    IconSink sink;
    auto* toTime = control<QTimeEdit>(&dlg, 30082);
    const QTime to = toTime->time();
    toTime->setTime(control<QTimeEdit>(&dlg, 30081)->time().addSecs(-1));
    start(dlg);
    toTime->setTime(to);
    start(dlg);
    ASSERT_TRUE(waitIdle(dlg));
    ReelcastPasswordDlg pw(nullptr, QString());
    control<QLineEdit>(&pw, 30003)->setText("abc");
    control<QLineEdit>(&pw, 30005)->setText("abd");
    pw.accept();
    using Icon = MessageSink::Icon;
    const std::vector<std::pair<Icon, QString>> expected = {
        {Icon::Warning, "Invalid Time Range."},
        {Icon::Warning, "There is not sufficient disk space."},
        {Icon::Information, "Reel-Cast saving is canceled."},
        {Icon::Warning, "The new and confirmed passwords do not match.\nPlease type them again."},
    };
    EXPECT_EQ(sink.shown, expected) << sink.texts().join("|").toStdString();
}

// A copy of only what fits (the user answered Yes) says with its completion up to which time the new
// file holds the range.
TEST_F(ReelcastDialog, APartialCopySaysUpToWhichTimeItHoldsTheRange) {
    Clip clip(big_);
    const std::string target = dir_->file("part.exe");
    fs::remove(target);
    uint32_t capacity = 0x7FFFFFFFu;
    ReelcastDlg::Hooks h = hooks(target);
    h.freeSpace = [&](const std::string&) { return capacity; };
    ReelcastDlg dlg(nullptr, 0b11, clip.image.storage().clipInfo(), big_, clip.search, h);
    ASSERT_NO_FATAL_FAILURE(roomForPart(dlg, target, capacity));
    const TimeRange whole = clip.image.group().frameRange();
    ScriptedSink sink; // answers Yes
    start(dlg);
    ASSERT_TRUE(waitIdle(dlg));
    ASSERT_EQ(sink.texts.size(), 2) << sink.texts.join("|").toStdString();
    EXPECT_TRUE(sink.texts[0].startsWith("Not Enough Space in "));
    const QRegularExpression said(QStringLiteral(
        "^Reel-Cast saving is completed\\.\nThe new file holds the range up to (\\d{4}-\\d\\d-\\d\\d "
        "\\d\\d:\\d\\d:\\d\\d) only\\.$"));
    const QRegularExpressionMatch m = said.match(sink.texts[1]);
    ASSERT_TRUE(m.hasMatch()) << sink.texts[1].toStdString();
    const QDateTime upTo = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const auto shown = [](const Spot& s) {
        return QDateTime(QDate(s.time.year(), s.time.month(), s.time.day()),
                         QTime(s.time.hour(), s.time.minute(), s.time.second()));
    };
    EXPECT_LE(shown(whole.begin), upTo);
    EXPECT_LT(upTo, shown(whole.end));
    EXPECT_TRUE(fs::exists(target));
}

// The dialog's default From and To over a source whose first index entry's tick moved after the rest of
// its second (the index no longer in time order there, so a search by time lands on it), with a password: the
// export holds every frame the player plays from the source, and the completion message's count of frames
// left out is what the source recorded in the range and the new file does not hold.
TEST_F(ReelcastDialog, TheDefaultRangeOverAnIndexOutOfOrderExportsEveryFramePlayed) {
    const std::string tools = std::string(REEL_SOURCE_DIR) + "/tests/ClipExtractor";
    const std::string python = "PYTHONPATH='" + tools + ":" + REEL_SOURCE_DIR + "/tests/fixtures' python3 ";
    const std::string sample = dir_->file("order.zvd"), source = dir_->file("order_damaged.zvd");
    ASSERT_EQ(apptest::shell("printf '%s\\n' 'pw!9 Z' | " + apptest::makeSample() + " --out '" + sample +
                             "' --cameras 2 --codec mljpeg --size 176x144 --audio g726 --seconds 8 --fps 10 "
                             "--password-file - >/dev/null; echo $?"),
              "0\n");
    // Every frame two ticks late (none on the first second's own tick), then entry 0 (camera 1's key
    // frame) moved after the rest of its second, its tick past every other.
    std::string specs;
    for (int e = 0; e < 320; ++e)
        specs += " retime:" + std::to_string(e) + ":0:2";
    ASSERT_EQ(apptest::shell(python + "'" + tools + "/damaged_source.py' damage '" + sample + "' '" + source +
                             "'" + specs + " tick:0:52370"),
              "ok\n");
    const std::string target = dir_->file("order.exe");
    fs::remove(target);
    apptest::RecordingSink sink;
    {
        Clip clip(source);
        ReelcastDlg dlg(nullptr, 0b11, clip.image.storage().clipInfo(), source, clip.search, hooks(target));
        EXPECT_EQ(control<QTimeEdit>(&dlg, 30081)->time(), QTime(9, 0, 0));
        EXPECT_EQ(control<QTimeEdit>(&dlg, 30082)->time(), QTime(9, 0, 7));
        start(dlg);
        ASSERT_TRUE(waitIdle(dlg));
    }
    ASSERT_EQ(sink.texts.size(), 1);
    const std::string message = sink.texts.front().toStdString();
    ASSERT_EQ(message.rfind("Reel-Cast saving is completed.", 0), 0u) << message;
    const std::string a = source + ".json", b = target + ".json";
    apptest::shell(apptest::makeSample() + " --list '" + source + "' > '" + a + "' 2>/dev/null");
    apptest::shell(apptest::makeSample() + " --list '" + target + "' > '" + b + "' 2>/dev/null");
    // Every frame the source plays is stored in the export with its data, and the export lists them.
    const std::string verdict =
        apptest::shell(python + "'" + tools + "/damaged_source.py' compare '" + source + "' '" + a + "' '" +
                       target + "' '" + b + "' 4294967295 - -");
    EXPECT_EQ(verdict.substr(0, 5), "same ") << verdict;
    // What the message says is left out: the frames recorded and not held, counted by struct alone.
    const std::string counts = apptest::shell(
        python +
        "-c \"import sys; from export_oracle import frames_of; a=open(sys.argv[1],'rb').read(); "
        "b=open(sys.argv[2],'rb').read(); o=next(o for o in range(0,len(b),1<<20) "
        "if b[o:o+19]==b'This is Zavro Magic'); print(len(frames_of(a,0)), len(frames_of(b,o)))\" '" +
        source + "' '" + target + "'");
    unsigned recorded = 0, held = 0, left = 0;
    ASSERT_EQ(std::sscanf(counts.c_str(), "%u %u", &recorded, &held), 2) << counts;
    const auto note = message.find('\n');
    if (note != std::string::npos) {
        ASSERT_EQ(std::sscanf(message.c_str() + note + 1, "%u frame", &left), 1) << message;
    }
    EXPECT_EQ(left, recorded - held) << message;
}

} // namespace

// A middle range of a recording whose cameras' key frames lie 40 ticks apart: each camera starts at its own
// key frame before From, so the export completes and plays what the source plays over the range.
TEST_F(ReelcastDialog, AMiddleRangeOfCamerasApartCompletesAndPlaysTheRange) {
    const std::string source = dir_->file("apart.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + source +
                             "' --cameras 2 --seconds 8 --fps 10 --key-interval 10 --spread 40 --codec h264 "
                             ">/dev/null; echo $?"),
              "0\n");
    const std::string target = dir_->file("apart.exe");
    fs::remove(target);
    Clip clip(source);
    ReelcastDlg dlg(nullptr, 0b11, clip.image.storage().clipInfo(), source, clip.search, hooks(target));
    apptest::RecordingSink sink;
    auto* fromTime = control<QTimeEdit>(&dlg, 30081);
    auto* toTime = control<QTimeEdit>(&dlg, 30082);
    fromTime->setTime(QTime(9, 0, 3));
    toTime->setTime(QTime(9, 0, 6));
    start(dlg);
    ASSERT_TRUE(waitIdle(dlg));
    ASSERT_EQ(sink.texts, QStringList{"Reel-Cast saving is completed."});
    // Camera 2 from its key frame before From; camera 1, whose key frame is at From, has nothing before it.
    const std::string list = apptest::shell(apptest::makeSample() + " --list '" + target + "'");
    const std::size_t first = list.find("\"camera\": 1, \"type\": \"key\", \"generation\": 0, \"time\": "
                                        "\"2026-03-14 09:00:02\"");
    EXPECT_NE(first, std::string::npos) << list.substr(0, 400);
    EXPECT_EQ(
        list.find("\"camera\": 0, \"type\": \"inter\", \"generation\": 0, \"time\": \"2026-03-14 09:00:02\""),
        std::string::npos);
}
