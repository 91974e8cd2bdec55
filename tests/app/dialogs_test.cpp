// The small windows by their control ids, offscreen: keys, labels, what reaches the owner and the
// settings, timing through injected periods.
#include "app/CAboutDlg.h"
#include "app/CDIBSectionLite.h"
#include "app/CInfoDialog.h"
#include "app/FileChoosers.h"
#include "app/LeftShift.h"
#include "app/PasswordDlg.h"
#include "app/PlaybackDialogs.h"
#include "app/PlayerMenu.h"
#include "app/PlayerMessage.h"
#include "app/SystemSetupDlg.h"
#include "app/TextInDisplayDlg.h"
#include "app/TitleFit.h"
#include "app/ZuroWidgets.h"
#include "media/model/SetupManager.h"
#include "storage/reelcast/PasswordRecord.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimeEdit>

#include <thread>

#include "support/AppTestKit.h"
#include "support/SectionKeys.h"

using namespace Vorel;
using apptest::control;

// Widgets need a running QApplication, so each test makes sure of one before it builds a window.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override { apptest::ensureApp(); }
};

// The first two cases type the same correct password and differ only in the closing key, so the
// result depends on how the dialog was closed as well as on the text.
TEST_F(Dialogs, PasswordKeysLengthAndCheck) {
    PasswordRecord record;
    record.setDigest("open sesame");
    record.isSet = 1;
    struct Case {
        const char* typed;
        int key;
        bool matches;
    } cases[] = {
        {"open sesame", Qt::Key_Return, true},
        {"open sesame", Qt::Key_Escape, false}, // Esc counts as a failed check
        {"open sesamE", Qt::Key_Return, false},
    };
    for (const Case& c : cases) {
        // Each case gets its own dialog, because the check uses the way the dialog was closed and
        // also empties the field.
        PasswordDlg d;
        auto* edit = control<QLineEdit>(&d, 2025);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        QTest::keyClicks(edit, c.typed);
        // The key goes to the dialog itself and not to the field, as if no child had used it.
        QTest::keyClick(&d, static_cast<Qt::Key>(c.key));
        EXPECT_EQ(d.checkAgainst(record), c.matches) << c.typed;
        EXPECT_TRUE(edit->text().isEmpty()); // wiped after the check
    }
    PasswordDlg d;
    EXPECT_EQ(d.windowTitle(), "Password Check");
    EXPECT_EQ(control<QLabel>(&d, 2040)->text(), "Enter Password :");
    auto* edit = control<QLineEdit>(&d, 2025);
    // Eighteen characters are typed and the first fifteen stay, so the rest are dropped at the end
    // and do not replace earlier ones.
    QTest::keyClicks(edit, "0123456789abcdefgh");
    EXPECT_EQ(edit->text(), "0123456789abcde"); // no 16th character
    edit->clear();
    QTest::keyClicks(edit, "ab");
    // The accented letter arrives as the text of a key event without a known key code. The "c"
    // typed after it shows that the refusal does not block later input.
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString::fromUtf8("\xC3\xA9"), Qt::NoModifier);
    QTest::keyClicks(edit, "c");
    EXPECT_EQ(edit->text(), "abc"); // non-ASCII never enters
}

TEST_F(Dialogs, PasswordRefusesOtherCharactersWithAMessage) {
    apptest::RecordingSink sink;
    PasswordDlg d;
    d.show();
    control<QLineEdit>(&d, 2025)->setText(QString::fromUtf8("p\xC3\xA4ss")); // pasted past the validator
    control<QPushButton>(&d, 1)->click();
    // The sink records message texts in place of a user reading them. One refused password must
    // give exactly one message.
    EXPECT_EQ(sink.texts.size(), 1);
    EXPECT_TRUE(d.isVisible()); // stays open for another try
    for (const char* t : {"", "abc", "~!@# $%^&*()_+{"})
        EXPECT_TRUE(PasswordDlg::isAcceptable(t)) << t;
    // These are refused for different reasons: a control character inside the text, a length of 16
    // where 15 is the limit, and the DEL character just above the printable ASCII range.
    for (const char* t : {"tab\there", "0123456789abcdef", "\x7F"})
        EXPECT_FALSE(PasswordDlg::isAcceptable(t)) << t;
}

// Below zero a step is worth 0.005 and above zero 0.01, so -50 gives 0.75 and 100 gives 2.00. The
// halves are the delicate rows: 0.995 reads 1.00 and 0.985 reads 0.99, but 0.945 reads 0.94, so
// changed arithmetic or rounding shows up here.
TEST_F(Dialogs, SpeedLabels) {
    const std::pair<int, const char*> play[] = {{-1, "x 1.00 "},   {-3, "x 0.99 "}, {-11, "x 0.94 "},
                                                {-100, "x 0.50 "}, {1, "x 1.01 "},  {0, "x 1.00 "},
                                                {-50, "x 0.75 "},  {100, "x 2.00 "}};
    for (const auto& [v, text] : play)
        EXPECT_EQ(CSpeedControl::playSpeedLabel(v), text) << v;
    // The fast scale starts at 2 and adds 0.06 for each step: 1 gives 2.06, 50 gives 5.00 and 100
    // gives 8.00.
    const std::pair<int, const char*> fast[] = {
        {0, "x 2.00 "}, {1, "x 2.06 "}, {50, "x 5.00 "}, {100, "x 8.00 "}};
    for (const auto& [v, text] : fast)
        EXPECT_EQ(CSpeedControl::fastSpeedLabel(v), text) << v;
}

