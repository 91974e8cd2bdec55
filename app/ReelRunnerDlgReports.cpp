// CReelRunnerDlg: the reports of the Player, the loader and the pipeline, the seek slider, and what the
// window takes out of the player (pictures, printouts, the copy report).
#include "app/ReelRunnerDlg.h"

#include "app/CopyReport.h"
#include "app/FileChoosers.h"
#include "app/PlayerMessage.h"
#include "app/PrintPage.h"
#include "app/QueuedCall.h"
#include "app/ScreenViewWidget.h"
#include "display/ViewState.h"
#include "media/frame/FrameInfoBase.h"
#include "media/model/StringTable.h"

#include <QApplication>
#include <QFileDialog>
#include <QPagedPaintDevice>
#include <QPrinter>
#include <QScreen>

#include <utility>

namespace Vorel {

bool CReelRunnerDlg::singleCellView() const {
    return view_->isSingleCell();
}

bool CReelRunnerDlg::currentItem(int& camera, Spot& spot) const {
    const common::PlayFrameItem item = view_->currentItem();
    if (item.frame.channel >= 32 || !item.frame.time.isValid())
        return false;
    camera = item.frame.channel;
    spot = item.frame.time;
    return true;
}

void CReelRunnerDlg::onUiThread(std::function<void()> f) {
    if (closing_.load())
        return;
    postTo(this, [this, f = std::move(f)] {
        if (!shutDown_)
            f();
    });
}

void CReelRunnerDlg::invalidFrame(bool frameWaits) {
    onUiThread([this, frameWaits] { onInvalidFrame(frameWaits); });
}

// Only the box of the waiting video frame releases it: an audio frame's box, closed while a video frame
// waits for its own, must not let that frame be drawn.
void CReelRunnerDlg::onInvalidFrame(bool frameWaits) {
    player_.pause(true);
    clip_->requestFlush();
    setPlaying(0);
    setPlayState(playStateOf(Cmd::Stop));
    updateGroupButtons();
    showMessage(10015);
    if (frameWaits)
        clip_->invalidFrameAnswered();
}

void CReelRunnerDlg::colorDepthLow(int) {
    showMessage(10009, 2500);
}

void CReelRunnerDlg::surfacesRestored() {
    onUiThread([this] {
        view_->redrawLayout();
        if (toolBar_ != nullptr)
            toolBar_->invalidate(true);
    });
}

void CReelRunnerDlg::showMessage(int textId, int milliseconds) {
    onUiThread([this, textId, milliseconds] {
        if (message_ != nullptr)
            message_->showText(QString::fromStdString(loadStringCopy(textId)), milliseconds > 0,
                               milliseconds);
    });
}

void CReelRunnerDlg::messageBox(int textId) {
    onUiThread([this, textId] { showMessage(textId); });
}

void CReelRunnerDlg::closeWindow() {
    onUiThread([this] { close(); });
}

void CReelRunnerDlg::visibleChannels(std::uint32_t mask) {
    onUiThread([this, mask] { applyVisibleChannels(mask); });
}

void CReelRunnerDlg::postRedrawLayout() {
    onUiThread([this] { view_->redrawLayout(); });
}

void CReelRunnerDlg::postClearCellArea() {
    onUiThread([this] { view_->clearCellArea(); });
}

void CReelRunnerDlg::invalidatePictureArea() {
    onUiThread([this] {
        if (screen_ != nullptr)
            screen_->update();
    });
}

void CReelRunnerDlg::setPlaying(int command) {
    if (playing_.exchange(command) == command)
        return;
    viewState().playCommand = command;
    if (closing_.load())
        return;
    postTo(this, [this, command] {
        if (toolBar_ != nullptr)
            toolBar_->checkButton(3, command != 0);
    });
}

void CReelRunnerDlg::onRecordedSpan(const TimeRange& range) {
    clip_->timeline().addSpan(range);
}

void CReelRunnerDlg::onClipLoaded() {
    if (shutDown_ || clipLoaded_)
        return;
    SpanTimeline& timeline = clip_->timeline();
    timeline.setTotalSeconds(timeline.sumSeconds());
    clipLoaded_ = true;
    for (int i = 0; i <= 7; ++i)
        toolBar_->enableButton(i, true);
    firstPending_ = true;
    afterFirst_ = options_.autoPlay ? std::optional<Cmd>(Cmd::Play) : std::nullopt;
    player_.goFirst();
}

bool CReelRunnerDlg::isJump(int command) {
    return command == Player::cmdFirst || command == Player::cmdLast || command == Player::cmdGoto ||
           command == Player::cmdRefresh || command == Player::cmdReload;
}

// On the "Search" thread.
void CReelRunnerDlg::commandBegan(int command) {
    if (hooks_.commandBegins)
        hooks_.commandBegins(command);
}

// On the "Search" thread, while the ended command is still the Player's last begun.
void CReelRunnerDlg::commandEnded(int command) {
    if (!isJump(command))
        return;
    const std::uint64_t serial = player_.beganSerial();
    onUiThread([this, command, serial] {
        if (shutDown_)
            return;
        if (command == Player::cmdFirst && firstPending_) {
            firstPending_ = false;
            const std::optional<Cmd> waiting = std::exchange(afterFirst_, std::nullopt);
            if (waiting) {
                refreshAfterJump_ = false; // the command draws with the layout shown
                runTransport(*waiting);
                return;
            }
        }
        // Anything asked of the Player since this jump (already running, or still to come) makes its own
        // way: a fill now would cancel it.
        if (serial != player_.postedSerial())
            return;
        if (std::exchange(refreshAfterJump_, false))
            refreshUnlessPlaying();
        else
            fillCells(false);
    });
}

void CReelRunnerDlg::fillCells(bool withShown) {
    // Only the jump's own camera moved: the others follow to its time (in the single view there are
    // none). A newer command (already posted or running) makes its own way and cancels this one when it
    // comes later.
    if (!clipLoaded_ || shutDown_ || firstPending_ || playing_.load() != 0 ||
        (singleCellView() && !withShown))
        return;
    if (player_.pendingCommand() != 0 || playCommandRuns())
        return;
    std::vector<Spot> stretches;
    for (const SpanTimeline::Span& span : clip_->timeline().spans())
        stretches.push_back(Spot(span.generation, span.begin, 0));
    player_.fillCells(std::move(stretches), withShown);
}

void CReelRunnerDlg::onPlayPosition(int seconds, int total) {
    if (total == 0)
        return;
    if (userSeeking_) {
        userSeeking_ = false;
        return;
    }
    if (toolBar_ != nullptr)
        if (ArkSimpleSliderCtrl* s = toolBar_->slider())
            s->setValue(sliderPosition(seconds, total));
}

void CReelRunnerDlg::onEndOfClip(int) {
    // An end reported while the window closes never chains.
    if (shutDown_ || closing_.load())
        return;
    player_.notifyEndOfPlay();
    const int c = player_.currentCommand();
    if (c != 0 && isPlayCommand(c))
        runTransport(c < 0 ? Cmd::GotoFirst : Cmd::GotoLast);
    else
        onCommand(id(Cmd::Stop));
    if (siblings_.chained() && siblings_.chain(ownExeNamed(), hooks_.launcher))
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
}

void CReelRunnerDlg::onSlider(int code, int position) {
    if (!clipLoaded_ || shutDown_)
        return;
    if (playing_.load() != 0)
        stopCommand();
    const SliderCode sc = static_cast<SliderCode>(code);
    if (sc == SliderCode::EndTrack) {
        if (std::chrono::steady_clock::now() - lastStepKeyTime_ < std::chrono::seconds(500))
            return;
    } else if (sc == SliderCode::Top || sc == SliderCode::Bottom) {
        return;
    }
    if (position == sliderLast_)
        return;
    sliderLast_ = position;
    const std::int64_t second = sliderSecond(position, clip_->timeline().totalSeconds());
    const Spot target = clip_->timeAtPosition(int(second));
    if (!target.isValid())
        return;
    // What the cells showed goes at once; the sought pictures replace it as they arrive.
    const bool released = sc == SliderCode::ThumbPosition || sc == SliderCode::EndTrack;
    if (singleCellView())
        view_->clearCellArea();
    else if (released)
        view_->redrawLayout();
    leaveOpening();
    player_.command(PlayCommand::gotoSpot, target, 1, true);
    if (!released)
        userSeeking_ = true;
}

DibPicture CReelRunnerDlg::captureScreen() {
    DibPicture picture;
    view_->captureScreen(picture.bits, picture.header);
    return picture;
}

void CReelRunnerDlg::onSaveImage() {
    stopCommand();
    pauseBriefly();
    DibPicture picture = captureScreen();
    const std::optional<FileChooser::SaveChoice> choice =
        fileChooser().savePicture(this, QString::fromStdString(loadStringCopy(10083)), QString(), true);
    if (!choice || choice->path.isEmpty())
        return;
    if (!savePicture(picture, choice->path.toStdString()))
        showText(QString::fromStdString(loadStringCopy(10003)), MessageSink::Icon::Error);
}

// The current camera's picture at its recorded size; the capture sizes its rows from the picture it
// writes, so no size of ours can be too small for it.
void CReelRunnerDlg::onSaveImageActualSize() {
    stopCommand();
    pauseBriefly();
    const std::optional<FileChooser::SaveChoice> choice =
        fileChooser().savePicture(this, QString::fromStdString(loadStringCopy(10119)),
                                  QString::fromStdString(loadStringCopy(10118)), true);
    if (!choice || choice->path.isEmpty())
        return;
    DibPicture picture;
    if (!view_->capturePicture(picture.bits, picture.header, choice->includeInfo) ||
        !savePicture(picture, choice->path.toStdString()))
        showText(QString::fromStdString(loadStringCopy(10003)), MessageSink::Icon::Error);
}

void CReelRunnerDlg::onSaveReelcastLog() {
    stopCommand();
    pauseBriefly();
    const QString initial = QString::fromStdString(clipFileTitle_);
    QString path;
    if (hooks_.reportFile) {
        path = hooks_.reportFile(initial);
    } else {
        // "txt" is the default extension: a name typed without one gets it, and the dialog's question
        // about replacing a file is about the name with it.
        QFileDialog dialog(this, QString::fromStdString(loadStringCopy(10084)),
                           initial + QStringLiteral(".txt"), QStringLiteral("Extract Log File (*.txt)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().constFirst();
    }
    if (path.isEmpty())
        return;
    CopyReportLabels labels;
    for (auto [target, sid] :
         {std::pair{&labels.siteName, 11061}, std::pair{&labels.camera, 10064},
          std::pair{&labels.duration, 10095}, std::pair{&labels.from, 10058}, std::pair{&labels.to, 10059},
          std::pair{&labels.user, 10093}, std::pair{&labels.reelcast, 10092}, std::pair{&labels.time, 10094}})
        loadString(sid, *target);
    if (!writeCopyReport(path.toStdString(), clipInfo_, labels))
        showText(QString::fromStdString(loadStringCopy(10003)), MessageSink::Icon::Error);
}

void CReelRunnerDlg::onPrint() {
    stopCommand();
    pauseBriefly();
    QPrinter printer;
    const std::optional<bool> withInfo =
        fileChooser().choosePrinter(this, printer, QString::fromStdString(loadStringCopy(10118)), true);
    if (!withInfo)
        return;
    std::unique_ptr<QPagedPaintDevice> own = hooks_.printDevice ? hooks_.printDevice() : nullptr;
    // A printer the system does not know (none installed, no file for the PDF writer) gives no device.
    if (!own && !printer.isValid()) {
        showText(QStringLiteral("Print Error !"), MessageSink::Icon::Error);
        return;
    }
    QPagedPaintDevice& device = own ? *own : static_cast<QPagedPaintDevice&>(printer);
    const DibPicture picture = captureScreen();
    PrintParticulars particulars;
    particulars.description = QApplication::applicationName();
    {
        std::lock_guard lock(view_->viewLock());
        if (const ScreenFormat* layout = view_->screen().current)
            particulars.layoutCameras = layout->cameraMask();
    }
    int camera = -1;
    Spot spot;
    if (currentItem(camera, spot))
        particulars.recordedTime = spot.time;
    const double screenDpi = QGuiApplication::primaryScreen() != nullptr
                                 ? QGuiApplication::primaryScreen()->logicalDotsPerInchX()
                                 : 96.0;
    const QString failure = printPicture(device, screenDpi, picture, particulars, *withInfo);
    if (!failure.isEmpty())
        showText(failure, MessageSink::Icon::Error);
}

} // namespace Vorel
