#include "videoexport/SaveVideoMain.h"

#include "display/PacingClock.h"
#include "media/frame/FrameFacts.h"
#include "media/model/SetupManager.h"
#include "playback/FrameTracker.h"
#include "videoexport/CodecInfoManager.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <optional>

extern "C" {
#include <libavutil/error.h>
}

namespace Vorel::savevideo {

namespace {

constexpr auto kRetry = std::chrono::milliseconds(10);
// The end marker's verdict when the clip could not be read further (FrameItemNode's "failed").
constexpr int kFailedVerdict = 2;

std::mutex hookLock;

SecondWrittenHook& hookSet() {
    static SecondWrittenHook hook;
    return hook;
}

SecondWrittenHook secondWrittenHook() {
    std::lock_guard lock(hookLock);
    return hookSet();
}

} // namespace

void setSecondWrittenHook(SecondWrittenHook hook) {
    std::lock_guard lock(hookLock);
    hookSet() = std::move(hook);
}

SaveVideoMain::SaveVideoMain(std::unique_ptr<AviSink> sink, FreeSpaceQuery space)
    : files_(std::move(space)), avi_(std::move(sink)) {
    cameraList_.fill(0xFF);
}

SaveVideoMain::~SaveVideoMain() {
    stop();
}

void SaveVideoMain::setSmoothScaling(bool on) {
    smoothScaling_.store(on);
    composer_.setSmoothScaling(on);
}

void SaveVideoMain::setTimeRange(const TimeRange& range) {
    std::lock_guard hold(rangeLock_);
    beginTime_ = range.begin.time.toUtcSeconds();
    endTime_ = range.end.time.toUtcSeconds();
    span_ = range.begin.isValid() && range.end.isValid() ? endTime_ - beginTime_ : 0;
}

TimeRange SaveVideoMain::scopeToPlay(const TimeRange& first, const TimeRange& last, bool toTheEnd) {
    TimeRange range;
    range.begin = first.begin;
    range.end = toTheEnd ? Spot() : last.end;
    if (range.end.isValid())
        range.end.tick = 0xFFFFFFFFu;
    return range;
}

bool SaveVideoMain::start(const std::string& path, const SaveVideoConfig& config) {
    if (config.cameraMask == 0 || path.empty() || !avi_)
        return false;
    stop();
    outputPath_ = path;
    bytesWritten_ = 0;
    secondsDone_ = secondsInFile_ = 0;
    origin_ = 0;
    secondPcm_.clear();
    secondPcmDone_ = 0;
    soundCarry_.clear();
    soundClock_ = SoundClock{};
    clockHolds_ = false;
    pending_.clear();
    unplaced_.clear();
    pendingPictures_ = 0;
    soundTaken_ = false;
    picturesLeftOut_ = 0;
    soundLeftOut_ = 0;
    audioOn_ = false;
    audioSwitchedOff_ = false;
    audioStream_ = false;
    audioStreamMade_ = false;
    soundCut_ = SoundLoss::None;
    soundSeen_ = false;
    splitDue_ = false;
    limitDue_ = false;
    keptAny_ = false;
    seriesOpen_ = true;
    lastClosed_ = ClosedFile{};
    notDurable_ = ClosedFile{};
    lastPercent_ = 255;
    cameraMask_ = config.cameraMask;
    codecs_ = config.codecs;
    width_ = config.width;
    height_ = config.height;
    lastTime_ = PackedTime::invalid();
    lastGeneration_ = 0;
    cameraList_.fill(0xFF);
    cameraCount_ = 0;
    for (int c = 0; c < 32; ++c)
        if (config.cameraMask >> c & 1u)
            cameraList_[static_cast<std::size_t>(cameraCount_++)] = static_cast<std::uint8_t>(c);
    cameraBuffers_.setup(config.cameraMask);
    files_.setPath(path);
    queue_.setCapacity(cameraCount_);
    withAudio_ = config.withAudio;
    // The last export's sound format is forgotten: this one takes its own from its first sound frame (a
    // format kept from before was never taken again, and the export had no sound).
    sound_.close();
    sound_.setFormat(common::SoundManager::kNoPlatformCode, nullptr, 0);
    {
        std::lock_guard hold(expectedLock_);
        expectedSound_.reset();
    }
    if (config.withAudio) {
        soundBuffers_.reset();
        defaultAudioFormat_ = static_cast<int>(config.audioFormat);
        audioOn_ = true;
    } else {
        soundBuffers_.clear();
    }
    if (!openAviFile(outputPath_)) {
        stop();
        return false;
    }
    if (!composer_.setup(config.cameraMask, config.owner, config.width, config.height, config.previewRect,
                         config.floating, config.showPreview, config.livePreview)) {
        ArkSaverException e;
        e.raise(ArkSaverException::kCreateFailed);
        if (listener_)
            listener_->error(e);
        stop(false);
        return false;
    }
    composer_.setSmoothScaling(smoothScaling_.load());
    secondWritten_ = secondWrittenHook();
    startWriter();
    accepting_ = true;
    return true;
}

bool SaveVideoMain::openAviFile(const std::string& path) {
    closeFile();
    avi_->reset(codecs_);
    avi_->setPictureFormat(width_, height_);
    origin_ = 0;
    secondsInFile_ = 0;
    picturesInFile_ = 0;
    videoEnd_ = 0;
    audioStream_ = false;
    ArkSaverException e;
    if (!avi_->open(path, e)) {
        if (listener_)
            listener_->error(e);
        return false;
    }
    if (!withAudio_ || !audioOn_)
        avi_->noAudio();
    else if (sound_.isReady())
        createAudioStream();
    return true;
}

void SaveVideoMain::createAudioStream() {
    switch (avi_->createAudioStream(sound_.waveFormat())) {
    case AudioStreamResult::Created:
        audioStream_ = true;
        audioStreamMade_ = true;
        break;
    case AudioStreamResult::Late:
    case AudioStreamResult::Refused:
        // The pictures are already in the file without an audio stream (or the format cannot be
        // stored): the export goes on without sound and says so at its end.
        switchAudioOff(SoundLoss::NotStored);
        break;
    }
}

void SaveVideoMain::switchAudioOff(SoundLoss why) {
    sound_.close();
    soundBuffers_.clear();
    audioOn_ = false;
    audioSwitchedOff_ = true;
    if (soundCut_ == SoundLoss::None)
        soundCut_ = why;
}

SaveVideoMain::SoundLoss SaveVideoMain::soundLoss() const {
    if (!withAudio_)
        return SoundLoss::None;
    if (soundCut_ != SoundLoss::None)
        return audioStreamMade_ && soundCut_ == SoundLoss::NotStored ? SoundLoss::Ended : soundCut_;
    if (!audioStreamMade_)
        return soundSeen_ ? SoundLoss::NotStored : SoundLoss::NoneRecorded;
    return SoundLoss::None;
}

int SaveVideoMain::closeFile() {
    if (!avi_ || !avi_->isOpen())
        return 0;
    // The last picture lasts until the end of the file's last whole second (an export stopped inside a
    // second ends with its last picture: the file holds no more of it).
    avi_->endVideoAt(videoEnd_);
    const int r = avi_->close();
    lastClosed_ = avi_->lastClosed();
    if (lastClosed_.kind == ClosedFile::Complete || lastClosed_.kind == ClosedFile::Partial)
        keptAny_ = true;
    if (lastClosed_.folderSyncError != 0 && notDurable_.kind == ClosedFile::None)
        notDurable_ = lastClosed_;
    return r;
}

void SaveVideoMain::startWriter() {
    stopWriter();
    control_.begin();
    writer_ = std::thread([this] { writerLoop(); });
}

void SaveVideoMain::stopWriter() {
    if (writer_.joinable() && writer_.get_id() != std::this_thread::get_id())
        writer_.join();
}

bool SaveVideoMain::stop(bool keepFile) {
    std::lock_guard hold(lock_);
    const bool ended = control_.stop();
    accepting_ = false;
    stopWriter();
    control_.reset();
    if (keepFile) {
        closeFile();
    } else if (avi_ && avi_->isOpen()) {
        avi_->discard();
        lastClosed_ = avi_->lastClosed();
    }
    // The new series has ended: what an older, longer series of the same name has beyond it goes (the
    // user agreed to replace those files before the start). An export that never splits has no series.
    if (seriesOpen_) {
        seriesOpen_ = false;
        if (keptAny_ && splitFiles_)
            files_.removeSeriesAfterCurrent();
    }
    queue_.clear();
    pending_.clear();
    unplaced_.clear();
    pendingPictures_ = 0;
    cameraBuffers_.release();
    soundBuffers_.clear();
    sound_.close();
    composer_.stop();
    return ended;
}

void SaveVideoMain::deleteCurrentFile() {
    if (outputPath_.empty())
        return;
    if (avi_ && avi_->isOpen()) {
        avi_->discard();
        lastClosed_ = avi_->lastClosed();
        return;
    }
    // Only a file this export put there: an older file of that name that it never replaced stays.
    if ((lastClosed_.kind == ClosedFile::Complete || lastClosed_.kind == ClosedFile::Partial) &&
        lastClosed_.path == files_.currentPath()) {
        files_.deleteCurrentFile();
        lastClosed_.kind = ClosedFile::Removed;
        lastClosed_.seconds = 0;
    }
}

SaveVideoMain::Offer SaveVideoMain::offerFrame(const Frame& frame, std::uint8_t camera, bool isTarget,
                                               int verdict, const codec::FrameFacts& facts) {
    if (!accepting_)
        return Offer::Refused;
    if (camera != kEndMarker && (camera >= 32 || !(cameraMask_.load() >> camera & 1u)))
        return Offer::Taken;
    const std::uint16_t id = camera == kEndMarker ? FrameItemNode::endMarkerCamera : camera;
    const int r = queue_.push(facts, frame, id, isTarget, verdict);
    if (r == -1)
        return accepting_ ? Offer::Full : Offer::Refused;
    std::this_thread::yield();
    return r != 0 || accepting_ ? Offer::Taken : Offer::Refused;
}

bool SaveVideoMain::pushFrame(const Frame& frame, std::uint8_t camera, bool isTarget, int verdict) {
    if (!accepting_)
        return false;
    if (camera != kEndMarker && (camera >= 32 || !(cameraMask_.load() >> camera & 1u)))
        return true;
    codec::FrameFacts facts;
    if (frame.type == FrameType::AUDIO)
        facts.hints.parseAudio(frame);
    else if (camera != kEndMarker)
        facts = codec::FrameFacts::ofVideo(frame);
    for (;;) {
        switch (offerFrame(frame, camera, isTarget, verdict, facts)) {
        case Offer::Taken:
            return true;
        case Offer::Refused:
            return false;
        case Offer::Full:
            break;
        }
        if (stopCheck_ && stopCheck_())
            return false;
        std::this_thread::sleep_for(kRetry);
    }
}

void SaveVideoMain::pushAudio(const Frame& frame, std::uint8_t camera, int verdict) {
    if (!accepting_ || !audioOn_ || !soundBuffers_.enabled())
        return;
    if (camera != kEndMarker &&
        (frame.audioChannel >= 32 || !(cameraMask_.load() >> frame.audioChannel & 1u)))
        return;
    if (camera >= 32 && camera != kEndMarker)
        return;
    if (soundBuffers_.add(frame, camera == kEndMarker ? frame.audioChannel : camera, verdict))
        soundSeen_ = true;
    std::this_thread::yield();
}

void SaveVideoMain::finish(End why, int avError) {
    // A question about stopping may be open: the end waits for its answer, and a stop then takes over.
    if (!control_.claimEndUnlessPaused())
        return;
    accepting_ = false;
    // A file without a picture is no video: it goes, discarded rather than closed so that an older file
    // of its name stays. The files of a split before it stand.
    const bool empty = picturesInFile_ == 0 && (why == End::Range || why == End::SourceFailed);
    const int closed = empty ? (deleteCurrentFile(), 0) : closeFile();
    if (why == End::OpenFailed || !listener_)
        return; // the open reported its own error
    const int av = avError != 0 ? avError : closed;
    if (av != 0 && !isNoSpace(av)) {
        ArkSaverException e;
        e.raise(ArkSaverException::kUnknown, av);
        e.path = files_.currentPath();
        listener_->error(e);
        return;
    }
    int code = 2; // a full disk, whatever was under way
    if (av == 0) {
        switch (why) {
        case End::Range:
            code = empty && files_.counter() == 0 ? kNoPicture : audioSwitchedOff_ ? 4 : 0;
            break;
        case End::Limit:
            code = 1;
            break;
        case End::SourceFailed:
            code = kSourceFailed;
            break;
        case End::LowSpace:
        case End::WriteFailed:
        case End::OpenFailed:
            break;
        }
    }
    listener_->finished(code);
}

bool SaveVideoMain::splitNow() {
    if (const int closed = closeFile(); closed != 0) {
        finish(End::WriteFailed, closed);
        return false;
    }
    splitDue_ = false;
    limitDue_ = false;
    if (!openAviFile(files_.nextFileName())) {
        finish(End::OpenFailed);
        return false;
    }
    bytesWritten_ = 0;
    return true;
}

bool SaveVideoMain::onLimit() {
    if (!splitFiles_) {
        finish(End::Limit);
        return false;
    }
    return splitNow();
}

void SaveVideoMain::sourceFailed() {
    if (!accepting_.load())
        return;
    // What was taken before is written; the marker, which carries the failure as its verdict, ends the
    // file there.
    pushFrame(Frame{}, kEndMarker, false, kFailedVerdict);
    accepting_ = false;
}

void SaveVideoMain::writerLoop() {
    while (control_.running()) {
        if (control_.paused()) {
            control_.waitWhilePaused();
            continue;
        }
        if (audioOn_ && !audioStream_) {
            std::unique_ptr<FrameItemNode> expected;
            {
                std::lock_guard hold(expectedLock_);
                expected = std::move(expectedSound_);
            }
            if (expected && !sound_.isReady())
                takeSoundFormat(expected->frame);
        }
        std::unique_ptr<FrameItemNode> item = queue_.pop();
        if (!item) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (item->isEndMarker()) {
            const bool failed = item->verdict == kFailedVerdict;
            item.reset();
            // The pictures still held open their seconds: nothing follows to come back to.
            while (!pending_.empty())
                if (!openPendingSecond())
                    return;
            placeUnplaced();
            takeSecondSound(lastTime_.toUtcSeconds(), lastGeneration_);
            composeSecond();
            ++secondsDone_;
            ++secondsInFile_;
            if (!control_.running())
                return;
            finishSecondSound();
            writeSoundAfterTheLastSecond();
            if (!control_.running())
                return;
            // Sound the play brought that no second took (stamped out of the range) is left out too.
            soundLeftOut_ +=
                static_cast<std::uint32_t>(soundBuffers_.takeDropped() + soundBuffers_.frameCount());
            finish(splitDue_ ? End::WriteFailed : failed ? End::SourceFailed : End::Range);
            return;
        }
        if (!take(std::move(item)))
            return;
        std::this_thread::yield();
    }
}

bool SaveVideoMain::outsideRange(const Spot& at) const {
    std::lock_guard hold(rangeLock_);
    if (span_ <= 0)
        return false; // no range to leave
    const std::int64_t t = at.time.toUtcSeconds();
    return t < beginTime_ || t > endTime_;
}

void SaveVideoMain::leaveOut(std::unique_ptr<FrameItemNode> item) {
    if (!item->leftOut) {
        item->leftOut = true;
        ++picturesLeftOut_;
    }
    // Its place: in the second being collected when its ticks, where the pictures keep to the clock, say
    // it was recorded there (only its time leapt); else before the next picture taken, in that one's.
    const std::optional<std::int64_t> ticks = ticksFromClock(item->frame.time);
    if (clockHolds_ && unplaced_.empty() && ticks) {
        const std::int64_t perSecond = soundClock_.ticksPerSecond;
        const std::int64_t second =
            soundClock_.second +
            (*ticks >= 0 ? *ticks / perSecond : -((-*ticks + perSecond - 1) / perSecond));
        if (second == lastTime_.toUtcSeconds()) {
            cameraBuffers_.append(std::move(item));
            return;
        }
    }
    unplaced_.push_back(std::move(item));
}

void SaveVideoMain::placeUnplaced() {
    for (auto& u : unplaced_) {
        if (u->isTarget)
            cameraBuffers_.append(std::move(u));
        else
            composer_.draw(*u, u->camera, false);
    }
    unplaced_.clear();
}

bool SaveVideoMain::take(std::unique_ptr<FrameItemNode> item) {
    if (!pending_.empty()) {
        if (item->isTarget)
            ++pendingPictures_;
        pending_.push_back(std::move(item));
        return pendingPictures_ <= FrameTracker::leapLookahead || openPendingSecond();
    }
    if (item->leftOut || (!item->isTarget && !unplaced_.empty())) {
        unplaced_.push_back(std::move(item));
        return true;
    }
    if (!item->isTarget) {
        composer_.draw(*item, item->camera, false);
        return true;
    }
    const Spot& t = item->frame.time;
    if (!lastTime_.isValid()) {
        lastTime_ = t.time;
        lastGeneration_ = t.generation;
    }
    if (t.time == lastTime_ && t.generation == lastGeneration_) {
        noteSoundClock(item->frame);
        const std::optional<std::int64_t> ticks = ticksInSecond(t);
        clockHolds_ = ticks && *ticks >= 0 && *ticks < soundClock_.ticksPerSecond;
        placeUnplaced();
        cameraBuffers_.append(std::move(item));
        return true;
    }
    // Stamped out of the range, or before the second being collected (its time went back): left out in
    // its place, so that neither it nor the pictures after it move.
    if (outsideRange(t) ||
        (t.generation == lastGeneration_ && t.time.toUtcSeconds() < lastTime_.toUtcSeconds())) {
        leaveOut(std::move(item));
        return true;
    }
    pending_.push_back(std::move(item));
    pendingPictures_ = 1;
    return true;
}

bool SaveVideoMain::openPendingSecond() {
    std::deque<std::unique_ptr<FrameItemNode>> rest;
    rest.swap(pending_);
    pendingPictures_ = 0;
    // The first picture held opens the next second unless most pictures after it lie before it: then
    // its time leapt ahead, and it is left out in its place.
    const Spot first = rest.front()->frame.time;
    int before = 0, after = 0;
    for (std::size_t i = 1; i < rest.size(); ++i)
        if (rest[i]->isTarget)
            ++(rest[i]->frame.time.generation == first.generation && rest[i]->frame.time < first ? before
                                                                                                 : after);
    if (before > after) {
        leaveOut(std::move(rest.front()));
        rest.pop_front();
    } else if (!openSecond(first)) {
        return false;
    }
    for (auto& r : rest)
        if (!take(std::move(r)))
            return false;
    return true;
}

bool SaveVideoMain::openSecond(const Spot& at) {
    const PackedTime oldTime = lastTime_;
    const std::uint32_t oldGeneration = lastGeneration_;
    lastTime_ = at.time;
    lastGeneration_ = at.generation;
    queue_.limitToCapacity();
    takeSecondSound(oldTime.toUtcSeconds(), oldGeneration);
    composeSecond();
    ++secondsDone_;
    ++secondsInFile_;
    if (control_.running())
        finishSecondSound();
    // The seconds of the generation without a picture before this one keep their time: the last picture
    // stays, and their sound is written (a longer pause of the recording is left out).
    const std::int64_t gap =
        at.generation == oldGeneration ? at.time.toUtcSeconds() - oldTime.toUtcSeconds() - 1 : 0;
    for (std::int64_t s = 1; gap <= kHeldGapSeconds && s <= gap && control_.running(); ++s) {
        takeSecondSound(oldTime.toUtcSeconds() + s, oldGeneration);
        ++secondsDone_;
        ++secondsInFile_;
        videoEnd_ = 30 * static_cast<std::int64_t>(secondsInFile_) - origin_;
        finishSecondSound();
    }
    checkFileSize();
    queue_.unlimit();
    if (!control_.running())
        return false;
    reportProgress(at.time.toUtcSeconds());
    if (secondWritten_) {
        // The Player is held back meanwhile, as while a second is composed.
        queue_.limitToCapacity();
        secondWritten_(secondsDone_, [this] { return !control_.running(); });
        queue_.unlimit();
    }
    return control_.running();
}

void SaveVideoMain::composeSecond() {
    cameraBuffers_.computeTickMasks();
    for (int tick = 0; tick < 30 && control_.running(); ++tick) {
        control_.waitWhilePaused();
        bool drawn = false;
        for (int i = 0; i < cameraCount_ && control_.running(); ++i) {
            const int camera = cameraList_[static_cast<std::size_t>(i)];
            if (!cameraBuffers_.isTickSet(camera, tick))
                continue;
            std::unique_ptr<FrameItemNode> item = cameraBuffers_.takeHead(camera);
            if (item && item->isTarget) {
                // A picture left out keeps its camera's decoder in step and its place, drawing nothing.
                composer_.draw(*item, camera, !item->leftOut);
                drawn = drawn || !item->leftOut;
            }
        }
        std::this_thread::yield();
        if (!drawn || !control_.running())
            continue;
        const std::uint8_t* picture = composer_.currentPicture();
        if (!picture)
            continue;
        auto put = [&](std::int64_t position) {
            std::size_t bytes = 0;
            avi_->setSizeLimit(pictureLimit());
            const bool ok = avi_->writeVideo(picture, position, bytes);
            bytesWritten_ += bytes;
            return ok;
        };
        // A picture the size limit refuses goes into the next file, which starts at its time.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // At its own time: where its second starts in the file, and its tick.
            const std::int64_t position = 30 * static_cast<std::int64_t>(secondsInFile_) - origin_ + tick;
            if (put(position)) {
                ++picturesInFile_;
                videoEnd_ = std::max(videoEnd_, position + 1);
                break;
            }
            if (avi_->limitReached()) {
                if (!endFileAt(tick) || !onLimit())
                    return;
                origin_ = tick;
                continue;
            }
            if (bytesWritten_ < sizeLimit_) {
                finish(End::WriteFailed);
                return;
            }
            splitDue_ = true;
            break;
        }
    }
    // A second composed whole lasts to its end in the file.
    if (control_.running())
        videoEnd_ = std::max(videoEnd_, 30 * (static_cast<std::int64_t>(secondsInFile_) + 1) - origin_);
    // What no tick took still goes through its decoder, so the next second's inter frames decode.
    for (int i = 0; i < cameraCount_; ++i) {
        const int camera = cameraList_[static_cast<std::size_t>(i)];
        while (auto item = cameraBuffers_.takeHead(camera))
            if (control_.running())
                composer_.draw(*item, camera, false);
    }
    cameraBuffers_.clearAll();
}

