#include "ClipExtractor/ReelCaster.h"

#include "ClipExtractor/ExportClipInfo.h"
#include "ClipExtractor/ExportDiskHeader.h"
#include "ClipExtractor/ReelcastScope.h"
#include "ClipExtractor/ReelcastSourceTracker.h"
#include "ClipExtractor/TrackingHandler.h"
#include "foundation/Exception.h"
#include "foundation/ReplaceFile.h"
#include "foundation/Trace.h"
#include "foundation/v5/DateTimeFormatter.h"
#include "playback/FrameTracker.h"
#include "storage/host/PFileCursor.h"
#include "storage/host/PFileManager.h"
#include "storage/image/ZavroDisk.h"
#include "storage/model/StorageGroup.h"
#include "storage/reelcast/BankInfoScanner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel::clipextractor {

namespace {

constexpr uint32_t kWeightMake = 30;
constexpr uint32_t kWeightFormat = 5;
constexpr uint32_t kWeightCopy = 60;
constexpr uint32_t kWeightPlayer = 5;
constexpr uint32_t kMaxFreeSpace = 0x7FFFFFFFu;
constexpr uint32_t kMiB = 1u << 20;

bool identityOf(const std::string& path, uint64_t& dev, uint64_t& ino) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    dev = uint64_t(st.st_dev);
    ino = uint64_t(st.st_ino);
    return true;
}

bool scanFile(const std::string& path, PFileManagerShareOneFile::HandlerFactory factory, uint32_t window,
              uint64_t& offset) {
    ZavroDisk disk(std::make_unique<PFileManagerShareOneFile>(std::move(factory)));
    disk.setPath(path);
    if (!disk.open(false))
        return false;
    DeterminerForScan probes(window);
    const bool found = findBankInfoOffset(disk, offset, &probes);
    disk.close();
    return found;
}

} // namespace

const char* reelCastFailureText(int code) {
    switch (code) {
    case ReelCastFailure::storage:
        return "Reading the recording or writing the new file's records failed.";
    case ReelCastFailure::makeFile:
        return "The new file could not be made (it may exist, be the open clip or this program, or the "
               "folder is full or read-only).";
    case ReelCastFailure::diskBusy:
        return "Another program holds the new file.";
    case ReelCastFailure::format:
        return "Formatting the new file failed.";
    case ReelCastFailure::nothing:
        return "There is nothing to copy in the selected range.";
    case ReelCastFailure::noRoom:
        return "The new file refused the recorded data (out of room or a write failed).";
    case ReelCastFailure::unreadable:
        return "The recording stopped being readable during the copy.";
    case ReelCastFailure::changed:
        return "The recording changed during the copy.";
    case ReelCastFailure::openPlayer:
        return "The player part of the new file could not be opened.";
    case ReelCastFailure::writePlayer:
        return "Writing the player, storing or checking the new file failed.";
    case ReelCastFailure::notHeld:
        return "The new file does not hold what was copied:";
    }
    return "The export failed.";
}

namespace {

// A frame's time as the recorder stored it.
std::string timeText(const Spot& s) {
    if (!s.isValid())
        return "an unknown time";
    return DateTimeFormatter("%Y-%m-%d %H:%M:%S").format(s.time);
}

} // namespace

