// The series of exports in one folder: which names belong together, the caption and the chain, which
// starts our own player on the next member, or the member itself only when it carries this very player.

#include "app/SiblingSeries.h"

#include "AppTestTools.h"

#include <fstream>
#include <gtest/gtest.h>

using Vorel::SiblingSeries;

namespace {

// One row of the discovery table: the file names of a folder and the running clip's title go in,
// the remaining fields are what must come out. The kept names are in sorted order and without
// their extension.
struct Case {
    const char* name;
    std::vector<std::string> folder;
    std::string title;
    std::vector<std::string> kept;
    // Counts from zero, while the caption counts from one. A title that is not among the kept
    // names gets the number of members: CAM-09 beside CAM-01 and CAM-02 gives 2, and the caption
    // then carries no position.
    int index;
    bool chain;
    const char* caption; // the caption after "Player"
};

// The first row lists its folder out of order on purpose: CAM-03, CAM-01, CAM-02 must come out
// sorted, which puts CAM-02 at index 1 and makes the caption [2/3]. A lone member gets no
// brackets.
const Case cases[] = {
    {"middle of three",
     {"CAM-03.exe", "CAM-01.exe", "CAM-02.exe"},
     "CAM-02",
     {"CAM-01", "CAM-02", "CAM-03"},
     1,
     true,
     "Player [2/3]"},
    {"last of three",
     {"CAM-01.exe", "CAM-02.exe", "CAM-03.exe"},
     "CAM-03",
     {"CAM-01", "CAM-02", "CAM-03"},
     2,
     false,
     "Player [3/3]"},
    {"three-character suffix keeps the whole title",
     {"CAM-001.exe", "CAM-002.exe"},
     "CAM-001",
     {"CAM-001"},
     0,
     false,
     "Player"},
    {"dash first: whole title is the stem", {"-01.exe", "-02.exe"}, "-01", {"-01"}, 0, false, "Player"},
    {"stems are case-sensitive",
     {"CAM-01.exe", "cam-04.exe", "CAM-03.exe"},
     "CAM-01",
     {"CAM-01", "CAM-03"},
     0,
     true,
     "Player [1/2]"},
    {"only our own executable", {"CAM-01.exe"}, "CAM-01", {"CAM-01"}, 0, false, "Player"},
    {"upper-case extension is skipped",
     {"CAM-01.exe", "CAM-02.EXE"},
     "CAM-01",
     {"CAM-01"},
     0,
     false,
     "Player"},
    {"a data clip beside a series",
     {"CAM-01.exe", "CAM-02.exe"},
     "CAM-09",
     {"CAM-01", "CAM-02"},
     2,
     true,
     "Player"},
    {"empty folder", {}, "CAM-01", {}, 0, false, "Player"},
    {"name cut at the first .exe",
     {"A-1.exe.exe", "A-2.exe"},
     "A-1",
     {"A-1", "A-2"},
     0,
     true,
     "Player [1/2]"},
};

// Works on names in memory, so no row needs files on disk. The checks are EXPECTs, so one failing
// row does not hide the rows after it.
TEST(SiblingSeries, DiscoveryTable) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SiblingSeries series;
        series.discoverNames(c.folder, c.title);
        EXPECT_EQ(series.members(), c.kept);
        EXPECT_EQ(series.index(), c.index);
        EXPECT_EQ(series.chained(), c.chain);
        EXPECT_EQ(series.caption("Player"), c.caption);
    }
}

// The two stems differ in how long a suffix they cut. The clip's title loses its last dash and
// what follows only up to two characters, a folder entry loses three as well. Title CAM-001
// therefore keeps its whole name as stem while the entry CAM-002 has the stem CAM, and the two do
// not match.
TEST(SiblingSeries, StemRules) {
    EXPECT_EQ(SiblingSeries::clipStem("CAM-02"), "CAM");
    EXPECT_EQ(SiblingSeries::clipStem("CAM-002"), "CAM-002");
    EXPECT_EQ(SiblingSeries::clipStem("A-B-7"), "A-B");
    EXPECT_EQ(SiblingSeries::clipStem("CAM-"), "CAM");
    EXPECT_EQ(SiblingSeries::entryStem("CAM-002"), "CAM");
    EXPECT_EQ(SiblingSeries::entryStem("-02"), "-02");
    EXPECT_EQ(SiblingSeries::entryStem("plain"), "plain");
}

