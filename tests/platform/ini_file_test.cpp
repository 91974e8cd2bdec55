// The ini reader and writer: the private-profile rules, files made elsewhere, and python3 configparser
// as the independent reader.
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using Vorel::IniFile;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The names in a folder, sorted: what a write left beside the settings file.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string run(const std::string& cmd) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    char buf[512];
    while (pipe && fgets(buf, sizeof buf, pipe.get()))
        out += buf;
    return out;
}

class IniDir : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ini_test_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

} // namespace

TEST(IniFile, IntegerValues) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"15", 15},        {"-1", -1},  {"abc", 0}, {"9x", 9},
        {"  42  ", 42},    {"+7", 7},   {"", 99},   {"2146430959", 2146430959},
        {"4294967297", 1}, {"0x10", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IniFile::parseInt(c.text, 99), c.expected) << c.text;
}

TEST(IniFile, LookupRules) {
    const IniFile f("top=1\r\n[ViewSetup]\r\n; Interpolate=5\r\nDRAWMODEEX = 12 \r\nq=\"7\"\r\nnoequals\r\n"
                    "[viewsetup]\r\nlater=3\r\n");
    EXPECT_EQ(f.value("viewsetup", "drawModeEx"), "12");
    EXPECT_EQ(f.value("ViewSetup", "q"), "7");
    EXPECT_EQ(f.value("ViewSetup", "later"), "3");     // a repeated section still counts
    EXPECT_FALSE(f.value("ViewSetup", "Interpolate")); // commented out
    EXPECT_FALSE(f.value("ViewSetup", "noequals"));
    EXPECT_FALSE(f.value("", "top"));
    EXPECT_FALSE(f.value("Missing", "q"));
}

TEST(IniFile, RefusesNamesThatWouldSplitLines) {
    IniFile f("[A]\nk=1\n");
    EXPECT_FALSE(f.setValue("A", "k", "2\n[B]"));
    EXPECT_FALSE(f.setValue("A\n", "k", "2"));
    EXPECT_FALSE(f.setValue("A", "k=x", "2"));
    EXPECT_FALSE(f.setValue("A]", "k", "2"));
    EXPECT_FALSE(f.setValue("", "k", "2"));
    EXPECT_EQ(f.text(), "[A]\nk=1\n");
}

TEST_F(IniDir, WindowsFileUpdatedInPlace) {
    const fs::path path = dir_ / "ReelRunner.ini";
    fs::create_directories(dir_);
    fs::copy_file(fs::path(REEL_SOURCE_DIR) / "tests/platform/fixtures/windows_settings.ini", path);
    const std::string before = readFile(path);
    EXPECT_EQ(IniFile::readInt(path.string(), "ViewSetup", "DrawModeEx", -5), 1234);
    EXPECT_EQ(IniFile::readInt(path.string(), "ViewSetup", "Missing", -5), -5);
    EXPECT_EQ(readFile(path), before); // reading writes nothing

    ASSERT_TRUE(IniFile::writeString(path.string(), "ViewSetup", "DrawModeEx", "3967"));
    ASSERT_TRUE(IniFile::writeString(path.string(), "ViewSetup", "ScreenResolution", "0"));
    ASSERT_TRUE(IniFile::writeString(path.string(), "Function", "EnableSound", "1"));
    // Only the changed line is rewritten, new keys land at the end of their section, CRLF stays.
    EXPECT_EQ(readFile(path),
              "; written on Windows\r\n[viewsetup]\r\ndrawmodeex=3967\r\n; keep me\r\n"
              "Interpolate=0\r\nUnknownKey=abc\r\nScreenResolution=0\r\n\r\n[Other]\r\nx=1\r\n"
              "\r\n[Function]\r\nEnableSound=1\r\n");
    EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"ReelRunner.ini"});
}

TEST_F(IniDir, FreshFileReadByConfigparser) {
    const fs::path path = dir_ / "nested" / "ReelRunner.ini";
    ASSERT_TRUE(IniFile::writeString(path.string(), "ViewSetup", "DrawModeEx", "3967"));
    ASSERT_TRUE(IniFile::writeString(path.string(), "OSDSetup", "DateTimeFmt", "65539"));
    ASSERT_TRUE(IniFile::writeString(path.string(), "ViewSetup", "Interpolate", "-1"));
    ASSERT_TRUE(IniFile::writeString(path.string(), "viewsetup", "drawmodeex", "12"));
    EXPECT_EQ(readFile(path),
              "[ViewSetup]\nDrawModeEx=12\nInterpolate=-1\n\n[OSDSetup]\nDateTimeFmt=65539\n");
    const std::string out =
        run("python3 -c \"import configparser,sys; c=configparser.ConfigParser(); c.read(sys.argv[1]); "
            "print(sorted((s,k,v) for s in c.sections() for k,v in c[s].items()))\" " +
            path.string());
    EXPECT_EQ(out, "[('OSDSetup', 'datetimefmt', '65539'), ('ViewSetup', 'drawmodeex', '12'), "
                   "('ViewSetup', 'interpolate', '-1')]\n");
}

