#include "app/ReelcastDlg.h"

#include "app/CAboutDlg.h"
#include "app/MainWindowRunner.h"
#include "app/MessageSink.h"
#include "app/QueuedCall.h"
#include "app/SaveTarget.h"
#include "app/ToolDialog.h"
#include "app/ZuroWidgets.h"
#include "foundation/AgentRunner.h"
#include "foundation/Exception.h"
#include "foundation/HandOver.h"
#include "foundation/PackedTime.h"
#include "foundation/TimeSpan.h"
#include "foundation/Trace.h"
#include "media/model/StringTable.h"
#include "platform/FreeSpace.h"
#include "storage/model/StorageGroup.h"
#include "storage/reelcast/PasswordRecord.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QThread>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <QTimer>
#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

namespace Vorel::clipextractor {

namespace {

constexpr uint32_t kFallbackCapacity = 1048576;
// How long a quit waits for the job to end (the program is to end within 2 s of the signal).
constexpr uint32_t kQuitWaitMs = 1500;
// How often a stop or a quit looks whether the worker let go of a job that ended without a report.
constexpr int kQuitLookMs = 10;

QString caption() {
    return tr2(10070);
}

PackedTime packedOf(const QDate& d, const QTime& t) {
    if (!d.isValid() || !t.isValid() ||
        !PackedTime::isValidDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()))
        return PackedTime::invalid();
    return PackedTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

bool printableAscii(const QString& text) {
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    return true;
}

void wipeLine(QLineEdit* edit) {
    const auto n = edit->text().size();
    if (n > 0)
        edit->setText(QString(n, QChar(' ')));
    edit->clear();
}

} // namespace

// ---- scope list ----

QString ReelcastScopeListDlg::lineText(int number, const TimeRange& scope) {
    return QString::fromStdString(reelcastScopeLine(number, scope));
}

ReelcastScopeListDlg::ReelcastScopeListDlg(QWidget* parent, const TimeRange* scopes, int count)
    : QDialog(parent) {
    setObjectName("30001");
    setWindowTitle(caption());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(withId(new QLabel(tr2(10057), this), 30091));
    list_ = withId(new QListWidget(this), 30085);
    for (int i = 0; i < count; ++i)
        list_->addItem(lineText(i + 1, scopes[i]));
    // The line shown as current is the choice: the list opens on its first line, chosen.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { selectedIndex = row; });
    list_->setCurrentRow(count > 0 ? 0 : -1);
    layout->addWidget(list_);
    auto* buttons = new QHBoxLayout;
    auto* ok = withId(new QPushButton(tr2(10030), this), 1);
    auto* cancel = withId(new QPushButton(tr2(10031), this), 2);
    ok->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// ---- password ----

ReelcastPasswordDlg::ReelcastPasswordDlg(QWidget* parent, const QString& password) : QDialog(parent) {
    setObjectName("30002");
    setWindowTitle(tr2(10052));
    auto* layout = new QGridLayout(this);
    auto makeEdit = [this](int id) {
        auto* e = withId(new QLineEdit(this), id);
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(int(PasswordRecord::maxLength));
        return e;
    };
    edit_ = makeEdit(30003);
    confirm_ = makeEdit(30005);
    edit_->setText(password);
    layout->addWidget(withId(new QLabel(tr2(10052) + ":", this), 30006), 0, 0);
    layout->addWidget(edit_, 0, 1);
    layout->addWidget(withId(new QLabel(tr2(10053) + ":", this), 30007), 1, 0);
    layout->addWidget(confirm_, 1, 1);
    auto* note = new QLabel(QStringLiteral("The player asks for this password before it opens the export. "
                                           "The recorded data is not encrypted."),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    auto* ok = withId(new QPushButton(tr2(10030), this), 1);
    auto* cancel = withId(new QPushButton(tr2(10031), this), 2);
    ok->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons, 3, 0, 1, 2);
    connect(ok, &QPushButton::clicked, this, &ReelcastPasswordDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

ReelcastPasswordDlg::~ReelcastPasswordDlg() {
    wipeLine(edit_);
    wipeLine(confirm_);
}

void ReelcastPasswordDlg::accept() {
    if (edit_->text() != confirm_->text()) {
        messageSink().warning(this, tr2(10052), tr2(10056));
        return;
    }
    if (!printableAscii(edit_->text())) {
        messageSink().information(this, tr2(10052),
                                  QStringLiteral("A password holds at most 15 characters: letters, digits, "
                                                 "spaces and the punctuation of the English keyboard."));
        return;
    }
    QDialog::accept();
}

std::string ReelcastPasswordDlg::takePassword() {
    QByteArray bytes = edit_->text().toLatin1();
    std::string text(bytes.constData(), std::size_t(bytes.size()));
    wipeSecret(bytes.data(), std::size_t(bytes.size()));
    wipeLine(edit_);
    wipeLine(confirm_);
    return text;
}

// ---- scope finder ----

void ReelcastDlg::ClipScopeFinder::searchFunc() {
    found_ = ReelcastScopes();
    if (StorageGroup* group = storageGroup(); group != nullptr)
        found_ = resolveReelcastRange(*group, from, to, [this] { return isStopRequested(); });
    else
        found_.refusal = 10068;
    found_.stopped = found_.stopped || isStopRequested();
}

void ReelcastDlg::ClipScopeFinder::onEnd() {
    if (owner != nullptr)
        owner->onScopesFound(found_.scopes.data(), int(found_.scopes.size()), found_.stopped, token.load());
}

// ---- the dialog ----

ReelcastDlg::ReelcastDlg(QWidget* parent, uint32_t recordedMask, const ReelcastClipInfo& sourceInfo,
                         const std::string& sourcePath, AgentRunner& search, Hooks hooks)
    : QDialog(parent), search_(search), hooks_(std::move(hooks)), sourcePath_(sourcePath),
      recordedMask_(recordedMask) {
    job_ = std::make_unique<ReelCaster>(sourceInfo, hooks_.ownProgram, hooks_.fileOps);
    job_->setListener(this);
    job_->targetKind = 5;
    job_->protectFile(sourcePath_);
    job_->setMessageBox([this](const std::string& text) {
        const QString shown = QString::fromStdString(text);
        onUi([this, shown] { messageSink().warning(this, caption(), shown); });
    });
    finder_.owner = this;
    buildControls();
    initDialog();
    connect(&quitSignal(), &QuitSignal::quitRequested, this, [this] { endForQuit(); });
}

ReelcastDlg::~ReelcastDlg() {
    // The worker may still hold the finder or the job (a stop that timed out): wait it out.
    finder_.owner = nullptr;
    if (!releaseAgents()) {
        search_.releaseAgent(&finder_, 0);
        search_.releaseAgent(job_.get(), 0);
    }
    job_->setListener(nullptr);
    wipeSecret(passwordDigest_.data(), passwordDigest_.size());
}

void ReelcastDlg::setModel(uint16_t code, uint32_t variant) {
    modelCode_ = code;
    job_->modelCode = code;
    job_->modelVariant = variant;
    initDialog();
}

void ReelcastDlg::setIncludeTextIn(bool on) {
    includeTextIn_ = on;
    initDialog();
}

QString ReelcastDlg::stepText() const {
    return stepLabel_->text();
}

void ReelcastDlg::buildControls() {
    setObjectName("30000");
    setWindowTitle(caption());
    setWindowIcon(QIcon(QPixmap::fromImage(CAboutDlg::programIcon(16))));
    auto* layout = new QGridLayout(this);
    int row = 0;
    layout->addWidget(withId(new QLabel(tr2(10058) + ":", this), 30044), row, 0);
    fromDate_ = withId(new QDateEdit(this), 30041);
    fromTime_ = withId(new QTimeEdit(this), 30081);
    layout->addWidget(fromDate_, row, 1);
    layout->addWidget(fromTime_, row, 2);
    ++row;
    layout->addWidget(withId(new QLabel(tr2(10059) + ":", this), 30045), row, 0);
    toDate_ = withId(new QDateEdit(this), 30043);
    toTime_ = withId(new QTimeEdit(this), 30082);
    layout->addWidget(toDate_, row, 1);
    layout->addWidget(toTime_, row, 2);
    for (QDateEdit* d : {fromDate_, toDate_}) {
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
    }
    for (QTimeEdit* t : {fromTime_, toTime_})
        t->setDisplayFormat(QStringLiteral("AP hh:mm:ss"));
    for (QDateTimeEdit* field : std::initializer_list<QDateTimeEdit*>{fromDate_, toDate_, fromTime_, toTime_})
        zuro::typeBySection(field);
    ++row;
    layout->addWidget(withId(new QLabel(tr2(10064) + ":", this), 30078), row, 0);
    auto* grid = new QGridLayout;
    grid->addWidget(withId(new QLabel(tr2(10063), this), 30079), 0, 0);
    all_ = withId(new QCheckBox(this), 30080);
    grid->addWidget(all_, 1, 0);
    for (int i = 0; i < cameraSlots; ++i) {
        cameraLabels_[i] = withId(new QLabel(QString::number(i + 1), this), 30046 + i);
        cameras_[i] = withId(new QCheckBox(this), 30008 + i);
        const int r = (i / 16) * 2;
        grid->addWidget(cameraLabels_[i], r, 1 + i % 16, Qt::AlignHCenter);
        grid->addWidget(cameras_[i], r + 1, 1 + i % 16, Qt::AlignHCenter);
        connect(cameras_[i], &QCheckBox::clicked, this, [this] { onCameraBox(); });
    }
    layout->addLayout(grid, row, 1, 1, 2);
    ++row;
    textIn_ = withId(new QCheckBox(tr2(10071), this), 30088);
    savePassword_ = withId(new QCheckBox(tr2(10072), this), 30089);
    savePassword_->setToolTip(QStringLiteral("The player asks for the password before it opens the export; "
                                             "the recorded data is not encrypted."));
    passwordButton_ = withId(new QPushButton(tr2(10052), this), 30090);
    layout->addWidget(textIn_, row, 1);
    ++row;
    layout->addWidget(savePassword_, row, 1);
    layout->addWidget(passwordButton_, row, 2);
    ++row;
    layout->addWidget(withId(new QLabel(tr2(10065) + ":", this), 30087), row, 0);
    stepLabel_ = withId(new QLabel(this), 30086);
    sizeLabel_ = withId(new QLabel(this), 30084);
    layout->addWidget(stepLabel_, row, 1);
    layout->addWidget(sizeLabel_, row, 2);
    ++row;
    bar_ = withId(new QProgressBar(this), 30004);
    bar_->setRange(0, 100);
    layout->addWidget(bar_, row, 0, 1, 3);
    ++row;
    auto* buttons = new QHBoxLayout;
    startStop_ = withId(new QPushButton(tr2(10066), this), 30083);
    startStop_->setDefault(true);
    close_ = withId(new QPushButton(tr2(10032), this), 2);
    buttons->addStretch();
    buttons->addWidget(startStop_);
    buttons->addWidget(close_);
    layout->addLayout(buttons, row, 0, 1, 3);

    connect(all_, &QCheckBox::clicked, this, [this] { onAllCameras(); });
    connect(textIn_, &QCheckBox::clicked, this, [this] { includeTextIn_ = textIn_->isChecked(); });
    connect(savePassword_, &QCheckBox::clicked, this, [this] { onUsePassword(); });
    connect(passwordButton_, &QPushButton::clicked, this, [this] { onPasswordButton(); });
    connect(startStop_, &QPushButton::clicked, this, [this] { onStartStop(); });
    connect(close_, &QPushButton::clicked, this, [this] { reject(); });
}

void ReelcastDlg::initDialog() {
    textInOffered_ = !(modelCode_ >= 142 && modelCode_ <= 144) && includeTextIn_;
    textIn_->setVisible(textInOffered_);
    all_->setChecked(true);
    recordedCount_ = 0;
    int highest = -1;
    for (int i = 0; i < cameraSlots; ++i)
        if (recordedMask_ >> i & 1u)
            highest = i;
    for (int i = 0; i < cameraSlots; ++i) {
        const bool recorded = (recordedMask_ >> i & 1u) != 0;
        cameras_[i]->setChecked(recorded);
        cameras_[i]->setEnabled(recorded);
        recordedCount_ += recorded ? 1 : 0;
        cameras_[i]->setVisible(i <= highest);
        cameraLabels_[i]->setVisible(i <= highest);
    }
    StorageGroup* group = search_.storageGroup();
    const TimeRange range = group != nullptr ? group->frameRange() : TimeRange();
    auto show = [](QDateEdit* d, QTimeEdit* t, const Spot& s) {
        if (!s.isValid())
            return;
        d->setDate(QDate(s.time.year(), s.time.month(), s.time.day()));
        t->setTime(QTime(s.time.hour(), s.time.minute(), s.time.second()));
    };
    show(fromDate_, fromTime_, range.begin);
    show(toDate_, toTime_, range.end);
    setBusy(false);
    textIn_->setChecked(includeTextIn_);
    savePassword_->setChecked(usePassword_);
    passwordButton_->setEnabled(usePassword_);
}

void ReelcastDlg::setBusy(bool b) {
    startStop_->setText(tr2(b ? 10067 : 10066));
    startStop_->setEnabled(true);
    enableInputs(!b);
    sizeLabel_->clear();
    stepLabel_->clear();
    bar_->setValue(0);
    busy_ = b;
    if (!b)
        onCameraBox();
}

void ReelcastDlg::enableInputs(bool e) {
    for (QWidget* w : std::initializer_list<QWidget*>{fromDate_, toDate_, fromTime_, toTime_, close_, all_,
                                                      textIn_, savePassword_})
        w->setEnabled(e);
    for (int i = 0; i < cameraSlots; ++i)
        if (recordedMask_ >> i & 1u)
            cameras_[i]->setEnabled(e);
    passwordButton_->setEnabled(e && usePassword_);
}

void ReelcastDlg::onStartStop() {
    if (busy_) {
        post([this] { onReelcastStop(1); });
        return;
    }
    clearUnusedPassword();
    startExport();
}

void ReelcastDlg::onAllCameras() {
    for (int i = 0; i < cameraSlots; ++i)
        if (recordedMask_ >> i & 1u)
            cameras_[i]->setChecked(all_->isChecked());
    startStop_->setEnabled(all_->isChecked());
}

void ReelcastDlg::onCameraBox() {
    int checked = 0;
    for (int i = 0; i < cameraSlots; ++i)
        if (cameras_[i]->isChecked())
            ++checked;
    all_->setChecked(checked == recordedCount_);
    if (!busy_)
        startStop_->setEnabled(checked > 0);
}

void ReelcastDlg::onUsePassword() {
    usePassword_ = savePassword_->isChecked();
    passwordButton_->setEnabled(usePassword_);
}

void ReelcastDlg::onPasswordButton() {
    if (!usePassword_)
        return;
    ReelcastPasswordDlg dlg(this, QString());
    const int result = hooks_.runPassword ? hooks_.runPassword(dlg) : dlg.exec();
    hasPassword_ = false;
    if (result == QDialog::Accepted) {
        std::string text = dlg.takePassword();
        if (!text.empty()) {
            // Only the digest is kept; the text is wiped at once.
            PasswordRecord hashed;
            hashed.setDigest(text);
            passwordDigest_ = hashed.digest;
            hasPassword_ = true;
        }
        wipeSecret(text.data(), text.size());
    }
    clearUnusedPassword();
}

void ReelcastDlg::clearUnusedPassword() {
    if (hasPassword_)
        return;
    // Unused means off: a set flag with the digest of the empty text would lock the export with "".
    savePassword_->setChecked(false);
    usePassword_ = false;
    passwordButton_->setEnabled(false);
}

uint32_t ReelcastDlg::capacityFor() const {
    const uint32_t free =
        hooks_.freeSpace ? hooks_.freeSpace(targetFolder_) : freeSpaceForExport(targetFolder_);
    return free == 0 ? kFallbackCapacity : free;
}

bool ReelcastDlg::releaseAgents(uint32_t limitMs) {
    const bool a = !search_.holdsAgent(&finder_) || search_.releaseAgent(&finder_, limitMs);
    const bool b = !search_.holdsAgent(job_.get()) || search_.releaseAgent(job_.get(), limitMs);
    return a && b;
}

void ReelcastDlg::startExport() {
    // A search or job still winding down from the last run is let go first.
    if (!releaseAgents()) {
        messageSink().information(this, caption(),
                                  QStringLiteral("The last export is still stopping. Please "
                                                 "try again in a moment."));
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        setReelcastAnswers(*job_, usePassword_ ? &passwordDigest_ : nullptr, includeTextIn_ && textInOffered_,
                           std::string());
    }
    PackedTime from = packedOf(fromDate_->date(), fromTime_->time());
    PackedTime to = packedOf(toDate_->date(), toTime_->time());
    if (from.isValid() && to.isValid() && to < from) {
        showWarning(10062);
        return;
    }
    selectedMask_ = 0;
    for (int i = 0; i < cameraSlots; ++i)
        if (cameras_[i]->isChecked())
            selectedMask_ |= 1u << i;
    StorageGroup* group = search_.storageGroup();
    const TimeRange recorded = group != nullptr ? group->frameRange() : TimeRange();

    // The suffix is added before anything is checked, so the replace question names the file replaced.
    SaveTargetRequest request;
    request.caption = caption();
    request.filter = QStringLiteral("Reel-Cast File (*.exe)");
    request.suffix = QStringLiteral("exe");
    request.typed = hooks_.askTargetFile;
    // The open clip or this program, under its own name or another (a link, ".."), is never replaced or
    // deleted: refused before the replace question.
    request.refused = [this](const QString& name) {
        const std::string path = name.toStdString();
        if (path != sourcePath_ && !job_->isProtected(path))
            return false;
        messageSink().warning(this, caption(),
                              QStringLiteral("The Reel-Cast file cannot replace the clip that is open or "
                                             "this program. Please choose another file."));
        return true;
    };
    const QString chosen = chooseSaveTarget(this, request);
    if (chosen.isEmpty())
        return;
    const std::string path = chosen.toStdString();
    namespace fs = std::filesystem;
    targetPath_ = path;
    targetFolder_ = fs::path(path).parent_path().string();
    if (targetFolder_.empty())
        targetFolder_.assign(1, '.');
    // A file of that name is kept until the job's new file is complete and takes its place.

    jobEndReported_ = false;
    failureShown_ = false;
    completedShown_ = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        lastMeasuredMb_ = -1;
    }
    if (!from.isValid() && !to.isValid()) {
        beginReelcastMeasure(*job_, group, recorded, selectedMask_, capacityFor());
        ++runToken_;
        search_.startAgent(job_.get());
        setBusy(true);
        return;
    }
    if (group == nullptr || !boundToRecording(*group, from, to)) {
        showWarning(10062);
        return;
    }
    finder_.from = from;
    finder_.to = to;
    finder_.token = ++runToken_;
    search_.startAgent(&finder_);
    setBusy(true);
}

void ReelcastDlg::onScopesFound(const TimeRange* scopes, int count, bool stopped, uint64_t token) {
    // A search that was stopped, or that belongs to an earlier run, never starts the job.
    if (stopped || token != runToken_.load())
        return;
    int index = 0;
    if (count <= 0) {
        onUi([this] { showInfo(10068); });
        post([this] { onReelcastStop(0); });
        return;
    }
    if (count > 1) {
        // The list owns what it shows and where the choice goes (a quit stops waiting for it).
        auto lines = std::make_shared<std::vector<TimeRange>>(scopes, scopes + count);
        auto chosen = std::make_shared<std::atomic<int>>(-1);
        onUi([this, lines, chosen] {
            ReelcastScopeListDlg list(this, lines->data(), int(lines->size()));
            const int result = hooks_.runScopeList ? hooks_.runScopeList(list) : list.exec();
            *chosen = result == QDialog::Accepted ? list.selectedIndex : 0;
        });
        index = chosen->load();
        if (quitting())
            return;
        // OK without a choice: nothing starts; the dialog stays busy until Stop.
        if (index < 0 || index >= count)
            return;
    }
    const uint32_t capacity = capacityFor();
    // Under the lock that Stop takes to pause: a stop question open now holds the job from its start,
    // and a run that Stop ended meanwhile starts nothing.
    std::lock_guard<std::mutex> guard(lock_);
    if (token != runToken_.load())
        return;
    beginReelcastMeasure(*job_, search_.storageGroup(), scopes[index], selectedMask_, capacity);
    if (stopAsked_)
        job_->pause();
    search_.startAgent(job_.get());
}

void ReelcastDlg::stepBegun(int step) {
    post([this, step] { onReelcastStep(step); });
}

void ReelcastDlg::stepDone(int step, bool ok) {
    if (step != ReelCaster::Measure ||
        reelcastMeasureDone(*job_, ok, targetPath_, [this](SearchAgent* a) { search_.startAgent(a); }))
        return;
    onUi([this] { showWarning(10073); });
    post([this] { onReelcastStop(0); });
}

void ReelcastDlg::askContinue(bool& answer) {
    const QString drive = QString::fromStdString(targetFolder_);
    // Unanswered (the program quits) counts as No.
    auto yes = std::make_shared<std::atomic<bool>>(false);
    onUi([this, yes, drive] {
        jobQuestionOpen_ = true;
        stoppedWhileAsked_ = false;
        const bool said = askYesNo(10076, drive);
        jobQuestionOpen_ = false;
        // Stop confirmed meanwhile: the question counts as answered No.
        *yes = said && !stoppedWhileAsked_;
    });
    answer = yes->load() && !quitting();
    if (!answer)
        post([this] { onReelcastStop(0); });
}

void ReelcastDlg::measured(uint32_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    const int64_t mb = int64_t(bytes >> 20);
    if (mb == lastMeasuredMb_)
        return;
    lastMeasuredMb_ = mb;
    post([this, mb] { sizeLabel_->setText(QStringLiteral("%1 MB").arg(mb)); });
}

void ReelcastDlg::progress(uint32_t percent) {
    post([this, percent] {
        bar_->setValue(int(percent));
        sizeLabel_->setText(QStringLiteral("%1%").arg(percent));
    });
}

void ReelcastDlg::failed(int code) {
    failureShown_ = true;
    // Read now: the job's next run resets it.
    const bool madeFile = job_->madeFile();
    post([this, code, madeFile] { onJobFailed(code, madeFile); });
    endReported();
}

void ReelcastDlg::endReported() {
    // A quit closes the dialog on the job's own end: the job has removed its file and is on its way out.
    jobEndReported_ = true;
    post([this] {
        if (!jobEndReported_.load())
            return;
        if (quitTaken_.load()) {
            quitBound_ = std::chrono::steady_clock::now();
            closeForQuit();
        } else {
            lookForJobEnd();
        }
    });
}

void ReelcastDlg::canceled() {
    endReported();
    onUi([this] { showInfo(10075); });
    // Only for the run that was canceled: a new run started meanwhile stays busy.
    const uint64_t run = runToken_.load();
    post([this, run] {
        if (run == runToken_.load() && busy_ && job_->state() == ReelCaster::Idle &&
            !search_.holdsAgent(job_.get()))
            setBusy(false);
    });
}

void ReelcastDlg::completed() {
    completedShown_ = true;
    endReported();
    // What the new file lacks of the range (damaged frames, a partial copy) is said with the completion.
    const QString text = QString::fromStdString(
        reelCastClosingMessage(*job_, {ReelcastEnd::Completed, 0, false}, loadStringCopy));
    onUi([this, text] { messageSink().information(this, caption(), text); });
    post([this] { setBusy(false); });
}

void ReelcastDlg::onJobFailed(int code, bool madeFile) {
    if (!quitting())
        messageSink().warning(this, caption(),
                              QString::fromStdString(reelCastClosingMessage(
                                  *job_, {ReelcastEnd::Failed, code, madeFile}, loadStringCopy)));
    onReelcastStop(0);
}

void ReelcastDlg::onReelcastStep(int step) {
    static const int texts[] = {10078, 10079, 10080, 10081, 10082};
    stepLabel_->setText(step >= 1 && step <= 5 ? tr2(texts[step - 1]) : QStringLiteral("Saving ..."));
    if (hooks_.stepShown)
        hooks_.stepShown();
}

void ReelcastDlg::onReelcastStop(int wParam) {
    if (!busy_)
        return;
    if (wParam == 1) {
        // An export that has ended as completed (its new file in place) has nothing left to stop.
        if (completedShown_)
            return;
        {
            // The job holds at its next look (a job between steps before the next one, the rename
            // included) until the question is answered; a job whose new file is already taking the
            // target's place is not paused, and nothing is asked.
            std::lock_guard<std::mutex> guard(lock_);
            if (!job_->pause())
                return;
            stopAsked_ = true;
        }
        const bool yes = askYesNo(10077);
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopAsked_ = false;
        }
        if (quitting()) {
            reject();
            return;
        }
        // Yes keeps the job paused until stopExport has asked it to cancel.
        if (!yes) {
            job_->resume();
            return;
        }
    }
    stopExport();
}

void ReelcastDlg::stopExport() {
    startStop_->setEnabled(false);
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++runToken_;
    }
    if (job_->state() == ReelCaster::Idle) {
        // The scope search (or a job that has just ended): the finder is stopped and let go.
        if (search_.holdsAgent(&finder_))
            search_.releaseAgent(&finder_, hooks_.stopWaitMs);
        if (search_.holdsAgent(job_.get())) {
            awaitJobEnd(); // it is on its way out
            return;
        }
        if (!failureShown_ && !completedShown_)
            canceled();
    } else {
        job_->cancel();
        if (jobQuestionOpen_) {
            // The job waits for its question's answer further up this thread's stack: waiting here
            // would only run out. The question is answered No, and the job's refusal ends the export.
            stoppedWhileAsked_ = true;
            closeJobQuestion();
            return;
        }
        awaitJobEnd();
        return;
    }
    setBusy(false);
}

void ReelcastDlg::awaitJobEnd() {
    // Nothing waits here: the dialog is idle again on the job's end report, or when a look finds the
    // worker let go of a job that ended without one, or after stopWaitMs for a job held up in a system
    // call.
    stopBound_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(hooks_.stopWaitMs);
    awaitingEnd_ = true;
    lookForJobEnd();
}

void ReelcastDlg::lookForJobEnd() {
    if (!awaitingEnd_ || quitTaken_.load())
        return;
    if (!jobEndReported_.load()) {
        if (!search_.holdsAgent(job_.get())) {
            // The job ended without a report of its own (a refused question): it is canceled all the same.
            if (!failureShown_ && !completedShown_)
                canceled();
        } else if (std::chrono::steady_clock::now() < stopBound_) {
            QTimer::singleShot(kQuitLookMs, this, [this] { lookForJobEnd(); });
            return;
        } else {
            Trace::warn("ReelcastDlg: the job did not stop within %u ms\n", unsigned(hooks_.stopWaitMs));
        }
    }
    awaitingEnd_ = false;
    setBusy(false);
}

bool ReelcastDlg::quitting() const {
    return quitTaken_.load() || (hooks_.quitRequested ? hooks_.quitRequested() : quitRequested());
}

void ReelcastDlg::endForQuit() {
    if (quitTaken_.exchange(true))
        return;
    // From now on nothing is shown or asked: a box of the dialog open now closes as answered No.
    closeJobQuestion();
    if (busy_)
        cancelForQuit();
    // Nothing waits here: the dialog closes on the job's end, or once kQuitWaitMs have passed since the
    // quit for a job held up in a system call (one bound for the whole quit).
    quitBound_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQuitWaitMs);
    closeForQuit();
}

