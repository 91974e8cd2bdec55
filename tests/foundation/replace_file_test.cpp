// A whole new file takes the old one's place by one rename; the temporary names stay in the folder and
// never collide.
#include "foundation/ReplaceFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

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
    EXPECT_EQ(renameOver(temp, target.string()), 0);
    EXPECT_EQ(readAll(target), "new");
    EXPECT_FALSE(fs::exists(temp));

    // A missing temporary: the target is untouched and the cause is told.
    EXPECT_EQ(renameOver((f.path / "gone.part").string(), target.string()), ENOENT);
    EXPECT_EQ(readAll(target), "new");
}
