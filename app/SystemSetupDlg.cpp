/*
 * Edits the on-screen display settings held in a SetupManager and previews the date and time
 * formats. The constructor builds the controls, fills the combos, loads the settings and only then
 * connects the combos' change handlers; from there a combo change updates formatter_, and the
 * timer redraws the preview with it. Nothing reaches the settings store until accept(), so
 * rejecting the dialog leaves them as they were. The SetupManager is held by reference and must
 * outlive the dialog.
 */
#include "app/SystemSetupDlg.h"

#include "app/CAboutDlg.h"

#include "foundation/PackedTime.h"
#include "media/model/SetupManager.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

namespace Vorel {

void DateFormatCombo::fill() {
    clear();
    // The row number is the date type given to the formatter and stored in the settings, so
    // reordering these rows would change the meaning of saved values.
    for (const char* t : {"MM-DD-YYYY", "DD-MM-YYYY", "YYYY-MM-DD", "MM/DD/YYYY", "DD/MM/YYYY", "YYYY/MM/DD"})
        addItem(t);
}

int DateFormatCombo::selection() const {
    const int i = currentIndex();
    return i >= 0 && i <= 5 ? i : -1;
}

void DateFormatCombo::select(int index) {
    // An index without a row clears the choice, after which selection() gives -1. The list must be
    // filled first: with no rows every index is refused.
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
}

void TimeFormatCombo::fill() {
    clear();
    addItem(tr2(10026));
    addItem(tr2(10027));
}

int TimeFormatCombo::selection() const {
    const int i = currentIndex();
    return i >= 0 && i <= 1 ? i : -1;
}

void TimeFormatCombo::select(int index) {
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
}

SystemSetupDlg::SystemSetupDlg(SetupManager& setup, QWidget* parent, int previewMs)
    : ToolDialog(parent, false), setup_(setup) {
    setObjectName("109");
    setWindowTitle(tr2(10025));
    setWindowIcon(QIcon(QPixmap::fromImage(CAboutDlg::programIcon(16))));
    auto* outer = new QGridLayout(this);
    auto* formatBox = withId(new QGroupBox(tr2(10018), this), 2055);
    auto* fg = new QGridLayout(formatBox);
    preview_ = withId(new QLineEdit(formatBox), 2047);
    preview_->setReadOnly(true);
    dateCombo_ = withId(new DateFormatCombo(formatBox), 2045);
    timeCombo_ = withId(new TimeFormatCombo(formatBox), 2046);
    fg->addWidget(withId(new QLabel(tr2(10019) + " :", formatBox), 2051), 0, 0);
    fg->addWidget(preview_, 0, 1);
    fg->addWidget(withId(new QLabel(tr2(10020) + " :", formatBox), 2052), 1, 0);
    fg->addWidget(dateCombo_, 1, 1);
    fg->addWidget(withId(new QLabel(tr2(10021) + " :", formatBox), 2053), 2, 0);
    fg->addWidget(timeCombo_, 2, 1);
    auto* itemBox = withId(new QGroupBox(tr2(10025), this), 2054);
    auto* ig = new QVBoxLayout(itemBox);
    title_ = withId(new QCheckBox(tr2(10022), itemBox), 2048);
    timeInfo_ = withId(new QCheckBox(tr2(10024), itemBox), 2049);
    dateInfo_ = withId(new QCheckBox(tr2(10023), itemBox), 2050);
    trim_ = withId(new QCheckBox(tr2(11060), itemBox), 2086);
    for (QCheckBox* c : {title_, timeInfo_, dateInfo_, trim_})
        ig->addWidget(c);
    auto* ok = withId(new QPushButton(tr2(10030), this), 1);
    auto* cancel = withId(new QPushButton(tr2(10031), this), 2);
    ok->setDefault(true);
    outer->addWidget(formatBox, 0, 0, 1, 2);
    outer->addWidget(itemBox, 1, 0, 1, 2);
    outer->addWidget(ok, 2, 0);
    outer->addWidget(cancel, 2, 1);
    connect(ok, &QPushButton::clicked, this, &SystemSetupDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &SystemSetupDlg::reject);
    // clicked, unlike toggled, is not emitted by setChecked(), so loadSettings() can restore a
    // ticked time with an unticked date.
    connect(timeInfo_, &QCheckBox::clicked, this, &SystemSetupDlg::timeInfoClicked);

    // Filling comes before loading, as select() needs the rows, and both come before the handlers:
    // the first row added to an empty combo becomes current and would already fire one.
    dateCombo_->fill();
    timeCombo_->fill();
    loadSettings();
    connect(dateCombo_, &QComboBox::currentIndexChanged, this, [this] {
        formatter_.setDateType(dateCombo_->selection());
        refreshPreview();
    });
    connect(timeCombo_, &QComboBox::currentIndexChanged, this, [this] {
        formatter_.setTimeType(timeCombo_->selection());
        refreshPreview();
    });
    timer_.setInterval(previewMs);
    connect(&timer_, &QTimer::timeout, this, &SystemSetupDlg::refreshPreview);
    timer_.start();
}

void SystemSetupDlg::refreshPreview() {
    // The clock is read anew at each call, so a format change also brings the shown time up to
    // date.
    const PackedTime t = PackedTime::fromTimeT(clock());
    preview_->setText(QString::fromStdString(formatter_.formatDate(t) + "  " + formatter_.formatTime(t)));
}

void SystemSetupDlg::timeInfoClicked() {
    // The date item depends on the time item: unticking the time unticks and disables the date,
    // and ticking it again ticks the date even if it was off before.
    dateInfo_->setEnabled(timeInfo_->isChecked());
    dateInfo_->setChecked(timeInfo_->isChecked());
}

void SystemSetupDlg::loadSettings() {
    const int fmt = setup_.dateTimeFormat();
    formatter_.setAmPm(tr2(10028).toStdString(), tr2(10029).toStdString());
    // The date type is in the low 16 bits and the time type in the high 16: 65540 is date type 4
    // and time type 1.
    formatter_.setDateType(fmt & 0xFFFF);
    formatter_.setTimeType((fmt >> 16) & 0xFFFF);
    {
        const QSignalBlocker a(dateCombo_), b(timeCombo_);
        dateCombo_->select(formatter_.dateType());
        timeCombo_->select(formatter_.timeType());
        // A stored type without a row falls back to row 2 for the date and row 0 for the time, the
        // same defaults saveSettings() uses.
        if (dateCombo_->selection() < 0)
            dateCombo_->select(2);
        if (timeCombo_->selection() < 0)
            timeCombo_->select(0);
    }
    // Bit values: 1 title, 2 time, 4 date, 8 trim. The date counts only together with the time, so
    // a stored 5 shows just the title ticked.
    const int items = setup_.osdItems();
    title_->setChecked(items & 1);
    timeInfo_->setChecked(items & 2);
    dateInfo_->setChecked((items & 2) && (items & 4));
    dateInfo_->setEnabled(items & 2);
    trim_->setChecked(items & 8);
    refreshPreview();
}

void SystemSetupDlg::saveSettings() {
    const int date = dateCombo_->selection() < 0 ? 2 : dateCombo_->selection();
    const int time = timeCombo_->selection() < 0 ? 0 : timeCombo_->selection();
    // The reverse of the split in loadSettings(): time type 1 and date type 4 give 65536 + 4 =
    // 65540.
    setup_.set(SetupManager::Setting::DateTimeFormat, time * 65536 + date);
    const int items = (title_->isChecked() ? 1 : 0) + (timeInfo_->isChecked() ? 2 : 0) +
                      (dateInfo_->isChecked() ? 4 : 0) + (trim_->isChecked() ? 8 : 0);
    setup_.set(SetupManager::Setting::OsdItems, items);
    setup_.save();
}

void SystemSetupDlg::accept() {
    saveSettings();
    // The preview needs no more refreshing once the dialog has been accepted.
    timer_.stop();
    ToolDialog::accept();
}

} // namespace Vorel