bool SaveVideoMain::writePcm(const std::uint8_t* pcm, std::size_t bytes) {
    if (!audioStream_ || bytes == 0)
        return true;
    // Never more than one second ahead of the pictures.
    const std::int64_t room = soundAt(30 * (static_cast<std::int64_t>(secondsInFile_) + 1) - origin_) -
                              static_cast<std::int64_t>(avi_->audioBytes());
    if (room <= 0)
        return true;
    bytes = std::min<std::size_t>(bytes, static_cast<std::size_t>(room));
    std::size_t written = 0;
    avi_->setSizeLimit(sizeLimit_);
    const bool ok = avi_->writeAudio(pcm, bytes, written);
    bytesWritten_ += written;
    if (!ok) {
        if (avi_->limitReached()) {
            // The rest of this second's sound stays out of the full file; the next file starts with
            // the next second.
            if (!splitFiles_)
                finish(End::Limit);
            else
                limitDue_ = true;
            return false;
        }
        if (bytesWritten_ < sizeLimit_) {
            finish(End::WriteFailed);
            return false;
        }
        splitDue_ = true;
    }
    return true;
}

bool SaveVideoMain::writeSilence(std::int64_t need) {
    const std::size_t second = sound_.oneSecondBytes();
    if (need <= 0 || second == 0)
        return true;
    if (silence_.size() != second)
        silence_.assign(second, sound_.waveFormat().bitsPerSample == 8 ? 0x80 : 0);
    while (need > 0 && control_.running()) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::int64_t>(need, static_cast<std::int64_t>(second)));
        const std::uint64_t before = avi_->audioBytes();
        if (!writePcm(silence_.data(), n))
            return false;
        const std::uint64_t wrote = avi_->audioBytes() - before;
        if (wrote == 0)
            break;
        need -= static_cast<std::int64_t>(wrote);
    }
    return true;
}

