// What a completed export plays: opened again and listed as the player plays it, exactly the source's play
// over the range and the chosen cameras, each camera from its own last key frame before From when its
// first picture there is an inter frame. Healthy recordings whose cameras' pictures are not on one tick
// (a tick, part of a key interval, a whole key interval apart), through make-sample --export (the
// dialog's driver), compared by the python oracle.

#include "support/ExportTestKit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace exporttest;
using namespace Vorel;
namespace fs = std::filesystem;

namespace {

std::string lastLine(const std::string& out) {
    std::string text = out;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
}

class ReelcastPlay : public SuiteSamples {
protected:
    static void SetUpTestSuite() {
        makeSuiteSample(part_, "part.zvd",
                        "--cameras 2 --seconds 8 --fps 10 --key-interval 10 --spread 40 --codec h264");
        makeSuiteSample(
            tick_, "tick.zvd",
            "--cameras 3 --seconds 6 --fps 10 --key-interval 10 --spread 1 --codec h264 --textin");
        makeSuiteSample(interval_, "interval.zvd",
                        "--cameras 2 --seconds 6 --fps 10 --key-interval 10 --spread 50 --codec h264");
        makeSuiteSample(many_, "many.zvd",
                        "--cameras 32 --size 32x32 --fps 30 --seconds 10 --codec h264 --audio none");
    }
    static inline std::string part_, tick_, interval_, many_;
};

TEST_F(ReelcastPlay, CompletedExportPlaysTheSourcesPlayWithEachCamerasLeadIn) {
    struct Case {
        const std::string* source;
        int from, to; // seconds after 09:00:00; -1: the dialog's default
        uint32_t mask;
    };
    const Case cases[] = {
        {&part_, -1, -1, 0xFFFFFFFFu},     {&part_, 3, 6, 0xFFFFFFFFu},
        {&part_, 1, 5, 0xFFFFFFFFu},       {&part_, 3, 6, 0b10u},
        {&tick_, 2, 4, 0xFFFFFFFFu},       {&tick_, 3, -1, 0b101u},
        {&interval_, -1, -1, 0xFFFFFFFFu}, {&interval_, 2, 4, 0xFFFFFFFFu},
        {&many_, 4, 9, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.source + " " + std::to_string(c.from) + "-" + std::to_string(c.to) + " mask " +
                     std::to_string(c.mask));
        std::string args;
        if (c.from >= 0)
            args += " --from '2026-03-14 09:00:0" + std::to_string(c.from) + "'";
        if (c.to >= 0)
            args += " --to '2026-03-14 09:00:0" + std::to_string(c.to) + "'";
        if (c.mask != 0xFFFFFFFFu) {
            std::string list;
            for (int n = 0; n < 32; ++n)
                if ((c.mask >> n & 1u) != 0)
                    list += (list.empty() ? "" : ",") + std::to_string(n + 1);
            args += " --cameras " + list;
        }
        const std::string target = folder_->file("out.exe");
        const std::string out = run(std::string(REEL_BINARY_DIR) + "/make-sample --export '" + *c.source +
                                    "' '" + target + "'" + args);
        ASSERT_EQ(lastLine(out), "Reel-Cast saving is completed.") << out;
        const Spot from = c.from >= 0 ? at(9, 0, c.from) : Spot();
        const Spot to = c.to >= 0 ? at(9, 0, c.to, Spot::lastTick) : Spot();
        const std::string verdict = compareWithSource(*c.source, target, c.mask, from, to, " leadin");
        EXPECT_EQ(verdict.substr(0, 5), "same ") << verdict;
        fs::remove(target);
    }
}

// A frame the recorder stored amid the recording with a time before its first second (a sound frame of
// clock generation 0, a picture a day back) is played there: a whole export holds it, in its place.
TEST_F(ReelcastPlay, AWholeExportHoldsAFrameTimedBeforeTheFirstSecond) {
    for (const char* finding : {"generation-zero-frame", "frame-day-back"}) {
        SCOPED_TRACE(finding);
        const std::string source = folder_->file(std::string(finding) + ".zvd");
        ASSERT_EQ(oracle("findings/make_finding.py", std::string(finding) + " '" + source + "'"), "ok\n");
        const std::string target = folder_->file("whole.exe");
        const std::string out =
            run(std::string(REEL_BINARY_DIR) + "/make-sample --export '" + source + "' '" + target + "'");
        ASSERT_EQ(lastLine(out), "Reel-Cast saving is completed.") << out;
        const std::string verdict =
            compareWithSource(source, target, 0xFFFFFFFFu, Spot(), Spot(), " natural");
        EXPECT_EQ(verdict.substr(0, 9), "same 400 ") << verdict;
        fs::remove(target);
        fs::remove(source);
    }
}

// A recording whose first 4 KiB of frame index read as zeros: the player starts at the first picture after
// them and passes over the sound stored before it. A whole export plays exactly what the source plays (not
// that sound, which its own player would play before its first picture), and its note counts every frame
// of the index the player does not play.
TEST_F(ReelcastPlay, AWholeExportOfAnIndexWhoseStartIsZeroedPlaysOnlyWhatTheSourcePlays) {
    const std::string source = folder_->file("index-start-zeroed.zvd");
    ASSERT_EQ(oracle("findings/make_finding.py", "index-start-zeroed '" + source + "'"), "ok\n");
    const std::string target = folder_->file("zeroed.exe");
    const std::string out =
        run(std::string(REEL_BINARY_DIR) + "/make-sample --export '" + source + "' '" + target + "'");
    const std::string listing = folder_->file("zeroed.json");
    run(std::string(REEL_BINARY_DIR) + "/make-sample --list '" + source + "' > '" + listing + "'");
    const std::string missing = oracle("damaged_source.py", "missing '" + source + "' '" + listing + "'");
    unsigned count = 0;
    ASSERT_EQ(std::sscanf(missing.c_str(), "%u", &count), 1) << missing;
    EXPECT_NE(out.find("Reel-Cast saving is completed.\n" + std::to_string(count) +
                       " frames of the range could "
                       "not be copied"),
              std::string::npos)
        << out << missing;
    const std::string verdict = compareWithSource(source, target, 0xFFFFFFFFu, Spot(), Spot());
    EXPECT_EQ(verdict.substr(0, 9), "same 240\n") << verdict;
    fs::remove(target);
    fs::remove(source);
}

// A recording the player plays nothing of (its frame bank's first index moved to its last entry but one:
// the window opens it with empty cells) is refused as nothing to copy, before any file is made.
TEST_F(ReelcastPlay, ASourceThatPlaysNothingIsNothingToCopy) {
    const std::string source = folder_->file("plays-nothing.zvd");
    ASSERT_EQ(oracle("findings/make_finding.py", "source-plays-nothing '" + source + "'"), "ok\n");
    ASSERT_NE(listImage(source).find("No recorded data."), std::string::npos);
    const std::string target = folder_->file("nothing.exe");
    const std::string out =
        run(std::string(REEL_BINARY_DIR) + "/make-sample --export '" + source + "' '" + target + "'");
    EXPECT_NE(out.find("Reel-Cast saving failed (error 10): There is nothing to copy"), std::string::npos)
        << out;
    EXPECT_FALSE(exists(target));
}

} // namespace

