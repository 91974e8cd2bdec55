#pragma once
// Shared by the export job's tests: samples made by make-sample, the export compared with its source, a
// listener that logs what the job reports, system calls with faults under them, and one export run on the
// caller's thread.

#include "ClipExtractor/ExportFileOps.h"
#include "ClipExtractor/ReelCaster.h"
#include "foundation/InlineRunner.h"
#include "foundation/Spot.h"
#include "testkit/PassingHandler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace exporttest {

// A fresh folder under /tmp, removed with the object.
struct Folder {
    std::filesystem::path path;
    Folder();
    ~Folder();
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// The base of a fixture whose samples are made once for the whole suite, in folder_ (made with the first,
// removed after the suite).
class SuiteSamples : public ::testing::Test {
protected:
    // make-sample --out path ARGS, path being name in the suite's folder; a fatal failure when not made.
    static void makeSuiteSample(std::string& path, const std::string& name, const std::string& args);
    static void TearDownTestSuite();
    static inline Folder* folder_ = nullptr;
};

// A spot as make-sample's and the oracles' arguments take it ("GEN,TIME,TICK", "-" when invalid).
std::string spotArg(const Vorel::Spot& s);
// Generation 0 at h:m:s on the samples' day (2026-03-14).
Vorel::Spot at(int h, int m, int s, uint32_t tick = 0);

// Runs a shell command; its output (stdout and stderr), with " [exit N]" on failure.
std::string run(const std::string& cmd);
// make-sample --out out ARGS; its output ("" on success).
std::string makeSample(const std::string& out, const std::string& args);
std::string listImage(const std::string& image);
std::string md5Of(const std::string& path);
// python3 ORACLE args... from this folder (with tests/fixtures on its path).
std::string oracle(const std::string& script, const std::string& args);
bool exists(const std::string& path);
// n random bytes at path, an old file the export may replace; its md5Of.
std::string putOldFile(const std::string& path, int n);

// The export against its source, both listed by make-sample and compared by damaged_source.py within
// [begin, end] (invalid: open) for the cameras of mask: "same N" or why not. target "-": nothing was
// exported. flags follow the range (" natural", " prefix").
std::string compareWithSource(const std::string& source, const std::string& target, uint32_t mask,
                              const Vorel::Spot& begin, const Vorel::Spot& end,
                              const std::string& flags = "");

// What the job said, in order: "begun N", "done N 0|1", "ask", "failed N", "canceled", "completed".
// The observer of one export run by the export's own driver (ClipExtractor/ReelcastRun.h).
struct Log : Vorel::clipextractor::ReelCasterListener {
    Vorel::InlineRunner* runner = nullptr;
    bool answer = true;
    std::vector<std::string> events;
    std::vector<uint32_t> percents;
    uint32_t lastMeasured = 0;
    // Called with every progress report (a test may cancel there).
    std::function<void(uint32_t)> onProgress;
    // Called as a step begins, and with the code of a failure, after they were logged.
    std::function<void(int step)> onStepBegun;
    std::function<void(int code)> onFailed;
    std::function<void()> onCompleted;

    void stepBegun(int step) override;
    void stepDone(int step, bool ok) override;
    void askContinue(bool& go) override;
    void measured(uint32_t bytes) override { lastMeasured = bytes; }
    void progress(uint32_t percent) override;
    void failed(int code) override;
    void canceled() override { events.push_back("canceled"); }
    void completed() override {
        events.push_back("completed");
        if (onCompleted)
            onCompleted();
    }
    std::string last() const { return events.empty() ? "" : events.back(); }
    std::string joined() const;
};

using Vorel::testkit::PassingHandler;

// The real calls, with faults on request. Every write (zero fill and the image's handler) counts.
struct FaultOps : Vorel::clipextractor::ExportFileOps {
    long writes = 0;
    long failWriteAt = -1;    // this write (1-based) fails with EIO
    int64_t enospcAfter = -1; // writes fail with ENOSPC once this many bytes went out
    int64_t bytes = 0;
    bool zeroFill = false; // no fallocate: the zeros are written
    bool failHandlerSync = false;
    bool failFileSync = false;
    bool failFolderSync = false;
    int renameError = 0;                // the finished file's rename over the target fails with this errno
    int folderSyncAfterRenameError = 0; // the rename stands, then its folder's sync fails with this errno
    bool faultMet = false;
    // Held with flock on the new file from its creation for this many pauses (-1: all the time).
    int holdLockFor = 0;
    int lockFd = -1;
    int pauses = 0;
    std::vector<uint32_t> sleeps;
    std::function<void()> onWrite;

    ~FaultOps() override;
    // Whether a write of n bytes may go through now.
    bool admit(std::size_t n);
    int createNew(const std::string& path) override;
    int allocate(int fd, uint64_t size) override;
    bool writeAt(int fd, const void* data, std::size_t n, uint64_t offset) override;
    bool syncFile(int fd) override;
    bool syncFolder(const std::string& folder) override;
    Vorel::ReplaceResult renameOver(const std::string& from, const std::string& to) override;
    std::unique_ptr<Vorel::CoreFileHandler> makeHandler() override;
    void sleepMs(uint32_t ms) override;
};

struct ExportRequest {
    std::string source;  // the clip
    std::string program; // the running program's stand-in
    std::string target;
    Vorel::TimeRange scope;
    uint32_t cameras = 0xFFFFFFFFu;
    bool textIn = true;
    uint64_t capacity = 0x7FFFFFFF;
    std::string password; // empty: none
};

// Opens the clip, measures and exports on this thread through the export's driver (runReelcastJob) with a
// raw scope; the log of what the job said. setup runs on the job before its first start.
Log exportClip(const ExportRequest& request, FaultOps* ops, bool answer = true,
               std::function<void(Vorel::clipextractor::ReelCaster&, Log&)> setup = {});

} // namespace exporttest