void SaveVideoMain::takeSoundFormat(const Frame& head) {
    int code = sound_.formatCode();
    if (code == common::SoundManager::kNoPlatformCode) {
        code = -1;
        codec::FrameInfoWatch info;
        if (info.parseAudio(head))
            code = info.codec == codec::kAudioPlatformDefault ? defaultAudioFormat_ : info.codec;
    } else if (code != common::SoundManager::kDescriptorCode || sound_.isReady()) {
        return;
    }
    if (sound_.setFormat(code, head) && sound_.isReady())
        createAudioStream();
}

void SaveVideoMain::expectSound(const Frame& first) {
    if (!audioOn_ || !first.isAudio() || first.size == 0)
        return;
    auto item = std::make_unique<FrameItemNode>();
    if (!item->fill(codec::FrameFacts{}, first, first.audioChannel, true, 0))
        return;
    std::lock_guard hold(expectedLock_);
    expectedSound_ = std::move(item);
}

std::int64_t SaveVideoMain::soundBytesAt(std::int64_t ticks) const {
    const common::WaveFormat& w = sound_.waveFormat();
    const std::int64_t block = std::max<std::int64_t>(1, w.blockAlign);
    return ticks * static_cast<std::int64_t>(w.avgBytesPerSec) / 30 / block * block;
}