TEST_F(Dialogs, SpeedControlReachesTheOwner) {
    apptest::FakeOwner owner;
    CSpeedControl d(&owner);
    EXPECT_EQ(d.windowTitle(), "Play Speed Control");
    auto* play = control<QSlider>(&d, 2059);
    auto* fast = control<QSlider>(&d, 2060);
    EXPECT_EQ(play->minimum(), -100);
    EXPECT_EQ(fast->maximum(), 100);
    // Moving the slider has to do three things at once: change the label, tell the owner and
    // change the value that the dialog reports.
    play->setValue(-3);
    EXPECT_EQ(control<QLabel>(&d, 2063)->text(), "x 0.99 ");
    EXPECT_EQ(owner.play.back(), -3);
    EXPECT_EQ(d.playSpeedValue(), -3);
    // Here the value comes from the program and not from the user, and the slider and its label
    // must both follow.
    d.setFastSpeed(50);
    EXPECT_EQ(fast->value(), 50);
    EXPECT_EQ(control<QLabel>(&d, 2064)->text(), "x 5.00 ");
    // Numpad keys: consumed; only with Shift do they step or reset.
    QTest::keyClick(&d, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_TRUE(owner.steps.empty());
    QTest::keyClick(&d, Qt::Key_Plus, Qt::KeypadModifier | Qt::ShiftModifier);
    QTest::keyClick(&d, Qt::Key_Minus, Qt::KeypadModifier | Qt::ShiftModifier);
    QTest::keyClick(&d, Qt::Key_Slash, Qt::KeypadModifier | Qt::ShiftModifier);
    // Plus sends a step of 1 and Minus a step of -1, in the order pressed. Slash goes to the reset
    // count and adds no step.
    EXPECT_EQ(owner.steps, (std::vector<int>{1, -1}));
    EXPECT_EQ(owner.resets, 1);
}

TEST_F(Dialogs, ImageProcessing) {
    // At a height of 275 the position is x minus 10: 10 gives 0 and 265 gives 255. A press left or
    // right of that range, or at the small heights listed, gives -1, which stands for no position.
    const int press[][3] = {{0, 275, -1}, {10, 275, 0}, {265, 275, 255}, {300, 275, -1},
                            {15, 20, -1}, {5, 10, -1},  {0, 0, -1}};
    for (const auto& p : press)
        EXPECT_EQ(CImageProcess::pressPosition(p[0], p[1]), p[2]) << p[0] << " " << p[1];

    apptest::FakeOwner owner;
    CImageProcess d(&owner);
    d.resize(300, 100);
    d.show();
    auto* slider = control<QSlider>(&d, 2024);
    EXPECT_EQ(slider->value(), 127);
    // The flag is set by hand so that Close has something to clear; otherwise the check for zero
    // below would prove nothing about it.
    d.active = 1;
    slider->setValue(200);
    control<QCheckBox>(&d, 2019)->click();
    EXPECT_EQ(d.brightness, 200);
    EXPECT_EQ(d.blur, 1);
    // The count is taken after the slider and the check box were used, so only a redraw caused by
    // Close can raise it further.
    const int redraws = owner.redraws;
    control<QPushButton>(&d, 1)->click(); // Close restores the neutral picture and redraws it
    EXPECT_EQ(d.brightness, 127);
    EXPECT_EQ(slider->value(), 127);
    // The sum checks three flags in one line. Blur and active were both 1 before Close, so a flag
    // left set would make it positive.
    EXPECT_EQ(d.blur + d.sharpen + d.active, 0);
    EXPECT_FALSE(control<QCheckBox>(&d, 2019)->isChecked());
    EXPECT_GT(owner.redraws, redraws);
    EXPECT_FALSE(d.isVisible());
    d.enableControls(false);
    EXPECT_FALSE(slider->isEnabled());
}

TEST_F(Dialogs, GotoTime) {
    apptest::FakeOwner owner;
    // On this date many European zones leave summer time and the hour from 02:00 to 03:00 occurs
    // twice. A time passed through a zone conversion could come back an hour off, which the
    // comparison below would catch.
    GotoTimeDlg d(&owner, PackedTime(2026, 10, 25, 2, 30, 15), true);
    EXPECT_EQ(control<QDateEdit>(&d, 2081)->displayFormat(), "yyyy-MM-dd");
    EXPECT_EQ(control<QTimeEdit>(&d, 2082)->displayFormat(), "HH:mm:ss");
    EXPECT_EQ(control<QLabel>(&d, 2079)->text(), "Date:");
    EXPECT_EQ(d.windowTitle(), "Goto");
    control<QTimeEdit>(&d, 2082)->setTime(QTime(2, 45, 0));
    QTest::keyClick(&d, Qt::Key_Return);
    ASSERT_EQ(owner.times.size(), 1u);
    EXPECT_EQ(owner.times[0], PackedTime(2026, 10, 25, 2, 45, 0)); // as local fields, no zone shift
    // The format lookups are static and take the number of a format, so they are checked without a
    // dialog. Number 7 gives day, month and year with dots.
    EXPECT_EQ(std::string(GotoTimeDlg::pickerDateFormat(7)), "dd.MM.yyyy");
    EXPECT_EQ(std::string(GotoTimeDlg::pickerTimeFormat(1)), "AP hh:mm:ss");
}

using apptest::ColonKeys;
using apptest::typeKeys;

// A time typed into the time field as a user types it, over a clip's 21:59:50 and over the time typed:
// the field reads the time typed and OK goes there, whether the hour was selected (as a click or the focus
// selects it), the whole field was, or no separators were typed, and however the ':' is sent. (Over the
// whole field the typed hour was dropped, 21:00:03; after a filled hour the ':' skipped the minutes,
// 22:59:00, and a Shift pressed for the ':' did the same.)
TEST_F(Dialogs, GotoTimeTakesTheTimeTyped) {
    // selectAll decides whether Ctrl+A comes before the typing. The expected time is compared with
    // the text of the field and also with what the owner receives.
    struct Case {
        const char* what;
        bool selectAll;
        const char* typed;
        QTime expected;
    } cases[] = {
        {"hour selected", false, "22:00:03", QTime(22, 0, 3)},
        {"whole field selected", true, "22:00:03", QTime(22, 0, 3)},
        {"no separators", false, "220003", QTime(22, 0, 3)},
        {"whole field, no separators", true, "220003", QTime(22, 0, 3)},
        {"one-digit parts", false, "3:4:05", QTime(3, 4, 5)},
        {"whole field, one-digit parts", true, "3:4:05", QTime(3, 4, 5)},
        {"a two-digit hour that moves on by itself", false, "07:30:00", QTime(7, 30, 0)},
        {"midnight", true, "00:00:04", QTime(0, 0, 4)},
    };
    // Three ways to send the colon, two starting times and eight inputs make 48 runs, each with
    // its own dialog and owner.
    for (const ColonKeys colon : {ColonKeys::Plain, ColonKeys::ShiftModifier, ColonKeys::ShiftPressed}) {
        // The second starting time equals the one typed in the first four cases, so typing digits
        // that are already there must also move through the sections correctly.
        for (const QTime over : {QTime(21, 59, 50), QTime(22, 0, 3)}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.what) + ", ':' sent as " + std::to_string(int(colon)) + ", over " +
                             over.toString("HH:mm:ss").toStdString());
                // A new owner for each run lets the check below ask for exactly one time, with
                // nothing left from an earlier run.
                apptest::FakeOwner owner;
                GotoTimeDlg d(&owner, PackedTime(2026, 10, 25, over.hour(), over.minute(), over.second()),
                              true);
                d.show();
                // The field can take the keyboard focus only in an active window, and here no user
                // activates it. The wait below gives the focus time to arrive before any key is
                // sent.
                QApplication::setActiveWindow(&d);
                auto* time = control<QTimeEdit>(&d, 2082);
                time->setFocus();
                ASSERT_TRUE(QTest::qWaitFor([&] { return time->hasFocus(); }, 5000));
                if (c.selectAll)
                    QTest::keyClick(time, Qt::Key_A, Qt::ControlModifier);
                typeKeys(time, c.typed, colon);
                EXPECT_EQ(time->text().toStdString(), c.expected.toString("HH:mm:ss").toStdString());
                // Return is sent to the time field and not to the dialog, so it must pass through
                // the field and still act as OK.
                QTest::keyClick(time, Qt::Key_Return);
                ASSERT_EQ(owner.times.size(), 1u);
                EXPECT_EQ(owner.times[0], PackedTime(2026, 10, 25, c.expected.hour(), c.expected.minute(),
                                                     c.expected.second()));
            }
        }
    }
    // A modifier key alone changes nothing: Shift, Control and AltGr pressed and released between the parts.
    {
        apptest::FakeOwner owner;
        GotoTimeDlg d(&owner, PackedTime(2026, 10, 25, 21, 59, 50), true);
        d.show();
        QApplication::setActiveWindow(&d);
        auto* time = control<QTimeEdit>(&d, 2082);
        time->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return time->hasFocus(); }, 5000));
        // The time is typed in five parts, with all three modifiers pressed and released before
        // each one. A field that took such a press as the start of a new entry would lose digits
        // or skip a section.
        for (const char* part : {"22", ":", "00", ":", "03"}) {
            for (const Qt::Key modifier : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_AltGr}) {
                // These events are built by hand because they must carry a modifier key and no
                // text at all.
                QKeyEvent press(QEvent::KeyPress, modifier, Qt::NoModifier);
                QKeyEvent release(QEvent::KeyRelease, modifier, Qt::NoModifier);
                QApplication::sendEvent(time, &press);
                QApplication::sendEvent(time, &release);
            }
            typeKeys(time, part, ColonKeys::ShiftPressed);
        }
        EXPECT_EQ(time->text().toStdString(), "22:00:03");
    }
    // The date field the same way.
    for (const bool selectAll : {false, true}) {
        // The date runs through both starting selections, the section chosen by the focus and the
        // whole field, and must read the same after either.
        apptest::FakeOwner owner;
        GotoTimeDlg d(&owner, PackedTime(2026, 10, 25, 21, 59, 50), true);
        d.show();
        QApplication::setActiveWindow(&d);
        auto* date = control<QDateEdit>(&d, 2081);
        date->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return date->hasFocus(); }, 5000));
        if (selectAll)
            QTest::keyClick(date, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(date, "2027-01-02");
        EXPECT_EQ(date->text().toStdString(), "2027-01-02") << selectAll;
    }
}

