// The export job end to end on make-sample recordings: the written Reelcast read back by an independent
// python reader (player part, headers, records, every frame byte for byte), refusals of targets that are
// the clip or the program, faults under every write and sync, cancellation, and a target held by
// another process.

#include "support/ExportTestKit.h"

#include "foundation/PackedTime.h"
#include "storage/model/Bank.h"
#include "storage/model/Partition.h"
#include "storage/model/StorageGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace exporttest;
using namespace Vorel;
using namespace Vorel::clipextractor;
namespace fs = std::filesystem;

namespace {

const char* const kProgram = "/usr/bin/true"; // a small ELF standing in for the player

uint64_t sizeOf(const std::string& path) {
    std::error_code ec;
    return fs::file_size(path, ec);
}

// Files the job left in folder besides the named ones (its temporaries end in ".part").
std::vector<std::string> partFiles(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".part")
            found.push_back(e.path().filename().string());
    return found;
}

// The python reader's verdict on a finished export.
std::string check(const ExportRequest& r, uint64_t sourceExe, uint64_t programPart) {
    return oracle("export_oracle.py", "'" + r.target + "' '" + r.source + "' " + std::to_string(sourceExe) +
                                          " '" + r.program + "' " + std::to_string(programPart) + " " +
                                          std::to_string(r.cameras) + " " + spotArg(r.scope.begin) + " " +
                                          spotArg(r.scope.end) + " " + (r.textIn ? "1" : "0") + " " +
                                          (r.password.empty() ? "-" : r.password));
}

// The player's frames of the export against the source's, filtered to those the export holds: "same N".
std::string sameFrames(const std::string& source, const std::string& target) {
    const std::string a = target + ".source.json", b = target + ".target.json";
    run(std::string(REEL_BINARY_DIR) + "/make-sample --list '" + source + "' > '" + a + "'");
    run(std::string(REEL_BINARY_DIR) + "/make-sample --list '" + target + "' > '" + b + "'");
    const std::string verdict = oracle("list_filter.py", "'" + a + "' '" + b + "' '" + target + "'");
    std::remove(a.c_str());
    std::remove(b.c_str());
    return verdict.substr(0, 5) == "same " ? "same" : verdict;
}

class ReelCasterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new Folder();
        zvd_ = folder_->file("src.zvd");
        ASSERT_EQ(makeSample(zvd_, "--cameras 3 --seconds 12 --fps 4 --key-interval 8 --textin --gap 5,2 "
                                   "--flip-frame 40 --size 176x144"),
                  "");
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    ExportRequest request(const std::string& name) const {
        ExportRequest r;
        r.source = zvd_;
        r.program = kProgram;
        r.target = folder_->file(name);
        fs::remove(r.target);
        return r;
    }
    static Folder* folder_;
    static std::string zvd_;
};

Folder* ReelCasterTest::folder_ = nullptr;
std::string ReelCasterTest::zvd_;

TEST_F(ReelCasterTest, ExportHoldsExactlyTheChosenFramesAsRecorded) {
    struct Case {
        const char* name;
        Spot begin, end;
        uint32_t cameras;
        bool textIn;
        const char* password;
    };
    const Case cases[] = {
        // Camera 0's first frame after 09:00:03 is an inter frame: the begin moves to its key frame.
        {"subset.exe", at(9, 0, 3), at(9, 2, 9), 0b101, true, "s3cret"},
        {"whole.exe", Spot(), Spot(), 0xFFFFFFFFu, false, ""},
        {"one.exe", at(9, 0, 2, 100), at(9, 0, 4), 0b010, true, ""},
    };
    const std::string before = md5Of(zvd_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportRequest r = request(c.name);
        r.scope = TimeRange(c.begin, c.end);
        r.cameras = c.cameras;
        r.textIn = c.textIn;
        r.password = c.password;
        const Log log = exportClip(r, nullptr);
        ASSERT_EQ(log.last(), "completed") << log.joined();
        EXPECT_EQ(log.joined(), "begun 1, done 1 1, begun 2, done 2 1, begun 3, done 3 1, begun 4, done 4 1, "
                                "begun 5, done 5 1, completed");
        EXPECT_EQ(log.percents.back(), 100u);
        EXPECT_TRUE(std::is_sorted(log.percents.begin(), log.percents.end()));
        EXPECT_EQ(check(r, 0, sizeOf(kProgram)).substr(0, 3), "ok ") << check(r, 0, sizeOf(kProgram));
        EXPECT_EQ(sameFrames(r.source, r.target), "same");
        EXPECT_EQ(run("readelf -h '" + r.target + "' | grep -c 'ELF64'"), "1\n");
        struct stat st {};
        ASSERT_EQ(::stat(r.target.c_str(), &st), 0);
        EXPECT_NE(st.st_mode & S_IXUSR, 0u);
    }
    EXPECT_EQ(md5Of(zvd_), before);
}