std::int64_t SaveVideoMain::soundAt(std::int64_t position) const {
    return soundBytesAt(position + origin_) - soundBytesAt(origin_);
}

std::uint64_t SaveVideoMain::pictureLimit() const {
    std::uint64_t reserve = 0;
    if (audioOn_ && audioStream_) {
        const std::int64_t owed = soundAt(30 * (static_cast<std::int64_t>(secondsInFile_) + 1) - origin_) -
                                  static_cast<std::int64_t>(avi_->audioBytes());
        // Of the second's sound, what goes in with this second (the rest past its end waits for the next).
        const std::size_t own = std::min(secondPcm_.size(), static_cast<std::size_t>(soundBytesAt(30)));
        const auto pending = static_cast<std::int64_t>(own) - static_cast<std::int64_t>(secondPcmDone_);
        reserve += static_cast<std::uint64_t>(std::max<std::int64_t>({owed, pending, 0}));
    }
    return sizeLimit_ > reserve ? sizeLimit_ - reserve : 1;
}

void SaveVideoMain::takeSecondSound(std::int64_t second, std::uint32_t generation) {
    // What the frames of the second before brought past its end starts this one.
    secondPcm_.swap(soundCarry_);
    soundCarry_.clear();
    secondPcmDone_ = 0;
    if (!control_.running() || !audioOn_) {
        secondPcm_.clear();
        return;
    }
    std::unique_ptr<CameraBuffer> bucket = soundBuffers_.takeSecond(second, generation);
    // Sound of seconds passed over (stamped before the second it was played in) is left out; what lies
    // before the range's first second is not the range's.
    const std::size_t dropped = soundBuffers_.takeDropped();
    if (soundTaken_)
        soundLeftOut_ += static_cast<std::uint32_t>(dropped);
    soundTaken_ = true;
    if (!bucket)
        return;
    const int code = sound_.formatCode();
    const FrameItemNode* head = bucket->peekHead();
    if (code == common::SoundManager::kNoPlatformCode) {
        if (head)
            takeSoundFormat(head->frame);
    } else if (code == common::SoundManager::kDescriptorCode && head) {
        const auto descriptor = common::AudioDescriptor::read(head->frame.data, head->frame.size);
        if (!sound_.isReady()) {
            takeSoundFormat(head->frame);
        } else if (descriptor) {
            common::AudioFormat now;
            if (common::SoundManager::buildFormat(code, &*descriptor, now) &&
                now.wave != sound_.waveFormat()) {
                // The recorder's output format changed: the track cannot change its format.
                switchAudioOff(SoundLoss::Ended);
                return;
            }
            sound_.setFormat(code, head->frame); // reopens the decoder when only the coding changed
        }
    }
    if (!audioOn_ || !sound_.isReady())
        return;
    // Every sound frame of the second in recorded order, however few: none of the range's sound is left
    // out. Each goes at its own time in the second; one that would overlap the sound before it follows it.
    while (std::unique_ptr<FrameItemNode> f = bucket->takeHead()) {
        const std::size_t at = soundOffsetInSecond(f->frame.time);
        if (at == kSoundLeaps) {
            ++soundLeftOut_;
            continue;
        }
        if (!sound_.decodeInto(f->frame, pcm_))
            continue;
        if (at > secondPcm_.size())
            secondPcm_.resize(at, sound_.waveFormat().bitsPerSample == 8 ? 0x80 : 0);
        secondPcm_.insert(secondPcm_.end(), pcm_.begin(), pcm_.end());
    }
}

