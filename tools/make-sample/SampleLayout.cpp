/*
 * Finds the section sizes by a dry run: the recording is fed to a writer attached to no group,
 * which counts records against a starting layout. The grown layout is then copied out, and the
 * clip information is filled along the way.
 */
#include "tools/make-sample/SampleLayout.h"

#include "ClipExtractor/ReelcastTargetWriter.h"
#include "storage/reelcast/ReelcastClipInfo.h"
#include "tools/make-sample/SampleRecording.h"

namespace Vorel::sample {

namespace {
// 0x4000 is 16384, the clip data section's size before any record is counted.
constexpr uint32_t kClipDataStart = 0x4000;
}

bool measureSampleLayout(SampleRecording& recording, uint32_t executableSize, StorageLayout& layout,
                         ReelcastClipInfo& info, std::string& error) {
    StorageLayout start(executableSize, StorageLayout::kMiB, StorageLayout::kMiB);
    start.setSize(StorageLayout::ClipData, kClipDataStart);
    info.reset();
    clipextractor::ReelcastTargetWriter counter;
    counter.attach(nullptr);
    counter.setInfoRecord(&info);
    if (!counter.open()) {
        error = "cannot start measuring the image";
        return false;
    }
    counter.setLayout(start);
    const bool fed = recording.feed(counter) && counter.flush();
    counter.close();
    // Copied before the writer is detached, and after a failed feed too, so the result is valid
    // only when true is returned.
    layout.assign(counter.layout());
    counter.detach();
    if (!fed) {
        // A failed flush leaves the recording without an error text, hence the general message.
        error = recording.error().empty() ? "measuring the image failed" : recording.error();
        return false;
    }
    return true;
}

} // namespace Vorel::sample