// Go To's fields typed where a person puts the cursor: a click on any section selects it and what is typed
// replaces it and moves on; Home and End select the first and the last section; Ctrl+A the whole field.
// (A click left the cursor inside the hour: "22:00:03" over 21:59:50 read 21:00:03, and digits typed
// alone changed nothing; the date the same, 2027-01-01 over 2026-12-31 read 2026-01-01.) OK goes to the
// time the fields read.
TEST_F(Dialogs, GotoTimeFieldsTakeWhatIsTypedWhereverTheCursorIs) {
    using apptest::kEnd;
    using apptest::kHome;
    using apptest::kSelectAll;
    // This one owner serves all the cases below, so the final count of one time also shows that
    // typing alone sends nothing to it.
    apptest::FakeOwner owner;
    GotoTimeDlg d(&owner, PackedTime(2026, 12, 31, 21, 59, 50), true);
    auto* time = control<QTimeEdit>(&d, 2082);
    auto* date = control<QDateEdit>(&d, 2081);
    const QDate day(2026, 12, 31);
    // The first value is the section to click, counted from 0 for the hour, or one of the key
    // constants. With section 1 and "30:15" the hour stays 21, the minutes become 30 and the input
    // moves on to the seconds, giving 21:30:15. With "7" alone only the minutes change, giving
    // 21:07:50.
    EXPECT_EQ(apptest::typeCases(time, QTime(21, 59, 50), day,
                                 {
                                     {0, "22:00:03", QTime(22, 0, 3), {}},
                                     {0, "220003", QTime(22, 0, 3), {}},
                                     {0, "3:4:5", QTime(3, 4, 5), {}},
                                     {0, "07", QTime(7, 59, 50), {}},
                                     {1, "30:15", QTime(21, 30, 15), {}},
                                     {1, "7", QTime(21, 7, 50), {}},
                                     {2, "07", QTime(21, 59, 7), {}},
                                     {2, "9", QTime(21, 59, 9), {}},
                                     {kHome, "22:00:03", QTime(22, 0, 3), {}},
                                     {kHome, "220003", QTime(22, 0, 3), {}},
                                     {kEnd, "04", QTime(21, 59, 4), {}},
                                     {kSelectAll, "22:00:03", QTime(22, 0, 3), {}},
                                     {kSelectAll, "00:00:04", QTime(0, 0, 4), {}},
                                 }),
              "");
    // Changing only the month can leave a day that does not exist. From 2026-12-31 month 02 would
    // give 31 February, so the day drops to 28, as 2026 is not a leap year. With "6-5" both the
    // month and the day are replaced.
    EXPECT_EQ(apptest::typeCases(date, {}, day,
                                 {
                                     {0, "2027-01-01", {}, QDate(2027, 1, 1)},
                                     {0, "20270101", {}, QDate(2027, 1, 1)},
                                     {1, "02", {}, QDate(2026, 2, 28)}, // the day kept within the month
                                     {1, "6-5", {}, QDate(2026, 6, 5)},
                                     {2, "15", {}, QDate(2026, 12, 15)},
                                     {2, "4", {}, QDate(2026, 12, 4)},
                                     {kHome, "2027-01-01", {}, QDate(2027, 1, 1)},
                                     {kEnd, "09", {}, QDate(2026, 12, 9)},
                                     {kSelectAll, "2025-3-7", {}, QDate(2025, 3, 7)},
                                 }),
              "");
    // Both typed after a click, then OK.
    date->setDate(day);
    // The cases above have edited both fields, so they go back to their starting values and the
    // result comes from the typing that follows.
    time->setTime(QTime(21, 59, 50));
    apptest::typeInto(date, 0, "2027-01-01");
    apptest::typeInto(time, 0, "22:00:03");
    QTest::keyClick(time, Qt::Key_Return);
    ASSERT_EQ(owner.times.size(), 1u);
    // Date and time were typed in separate fields, and OK must join both into one time for the
    // owner.
    EXPECT_EQ(owner.times[0], PackedTime(2027, 1, 1, 22, 0, 3));
}

