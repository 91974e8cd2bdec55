/*
 * Runs the whole production of a sample: check the options, encode, load and pad the player,
 * measure, write, damage, and list the expected frames. The same recording object is used twice,
 * first to measure the layout and then to write against it, so both passes must see the same
 * frames. Each step returns early through one failure helper that stores the text, and the
 * manifest is filled only once all steps have succeeded.
 */
#include "tools/make-sample/SampleImageWriter.h"

#include "ClipExtractor/ExportClipInfo.h"
#include "storage/image/StorageLayout.h"
#include "storage/reelcast/ReelcastClipInfo.h"
#include "tools/make-sample/SampleDamage.h"
#include "tools/make-sample/SampleExpectedPlay.h"
#include "tools/make-sample/SampleImageFile.h"
#include "tools/make-sample/SampleLayout.h"
#include "tools/make-sample/SampleRecording.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace Vorel::sample {

namespace {

// The clip information of the recorder the sample pretends to come from: its site and camera names.
ReelcastClipInfo sourceInfo(const SampleOptions& o) {
    ReelcastClipInfo info;
    info.copyTime = Spot(0, PackedTime(2026, 3, 15, 12, 0, 0), 0);
    info.setSiteName(o.site);
    // Cameras beyond the given names get a numbered one: with two names and four cameras, the
    // third becomes "Camera 3".
    for (int cam = 0; cam < o.cameras; ++cam)
        info.setCameraName(uint32_t(cam), size_t(cam) < o.cameraNames.size()
                                              ? o.cameraNames[size_t(cam)]
                                              : "Camera " + std::to_string(cam + 1));
    return info;
}

} // namespace

// Always returns false, so that callers can store the text and leave in one statement.
bool SampleImageWriter::fail(std::string text) {
    error_ = std::move(text);
    return false;
}

bool SampleImageWriter::write() {
    const SampleOptions& o = options_;
    if (o.cameras < 1 || o.cameras > 32 || o.seconds < 1 || o.fps < 1 || o.fps > 60 || o.width < 16 ||
        o.height < 16 || o.keyInterval < 1)
        return fail("cameras 1-32, seconds >= 1, fps 1-60, size at least 16x16, key interval >= 1");
    // The default 352x288 passes as 22 by 18 blocks of 16.
    if (o.width % 16 != 0 || o.height % 16 != 0)
        return fail("picture width and height must be multiples of 16");
    // A negative second means no gap. With 4 seconds, 1 to 3 are accepted, which leaves frames on
    // both sides of the pause.
    if (o.gapAfterSecond >= 0 && (o.gapAfterSecond < 1 || o.gapAfterSecond >= o.seconds || o.gapMinutes < 1))
        return fail("a gap needs a second inside the recording (1 to seconds - 1) and at least one minute");

    SampleRecording recording(o);
    if (!recording.encode())
        return fail(recording.error());

    // The player part: the given executable padded to whole MiB (the scanner probes MiB steps), or none.
    std::vector<uint8_t> exe;
    if (!o.exe.empty()) {
        // Read whole: a sanitizer build's player is tens of MiB.
        std::ifstream in(o.exe, std::ios::binary | std::ios::ate);
        if (!in)
            return fail("cannot read the player executable " + o.exe);
        // Opened at its end, the stream's position is the file's length.
        exe.resize(size_t(in.tellg()));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(exe.data()), std::streamsize(exe.size())))
            return fail("cannot read the player executable " + o.exe);
        // Rounds up, and resize fills the added bytes with zeros: 2.5 MiB becomes 3 MiB, exactly 3
        // MiB stays as it is, and an empty file still takes 1 MiB.
        exe.resize(std::max<size_t>((exe.size() + StorageLayout::kMiB - 1) / StorageLayout::kMiB, 1) *
                   StorageLayout::kMiB);
    }

    StorageLayout layout;
    ReelcastClipInfo info;
    std::string why;
    if (!measureSampleLayout(recording, uint32_t(exe.size()), layout, info, why))
        return fail(why);
    // The time range runs from the first to the last frame in list order, so the list must not be
    // empty.
    const std::vector<SampleFrame>& frames = recording.frames();
    clipextractor::fillInfoRecord(info, sourceInfo(o),
                                  TimeRange(frames.front().frame.time, frames.back().frame.time),
                                  PackedTime(2026, 3, 15, 12, 0, 0));

    // Damage is applied only to a completely written image, since the second call is skipped when
    // the first fails.
    if (!writeSampleImage(o, exe, layout, info, recording, why) ||
        !damageSample(o, layout, recording.frames(), why))
        return fail(why);
    manifest_ = expectedForwardPlay(o, recording.frames());
    return true;
}

} // namespace Vorel::sample