std::string reelCastCompletionNote(const ReelCaster& job) {
    std::string note;
    const ReelcastRecorder::LeftOut& left = job.damagedLeftOut();
    if (left.frames > 0) {
        note += std::to_string(left.frames) + (left.frames == 1 ? " frame" : " frames") +
                " of the range could not be copied because " + (left.frames == 1 ? "it is" : "they are") +
                " damaged";
        if (left.first.isValid())
            note += left.first == left.last || !left.last.isValid()
                        ? " (at " + timeText(left.first) + ")"
                        : " (from " + timeText(left.first) + " to " + timeText(left.last) + ")";
        note += ".";
    }
    const uint32_t unverified = job.framesUnverified();
    if (unverified > 0) {
        if (!note.empty())
            note += "\n";
        note += std::to_string(unverified) +
                (unverified == 1 ? " frame was copied as it is; its fingerprint does not verify."
                                 : " frames were copied as they are; their fingerprints do not verify.");
    }
    if (const uint32_t past = job.framesPastLayout(); past > 0)
        note += "\n" + std::to_string(past) + (past == 1 ? " of them lies" : " of them lie") +
                " past the end of the recording's frame section: its layout does not hold all of its frames.";
    if (job.partialCopy()) {
        if (!note.empty())
            note += "\n";
        // The last second held whole; a copy that holds no second whole says up to which frame it holds.
        const Spot& whole = job.wholeUpTo();
        note += whole.isValid()
                    ? "The new file holds the range up to " + timeText(whole) + " only."
                    : "The new file holds the range only up to its frame at " + timeText(job.copiedUpTo()) +
                          " (tick " + std::to_string(job.copiedUpTo().tick) + ").";
    }
    if (job.folderSyncError() != 0) {
        if (!note.empty())
            note += "\n";
        note += std::string("The new file is in place, but its folder could not be made durable (") +
                std::strerror(job.folderSyncError()) +
                "); until the system writes the folder, a power loss may undo the replacement.";
    }
    return note;
}

std::string reelCastFailureReason(const ReelCaster& job, int code) {
    // Where the target's own call said why, that is the reason, in place of the guesses.
    if ((code == ReelCastFailure::makeFile || code == ReelCastFailure::writePlayer) &&
        !job.targetProblem().empty())
        return job.targetProblem();
    std::string reason = reelCastFailureText(code);
    if (const std::string note = reelCastFailureNote(job, code); !note.empty())
        reason += " " + note;
    return reason;
}

std::string reelCastFailureNote(const ReelCaster& job, int code) {
    if (code == ReelCastFailure::notHeld)
        return job.readBackDifference().empty() ? std::string("it could not be read back.")
                                                : job.readBackDifference() + ".";
    if (code != ReelCastFailure::unreadable && code != ReelCastFailure::changed)
        return {};
    const GroupReadFault& fault = job.readFault();
    std::string source = job.sourceName().empty() ? std::string("the recording") : job.sourceName();
    if (code == ReelCastFailure::unreadable && fault.happened && !fault.path.empty())
        source = fault.path;
    return (code == ReelCastFailure::unreadable ? "Reading " : "The records of ") + source +
           (code == ReelCastFailure::unreadable ? " failed at " : " changed at ") + timeText(job.failedAt()) +
           (code == ReelCastFailure::unreadable && fault.happened ? " (" + readFaultText(fault) + ")" : "") +
           ".";
}

ReelCaster::ReelCaster(const ReelcastClipInfo& sourceInfo, const std::string& ownProgram, ExportFileOps* ops)
    : ops_(ops != nullptr ? ops : &defaultOps_) {
    sourceInfo_.assign(sourceInfo);
    programFd_ = ::open(ownProgram.c_str(), O_RDONLY | O_CLOEXEC);
    if (programFd_ >= 0) {
        sourcePlayerPath_ = "/proc/self/fd/" + std::to_string(programFd_);
        struct stat st {};
        if (::fstat(programFd_, &st) == 0)
            protected_.emplace_back(uint64_t(st.st_dev), uint64_t(st.st_ino));
    } else {
        sourcePlayerPath_ = ownProgram;
    }
    recorder_.listener = this;
    recorder_.infoRecord = &targetInfo_;
    recorder_.control = &control_;
    recorder_.stopRequested = [this] { return isStopRequested(); };
    disk_ = std::make_unique<ZavroDisk>(std::make_unique<PFileManagerShareOneFile>([this] {
        auto h = std::make_unique<TrackingHandler>(ops_->makeHandler(), [this](uint64_t offset, uint64_t n) {
            if (targetFd_ >= 0)
                ops_->startWriteback(targetFd_, offset, n);
        });
        handler_ = h.get();
        return std::unique_ptr<CoreFileHandler>(std::move(h));
    }));
}

