// CPlayClip: set-up, queues, the video and control threads, decoding, pacing and speeds.
#include "display/CPlayClip.h"
#include "platform/Yv12Layout.h"

#include "display/CScreenView.h"
#include "display/PlaybackOwner.h"
#include "display/ViewState.h"
#include "foundation/Invariant.h"
#include "media/frame/RecorderFrameHeader.h"
#include "media/model/SetupManager.h"
#include "media/picture/YuvPicture.h"
#include "playback/PlayCommand.h"

#include <pthread.h>

#include <bit>
#include <chrono>
#include <cstring>

namespace Vorel {

namespace {

std::uint32_t nowMs() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The thread's name in /proc and in profilers: what a look at the process's threads tells apart.
void nameThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

common::ItemKind kindOf(int verdict) {
    return verdict == 2   ? common::ItemKind::failed
           : verdict == 1 ? common::ItemKind::verified
                          : common::ItemKind::none;
}

} // namespace

CPlayClip::CPlayClip(SetupManager& setup, DeviceFactory devices)
    : setup_(setup), devices_(std::move(devices)), pacing_(nowMs) {}

CPlayClip::~CPlayClip() {
    if (started_)
        stop();
    deleteDecoders();
}

bool CPlayClip::singleCell() const {
    return view_ && view_->isSingleCell();
}

void CPlayClip::setCommandSource(std::function<int()> source) {
    commandSource_ = std::move(source);
}

int CPlayClip::playMode() const {
    const int command = commandSource_ ? commandSource_() : viewState().playCommand.load();
    return isPlayCommand(command) ? command : 0;
}

void CPlayClip::setDecoderFactory(DecoderSetFactory factory, int workers) {
    decoderFactory_ = std::move(factory);
    workerCount_ = workers;
}

bool CPlayClip::createDecoders(std::uint32_t mask) {
    deleteDecoders();
    channelMap_.fill(0);
    if (mask != 0) {
        int index = 0;
        for (int n = 0; n < 32; ++n)
            if (mask & (1u << n))
                channelMap_[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(index++);
        channelCount_ = std::popcount(mask);
    } else {
        channelCount_ = 32;
    }
    setDeinterlaceFilter(static_cast<unsigned>(setup_.deinterlaceFilter()));
    const int workers = workerCount_ > 0 ? workerCount_ : DecodeWorkers::defaultCount(channelCount_);
    return workers_.start(workers, channelCount_, deinterlace_, decoderFactory_);
}

void CPlayClip::deleteDecoders() {
    workers_.stop();
    soundManager_.close();
}

void CPlayClip::setDeinterlaceFilter(unsigned index) {
    if (index >= 7)
        index = 1;
    deinterlace_ = index;
    // Each decode worker applies it before its next decode, so no adapter is touched twice at once; the
    // workers started later take it from deinterlace_.
    workers_.setDeinterlace(index);
}

bool CPlayClip::start(PlaybackOwner* owner, CScreenView* view, std::uint32_t cameraMask) {
    if (!owner || !view || started_)
        return false;
    owner_ = owner;
    view_ = view;
    markReset();
    if (!createDecoders(cameraMask))
        return false;
    stopping_ = false;
    started_ = true;
    try {
        video_ = std::thread([this] {
            nameThread("video");
            videoThread();
        });
        control_ = std::thread([this] {
            nameThread("control");
            controlLoop();
        });
    } catch (const std::system_error&) {
        stop();
        return false;
    }
    try {
        audio_ = std::thread([this] {
            nameThread("audio");
            audioThread();
        });
    } catch (const std::system_error&) {
        // Without an audio thread playback runs silent.
    }
    return true;
}

bool CPlayClip::stop() {
    stopping_ = true;
    workers_.requestStop();
    {
        std::lock_guard lock(controlMutex_);
        controlWake_.notify_all();
    }
    {
        std::lock_guard lock(answerMutex_);
        answerWake_.notify_all();
    }
    videoQueue_.wakeWaiters();
    audioQueue_.wakeWaiters();
    for (std::thread* t : {&video_, &control_, &audio_})
        if (t->joinable())
            t->join();
    flushQueues();
    output_.release();
    soundOpen_ = false;
    deleteDecoders();
    started_ = false;
    return true;
}

int CPlayClip::pushVideoFrame(const Frame& frame, int isTarget, int verdict, const codec::FrameFacts& facts,
                              bool cellFill) {
    if (frame.channel >= 32)
        return common::PlayFrameQueue::kNoMemory;
    return videoQueue_.push(frame, isTarget != 0, kindOf(verdict), facts, cellFill);
}

int CPlayClip::pushTextIn(const TextInRecord& record) {
    return videoQueue_.pushTextIn(record, true);
}

int CPlayClip::pushEndMarker(int scopeEdge) {
    Frame marker;
    marker.channel = 255;
    marker.carried = static_cast<std::uint8_t>(scopeEdge);
    return videoQueue_.push(marker, true, common::ItemKind::none, codec::FrameInfoSearch{});
}

void CPlayClip::markReset() {
    std::lock_guard lock(mainLock_);
    pacingReset_ = true;
}

void CPlayClip::flush() {
    flushQueues(true);
}

void CPlayClip::requestFlush() {
    std::lock_guard lock(controlMutex_);
    flushRequested_ = true;
    controlWake_.notify_all();
}

void CPlayClip::flushQueues(bool resetPacing) {
    // The flush waits for a show under way, which holds the view's lock: under that lock it would wait for
    // ever.
    REEL_INVARIANT(view_ == nullptr || !view_->viewLock().heldByThisThread(),
                   "Pipeline: a flush never runs under the view's lock");
    {
        std::lock_guard lock(mainLock_);
        if (resetPacing)
            markReset();
        // The items taken ahead go first, after the decodes under way end; nothing is taken from the queue
        // until it is cleared.
        workers_.cancel([this] { videoQueue_.clear(); });
        if (soundOpen_ && output_.isPlaying()) {
            output_.stop();
            output_.reset();
        }
        // Queued sound is dropped whether or not the output is open, so no stale frame primes it later.
        audioQueue_.clear();
        ticks_.clear();
        smallestAudioTick_ = 0xFFFFFFFFu;
        detectFormat_ = true;
    }
    // The item the video thread holds was taken before the flush: it is dropped, not shown. A show under
    // way ends first, so when this returns the view's current item is the last picture that will stand
    // (the rollback after a pause reads it as the shown frame). After mainLock_ is released: a show holds
    // the view's lock, never waited for under the pipeline's.
    {
        std::lock_guard show(showMutex_);
        flushCount_.fetch_add(1);
    }
    { std::lock_guard wake(controlMutex_); }
    controlWake_.notify_all();
}

void CPlayClip::setPlaySpeed(short value) {
    std::lock_guard lock(mainLock_);
    const float factor = pacing_.setPlaySpeed(value);
    output_.setSpeed(factor, value == 0);
}

void CPlayClip::setFastSpeed(short value) {
    std::lock_guard lock(mainLock_);
    pacing_.setFastSpeed(value);
}

void CPlayClip::setRecorderModel(int model, int value) {
    std::lock_guard lock(mainLock_);
    if (modelSet_)
        return;
    modelSet_ = true;
    recorderModel_ = model;
    recorderValue_ = value;
    int code = 0;
    if (model == 90)
        code = 70;
    else if (model >= 100 && model <= 102)
        code = 74;
    else if (model == 110)
        code = 78;
    else if (model >= 140 && model <= 144)
        code = 76;
    else if (model >= 160 && model <= 162)
        code = 75;
    else if (model == 170 || model == 171 || model == 210 || model == 211)
        code = 80;
    if (code != 0) {
        defaultAudioCode_ = code;
        audioCodeFixed_ = true;
    }
    if (model >= 142 && model <= 144 && view_)
        view_->setTextInOverlay(false);
}

void CPlayClip::invalidFrameAnswered() {
    std::lock_guard lock(answerMutex_);
    // An answer while no frame waits (an audio frame's box) must not let the next failed frame through.
    if (!frameWaits_)
        return;
    answered_ = true;
    answerWake_.notify_all();
}

void CPlayClip::reportInvalidVideoFrame() {
    {
        std::lock_guard lock(answerMutex_);
        frameWaits_ = true;
        answered_ = false;
    }
    owner_->invalidFrame(true);
    std::unique_lock lock(answerMutex_);
    answerWake_.wait(lock, [this] { return answered_ || stopping_.load(); });
    answered_ = false;
    frameWaits_ = false;
}

void CPlayClip::resetReportedMarks() {
    for (auto& set : reported_)
        set.resetMarks();
}

bool CPlayClip::sleepUnlessStopping(int milliseconds) {
    std::unique_lock lock(controlMutex_);
    return !controlWake_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [this] { return stopping_.load(); });
}

bool CPlayClip::sleepUntilShowTime(int milliseconds, std::uint32_t flushes) {
    std::unique_lock lock(controlMutex_);
    controlWake_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                          [&] { return stopping_.load() || flushCount_.load() != flushes; });
    return !stopping_.load() && flushCount_.load() == flushes;
}

