/*
 * Builds four playback dialogs that either report the user's choices to an owner object or keep
 * them to be read. Go to Time reports a single time when confirmed, while the speed dialog reports
 * every slider change at once, and both speeds already during its construction. Image processing
 * holds its values in public fields and asks for a redraw only while nothing is playing. The
 * segment list calls nobody; its choice is read from the dialog afterwards.
 */
#include "app/PlaybackDialogs.h"

#include "app/PlaybackDialogOwner.h"
#include "app/ZuroWidgets.h"
#include "media/model/DateTimeFormatterEx.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace Vorel {

namespace {
void makeLayered(QWidget* w) {
    if (!zuro::isPrimaryAdapterIntel())
        zuro::setLayeredAlpha(w, 255);
}

} // namespace

// ---- Go to Time ----

const char* GotoTimeDlg::pickerDateFormat(int dateType) {
    // Three field orders repeat for each separator, so the index is separator * 3 + order: type 7
    // is 2 * 3 + 1, "dd.MM.yyyy". A type outside 0..8 falls back to entry 2, "yyyy-MM-dd".
    static const char* formats[9] = {"MM-dd-yyyy", "dd-MM-yyyy", "yyyy-MM-dd", "MM/dd/yyyy", "dd/MM/yyyy",
                                     "yyyy/MM/dd", "MM.dd.yyyy", "dd.MM.yyyy", "yyyy.MM.dd"};
    return dateType >= 0 && dateType < 9 ? formats[dateType] : formats[2];
}

const char* GotoTimeDlg::pickerTimeFormat(int timeType) {
    // The AP marker makes Qt read hh as a 12-hour value; every type other than 1 gets the 24-hour
    // form.
    return timeType == 1 ? "AP hh:mm:ss" : "HH:mm:ss";
}

GotoTimeDlg::GotoTimeDlg(PlaybackDialogOwner* owner, PackedTime initialTime, bool dateEnabled,
                         QWidget* parent)
    : ToolDialog(parent, false), owner_(owner) {
    setObjectName("212");
    makeLayered(this);
    setWindowTitle(tr2(2084));
    const zuro::DateTimeFormatterEx defaults;
    auto* grid = new QGridLayout(this);
    date_ = withId(new QDateEdit(this), 2081);
    date_->setCalendarPopup(true);
    date_->setDisplayFormat(pickerDateFormat(defaults.dateType()));
    time_ = withId(new QTimeEdit(this), 2082);
    time_->setDisplayFormat(pickerTimeFormat(defaults.timeType()));
    zuro::typeBySection(date_);
    zuro::typeBySection(time_);
    // An invalid start time leaves both pickers at the values Qt gave them.
    if (initialTime.isValid()) {
        date_->setDate(QDate(initialTime.year(), initialTime.month(), initialTime.day()));
        time_->setTime(QTime(initialTime.hour(), initialTime.minute(), initialTime.second()));
    }
    // Only editing is blocked: pickedTime() still reads the date from a disabled picker.
    date_->setEnabled(dateEnabled);
    grid->addWidget(withId(new QLabel(tr2(11058) + ":", this), 2079), 0, 0);
    grid->addWidget(date_, 0, 1);
    grid->addWidget(withId(new QLabel(tr2(10094) + ":", this), 2080), 1, 0);
    grid->addWidget(time_, 1, 1);
    auto* ok = withId(new QPushButton(tr2(10030), this), 1);
    auto* cancel = withId(new QPushButton(tr2(10031), this), 2);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &GotoTimeDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &GotoTimeDlg::reject);
    grid->addWidget(ok, 2, 0);
    grid->addWidget(cancel, 2, 1);
}

PackedTime GotoTimeDlg::pickedTime() const {
    const QDate d = date_->date();
    const QTime t = time_->time();
    // An unreadable time becomes -1 in each part because 0 is a real hour, minute and second; for
    // the date 0 is enough, as no month or day is 0.
    return PackedTime(d.isValid() ? d.year() : 0, d.isValid() ? d.month() : 0, d.isValid() ? d.day() : 0,
                      t.isValid() ? t.hour() : -1, t.isValid() ? t.minute() : -1,
                      t.isValid() ? t.second() : -1);
}

void GotoTimeDlg::accept() {
    // The owner is told before the dialog closes. Cancel and Esc go to reject(), so they report
    // nothing.
    if (owner_)
        owner_->gotoTime(pickedTime());
    ToolDialog::accept();
}

// ---- Play Speed Control ----

QString CSpeedControl::playSpeedLabel(int v) {
    // The two halves have different slopes: 100 gives 1 + 0.01 * 100 = 2.00, but -100 gives 1 -
    // 0.005 * 100 = 0.50, and 0 stays at 1.00.
    float factor = 1.0f;
    if (v >= 1)
        factor = 1.0f + 0.01f * static_cast<float>(v);
    else if (v < 0)
        factor = 1.0f + 0.005f * static_cast<float>(v);
    return QString::asprintf("x %.2f ", static_cast<double>(factor));
}

