// The settings store over its ini file: defaults, what a load and a save write, odd stored values.
#include "media/model/SetupManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

using Vorel::SetupManager;
using Setting = Vorel::SetupManager::Setting;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SetupFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("setup_test_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "ReelRunner.ini").string();
        setup_.setIniPath(path_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    fs::path dir_;
    std::string path_;
    SetupManager setup_;
};

} // namespace

TEST_F(SetupFile, FirstStartWritesDefaultsOnlyAtSave) {
    EXPECT_EQ(setup_.drawMode(), SetupManager::missingValue);
    ASSERT_TRUE(setup_.load());
    EXPECT_FALSE(fs::exists(path_)); // loading writes nothing
    EXPECT_EQ(setup_.drawMode(), 3967);
    EXPECT_EQ(setup_.osdItems(), 15);
    EXPECT_TRUE(setup_.soundEnabled());
    setup_.save();
    EXPECT_EQ(readFile(path_), "[ViewSetup]\nDrawModeEx=3967\nInterpolate=1\nScreenResolution=0\n"
                               "DeinterlaceFilter=1\nOptImageRatio=4\n\n[OSDSetup]\nDateTimeFmt=2\n"
                               "OSDUseItem=15\n\n[Function]\nEnableSound=1\n");
    const std::string first = readFile(path_);
    setup_.save(); // nothing changed since
    EXPECT_EQ(readFile(path_), first);
}

TEST_F(SetupFile, StoredValues) {
    write("[ViewSetup]\r\nScreenResolution=9\r\nDrawModeEx=2146430959\r\nInterpolate=abc\r\n"
          "DeinterlaceFilter=3x\r\nOptImageRatio=-1\r\n[OSDSetup]\r\nDateTimeFmt=65539\r\nOSDUseItem=5\r\n"
          "[Function]\r\nEnableSound=0\r\n");
    ASSERT_TRUE(setup_.load());
    int w = 0, h = 0;
    EXPECT_EQ(setup_.getScreenSize(w, h), 9);
    EXPECT_EQ(w * 10000 + h, 720 * 10000 + 540);
    EXPECT_EQ(setup_.drawMode(), 3967); // the marker counts as missing
    EXPECT_TRUE(setup_.isChanged(Setting::DrawMode));
    EXPECT_EQ(setup_.interpolate(), 0);
    EXPECT_EQ(setup_.deinterlaceFilter(), 3);
    EXPECT_EQ(setup_.aspectRatio(), -1);
    EXPECT_EQ(setup_.dateTimeFormat(), 65539);
    EXPECT_FALSE(setup_.soundEnabled());
    // The next save writes the changed key and the one that was missing, each in place.
    setup_.update(Setting::EnableSound, 1);
    EXPECT_EQ(readFile(path_),
              "[ViewSetup]\r\nScreenResolution=9\r\nDrawModeEx=3967\r\nInterpolate=abc\r\n"
              "DeinterlaceFilter=3x\r\nOptImageRatio=-1\r\n[OSDSetup]\r\nDateTimeFmt=65539\r\n"
              "OSDUseItem=5\r\n[Function]\r\nEnableSound=1\r\n");
    EXPECT_FALSE(setup_.set(Setting::EnableSound, 1)); // same value: not changed
}

// A settings file that is a folder: the defaults, and the reason; a save writes nothing into it and is not
// reported again (the reason was said with the load).
TEST_F(SetupFile, AFolderInPlaceOfTheFileGivesTheDefaultsAndTheReason) {
    fs::create_directories(fs::path(path_) / "kept");
    std::vector<std::string> heard;
    setup_.setSaveFailureHandler([&](const std::string& reason) { heard.push_back(reason); });
    ASSERT_TRUE(setup_.load());
    EXPECT_EQ(setup_.loadFailure(), "Is a directory");
    EXPECT_EQ(setup_.drawMode(), 3967);
    EXPECT_EQ(setup_.osdItems(), 15);
    setup_.update(Setting::EnableSound, 0);
    setup_.update(Setting::Interpolate, 0);
    EXPECT_EQ(heard, std::vector<std::string>{});
    EXPECT_TRUE(fs::is_directory(fs::path(path_) / "kept"));
    EXPECT_FALSE(setup_.soundEnabled()); // the session keeps the value it was given

    SetupManager fresh; // a missing file is no failure
    fresh.setIniPath((dir_ / "none.ini").string());
    fresh.load();
    EXPECT_EQ(fresh.loadFailure(), "");
}

// The settings folder is a file: the save fails with the reason, heard once, and the changes stay pending;
// once the folder can be made, the next save writes all of them, and a later failure is heard again.
TEST_F(SetupFile, ASaveThatFailsSaysWhyOnceAndKeepsTheChanges) {
    const fs::path blocker = dir_ / "ReelRunner";
    std::ofstream(blocker) << "not a folder";
    setup_.setIniPath((blocker / "ReelRunner.ini").string());
    std::vector<std::string> heard;
    setup_.setSaveFailureHandler([&](const std::string& reason) { heard.push_back(reason); });
    ASSERT_TRUE(setup_.load());
    EXPECT_EQ(setup_.loadFailure(), ""); // no file can be there: as at a first start
    setup_.update(Setting::EnableSound, 0);
    setup_.update(Setting::ScreenResolution, 6);
    EXPECT_EQ(heard, std::vector<std::string>{"Not a directory"});
    EXPECT_EQ(readFile(blocker), "not a folder");
    EXPECT_TRUE(setup_.isChanged(Setting::EnableSound));

    fs::remove(blocker);
    setup_.save();
    EXPECT_FALSE(setup_.isChanged(Setting::EnableSound));
    EXPECT_EQ(readFile(blocker / "ReelRunner.ini"),
              "[ViewSetup]\nDrawModeEx=3967\nInterpolate=1\nScreenResolution=6\n"
              "DeinterlaceFilter=1\nOptImageRatio=4\n\n[OSDSetup]\nDateTimeFmt=2\n"
              "OSDUseItem=15\n\n[Function]\nEnableSound=0\n");
    fs::remove_all(blocker);
    std::ofstream(blocker) << "again";
    setup_.update(Setting::EnableSound, 1);
    EXPECT_EQ(heard, (std::vector<std::string>{"Not a directory", "Not a directory"}));
}