int CPlayClip::currentPosition() {
    Spot spot;
    {
        std::lock_guard lock(mainLock_);
        spot = currentSpot_;
    }
    return spot.isValid() ? timeline_.secondsTo(spot) : 0;
}

Spot CPlayClip::timeAtPosition(int seconds) {
    std::lock_guard lock(mainLock_);
    currentSpot_ = timeline_.timeAt(seconds);
    return currentSpot_;
}

void CPlayClip::controlLoop() {
    for (;;) {
        bool flushNow = false;
        {
            std::unique_lock lock(controlMutex_);
            controlWake_.wait(lock, [this] { return flushRequested_ || stopping_.load(); });
            flushNow = flushRequested_;
            flushRequested_ = false;
        }
        if (stopping_)
            break;
        if (flushNow)
            flushQueues();
    }
}

void CPlayClip::prepareJob(DecodeJob& job, bool singleForward) const {
    const common::PlayFrameItem& item = job.item;
    // Taken from the queue under the workers' lock, which a flush's cancel takes before it raises the
    // count: an item taken before the flush is dropped, one queued after it is shown.
    job.flushes = flushCount_.load();
    job.decode = item.itemKind != common::ItemKind::textIn && item.frame.isValid() && item.frame.channel < 32;
    if (!job.decode)
        return;
    job.camera = channelMap_[item.frame.channel];
    job.trim = trimEdges_;
    // Two H.264 threads only for one large cell played forward at a high rate.
    job.twoThreads =
        singleForward && item.frame.extWord2 >= 720 && static_cast<std::int8_t>(item.rateHint) >= 10;
}

