#include "display/PlayClipSink.h"

#include "display/CPlayClip.h"
#include "display/CScreenView.h"
#include "display/PlaybackOwner.h"
#include "media/frame/FrameFacts.h"
#include "media/frame/FrameInfoBase.h"
#include "media/model/PlayFrameQueue.h"
#include "media/model/Screen.h"

namespace Vorel {

namespace {

PipelineSink::Push answer(int result) {
    return result == common::PlayFrameQueue::kFull ? PipelineSink::Push::Full : PipelineSink::Push::Taken;
}

} // namespace

void PlayClipSink::attach(CPlayClip& clip, CScreenView& view, PlaybackOwner& owner) {
    clip_ = &clip;
    view_ = &view;
    owner_ = &owner;
}

PipelineSink::Push PlayClipSink::pushVideoFrame(const Frame& frame, bool isTarget, int verdict) {
    // The one read of the frame's header: the queued item carries every fact the video thread needs.
    return answer(clip_->pushVideoFrame(frame, isTarget ? 1 : 0, verdict, codec::FrameFacts::ofVideo(frame)));
}

PipelineSink::Push PlayClipSink::pushFillFrame(const Frame& frame, bool isTarget, int verdict) {
    return answer(
        clip_->pushVideoFrame(frame, isTarget ? 1 : 0, verdict, codec::FrameFacts::ofVideo(frame), true));
}

void PlayClipSink::blankCell(int camera) {
    view_->blankCameraCell(camera);
}

PipelineSink::Push PlayClipSink::pushAudioFrame(const Frame& frame, int verdict) {
    codec::FrameInfoSearch hints;
    hints.parse(codec::FrameSample::of(frame));
    return answer(clip_->pushAudioFrame(frame, verdict, hints));
}

PipelineSink::Push PlayClipSink::pushTextIn(const TextInRecord& record) {
    return answer(clip_->pushTextIn(record));
}

PipelineSink::Push PlayClipSink::pushEndMarker(int scopeEdge) {
    return answer(clip_->pushEndMarker(scopeEdge));
}

void PlayClipSink::clearAudioQueue() {
    clip_->clearAudioQueue();
}

bool PlayClipSink::cameraHasCell(int camera) const {
    // The UI thread changes the layout under the view lock while frames arrive.
    std::lock_guard lock(view_->viewLock());
    const ScreenFormat* format = view_->screen().current;
    return format != nullptr && camera >= 0 && camera < ScreenFormat::kMaxCameras &&
           format->cameraToCell[std::size_t(camera)] >= 0;
}

bool PlayClipSink::singleCellView() const {
    return view_->isSingleCell();
}

void PlayClipSink::stopSound() {
    if (clip_->soundOpen() && clip_->soundPlaying())
        clip_->soundOutput().stop();
}

void PlayClipSink::restartTextInWindow(bool clearWindow) {
    view_->restartTextInWindow(clearWindow);
}

void PlayClipSink::flushPipeline(bool redraw) {
    clip_->flush();
    // Drawn here, on the "Search" thread under the view lock, before the command's frames are queued, so
    // the redraw can never land after (and over) the command's first pictures; each cell keeps its picture.
    if (redraw)
        view_->redrawFrames();
}

void PlayClipSink::commandBegan(int command) {
    owner_->commandBegan(command);
}

void PlayClipSink::commandEnded(int command) {
    owner_->commandEnded(command);
}

void PlayClipSink::resetReportedMarks() {
    clip_->resetReportedMarks();
}

void PlayClipSink::clearTextIn(bool clearCells) {
    view_->textInStore().clear();
    if (clearCells)
        owner_->postClearCellArea();
}

bool PlayClipSink::currentItem(int& camera, Spot& spot) const {
    const common::PlayFrameItem item = view_->currentItem();
    if (item.frame.channel >= 32 || !item.frame.time.isValid())
        return false;
    camera = item.frame.channel;
    spot = item.frame.time;
    return true;
}

void PlayClipSink::setPlaying(int command) {
    owner_->playState(command);
}

} // namespace Vorel