TEST_F(Dialogs, SegmentListShowsEveryName) {
    // The second name is empty on purpose. Its row shows "2", its position counted from 1, so it
    // can still be told apart and chosen.
    QStringList names{"segment 0", "", "segment 2"};
    for (int i = 3; i < 150; ++i)
        names << QString("segment %1").arg(i);
    CTimeSegmentDlg d(names);
    auto* list = control<QListWidget>(&d, 2085);
    EXPECT_EQ(list->count(), 150);
    EXPECT_EQ(list->item(1)->text(), "2");
    EXPECT_EQ(d.selectedSegment(), 0);
    list->setCurrentRow(120);
    // The selection is a row counted from 0, so row 120 is the 121st name, not the number shown
    // for an unnamed segment.
    EXPECT_EQ(d.selectedSegment(), 120);
}

namespace {
// Deriving from the other fixture keeps its application setup. The settings object is a member, so
// it outlives each dialog that a test opens on it.
struct Osd : Dialogs {
    // Sets a known starting state for one part of a test. Clearing the change flags at the end
    // matters, because a later isChanged() must report only what the dialog did.
    void load(int fmt, int items) {
        setup.load();
        setup.set(SetupManager::Setting::DateTimeFormat, fmt);
        setup.set(SetupManager::Setting::OsdItems, items);
        setup.save(); // no path: clears the flags only
    }
    SetupManager setup;
};
} // namespace

