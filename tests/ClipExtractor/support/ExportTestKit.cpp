/*
 * Backs the export tests with sample clips, checks and one complete export on the calling thread.
 * Samples, listings and checksums come from shell commands whose combined output is returned as
 * text, so a failure shows up in the string a test compares. An export opens the source clip,
 * feeds the job its answers and lets the driver run it while a Log records each callback in order.
 * Faults come from FaultOps: its own file writes and those of the handler it makes pass through
 * one admission check, sharing one write count and one byte total.
 */
#include "ExportTestKit.h"

#include "ClipExtractor/ReelcastRun.h"
#include "storage/host/PFilePool.h"
#include "storage/reelcast/ClipImage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Vorel;
using namespace Vorel::clipextractor;

namespace exporttest {

Folder::Folder() {
    char tmpl[] = "/tmp/reelcast_test_XXXXXX";
    path = ::mkdtemp(tmpl);
}

Folder::~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Returns the path through a reference because ASSERT_EQ leaves the function with a plain return,
// which only compiles where the return type is void.
void SuiteSamples::makeSuiteSample(std::string& path, const std::string& name, const std::string& args) {
    if (folder_ == nullptr)
        folder_ = new Folder();
    path = folder_->file(name);
    ASSERT_EQ(makeSample(path, args), "");
}

void SuiteSamples::TearDownTestSuite() {
    delete folder_;
    // The pointer is one static shared by every fixture derived from this class, so the next suite
    // in the same process must find null here to make its own folder.
    folder_ = nullptr;
}

std::string spotArg(const Vorel::Spot& s) {
    if (!s.isValid())
        return "-";
    return std::to_string(s.generation) + "," + std::to_string(s.time.value()) + "," + std::to_string(s.tick);
}

Vorel::Spot at(int h, int m, int s, uint32_t tick) {
    return Vorel::Spot(0, Vorel::PackedTime(2026, 3, 14, h, m, s), tick);
}

std::string run(const std::string& cmd) {
    std::string out;
    // The redirect is appended to the text, so in a list such as "a; b" it covers only b.
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (p == nullptr)
        return "popen failed";
    char buf[4096];
    size_t got = 0;
    while ((got = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, got);
    const int status = ::pclose(p);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        out += " [exit " + std::to_string(WEXITSTATUS(status)) + "]";
    return out;
}

std::string makeSample(const std::string& out, const std::string& args) {
    // Since run() adds its redirect after this one, stderr is discarded too, and a failure is
    // reported by the suffix alone, such as " [exit 2]". The args stay unquoted so that the shell
    // splits them into separate words; out must not contain a single quote.
    return run(std::string(REEL_BINARY_DIR) + "/make-sample --out '" + out + "' " + args + " >/dev/null");
}

std::string listImage(const std::string& image) {
    return run(std::string(REEL_BINARY_DIR) + "/make-sample --list '" + image + "'");
}

std::string md5Of(const std::string& path) {
    return run("md5sum < '" + path + "'");
}

std::string oracle(const std::string& script, const std::string& args) {
    return run("PYTHONPATH=" REEL_SOURCE_DIR "/tests/fixtures python3 " REEL_SOURCE_DIR
               "/tests/ClipExtractor/" +
               script + " " + args);
}

bool exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    return ::lstat(path.c_str(), &st) == 0;
}

std::string putOldFile(const std::string& path, int n) {
    run("head -c " + std::to_string(n) + " /dev/urandom > '" + path + "'");
    return md5Of(path);
}

std::string compareWithSource(const std::string& source, const std::string& target, uint32_t mask,
                              const Spot& begin, const Spot& end, const std::string& flags) {
    // The listings in a folder of their own: the source's may be read-only, or listed by the caller.
    const Folder listings;
    const std::string a = listings.file("source.json"), b = listings.file("target.json");
    run(std::string(REEL_BINARY_DIR) + "/make-sample --list '" + source + "' > '" + a + "'");
    if (target != "-")
        run(std::string(REEL_BINARY_DIR) + "/make-sample --list '" + target + "' > '" + b + "'");
    // For target "-" the second listing is named here but was never written. flags is appended
    // without a separator, so it must bring its own leading space.
    const std::string verdict = oracle(
        "damaged_source.py", "compare '" + source + "' '" + a + "' '" + target + "' '" + b + "' " +
                                 std::to_string(mask) + " " + spotArg(begin) + " " + spotArg(end) + flags);
    return verdict;
}

void Log::stepBegun(int step) {
    events.push_back("begun " + std::to_string(step));
    if (onStepBegun)
        onStepBegun(step);
}

void Log::stepDone(int step, bool ok) {
    events.push_back("done " + std::to_string(step) + (ok ? " 1" : " 0"));
}

void Log::askContinue(bool& go) {
    events.push_back("ask");
    go = answer;
}

void Log::progress(uint32_t percent) {
    percents.push_back(percent);
    if (onProgress)
        onProgress(percent);
}

void Log::failed(int code) {
    events.push_back("failed " + std::to_string(code));
    if (onFailed)
        onFailed(code);
}

std::string Log::joined() const {
    std::string s;
    for (const std::string& e : events)
        s += (s.empty() ? "" : ", ") + e;
    return s;
}

namespace {

// The image's handler with the faults of its ops.
class FaultHandler : public PassingHandler {
public:
    explicit FaultHandler(FaultOps& ops) : ops_(ops) {}
    uint32_t writeAt(const void* buffer, uint64_t offset, uint32_t n) override {
        // Returning 0 bytes reports the refused write, and nothing reaches the file.
        if (!ops_.admit(n))
            return 0;
        return file_.writeAt(buffer, offset, n);
    }
    bool sync() override {
        if (ops_.failHandlerSync) {
            ops_.faultMet = true;
            return false;
        }
        return file_.sync();
    }

private:
    FaultOps& ops_;
};

} // namespace

FaultOps::~FaultOps() {
    if (lockFd >= 0)
        ::close(lockFd);
}

// A refused write still raises the write count but adds no bytes. With enospcAfter 100 and 60
// bytes out, a write of 40 passes, since 100 is not over the limit, while one of 41 fails; a later
// one of 10 would still fit.
bool FaultOps::admit(std::size_t n) {
    ++writes;
    // Runs before the checks, so a callback that changes the fault settings affects this very
    // write.
    if (onWrite)
        onWrite();
    if (failWriteAt >= 0 && writes == failWriteAt) {
        faultMet = true;
        errno = EIO;
        return false;
    }
    if (enospcAfter >= 0 && bytes + int64_t(n) > enospcAfter) {
        faultMet = true;
        errno = ENOSPC;
        return false;
    }
    bytes += int64_t(n);
    return true;
}

int FaultOps::createNew(const std::string& path) {
    const int fd = ExportFileOps::createNew(path);
    if (fd >= 0 && holdLockFor != 0) {
        // flock belongs to the open file description, so the lock needs a second open: taken
        // through fd, it would not conflict with a lock the export requests on that same
        // descriptor.
        lockFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (lockFd >= 0)
            ::flock(lockFd, LOCK_EX);
    }
    return fd;
}

int FaultOps::allocate(int fd, uint64_t size) {
    if (zeroFill)
        return EOPNOTSUPP;
    return ExportFileOps::allocate(fd, size);
}

bool FaultOps::writeAt(int fd, const void* data, std::size_t n, uint64_t offset) {
    if (!admit(n))
        return false;
    return ExportFileOps::writeAt(fd, data, n, offset);
}

bool FaultOps::syncFile(int fd) {
    if (failFileSync) {
        faultMet = true;
        return false;
    }
    return ExportFileOps::syncFile(fd);
}

bool FaultOps::syncFolder(const std::string& folder) {
    if (failFolderSync) {
        faultMet = true;
        return false;
    }
    return ExportFileOps::syncFolder(folder);
}

ReplaceResult FaultOps::renameOver(const std::string& from, const std::string& to) {
    // Checked first, so it wins when both rename faults are set, and the target stays untouched.
    if (renameError != 0) {
        faultMet = true;
        return {ReplaceResult::renameFailed, renameError};
    }
    if (folderSyncAfterRenameError != 0) {
        faultMet = true;
        // The rename is really carried out, leaving the new content at the target although a
        // failure is reported; if it fails itself, its own errno is returned.
        if (::rename(from.c_str(), to.c_str()) != 0)
            return {ReplaceResult::renameFailed, errno};
        return {ReplaceResult::folderSyncFailed, folderSyncAfterRenameError};
    }
    return ExportFileOps::renameOver(from, to);
}

std::unique_ptr<CoreFileHandler> FaultOps::makeHandler() {
    return std::make_unique<FaultHandler>(*this);
}

void FaultOps::sleepMs(uint32_t ms) {
    sleeps.push_back(ms);
    // Nothing really sleeps; the request is only recorded. Just the 1000 ms ones count as pauses:
    // with holdLockFor 2 the first leaves the lock held and the second closes the descriptor,
    // which releases it. A value of -1 never passes the test for > 0, so the lock stays until the
    // destructor.
    if (ms == 1000 && lockFd >= 0 && holdLockFor > 0 && ++pauses >= holdLockFor) {
        ::close(lockFd);
        lockFd = -1;
    }
}

Log exportClip(const ExportRequest& r, FaultOps* ops, bool answer,
               std::function<void(ReelCaster&, Log&)> setup) {
    PFilePool files;
    ClipImage clip;
    Log log;
    if (clip.open(r.source) != ClipOpened) {
        // Marks the test as failed and returns a log without events, as no job was started.
        ADD_FAILURE() << "cannot open " << r.source << ": " << clip.reason();
        return log;
    }
    InlineRunner runner(&clip.group());
    ReelCaster job(clip.storage().clipInfo(), r.program, ops);
    // Points at a local, so callbacks may use it during the run, but the caller must not use it on
    // the returned log.
    log.runner = &runner;
    log.answer = answer;
    job.setMessageBox([&log](const std::string& text) { log.events.push_back("message " + text); });
    // Declared at function level because the job is handed a pointer to its digest, which has to
    // stay valid throughout the run.
    PasswordRecord typed;
    typed.setDigest(r.password);
    setReelcastAnswers(job, r.password.empty() ? nullptr : &typed.digest, r.textIn, r.source);
    // Comes after the default message box and answers, so a test can replace them here or hang
    // callbacks on the log.
    if (setup)
        setup(job, log);
    runReelcastJob(job, runner, &clip.group(), r.scope, r.cameras, r.capacity, r.target, &log);
    EXPECT_EQ(job.state(), ReelCaster::Idle);
    return log;
}

} // namespace exporttest
