// make-sample --export, the dialog's export from the command line: its answers (From/To, cameras, the
// scope list's line, the new file's password), its closing message as its last line and its exit code,
// each export opened again, listed and compared with the source's listing by the python oracle.

#include "support/ExportTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace exporttest;
using namespace Vorel;
namespace fs = std::filesystem;

namespace {

std::string exportCommand(const std::string& source, const std::string& target, const std::string& args) {
    return run(std::string(REEL_BINARY_DIR) + "/make-sample --export '" + source + "' '" + target + "' " +
               args);
}

std::string lastLine(const std::string& out) {
    std::string text = out;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
}

class ReelcastCommand : public SuiteSamples {
protected:
    static void SetUpTestSuite() {
        makeSuiteSample(sample_, "sample.zvd",
                        "--cameras 2 --seconds 10 --fps 8 --key-interval 8 --size 176x144 --textin");
        makeSuiteSample(twice_, "twice.zvd",
                        "--cameras 2 --seconds 6 --fps 4 --size 176x144 --second-generation");
    }
    static inline std::string sample_, twice_;
};

TEST_F(ReelcastCommand, ExportsTheAskedRangeAndCamerasAndSaysCompletedLast) {
    struct Case {
        const char* name;
        std::string args;
        uint32_t mask;
        Spot from, to; // as the listing is compared (invalid: open)
    };
    const Case cases[] = {
        {"the dialog's defaults", "", 0xFFFFFFFFu, Spot(), Spot()},
        {"2-6 s", "--from '2026-03-14 09:00:02' --to '2026-03-14 09:00:06'", 0xFFFFFFFFu, at(9, 0, 2),
         at(9, 0, 6, Spot::lastTick)},
        {"camera 2 from 3 s, no text-in", "--cameras 2 --from '2026-03-14 09:00:03' --no-textin", 0b10u,
         at(9, 0, 3), Spot()},
        {"both cameras named, To past the end", "--cameras 1,2 --to '2026-03-14 10:00:00'", 0xFFFFFFFFu,
         Spot(), Spot()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = folder_->file("out.exe");
        // An existing file of the target's name is replaced, as after Yes to the dialog's question.
        run("head -c 5000 /dev/urandom > '" + target + "'");
        const std::string out = exportCommand(sample_, target, c.args);
        EXPECT_EQ(out.find("[exit"), std::string::npos) << out;
        EXPECT_EQ(lastLine(out), "Reel-Cast saving is completed.") << out;
        const std::string verdict = compareWithSource(sample_, target, c.mask, c.from, c.to);
        EXPECT_EQ(verdict.substr(0, 5), "same ") << verdict;
        fs::remove(target);
    }
}

// Several scopes: the list's lines are printed, --scope N takes the Nth (-1 the last), and a line the
// list does not have is refused before anything is made.
TEST_F(ReelcastCommand, ScopeLineChoosesAmongTheGenerations) {
    const std::string target = folder_->file("twice.exe");
    const std::string lines = "1: 0 2026-03-14 09:00:00 ~ 0 2026-03-14 09:00:05\n"
                              "2: 0 2026-03-14 09:00:00 ~ 1 2026-03-14 09:00:08\n"
                              "3: 1 2026-03-14 09:00:03 ~ 1 2026-03-14 09:00:08\n";
    struct Case {
        const char* args;
        bool gen0, gen1;
    };
    const Case cases[] = {{"", true, false}, {"--scope 2", true, true}, {"--scope -1", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        fs::remove(target);
        EXPECT_EQ(exportCommand(twice_, target, c.args), lines + "Reel-Cast saving is completed.\n");
        const std::string listed = listImage(target);
        EXPECT_EQ(listed.find("\"generation\": 0") != std::string::npos, c.gen0);
        EXPECT_EQ(listed.find("\"generation\": 1") != std::string::npos, c.gen1);
    }
    fs::remove(target);
    const std::string out = exportCommand(twice_, target, "--scope 4");
    EXPECT_NE(out.find("the scope list has 3 lines"), std::string::npos) << out;
    EXPECT_NE(out.find("[exit 2]"), std::string::npos) << out;
    EXPECT_FALSE(exists(target));
}

// The passwords come from a file or from standard input, never from the command line: the new file's
// (its MD5 in the password record, the text nowhere in the file), and a protected source's, asked for as
// the window asks for it (none, or a wrong one: "Wrong Password." and nothing made). With both read from
// standard input, the source's is the first line.
TEST_F(ReelcastCommand, PasswordsComeFromAFileOrStandardInput) {
    const std::string locked = folder_->file("locked.exe"), again = folder_->file("again.exe");
    const std::string passwordFile = folder_->file("pw.txt");
    run("printf '%s\\n' 'pw!9 Z' > '" + passwordFile + "'");
    fs::remove(locked);
    EXPECT_EQ(lastLine(exportCommand(sample_, locked, "--password-file '" + passwordFile + "'")),
              "Reel-Cast saving is completed.");
    const std::string py =
        "import hashlib,struct,sys\n"
        "img=open(sys.argv[1],'rb').read()\n"
        "exe=next(o for o in range(0,len(img),1<<20) if img[o:o+19]==b'This is Zavro Magic')\n"
        "info=exe+(1<<20)\n"
        "n=struct.unpack_from('<H',img,info+33)[0]\n"
        "at=info+104+64*n\n"
        "pw=sys.argv[2].encode()\n"
        "print(img[at], img[at+1:at+17]==hashlib.md5(pw).digest(), img.find(pw)<0)\n";
    const std::string script = folder_->file("pw.py");
    run("printf '%s' \"" + py + "\" > '" + script + "'");
    EXPECT_EQ(run("python3 '" + script + "' '" + locked + "' 'pw!9 Z'"), "1 True True\n");

    struct Case {
        const char* name;
        std::string input, args, last;
    };
    const Case refused[] = {
        {"no password for the source", "", "", "Wrong Password."},
        {"a wrong one from standard input", "printf 'pw!9 z\\n' | ", "--source-password-file -",
         "Wrong Password."},
        {"an empty file", "", "--source-password-file /dev/null", "Wrong Password."},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        fs::remove(again);
        const std::string out = run(c.input + std::string(REEL_BINARY_DIR) + "/make-sample --export '" +
                                    locked + "' '" + again + "' " + c.args);
        EXPECT_EQ(out.substr(out.size() - 9), " [exit 1]") << out;
        EXPECT_EQ(lastLine(out.substr(0, out.size() - 9)), c.last) << out;
        EXPECT_FALSE(exists(again));
    }
    fs::remove(again);
    const std::string out =
        run("printf 'pw!9 Z\\nnext one\\n' | " + std::string(REEL_BINARY_DIR) + "/make-sample --export '" +
            locked + "' '" + again + "' --source-password-file - --password-file -");
    EXPECT_EQ(lastLine(out), "Reel-Cast saving is completed.") << out;
    EXPECT_EQ(run("python3 '" + script + "' '" + again + "' 'next one'"), "1 True True\n");
    fs::remove(locked);
    fs::remove(again);
}

// What the dialog refuses or fails is its message, last, with a non-zero exit and no file; a bad option is
// refused before anything runs.
TEST_F(ReelcastCommand, RefusalsAndFailuresEndWithTheDialogsMessage) {
    const std::string target = folder_->file("none.exe");
    struct Case {
        const char* name;
        std::string target, args, last;
    };
    const Case cases[] = {
        {"To before From", target, "--from '2026-03-14 09:00:06' --to '2026-03-14 09:00:02'",
         "Invalid Time Range."},
        {"From after the recording", target, "--from '2026-03-15 00:00:00'", "Invalid Time Range."},
        {"no chosen camera recorded", target, "--cameras 3",
         "Reel-Cast saving failed (error 10): There is nothing to copy in the selected range."},
        // As the dialog: a folder whose free space is unknown offers 1 MiB.
        {"a folder that does not exist", folder_->file("missing/x.exe"), "",
         "There is not sufficient disk space."},
        {"the target is a folder", folder_->file("folder"), "",
         "Reel-Cast saving failed (error 7): The new file could not be made: the target is a folder; only a "
         "regular file is replaced by an export."},
    };
    fs::create_directory(folder_->file("folder"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool folder = fs::is_directory(c.target);
        if (!folder)
            fs::remove(c.target);
        const std::string out = exportCommand(sample_, c.target, c.args);
        EXPECT_EQ(out.substr(out.size() - 9), " [exit 1]") << out;
        EXPECT_EQ(lastLine(out.substr(0, out.size() - 9)), c.last) << out;
        EXPECT_EQ(exists(c.target), folder);
        if (folder) {
            EXPECT_TRUE(fs::is_empty(c.target));
        }
    }
    for (const char* bad : {"--scope 0", "--from 'x'", "--cameras 33", "--password 'pw!9 Z'", "--bogus 1"}) {
        const std::string out = exportCommand(sample_, target, bad);
        EXPECT_NE(out.find("[exit 2]"), std::string::npos) << bad << ": " << out;
        EXPECT_FALSE(exists(target));
    }
    EXPECT_NE(exportCommand(folder_->file("absent.zvd"), target, "").find("[exit 1]"), std::string::npos);
}

} // namespace