void SaveVideoMain::noteSoundClock(const Frame& picture) {
    if (soundClock_.set && soundClock_.generation == picture.time.generation)
        return;
    // The tick's length, as play paces the pictures: by the picture height and the recorder model.
    const double msPerTick = PacingClock::intervalForHeight(picture.extWord2, isListedRecorderModel());
    soundClock_.set = true;
    soundClock_.generation = picture.time.generation;
    soundClock_.second = picture.time.time.toUtcSeconds();
    soundClock_.tick = picture.time.tick;
    soundClock_.ticksPerSecond = std::max<std::int64_t>(1, std::llround(1000.0 / msPerTick));
}

std::optional<std::int64_t> SaveVideoMain::ticksFromClock(const Spot& at) const {
    if (!soundClock_.set || at.generation != soundClock_.generation)
        return std::nullopt;
    // Taking the first picture of the range as the start of the first second, as the file has it.
    return static_cast<std::int32_t>(at.tick - soundClock_.tick);
}

std::optional<std::int64_t> SaveVideoMain::ticksInSecond(const Spot& at) const {
    const std::optional<std::int64_t> ticks = ticksFromClock(at);
    if (!ticks)
        return std::nullopt;
    return *ticks - (at.time.toUtcSeconds() - soundClock_.second) * soundClock_.ticksPerSecond;
}