// An immutable settings file (chattr +i, where the test may set it): the save fails, says so once and
// leaves the file and its folder as they were.
TEST_F(SetupFile, AnImmutableFileStaysAsItWasAndTheSaveSaysWhy) {
    write("[Function]\nEnableSound=1\n");
    if (std::system(("chattr +i '" + path_ + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "the immutable flag cannot be set here";
    struct Unlock {
        std::string path;
        ~Unlock() { (void)std::system(("chattr -i '" + path + "' 2>/dev/null").c_str()); }
    } unlock{path_};
    std::vector<std::string> heard;
    setup_.setSaveFailureHandler([&](const std::string& reason) { heard.push_back(reason); });
    ASSERT_TRUE(setup_.load());
    EXPECT_EQ(setup_.loadFailure(), "");
    setup_.update(Setting::EnableSound, 0);
    setup_.update(Setting::Interpolate, 0);
    EXPECT_EQ(heard, std::vector<std::string>{"Operation not permitted"});
    EXPECT_EQ(readFile(path_), "[Function]\nEnableSound=1\n");
    EXPECT_FALSE(fs::exists(path_ + ".tmp"));
}

// A settings file its owner made read-only (for whoever runs the player, root too): the saves leave it
// byte for byte and mode for mode, say why once, and the session keeps the changed values; a writable
// file keeps its mode through a save, and its foreign lines stay.
TEST_F(SetupFile, AReadOnlyFileIsLeftAndSaidOnceAWritableOneKeepsItsMode) {
    const std::string before = "; kept\n[Function]\nEnableSound=1\nMine=yes\n[Elsewhere]\nz=9\n";
    struct Case {
        fs::perms mode;
        std::vector<std::string> heard;
    } cases[] = {{fs::perms(0444), {"Permission denied"}}, {fs::perms(0600), {}}, {fs::perms(0664), {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.mode)));
        fs::remove(path_);
        write(before);
        fs::permissions(path_, c.mode);
        SetupManager setup;
        setup.setIniPath(path_);
        std::vector<std::string> heard;
        setup.setSaveFailureHandler([&](const std::string& reason) { heard.push_back(reason); });
        ASSERT_TRUE(setup.load());
        EXPECT_EQ(setup.loadFailure(), "");
        setup.update(Setting::EnableSound, 0);
        setup.update(Setting::EnableSound, 1);
        setup.update(Setting::EnableSound, 0);
        EXPECT_EQ(heard, c.heard);
        EXPECT_FALSE(setup.soundEnabled()); // the session keeps the value it was given
        EXPECT_EQ(fs::status(path_).permissions(), c.mode);
        const std::string now = readFile(path_);
        if (c.heard.empty()) {
            EXPECT_NE(now.find("EnableSound=0\nMine=yes\n[Elsewhere]\nz=9\n"), std::string::npos) << now;
            EXPECT_EQ(now.rfind("; kept\n", 0), 0u) << now;
        } else {
            EXPECT_EQ(now, before);
        }
        EXPECT_FALSE(fs::exists(path_ + ".tmp"));
    }
    fs::permissions(path_, fs::perms(0644));
}

TEST(SetupManager, ScreenSizes) {
    const int expected[][3] = {{0, 720, 540}, {1, 480, 320},  {3, 480, 272},  {8, 800, 600},
                               {9, 720, 540}, {-1, 720, 540}, {100, 720, 540}};
    for (const auto& e : expected) {
        SetupManager s; // no file: defaults, nothing written
        s.load();
        s.set(Setting::ScreenResolution, e[0]);
        int w = 0, h = 0;
        EXPECT_EQ(s.getScreenSize(w, h), e[0]);
        EXPECT_EQ(w, e[1]) << e[0];
        EXPECT_EQ(h, e[2]) << e[0];
        EXPECT_EQ(s.isWideScreenSize(), e[0] == 3);
    }
    int w = 0, h = 0;
    Vorel::screenSizeByIndex(42, w, h);
    EXPECT_EQ(w * 10000 + h, 480 * 10000 + 320);
}

TEST(SetupManager, ListedRecorderModels) {
    for (int code : {53, 90, 110, 111, 130, 220, 240})
        EXPECT_TRUE(Vorel::isListedRecorderModel(static_cast<std::uint16_t>(code))) << code;
    for (int code : {0, 1, 52, 54, 112, 1000})
        EXPECT_FALSE(Vorel::isListedRecorderModel(static_cast<std::uint16_t>(code))) << code;
    EXPECT_FALSE(Vorel::isListedRecorderModel()); // the default code 1
    Vorel::setupManager().setModel(220, 7);
    EXPECT_TRUE(Vorel::isListedRecorderModel());
    Vorel::setupManager().setModel(1, 0);
}
