#include "videoexport/SaveVideoMain.h"

#include "media/frame/FrameFacts.h"
#include "videoexport/CodecInfoManager.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>

extern "C" {
#include <libavutil/error.h>
}

namespace Vorel::savevideo {

namespace {

constexpr auto kRetry = std::chrono::milliseconds(10);

} // namespace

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
    span_ = endTime_ - beginTime_;
}

TimeRange SaveVideoMain::scopeToPlay(const TimeRange& first, const TimeRange& last) {
    TimeRange range;
    range.begin = first.begin;
    range.end = last.end;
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
    held_ = false;
    stopping_ = false;
    sourceFailed_ = false;
    phase_ = Phase::Writing;
    lastClosed_ = ClosedFile{};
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
    gate_.arm();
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
    // The last picture lasts until the end of the file's last second.
    avi_->endVideoAt(30 * static_cast<std::int64_t>(secondsInFile_) - origin_);
    const int r = avi_->close();
    lastClosed_ = avi_->lastClosed();
    if (lastClosed_.kind == ClosedFile::Complete || lastClosed_.kind == ClosedFile::Partial)
        keptAny_ = true;
    return r;
}

void SaveVideoMain::startWriter() {
    stopWriter();
    running_ = true;
    writer_ = std::thread([this] { writerLoop(); });
}

void SaveVideoMain::stopWriter() {
    running_ = false;
    if (writer_.joinable() && writer_.get_id() != std::this_thread::get_id())
        writer_.join();
}

void SaveVideoMain::stop(bool keepFile) {
    std::lock_guard hold(lock_);
    stopping_ = true;
    accepting_ = false;
    running_ = false;
    stopWriter();
    phase_ = Phase::Idle;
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
    cameraBuffers_.release();
    soundBuffers_.clear();
    sound_.close();
    composer_.stop();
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

void SaveVideoMain::waitWhileHeld() {
    while (held_.load() && !stopping_.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void SaveVideoMain::finish(End why, int avError) {
    // A question about stopping may be open: the end waits for its answer, and a stop then takes over.
    waitWhileHeld();
    if (stopping_.load() || phase_.load() != Phase::Writing)
        return;
    phase_ = Phase::Ended;
    running_ = false;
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
    sourceFailed_ = true;
    // What was taken before is written; the marker ends the file there.
    pushFrame(Frame{}, kEndMarker, false, 0);
    accepting_ = false;
}

void SaveVideoMain::writerLoop() {
    while (running_) {
        if (held_.load()) {
            waitWhileHeld();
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
            item.reset();
            takeSecondSound(lastTime_.toUtcSeconds(), lastGeneration_);
            composeSecond();
            ++secondsDone_;
            ++secondsInFile_;
            if (!running_)
                return;
            finishSecondSound();
            if (!running_)
                return;
            finish(splitDue_ ? End::WriteFailed : sourceFailed_.load() ? End::SourceFailed : End::Range);
            return;
        }
        if (!item->isTarget) {
            composer_.draw(*item, item->camera, false);
            continue;
        }
        const Spot& t = item->frame.time;
        if (!lastTime_.isValid()) {
            lastTime_ = t.time;
            lastGeneration_ = t.generation;
        }
        if (t.time != lastTime_ || t.generation != lastGeneration_) {
            const PackedTime oldTime = lastTime_;
            const std::uint32_t oldGeneration = lastGeneration_;
            lastTime_ = t.time;
            lastGeneration_ = t.generation;
            queue_.limitToCapacity();
            takeSecondSound(oldTime.toUtcSeconds(), oldGeneration);
            composeSecond();
            ++secondsDone_;
            ++secondsInFile_;
            if (running_)
                finishSecondSound();
            checkFileSize();
            queue_.unlimit();
            if (!running_)
                return;
            reportProgress(t.time.toUtcSeconds());
            // The Player is held back while the gate holds, as while a second is composed.
            queue_.limitToCapacity();
            gate_.pass(secondsDone_, [this] { return !running_.load(); });
            queue_.unlimit();
        }
        if (!cameraBuffers_.append(std::move(item)))
            continue;
        std::this_thread::yield();
    }
}

void SaveVideoMain::composeSecond() {
    cameraBuffers_.computeTickMasks();
    for (int tick = 0; tick < 30 && running_; ++tick) {
        waitWhileHeld();
        bool drawn = false;
        for (int i = 0; i < cameraCount_ && running_; ++i) {
            const int camera = cameraList_[static_cast<std::size_t>(i)];
            if (!cameraBuffers_.isTickSet(camera, tick))
                continue;
            std::unique_ptr<FrameItemNode> item = cameraBuffers_.takeHead(camera);
            if (item && item->isTarget) {
                composer_.draw(*item, camera, true);
                drawn = true;
            }
        }
        std::this_thread::yield();
        if (!drawn || !running_)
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
            if (put(30 * static_cast<std::int64_t>(secondsInFile_) - origin_ + tick)) {
                ++picturesInFile_;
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
    // What no tick took still goes through its decoder, so the next second's inter frames decode.
    for (int i = 0; i < cameraCount_; ++i) {
        const int camera = cameraList_[static_cast<std::size_t>(i)];
        while (auto item = cameraBuffers_.takeHead(camera))
            if (running_)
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
    while (need > 0 && running_) {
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
        const auto pending = static_cast<std::int64_t>(secondPcm_.size() - secondPcmDone_);
        reserve += static_cast<std::uint64_t>(std::max<std::int64_t>({owed, pending, 0}));
    }
    return sizeLimit_ > reserve ? sizeLimit_ - reserve : 1;
}

void SaveVideoMain::takeSecondSound(std::int64_t second, std::uint32_t generation) {
    secondPcm_.clear();
    secondPcmDone_ = 0;
    if (!running_ || !audioOn_)
        return;
    std::unique_ptr<CameraBuffer> bucket = soundBuffers_.takeSecond(second, generation);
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
    // Every sound frame of the second in recorded order, however few: none of the range's sound is left out.
    while (std::unique_ptr<FrameItemNode> f = bucket->takeHead())
        if (sound_.decodeInto(f->frame, pcm_))
            secondPcm_.insert(secondPcm_.end(), pcm_.begin(), pcm_.end());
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
    writeSecondSound(secondPcm_.size(), soundAt(30 * static_cast<std::int64_t>(secondsInFile_) - origin_));
}

bool SaveVideoMain::endFileAt(int tick) {
    const std::int64_t end = 30 * static_cast<std::int64_t>(secondsInFile_) - origin_ + tick;
    avi_->setSizeLimit(sizeLimit_);
    writeSecondSound(static_cast<std::size_t>(soundBytesAt(tick)), soundAt(end));
    if (!running_)
        return false;
    avi_->endVideoAt(end);
    return true;
}

void SaveVideoMain::checkFileSize() {
    if (!running_)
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
