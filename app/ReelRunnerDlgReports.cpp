// CReelRunnerDlg: the reports of the Player, the loader and the pipeline, the seek slider, and what the
// window takes out of the player (pictures, printouts, the copy report).
#include "app/ReelRunnerDlg.h"

#include "app/CopyReport.h"
#include "app/FileChoosers.h"
#include "app/PrintPage.h"
#include "media/StringTable.h"

#include <QApplication>
#include <QFileDialog>
#include <QPagedPaintDevice>
#include <QPrinter>
#include <QScreen>

namespace Vorel {

// The frames go on to the picture area; until a pipeline takes them the window keeps the last one as
// the picture on screen and reports its position itself.
MainListenerOwner::Push CReelRunnerDlg::pushVideoFrame(const Frame& frame, bool isTarget, int) {
    if (isTarget) {
        {
            std::lock_guard<std::mutex> guard(itemMutex_);
            itemCamera_ = frame.channel;
            itemSpot_ = frame.time;
        }
        emit playPositionSignal(timeline_.secondsTo(frame.time), timeline_.totalSeconds());
    }
    return Push::Taken;
}

MainListenerOwner::Push CReelRunnerDlg::pushAudioFrame(const Frame&, int) {
    return Push::Taken;
}

MainListenerOwner::Push CReelRunnerDlg::pushTextIn(const TextInRecord&) {
    return Push::Taken;
}

MainListenerOwner::Push CReelRunnerDlg::pushEndMarker() {
    emit endOfClipSignal();
    return Push::Taken;
}

bool CReelRunnerDlg::currentItem(int& camera, Spot& spot) const {
    std::lock_guard<std::mutex> guard(itemMutex_);
    camera = itemCamera_;
    spot = itemSpot_;
    return itemCamera_ >= 0;
}

void CReelRunnerDlg::setPlaying(int command) {
    if (playing_.exchange(command) == command)
        return;
    if (closing_.load())
        return;
    QMetaObject::invokeMethod(
        this,
        [this, command] {
            if (toolBar_ != nullptr)
                toolBar_->checkButton(3, command != 0);
        },
        Qt::QueuedConnection);
}

void CReelRunnerDlg::onRecordedSpan(const TimeRange& range) {
    timeline_.addSpan(range);
}

void CReelRunnerDlg::onClipLoaded() {
    if (shutDown_ || clipLoaded_)
        return;
    timeline_.setTotalSeconds(timeline_.sumSeconds());
    clipLoaded_ = true;
    for (int i = 0; i <= 7; ++i)
        toolBar_->enableButton(i, true);
    player_.goFirst();
    if (options_.autoPlay)
        QMetaObject::invokeMethod(
            this, [this] { onCommand(id(Cmd::Play)); }, Qt::QueuedConnection);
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

void CReelRunnerDlg::onEndOfClip() {
    // An end reported while the window closes never chains.
    if (shutDown_ || closing_.load())
        return;
    player_.notifyEndOfPlay();
    const int c = player_.currentCommand();
    if (c != 0 && isPlayCommand(c))
        runTransport(c < 0 ? Cmd::GotoFirst : Cmd::GotoLast);
    else
        onCommand(id(Cmd::Stop));
    if (siblings_.chained() && siblings_.chain(options_.ownExe, hooks_.launcher))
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
    const std::int64_t second = sliderSecond(position, timeline_.totalSeconds());
    const Spot target = timeline_.timeAt(int(second));
    if (!target.isValid())
        return;
    player_.command(Player::cmdGoto, target, 1, true);
    if (sc != SliderCode::ThumbPosition && sc != SliderCode::EndTrack)
        userSeeking_ = true;
}

DibPicture CReelRunnerDlg::captureScreen() {
    DibPicture picture;
    const QImage shot =
        screen_ != nullptr ? screen_->grab().toImage().convertToFormat(QImage::Format_BGR888) : QImage();
    if (shot.isNull())
        return picture;
    picture.allocate(shot.width(), shot.height());
    for (int y = 0; y < shot.height(); ++y)
        std::memcpy(picture.topRow(y), shot.constScanLine(y), std::size_t(shot.width()) * 3);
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
        showMessage(10003);
}

void CReelRunnerDlg::onSaveReelcastLog() {
    stopCommand();
    pauseBriefly();
    const QString initial = QString::fromStdString(clipFileTitle_);
    const QString path =
        hooks_.reportFile ? hooks_.reportFile(initial)
                          : QFileDialog::getSaveFileName(this, QString::fromStdString(loadStringCopy(10084)),
                                                         initial + QStringLiteral(".txt"),
                                                         QStringLiteral("Extract Log File (*.txt)"));
    if (path.isEmpty())
        return;
    CopyReportLabels labels;
    for (auto [target, sid] :
         {std::pair{&labels.siteName, 11061}, std::pair{&labels.camera, 10064},
          std::pair{&labels.duration, 10095}, std::pair{&labels.from, 10058}, std::pair{&labels.to, 10059},
          std::pair{&labels.user, 10093}, std::pair{&labels.reelcast, 10092}, std::pair{&labels.time, 10094}})
        loadString(sid, *target);
    if (!writeCopyReport(path.toStdString(), clipInfo_, labels))
        showMessage(10003);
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
    QPagedPaintDevice& device = own ? *own : static_cast<QPagedPaintDevice&>(printer);
    const DibPicture picture = captureScreen();
    PrintParticulars particulars;
    particulars.description = QApplication::applicationName();
    particulars.layoutCameras = cameraMask_;
    int camera = -1;
    Spot spot;
    if (currentItem(camera, spot))
        particulars.recordedTime = spot.time;
    const double screenDpi = QGuiApplication::primaryScreen() != nullptr
                                 ? QGuiApplication::primaryScreen()->logicalDotsPerInchX()
                                 : 96.0;
    const QString failure = printPicture(device, screenDpi, picture, particulars, *withInfo);
    if (!failure.isEmpty())
        showText(failure);
}

} // namespace Vorel
