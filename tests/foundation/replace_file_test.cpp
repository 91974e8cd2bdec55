// A whole new file takes the old one's place by one rename; the temporary names stay in the folder and
// never collide.
#include "foundation/ReplaceFile.h"
#include "testkit/MediaFaultShim.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

using namespace Vorel;
namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Folder {
    Folder() : path(fs::temp_directory_path() / ("replace-file-" + std::to_string(::getpid()))) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    fs::path path;
};

} // namespace

TEST(ReplaceFile, TemporarySiblingStaysInTheTargetsFolder) {
    struct Case {
        std::string target, folder, prefix;
    } cases[] = {{"/a/b/day.avi", "/a/b", "/a/b/.day.avi."},
                 {"day.avi", ".", ".day.avi."},
                 {"/day.avi", "/", "/.day.avi."}};
    std::set<std::string> seen;
    for (const Case& c : cases) {
        EXPECT_EQ(folderOf(c.target), c.folder);
        const std::string t = temporarySibling(c.target);
        EXPECT_EQ(t.rfind(c.prefix, 0), 0u) << t;
        EXPECT_EQ(folderOf(t), c.folder);
        EXPECT_TRUE(t.ends_with(".part")) << t;
        EXPECT_TRUE(seen.insert(t).second);
        EXPECT_NE(temporarySibling(c.target), t);
    }
}

TEST(ReplaceFile, RenameOverReplacesTheTargetOrLeavesBoth) {
    Folder f;
    const fs::path target = f.path / "keep.exe";
    std::ofstream(target) << "old";
    const std::string temp = temporarySibling(target.string());
    std::ofstream(temp) << "new";
    const ReplaceResult done = renameOver(temp, target.string());
    EXPECT_EQ(done.step, ReplaceResult::done);
    EXPECT_EQ(done.error, 0);
    EXPECT_TRUE(done.replaced());
    EXPECT_EQ(readAll(target), "new");
    EXPECT_FALSE(fs::exists(temp));

    // A missing temporary: the target is untouched and the cause is told.
    const ReplaceResult failed = renameOver((f.path / "gone.part").string(), target.string());
    EXPECT_EQ(failed.step, ReplaceResult::renameFailed);
    EXPECT_EQ(failed.error, ENOENT);
    EXPECT_FALSE(failed.replaced());
    EXPECT_EQ(readAll(target), "new");
}

// The folder's sync fails after the rename: the new file stands in the target's place, and the result says
// that it was the folder's step that failed, with its errno.
TEST(ReplaceFile, AFailedFolderSyncAfterTheRenameIsToldApart) {
    Folder f;
    const fs::path target = f.path / "keep.exe";
    std::ofstream(target) << "old";
    const std::string temp = temporarySibling(target.string());
    std::ofstream(temp) << "new";
    testkit::failFolderSyncs(EIO);
    const ReplaceResult r = renameOver(temp, target.string());
    testkit::failFolderSyncs(0);
    EXPECT_EQ(r.step, ReplaceResult::folderSyncFailed);
    EXPECT_EQ(r.error, EIO);
    EXPECT_TRUE(r.replaced());
    EXPECT_EQ(readAll(target), "new");
    EXPECT_FALSE(fs::exists(temp));
}

// Names up to the longest a folder entry may have (255 bytes): the temporary beside each is made (O_EXCL, as
// the exports make it) and renamed over the target, and a long name's temporary takes the short form.
TEST(ReplaceFile, ATargetWhoseNameFitsGetsATemporaryThatFits) {
    Folder f;
    std::set<std::string> seen;
    for (const std::size_t length : {5u, 200u, 238u, 239u, 240u, 242u, 250u, 254u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".exe";
        const fs::path target = f.path / name;
        std::ofstream(target) << "old";
        ASSERT_TRUE(fs::exists(target));
        const std::string temp = temporarySibling(target.string());
        EXPECT_TRUE(seen.insert(temp).second);
        EXPECT_EQ(folderOf(temp), f.path.string());
        const std::string own = fs::path(temp).filename().string();
        EXPECT_LE(own.size(), 255u);
        EXPECT_EQ(own.front(), '.');
        EXPECT_TRUE(own.ends_with(".part")) << own;
        if (1 + name.size() + 32 <= 255) {
            EXPECT_EQ(own.rfind("." + name + ".", 0), 0u) << own;
        }
        const int fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(::write(fd, "new", 3), 3);
        ::close(fd);
        EXPECT_EQ(renameOver(temp, target.string()).step, ReplaceResult::done);
        EXPECT_EQ(readAll(target), "new");
        EXPECT_FALSE(fs::exists(temp));
    }
}