QString CSpeedControl::fastSpeedLabel(int v) {
    // Runs from 2.00 at 0 to 8.00 at 100; 50 gives 2 + 0.06 * 50 = 5.00. Negative values count as
    // 0.
    const float factor = v > 0 ? 2.0f + 0.06f * static_cast<float>(v) : 2.0f;
    return QString::asprintf("x %.2f ", static_cast<double>(factor));
}

CSpeedControl::CSpeedControl(PlaybackDialogOwner* owner, QWidget* parent, short playSpeed, short fastSpeed)
    : ToolDialog(parent, true), owner_(owner), playSpeed_(playSpeed), fastSpeed_(fastSpeed) {
    setObjectName("106");
    makeLayered(this);
    setWindowTitle(tr2(11014));
    auto* grid = new QGridLayout(this);
    play_ = withId(new QSlider(Qt::Horizontal, this), 2059);
    play_->setRange(-100, 100);
    fast_ = withId(new QSlider(Qt::Horizontal, this), 2060);
    fast_->setRange(0, 100);
    playLabel_ = withId(new QLabel("x 1.00 ", this), 2063);
    fastLabel_ = withId(new QLabel("x 2.00 ", this), 2064);
    grid->addWidget(withId(new QLabel(tr2(2008), this), 2061), 0, 0);
    grid->addWidget(play_, 0, 1);
    grid->addWidget(playLabel_, 0, 2);
    grid->addWidget(withId(new QLabel("FF / RW", this), 2062), 1, 0);
    grid->addWidget(fast_, 1, 1);
    grid->addWidget(fastLabel_, 1, 2);
    auto* ok = withId(new QPushButton(tr2(10032), this), 1);
    connect(ok, &QPushButton::clicked, this, &CSpeedControl::accept);
    grid->addWidget(ok, 2, 2);
    connect(play_, &QSlider::valueChanged, this, [this] { updatePlaySpeed(); });
    connect(fast_, &QSlider::valueChanged, this, [this] { updateFastSpeed(); });
    // These calls fill the labels and also notify the owner, so the owner must be able to take
    // speed changes while the dialog is still being constructed.
    setPlaySpeed(playSpeed_);
    setFastSpeed(fastSpeed_);
}

void CSpeedControl::setPlaySpeed(short v) {
    playSpeed_ = v;
    // With the slider's signal blocked, the explicit update below runs exactly once, even when the
    // value is unchanged and Qt would emit nothing. The slider clamps to its range and the update
    // reads it back, so 150 is stored and reported as 100.
    const QSignalBlocker block(play_);
    play_->setValue(v);
    updatePlaySpeed();
}

void CSpeedControl::setFastSpeed(short v) {
    fastSpeed_ = v;
    const QSignalBlocker block(fast_);
    fast_->setValue(v);
    updateFastSpeed();
}

void CSpeedControl::updatePlaySpeed() {
    const int v = play_->value();
    playSpeed_ = static_cast<short>(v);
    playLabel_->setText(playSpeedLabel(v));
    if (owner_)
        owner_->playSpeedChanged(v);
}

void CSpeedControl::updateFastSpeed() {
    const int v = fast_->value();
    fastSpeed_ = static_cast<short>(v);
    fastLabel_->setText(fastSpeedLabel(v));
    if (owner_)
        owner_->fastSpeedChanged(v);
}

void CSpeedControl::keyPressEvent(QKeyEvent* e) {
    // Every press and release must pass through the tracker before any early return, or its idea
    // of the left Shift would go stale.
    leftShift_.observe(*e);
    // The keypad flag keeps the plus, minus and slash of the main keyboard out of this branch.
    const bool keypad = e->modifiers() & Qt::KeypadModifier;
    const int key = e->key();
    if (keypad && (key == Qt::Key_Plus || key == Qt::Key_Minus || key == Qt::Key_Slash)) {
        // Always consumed; with the left Shift they step or reset the speeds.
        if (leftShift_.held(*e) && owner_) {
            if (key == Qt::Key_Plus)
                owner_->stepSpeed(true);
            else if (key == Qt::Key_Minus)
                owner_->stepSpeed(false);
            else
                owner_->resetSpeeds();
        }
        e->accept();
        return;
    }
    ToolDialog::keyPressEvent(e);
}

void CSpeedControl::keyReleaseEvent(QKeyEvent* e) {
    leftShift_.observe(*e);
    ToolDialog::keyReleaseEvent(e);
}

// ---- Image Processing ----