void CPlayClip::videoThread() {
    while (!stopping_) {
        // Read before the workers' lock is taken: the view's lock is never taken under it.
        const bool singleForward = singleCell() && viewState().playCommand == 2;
        std::unique_ptr<DecodeJob> job =
            workers_.next(videoQueue_, [&](DecodeJob& j) { prepareJob(j, singleForward); });
        if (!job) {
            sleepUnlessStopping(10);
            continue;
        }
        common::PlayFrameItem& item = job->item;
        if (item.itemKind == common::ItemKind::textIn) {
            if (!item.text().empty()) {
                view_->textInStore().addFrame(item.textInRecord());
                view_->textInStore().setMarkers(item.textIn.time.tick);
                // Its picture was drawn before it came: the line shows now, not with the next picture.
                view_->textInArrived(item.textIn.time);
            }
            workers_.recycle(std::move(job));
            continue;
        }
        if (item.itemKind == common::ItemKind::failed) {
            view_->setStateIcon(1);
            reportInvalidVideoFrame();
            if (stopping_)
                break;
        } else {
            view_->setStateIcon(lastAudioVerdict_ == 2 ? 1 : 0);
        }
        {
            std::lock_guard lock(mainLock_);
            if (pacingReset_) {
                pacing_.reset();
                pacingReset_ = false;
                ticks_.clear();
            }
        }
        // No yield between pictures: the decoding is the workers', and on a busy machine a yield per picture
        // gives the slice away to any thread and stalls every camera behind this one.
        int result = -1;
        if (item.frame.isValid())
            result = decodeAndShow(*job);
        if (soundOpen_) {
            if (!singleCell()) {
                if (output_.isPlaying())
                    output_.stop();
            } else if (!output_.isPlaying() && audioQueue_.size() > 1 && result == 2) {
                output_.reset();
                if (primeAudio())
                    output_.play();
            }
        }
        if (item.frame.channel == 255) {
            if (soundOpen_) {
                output_.stop();
                output_.reset();
            }
            owner_->endOfClip(item.frame.carried);
        }
        workers_.recycle(std::move(job));
        if (result != 2 && result != 0)
            sleepUnlessStopping(10);
    }
    if (playMode() != 0)
        owner_->endOfClip(-1);
}

