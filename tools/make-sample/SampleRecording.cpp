#include "tools/make-sample/SampleRecording.h"

#include "ClipExtractor/ReelcastTargetWriter.h"
#include "storage/records/EventLogRecord.h"
#include "storage/records/TextInRecord.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Vorel::sample {

namespace {

constexpr uint32_t kRecorderHeaderSize = 24;
constexpr uint32_t kAudioDescriptorSize = 15;
const char kTextLine[] = "SALE 0001  ITEM 000  3.50  TOTAL 3.50";

// The recorder's per-frame header: magic and mark, header length, a plain version, the platform tag and
// the length of what follows the header before the payload.
std::vector<uint8_t> recorderHeader(const char* tag, uint16_t extra) {
    std::vector<uint8_t> h(kRecorderHeaderSize, 0);
    auto put16 = [&](size_t at, uint16_t v) {
        h[at] = uint8_t(v);
        h[at + 1] = uint8_t(v >> 8);
    };
    put16(0, 0x1D15);
    put16(2, 0xFFFF);
    put16(4, kRecorderHeaderSize);
    put16(6, 1);
    std::memcpy(h.data() + 8, tag, 4);
    put16(12, extra);
    h[19] = 1; // progressive
    return h;
}

} // namespace

bool SampleRecording::fail(std::string text) {
    error_ = std::move(text);
    return false;
}

int SampleRecording::ticksPerSecond() const {
    switch (options_.height) {
    case 144:
    case 256:
    case 272:
    case 288:
    case 544:
    case 576:
        return 50;
    default:
        return 60;
    }
}

Spot SampleRecording::spotAtTick(int generation, int64_t tick) const {
    const SampleOptions& o = options_;
    static const int64_t start = PackedTime(2026, 3, 14, 9, 0, 0).toUtcSeconds();
    // The second generation starts with the clock set back to half-way through the first.
    const int64_t base = start + (generation == 0 ? 0 : o.seconds / 2);
    // The tick is the recorder's free-running field clock since the generation began (50 fields a second
    // for the PAL picture heights, 60 otherwise): it orders the frames within a second, the player paces
    // play by it (one field interval a tick), key-frame play measures intervals with it, and it runs on in
    // a pause. The second is the one the tick falls in.
    const int64_t rate = ticksPerSecond();
    int64_t second = tick / rate;
    if (o.gapAfterSecond >= 0 && second >= o.gapAfterSecond) {
        second += int64_t(o.gapMinutes) * 60;
        tick += int64_t(o.gapMinutes) * 60 * rate;
    }
    return Spot(uint32_t(generation), PackedTime::fromUtcSeconds(base + second), uint32_t(tick));
}

int64_t SampleRecording::spreadOffset(int camera) const {
    // A spread camera's frames come its group's offset later.
    return int64_t(camera / std::max(1, options_.spreadGroup)) * options_.spreadTicks;
}

Spot SampleRecording::spotOf(int generation, int n, int camera) const {
    return spotAtTick(generation, int64_t(n) * ticksPerSecond() / options_.fps + spreadOffset(camera));
}

Spot SampleRecording::soundSpotOf(int generation, int n, int camera) const {
    const int64_t ms = int64_t(n) * options_.soundFrameMs;
    return spotAtTick(generation,
                      ms * ticksPerSecond() / 1000 + spreadOffset(camera) + options_.soundAfterTicks);
}

bool SampleRecording::addSound(SampleAudioEncoder& audio, int cam, int counter, const Spot& when) {
    std::vector<uint8_t> coded;
    if (!audio.encode(counter, coded))
        return fail("the audio encoder gave no frame");
    SampleFrame a;
    a.frame.type = FrameType::AUDIO;
    a.frame.channel = uint8_t(cam);
    a.frame.audioChannel = uint8_t(cam);
    a.frame.time = when;
    a.frame.flags = FrameFlag::TIME_LAPSE | FrameFlag::FINGERPRINT;
    a.data = recorderHeader("YAUD", kAudioDescriptorSize);
    const std::vector<uint8_t> d = audio.descriptor();
    a.data.insert(a.data.end(), d.begin(), d.end());
    a.data.insert(a.data.end(), coded.begin(), coded.end());
    frames_.push_back(std::move(a));
    return true;
}