ReelCaster::~ReelCaster() {
    closeTarget();
    if (targetFd_ >= 0)
        ops_->closeFile(targetFd_);
    if (programFd_ >= 0)
        ::close(programFd_);
}

void ReelCaster::protectFile(const std::string& path) {
    uint64_t dev = 0, ino = 0;
    if (identityOf(path, dev, ino))
        protected_.emplace_back(dev, ino);
}

bool ReelCaster::isProtected(const std::string& path) const {
    uint64_t dev = 0, ino = 0;
    if (!identityOf(path, dev, ino))
        return false;
    return std::find(protected_.begin(), protected_.end(), std::pair{dev, ino}) != protected_.end();
}

void ReelCaster::setScope(StorageGroup* group, const TimeRange& scope, uint32_t cameraMask) {
    sourceGroup_ = group;
    // The one resolution of a range into what is copied, for the dialog's scopes and raw times alike.
    const ExportScope resolved = resolveExportScope(group, scope);
    scope_ = resolved.scope;
    openBegin_ = resolved.openBegin;
    openEnd_ = resolved.openEnd;
    cameraMask_ = cameraMask;
}

std::string ReelCaster::sourceName() const {
    if (sourceGroup_ == nullptr)
        return {};
    for (const Storage* s : sourceGroup_->storages())
        if (s->disk() != nullptr && !s->disk()->path().empty())
            return s->disk()->path();
    return {};
}

void ReelCaster::prepareMeasure(uint32_t capacityLow, uint32_t capacityHigh) {
    targetPath_.clear();
    fileMade_ = false;
    readBackDifference_.clear();
    control_.begin();
    state_ = Measure;
    capacityPreset_ = uint64_t(capacityHigh) << 32 | capacityLow;
}

void ReelCaster::prepareCopy(const std::string& path) {
    total_ = 0;
    lastReported_ = 0;
    targetPath_ = path;
    fileMade_ = false;
    readBackDifference_.clear();
    targetProblem_.clear();
    folderSyncError_ = 0;
    state_ = MakeFile;
}

uint32_t ReelCaster::freeSpace() const {
    return uint32_t(std::min<uint64_t>(capacityPreset_, kMaxFreeSpace));
}

uint64_t ReelCaster::exePartSize() {
    uint64_t lowest = UINT64_MAX;
    for (uint32_t window : {uint32_t(16384), DeterminerForScan::kStep}) {
        uint64_t at = 0;
        if (scanFile(sourcePlayerPath_, {}, window, at))
            lowest = std::min(lowest, at);
    }
    if (lowest != UINT64_MAX)
        return lowest;
    struct stat st {};
    if (programFd_ >= 0 && ::fstat(programFd_, &st) == 0)
        return uint64_t(st.st_size);
    return 0;
}

int ReelCaster::failureOfStep(int step, int exceptionCode) {
    switch (step) {
    case MakeFile:
        return ReelCastFailure::makeFile;
    case Format:
        return ReelCastFailure::format;
    case CopyPlayer:
        return ReelCastFailure::writePlayer;
    default:
        // Reading the recording (measuring, the begin correction, copying): as the recorder codes it.
        return exceptionCode == 0 ? ReelCastFailure::nothing : ReelCastFailure::storage;
    }
}

bool ReelCaster::pause() {
    return control_.pause();
}

void ReelCaster::resume() {
    control_.resume();
}

void ReelCaster::cancel() {
    control_.cancel();
}

void ReelCaster::onStopRequested() {
    control_.wake();
}

bool ReelCaster::commitUnlessPaused() {
    return control_.claimEndUnlessPaused([this] { return isStopRequested(); });
}