// Damage after which the player passes over frames the export would otherwise hold, both as it starts to
// play a recording: a camera's first inter frames after an entry that does not read between them and their
// key frame (the player rebuilds a camera's first picture by walking back to its key frame and gives up at
// the damaged entry, up to the camera's next key frame); the first key frame it goes to, whose record does
// not read (it shows nothing there and plays from the frame after it: the sound stored before is not
// played). A whole export plays exactly what the source plays, and is the smaller by those frames.
TEST_F(ReelcastPlay, AWholeExportLeavesOutWhatThePlayerPassesOverAsItStarts) {
    const struct {
        const char* finding;
        const char* same;
    } cases[] = {{"inter-after-damaged-entry", "same 41\n"}, {"first-key-frame-unreadable", "same 38\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.finding);
        const std::string source = folder_->file(std::string(c.finding) + ".zvd");
        ASSERT_EQ(run("gzip -dc '" REEL_SOURCE_DIR "/tests/ClipExtractor/findings/" + std::string(c.finding) +
                      ".zvd.gz' > '" + source + "'"),
                  "");
        const std::string target = folder_->file("start.exe");
        const std::string out =
            run(std::string(REEL_BINARY_DIR) + "/make-sample --export '" + source + "' '" + target + "'");
        ASSERT_NE(out.find("Reel-Cast saving is completed."), std::string::npos) << out;
        const std::string verdict = compareWithSource(source, target, 0xFFFFFFFFu, Spot(), Spot());
        EXPECT_EQ(verdict, c.same);
        fs::remove(target);
        fs::remove(source);
    }
}

// A frame bank whose first index was moved a few entries on: the entries before it are stored but met by
// no walk, the player's included. A whole export's note counts them with the rest of what it lacks, by the
// index as stored: the count and span the oracle reads from the index and the source's play.
TEST_F(ReelcastPlay, AWholeExportsNoteCountsTheEntriesBeforeAMovedFirstIndex) {
    const std::string source = folder_->file("note-count.zvd");
    ASSERT_EQ(oracle("findings/make_finding.py", "note-count-first-index '" + source + "'"), "ok\n");
    const std::string listing = folder_->file("note-count.json");
    run(std::string(REEL_BINARY_DIR) + "/make-sample --list '" + source + "' > '" + listing + "'");
    const std::string missing = oracle("damaged_source.py", "missing '" + source + "' '" + listing + "'");
    unsigned count = 0, firstTime = 0, lastTime = 0;
    ASSERT_EQ(std::sscanf(missing.c_str(), "%u %*u,%u,%*u %*u,%u,%*u", &count, &firstTime, &lastTime), 3)
        << missing;
    auto text = [](unsigned raw) {
        char out[32];
        std::snprintf(out, sizeof out, "%04u-%02u-%02u %02u:%02u:%02u", (raw >> 26) + 1970, (raw >> 22) & 15,
                      (raw >> 17) & 31, (raw >> 12) & 31, (raw >> 6) & 63, raw & 63);
        return std::string(out);
    };
    const std::string target = folder_->file("note-count.exe");
    const std::string out =
        run(std::string(REEL_BINARY_DIR) + "/make-sample --export '" + source + "' '" + target + "'");
    EXPECT_NE(out.find("Reel-Cast saving is completed.\n" + std::to_string(count) +
                       " frames of the range could not be copied because they are damaged (from " +
                       text(firstTime) + " to " + text(lastTime) + ")."),
              std::string::npos)
        << out << missing;
    EXPECT_EQ(compareWithSource(source, target, 0xFFFFFFFFu, Spot(), Spot()).substr(0, 5), "same ");
    fs::remove(target);
    fs::remove(source);
}