TEST_F(Osd, ItemsAndFormats) {
    // The value 5 is 1 for the title plus 4 for the date. The date box still starts unchecked and
    // disabled, because it depends on the time box, which is off.
    load(2, 5); // Title and Date Info without Time Info
    {
        SystemSetupDlg d(setup);
        EXPECT_TRUE(control<QCheckBox>(&d, 2048)->isChecked());
        EXPECT_FALSE(control<QCheckBox>(&d, 2049)->isChecked());
        EXPECT_FALSE(control<QCheckBox>(&d, 2050)->isChecked());
        EXPECT_FALSE(control<QCheckBox>(&d, 2050)->isEnabled());
        control<QCheckBox>(&d, 2049)->click(); // Time Info on: Date Info enabled and checked
        EXPECT_TRUE(control<QCheckBox>(&d, 2050)->isEnabled());
        EXPECT_TRUE(control<QCheckBox>(&d, 2050)->isChecked());
        control<QCheckBox>(&d, 2049)->click();
        EXPECT_FALSE(control<QCheckBox>(&d, 2050)->isChecked());
        QTest::keyClick(&d, Qt::Key_Return);
    }
    // The date bit was set at the start, but its box ended up unchecked, so closing with Return
    // stores 1, the title alone.
    EXPECT_EQ(setup.osdItems(), 1);

    // The format packs two choices into one number: 65539 is 65536 for the 12-hour clock plus 3
    // for the date type.
    load(65539, 15);
    {
        SystemSetupDlg d(setup);
        d.clock = [] { return std::time_t{0}; };
        EXPECT_EQ(control<QComboBox>(&d, 2045)->currentText(), "MM/DD/YYYY");
        EXPECT_EQ(control<QComboBox>(&d, 2046)->currentText(), "12 hours (AM/PM)");
        control<QPushButton>(&d, 1)->click();
        // Pressing OK without touching a control must not mark the format as changed, even though
        // the dialog goes through its saving path.
        EXPECT_FALSE(setup.isChanged(SetupManager::Setting::DateTimeFormat));
    }
    load(7, 15); // a date type the combo does not list
    {
        SystemSetupDlg d(setup);
        // The preview shows local time, so the zone is fixed to UTC. The C library has to be told
        // with tzset() before the new value counts.
        setenv("TZ", "UTC", 1);
        tzset();
        d.clock = [] { return std::time_t{1774800000}; }; // 2026-03-29 16:00:00 UTC
        // The dialog was built with its own clock, so the preview is refreshed by hand to show the
        // fixed time at once.
        d.refreshPreview();
        // The unlisted type 7 selects entry 2, which shows the day, month and year with dots.
        EXPECT_EQ(control<QComboBox>(&d, 2045)->currentIndex(), 2);
        EXPECT_EQ(control<QLineEdit>(&d, 2047)->text(), "29.03.2026  16:00:00");
        control<QComboBox>(&d, 2046)->setCurrentIndex(1);
        EXPECT_EQ(control<QLineEdit>(&d, 2047)->text(), "29.03.2026  04:00:00 PM");
        control<QPushButton>(&d, 1)->click();
    }
    // The stored number comes from the two boxes, not from the old 7: entry 2 plus 65536 for the
    // 12-hour clock chosen above.
    EXPECT_EQ(setup.dateTimeFormat(), 65536 + 2);
}

TEST_F(Osd, PreviewFollowsTheClockAndCancelKeepsSettings) {
    load(2, 15);
    std::time_t now = 1774800000;
    // The last argument shortens the refresh period to 20, so the test does not have to wait for
    // the normal rhythm of the clock.
    SystemSetupDlg d(setup, nullptr, 20);
    // The clock captures the variable by reference, so moving the test's own time forward is
    // enough for the next refresh to see it.
    d.clock = [&] { return now; };
    now += 3600;
    auto* preview = control<QLineEdit>(&d, 2047);
    // The preview may still show the real time from before the clock was replaced, so the test
    // waits for a full hour to appear. The hour itself is not compared, since it depends on the
    // zone.
    QTRY_VERIFY_WITH_TIMEOUT(preview->text().endsWith(":00:00") && preview->text() != "", 2000);
    const QString first = preview->text();
    now += 60;
    QTRY_VERIFY_WITH_TIMEOUT(preview->text() != first, 2000);
    // A different format is chosen before Esc, so the unchanged 2 afterwards shows that the choice
    // was dropped and not merely never made.
    control<QComboBox>(&d, 2045)->setCurrentIndex(0);
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_EQ(setup.dateTimeFormat(), 2);
}

TEST_F(Dialogs, PlayerMessageTiming) {
    QWidget owner;
    owner.resize(800, 600);
    PlayerMessage m(&owner);
    // The owner is not shown yet, so the message is neither displayed nor kept as text for later.
    m.showText("hidden owner", false, 0);
    EXPECT_FALSE(m.isVisible());
    EXPECT_TRUE(m.text().isEmpty());
    owner.show();
    m.showText("There is no recorded image.", true, 50);
    EXPECT_TRUE(m.isVisible());
    QTest::mouseClick(&m, Qt::LeftButton); // a timed message ignores clicks
    EXPECT_TRUE(m.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!m.isVisible(), 2000);

    // A new message stops the old timer: the later one stays.
    m.showText("first", true, 30);
    // The first message would end after 30 and the wait lasts 120, so a timer still running from
    // it would have hidden the second one by then.
    m.showText("second", false, 0);
    QTest::qWait(120);
    EXPECT_TRUE(m.isVisible());
    EXPECT_EQ(m.text(), "second");
    // A message without a time limit stays until it is clicked, unlike the timed one above.
    QTest::mouseClick(&m, Qt::LeftButton);
    EXPECT_FALSE(m.isVisible());
}

TEST_F(Dialogs, TextInWindow) {
    TextInDisplayDlg w;
    w.appendLines({"line 1", "line 2"});
    std::thread video([&] { w.appendLines({"line 3"}); });
    video.join();
    QTRY_VERIFY_WITH_TIMEOUT(w.isVisible(), 2000);
    auto* edit = control<QPlainTextEdit>(&w, 31106);
    EXPECT_EQ(edit->toPlainText(), "line 1\nline 2\nline 3\n");
    EXPECT_TRUE(w.hasText());
    // The close box hides and empties; the next append shows only the new lines.
    w.close();
    EXPECT_FALSE(w.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!w.hasText(), 2000);
    EXPECT_TRUE(edit->toPlainText().isEmpty());
    // An append without lines adds no text but still brings the window back.
    w.appendLines({});
    QTRY_VERIFY_WITH_TIMEOUT(w.isVisible(), 2000);
    EXPECT_FALSE(w.hasText());
    // The field keeps the newest lines only.
    std::vector<std::string> many;
    // The input is 700 lines longer than the limit. The last index is maxLines + 699, which is the
    // line expected at the end of the field.
    for (int i = 0; i < TextInDisplayDlg::maxLines + 700; ++i)
        many.push_back("L" + std::to_string(i));
    w.appendLines(std::move(many));
    QTRY_VERIFY_WITH_TIMEOUT(w.hasText(), 2000);
    // The text ends with a newline, so empty parts are skipped; otherwise the split would count
    // one extra line.
    const QStringList lines = edit->toPlainText().split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), TextInDisplayDlg::maxLines);
    EXPECT_EQ(lines.back(), QString("L%1").arg(TextInDisplayDlg::maxLines + 699));
}