void ReelCaster::searchFunc() {
    // The worker's stop request (the program ends) ends the job between steps too; a file it made is
    // removed then, as for a cancel.
    struct CleanUp {
        ReelCaster& job;
        ~CleanUp() {
            if (job.created_)
                job.cancelJob();
        }
    } cleanUp{*this};
    while (!isStopRequested()) {
        const int step = state_.load();
        if (step == Idle)
            return;
        // A paused job does not go on to its next step (the owner's question is open).
        if (step != Measure && !waitWhilePaused()) {
            cancelJob();
            return;
        }
        // Whatever a step throws ends the job as a failure of that step, cleaned up like any other.
        try {
            switch (step) {
            case Measure:
                measureSize();
                break;
            case MakeFile:
                makeFile();
                break;
            case Format:
                formatStorage();
                break;
            case CopyData:
                copyRecordedData();
                break;
            case CopyPlayer:
                copyReelRunner();
                break;
            default:
                state_ = Idle;
                return;
            }
        } catch (const Exception& e) {
            Trace::warn("ReelCaster: step %d: %s (%d) %s\n", step, e.name(), e.code(), e.message());
            failJob(failureOfStep(step, e.code()));
            return;
        } catch (const std::exception& e) {
            Trace::warn("ReelCaster: step %d: %s\n", step, e.what());
            failJob(failureOfStep(step, -1));
            return;
        }
    }
}

void ReelCaster::onException(Exception& error) {
    // Only what escaped the step guard itself (a report that threw): the job still ends, cleaned up.
    Trace::warn("ReelCaster: %s (%d) escaped\n", error.name(), error.code());
    if (state_.load() != Idle)
        failJob(failureOfStep(state_.load(), error.code()));
}

bool ReelCaster::waitWhilePaused() {
    return control_.waitWhilePaused([this] { return isStopRequested(); }) && !stopAsked();
}

void ReelCaster::reportStepProgress(uint32_t percent, uint32_t weight) {
    const uint32_t value = percent * weight / 100;
    if (value != lastReported_) {
        lastReported_ = value;
        if (listener_ != nullptr)
            listener_->progress(total_ + value);
    }
}

void ReelCaster::measured(uint32_t bytes) {
    if (listener_ != nullptr)
        listener_->measured(bytes);
}

void ReelCaster::progress(uint32_t percent) {
    reportStepProgress(percent, kWeightCopy);
}

void ReelCaster::notEnoughSpace(const Spot& spot) {
    Trace::print("not enough free space...\n");
    roomRanOut_ = true;
    scope_.end = spot;
}

void ReelCaster::measureSize() {
    if (listener_ != nullptr)
        listener_->stepBegun(Measure);
    // The copy is whole only if none of the job's reads of the source fails from here on.
    if (sourceGroup_ != nullptr)
        sourceGroup_->clearReadFaults();
    layout_.assign(defaultLayoutForModel(modelCode));
    const uint32_t free = freeSpace();
    const uint64_t exe = exePartSize();
    if (exe > UINT32_MAX || !layout_.setExecutableSize(uint32_t(exe))) {
        failJob(ReelCastFailure::storage);
        return;
    }
    layout_.setSize(StorageLayout::ClipData, 16384);
    // The file is claimed in whole blocks of zeros: the image may grow only as far as whole blocks fit.
    layout_.capacityLimit = free / fillBlock * fillBlock;

    try {
        correctBeginSpot();
    } catch (const Exception& e) {
        failJob(e.code());
        return;
    }
    if (stopAsked()) {
        cancelJob();
        return;
    }
    roomRanOut_ = false;
    aimRecorder();
    targetInfo_.reset();
    recorder_.infoRecord = &targetInfo_;
    try {
        recorder_.measure(layout_);
    } catch (const Exception& e) {
        failJob(e.code());
        return;
    }
    if (stopAsked()) {
        cancelJob();
        return;
    }
    // Whether room ran out decides, not the scope: room may run out at the scope's very end.
    if (!roomRanOut_) {
        mode_ = FullCopiable;
        Trace::print("FULL_COPIABLE\n");
    } else {
        uint64_t sum = 0;
        for (uint32_t s = 0; s < StorageLayout::SectionCount; ++s)
            sum += layout_.size(StorageLayout::Section(s));
        // The estimate only ever grew within the capacity, so a layout of exactly the free space fits.
        mode_ = sum <= free ? Partial : NotEnoughSpace;
        Trace::print("min_size(%u) vs free_space(%u)\n", unsigned(std::min<uint64_t>(sum, UINT32_MAX)),
                     unsigned(free));
    }
    if (mode_ == NotEnoughSpace) {
        state_ = Idle;
        if (listener_ != nullptr)
            listener_->stepDone(Measure, false);
        return;
    }
    // Not one picture to copy (none in the scope, every one damaged, or none fits beside the fixed
    // sections; sound alone plays nothing): said before any file is made.
    if (recorder_.picturesMeasured() == 0) {
        failJob(ReelCastFailure::nothing);
        return;
    }
    if (mode_ == Partial) {
        bool answer = false;
        if (listener_ != nullptr)
            listener_->askContinue(answer);
        if (!answer) {
            state_ = Idle;
            return;
        }
    }
    if (control_.canceled()) {
        cancelJob();
        return;
    }
    state_ = Idle;
    if (listener_ != nullptr)
        listener_->stepDone(Measure, true);
}

