/*
 * Lets the user pick a time range, cameras, encoder and size, and exports that part of a clip to
 * AVI through an engine fed by a player. startSaving checks the input, starts the engine and sets
 * the dialog busy; a whole export then plays at once, while a chosen range is first searched for
 * scopes and played from onScopesFound. The engine's and the search's reports are handed to post
 * and test busy_ when they run, because the export may have ended in between. An export ends
 * through stopSaving, which keeps or deletes the file and makes the dialog idle. The flags
 * searching_, asking_ and quitAsked_ decide how a late result, an end reported during a question,
 * or a quit is treated.
 */
#include "app/SaveVideoDlg.h"

#include "app/MainWindowRunner.h"
#include "app/MessageSink.h"
#include "app/PrintPage.h"
#include "app/PseudoPreviewer.h"
#include "app/QueuedCall.h"
#include "app/SaveTarget.h"
#include "app/ToolDialog.h"
#include "app/ZuroWidgets.h"
#include "foundation/AgentRunner.h"
#include "media/model/SetupManager.h"
#include "media/model/ZuroUtils.h"
#include "platform/AviEncoder.h"
#include "storage/model/StorageGroup.h"
#include "videoexport/SaveFileManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <bit>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel::savevideo {

namespace {

// An invalid time becomes 1970-01-01, the lowest date the pickers accept, so that they always have
// a date to show.
QDate dateOf(PackedTime t) {
    return t.isValid() ? QDate(t.year(), t.month(), t.day()) : QDate(1970, 1, 1);
}

QTime timeOf(PackedTime t) {
    return t.isValid() ? QTime(t.hour(), t.minute(), t.second()) : QTime(0, 0, 0);
}

// The pickers' date and time as the recorder's calendar fields (no zone applies); invalid when either
// cannot be read.
PackedTime readDateTimePickers(const QDateEdit* date, const QTimeEdit* time) {
    const QDate d = date->date();
    const QTime t = time->time();
    // The years are those the date pickers are limited to in buildControls; the two places must
    // change together. startSaving takes an invalid result as a bound that was not given and puts
    // the recording's own begin or end in its place.
    if (!d.isValid() || !t.isValid() || d.year() < 1970 || d.year() > 2033)
        return PackedTime::invalid();
    return PackedTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

void showInPickers(PackedTime t, QDateEdit* date, QTimeEdit* time) {
    date->setDate(dateOf(t));
    time->setTime(timeOf(t));
}

QString labelled(int id) {
    return tr2(id) + QStringLiteral(":");
}

} // namespace

// The sound kept from an earlier search is dropped first, so that onScopesFound can't hand it to a
// new export. The look for sound runs only after the scopes are known, and needs at least one of
// them: findFirstSound reads the first and the last without testing the count.
void SaveVideoDlg::ClipScopeFinder::searchFunc() {
    firstSound_.clear();
    ScopeFinder::searchFunc();
    if (soundCamera >= 0 && scopeCount() > 0 && !stopped())
        findFirstSound();
}

// Walks from the begin of the first scope to the end of the last and keeps a copy of the first
// undamaged sound frame of soundCamera. When there is none, or the search is stopped, firstSound_
// stays cleared and the export goes on without it.
void SaveVideoDlg::ClipScopeFinder::findFirstSound() {
    // Reads the data of the chosen camera's sound frames only.
    struct SoundOf : FrameTracker::Plugin {
        SoundOf(FrameTracker& t, int camera) : Plugin(t), camera(camera) {}
        // The walk is narrowed to one camera's sound here, so pictures and the sound of other
        // cameras are not what the tracker is asked for.
        bool accept(const Frame& f) override { return f.isAudio() && f.audioChannel == camera; }
        int camera;
    };
    const Spot begin = scopes()[0].begin;
    const Spot end = scopes()[static_cast<std::size_t>(scopeCount() - 1)].end;
    readBuffer_.resize(playerBufferSize);
    walkThenRelease(tracker, [&] {
        attachTracker();
        tracker.setBuffer(readBuffer_.data(), static_cast<std::uint32_t>(readBuffer_.size()));
        SoundOf only(tracker, soundCamera);
        const Frame* f = tracker.open(true);
        if (begin.isValid()) {
            tracker.moveTo(begin, true);
            f = tracker.current(); // moveTo gives none across a gap but stands beyond it
        }
        // A bounded look: a range without that camera's sound is not walked to its end (the file's header
        // then waits as it would without the look).
        constexpr long kLookAhead = 1000000;
        // Frames skipped below count towards the limit too, including those before begin, so the
        // walk is bounded whatever the frames hold.
        long walked = 0;
        for (; f != nullptr && !isStopRequested() && walked < kLookAhead; f = tracker.next(), ++walked) {
            // A frame exactly at the end still belongs to the range; only a later one ends the
            // walk. With an end of 12:00:00, a frame of 12:00:00 is examined and one of 12:00:01
            // stops the loop.
            if (end.isValid() && end < f->time)
                break;
            if (begin.isValid() && f->time < begin)
                continue;
            if (!f->isAudio() || f->audioChannel != soundCamera || f->indexBad || f->dataBad)
                continue;
            // The pointer is fetched again and tested afresh, because loading the data can fail or
            // show damage that the index did not. Such a frame is passed over and the walk goes on
            // to the next.
            f = tracker.current(); // with its data
            if (f == nullptr || !tracker.dataLoaded() || f->dataBad || f->data == nullptr)
                continue;
            // The bytes are copied before the tracker and its buffer are let go. The data pointer
            // is then set to soundData_, so firstSound_ is usable only as long as soundData_ is
            // left unchanged.
            soundData_.assign(f->data, f->data + f->size);
            firstSound_.assign(*f);
            firstSound_.data = soundData_.data();
            break;
        }
    });
}

// Run by startSaving before the engine starts: a read fault left from an earlier export would
// otherwise end the new one at its first check. The lock guards lastRead_, which frame writes and
// readUntil reads.
void SaveVideoDlg::SourceWatch::watch() {
    group_.clearReadFaults();
    failed_ = false;
    std::lock_guard hold(lock_);
    lastRead_ = PackedTime::invalid();
}

PackedTime SaveVideoDlg::SourceWatch::readUntil() const {
    std::lock_guard hold(lock_);
    return lastRead_;
}

// Tells the engine of a read fault. failed_ then stays set until the next watch, so later calls
// return at the first test and do not report the same fault again.
void SaveVideoDlg::SourceWatch::check() {
    if (failed_.load() || !group_.readFault().happened)
        return;
    failed_ = true;
    engine_.sourceFailed();
}

bool SaveVideoDlg::SourceWatch::frame(const Frame& frame, bool isTarget, int verdict) {
    // A frame damaged in a whole clip is passed over; a read of the clip that failed (this frame's or
    // any other since Start) ends the export at the last frame read before it was seen.
    check();
    // The time moves on only with undamaged frames that have a valid time, and stands still once a
    // fault has been seen. The warning "could not be read after ..." therefore names the last good
    // frame, not one that came after the fault.
    if (!failed_.load() && !frame.indexBad && !frame.dataBad && frame.time.isValid()) {
        std::lock_guard hold(lock_);
        lastRead_ = frame.time.time;
    }
    return PipelineListener::frame(frame, isTarget, verdict);
}

void SaveVideoDlg::SourceWatch::outOfScope(int type) {
    // The walk may end early at a part that could not be read: that end is no end of the range.
    check();
    PipelineListener::outOfScope(type);
}

// As in outOfScope, the read fault is reported before the error is passed on, so the engine hears
// of the cause before its consequence.
void SaveVideoDlg::SourceWatch::error(const Exception& error) {
    check();
    PipelineListener::error(error);
}

// The controls are built and connected before initCodecControls fills them, so the values set
// there already reach their partners through the signals. setBusy comes after both, since it goes
// through widgets and codec flags that must exist by then.
SaveVideoDlg::SaveVideoDlg(QWidget* parent, AgentRunner& search, StorageGroup& group,
                           std::uint32_t recordedMask, int audioFormat, std::string clipPath)
    : QDialog(parent), search_(search), group_(group), recordedMask_(recordedMask), audioFormat_(audioFormat),
      clipPath_(std::move(clipPath)), playerBuffer_(playerBufferSize) {
    setObjectName(QStringLiteral("31000"));
    setWindowTitle(tr2(10097));
    recordedCount_ = std::popcount(recordedMask_);
    engine_.setListener(this);
    // The engine asks the player whether to stop, so a stop requested of the player also reaches
    // the engine.
    engine_.setStopCheck([this] { return player_.isStopRequested(); });
    sink_.setPlayer(&player_);
    listener_.setPlayer(&player_);
    player_.setListener(&listener_);
    // The result is kept, not acted on here: the dialog still opens when the player could not be
    // set up, and startSaving then does nothing.
    playerReady_ = player_.init(&search_, playerBuffer_.data(), playerBufferSize, true);
    player_.setChannels(0xFFFFFFFFu, -1);
    scopeFinder_.setReport(this);
    previewer_ = new PseudoPreviewer(this);
    buildControls();
    initCodecControls();
    setBusy(false);
    start_->setEnabled(false);
    audio_->setEnabled(false);
    connect(&quitSignal(), &QuitSignal::quitRequested, this, [this] { endForQuit(); });
}

// The engine is stopped first, while the player and the clip it is fed from are still there. Its
// listener, this dialog, is taken away last, after the search and the player have been let go.
SaveVideoDlg::~SaveVideoDlg() {
    engine_.stop();
    letGoOfClip();
    engine_.setListener(nullptr);
}

// Called from the destructor and, on a quit, earlier from endQuit; clipReleased_ makes the second
// call do nothing. The search agent is released before the player is cleaned up.
void SaveVideoDlg::letGoOfClip() {
    if (clipReleased_)
        return;
    clipReleased_ = true;
    search_.releaseAgent(&scopeFinder_, 5000);
    player_.cleanup();
}

// The way from the engine's and the search's callbacks to the dialog. What is captured must be
// held by value, as the callback's arguments may be gone when f runs, and f must test the dialog's
// state again.
void SaveVideoDlg::post(std::function<void()> f) {
    postTo(this, std::move(f));
}

// The ids given here are also used for lookup: enableControls finds the label and the unit of the
// size limit as "31099" and "31100". Changing those ids here would leave both enabled when the
// limit is off, without any error.
void SaveVideoDlg::buildControls() {
    auto* top = new QVBoxLayout(this);
    auto* range = new QGridLayout;
    const TimeRange recorded = group_.frameRange();
    auto picker = [&](int dateId, int timeId, PackedTime t, QDateEdit*& date, QTimeEdit*& time) {
        date = withId(new QDateEdit(dateOf(t), this), dateId);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setDateRange(QDate(1970, 1, 1), QDate(2033, 12, 31));
        time = withId(new QTimeEdit(timeOf(t), this), timeId);
        time->setDisplayFormat(QStringLiteral("AP hh:mm:ss"));
        zuro::typeBySection(date);
        zuro::typeBySection(time);
    };
    picker(31035, 31075, recorded.begin.time, fromDate_, fromTime_);
    picker(31037, 31076, recorded.end.time, toDate_, toTime_);
    range->addWidget(withId(new QLabel(labelled(10058), this), 31038), 0, 0);
    range->addWidget(fromDate_, 0, 1);
    range->addWidget(fromTime_, 0, 2);
    range->addWidget(withId(new QLabel(labelled(10059), this), 31039), 1, 0);
    range->addWidget(toDate_, 1, 1);
    range->addWidget(toTime_, 1, 2);
    top->addLayout(range);

    auto* cams = new QGridLayout;
    cams->addWidget(withId(new QLabel(labelled(10064), this), 31072), 0, 0);
    cams->addWidget(withId(new QLabel(tr2(10063), this), 31073), 0, 1);
    all_ = withId(new QCheckBox(this), 31074);
    cams->addWidget(all_, 1, 1);
    // The index of the highest recorded camera, or -1 when there is none. A mask of 0x13 has 27
    // leading zeros, which gives 4: the boxes of cameras 1 to 5 are shown, with 3 and 4 greyed
    // because their bits are not set.
    const int highest = recordedMask_ == 0 ? -1 : 31 - std::countl_zero(recordedMask_);
    for (int c = 0; c < 32; ++c) {
        auto* box = withId(new QCheckBox(this), 31002 + c);
        auto* number = withId(new QLabel(QString::number(c + 1), this), 31040 + c);
        box->setEnabled(recordedMask_ >> c & 1u);
        box->setVisible(c <= highest);
        number->setVisible(c <= highest);
        // Sixteen cameras to a band, and two grid rows to a band: the number above, its box below.
        // Camera index 17 is in the second band, so its number goes to row 2 and its box to row 3,
        // both in column 3.
        cams->addWidget(number, 2 * (c / 16), 2 + c % 16);
        cams->addWidget(box, 2 * (c / 16) + 1, 2 + c % 16);
        cameras_[static_cast<std::size_t>(c)] = box;
        // The signal is clicked, not toggled: it comes from the user only, so the camera boxes and
        // the "all" box can set each other by setChecked without calling back and forth. "All" is
        // ticked when as many cameras are chosen as were recorded.
        connect(box, &QCheckBox::clicked, this, [this] {
            all_->setChecked(std::popcount(selectedMask()) == recordedCount_);
            updateCameraDependents();
        });
    }
    // Only recorded cameras are set, so a greyed box never gets into selectedMask. The dependent
    // controls are updated once after the loop, when the whole selection stands.
    connect(all_, &QCheckBox::clicked, this, [this](bool on) {
        for (int c = 0; c < 32; ++c)
            if (recordedMask_ >> c & 1u)
                cameras_[static_cast<std::size_t>(c)]->setChecked(on);
        updateCameraDependents();
    });
    top->addLayout(cams);
    audio_ = withId(new QCheckBox(tr2(10103), this), 31104);
    top->addWidget(audio_);

    auto* group = withId(new QGroupBox(tr2(10109), this), 31085);
    auto* g = new QGridLayout(group);
    codecList_ = withId(new QComboBox(group), 31086);
    sizeList_ = withId(new QComboBox(group), 31095);
    g->addWidget(withId(new QLabel(labelled(10110), group), 31079), 0, 0);
    g->addWidget(codecList_, 0, 1, 1, 3);
    g->addWidget(withId(new QLabel(labelled(10111), group), 31084), 1, 0);
    g->addWidget(sizeList_, 1, 1, 1, 2);
    antiAlias_ = withId(new QCheckBox(tr2(10051), group), 31096);
    g->addWidget(antiAlias_, 1, 3);
    // Adds one row of label, slider and number box, and returns the last two through the reference
    // parameters. A unitId of 0 means that the row has no unit label.
    auto row = [&](int r, int labelId, int labelTextId, int sliderId, int editId, int unitId, int lo, int hi,
                   QSlider*& slider, QSpinBox*& edit) {
        g->addWidget(withId(new QLabel(labelled(labelTextId), group), labelId), r, 0);
        slider = withId(new QSlider(Qt::Horizontal, group), sliderId);
        slider->setRange(lo, hi);
        edit = withId(new QSpinBox(group), editId);
        edit->setRange(lo, hi);
        g->addWidget(slider, r, 1, 1, 2);
        if (unitId == 0) {
            g->addWidget(edit, r, 3);
        } else {
            // The unit beside its edit, within the edit's column.
            auto* withUnit = new QHBoxLayout;
            withUnit->setContentsMargins(0, 0, 0, 0);
            withUnit->addWidget(edit, 1);
            withUnit->addWidget(withId(new QLabel(tr2(unitId), group), unitId));
            g->addLayout(withUnit, r, 3);
        }
        // Slider and number box follow each other. This does not loop, because Qt emits
        // valueChanged only when the value really changes, and both have the same range, so
        // neither alters what the other sends.
        connect(slider, &QSlider::valueChanged, edit, &QSpinBox::setValue);
        connect(edit, &QSpinBox::valueChanged, slider, &QSlider::setValue);
    };
    row(2, 31082, 10112, 31087, 31089, 31092, 1, 1000, keySlider_, keyEdit_);
    row(3, 31083, 10113, 31088, 31090, 0, 1, 100, qualitySlider_, qualityEdit_);
    row(4, 31099, 10114, 31097, 31098, 31100, 10, 2000, sizeSlider_, sizeEdit_);
    limit_ = withId(new QCheckBox(tr2(10115), group), 31101);
    split_ = withId(new QCheckBox(tr2(10116), group), 31102);
    g->addWidget(limit_, 5, 1);
    g->addWidget(split_, 5, 2);
    top->addWidget(group);

    auto* prog = new QHBoxLayout;
    prog->addWidget(withId(new QLabel(labelled(10065), this), 31081));
    status_ = withId(new QLabel(this), 31080);
    percent_ = withId(new QLabel(this), 31078);
    bar_ = withId(new QProgressBar(this), 31001);
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    prog->addWidget(status_, 1);
    prog->addWidget(percent_);
    top->addLayout(prog);
    top->addWidget(bar_);
    auto* buttons = new QHBoxLayout;
    viewFrames_ = withId(new QCheckBox(tr2(10117), this), 31094);
    start_ = withId(new QPushButton(tr2(10066), this), 31077);
    close_ = withId(new QPushButton(tr2(10032), this), 2);
    start_->setAutoDefault(false);
    close_->setAutoDefault(false);
    buttons->addWidget(viewFrames_);
    buttons->addStretch();
    buttons->addWidget(start_);
    buttons->addWidget(close_);
    top->addLayout(buttons);

    connect(start_, &QPushButton::clicked, this, [this] { onStartStop(); });
    connect(close_, &QPushButton::clicked, this, [this] { reject(); });
    // The flags of the new codec are taken first, since enableControls reads them to decide which
    // of the codec's controls are usable.
    connect(codecList_, &QComboBox::currentIndexChanged, this, [this](int i) {
        takeCodecParams(i);
        enableControls();
    });
    connect(limit_, &QCheckBox::toggled, this, [this] { enableControls(); });
    connect(viewFrames_, &QCheckBox::toggled, this, [this](bool on) {
        engine_.showPreview(on);
        if (engine_.composer().isSetUp())
            engine_.setLivePreview(on);
    });
    connect(antiAlias_, &QCheckBox::toggled, this, [this](bool on) { engine_.setSmoothScaling(on); });
}

void SaveVideoDlg::initCodecControls() {
    codecs_.enumerate();
    codecList_->clear();
    int cursor = 1;
    // The item's data holds the codec's index in the low 16 bits, its temporal flag from bit 16
    // on, and kTakesQuality where the encoder has a quality setting. Index 3 with temporal 1 gives
    // 0x10003; startSaving masks it with 0xFFFF and gets 3 back. The index must travel with the
    // item, as the sort below changes the rows.
    while (const _codec_Info* e = codecs_.next(cursor))
        codecList_->addItem(QString::fromStdString(e->description),
                            (codec::aviEncoderTakesQuality(e->info.kind) ? kTakesQuality : 0) |
                                (e->temporal << 16) | e->index);
    codecList_->model()->sort(0);
    // Motion JPEG is chosen first: it keeps up with the recording, where the slowest encoders of the list
    // would take many times its length.
    int chosen = 0;
    // Runs after the sort, because chosen is a row number. With several matches the last one wins;
    // with none the first row stays chosen.
    for (int i = 0; i < codecList_->count(); ++i)
        if (codecList_->itemText(i).toLower().contains(QStringLiteral("mjpg")))
            chosen = i;
    codecList_->setCurrentIndex(codecList_->count() > 0 ? chosen : -1);
    sizeList_->clear();
    for (std::size_t i = 0; i < videoSizeTable.size(); ++i)
        sizeList_->addItem(QString::fromLatin1(videoSizeTable[i].label), static_cast<int>(i));
    // Sorting moves the labels away from their table order, so the table index is read back from
    // the item's data in startSaving, never from the row.
    sizeList_->model()->sort(0);
    const int vga = sizeList_->findText(QStringLiteral("640 x 480"), Qt::MatchStartsWith);
    sizeList_->setCurrentIndex(vga >= 0 ? vga : 0);
    keyEdit_->setValue(120);
    qualityEdit_->setValue(80);
    sizeEdit_->setValue(2000);
    viewFrames_->setChecked(true);
    antiAlias_->setChecked(true);
    limit_->setChecked(false);
    split_->setChecked(true);
    audio_->setChecked(false);
    // Called directly as well, because setCurrentIndex emits no signal when the row was already
    // the current one, and the flags would then not match the list.
    takeCodecParams(codecList_->currentIndex());
}

// With no item chosen both groups of controls count as usable. Otherwise bit 16 decides about the
// key frame interval and kTakesQuality about the quality: data of 0x10003 without that flag leaves
// the interval usable and greys the quality.
void SaveVideoDlg::takeCodecParams(int item) {
    const int data = item >= 0 ? codecList_->itemData(item).toInt() : 0;
    codecParamsEnabled_ = item < 0 || (data >> 16 & 1) != 0;
    qualityEnabled_ = item < 0 || (data & kTakesQuality) != 0;
}

// Bit c stands for the box labelled c + 1: cameras 1 and 4 ticked give binary 1001, which is 9.
// The shifted 1 is unsigned so that camera 32 can use the top bit.
std::uint32_t SaveVideoDlg::selectedMask() const {
    std::uint32_t m = 0;
    for (int c = 0; c < 32; ++c)
        if (cameras_[static_cast<std::size_t>(c)]->isChecked())
            m |= 1u << c;
    return m;
}

void SaveVideoDlg::updateCameraDependents() {
    const int n = std::popcount(selectedMask());
    // While an export runs the same button is Stop, so it must stay usable whatever the selection
    // is.
    start_->setEnabled(n >= 1 || busy_);
    audio_->setEnabled(!busy_ && n == 1);
    // Sound is for one camera: a greyed box for several is never a ticked one.
    if (n != 1)
        audio_->setChecked(false);
}

// Works out the state of the controls afresh from busy_, the limit box and the codec flags, so it
// can be called after a change to one of them. The camera part comes last and settles the start
// button and the sound box.
void SaveVideoDlg::enableControls() {
    const bool idle = !busy_;
    for (QWidget* w : std::initializer_list<QWidget*>{fromDate_, fromTime_, toDate_, toTime_, close_, all_})
        w->setEnabled(idle);
    for (int c = 0; c < 32; ++c)
        cameras_[static_cast<std::size_t>(c)]->setEnabled(idle && (recordedMask_ >> c & 1u));
    codecList_->setEnabled(idle);
    sizeList_->setEnabled(idle);
    antiAlias_->setEnabled(idle);
    limit_->setEnabled(idle);
    split_->setEnabled(idle && limit_->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{sizeSlider_, sizeEdit_, findChild<QWidget*>("31099"),
                                                      findChild<QWidget*>("31100")})
        if (w)
            w->setEnabled(idle && limit_->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{keySlider_, keyEdit_})
        w->setEnabled(idle && codecParamsEnabled_);
    for (QWidget* w : std::initializer_list<QWidget*>{qualitySlider_, qualityEdit_})
        w->setEnabled(idle && qualityEnabled_);
    updateCameraDependents();
}

// busy_ is set before enableControls, which reads it. The progress display is cleared on both
// changes, so an idle dialog shows nothing of the export that ended.
void SaveVideoDlg::setBusy(bool b) {
    busy_ = b;
    start_->setText(tr2(b ? 10067 : 10066));
    status_->clear();
    percent_->clear();
    bar_->setValue(0);
    enableControls();
}

void SaveVideoDlg::warn(int id) {
    messageSink().warning(this, tr2(10097), tr2(id));
}

// Expects at least one count that is not zero, which tellEnd makes sure of through any(). One
// picture and three sound blocks read "1 picture and 3 sound blocks"; a count of zero is not
// mentioned.
QString SaveVideoDlg::leftOutText(const SaveVideoMain::LeftOut& left) {
    QStringList parts;
    if (left.pictures != 0)
        parts << (left.pictures == 1 ? QStringLiteral("1 picture")
                                     : QStringLiteral("%1 pictures").arg(left.pictures));
    if (left.sound != 0)
        parts << (left.sound == 1 ? QStringLiteral("1 sound block")
                                  : QStringLiteral("%1 sound blocks").arg(left.sound));
    return QStringLiteral("Video saving ended. Left out of the video: %1 that the player plays in the range, "
                          "whose recorded times leap out of order or out of the range.")
        .arg(parts.join(QStringLiteral(" and ")));
}

void SaveVideoDlg::tellEnd(int id) {
    // Sound that was asked for and is not in the file is said beneath the end's own text.
    QString detail;
    switch (engine_.soundLoss()) {
    case SaveVideoMain::SoundLoss::None:
        break;
    case SaveVideoMain::SoundLoss::NoneRecorded:
        detail = QStringLiteral("The file has no sound: no sound of the camera was recorded in the range.");
        break;
    case SaveVideoMain::SoundLoss::NotStored:
        detail = QStringLiteral("The file has no sound: the recorder's sound could not be stored in it.");
        break;
    case SaveVideoMain::SoundLoss::Ended:
        detail = QStringLiteral("The sound ends early: the recorder's sound format changed in the range.");
        break;
    }
    // notDurableText begins with a line break so that it can follow other text. The break is cut
    // off here and put back only when a sentence about the sound stands before it.
    if (const QString durable = notDurableText(); !durable.isEmpty())
        detail += (detail.isEmpty() ? QString() : QStringLiteral("\n")) + durable.mid(1);
    // A range played whole but with frames left out is not said to be complete.
    const SaveVideoMain::LeftOut left = engine_.leftOut();
    const QString text = id == 10107 && left.any() ? leftOutText(left) : tr2(id);
    messageSink().notify(this, tr2(10097), text, MessageSink::Icon::Information, detail);
}

// Stop is posted instead of called, so the button's click has been dealt with before the question
// opens its own event loop.
void SaveVideoDlg::onStartStop() {
    if (busy_)
        post([this] { onSaveVideoStop(1); });
    else
        startSaving();
}

QString SaveVideoDlg::askTargetFile() {
    SaveTargetRequest r;
    r.caption = tr2(10097);
    r.filter = QStringLiteral("Save-Video Files (*.avi)");
    r.suffix = QStringLiteral("avi");
    r.typed = chooseTarget_;
    // A split export writes name_01.avi, name_02.avi and so on: an older series of that name is
    // replaced too, so the question names its files.
    // An export that never splits writes no member: it replaces none.
    const bool splits = !limit_->isChecked() || split_->isChecked();
    // What an older, longer series has past the new one's end is removed when the export ends.
    r.alsoReplacedMayBeRemoved = splits;
    // Called with the suffix already on the name. splits is captured by value, and it must agree
    // with what startSaving gives to setSplitFiles: with the limit off an export splits even when
    // the split box is not ticked.
    r.alsoReplaced = [splits](const QString& path) {
        QStringList files;
        if (!splits)
            return files;
        for (const std::string& f : SaveFileManager::existingSeries(path.toStdString()))
            files << QString::fromStdString(f);
        return files;
    };
    return chooseSaveTarget(this, r);
}

// The checks come before engine_.start, and a failed one returns with the dialog still idle. Clip
// bounds, target and free space are settled first, then the codec and the configuration, and only
// then is the export started.
void SaveVideoDlg::startSaving() {
    if (!playerReady_)
        return;
    PackedTime from = readDateTimePickers(fromDate_, fromTime_);
    PackedTime to = readDateTimePickers(toDate_, toTime_);
    if (from.isValid() && to.isValid() && to < from) {
        warn(10062);
        return;
    }
    const std::uint32_t mask = selectedMask();
    if (mask == 0)
        return;
    const TimeRange recorded = group_.frameRange();
    const bool whole = !from.isValid() && !to.isValid();
    // A missing bound, or one outside the recording, is moved to the recording's own, and the
    // pickers show the range really used. When neither picker can be read, this is skipped and the
    // whole clip is exported without a scope search.
    if (!whole) {
        if (!from.isValid() || from < recorded.begin.time)
            from = recorded.begin.time;
        if (!to.isValid() || recorded.end.time < to)
            to = recorded.end.time;
        showInPickers(from, fromDate_, fromTime_);
        showInPickers(to, toDate_, toTime_);
        // True when the range reaches the recording's end. With a recording that ends at 12:00:00,
        // an end of 12:00:00 gives true and 11:59:59 gives false; onScopesFound passes it to
        // scopeToPlay.
        toTheEnd_ = !(to < recorded.end.time);
        // The signed 64-bit difference also catches a range that lies outside the recording. For
        // 08:00 to 09:00 in a recording that begins at 10:00, the start was moved to 10:00 and the
        // end was not, so the difference is -3600 and the range is refused.
        if (static_cast<std::int64_t>(to.toUtcSeconds()) - from.toUtcSeconds() < 1) {
            warn(10062);
            return;
        }
    }
    const QString chosen = askTargetFile();
    if (chosen.isEmpty())
        return;
    targetPath_ = chosen.toStdString();
    // Never over the clip being exported or the running program.
    if (SaveFileManager::sameFile(targetPath_, clipPath_) ||
        SaveFileManager::sameFile(targetPath_, "/proc/self/exe")) {
        warn(10099);
        return;
    }
    SaveFileManager names;
    names.setPath(targetPath_);
    // A target without a folder part is written to the current directory, so the space is measured
    // at ".".
    if (freeSpaceForExport(names.folder().empty() ? std::string(".") : names.folder(), space_) <=
        minimumFreeSpace) {
        warn(10101);
        return;
    }
    const int sizeIndex = sizeList_->currentData().toInt();
    const VideoSizeEntry& size = videoSizeTable[static_cast<std::size_t>(
        sizeIndex >= 0 && sizeIndex < static_cast<int>(videoSizeTable.size()) ? sizeIndex : 9)];
    codecs_.setQuality(qualityEdit_->value());
    codecs_.setKeyFrameInterval(keyEdit_->value());
    // Only the low 16 bits are the codec's index; the flags above them are cut off. With nothing
    // chosen in the list, index 0 is selected.
    codecs_.select(codecList_->currentIndex() >= 0 ? codecList_->currentData().toInt() & 0xFFFF : 0);
    if (audio_->isChecked() && std::popcount(mask) != 1)
        audio_->setChecked(false);
    sink_.setIncludeAudio(audio_->isChecked());
    player_.setChannels(mask, -1);
    SaveVideoConfig c;
    c.cameraMask = mask;
    c.width = size.width;
    c.height = size.height;
    c.codecs = &codecs_;
    c.owner = previewer_;
    c.previewRect = Rect{0, 0, 320, 240};
    c.floating = true;
    c.showPreview = viewFrames_->isChecked();
    c.livePreview = viewFrames_->isChecked();
    c.withAudio = audio_->isChecked();
    c.audioFormat = static_cast<std::uint32_t>(audioFormat_);
    // Must come before the engine starts, so that only read faults of this export count.
    listener_.watch();
    // On failure the dialog has not become busy. A failure the engine reports through error still
    // reaches the user, because onSaveVideoFinished lets code 3 through in an idle dialog.
    if (!engine_.start(targetPath_, c))
        return;
    engine_.setTimeRange(recorded);
    engine_.setSmoothScaling(antiAlias_->isChecked());
    // The unit is 1024000 bytes. The highest setting, 2000, gives 2048000000, which fits in 32
    // bits; raising the box's upper limit needs a check against that.
    engine_.setSizeLimit(limit_->isChecked() ? static_cast<std::uint32_t>(sizeEdit_->value()) * 1024000u
                                             : SaveVideoMain::kDefaultSizeLimit);
    engine_.setSplitFiles(limit_->isChecked() ? split_->isChecked() : true);
    // Set before playback or the search begins, since the handlers of their reports do nothing
    // while busy_ is false.
    setBusy(true);
    if (whole) {
        player_.goFirst();
    } else {
        scopeFinder_.requestedFrom = scopeFinder_.searchFrom = from;
        scopeFinder_.requestedTo = scopeFinder_.searchTo = to;
        // Only the chosen cameras' pictures make a scope worth saving.
        scopeFinder_.setCameras(mask);
        // The sound box can be ticked here only with a single camera, so the mask has one bit and
        // its position is the camera: a mask of 4 gives 2. -1 turns the look for sound off.
        scopeFinder_.soundCamera = audio_->isChecked() ? std::countr_zero(mask) : -1;
        // Set before the agent runs: onScopesFound drops a result that arrives while this is
        // false.
        searching_ = true;
        search_.startAgent(&scopeFinder_);
    }
}

// The scopes are copied here, since the pointer is the search's and need not hold until the posted
// call runs. A negative count is taken as none.
void SaveVideoDlg::scopesFound(const TimeRange* scopes, int count, bool stopped) {
    std::vector<TimeRange> list;
    if (!stopped)
        list.assign(scopes, scopes + std::max(0, count));
    post([this, list = std::move(list), stopped] {
        if (!stopped) {
            onScopesFound(list);
            return;
        }
        // A search cut short found nothing to save: the dialog is idle again and the file made at the
        // start, which holds no picture yet, goes.
        if (busy_ && searching_)
            stopSaving(true);
    });
}

// A failed search is treated like one without a result: the empty list leads to
// onSaveVideoStop(0), which deletes the file and warns.
void SaveVideoDlg::scopeSearchFailed(const Exception&) {
    post([this] { onScopesFound({}); });
}

// Drops a result that comes after the export was stopped, or a second one for the same search.
// Otherwise the player gets the span made from the first and last scopes, and everything the
// engine must know is set before goFirst starts the playback.
void SaveVideoDlg::onScopesFound(std::vector<TimeRange> scopes) {
    if (!busy_ || !searching_)
        return;
    searching_ = false;
    if (scopes.empty()) {
        onSaveVideoStop(0);
        return;
    }
    const TimeRange range = SaveVideoMain::scopeToPlay(scopes.front(), scopes.back(), toTheEnd_);
    player_.setScope(range);
    // The file's header then waits for nothing: its audio stream takes the range's first sound.
    if (scopeFinder_.hasFirstSound())
        engine_.expectSound(scopeFinder_.firstSound());
    // A range with an open end has no length to measure progress against, so the engine is given
    // the recording's end instead.
    engine_.setTimeRange(range.end.isValid() ? range : TimeRange(range.begin, group_.frameRange().end));
    player_.goFirst();
}

// The one place that ends a running export. The player is paused first, then the engine stops, and
// the dialog turns idle last, so that a new export can't be started before the old one is closed.
void SaveVideoDlg::stopSaving(bool deleteFile) {
    searching_ = false;
    if (isPlayCommand(player_.currentCommand()))
        player_.pause(false);
    // A file not kept is discarded while still open, so an older file of its name stays as it was.
    engine_.stop(!deleteFile);
    if (deleteFile)
        engine_.deleteCurrentFile();
    setBusy(false);
}

// Code 1 is the user's wish to stop and is confirmed first. Codes 0 and 2 mean that there was
// nothing to save: the file is deleted and the user is told. Other codes stop and keep the file.
void SaveVideoDlg::onSaveVideoStop(int code) {
    if (!busy_)
        return;
    switch (code) {
    case 1:
        askToStop();
        return;
    case 2:
        stopSaving(true);
        warn(10069);
        return;
    case 0:
        // No scope of real recording in the range: the file made at the start holds nothing.
        stopSaving(true);
        warn(10069);
        return;
    default:
        stopSaving(false);
        return;
    }
}

void SaveVideoDlg::askToStop() {
    if (asking_)
        return;
    // The writer waits for the answer (an end it reported before is handled once the question is
    // answered: the file is what that end says).
    engine_.hold(true);
    // The question runs an event loop, so posted ends still arrive while it is open. This flag
    // makes onSaveVideoFinished collect them in endsWhileAsking_, and keeps a quit from opening a
    // second question.
    asking_ = true;
    const MessageSink::Answer answer = messageSink().question(this, tr2(10097), tr2(10104), false);
    asking_ = false;
    std::vector<std::pair<int, int>> ends;
    // The swap empties the member, so the next question starts without old ends. Below, an
    // immediate quit comes first, then an end that was already reported, and only then the user's
    // answer.
    ends.swap(endsWhileAsking_);
    if (quitRequested()) {
        quitNow();
        return;
    }
    if (!ends.empty() || !busy_) {
        // asking_ is false again by now, otherwise these ends would be collected once more. They
        // are handled in the order they came; after the first has made the dialog idle, only
        // errors are still shown.
        engine_.hold(false);
        for (const auto& [c, d] : ends)
            onSaveVideoFinished(c, d);
    } else if (answer == MessageSink::Answer::Yes) {
        keepPartial();
    } else if (quitAsked_) {
        // No to the quit's question: nothing of this export stays (an older file of its name is kept).
        stopSaving(true);
    } else {
        engine_.hold(false);
    }
    // quitAsked_ may have been set while the question was open, so it is read after the answer has
    // been carried out.
    if (quitAsked_)
        endQuit();
}

// stopSaving must run first, since lastClosed describes the file it closes. The texts begin with a
// line break, which is cut off where they stand alone.
void SaveVideoDlg::keepPartial() {
    stopSaving(false);
    // The partial file is ended as it is closed: a close that fails is told; else how long it plays.
    const ClosedFile& closed = engine_.lastClosed();
    if (closed.error != 0)
        messageSink().warning(this, tr2(10097),
                              tr2(isNoSpace(closed.error) ? 10101 : 10100) + QStringLiteral("\n") +
                                  failureText(closed.error, closed.path) + keptText());
    else if (const QString kept = keptText(); !kept.isEmpty())
        messageSink().notify(this, tr2(10097), kept.mid(1), MessageSink::Icon::Information, QString());
}

// Ends at once, without a question. If something already has the current file's name, that stays
// and the new file is dropped; if the name is free, the partial video is kept. The path is looked
// up before stopSaving ends the export, and lstat also counts a link whose target is gone.
void SaveVideoDlg::quitNow() {
    if (busy_) {
        const std::string current = engine_.files().currentPath();
        struct stat st {};
        const bool older = !current.empty() && ::lstat(current.c_str(), &st) == 0;
        stopSaving(older);
    }
    endQuit();
}

void SaveVideoDlg::endQuit() {
    // The main window closes next and closes the clip, before this dialog goes: it lets go of it first.
    letGoOfClip();
    done(kQuitResult);
}

// quitRequested() true means no more questions. Otherwise the user is asked once, and quitAsked_
// makes a repeated signal do nothing. With a question already open only the flag is set, and
// askToStop finishes the quit after the answer.
void SaveVideoDlg::endForQuit() {
    if (quitRequested()) {
        quitNow();
        return;
    }
    if (quitAsked_)
        return;
    if (busy_) {
        quitAsked_ = true;
        // Stop's question, when it is open, is the quit's too: its answer ends the export either way.
        if (!asking_)
            askToStop();
        return;
    }
    // Idle: the dialog closes, unless a box of its own is open over it (the user answers that first).
    if (QApplication::activeModalWidget() == this) {
        quitAsked_ = true;
        endQuit();
    }
}

void SaveVideoDlg::onSaveVideoFinished(int code, int detail) {
    if (asking_) {
        endsWhileAsking_.emplace_back(code, detail);
        return;
    }
    // An error is shown also when the start itself failed (the dialog is not busy then); an end that
    // arrives after the user stopped is not.
    if (!busy_ && code != 3)
        return;
    if (busy_)
        stopSaving(code == SaveVideoMain::kNoPicture);
    static constexpr int errorTexts[] = {10102, 10098, 10099, 10105, 10106, 10100};
    // The failure is taken out and cleared, so that a later end can't show the path or cause of an
    // earlier one.
    const ArkSaverException failure = lastError_;
    lastError_ = ArkSaverException{};
    switch (code) {
    case 0:
    case 4: // the sound was switched off: said beneath the text
        tellEnd(10107);
        break;
    case 1:
        tellEnd(10108);
        break;
    case SaveVideoMain::kNoPicture:
        // Nothing of the chosen cameras in the range: the engine deleted the file.
        warn(10069);
        break;
    case 2:
        // The export ended early: what was kept of the file is told with the cause.
        messageSink().warning(this, tr2(10097), tr2(10101) + keptText());
        break;
    case SaveVideoMain::kSourceFailed: {
        const PackedTime t = listener_.readUntil();
        const QString what =
            t.isValid() ? QStringLiteral("The clip could not be read after %1.").arg(recordedTimeText(t))
                        : QStringLiteral("The clip could not be read.");
        messageSink().warning(this, tr2(10097), what + keptText());
        break;
    }
    case 3:
        // detail is the index into errorTexts, whose six entries make 0 to 5 the valid values.
        // Other values are not shown.
        if (detail >= 0 && detail <= 5) {
            QString text = tr2(errorTexts[detail]);
            if (failure.avError != 0 || !failure.path.empty())
                text += QStringLiteral("\n") + failureText(failure.avError, failure.path);
            // A file that was being written when it failed: what is left of it.
            if (detail == ArkSaverException::kUnknown)
                text += keptText();
            messageSink().warning(this, tr2(10097), text);
        }
        break;
    default:
        break;
    }
}

void SaveVideoDlg::progress(std::uint8_t percent) {
    post([this, percent] {
        if (!busy_)
            return;
        bar_->setValue(percent);
        percent_->setText(QStringLiteral("%1%").arg(percent));
    });
}

void SaveVideoDlg::written(std::uint32_t bytes, std::uint32_t seconds) {
    post([this, bytes, seconds] {
        if (!busy_)
            return;
        std::uint32_t h = 0, m = 0, s = 0;
        zuro::secondsToHms(seconds, h, m, s);
        // Megabytes are counted as 1048576 bytes: 5242880 bytes are shown as 5.00 MB.
        status_->setText(QString::asprintf("write %.2f MB - %02u:%02u:%02u", bytes / 1048576.0, h, m, s));
    });
}

// The failure is stored in the same posted call that handles it, so text and code belong together.
// If a question is open, the code is collected and lastError_ waits with it until the answer.
void SaveVideoDlg::error(const ArkSaverException& e) {
    post([this, e] {
        lastError_ = e;
        onSaveVideoFinished(3, e.code);
    });
}

// With both parts the text reads "file: cause."; when one is missing, the other stands alone, so
// no stray colon is shown.
QString SaveVideoDlg::failureText(int avError, const std::string& path) {
    const QString file = QString::fromStdString(path);
    const QString cause = QString::fromStdString(describeFailure(avError));
    if (cause.isEmpty())
        return file;
    return file.isEmpty() ? cause : QStringLiteral("%1: %2.").arg(file, cause);
}

QString SaveVideoDlg::notDurableText() const {
    const ClosedFile& c = engine_.notDurable();
    if (c.folderSyncError == 0)
        return {};
    return QStringLiteral("\n%1 is in place, but its folder could not be made durable (%2); until the system "
                          "writes the folder, a power loss may undo it.")
        .arg(QString::fromStdString(c.path), QString::fromLocal8Bit(std::strerror(c.folderSyncError)));
}

// Says what became of the file last closed, and is empty when there was none. The text begins with
// a line break, ready to follow a message. A length of 12.34 seconds is given as 12.3.
QString SaveVideoDlg::keptText() const {
    const ClosedFile& c = engine_.lastClosed();
    switch (c.kind) {
    case ClosedFile::Complete:
    case ClosedFile::Partial:
        return QStringLiteral("\nA partial video of %1 seconds was kept: %2")
                   .arg(QString::number(c.seconds, 'f', 1), QString::fromStdString(c.path)) +
               notDurableText();
    case ClosedFile::Removed:
        return QStringLiteral("\nNothing of %1 could be kept: the file was deleted.")
            .arg(QString::fromStdString(c.path));
    case ClosedFile::None:
        break;
    }
    return {};
}

void SaveVideoDlg::finished(int code) {
    post([this, code] { onSaveVideoFinished(code, 0); });
}

void SaveVideoDlg::nothingToPlay() {
    post([this] { onSaveVideoStop(2); });
}

// Return and Enter are swallowed so that they don't start or close anything from within a field.
// Escape closes the dialog only when it is idle; during an export it has no effect.
void SaveVideoDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        return;
    if (e->key() == Qt::Key_Escape) {
        if (!busy_)
            QDialog::reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

// A busy dialog refuses to close and asks whether to stop instead. The question is posted, so the
// close event has been answered before it opens.
void SaveVideoDlg::closeEvent(QCloseEvent* e) {
    if (busy_) {
        e->ignore();
        post([this] { onSaveVideoStop(1); });
        return;
    }
    QDialog::closeEvent(e);
}

// Reached from the close button and from Qt's own ways of dismissing a dialog; during an export it
// becomes the same question as Stop.
void SaveVideoDlg::reject() {
    if (busy_) {
        post([this] { onSaveVideoStop(1); });
        return;
    }
    QDialog::reject();
}

} // namespace Vorel::savevideo