// Clearing and hiding go through the window's queue after the lines already queued: a clear asked for
// before the lines were added still removes them, and a hide is not undone by them.
TEST_F(Dialogs, TextInWindowClearAndHideFollowQueuedLines) {
    TextInDisplayDlg w;
    auto* edit = control<QPlainTextEdit>(&w, 31106);
    std::thread video([&] { w.appendLines({"sale 1", "sale 2"}); });
    // Waiting for the thread fixes the order: its lines are queued before the clear that follows.
    video.join();
    w.postClear(); // nothing added yet: the lines are still queued
    // Every call queued to the window so far runs now, in order.
    const auto runQueued = [] { QCoreApplication::sendPostedEvents(); };
    runQueued();
    EXPECT_TRUE(edit->toPlainText().isEmpty());
    EXPECT_FALSE(w.hasText());

    w.appendLines({"sale 3"});
    // The first argument asks for showing or hiding and the second for emptying. The append just
    // before would open the window, so the hide has to run after it.
    w.postShow(false, true);
    runQueued();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(edit->toPlainText().isEmpty());
    w.appendLines({"sale 4"});
    w.postShow(false, false); // hidden, keeping its text
    runQueued();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(edit->toPlainText(), "sale 4\n");
    // Showing again without emptying must bring back the text that was kept while the window was
    // hidden.
    w.postShow(true, false);
    QTRY_VERIFY_WITH_TIMEOUT(w.isVisible(), 2000);
    EXPECT_EQ(edit->toPlainText(), "sale 4\n");
}

// Left Shift: on X11 by its native key, followed through presses and releases (the right Shift does not
// count); elsewhere either Shift.
TEST_F(Dialogs, LeftShiftByTheNativeKey) {
    // On X11 the two Shift keys have the native codes 0xFFE1 for left and 0xFFE2 for right, while
    // Qt reports both as the same key.
    const unsigned left = LeftShift::nativeLeftShift, right = 0xFFE2;
    auto shiftKey = [](QEvent::Type type, unsigned native) {
        return QKeyEvent(type, Qt::Key_Shift, type == QEvent::KeyPress ? Qt::ShiftModifier : Qt::NoModifier,
                         native == 0xFFE1 ? 50 : 62, native, 0);
    };
    // The event says that some Shift is down but not which one, so held() has to combine it with
    // the presses and releases observed before.
    const QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier | Qt::ShiftModifier, 86, 0xFFAB,
                         0);
    const QKeyEvent plainPlus(QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier, 86, 0xFFAB, 0);

    LeftShift x11(true);
    EXPECT_FALSE(x11.held(plus)) << "no Shift press seen";
    x11.observe(shiftKey(QEvent::KeyPress, right));
    EXPECT_FALSE(x11.held(plus)) << "the right Shift";
    x11.observe(shiftKey(QEvent::KeyPress, left));
    EXPECT_TRUE(x11.held(plus));
    EXPECT_FALSE(x11.held(plainPlus)) << "the modifiers say no Shift is down";
    x11.observe(shiftKey(QEvent::KeyRelease, left));
    EXPECT_FALSE(x11.held(plus));
    // Left Shift is pressed again so that the loss of focus has a held key to forget.
    x11.observe(shiftKey(QEvent::KeyPress, left));
    x11.observe(QFocusEvent(QEvent::FocusOut));
    EXPECT_FALSE(x11.held(plus)) << "a release unseen while the keyboard was elsewhere";

    // With false there is no native key to follow, so the modifiers of the event alone decide and
    // no press has to be observed first.
    LeftShift other(false);
    EXPECT_TRUE(other.held(plus));
    EXPECT_FALSE(other.held(plainPlus));
}