std::size_t SaveVideoMain::soundOffsetInSecond(const Spot& at) const {
    const std::size_t after = secondPcm_.size(); // the sound before it: it follows that
    const std::optional<std::int64_t> ticks = ticksInSecond(at);
    if (!ticks)
        return after;
    const std::int64_t perSecond = soundClock_.ticksPerSecond;
    if (*ticks < 0 || *ticks >= perSecond) {
        // Its ticks say another second than its time, by half a second or more, where the pictures'
        // ticks keep to their seconds: its time leapt. Otherwise the clock is not one (the frame follows
        // the sound before it).
        if (clockHolds_ && (*ticks < -perSecond / 2 || *ticks >= perSecond + perSecond / 2))
            return kSoundLeaps;
        return after;
    }
    if (*ticks == 0)
        return after;
    const common::WaveFormat& w = sound_.waveFormat();
    const std::int64_t block = std::max<std::int64_t>(1, w.blockAlign);
    return static_cast<std::size_t>(*ticks * static_cast<std::int64_t>(w.avgBytesPerSec) / perSecond / block *
                                    block);
}

void SaveVideoMain::writeSoundAfterTheLastSecond() {
    // The sound stamped after the range's last picture: what the last second's frames bring past its end
    // and the frames of the second after it that the play brought, each at its own time (the file's
    // sound is never more than a second past its pictures).
    takeSecondSound(lastTime_.toUtcSeconds() + 1, lastGeneration_);
    if (control_.running() && audioOn_ && sound_.isReady() && audioStream_)
        writePcm(secondPcm_.data(), secondPcm_.size());
    secondPcm_.clear();
    soundCarry_.clear();
}