bool SampleRecording::encode() {
    const SampleOptions& o = options_;
    const int generations = o.secondGeneration ? 2 : 1;
    const int perGeneration = o.seconds * o.fps;
    const int samplesPerFrame = o.soundFrameMs > 0
                                    ? SampleAudioEncoder::sampleRate / 1000 * o.soundFrameMs
                                    : std::max(8, SampleAudioEncoder::sampleRate / o.fps / 8 * 8);
    // Sound frames on their own clock: every frame of soundFrameMs, the whole recording long.
    const int soundPerGeneration = o.soundFrameMs > 0 ? o.seconds * 1000 / o.soundFrameMs : perGeneration;
    frames_.clear();
    for (int cam = 0; cam < o.cameras; ++cam) {
        const bool withAudio = o.audio != AudioCodec::None && cam < int(maxAudioChannels);
        uint32_t keyId = 0; // the camera's key frames numbered from 1; inter frames carry their key's
        for (int gen = 0; gen < generations; ++gen) {
            SampleVideoEncoder video(o.codecOf(cam), cam, o.width, o.height, o.fps, o.keyInterval);
            if (!video.isOpen())
                return fail(video.error());
            std::unique_ptr<SampleAudioEncoder> audio;
            if (withAudio) {
                audio = std::make_unique<SampleAudioEncoder>(o.audio, cam, samplesPerFrame, o.soundNoise);
                if (!audio->isOpen())
                    return fail("cannot open the audio encoder");
            }
            for (int n = 0; n < perGeneration; ++n) {
                const int counter = gen * perGeneration + n;
                const Spot when = spotOf(gen, n, cam);
                EncodedPicture pic;
                if (!video.encode(counter, pic))
                    return fail("the video encoder gave no picture");
                SampleFrame p;
                p.frame.type = pic.key ? FrameType::KEY : FrameType::INTER;
                keyId += pic.key ? 1 : 0;
                p.frame.keyId = keyId;
                p.frame.channel = uint8_t(cam);
                p.frame.audioChannel = 255;
                p.frame.time = when;
                p.frame.flags = FrameFlag::TIME_LAPSE | FrameFlag::FINGERPRINT;
                p.frame.extWord1 = uint16_t(o.width);
                p.frame.extWord2 = uint16_t(o.height);
                p.data = recorderHeader(video.platformTag(), 0);
                p.data.insert(p.data.end(), pic.payload.begin(), pic.payload.end());
                frames_.push_back(std::move(p));
                // The picture's sound, soundAfterTicks after it.
                const Spot heard = spotAtTick(gen, int64_t(n) * ticksPerSecond() / o.fps + spreadOffset(cam) +
                                                       o.soundAfterTicks);
                if (audio && o.soundFrameMs == 0 && !addSound(*audio, cam, counter, heard))
                    return false;
            }
            for (int n = 0; audio && o.soundFrameMs > 0 && n < soundPerGeneration; ++n)
                if (!addSound(*audio, cam, gen * soundPerGeneration + n, soundSpotOf(gen, n, cam)))
                    return false;
        }
    }
    // Forward merge order: by spot; equal spots in chain order (camera, then video before its sound).
    std::stable_sort(frames_.begin(), frames_.end(), [](const SampleFrame& a, const SampleFrame& b) {
        if (a.frame.time != b.frame.time)
            return a.frame.time < b.frame.time;
        if (a.frame.channel != b.frame.channel)
            return a.frame.channel < b.frame.channel;
        return a.frame.isAudio() < b.frame.isAudio();
    });
    for (SampleFrame& p : frames_) {
        p.frame.size = uint32_t(p.data.size());
        p.frame.data = p.data.data();
    }
    return true;
}

bool SampleRecording::feed(clipextractor::ReelcastTargetWriter& writer) {
    const SampleOptions& o = options_;
    const uint64_t textRecords = o.textIn ? uint64_t(o.seconds) * (o.secondGeneration ? 2 : 1) : 0;
    uint64_t texts = 0;
    auto refused = [&](const char* what, const Spot& at) {
        char when[64];
        std::snprintf(when, sizeof when, " at %u/%04d-%02d-%02d %02d:%02d:%02d.%u", at.generation,
                      at.time.year(), at.time.month(), at.time.day(), at.time.hour(), at.time.minute(),
                      at.time.second(), at.tick);
        return fail(std::string(what) + when +
                    " refused: " + clipextractor::ReelcastTargetWriter::refusalText(writer.refusal()));
    };
    for (size_t i = 0; i < frames_.size(); ++i) {
        const Frame& f = frames_[i].frame;
        if (!writer.writeFrame(f))
            return refused(f.isAudio() ? "a sound frame" : "a picture", f.time);
        if (o.eventLog && (i == 0 || f.time.generation != frames_[i - 1].frame.time.generation)) {
            EventLogRecord ev;
            ev.assign(1, 0, f.time, 0, 0, "Recording started");
            if (!writer.writeEventLog(ev))
                return refused("an event-log record", f.time);
        }
        // One text-in line on camera 1 at the start of each second.
        if (o.textIn && f.channel == 0 && !f.isAudio() && f.time.tick % ticksPerSecond() == 0 &&
            texts < textRecords) {
            TextInRecord t;
            t.clear();
            t.carried0 = 0;
            t.time = f.time;
            t.length = uint32_t(sizeof kTextLine - 1);
            t.channelMask = 1;
            t.text = reinterpret_cast<const uint8_t*>(kTextLine);
            if (!writer.writeTextIn(t))
                return refused("a text-in record", f.time);
            ++texts;
        }
    }
    return true;
}

} // namespace Vorel::sample