TEST_F(Dialogs, FrameInfoTextsAndCoalescing) {
    // When several bits are set, the lowest one decides in these rows: 0x03 gives TIME_LAPSE, and
    // 0x18 gives PANIC although 0x10 alone gives FINGERPRINT. A value of 0 gives an empty name.
    const std::pair<int, const char*> types[] = {{0x03, "TIME_LAPSE"}, {0x18, "PANIC"}, {0x10, "FINGERPRINT"},
                                                 {0x00, ""},           {0x06, "EVENT"}, {0x24, "PRE_EVENT"}};
    for (const auto& [f, t] : types)
        EXPECT_STREQ(CInfoDialog::typeName(static_cast<std::uint8_t>(f)), t);
    // A code of -1 falls back to width and height. Codes 8 and 9 both read D1, although their
    // heights are 480 and 576.
    EXPECT_EQ(CInfoDialog::resolutionText({-1, 1280, 720}), "1280x720");
    EXPECT_EQ(CInfoDialog::resolutionText({8, 720, 480}), "D1");
    EXPECT_EQ(CInfoDialog::resolutionText({9, 720, 576}), "D1");
    // The array has no closing NUL, so the reader must stop at the size it is given.
    const char unterminated[4] = {'S', 'i', 't', 'e'};
    EXPECT_EQ(CInfoDialog::boundedText(unterminated, sizeof unterminated), "Site");

    // The second argument is the shortest time between two updates, 100 milliseconds here, which
    // the limit on updates below relies on.
    CInfoDialog d(nullptr, 100);
    d.setSiteName("Depot");
    FrameInfoValues v;
    // Cameras are counted from 0 in the values and from 1 on screen, so 2 is shown as 3.
    v.camera = 2;
    v.title = "Gate & Yard";
    // Many European zones skip from 02:00 to 03:00 on this date, so 02:30 does not exist there.
    // The window must show the fields as they are, without conversion.
    v.time = PackedTime(2026, 3, 29, 2, 30, 0);
    v.flags = 0x02;
    v.dataSize = 4096;
    v.resolution = {0, 352, 288};
    d.show(v);
    EXPECT_EQ(control<QLabel>(&d, 2032)->text(), "3");
    EXPECT_EQ(control<QLabel>(&d, 2033)->text(), "Gate & Yard");
    EXPECT_EQ(control<QLabel>(&d, 2034)->text(), "2026-03-29 02:30:00");
    EXPECT_EQ(control<QLabel>(&d, 2035)->text(), "EVENT");
    EXPECT_EQ(control<QLabel>(&d, 2037)->text(), "CIF");
    EXPECT_EQ(control<QLabel>(&d, 2087)->text(), "Depot");
    // A burst from the video thread: the window shows the latest at most every period.
    const int before = d.updateCount();
    std::atomic<bool> stop{false};
    // The thread posts about every 2 milliseconds, far faster than the window may update. It
    // changes its own copy of the values, so nothing but the stop flag and the dialog is shared.
    std::thread video([&] {
        FrameInfoValues f = v;
        while (!stop) {
            ++f.dataSize;
            d.post(f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(600);
    stop = true;
    video.join();
    const qint64 elapsed = clock.elapsed();
    // This wait is longer than one period, so an update still pending when the thread ended is
    // counted too.
    QTest::qWait(150);
    const int updates = d.updateCount() - before;
    EXPECT_GE(updates, 1);
    // For 600 milliseconds the limit is 600 / 100 + 2 = 8 updates, though some hundreds of values
    // may have been posted. The 2 leaves room for an update at either end.
    EXPECT_LE(updates, elapsed / 100 + 2);
    EXPECT_NE(control<QLabel>(&d, 2036)->text(), "4096");
    // Closing stops the refresh; the window stays alive for the next "Info".
    d.close();
    EXPECT_FALSE(d.isRefreshing());
    const int after = d.updateCount();
    d.post(v);
    // The wait covers more than two periods, so a refresh still running after the close would show
    // up in the count.
    QTest::qWait(250);
    EXPECT_EQ(d.updateCount(), after);
}

TEST_F(Dialogs, SaveDialogCheckBox) {
    // With an empty label the dialog gets no check box at all, and the choice reads false.
    ORB_FileDialog plain(nullptr, "Save as Image", "", false);
    EXPECT_EQ(plain.findChild<QCheckBox*>("1040"), nullptr);
    EXPECT_FALSE(plain.includeInfo);
    EXPECT_EQ(plain.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(plain.fileMode(), QFileDialog::AnyFile); // the file need not exist

    const QString target = QDir::temp().filePath("orb_dialog_test_missing.jpg");
    // The file must not exist, so that accepting has to work for a new name and no question about
    // overwriting comes up.
    QFile::remove(target);
    ORB_FileDialog d(nullptr, "Save as Image (Actual Size)", "Include Image Info.", true);
    auto* box = d.findChild<QCheckBox*>("1040");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Include Image Info.");
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    d.selectFile(target);
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The box started checked and was cleared before accepting, so the false value shows that
    // accepting read the box and not the initial setting.
    EXPECT_FALSE(d.includeInfo);
    EXPECT_EQ(d.selectedFiles().value(0), target);
    EXPECT_TRUE(clipFileFilters().join(' ').contains("*.ZVD"));
    EXPECT_TRUE(ORB_FileDialog::pictureFilters().join(' ').contains("*.JPG"));
}

// Without an installed printer the print dialog still offers a way out: the PDF writer, chosen by the
// printer list's "Print to File (PDF)" entry; the include-information box sits on the dialog.
TEST_F(Dialogs, PrintDialogOffersPrintToFile) {
    QPrinter printer;
    ORB_PrintDialog d(&printer, nullptr, "Include Image Info.", true);
    EXPECT_TRUE(d.testOption(QAbstractPrintDialog::PrintToFile));
    d.show();
    QStringList entries;
    // The printer list belongs to the dialog's own inner widgets, so every combo box is searched
    // for the entry.
    for (QComboBox* list : d.findChildren<QComboBox*>())
        for (int i = 0; i < list->count(); ++i)
            entries << list->itemText(i);
    EXPECT_TRUE(entries.contains("Print to File (PDF)")) << entries.join(", ").toStdString();
    ASSERT_NE(d.findChild<QCheckBox*>("1040"), nullptr);
    d.reject();
}

// Window managers cut a title wider than its window: a message box with a short text and the password
// dialog are widened to their titles when shown; a wide window stays as it is.
TEST_F(Dialogs, WindowsAreAsWideAsTheirTitles) {
    // The fitter is installed before any window is shown, since the widening happens at that
    // moment.
    TitleFitter::install();
    QMessageBox box;
    box.setWindowTitle("A caption far longer than the message it carries");
    box.setText("Invalid clip file.");
    box.show();
    // Handling the pending events lets the show and a possible resize take effect before the width
    // is read.
    QApplication::processEvents();
    EXPECT_GE(box.width(), titleBarWidth(box.windowTitle()));
    box.hide();

    PasswordDlg password;
    password.show();
    QApplication::processEvents();
    EXPECT_GE(password.width(), titleBarWidth(password.windowTitle()));
    password.hide();

    QDialog wide;
    wide.setWindowTitle("Short");
    wide.resize(600, 100);
    wide.show();
    QApplication::processEvents();
    // An exact match is wanted here: a window wider than its title must be neither shrunk nor
    // stretched.
    EXPECT_EQ(wide.width(), 600);
    wide.hide();
}

TEST_F(Dialogs, HalftonePaletteAndPictures) {
    const auto p4 = CDIBSectionLite::createHalftonePalette(CDIBSectionLite::colorCount(4));
    ASSERT_EQ(p4.size(), 16);
    EXPECT_EQ(p4[2], qRgb(0, 0, 255));
    EXPECT_EQ(p4[15], qRgb(192, 192, 192));
    // The 256 colours start with 16 fixed entries, followed by a cube of 6 x 6 x 6 colours in
    // steps of 51. Red moves by 1 place, green by 6 and blue by 36, so 16 + 36 is the first blue
    // step. The cube ends at 231, and 24 greys from black to white fill 232 to 255.
    const auto p = CDIBSectionLite::createHalftonePalette(CDIBSectionLite::colorCount(24));
    ASSERT_EQ(p.size(), 256);
    EXPECT_EQ(p[16], qRgb(0, 0, 0));
    EXPECT_EQ(p[17], qRgb(51, 0, 0)); // red in the inner loop
    EXPECT_EQ(p[16 + 36], qRgb(0, 0, 51));
    EXPECT_EQ(p[232], qRgb(0, 0, 0));
    EXPECT_EQ(p[233], qRgb(11, 11, 11));
    EXPECT_EQ(p[255], qRgb(255, 255, 255));
    // A size below the 16 fixed entries must cut the palette short and not write past its end.
    EXPECT_EQ(CDIBSectionLite::createHalftonePalette(2).size(), 2);

    CDIBSectionLite dib;
    QImage canvas(10, 10, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    // Nothing has been loaded yet, so drawing reports 0. The same call gives another value once a
    // picture is copied in.
    EXPECT_EQ(dib.draw(painter, 0, 0, 10, 10), 0);
    EXPECT_FALSE(dib.loadResource("PRINT_HEADER_MISSING"));
    QImage red(2, 2, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(dib.copyFromBitmap(red));
    EXPECT_NE(dib.draw(painter, 0, 0, 10, 10), 0);
    // The painter is ended before the canvas is read. The pixel in the middle is red only if the 2
    // x 2 picture was stretched over the whole 10 x 10 area.
    painter.end();
    EXPECT_EQ(canvas.pixel(5, 5), qRgb(255, 0, 0));
}

TEST_F(Dialogs, ZuroWidgetsAndMenus) {
    QWidget parent;
    zuro::KBitmapStatic s;
    // An empty name selects no picture, and the control then has a size of 16 x 16.
    s.create(&parent, "");
    EXPECT_EQ(s.size(), QSize(16, 16));
    QImage strip(30, 8, QImage::Format_RGB32);
    strip.fill(Qt::blue);
    // The picture has to be registered under its name before setBitmap() can find it, after which
    // the control takes the size of the picture.
    zuro::registerBitmapResource("TEST_STRIP", strip);
    EXPECT_TRUE(s.setBitmap("TEST_STRIP"));
    EXPECT_EQ(s.size(), QSize(30, 8));
    EXPECT_EQ(s.currentFrame, 0);

    QImage canvas(4, 4, QImage::Format_RGB32);
    canvas.fill(Qt::green);
    QImage icon(2, 1, QImage::Format_RGB32);
    icon.setPixel(0, 0, qRgb(0, 0, 0));
    icon.setPixel(1, 0, qRgb(200, 10, 10));
    QPainter p(&canvas);
    // The icon is drawn with its corner at 1, 1, so its black pixel falls on 1, 1 and its red one
    // on 2, 1.
    zuro::drawTransparentBitmap(p, 1, 1, icon);
    p.end();
    EXPECT_EQ(canvas.pixel(1, 1), qRgb(0, 255, 0)); // black stays transparent
    EXPECT_EQ(canvas.pixel(2, 1), qRgb(200, 10, 10));

    QMenu menu;
    menu.addAction("x")->setData(4016);
    QMenu* sub = menu.addMenu("sub");
    sub->addAction("y")->setData(4029);
    // The id is stored in the action's data and belongs to an entry of the submenu, so the search
    // must go below the top level.
    EXPECT_TRUE(setMenuItemText(&menu, 4029, "720 x 540"));
    EXPECT_EQ(sub->actions()[0]->text(), "720 x 540");
    EXPECT_FALSE(setMenuItemText(&menu, 9999, "none"));
    // A missing menu gives false just like an unknown id, so callers can pass one without checking
    // first.
    EXPECT_FALSE(setMenuItemText(nullptr, 4016, "none"));

    CAboutDlg about("1.0.0");
    EXPECT_EQ(about.windowTitle(), "About Reel Runner");
    EXPECT_EQ(control<QLabel>(&about, 2056)->text(), "Reel Runner");
    EXPECT_EQ(control<QLabel>(&about, 2057)->text(), "1.0.0");
    EXPECT_EQ(control<QPushButton>(&about, 1)->text(), "OK");
}