bool SaveVideoMain::writeSecondSound(std::size_t upTo, std::int64_t target) {
    if (!audioOn_ || !sound_.isReady() || !audioStream_)
        return true;
    upTo = std::min(upTo, secondPcm_.size());
    if (upTo > secondPcmDone_) {
        const std::size_t from = secondPcmDone_;
        secondPcmDone_ = upTo;
        if (!writePcm(secondPcm_.data() + from, upTo - from))
            return false;
    }
    // Signed in 64 bits: sound beyond what is owed never wraps into a huge silence.
    return writeSilence(std::max<std::int64_t>(target - static_cast<std::int64_t>(avi_->audioBytes()), 0));
}

void SaveVideoMain::finishSecondSound() {
    // The second's own length of its sound; what its last frames bring past its end goes on at the next
    // second's start (at most a second of it: the file's sound is never more than a second ahead).
    const auto second = static_cast<std::size_t>(soundBytesAt(30));
    if (secondPcm_.size() > second && secondPcmDone_ <= second) {
        const auto end = secondPcm_.begin() + static_cast<long>(std::min(secondPcm_.size(), 2 * second));
        soundCarry_.assign(secondPcm_.begin() + static_cast<long>(second), end);
        secondPcm_.resize(second);
    }
    writeSecondSound(secondPcm_.size(), soundAt(30 * static_cast<std::int64_t>(secondsInFile_) - origin_));
}

