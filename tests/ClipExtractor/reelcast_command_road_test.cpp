// make-sample --export takes the window's road: the source opened and refused as the window opens and
// refuses it, the new file carrying the player, SIGTERM and SIGINT ending it as they end the window's
// export, and a target that cannot be made or replaced refused before any copy with its reason in the
// closing message.

#include "support/ExportTestKit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace exporttest;
namespace fs = std::filesystem;

namespace {

const std::string kTool = std::string(REEL_BINARY_DIR) + "/make-sample";

std::string exportCommand(const std::string& source, const std::string& target,
                          const std::string& args = "") {
    return run(kTool + " --export '" + source + "' '" + target + "' " + args);
}

std::string lastLine(std::string text) {
    const std::string exit1 = " [exit 1]";
    if (text.size() >= exit1.size() && text.compare(text.size() - exit1.size(), exit1.size(), exit1) == 0)
        text.resize(text.size() - exit1.size());
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const std::size_t nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool hasTemporary(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().ends_with(".part"))
            return true;
    return false;
}

class ReelcastCommandRoad : public SuiteSamples {
protected:
    static void SetUpTestSuite() {
        makeSuiteSample(sample_, "sample.zvd", "--cameras 2 --seconds 4 --fps 5 --size 176x144");
    }
    static inline std::string sample_;
};

// What the window refuses is refused with its message, by the listing and by the export, and nothing is
// made: the frame bank's begin and end swapped in its record, so that the clip records, read from the
// partition's begin, name no camera.
TEST_F(ReelcastCommandRoad, WhatTheWindowRefusesIsRefusedWithItsMessage) {
    Folder folder;
    const std::string made = folder.file("made.zvd"), swapped = folder.file("swapped.zvd");
    ASSERT_EQ(makeSample(made, "--cameras 2 --seconds 2 --fps 5 --size 176x144 --codec h264 --sound-after 2"),
              "");
    ASSERT_EQ(oracle("damaged_source.py", "damage '" + made + "' '" + swapped + "' swapends"), "ok\n");
    EXPECT_EQ(run(kTool + " --list '" + swapped + "'"),
              "make-sample: " + swapped +
                  ": No channel information.\n  the image's clip records name no camera\n [exit 1]");
    const std::string target = folder.file("out.exe");
    const std::string out = exportCommand(swapped, target);
    EXPECT_EQ(lastLine(out), "No channel information.") << out;
    EXPECT_NE(out.find(" [exit 1]"), std::string::npos) << out;
    EXPECT_FALSE(exists(target));
}

// The cameras are those the window plays, the ones the clip records name: camera 2's clip records renamed
// camera 1's (with struct), the listing shows no picture of camera 2 and the export by default holds no
// frame of it, while the undamaged sample lists and exports both.
TEST_F(ReelcastCommandRoad, TheClipRecordsCamerasAreWhatIsListedAndExported) {
    Folder folder;
    const std::string renamed = folder.file("renamed.zvd");
    const std::string py = "import sys\n"
                           "from image_layout import layout\n"
                           "img=bytearray(open(sys.argv[1],'rb').read())\n"
                           "base,size,_=layout(img,0)\n"
                           "n=0\n"
                           "for at in range(base['clip.dat'],base['clip.dat']+size['clip.dat'],128):\n"
                           "  if img[at+24]==1 and any(img[at:at+24]): img[at+24]=0; n+=1\n"
                           "open(sys.argv[2],'wb').write(img); print(n)\n";
    const std::string script = folder.file("rename.py");
    run("printf '%s' \"" + py + "\" > '" + script + "'");
    ASSERT_EQ(run("PYTHONPATH=" REEL_SOURCE_DIR "/tests/fixtures python3 '" + script + "' '" + sample_ +
                  "' '" + renamed + "'"),
              "1\n");
    auto pictures = [](const std::string& listing, int camera) {
        int n = 0;
        for (const char* type : {"key", "inter"}) {
            const std::string entry =
                "\"camera\": " + std::to_string(camera) + ", \"type\": \"" + type + "\"";
            for (std::size_t at = listing.find(entry); at != std::string::npos;
                 at = listing.find(entry, at + 1))
                ++n;
        }
        return n;
    };
    auto frames = [](const std::string& listing, int camera) {
        int n = 0;
        const std::string entry = "\"camera\": " + std::to_string(camera) + ",";
        for (std::size_t at = listing.find(entry); at != std::string::npos; at = listing.find(entry, at + 1))
            ++n;
        return n;
    };
    struct Case {
        const char* name;
        std::string source;
        bool second;
    };
    const Case cases[] = {{"undamaged", sample_, true},
                          {"camera 2's clips named camera 1's", renamed, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string listed = listImage(c.source);
        EXPECT_EQ(pictures(listed, 0), 20);
        EXPECT_EQ(pictures(listed, 1), c.second ? 20 : 0);
        const std::string target = folder.file("out.exe");
        fs::remove(target);
        ASSERT_EQ(lastLine(exportCommand(c.source, target)), "Reel-Cast saving is completed.");
        const std::string exported = listImage(target);
        EXPECT_EQ(pictures(exported, 0), 20);
        EXPECT_EQ(frames(exported, 1), c.second ? 40 : 0);
    }
}

// The new file carries the player: ReelRunner beside the tool, or the one given; its executable part is
// that file byte for byte, its image at the next whole MiB (read with python). No player: a clear error,
// nothing made; the tool itself is never carried.
TEST_F(ReelcastCommandRoad, TheNewFileCarriesThePlayer) {
    Folder folder;
    const std::string own = folder.file("own-player");
    run("head -c 300000 /dev/urandom > '" + own + "'");
    const std::string py =
        "import sys\n"
        "img=open(sys.argv[1],'rb').read(); p=open(sys.argv[2],'rb').read()\n"
        "at=next(o for o in range(0,len(img),1<<20) if img[o:o+19]==b'This is Zavro Magic')\n"
        "print(img[:len(p)]==p, at==(len(p)+(1<<20)-1)>>20<<20, set(img[len(p):at])<={0})\n";
    const std::string script = folder.file("carried.py");
    run("printf '%s' \"" + py + "\" > '" + script + "'");
    struct Case {
        const char* name;
        std::string args, player;
    };
    const Case cases[] = {{"ReelRunner beside the tool", "", std::string(REEL_BINARY_DIR) + "/ReelRunner"},
                          {"--player", "--player '" + own + "'", own}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = folder.file("out.exe");
        fs::remove(target);
        const std::string out = exportCommand(sample_, target, c.args);
        ASSERT_EQ(lastLine(out), "Reel-Cast saving is completed.") << out;
        EXPECT_EQ(run("python3 '" + script + "' '" + target + "' '" + c.player + "'"), "True True True\n");
        fs::remove(target);
    }

    // A copy of the tool in a folder without the player.
    const std::string lone = folder.file("make-sample");
    fs::copy_file(kTool, lone);
    const std::string target = folder.file("none.exe");
    struct Refused {
        const char* name;
        std::string tool, args, said;
    };
    const Refused refused[] = {
        {"no ReelRunner beside the tool", lone, "",
         "make-sample: no player to carry: " + folder.file("ReelRunner") +
             ": No such file or directory; give the player with --player PATH"},
        {"a --player that does not exist", kTool, "--player '" + folder.file("absent") + "'",
         "make-sample: no player to carry: " + folder.file("absent") + ": No such file or directory"},
        {"the tool as the player", kTool, "--player '" + kTool + "'",
         "make-sample: no player to carry: " + kTool + " is make-sample, not the player"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        const std::string out = run(c.tool + " --export '" + sample_ + "' '" + target + "' " + c.args);
        EXPECT_EQ(out, c.said + "\n [exit 1]");
        EXPECT_FALSE(exists(target));
    }
}

// A signal while the new file is being made ends the export as it ends the window's: the job is
// cancelled, its temporary removed, the old file of the target's name kept, and the program ends by the
// signal after the dialog's message.
TEST_F(ReelcastCommandRoad, SigtermAndSigintCancelAndLeaveNoTemporary) {
    Folder folder;
    const std::string big = folder.file("big.zvd");
    ASSERT_EQ(makeSample(big, "--cameras 4 --seconds 30 --fps 10 --size 352x288 --codec mpeg4"), "");
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        Folder out;
        const std::string target = out.file("old.exe"), said = folder.file("said.txt");
        const std::string oldMd5 = putOldFile(target, 100000);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> args{kTool, "--export", big, target};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, kTool.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The state, not a time: the temporary beside the target exists.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool made = false;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (hasTemporary(out.path)) {
                made = true;
                break;
            }
            if (::waitpid(pid, &status, WNOHANG) == pid)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_TRUE(made) << "the export ended before its temporary was seen";
        ASSERT_EQ(::kill(pid, sig), 0);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(lastLine(run("cat '" + said + "'")), "Reel-Cast saving is canceled.");
        EXPECT_EQ(namesIn(out.path), std::vector<std::string>{"old.exe"});
        EXPECT_EQ(md5Of(target), oldMd5);
    }
}

// A target that is not a regular file is refused before any copy, and left as it was: a FIFO, a symbolic
// link (to a file, or to nothing), a device node.
TEST_F(ReelcastCommandRoad, ATargetThatIsNotARegularFileIsRefused) {
    Folder folder;
    const std::string kept = folder.file("kept.bin");
    const std::string keptMd5 = putOldFile(kept, 5000);
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> make;
        const char* kind;
        mode_t type;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; },
         "a FIFO (a named pipe)", S_IFIFO},
        {"a link to a file", [&](const std::string& p) { return ::symlink(kept.c_str(), p.c_str()) == 0; },
         "a symbolic link", S_IFLNK},
        {"a link to nothing",
         [&](const std::string& p) { return ::symlink("/nonexistent/x", p.c_str()) == 0; }, "a symbolic link",
         S_IFLNK},
        {"a device node",
         [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         "a device", S_IFCHR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = folder.file("target");
        if (!c.make(target)) {
            // Making a device node needs the privilege; without it the row cannot be set up.
            EXPECT_EQ(c.type, S_IFCHR) << std::strerror(errno);
            continue;
        }
        const std::string out = exportCommand(sample_, target);
        EXPECT_EQ(lastLine(out),
                  std::string("Reel-Cast saving failed (error 7): The new file could not be made: "
                              "the target is ") +
                      c.kind + "; only a regular file is replaced by an export.")
            << out;
        EXPECT_NE(out.find(" [exit 1]"), std::string::npos) << out;
        struct stat st {};
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        EXPECT_EQ(namesIn(folder.path), (std::vector<std::string>{"kept.bin", "target"}));
        EXPECT_EQ(md5Of(kept), keptMd5);
        fs::remove(target);
    }
}

// A name longer than its folder takes, and a path longer than the system takes, are refused before any
// copy, with the reason in the closing message rather than only on standard error.
TEST_F(ReelcastCommandRoad, ANameOrPathTooLongIsRefusedWithItsReason) {
    Folder folder;
    const std::string longName = folder.file(std::string(256, 'n'));
    // Folders of 200 bytes each, to where a name of 255 bytes passes the longest path.
    fs::path deep = folder.path;
    while (deep.string().size() + 256 < PATH_MAX)
        deep /= std::string(200, 'd');
    fs::create_directories(deep);
    const std::string longPath = (deep / std::string(255, 'p')).string();
    ASSERT_GE(longPath.size(), std::size_t(PATH_MAX));
    struct Case {
        const char* name;
        std::string target, reason;
    };
    const Case cases[] = {
        {"a 256-byte name", longName, "the target's name is 256 bytes long; its folder takes 255 at most."},
        {"a path over the system's longest", longPath,
         "the target's path is " + std::to_string(longPath.size()) + " bytes long; the system takes " +
             std::to_string(PATH_MAX - 1) + " at most."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = exportCommand(sample_, c.target);
        EXPECT_EQ(lastLine(out),
                  "Reel-Cast saving failed (error 7): The new file could not be made: " + c.reason)
            << out;
        EXPECT_FALSE(hasTemporary(folder.path));
        EXPECT_FALSE(hasTemporary(deep));
    }
}

} // namespace