// The recorder walks what the job was given: the source, the scope with its open ends, each camera's begin,
// the cameras and whether text-in goes too. The measure, the begin's correction and the copy aim it alike.
void ReelCaster::aimRecorder() {
    recorder_.sourceGroup = sourceGroup_;
    recorder_.scope = scope_;
    recorder_.openBegin = openBegin_;
    recorder_.cameraBegin = cameraBegin_;
    recorder_.openEnd = openEnd_;
    recorder_.cameraMask = cameraMask_;
    recorder_.includeTextIn = includeTextIn;
}

void ReelCaster::correctBeginSpot() {
    aimRecorder();
    recorder_.findCameraBegins();
    if (control_.canceled())
        return;
    if (openBegin_)
        return;
    if (recorder_.scope.begin < scope_.begin)
        Trace::print("correct begin-spot\n");
    scope_.begin = recorder_.scope.begin;
    cameraBegin_ = recorder_.cameraBegin;
}

void ReelCaster::makeFile() {
    lastReported_ = 0;
    if (listener_ != nullptr)
        listener_->stepBegun(MakeFile);
    const bool made = makeFileForUSBStorage(targetPath_, paddedSize(layout_.totalSize64()));
    if (stopAsked()) {
        cancelJob();
        return;
    }
    if (!made) {
        failJob(ReelCastFailure::makeFile);
        return;
    }
    total_ += kWeightMake;
    if (listener_ != nullptr) {
        listener_->progress(total_);
        listener_->stepDone(MakeFile, true);
    }
    state_ = Format;
}