bool SaveVideoMain::endFileAt(int tick) {
    const std::int64_t end = 30 * static_cast<std::int64_t>(secondsInFile_) - origin_ + tick;
    avi_->setSizeLimit(sizeLimit_);
    writeSecondSound(static_cast<std::size_t>(soundBytesAt(tick)), soundAt(end));
    if (!control_.running())
        return false;
    avi_->endVideoAt(end);
    videoEnd_ = end;
    return true;
}

void SaveVideoMain::checkFileSize() {
    if (!control_.running())
        return;
    if (files_.freeSpace() < kLowSpace) {
        finish(End::LowSpace);
        return;
    }
    if (limitDue_ || splitDue_) {
        if (splitFiles_)
            splitNow();
        else
            finish(splitDue_ ? End::WriteFailed : End::Limit);
    }
}

void SaveVideoMain::reportProgress(std::int64_t t) {
    std::int64_t begin, span;
    {
        std::lock_guard hold(rangeLock_);
        begin = beginTime_;
        span = span_;
    }
    std::uint8_t percent = 100;
    if (span > 0) {
        const double p = static_cast<double>(t - begin) * 100.0 / static_cast<double>(span);
        percent = p < 0 || p > 100 ? 100 : static_cast<std::uint8_t>(p);
    }
    if (percent != lastPercent_) {
        lastPercent_ = percent;
        if (listener_)
            listener_->progress(percent);
    }
    if (listener_)
        listener_->written(static_cast<std::uint32_t>(std::min<std::uint64_t>(bytesWritten_, 0xFFFFFFFFu)),
                           secondsDone_);
}

} // namespace Vorel::savevideo