void ReelcastDlg::cancelForQuit() {
    startStop_->setEnabled(false);
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++runToken_;
    }
    job_->cancel();
    if (jobQuestionOpen_) {
        stoppedWhileAsked_ = true;
        closeJobQuestion();
    }
    // The worker's stop request ends the job as a cancel too (its file removed).
    search_.stopAgent(&finder_);
    search_.stopAgent(job_.get());
}

void ReelcastDlg::closeForQuit() {
    if (!quitTaken_.load() || quitClosed_)
        return;
    const bool held = search_.holdsAgent(&finder_) || search_.holdsAgent(job_.get());
    if (held && std::chrono::steady_clock::now() < quitBound_) {
        // The job's end report comes here again; this look is for an end without one.
        QTimer::singleShot(kQuitLookMs, this, [this] { closeForQuit(); });
        return;
    }
    if (held)
        Trace::warn("ReelcastDlg: the job did not end within %u ms of the quit\n", unsigned(kQuitWaitMs));
    quitClosed_ = true;
    setBusy(false);
    done(kQuitResult);
}

void ReelcastDlg::closeJobQuestion() {
    for (QMessageBox* box : findChildren<QMessageBox*>())
        if (box->isVisible())
            box->done(QMessageBox::No);
}

void ReelcastDlg::showInfo(int textId, const QString& arg) {
    QString text = tr2(textId);
    if (!arg.isNull())
        text.replace(QStringLiteral("%s"), arg);
    messageSink().information(this, caption(), text);
}