bool ReelCaster::makeFileForUSBStorage(const std::string& path, uint64_t size) {
    Trace::print(">> reelcaster::makefileforfile(\"%s\", %llu)...\n", path.c_str(), (unsigned long long)size);
    // Never the open clip or this program, through whatever link or path, and never anything but a
    // regular file: a device, a FIFO or a link would be replaced by the new file.
    if (path.empty() || isProtected(path)) {
        Trace::warn("ReelCaster::makeFileForUSBStorage() : the target is the clip or the program\n");
        targetProblem_ = path.empty() ? "The new file could not be made: no target was named."
                                      : "The new file could not be made: the target is the open clip or this "
                                        "program.";
        return false;
    }
    if (const std::string refused = ops_->targetRefusal(path); !refused.empty()) {
        Trace::warn("ReelCaster::makeFileForUSBStorage() : %s\n", refused.c_str());
        targetProblem_ = "The new file could not be made: " + refused;
        return false;
    }
    // The new file is written beside the target under a name of its own; a file of the target's name
    // stays as it is until the new one is complete.
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        workPath_ = temporarySibling(path);
        fd = ops_->createNew(workPath_);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int error = errno;
        Trace::warn("ReelCaster::makeFileForUSBStorage() : file creation failed (%s)\n",
                    std::strerror(error));
        targetProblem_ =
            std::string("The new file could not be made beside the target (") + std::strerror(error) + ").";
        return false;
    }
    targetFd_ = fd;
    created_ = true;
    fileMade_ = true;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        targetDev_ = uint64_t(st.st_dev);
        targetIno_ = uint64_t(st.st_ino);
    }
    const int allocated = size == 0 ? 0 : ops_->allocate(fd, size);
    if (allocated == 0) {
        reportStepProgress(100, kWeightMake);
        return true;
    }
    if (allocated != EOPNOTSUPP) {
        Trace::warn("ReelCaster::makeFileForUSBStorage() : allocation failed (%s)\n",
                    std::strerror(allocated));
        targetProblem_ = "The new file's room could not be claimed on the medium (" +
                         std::string(std::strerror(allocated)) + ").";
        return false;
    }
    // No allocation on this file system: the size is claimed with zeros, in steps that can be stopped.
    static const std::vector<uint8_t> zeros(fillBlock, 0);
    uint64_t sinceYield = 0;
    for (uint64_t offset = 0; offset < size; offset += fillBlock) {
        if (!waitWhilePaused())
            return true;
        const std::size_t n = fillBlock;
        if (!ops_->writeAt(fd, zeros.data(), n, offset)) {
            targetProblem_ = "The new file's room could not be claimed on the medium (" +
                             std::string(std::strerror(errno)) + ").";
            return false;
        }
        reportStepProgress(uint32_t((offset + 1) * 100 / size), kWeightMake);
        sinceYield += n;
        if (sinceYield >= kMiB) {
            sinceYield = 0;
            std::this_thread::yield();
        }
    }
    return true;
}

void ReelCaster::fillInfoRecord() {
    // To the end of the recording the range ends at the latest frame the export holds.
    const TimeRange claimed(openBegin_ ? Spot() : scope_.begin,
                            openEnd_ && !roomRanOut_ ? Spot() : scope_.end);
    clipextractor::fillInfoRecord(targetInfo_, sourceInfo_, claimed);
}

void ReelCaster::formatStorage() {
    lastReported_ = 0;
    if (listener_ != nullptr)
        listener_->stepBegun(Format);
    ops_->sleepMs(100);
    fillInfoRecord();
    disk_->setPath(workPath_);
    bool opened = false;
    for (int attempt = 0; attempt < openAttempts && waitWhilePaused(); ++attempt) {
        if (attempt > 0)
            ops_->sleepMs(1000);
        opened = disk_->open(true);
        if (opened)
            break;
    }
    if (stopAsked()) {
        cancelJob();
        return;
    }
    if (!opened) {
        Trace::warn("ReelCaster::formatStorage(): zavro-disk open failed\n");
        if (messageBox_) {
            char text[1400];
            std::snprintf(
                text, sizeof text,
                "Can not open %s file. The file is shared other process. Please retry after a while.",
                targetPath_.c_str());
            messageBox_(text);
        }
        failJob(ReelCastFailure::diskBusy);
        return;
    }
    storage_.clipInfo().assign(targetInfo_);
    if (!waitWhilePaused()) {
        cancelJob();
        return;
    }
    if (!storage_.format(*disk_, layout_, exportDiskHeader(modelCode, modelVariant))) {
        Trace::warn("ReelCaster::formatStorage(): zavro-disk format failed\n");
        failJob(ReelCastFailure::format);
        return;
    }
    // A pause asked for while the image was formatted holds the job here, before it starts copying.
    if (!waitWhilePaused()) {
        cancelJob();
        return;
    }
    total_ += kWeightFormat;
    if (listener_ != nullptr) {
        listener_->progress(total_);
        listener_->stepDone(Format, true);
    }
    state_ = CopyData;
}