void CPlayClip::detectAudioCode(const common::PlayFrameItem& item) {
    if (audioCodeDetected_ || audioCodeFixed_)
        return;
    // The header as read when the frame was queued.
    if (!item.recorderHeader || item.header == codec::RecorderFrameHeader::Result::None)
        return;
    audioCodeDetected_ = true;
    struct Tag {
        const char* tag;
        int code;
    };
    static constexpr Tag tags[] = {{"XARI", 69}, {"ZOBE", 70}, {"TUKA", 72}, {"TUKL", 72}, {"W264", 72},
                                   {"PEXB", 73}, {"PEXJ", 73}, {"PEXE", 73}, {"HAVO", 74}, {"KASM", 67},
                                   {"KASA", 67}, {"KASH", 67}, {"KASJ", 67}, {"GRUL", 76}, {"BEKU", 75},
                                   {"UVOB", 78}, {"UVOM", 78}, {"FYLO", 80}, {"OSKU", 80}};
    int code = 64;
    for (const Tag& t : tags)
        if (std::memcmp(item.platformTag.data(), t.tag, 4) == 0)
            code = t.code;
    // Read by the window's menu on the UI thread: one store of the final code.
    defaultAudioCode_.store(code);
}

class CPlayClip::AudioClock final : public PacingAudio {
public:
    explicit AudioClock(CPlayClip& clip) : clip_(clip) {}
    std::uint32_t latestFedTick() override { return clip_.ticks_.latest(); }
    void playPosition(std::uint32_t& tick, std::uint32_t& ms) override {
        Spot spot;
        std::uint32_t t = 0, m = 0;
        if (!clip_.output_.isPlaying() || !clip_.output_.playPosition(t, m, spot))
            t = m = 0;
        tick = t;
        ms = m;
    }
    bool audioQueueEmpty() override { return clip_.audioQueue_.isEmpty(); }
    void clearFedTicks() override { clip_.ticks_.clear(); }
    void resetOutput() override { clip_.output_.reset(); }
    void clearSmallestAudioTick() override { clip_.smallestAudioTick_ = 0; }

private:
    CPlayClip& clip_;
};

template <class Show>
bool CPlayClip::showUnlessFlushed(const DecodeJob& job, Show&& show) {
    std::lock_guard lock(showMutex_);
    if (flushCount_.load() != job.flushes)
        return false;
    show();
    return true;
}

void CPlayClip::noteCurrent(const common::PlayFrameItem& item) {
    std::lock_guard lock(mainLock_);
    currentSpot_ = item.frame.time;
    currentChannel_ = item.frame.channel;
}

int CPlayClip::decodeAndShow(DecodeJob& job) {
    common::PlayFrameItem& item = job.item;
    {
        std::lock_guard lock(mainLock_);
        pacing_.beginFrame();
        pacing_.setFrameSize(job.announcedWidth, job.announcedHeight, isListedRecorderModel());
    }
    detectAudioCode(item);
    // Decoded ahead by the camera's worker (the item then holds the decoded size).
    const bool decoded = job.decode && job.state == DecodeJob::State::decoded;
    PictureBytes* const picture = decoded ? &job.picture : nullptr;
    if (stopping_)
        return -1;
    if (item.cellFill) {
        // Another camera's picture at the shown time: its cell only, nothing paced or reported.
        if (!item.isTarget)
            return 0;
        return showUnlessFlushed(job, [&] { view_->drawFill(picture, item); }) ? 2 : 0;
    }
    if (!item.isTarget) {
        if (!showUnlessFlushed(job, [&] { view_->setCurrent(picture, item); }))
            return 0;
        noteCurrent(item);
        std::lock_guard lock(mainLock_);
        pacing_.reset();
        return 0;
    }
    const int mode = playMode();
    int wait = 0;
    {
        std::lock_guard lock(mainLock_);
        AudioClock audio(*this);
        const bool followSound = recorderModel_ != 110 && recorderModel_ != 111 && singleCell();
        wait = pacing_.waitFor(item.frame.time.tick, mode, followSound ? &audio : nullptr);
        lastVideoTick_ = pacing_.lastTick();
    }
    // The picture becomes the current one only when it is drawn, so the current item is always a picture
    // on screen; a flush meanwhile (a pause, a jump) drops it.
    if (wait > 0 && !sleepUntilShowTime(wait, job.flushes))
        return stopping_ ? -1 : 0;
    if (!showUnlessFlushed(job, [&] {
            view_->setCurrent(picture, item);
            view_->drawCurrent(decoded);
        }))
        return 0;
    noteCurrent(item);
    if (owner_->wantsShownFrames())
        owner_->frameShown(ShownFrameInfo::of(item));
    const int position = currentPosition();
    if (position != lastReportedPosition_) {
        lastReportedPosition_ = position;
        owner_->playPosition(position, timeline_.totalSeconds());
    }
    return 2;
}

} // namespace Vorel