int CImageProcess::pressPosition(int x, int w) {
    // The track is taken to start 10 pixels in from each end. With w = 275 it is 255 pixels long,
    // so x = 137 gives (137 - 10) * 255 / 255 = 127.
    if (w - 20 <= 0)
        return -1; // no track to press on
    const int p = (x - 10) * 255 / (w - 20);
    // The test on x is needed besides p >= 0 because integer division rounds toward zero: x = 9 on
    // a slider 520 wide gives -255 / 500 = 0, which would pass as a valid position.
    return p >= 0 && p <= 255 && x >= 10 ? p : -1;
}

CImageProcess::CImageProcess(PlaybackDialogOwner* owner, QWidget* parent)
    : ToolDialog(parent, true), owner_(owner) {
    setObjectName("105");
    makeLayered(this);
    setWindowTitle(tr2(10033));
    auto* grid = new QGridLayout(this);
    label_ = withId(new QLabel(tr2(10034), this), 2041);
    slider_ = withId(new QSlider(Qt::Horizontal, this), 2024);
    slider_->setRange(0, 255);
    // Set before valueChanged is connected, so construction triggers no redraw; 127 matches the
    // initial brightness field.
    slider_->setValue(127);
    slider_->installEventFilter(this);
    blurBox_ = withId(new QCheckBox(tr2(10035), this), 2019);
    sharpenBox_ = withId(new QCheckBox(tr2(10036), this), 2020);
    grid->addWidget(label_, 0, 0);
    grid->addWidget(slider_, 0, 1, 1, 2);
    grid->addWidget(blurBox_, 1, 0);
    grid->addWidget(sharpenBox_, 1, 1);
    auto* ok = withId(new QPushButton(tr2(10032), this), 1);
    connect(ok, &QPushButton::clicked, this, &CImageProcess::accept);
    grid->addWidget(ok, 1, 2);
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        brightness = v;
        apply(true);
    });
    // clicked is emitted for user clicks but not by setChecked(), so apply(false) can set the
    // boxes without calling itself again.
    connect(blurBox_, &QCheckBox::clicked, this, [this] { apply(true); });
    connect(sharpenBox_, &QCheckBox::clicked, this, [this] { apply(true); });
}

bool CImageProcess::eventFilter(QObject* watched, QEvent* e) {
    if (watched == slider_ && e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton) {
            // Moves the thumb to the pressed point first. The event is not consumed here, so the
            // slider can still handle the same press.
            const int p = pressPosition(static_cast<int>(me->position().x()), slider_->width());
            if (p >= 0)
                slider_->setValue(p);
        }
    }
    return ToolDialog::eventFilter(watched, e);
}

// Copies the box states into the fields, or the fields into the boxes, depending on which side
// changed. Brightness is not covered: the slider's handler stores it before calling. A running
// playback gets no redraw request.
void CImageProcess::apply(bool fromControls) {
    if (fromControls) {
        blur = blurBox_->isChecked() ? 1 : 0;
        sharpen = sharpenBox_->isChecked() ? 1 : 0;
    } else {
        blurBox_->setChecked(blur == 1);
        sharpenBox_->setChecked(sharpen == 1);
    }
    if (owner_ && !owner_->isPlaying())
        owner_->redrawPicture();
}

void CImageProcess::enableControls(bool on) {
    // The casts give the list one element type. The OK button is left out, so the dialog can be
    // closed while its controls are disabled.
    for (QWidget* w : {static_cast<QWidget*>(label_), static_cast<QWidget*>(blurBox_),
                       static_cast<QWidget*>(sharpenBox_), static_cast<QWidget*>(slider_)})
        w->setEnabled(on);
}

// OK does not keep the settings: it returns them to neutral, shows that in the controls, and hides
// the dialog without going through ToolDialog::accept().
void CImageProcess::accept() {
    active = blur = sharpen = 0;
    brightness = 127;
    {
        // Without the blocker, moving the slider would run apply(true), which would read still
        // ticked boxes back into the blur and sharpen just cleared.
        const QSignalBlocker block(slider_);
        slider_->setValue(127);
    }
    apply(false);
    hide();
    setResult(QDialog::Accepted);
}

// ---- Select a Segment ----

CTimeSegmentDlg::CTimeSegmentDlg(const QStringList& names, QWidget* parent) : ToolDialog(parent, false) {
    setObjectName("213");
    setWindowTitle(tr2(11056));
    auto* layout = new QVBoxLayout(this);
    list_ = withId(new QListWidget(this), 2085);
    for (int i = 0; i < names.size(); ++i)
        list_->addItem(names[i].isEmpty() ? QString::number(i + 1) : names[i]);
    if (list_->count() > 0)
        list_->setCurrentRow(0);
    // Row -1 means no current row and is stored as 0, so an empty list also yields 0. The choice
    // follows the highlight and survives a cancel, so the caller has to check the dialog's result.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { selected_ = row < 0 ? 0 : row; });
    auto* ok = withId(new QPushButton(tr2(10030), this), 1);
    connect(ok, &QPushButton::clicked, this, &CTimeSegmentDlg::accept);
    layout->addWidget(list_);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

} // namespace Vorel