void ReelCaster::copyRecordedData() {
    lastReported_ = 0;
    if (listener_ != nullptr)
        listener_->stepBegun(CopyData);
    StorageGroup group(banks_);
    group.open(StorageGroup::MODE_WRITE);
    group.addStorage(storage_);
    // The new image must be the group's writer storage, or no record could reach it.
    const bool joined = group.mode() == StorageGroup::MODE_WRITE && group.storages().size() == 1 &&
                        group.storages().front() == &storage_ && storage_.isAttached();
    if (!joined) {
        Trace::warn("ReelCaster::copyRecordedData(): the new storage did not join its group\n");
        group.removeStorage(storage_);
        group.close();
        failJob(ReelCastFailure::storage);
        return;
    }
    // With an open end, every frame stored to the recording's end is taken, whatever its Spot (a frame
    // re-timed past the recording's last Spot is played in its place, so it is copied in its place). Both
    // walks take the frames alike, also where room ran out.
    aimRecorder();
    // A pause the owner asked for while the image was formatted holds the copy from its first record (the
    // recorder shares the job's control).
    int failure = -1;
    try {
        recorder_.copy(group, layout_);
    } catch (const Exception& e) {
        failure = e.code();
    } catch (const std::exception& e) {
        Trace::warn("ReelCaster::copyRecordedData(): %s\n", e.what());
        failure = ReelCastFailure::storage;
    }
    group.removeStorage(storage_);
    group.close();
    if (failure >= 0) {
        failJob(failure);
        return;
    }
    if (stopAsked()) {
        cancelJob();
        return;
    }
    total_ += kWeightCopy;
    if (listener_ != nullptr) {
        listener_->progress(total_);
        listener_->stepDone(CopyData, true);
    }
    state_ = CopyPlayer;
}

void ReelCaster::copyReelRunner() {
    lastReported_ = 0;
    if (listener_ != nullptr)
        listener_->stepBegun(CopyPlayer);
    PFileCursor cursor;
    if (!storage_.openExecutableFile(cursor, PFileCursor::ModeWrite)) {
        Trace::warn("ReelCaster::copyReelRunner(): reel-runner-file open failed\n");
        failJob(ReelCastFailure::openPlayer);
        return;
    }
    const uint64_t limit = layout_.size(StorageLayout::Executable);
    // Exactly the executable part: an image appended to the running program is never carried along.
    const uint64_t part = std::min(limit, exePartSize());
    std::vector<uint8_t> piece(fillBlock);
    uint64_t written = 0;
    bool ok = programFd_ >= 0;
    while (ok && written < part && !stopAsked()) {
        if (!waitWhilePaused())
            break;
        const std::size_t want = std::size_t(std::min<uint64_t>(fillBlock, part - written));
        const ssize_t got = ::pread(programFd_, piece.data(), want, off_t(written));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // The program ended before its executable part did: the copy would not run.
            ok = false;
            break;
        }
        if (!cursor.write(piece.data(), uint32_t(got))) {
            Trace::warn("ReelCaster::copyReelRunner(): reel-runner-file write failed\n");
            ok = false;
            break;
        }
        written += uint64_t(got);
        reportStepProgress(uint32_t(written * 100 / (limit == 0 ? 1 : limit)), kWeightPlayer);
        std::this_thread::yield();
    }
    if (stopAsked()) {
        cursor.close();
        cancelJob();
        return;
    }
    if (ok && !cursor.flush()) {
        Trace::warn("ReelCaster::copyReelRunner(): reel-runner-file flush failed\n");
        ok = false;
    }
    ok = cursor.close() && ok;
    if (!ok || !finishTarget()) {
        // Stopped before the rename: a cancel, the temporary gone and the target as it was.
        if (stopAsked())
            cancelJob();
        else
            failJob(readBackDifference_.empty() ? ReelCastFailure::writePlayer : ReelCastFailure::notHeld);
        return;
    }
    total_ += kWeightPlayer;
    if (listener_ != nullptr) {
        listener_->progress(total_);
        listener_->stepDone(CopyPlayer, true);
    }
    state_ = Idle;
    Trace::print("ReelCaster::complete()\n");
    recorder_.sourceGroup = nullptr;
    if (listener_ != nullptr)
        listener_->completed();
    control_.reset();
}

