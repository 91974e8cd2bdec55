// The export job over a source whose medium fails under it: a read that fails on a file that keeps its size
// fails the job as unreadable with the source's path, the time reached and the cause, and the old file of
// the target's name stays; a source replaced by a rename while the export runs is no failure (the export
// goes on reading the file it opened). And over a source whose layout record is damaged: no false question
// about space, the frames the player plays copied, and what could not be copied told as the layout's.

#include "support/ExportTestKit.h"

#include "testkit/MediaFaultShim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

using namespace exporttest;
using namespace Vorel;
using namespace Vorel::clipextractor;
namespace fs = std::filesystem;

namespace {

const char* const kProgram = "/usr/bin/true";

// Where a section of an image file starts and how long it is, read with struct.
std::pair<uint64_t, uint64_t> sectionOf(const std::string& image, const std::string& name) {
    const std::string out =
        run("PYTHONPATH=" REEL_SOURCE_DIR "/tests/fixtures python3 -c \"from image_layout "
            "import layout; b, s, _ = layout(open('" +
            image + "', 'rb').read(), 0); print(b['" + name + "'], s['" + name + "'])\"");
    uint64_t base = 0, size = 0;
    EXPECT_EQ(std::sscanf(out.c_str(), "%lu %lu", &base, &size), 2) << out;
    return {base, size};
}

// The export against the source's whole listing: "same N" or why not.
std::string compareWhole(const std::string& source, const std::string& target) {
    return compareWithSource(source, target, 0xFFFFFFFFu, Spot(), Spot());
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ReelcastSourceFaultTest : public SuiteSamples {
protected:
    static void SetUpTestSuite() {
        makeSuiteSample(sample_, "sample.zvd",
                        "--cameras 2 --seconds 10 --fps 8 --key-interval 6 --size 176x144");
    }
    void TearDown() override { testkit::stopFailingReads(); }
    static inline std::string sample_;
};

// A media error inside the source (its size unchanged): in the frames' data from the start, in the frames'
// data once the measure is done, in the frame index as the copy begins. The job fails with the read
// failure's code, the note names the source, the time reached and the cause; the old file stays and
// nothing is left beside it.
TEST_F(ReelcastSourceFaultTest, AReadErrorInASourceThatKeepsItsSizeFailsTheExport) {
    struct Case {
        const char* name;
        const char* section;
        uint64_t from; // into the section
        uint64_t length;
        int step; // armed as this step begins (0: before the job)
    };
    const Case cases[] = {
        {"frame data from the start", "frame.dat", 150000, 16384, 0},
        {"frame data after the measure", "frame.dat", 150000, 16384, 2},
        {"frame index as the copy begins", "frame.idx", 4096, 8192, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const std::string source = folder.file("source.zvd");
        fs::copy_file(sample_, source);
        const auto size = fs::file_size(source);
        const auto [base, length] = sectionOf(source, c.section);
        ASSERT_GT(length, c.from + c.length);
        const uint64_t badFrom = base + c.from;
        ExportRequest r;
        r.source = source;
        r.program = kProgram;
        r.target = folder.file("old.exe");
        const std::string oldMd5 = putOldFile(r.target, 100000);
        auto arm = [&] { ASSERT_TRUE(testkit::failReads(source, badFrom, c.length, EIO)); };
        if (c.step == 0)
            arm();
        Spot failedAt;
        int code = -1;
        std::string note;
        const Log log = exportClip(r, nullptr, true, [&](ReelCaster& job, Log& l) {
            l.onStepBegun = [&, arm](int step) {
                if (step == c.step)
                    arm();
            };
            l.onFailed = [&job, &failedAt, &code, &note](int failure) {
                code = failure;
                failedAt = job.failedAt();
                note = reelCastFailureNote(job, failure);
            };
        });
        EXPECT_GT(testkit::failedReads(), 0u);
        testkit::stopFailingReads();
        EXPECT_EQ(log.last(), "failed 12") << log.joined();
        EXPECT_EQ(code, ReelCastFailure::unreadable);
        EXPECT_TRUE(failedAt.isValid());
        EXPECT_EQ(note.rfind("Reading " + source + " failed at 2026-03-14 09:00:", 0), 0u) << note;
        const std::string cause = std::string(" (") + std::strerror(EIO) + " at byte ";
        EXPECT_NE(note.find(cause), std::string::npos) << note;
        const uint64_t at = std::stoull(note.substr(note.find(cause) + cause.size()));
        // The first byte of a read that met the bad bytes (reads are of 16 KiB sectors at most).
        EXPECT_GT(at + 16384, badFrom) << note;
        EXPECT_LT(at, badFrom + c.length) << note;
        EXPECT_EQ(fs::file_size(source), size);
        EXPECT_EQ(md5Of(r.target), oldMd5);
        EXPECT_EQ(namesIn(folder.path), (std::vector<std::string>{"old.exe", "source.zvd"}));
    }
}

// The source cut under the export (to nothing, or to half) as the copy begins: the job fails as unreadable
// and its note names the offset where a read came short as the read's, not as where the file ends (a file
// cut to nothing does not end at the byte a read asked for).
TEST_F(ReelcastSourceFaultTest, ASourceCutDuringTheCopyNamesTheShortReadAsSuch) {
    for (const double kept : {0.0, 0.5}) {
        SCOPED_TRACE(kept);
        Folder folder;
        const std::string source = folder.file("source.zvd");
        fs::copy_file(sample_, source);
        const uint64_t cutTo = uint64_t(double(fs::file_size(source)) * kept);
        ExportRequest r;
        r.source = source;
        r.program = kProgram;
        r.target = folder.file("old.exe");
        const std::string oldMd5 = putOldFile(r.target, 100000);
        std::string note;
        const Log log = exportClip(r, nullptr, true, [&](ReelCaster& job, Log& l) {
            l.onStepBegun = [&](int step) {
                if (step == ReelCaster::CopyData) {
                    ASSERT_EQ(::truncate(source.c_str(), off_t(cutTo)), 0);
                }
            };
            l.onFailed = [&job, &note](int failure) { note = reelCastFailureNote(job, failure); };
        });
        EXPECT_EQ(log.last(), "failed 12") << log.joined();
        const std::string cause = " (a read came short at byte ";
        ASSERT_NE(note.find(cause), std::string::npos) << note;
        const uint64_t at = std::stoull(note.substr(note.find(cause) + cause.size()));
        EXPECT_GE(at, cutTo) << note;
        EXPECT_NE(note.find(": the file is shorter than when it was opened)."), std::string::npos) << note;
        EXPECT_EQ(note.find("the file ends"), std::string::npos) << note;
        EXPECT_EQ(md5Of(r.target), oldMd5);
        EXPECT_EQ(namesIn(folder.path), (std::vector<std::string>{"old.exe", "source.zvd"}));
    }
}

// The source replaced by a rename (a shorter file of its name) between the measure and the copy, or as the
// copy begins: the export reads the file it opened to its end and completes with all of it.
TEST_F(ReelcastSourceFaultTest, ASourceReplacedByARenameStillExportsWhole) {
    for (int step : {2, 4}) {
        SCOPED_TRACE(step);
        Folder folder;
        const std::string source = folder.file("source.zvd");
        fs::copy_file(sample_, source);
        ExportRequest r;
        r.source = source;
        r.program = kProgram;
        r.target = folder.file("new.exe");
        bool replaced = false;
        const Log log = exportClip(r, nullptr, true, [&](ReelCaster&, Log& l) {
            l.onStepBegun = [&](int s) {
                if (s != step)
                    return;
                const std::string other = folder.file("other.zvd");
                run("head -c 4096 /dev/zero > '" + other + "'");
                fs::rename(other, source);
                replaced = true;
            };
        });
        ASSERT_TRUE(replaced);
        EXPECT_EQ(fs::file_size(source), 4096u);
        ASSERT_EQ(log.last(), "completed") << log.joined();
        const std::string verdict = compareWhole(sample_, r.target);
        EXPECT_EQ(verdict.substr(0, 5), "same ") << verdict;
    }
}

// A damaged layout or text-in entry, whole range, plenty of room: the export never asks whether to go on
// with the available space, holds every frame the player plays from the source, and a frame section that
// the layout makes shorter than the frames its banks record is told as that, with the count the player
// does not play.
TEST_F(ReelcastSourceFaultTest, ADamagedLayoutAsksNoSpaceQuestionAndIsToldAsSuch) {
    Folder folder;
    const std::string sample = folder.file("textin.zvd");
    ASSERT_EQ(makeSample(sample, "--cameras 2 --seconds 10 --fps 10 --textin"), "");
    struct Case {
        const char* name;
        const char* specs;
        bool layoutShort;
    };
    const Case cases[] = {
        {"a text-in entry's length past any text", "tlen:2:0xDCE9A02A", false},
        {"frame section 16 KiB short in the layout", "layout:frame.dat:-16384", true},
        {"both", "layout:frame.dat:-16384 tlen:2:0xDCE9A02A", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = folder.file("damaged.zvd");
        ASSERT_EQ(oracle("damaged_source.py", "damage '" + sample + "' '" + source + "' " + c.specs), "ok\n");
        ExportRequest r;
        r.source = source;
        r.program = kProgram;
        r.target = folder.file("damaged.exe");
        std::string note;
        const Log log = exportClip(r, nullptr, true, [&](ReelCaster& job, Log& l) {
            l.onCompleted = [&] { note = reelCastCompletionNote(job); };
        });
        EXPECT_EQ(log.joined().find("ask"), std::string::npos) << log.joined();
        ASSERT_EQ(log.last(), "completed") << log.joined();
        const std::string verdict = compareWhole(source, r.target);
        EXPECT_EQ(verdict.substr(0, 5), "same ") << verdict;
        // The frames stored in the source that the player does not play: "N FIRST LAST".
        const std::string list = folder.file("damaged.json");
        run(std::string(REEL_BINARY_DIR) + "/make-sample --list '" + source + "' > '" + list + "'");
        const std::string missing = oracle("damaged_source.py", "missing '" + source + "' '" + list + "'");
        const int unplayed = std::atoi(missing.c_str());
        if (c.layoutShort) {
            ASSERT_GT(unplayed, 0) << missing;
            EXPECT_NE(
                note.find("\n" + std::to_string(unplayed) +
                          " of them lie past the end of the recording's frame section: its layout does not "
                          "hold all of its frames."),
                std::string::npos)
                << note;
        } else {
            EXPECT_EQ(unplayed, 0) << missing;
            EXPECT_EQ(note, "");
        }
        fs::remove(r.target);
    }
}

} // namespace
