#include "tools/make-sample/SampleImageWriter.h"

#include "storage/banks/EventLogWriter.h"
#include "storage/banks/FrameWriter.h"
#include "storage/banks/TextInWriter.h"
#include "storage/image/ZavroDisk.h"
#include "storage/image/ZavroDiskHeader.h"
#include "storage/model/BankPool.h"
#include "storage/model/Partition.h"
#include "storage/records/IFingerPrint.h"
#include "storage/reelcast/ReelcastStorage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace Vorel::sample {

namespace {

constexpr uint32_t kMiB = 1u << 20;
constexpr uint32_t kRecorderHeaderSize = 24;
constexpr uint32_t kAudioDescriptorSize = 15;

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

uint32_t roundUp(uint64_t bytes, uint32_t unit) {
    return uint32_t((bytes + unit - 1) / unit * unit);
}

bool pwriteAll(int fd, const void* data, size_t n, off_t at) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, at);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
        at += w;
    }
    return true;
}

} // namespace

// One frame to store: its header fields and its data.
struct SampleImageWriter::Pending {
    Frame frame;
    std::vector<uint8_t> data;
    uint32_t order = 0; // write order, for ties
};

bool SampleImageWriter::fail(std::string text) {
    error_ = std::move(text);
    return false;
}

bool SampleImageWriter::write() {
    const SampleOptions& o = options_;
    if (o.cameras < 1 || o.cameras > 32 || o.seconds < 1 || o.fps < 1 || o.fps > 60 || o.width < 16 ||
        o.height < 16 || o.keyInterval < 1)
        return fail("cameras 1-32, seconds >= 1, fps 1-60, size at least 16x16, key interval >= 1");
    if (o.width % 16 != 0 || o.height % 16 != 0)
        return fail("picture width and height must be multiples of 16");

    // Encode everything first: the section sizes follow from what was coded.
    const int generations = o.secondGeneration ? 2 : 1;
    const int perGeneration = o.seconds * o.fps;
    const int samplesPerFrame = std::max(8, SampleAudioEncoder::sampleRate / o.fps / 8 * 8);
    const PackedTime start(2026, 3, 14, 9, 0, 0);
    const int64_t startSeconds = start.toUtcSeconds();
    std::vector<Pending> frames;
    for (int cam = 0; cam < o.cameras; ++cam) {
        const bool withAudio = o.audio != AudioCodec::None && cam < int(maxAudioChannels);
        uint32_t keyId = 0; // the camera's key frames numbered from 1; inter frames carry their key's
        for (int gen = 0; gen < generations; ++gen) {
            SampleVideoEncoder video(o.codecOf(cam), cam, o.width, o.height, o.fps, o.keyInterval);
            if (!video.isOpen())
                return fail(video.error());
            std::unique_ptr<SampleAudioEncoder> audio;
            if (withAudio) {
                audio = std::make_unique<SampleAudioEncoder>(o.audio, cam, samplesPerFrame);
                if (!audio->isOpen())
                    return fail("cannot open the audio encoder");
            }
            // The second generation starts with the clock set back to half-way through the first.
            const int64_t base = startSeconds + (gen == 0 ? 0 : o.seconds / 2);
            for (int n = 0; n < perGeneration; ++n) {
                const int counter = gen * perGeneration + n;
                // The tick is the recorder's free-running millisecond clock since the generation began:
                // it orders the frames within a second, and key-frame play measures intervals with it.
                const Spot when(uint32_t(gen), PackedTime::fromUtcSeconds(base + n / o.fps),
                                uint32_t(int64_t(n) * 1000 / o.fps));
                EncodedPicture pic;
                if (!video.encode(counter, pic))
                    return fail("the video encoder gave no picture");
                Pending p;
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
                frames.push_back(std::move(p));
                if (audio) {
                    std::vector<uint8_t> coded;
                    if (!audio->encode(counter, coded))
                        return fail("the audio encoder gave no frame");
                    Pending a;
                    a.frame.type = FrameType::AUDIO;
                    a.frame.channel = uint8_t(cam);
                    a.frame.audioChannel = uint8_t(cam);
                    a.frame.time = when;
                    a.frame.flags = FrameFlag::TIME_LAPSE | FrameFlag::FINGERPRINT;
                    a.data = recorderHeader("YAUD", kAudioDescriptorSize);
                    const std::vector<uint8_t> d = audio->descriptor();
                    a.data.insert(a.data.end(), d.begin(), d.end());
                    a.data.insert(a.data.end(), coded.begin(), coded.end());
                    frames.push_back(std::move(a));
                }
            }
        }
    }
    // Forward merge order: by spot; equal spots in chain order (camera, then video before its sound).
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i].order = uint32_t(i);
    std::stable_sort(frames.begin(), frames.end(), [](const Pending& a, const Pending& b) {
        if (a.frame.time != b.frame.time)
            return a.frame.time < b.frame.time;
        if (a.frame.channel != b.frame.channel)
            return a.frame.channel < b.frame.channel;
        return a.frame.isAudio() < b.frame.isAudio();
    });

    uint64_t indexBytes = 0, dataBytes = 0;
    for (Pending& p : frames) {
        p.frame.size = uint32_t(p.data.size());
        p.frame.data = p.data.data();
        indexBytes += FrameHeader::recordSize;
        dataBytes += p.frame.storedSize();
    }
    const std::string textLine = "SALE 0001  ITEM 000  3.50  TOTAL 3.50";
    const uint64_t textRecords = o.textIn ? uint64_t(o.seconds) * generations : 0;

    // The player part: the given executable padded to whole MiB (the scanner probes MiB steps), or none.
    std::vector<uint8_t> exe;
    if (!o.exe.empty()) {
        std::ifstream in(o.exe, std::ios::binary);
        if (!in)
            return fail("cannot read the player executable " + o.exe);
        exe.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        exe.resize(roundUp(std::max<uint64_t>(exe.size(), 1), kMiB), 0);
    }
    StorageLayout layout(uint32_t(exe.size()), kMiB, kMiB);
    layout.setSize(StorageLayout::ClipData, 0x4000);
    layout.setSize(StorageLayout::FrameIndex, roundUp(indexBytes + 4096, 0x10000));
    layout.setSize(StorageLayout::FrameData, roundUp(dataBytes + 4096, 0x10000));
    layout.setSize(StorageLayout::EventLog, 0x10000);
    layout.setSize(StorageLayout::TextInIndex,
                   roundUp(textRecords * TextInRecord::headerSize + 4096, 0x10000));
    layout.setSize(StorageLayout::TextInData,
                   roundUp(textRecords * (TextInRecord::headerSize + textLine.size()) + 4096, 0x10000));

    {
        const int fd =
            ::open(o.out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, o.exe.empty() ? 0644 : 0755);
        if (fd < 0)
            return fail("cannot create " + o.out);
        const bool ok =
            pwriteAll(fd, exe.data(), exe.size(), 0) && ::ftruncate(fd, off_t(layout.totalSize64())) == 0;
        ::close(fd);
        if (!ok)
            return fail("cannot write " + o.out);
    }

    BankPool banks(BankPool::defaultBankCount, BankPool::defaultPartitionCount);
    ZavroDisk disk;
    disk.setPath(o.out);
    if (!disk.open(true))
        return fail("cannot open " + o.out + " for writing");
    ZavroDiskHeader header;
    header.clear();
    header.setMagic();
    header.version = ZavroDiskHeader::kCurrentVersion;
    header.modelCode = 0;
    header.formatKind = 3;
    header.formatWord = 0;
    header.prepare(0);
    ReelcastStorage storage(banks);
    ReelcastClipInfo& info = storage.clipInfo();
    info.range = TimeRange(frames.front().frame.time, frames.back().frame.time);
    info.durationSeconds = uint32_t(o.seconds);
    info.copyTime = Spot(0, PackedTime(2026, 3, 15, 12, 0, 0), 0);
    info.setUserName("make-sample");
    info.setSiteName(o.site);
    info.channelMask = o.cameras == 32 ? 0xFFFFFFFFu : (1u << o.cameras) - 1;
    for (int cam = 0; cam < o.cameras; ++cam)
        info.setCameraName(uint32_t(cam), size_t(cam) < o.cameraNames.size()
                                              ? o.cameraNames[size_t(cam)]
                                              : "Camera " + std::to_string(cam + 1));
    if (o.hasPassword) {
        storage.passwordRecord().isSet = 1;
        storage.passwordRecord().setDigest(o.password);
    }
    if (!storage.format(disk, layout, header))
        return fail("cannot format the image in " + o.out);

    bool ok = true;
    {
        Bank* free[3] = {};
        if (!storage.takeFreeBanks(free, 3))
            return fail("the formatted image has no free banks");
        Partition* part = banks.takePartition();
        part->setStorage(&storage);
        FrameWriterForTimeLapse frameWriter;
        TextInWriter textWriter;
        EventLogWriter eventWriter;
        frameWriter.initWithType(BankType::TIME_LAPSE);
        ok = frameWriter.hangOnPartition(part, free[0]) && textWriter.hangOnPartition(part, free[1]) &&
             eventWriter.hangOnPartition(part, free[2]);
        // Frames, text lines and events in time order, as a recorder writes them.
        size_t nextText = 0;
        for (size_t i = 0; ok && i < frames.size(); ++i) {
            Pending& p = frames[i];
            ok = frameWriter.writeFrame(p.frame);
            if (o.eventLog && (i == 0 || p.frame.time.generation != frames[i - 1].frame.time.generation)) {
                EventLogRecord ev;
                ev.assign(1, 0, p.frame.time, 0, 0, "Recording started");
                ok = ok && eventWriter.writeRecord(ev);
            }
            // One text-in line on camera 1 at the start of each second.
            if (o.textIn && p.frame.channel == 0 && !p.frame.isAudio() && p.frame.time.tick % 1000 == 0 &&
                nextText < textRecords) {
                TextInRecord t;
                t.clear();
                t.carried0 = 0;
                t.time = p.frame.time;
                t.length = uint32_t(textLine.size());
                t.channelMask = 1;
                t.text = reinterpret_cast<const uint8_t*>(textLine.data());
                ok = ok && textWriter.writeRecord(t);
                ++nextText;
            }
        }
        BankWriter* writers[] = {&frameWriter, &textWriter, &eventWriter};
        for (BankWriter* w : writers) {
            if (!w->isHungOn())
                continue;
            if (w->bank()->type != Bank::FREE)
                ok = w->flush(true) && ok;
            w->hangOff();
        }
    }
    uint32_t idxSize = 0, datSize = 0;
    uint64_t idxOffset = 0, datOffset = 0;
    const bool located = storage.determine(idxSize, idxOffset, "frame.idx") &&
                         storage.determine(datSize, datOffset, "frame.dat");
    storage.detach();
    disk.close();
    if (!ok)
        return fail("writing the frames failed");
    if (!located)
        return fail("the frame sections cannot be located");

    // Damage to the copy, after the writers have closed it.
    if (o.flipFrame >= 0 || o.breakIndex >= 0 || o.truncateTo >= 0) {
        const int fd = ::open(o.out.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return fail("cannot reopen " + o.out);
        bool done = true;
        if (o.flipFrame >= 0) {
            if (size_t(o.flipFrame) >= frames.size())
                done = false;
            else {
                Pending& p = frames[size_t(o.flipFrame)];
                const uint32_t headerBytes =
                    FrameHeader::recordSize + (p.frame.isAudio() ? 0 : Frame::extensionSize);
                // The last byte the fingerprint samples (of a large frame it takes every n-th byte only):
                // past the recorder header, so the frame still parses, and sure to fail the check.
                const uint32_t size = uint32_t(p.data.size());
                const uint32_t step =
                    size <= IFingerPrint::sampleLimit ? 1 : size / IFingerPrint::sampleLimit + 1;
                const uint32_t flipped = (IFingerPrint::sampleSize(size) - 1) * step;
                const off_t at = off_t(datOffset + p.frame.dataPosition + headerBytes + flipped);
                uint8_t b = 0;
                done = ::pread(fd, &b, 1, at) == 1;
                b ^= 0x5A;
                done = done && pwriteAll(fd, &b, 1, at);
                p.data[flipped] ^= 0x5A; // the manifest gives the digest of the bytes as stored
            }
        }
        if (done && o.breakIndex >= 0) {
            // Entries follow one another from the start of the section; an invalid type breaks one.
            if (size_t(o.breakIndex) >= frames.size())
                done = false;
            else {
                const uint8_t bad = 0xEE;
                done = pwriteAll(fd, &bad, 1,
                                 off_t(idxOffset + uint64_t(o.breakIndex) * FrameHeader::recordSize));
            }
        }
        if (done && o.truncateTo >= 0)
            done = ::ftruncate(fd, off_t(o.truncateTo)) == 0;
        ::close(fd);
        if (!done)
            return fail("cannot damage the copy as asked (frame number out of range?)");
    }

    // What forward play delivers from the copy. The first frame shown is the first sound key frame; play
    // goes on from there. A broken entry is read with the header of the entry before it, marked bad: it
    // is passed over and, when that header is a camera's picture, the camera's inter frames after it are
    // refused until a key frame of another key id. An inter frame whose key frame was not delivered is
    // refused too.
    std::array<bool, maxCameras> badMarked{};
    std::array<uint32_t, maxCameras> badKeyId{};
    std::array<int64_t, maxCameras> lastKeyId;
    lastKeyId.fill(-1);
    bool started = false;
    manifest_.clear();
    for (size_t i = 0; i < frames.size(); ++i) {
        const Pending& p = frames[i];
        const unsigned cam = p.frame.channel;
        if (long(i) == o.breakIndex) {
            const Frame* carrier = i > 0 ? &frames[i - 1].frame : nullptr;
            if (carrier && !carrier->isAudio() && carrier->channel < maxCameras &&
                !badMarked[carrier->channel]) {
                badMarked[carrier->channel] = true;
                badKeyId[carrier->channel] = carrier->keyId;
            }
            continue;
        }
        if (!p.frame.isAudio() && badMarked[cam]) {
            if (p.frame.type == FrameType::INTER)
                continue;
            if (p.frame.keyId != badKeyId[cam]) {
                badMarked[cam] = false;
                badKeyId[cam] = 0;
            }
        }
        if (!started && p.frame.type != FrameType::KEY)
            continue;
        started = true;
        if (p.frame.type == FrameType::KEY)
            lastKeyId[cam] = p.frame.keyId;
        else if (p.frame.type == FrameType::INTER && lastKeyId[cam] != int64_t(p.frame.keyId))
            continue;
        manifest_.push_back(
            manifestEntry(p.frame, p.data.data(), p.data.size(), long(i) == o.flipFrame ? 2 : 1));
    }

    return true;
}

} // namespace Vorel::sample