bool ReelCaster::finishTarget() {
    if (storage_.isAttached())
        storage_.detach();
    bool ok = disk_->isOpened() && disk_->sync();
    if (handler_ != nullptr && handler_->writeFailed())
        ok = false;
    disk_->close();
    handler_ = nullptr;
    if (!ok)
        return false;
    // The finished file as a player opens it: its image where the player part ends, found by both scans.
    const uint64_t expected = layout_.size(StorageLayout::Executable);
    for (uint32_t window : {uint32_t(16384), DeterminerForScan::kStep}) {
        uint64_t at = 0;
        if (!scanFile(
                workPath_, [this] { return ops_->makeHandler(); }, window, at) ||
            at != expected) {
            Trace::warn("ReelCaster: the new file's image is not where it was written\n");
            return false;
        }
    }
    // Read back as the player reads it, it must hold what was copied.
    const std::string differs =
        verifyCopy(workPath_, storage_.passwordRecord(), recorder_.copied(), [this] { return !stopAsked(); });
    if (stopAsked())
        return false;
    if (!differs.empty()) {
        Trace::warn("ReelCaster: the new file does not hold what was copied: %s\n", differs.c_str());
        readBackDifference_ = differs;
        return false;
    }
    if (targetFd_ < 0 || !ops_->makeExecutable(targetFd_) || !ops_->syncFile(targetFd_) ||
        !ops_->syncFolder(folderOf(workPath_)))
        return false;
    // Durable and checked: only now does it take the target's place, and never while the owner asks
    // whether to stop.
    // What took the target's name while the copy ran is looked at again: never replaced unless a regular
    // file.
    if (isProtected(targetPath_)) {
        targetProblem_ = "The new file did not take the target's place: the target is now the open clip or "
                         "this program.";
        return false;
    }
    if (const std::string refused = ops_->targetRefusal(targetPath_); !refused.empty()) {
        targetProblem_ = "The new file did not take the target's place: " + refused;
        return false;
    }
    if (!commitUnlessPaused())
        return false;
    const ReplaceResult replaced = ops_->renameOver(workPath_, targetPath_);
    if (!replaced.replaced()) {
        Trace::warn("ReelCaster: the new file did not take the target's place (%s)\n",
                    std::strerror(replaced.error));
        targetProblem_ = std::string("The new file did not take the target's place (") +
                         std::strerror(replaced.error) + ").";
        return false;
    }
    // The rename stands: the new file is whole in the target's place, only its folder's entry may not
    // survive a power loss. The export completes and says so.
    if (replaced.step == ReplaceResult::folderSyncFailed) {
        Trace::warn("ReelCaster: the folder of the new file could not be made durable (%s)\n",
                    std::strerror(replaced.error));
        folderSyncError_ = replaced.error != 0 ? replaced.error : EIO;
    }
    ops_->closeFile(targetFd_);
    targetFd_ = -1;
    created_ = false;
    return true;
}

void ReelCaster::closeTarget() {
    if (storage_.isAttached())
        storage_.detach();
    if (disk_ && disk_->isOpened())
        disk_->close();
    handler_ = nullptr;
}

void ReelCaster::deleteTarget() {
    if (targetFd_ >= 0) {
        ops_->closeFile(targetFd_);
        targetFd_ = -1;
    }
    // Only the temporary file this job made, and only while its name still leads to it: a file of the
    // target's name is never removed.
    if (created_) {
        uint64_t dev = 0, ino = 0;
        if (identityOf(workPath_, dev, ino) && dev == targetDev_ && ino == targetIno_)
            ::unlink(workPath_.c_str());
        created_ = false;
    }
}

void ReelCaster::cancelJob() {
    Trace::print("ReelCaster::canceled()\n");
    closeTarget();
    deleteTarget();
    if (listener_ != nullptr)
        listener_->canceled();
    state_ = Idle;
    control_.reset();
}

void ReelCaster::failJob(int code) {
    Trace::print("ReelCaster::failed()\n");
    closeTarget();
    deleteTarget();
    if (listener_ != nullptr)
        listener_->failed(code);
    state_ = Idle;
    control_.reset();
}

} // namespace Vorel::clipextractor