// The new file is claimed in whole 64 KiB blocks of zeros, however it is claimed and whatever the image's
// own size; the image inside reads as written, and the padding after it stays zeros.
TEST_F(ReelCasterTest, TheNewFileIsPaddedToWhole64KiBBlocks) {
    struct Case {
        const char* name;
        Spot begin, end;
        const char* password;
        bool zeroFill;
    };
    const Case cases[] = {
        {"whole, allocated", Spot(), Spot(), "", false},
        {"whole, zero fill", Spot(), Spot(), "", true},
        {"late range with a password, allocated", at(9, 2, 8), at(9, 2, 9), "s3cret!", false},
        {"late range with a password, zero fill", at(9, 2, 8), at(9, 2, 9), "s3cret!", true},
        {"one second of one camera", at(9, 0, 2), at(9, 0, 2, Spot::lastTick), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportRequest r = request("padded.exe");
        r.scope = TimeRange(c.begin, c.end);
        r.password = c.password;
        FaultOps ops;
        ops.zeroFill = c.zeroFill;
        uint64_t image = 0;
        const Log log = exportClip(r, &ops, true, [&image](ReelCaster& job, Log& l) {
            l.onProgress = [&job, &image](uint32_t) { image = job.layout().totalSize64(); };
        });
        ASSERT_EQ(log.last(), "completed") << log.joined();
        const uint64_t size = sizeOf(r.target);
        EXPECT_EQ(size % 65536, 0u) << size;
        EXPECT_GE(size, image);
        EXPECT_LT(size - image, 65536u);
        // Past the image: zeros only (python reads the tail).
        EXPECT_EQ(run("python3 -c \"import sys; d=open(sys.argv[1],'rb').read(); print(d[" +
                      std::to_string(image) + ":].count(0) == len(d) - " + std::to_string(image) + ")\" '" +
                      r.target + "'"),
                  "True\n");
        EXPECT_EQ(check(r, 0, sizeOf(kProgram)).substr(0, 3), "ok ") << check(r, 0, sizeOf(kProgram));
    }
}

TEST_F(ReelCasterTest, ExportFromAnExecutableCopiesOnlyItsPlayerPart) {
    // The running program carries an image itself: only the part before it becomes the new player.
    const std::string exe = folder_->file("player_with_clip.exe");
    ASSERT_EQ(
        makeSample(exe, std::string("--cameras 2 --seconds 6 --fps 4 --key-interval 4 --exe ") + kProgram),
        "");
    ExportRequest r = request("from_exe.exe");
    r.source = exe;
    r.program = exe;
    r.scope = TimeRange(at(9, 0, 1), at(9, 0, 4));
    const Log log = exportClip(r, nullptr);
    ASSERT_EQ(log.last(), "completed") << log.joined();
    const uint64_t part = sizeOf(kProgram);
    const uint64_t sourceExe = (part + (1u << 20) - 1) / (1u << 20) * (1u << 20);
    EXPECT_EQ(check(r, sourceExe, part).substr(0, 3), "ok ") << check(r, sourceExe, part);
    EXPECT_EQ(sameFrames(r.source, r.target), "same");
}

TEST_F(ReelCasterTest, TargetThatIsTheClipOrTheProgramIsRefused) {
    const std::string before = md5Of(zvd_);
    const std::string prog = folder_->file("prog");
    fs::copy_file(kProgram, prog, fs::copy_options::overwrite_existing);
    fs::create_directories(folder_->file("sub"));
    const std::string link = folder_->file("link.exe");
    const std::string hard = folder_->file("hard.exe");
    const std::string progLink = folder_->file("prog_link.exe");
    fs::remove(link);
    fs::remove(hard);
    fs::remove(progLink);
    fs::create_symlink(zvd_, link);
    fs::create_hard_link(zvd_, hard);
    fs::create_symlink(prog, progLink);
    for (const std::string& target : {zvd_, link, hard, folder_->file("sub/../src.zvd"), prog, progLink}) {
        SCOPED_TRACE(target);
        ExportRequest r = request("unused");
        r.program = prog;
        r.target = target;
        const Log log = exportClip(r, nullptr);
        EXPECT_EQ(log.last(), "failed 7") << log.joined();
        EXPECT_TRUE(exists(target));
    }
    EXPECT_EQ(md5Of(zvd_), before);
    EXPECT_EQ(md5Of(prog), md5Of(kProgram));
}

// Every write of an export fails once, one run each, until a run meets no fault: each run fails with
// a code of the step it was in, leaves no target and never touches the source.
TEST_F(ReelCasterTest, AFaultAtAnyWriteFailsTheExportAndLeavesNothing) {
    const std::string before = md5Of(zvd_);
    ExportRequest r = request("faults.exe");
    r.scope = TimeRange(at(9, 0, 1), at(9, 0, 3));
    r.cameras = 0b011;
    for (bool zeros : {false, true}) {
        for (long k = 1;; ++k) {
            SCOPED_TRACE("write " + std::to_string(k) + (zeros ? " with zero fill" : ""));
            FaultOps ops;
            ops.zeroFill = zeros;
            ops.failWriteAt = k;
            const Log log = exportClip(r, &ops);
            if (!ops.faultMet) {
                EXPECT_EQ(log.last(), "completed") << log.joined();
                EXPECT_GT(k, 5);
                fs::remove(r.target);
                break;
            }
            const std::string end = log.last();
            EXPECT_TRUE(end == "failed 7" || end == "failed 9" || end == "failed 0" || end == "failed 11" ||
                        end == "failed 14" || end == "failed 15")
                << log.joined();
            EXPECT_FALSE(exists(r.target));
            ASSERT_LT(k, 5000);
        }
    }
    // A medium that fills up: during the zero fill, and later while the image is written.
    for (int64_t room : {int64_t(100000), int64_t(3) << 20}) {
        FaultOps ops;
        ops.zeroFill = true;
        ops.enospcAfter = room;
        const Log log = exportClip(r, &ops);
        EXPECT_TRUE(ops.faultMet);
        EXPECT_EQ(log.last().substr(0, 6), "failed") << log.joined();
        EXPECT_FALSE(exists(r.target));
    }
    // A sync that fails: the export is not durable, so it is not complete.
    for (int which = 0; which < 3; ++which) {
        FaultOps ops;
        ops.failHandlerSync = which == 0;
        ops.failFileSync = which == 1;
        ops.failFolderSync = which == 2;
        const Log log = exportClip(r, &ops);
        EXPECT_EQ(log.last(), "failed 15") << which << ": " << log.joined();
        EXPECT_FALSE(exists(r.target));
    }
    EXPECT_EQ(md5Of(zvd_), before);
}

TEST_F(ReelCasterTest, CancelDuringTheZeroFillOrTheCopyLeavesNothing) {
    ExportRequest r = request("cancel.exe");
    for (int step : {2, 4}) {
        SCOPED_TRACE(step);
        FaultOps ops;
        ops.zeroFill = true;
        ReelCaster* job = nullptr;
        const Log log = exportClip(r, &ops, true, [&](ReelCaster& j, Log& l) {
            job = &j;
            l.onProgress = [&, step](uint32_t) {
                if (job->state() == step)
                    job->cancel();
            };
        });
        EXPECT_EQ(log.last(), "canceled") << log.joined();
        EXPECT_EQ(log.events[log.events.size() - 2], "begun " + std::to_string(step)) << log.joined();
        EXPECT_FALSE(exists(r.target));
    }
}

// The worker's stop request (the program ends) in any step of the copy, or between two steps, ends the
// job as a cancel: its temporary is removed and an existing target stays.
// A target whose name is as long as a folder entry's may be (242 to 255 bytes): its temporary fits beside
// it, and the export completes under that name.
TEST_F(ReelCasterTest, ATargetWithTheLongestNameIsWritten) {
    for (const std::size_t length : {242u, 255u}) {
        SCOPED_TRACE(length);
        ExportRequest r = request(std::string(length - 4, 'L') + ".exe");
        r.cameras = 0b001;
        const Log log = exportClip(r, nullptr);
        EXPECT_EQ(log.last(), "completed") << log.joined();
        EXPECT_EQ(run("readelf -h '" + r.target + "' | grep -c 'ELF64'"), "1\n");
        EXPECT_EQ(partFiles(folder_->path), std::vector<std::string>{});
        fs::remove(r.target);
    }
}

TEST_F(ReelCasterTest, TheWorkersStopRequestInOrBetweenStepsLeavesNothing) {
    ExportRequest r = request("stopped.exe");
    struct Case {
        const char* name;
        int step;         // asked as this step begins
        uint32_t percent; // or once this progress was reported (30: the file is made, step 3 not begun)
    };
    for (const Case c : {Case{"zero fill", 2, 0}, Case{"between make and format", 0, 30},
                         Case{"format", 3, 0}, Case{"copy", 4, 0}, Case{"player", 5, 0}}) {
        SCOPED_TRACE(c.name);
        {
            std::FILE* f = std::fopen(r.target.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fputs("an earlier export\n", f);
            std::fclose(f);
        }
        FaultOps ops;
        ops.zeroFill = true;
        const Log log = exportClip(r, &ops, true, [&](ReelCaster& j, Log& l) {
            l.onStepBegun = [&j, c](int step) {
                if (step == c.step)
                    j.requestStop();
            };
            l.onProgress = [&j, c](uint32_t percent) {
                if (c.percent != 0 && percent == c.percent)
                    j.requestStop();
            };
        });
        EXPECT_EQ(log.last(), "canceled") << log.joined();
        EXPECT_EQ(sizeOf(r.target), 18u);
        EXPECT_EQ(partFiles(folder_->path), std::vector<std::string>{});
        fs::remove(r.target);
    }
}

TEST_F(ReelCasterTest, TargetHeldByAnotherProcessIsTriedTwelveTimes) {
    ExportRequest r = request("held.exe");
    r.scope = TimeRange(at(9, 0, 1), at(9, 0, 2));
    {
        // Let go after five pauses: the export goes on, without the message.
        FaultOps ops;
        ops.holdLockFor = 5;
        const Log log = exportClip(r, &ops);
        EXPECT_EQ(log.last(), "completed") << log.joined();
        EXPECT_EQ(std::count(ops.sleeps.begin(), ops.sleeps.end(), 1000u), 5);
    }
    fs::remove(r.target);
    {
        FaultOps ops;
        ops.holdLockFor = -1;
        const Log log = exportClip(r, &ops);
        ASSERT_GE(log.events.size(), 2u);
        EXPECT_EQ(log.events[log.events.size() - 2].substr(0, 22), "message Can not open /") << log.joined();
        EXPECT_EQ(log.last(), "failed 8");
        EXPECT_EQ(std::count(ops.sleeps.begin(), ops.sleeps.end(), 1000u), 11);
        EXPECT_FALSE(exists(r.target));
    }
}

TEST_F(ReelCasterTest, CapacityDecidesBetweenWholePartialAndNone) {
    ExportRequest r = request("room.exe");
    ASSERT_EQ(exportClip(r, nullptr).last(), "completed");
    const uint64_t whole = sizeOf(r.target);
    fs::remove(r.target);
    // Room for the player and the headers but only part of the frames.
    r.capacity = whole - (256u << 10);
    {
        const Log refused = exportClip(r, nullptr, false);
        EXPECT_EQ(refused.joined(), "begun 1, ask");
        EXPECT_FALSE(exists(r.target));
    }
    {
        const Log accepted = exportClip(r, nullptr, true);
        EXPECT_EQ(accepted.last(), "completed") << accepted.joined();
        EXPECT_LE(sizeOf(r.target), r.capacity);
        EXPECT_EQ(sameFrames(r.source, r.target), "same");
    }
    fs::remove(r.target);
    r.capacity = 1u << 20;
    EXPECT_EQ(exportClip(r, nullptr).joined(), "begun 1, done 1 0");
    EXPECT_FALSE(exists(r.target));
}

// A file of the target's name stays byte for byte until the new one is complete, whatever ends the
// export early; only a completed export takes its place, and no temporary file is ever left behind.
TEST_F(ReelCasterTest, AnExistingTargetIsKeptUntilTheNewFileIsComplete) {
    ExportRequest whole = request("kept_probe.exe");
    ASSERT_EQ(exportClip(whole, nullptr).last(), "completed");
    const uint64_t wholeSize = sizeOf(whole.target);
    fs::remove(whole.target);

    ExportRequest r = request("kept.exe");
    const std::string old = "an earlier export, not to be lost\n";
    auto writeOld = [&] {
        std::FILE* f = std::fopen(r.target.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(old.data(), 1, old.size(), f);
        std::fclose(f);
    };
    writeOld();
    const std::string oldMd5 = md5Of(r.target);
    auto cancelIn = [](int step) {
        return [step](ReelCaster& j, Log& l) {
            l.onProgress = [&j, step](uint32_t) {
                if (j.state() == step)
                    j.cancel();
            };
        };
    };
    struct Case {
        const char* name;
        uint64_t capacity;
        bool answer;
        std::function<void(FaultOps&)> faults;
        std::function<void(ReelCaster&, Log&)> setup;
        const char* end; // the last event, or its beginning when it ends with '*'
    };
    const Case cases[] = {
        {"no room at all", 1u << 20, true, {}, {}, "done 1 0"},
        {"partial refused", wholeSize - (256u << 10), false, {}, {}, "ask"},
        {"medium full in the zero fill",
         0x7FFFFFFF,
         true,
         [](FaultOps& o) {
             o.zeroFill = true;
             o.enospcAfter = 100000;
         },
         {},
         "failed*"},
        {"medium full in the copy",
         0x7FFFFFFF,
         true,
         [](FaultOps& o) {
             o.zeroFill = true;
             o.enospcAfter = int64_t(3) << 20;
         },
         {},
         "failed*"},
        {"cancel in the zero fill", 0x7FFFFFFF, true, [](FaultOps& o) { o.zeroFill = true; }, cancelIn(2),
         "canceled"},
        {"cancel in the copy", 0x7FFFFFFF, true, {}, cancelIn(4), "canceled"},
        {"image sync fails",
         0x7FFFFFFF,
         true,
         [](FaultOps& o) { o.failHandlerSync = true; },
         {},
         "failed 15"},
        {"file sync fails", 0x7FFFFFFF, true, [](FaultOps& o) { o.failFileSync = true; }, {}, "failed 15"},
        {"folder sync fails",
         0x7FFFFFFF,
         true,
         [](FaultOps& o) { o.failFolderSync = true; },
         {},
         "failed 15"},
        {"rename fails", 0x7FFFFFFF, true, [](FaultOps& o) { o.renameError = EXDEV; }, {}, "failed 15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeOld();
        r.capacity = c.capacity;
        FaultOps ops;
        if (c.faults)
            c.faults(ops);
        const Log log = exportClip(r, &ops, c.answer, c.setup);
        const std::string end = c.end;
        if (end.back() == '*')
            EXPECT_EQ(log.last().substr(0, end.size() - 1), end.substr(0, end.size() - 1)) << log.joined();
        else
            EXPECT_EQ(log.last(), end) << log.joined();
        EXPECT_EQ(md5Of(r.target), oldMd5);
        EXPECT_EQ(partFiles(folder_->path), std::vector<std::string>{});
    }
    // Completed: the new file in the old one's place, whole and executable.
    writeOld();
    r.capacity = 0x7FFFFFFF;
    const Log log = exportClip(r, nullptr);
    ASSERT_EQ(log.last(), "completed") << log.joined();
    EXPECT_NE(md5Of(r.target), oldMd5);
    EXPECT_EQ(check(r, 0, sizeOf(kProgram)).substr(0, 3), "ok ") << check(r, 0, sizeOf(kProgram));
    EXPECT_EQ(sameFrames(r.source, r.target), "same");
    EXPECT_EQ(partFiles(folder_->path), std::vector<std::string>{});
    fs::remove(r.target);
}

// The rename over the old file stands and then the folder's sync fails: the new file is in place, so the
// export completes (nothing is deleted, no failure is told) and its note says that the folder could not
// be made durable; a rename that fails is a failure that keeps the old file.
TEST_F(ReelCasterTest, AFolderSyncFailingAfterTheRenameCompletesAndSaysSo) {
    ExportRequest r = request("durable.exe");
    const std::string old = "an earlier export\n";
    for (const bool renameStands : {true, false}) {
        SCOPED_TRACE(renameStands ? "the folder's sync fails" : "the rename fails");
        {
            std::FILE* f = std::fopen(r.target.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(old.data(), 1, old.size(), f);
            std::fclose(f);
        }
        const std::string oldMd5 = md5Of(r.target);
        FaultOps ops;
        if (renameStands)
            ops.folderSyncAfterRenameError = EIO;
        else
            ops.renameError = EIO;
        std::string note;
        const Log log = exportClip(r, &ops, true, [&](ReelCaster& job, Log& l) {
            l.onCompleted = [&] { note = reelCastCompletionNote(job); };
        });
        EXPECT_TRUE(ops.faultMet);
        EXPECT_EQ(partFiles(folder_->path), std::vector<std::string>{});
        if (renameStands) {
            ASSERT_EQ(log.last(), "completed") << log.joined();
            // The note's last line (lines before it count frames of this fixture, as in any completed
            // export).
            EXPECT_EQ(note.substr(note.rfind('\n') + 1),
                      std::string("The new file is in place, but its folder could not be made durable (") +
                          std::strerror(EIO) +
                          "); until the system writes the folder, a power loss may undo the replacement.");
            EXPECT_NE(md5Of(r.target), oldMd5);
            EXPECT_EQ(sameFrames(r.source, r.target), "same");
        } else {
            EXPECT_EQ(log.last(), "failed 15") << log.joined();
            EXPECT_EQ(md5Of(r.target), oldMd5);
        }
    }
    fs::remove(r.target);
}

// A reader that throws while the begin is moved back to the key frames (a frame bank whose record no
// longer matches what was listed): the job fails with the code of a read that failed, cleans up and
// goes idle, instead of staying in its first step.
TEST_F(ReelCasterTest, AReaderThatThrowsInTheBeginCorrectionFailsTheJob) {
    ExportRequest r = request("throws.exe");
    r.scope = TimeRange(at(9, 0, 3), at(9, 0, 6));
    Bank* damaged = nullptr;
    uint8_t type = 0;
    const Log log = exportClip(r, nullptr, true, [&](ReelCaster&, Log& l) {
        l.onStepBegun = [&](int step) {
            if (step != ReelCaster::Measure || damaged != nullptr)
                return;
            for (Partition* p = l.runner->storageGroup()->firstPartition();
                 p != nullptr && damaged == nullptr; p = StorageGroup::nextPartition(p))
                damaged = p->earliestFrameBank();
            ASSERT_NE(damaged, nullptr);
            type = damaged->type;
            damaged->type = 0;
        };
        l.onFailed = [&](int) {
            if (damaged != nullptr)
                damaged->type = type;
        };
    });
    EXPECT_EQ(log.joined(), "begun 1, failed 10");
    EXPECT_FALSE(exists(r.target));
    EXPECT_EQ(partFiles(folder_->path), std::vector<std::string>{});
}

} // namespace