TEST_F(IniDir, UnwritableOrEmptyPathChangesNothing) {
    EXPECT_FALSE(IniFile::writeString("", "A", "k", "1"));
    EXPECT_EQ(IniFile::readInt("", "A", "k", 3), 3);
    fs::create_directories(dir_);
    const fs::path blocker = dir_ / "file";
    std::ofstream(blocker) << "x";
    EXPECT_FALSE(IniFile::writeString((blocker / "ReelRunner.ini").string(), "A", "k", "1"));
    EXPECT_EQ(readFile(blocker), "x");
}

// A settings path that is a folder, or whose folder is a file: reads give the default and the reason,
// never an exception; writes fail with the reason and leave what is there.
TEST_F(IniDir, UnreadablePathsSayWhy) {
    const fs::path folder = dir_ / "ReelRunner.ini";
    fs::create_directories(folder / "inside");
    EXPECT_EQ(IniFile::readFile(folder.string()).error, EISDIR);
    EXPECT_FALSE(IniFile::readFile(folder.string()).text);
    EXPECT_EQ(IniFile::readInt(folder.string(), "ViewSetup", "DrawModeEx", 7), 7);
    EXPECT_FALSE(IniFile::writeString(folder.string(), "ViewSetup", "DrawModeEx", "1"));
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    int error = 0;
    EXPECT_FALSE(IniFile::writeFile(folder.string(), "[A]\nk=1\n", error));
    EXPECT_NE(error, 0);
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"ReelRunner.ini"});

    const fs::path blocker = dir_ / "file";
    std::ofstream(blocker) << "x";
    const std::string under = (blocker / "ReelRunner" / "ReelRunner.ini").string();
    EXPECT_EQ(IniFile::readFile(under).error, ENOTDIR);
    EXPECT_FALSE(IniFile::writeFile(under, "[A]\nk=1\n", error));
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_EQ(readFile(blocker), "x");
    EXPECT_EQ(IniFile::readFile((dir_ / "none.ini").string()).error, ENOENT);
}

// The owner's write bit decides whether a settings file may be replaced, for whoever runs the program
// (root too): without it the file stays byte for byte and mode for mode and the write says EACCES; with
// it the new text keeps the file's mode, whatever the umask would give a new file.
TEST_F(IniDir, AFileItsOwnerMadeReadOnlyStaysAndAWritableOneKeepsItsMode) {
    struct Case {
        fs::perms mode;
        bool written;
    } cases[] = {
        {fs::perms(0444), false}, {fs::perms(0400), false}, {fs::perms(0555), false},
        {fs::perms(0466), false}, {fs::perms(0600), true},  {fs::perms(0640), true},
        {fs::perms(0666), true},  {fs::perms(0700), true},
    };
    fs::create_directories(dir_);
    const fs::path path = dir_ / "ReelRunner.ini";
    const std::string before = "; mine\n[ViewSetup]\nDrawModeEx=1\nOther=x\n\n[Unknown]\ny=2\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.mode)));
        fs::remove(path);
        std::ofstream(path, std::ios::binary) << before;
        fs::permissions(path, c.mode);
        const bool ok = IniFile::writeString(path.string(), "ViewSetup", "DrawModeEx", "3967");
        EXPECT_EQ(ok, c.written);
        EXPECT_EQ(fs::status(path).permissions(), c.mode);
        EXPECT_EQ(readFile(path),
                  c.written ? "; mine\n[ViewSetup]\nDrawModeEx=3967\nOther=x\n\n[Unknown]\ny=2\n" : before);
        EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"ReelRunner.ini"});
        int error = -1;
        EXPECT_EQ(IniFile::writeFile(path.string(), "[A]\nk=1\n", error), c.written);
        EXPECT_EQ(error, c.written ? 0 : EACCES);
        EXPECT_EQ(fs::status(path).permissions(), c.mode);
    }
    fs::permissions(path, fs::perms(0644));
}

// The text is written under a temporary name no one else holds: a file or a link already at a name beside
// the settings (another writer's, or one planted there) is neither written through nor moved into place.
TEST_F(IniDir, AWriteNeverGoesThroughAFileBesideTheSettings) {
    fs::create_directories(dir_);
    const fs::path path = dir_ / "ReelRunner.ini";
    const fs::path victim = dir_ / "victim";
    std::ofstream(victim) << "keep";
    std::ofstream(path) << "[A]\nk=1\n";
    for (const char* beside : {"ReelRunner.ini.tmp", ".ReelRunner.ini.tmp"})
        fs::create_symlink(victim, dir_ / beside);
    ASSERT_TRUE(IniFile::writeString(path.string(), "A", "k", "2"));
    EXPECT_EQ(readFile(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(readFile(path), "[A]\nk=2\n");
    EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{".ReelRunner.ini.tmp", "ReelRunner.ini",
                                                       "ReelRunner.ini.tmp", "victim"}));
}

TEST(IniFile, UserSettingsPath) {
    const std::string xdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(IniFile::userSettingsPath(), "/cfg/ReelRunner/ReelRunner.ini");
    setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(IniFile::userSettingsPath(), "/home/u/.config/ReelRunner/ReelRunner.ini");
    if (xdg.empty())
        unsetenv("XDG_CONFIG_HOME");
    else
        setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
}
