/*
 * Builds the image on disk in three stages, each depending on the one before. The host file first
 * gets its final length and the player part, then the disk is opened on it and the storage
 * formatted with the clip information and password, and last the recording is fed through a target
 * writer into that storage. The bank pool and disk belong to the outer function and outlive the
 * writing pass, which lets go of the storage before the storage is detached and the disk closed.
 * The first failing stage supplies the error text.
 */
#include "tools/make-sample/SampleImageFile.h"

#include "ClipExtractor/ExportDiskHeader.h"
#include "ClipExtractor/ReelcastTargetWriter.h"
#include "storage/host/FileHandler.h"
#include "storage/image/StorageLayout.h"
#include "storage/image/ZavroDisk.h"
#include "storage/model/BankPool.h"
#include "storage/model/StorageGroup.h"
#include "storage/reelcast/ReelcastStorage.h"
#include "tools/make-sample/SampleOptions.h"
#include "tools/make-sample/SampleRecording.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace Vorel::sample {

namespace {

// The file at its full size with the player part at its start. The handler opens only files that
// exist, as an export's target is made before it is opened.
bool createHost(const std::string& path, const std::vector<uint8_t>& executable, uint64_t totalSize) {
    {
        // Truncation drops whatever an earlier file at this path held, and the inner scope closes
        // the stream before the handler opens the same file.
        std::ofstream made(path, std::ios::binary | std::ios::trunc);
        if (!made)
            return false;
    }
    std::error_code ec;
    namespace fs = std::filesystem;
    // Replacing the mode sets these exact bits whatever the umask was; with a player part the file
    // must be executable to start.
    const fs::perms mode = executable.empty() ? fs::perms(0644) : fs::perms(0755);
    fs::permissions(path, mode, fs::perm_options::replace, ec);
    if (ec)
        return false;
    FileHandler host;
    // The size goes in as a variable and is compared afterwards, so a file opened at another
    // length than the layout needs counts as a failure.
    uint64_t size = totalSize;
    if (!host.openFile(path, size, true) || size != totalSize)
        return false;
    // Pieces of at most 1 MiB keep each count within 32 bits: a 3 MiB player takes three writes.
    // An empty one takes none, and a short write fails.
    for (uint64_t at = 0; at < executable.size();) {
        const uint32_t n = uint32_t(std::min<uint64_t>(executable.size() - at, 1u << 20));
        if (host.writeAt(executable.data() + at, at, n) != n)
            return false;
        at += n;
    }
    return true;
}

// The writing pass: the recording into a fresh partition of the storage, as the export's copy does.
bool writeRecords(ReelcastStorage& storage, BankPool& banks, SampleRecording& recording, std::string& error) {
    StorageGroup group(banks);
    group.open(StorageGroup::MODE_WRITE);
    group.addStorage(storage);
    clipextractor::ReelcastTargetWriter writer;
    writer.attach(&group);
    // From here ok carries the first failure: later steps are skipped, but the teardown below
    // still runs.
    bool ok = writer.open();
    if (!ok)
        error = "cannot start writing the image: " +
                std::string(clipextractor::ReelcastTargetWriter::refusalText(writer.refusal()));
    if (ok && !recording.feed(writer)) {
        error = recording.error();
        ok = false;
    }
    if (ok && !writer.flush()) {
        error = "flushing the image failed";
        ok = false;
    }
    // Undone in reverse order of setup, on failure too, so that neither writer nor group keeps
    // hold of a storage the caller goes on to detach.
    writer.detach();
    group.removeStorage(storage);
    group.close();
    return ok;
}

} // namespace

bool writeSampleImage(const SampleOptions& o, const std::vector<uint8_t>& executable,
                      const StorageLayout& layout, const ReelcastClipInfo& info, SampleRecording& recording,
                      std::string& error) {
    if (!createHost(o.out, executable, layout.totalSize64())) {
        error = "cannot create " + o.out;
        return false;
    }
    BankPool banks(BankPool::defaultBankCount, BankPool::defaultPartitionCount);
    ZavroDisk disk;
    disk.setPath(o.out);
    if (!disk.open(true)) {
        error = "cannot open " + o.out + " for writing";
        return false;
    }
    ReelcastStorage storage(banks);
    // Clip information and password record are filled in before format() is called.
    storage.clipInfo().assign(info);
    if (o.hasPassword) {
        storage.passwordRecord().isSet = 1;
        storage.passwordRecord().setDigest(o.password);
    }
    if (!storage.format(disk, layout, clipextractor::exportDiskHeader(0, 0))) {
        error = "cannot format the image in " + o.out;
        return false;
    }
    const bool ok = writeRecords(storage, banks, recording, error);
    storage.detach();
    disk.close();
    return ok;
}

} // namespace Vorel::sample