void ReelcastDlg::showWarning(int textId) {
    messageSink().warning(this, caption(), tr2(textId));
}

bool ReelcastDlg::askYesNo(int textId, const QString& arg) {
    QString text = tr2(textId);
    if (!arg.isNull())
        text.replace(QStringLiteral("%s"), arg);
    return messageSink().question(this, caption(), text, false) == MessageSink::Answer::Yes;
}

void ReelcastDlg::onUi(std::function<void()> f) {
    if (quitting())
        return;
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    // Not a blocking queued call: that one reads the worker's stack after f ran, behind a semaphore the race
    // checker cannot see. The call is queued and the worker waits for it on a plain mutex and condition; the
    // call's last copy lets the worker go when it is destroyed, after the call or unrun when the event is
    // dropped with the dialog. The hand-over into Qt's queue is marked for the race checker.
    struct Done {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        bool abandoned = false; // the worker no longer waits: the call does not run
    };
    struct Release {
        std::shared_ptr<Done> state;
        explicit Release(std::shared_ptr<Done> s) : state(std::move(s)) {}
        Release(Release&&) noexcept = default;
        Release& operator=(Release&&) = delete;
        ~Release() {
            if (!state)
                return;
            takeOver(state.get());
            std::lock_guard hold(state->lock);
            state->done = true;
            state->changed.notify_all();
        }
    };
    auto state = std::make_shared<Done>();
    handOver(state.get());
    postTo(this, [release = Release(state), f = std::move(f)] {
        takeOver(release.state.get());
        {
            std::lock_guard hold(release.state->lock);
            if (release.state->abandoned)
                return;
        }
        f();
    });
    // A quit ends the wait: the UI thread may be held further up its stack (a box open when the quit
    // came) until the worker has let go, so waiting on could only run out.
    std::unique_lock wait(state->lock);
    while (!state->changed.wait_for(wait, std::chrono::milliseconds(50), [&] { return state->done; }))
        if (quitting()) {
            state->abandoned = true;
            return;
        }
}

void ReelcastDlg::post(std::function<void()> f) {
    postTo(this, std::move(f));
}

void ReelcastDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        if (!busy_)
            reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

void ReelcastDlg::closeEvent(QCloseEvent* e) {
    if (busy_) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void ReelcastDlg::reject() {
    if (quitting()) {
        endForQuit();
        return;
    }
    if (busy_)
        return;
    releaseAgents(10000);
    QDialog::reject();
}

} // namespace Vorel::clipextractor
