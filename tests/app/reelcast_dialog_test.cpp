// The "Save as Reel-Cast" dialog offscreen, by its control ids, over a real "Search" worker on a sample:
// camera boxes, range checks, the scope list, passwords, Start and Stop, and what the user is told.

#include "AppTestTools.h"
#include "app/ReelcastDlg.h"
#include "foundation/MessagePump.h"
#include "foundation/Search.h"
#include "storage/host/PFilePool.h"
#include "storage/reelcast/ClipImage.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

#include <filesystem>

#include "support/AppTestKit.h"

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

    static apptest::TempDir* dir_;
    static std::string one_, two_;
};

apptest::TempDir* ReelcastDialog::dir_ = nullptr;
std::string ReelcastDialog::one_, ReelcastDialog::two_;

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
    EXPECT_EQ(lines, (QStringList{"1: 0 ~ 0", "2: 0 ~ 1", "3: 1 ~ 1"}));
    EXPECT_EQ(sink.texts, QStringList{"Reel-Cast saving is completed."});
    EXPECT_TRUE(fs::exists(target));
    // OK without a line chosen: nothing starts and the dialog stays busy until Stop, which cancels.
    fs::remove(target);
    lines.clear();
    sink.texts.clear();
    answer = QDialog::Accepted;
    start(dlg);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines.size() == 3; }, 60000));
    QTest::qWait(50);
    EXPECT_TRUE(dlg.isBusy());
    sink.answer = MessageSink::Answer::Yes;
    start(dlg); // Stop
    ASSERT_TRUE(waitIdle(dlg));
    EXPECT_EQ(sink.texts,
              (QStringList{"Incomplete reel-cast file will be deleted.\nDo you want to stop reel-cast?",
                           "Reel-Cast saving is canceled."}));
    EXPECT_FALSE(fs::exists(target));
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

TEST_F(ReelcastDialog, TargetThatIsTheClipIsRefusedAndAFailureSaysWhatFailed) {
    Clip clip(one_);
    const std::string link = dir_->file("clip_link.exe");
    fs::remove(link);
    fs::create_symlink(one_, link);
    const std::string before = apptest::shell("md5sum < '" + one_ + "'");
    {
        ReelcastDlg dlg(nullptr, 0b111, clip.image.storage().clipInfo(), one_, clip.search, hooks(link));
        apptest::RecordingSink sink;
        start(dlg);
        EXPECT_FALSE(dlg.isBusy());
        ASSERT_EQ(sink.texts.size(), 1);
        EXPECT_TRUE(sink.texts[0].startsWith("The Reel-Cast file cannot replace the clip"))
            << sink.texts[0].toStdString();
        EXPECT_TRUE(fs::is_symlink(link));
    }
    EXPECT_EQ(apptest::shell("md5sum < '" + one_ + "'"), before);

    struct NoFolderSync : ExportFileOps {
        bool syncFolder(const std::string&) override { return false; }
    } ops;
    const std::string target = dir_->file("nosync.exe");
    ReelcastDlg::Hooks h = hooks(target);
    h.fileOps = &ops;
    ReelcastDlg dlg(nullptr, 0b111, clip.image.storage().clipInfo(), one_, clip.search, h);
    apptest::RecordingSink sink;
    start(dlg);
    ASSERT_TRUE(waitIdle(dlg));
    ASSERT_EQ(sink.texts.size(), 1) << sink.texts.join("|").toStdString();
    EXPECT_TRUE(sink.texts[0].startsWith("Reel-Cast saving failed (error 15)"))
        << sink.texts[0].toStdString();
    EXPECT_FALSE(fs::exists(target));
}

} // namespace
