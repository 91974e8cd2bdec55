#pragma once
// The pipeline on screen as the Player listener's sink: video frames have their recorder header read once
// (codec::FrameFacts) and go to the CPlayClip's video queue; audio frames, text-in records and the end
// marker go to its queues; the view answers what it shows (cells, single cell, the picture on screen).
// What the window shows of it (the play state, repaints) goes to the PlaybackOwner as posted values.
// Called on the "Search" thread; attach and setSoundWanted on the owner's thread.

#include "display/PipelineListener.h"

#include <atomic>

namespace Vorel {

class CPlayClip;
class CScreenView;
class PlaybackOwner;

class PlayClipSink final : public PipelineSink {
public:
    // Before the Player reports: the pipeline, its view and the window they report to.
    void attach(CPlayClip& clip, CScreenView& view, PlaybackOwner& owner);
    // Sound is available on this machine and enabled by the user.
    void setSoundWanted(bool wanted) { soundWanted_.store(wanted); }

    Push pushVideoFrame(const Frame& frame, bool isTarget, int verdict) override;
    Push pushFillFrame(const Frame& frame, bool isTarget, int verdict) override;
    void blankCell(int camera) override;
    Push pushAudioFrame(const Frame& frame, int verdict) override;
    Push pushTextIn(const TextInRecord& record) override;
    Push pushEndMarker(int scopeEdge) override;
    void clearAudioQueue() override;
    bool cameraHasCell(int camera) const override;
    bool singleCellView() const override;
    bool soundWanted() const override { return soundWanted_.load(); }
    void stopSound() override;
    void restartTextInWindow(bool clearWindow) override;
    void flushPipeline(bool redraw) override;
    void resetReportedMarks() override;
    void clearTextIn(bool clearCells) override;
    bool currentItem(int& camera, Spot& spot) const override;
    void setPlaying(int command) override;
    void commandBegan(int command) override;
    void commandEnded(int command) override;

private:
    CPlayClip* clip_ = nullptr;
    CScreenView* view_ = nullptr;
    PlaybackOwner* owner_ = nullptr;
    std::atomic<bool> soundWanted_{true};
};

} // namespace Vorel