// The folder is read from disk: sub-folders named like executables are skipped.
TEST(SiblingSeries, ChainStartsOurOwnPlayerOnTheNextMember) {
    apptest::TempDir dir("siblings");
    for (const char* n : {"CAM-01.exe", "CAM-02.exe", "CAM-03.exe", "notes.txt"})
        std::ofstream(dir.file(n)) << "x";
    // Would sort before CAM-01 and add a fourth member if directories were counted.
    std::filesystem::create_directory(dir.file("CAM-00.exe"));

    SiblingSeries series;
    series.discover(dir.path().string(), "CAM-02");
    EXPECT_EQ(series.members(), (std::vector<std::string>{"CAM-01", "CAM-02", "CAM-03"}));

    std::string program;
    std::vector<std::string> args;
    int calls = 0;
    // Stands in for starting a process: it keeps the last command, counts the calls and reports
    // success.
    const auto launcher = [&](const std::string& p, const std::vector<std::string>& a) {
        program = p;
        args = a;
        ++calls;
        return true;
    };
    // The members hold a single byte and so carry no player. The running program must be started
    // again, with the next member's full path as its clip.
    EXPECT_TRUE(series.chain("/proc/self/exe", launcher));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(program, "/proc/self/exe");
    EXPECT_EQ(args, (std::vector<std::string>{dir.file("CAM-03.exe"), "-autoplay"}));

    // At the end of the series chain must return false without calling the launcher, so the count
    // stays at 1.
    SiblingSeries last;
    last.discover(dir.path().string(), "CAM-03");
    EXPECT_FALSE(last.chain("/proc/self/exe", launcher));
    EXPECT_EQ(calls, 1);
}

// Members made from the player itself run themselves with the series' own parameters; a member carrying
// another program before its image is opened by our player as data, never run.
TEST(SiblingSeries, AMemberCarryingThisPlayerStartsItself) {
    apptest::TempDir dir("siblings-same");
    const std::string player = std::string(REEL_BINARY_DIR) + "/ReelRunner";
    const std::string options = " --cameras 1 --seconds 1 --fps 2 --size 176x144 --codec jpeg 2>&1";
    // The error stream is merged into the output, so an empty string means the sample was made
    // without complaint. ASSERT stops here because the rest needs these files.
    for (const char* n : {"CAM-01.exe", "CAM-02.exe"})
        ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + dir.file(n) + "' --exe '" + player +
                                 "'" + options),
                  "");
    // This member carries the sample maker instead of the player, which makes it the foreign
    // program of the series.
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + dir.file("CAM-03.exe") + "' --exe '" +
                             apptest::makeSample() + "'" + options),
              "");
    EXPECT_TRUE(SiblingSeries::runsSamePlayer(dir.file("CAM-01.exe"), dir.file("CAM-02.exe")));
    EXPECT_FALSE(SiblingSeries::runsSamePlayer(dir.file("CAM-02.exe"), dir.file("CAM-03.exe")));
    EXPECT_FALSE(SiblingSeries::runsSamePlayer(player, dir.file("CAM-01.exe"))) << "no image of its own";

    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    const auto launcher = [&](const std::string& p, const std::vector<std::string>& a) {
        started.emplace_back(p, a);
        return true;
    };
    SiblingSeries first;
    first.discover(dir.path().string(), "CAM-01");
    EXPECT_TRUE(first.chain(dir.file("CAM-01.exe"), launcher));
    SiblingSeries second;
    second.discover(dir.path().string(), "CAM-02");
    EXPECT_TRUE(second.chain(dir.file("CAM-02.exe"), launcher));
    // Must stop the test on a wrong count, since the lines below index both entries.
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].first, dir.file("CAM-02.exe"));
    // The argument .exe names no clip when it stands at the first character, as the start-up tests
    // show, so the member gets no other file to open.
    EXPECT_EQ(started[0].second, (std::vector<std::string>{".exe", "-autoplay"}));
    EXPECT_EQ(started[1].first, dir.file("CAM-02.exe"));
    // CAM-02 stays the program here and CAM-03 is only its argument.
    EXPECT_EQ(started[1].second, (std::vector<std::string>{dir.file("CAM-03.exe"), "-autoplay"}));
}

} // namespace
