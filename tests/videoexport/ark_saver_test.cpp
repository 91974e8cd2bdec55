// The export's AVI file under the name the user chose: written beside it under a temporary name and put
// in its place only when kept, so an older file of that name is replaced by a whole file or not at all.
#include "videoexport/ArkSaverAVI.h"
#include "videoexport/CodecInfoManager.h"

#include "support/ExportTestKit.h"
#include "testkit/MediaFaultShim.h"
#include "testkit/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

extern "C" {
#include <libavutil/error.h>
}

using namespace Vorel;
using namespace Vorel::savevideo;

namespace {

// The files of a folder, by name.
std::vector<std::string> names(const std::filesystem::path& dir) {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

struct Saver {
    CodecInfoManager codecs;
    ArkSaverAVI avi;
    explicit Saver(codec::AviCompressor kind = codec::AviCompressor::Mjpeg, int width = 64)
        : codecs([kind] {
              for (const auto& e : codec::aviCompressorTable())
                  if (e.kind == kind)
                      return std::vector<codec::AviCompressorEntry>{e};
              return std::vector<codec::AviCompressorEntry>{};
          }) {
        codecs.enumerate();
        codecs.select(1);
        avi.reset(&codecs);
        avi.setPictureFormat(width, 48);
    }
    bool pictures(int n) {
        std::vector<std::uint8_t> p(codec::AviWriter::rowBytes(64) * 48, 0x80);
        for (int i = 0; i < n; ++i) {
            std::size_t bytes = 0;
            if (!avi.writeVideo(p.data(), i, bytes))
                return false;
        }
        return true;
    }
};

} // namespace

TEST(ArkSaverAVI, AnOlderFileIsReplacedOnlyByAKeptFile) {
    testkit::TempDir dir;
    const auto target = dir.file("day.avi");
    const std::vector<std::uint8_t> old(3000, 0x4F);
    struct Case {
        const char* name;
        int pictures;
        bool discard;
        ClosedFile::Kind kind;
        bool replaced;
    };
    const Case cases[] = {
        {"kept", 5, false, ClosedFile::Complete, true},
        {"discarded (not kept)", 5, true, ClosedFile::Removed, false},
        {"no picture", 0, false, ClosedFile::Removed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::writeFile(target, old);
        Saver s;
        ArkSaverException e;
        ASSERT_TRUE(s.avi.open(target.string(), e));
        s.avi.noAudio();
        ASSERT_TRUE(s.pictures(c.pictures));
        EXPECT_EQ(testkit::readFile(target), old) << "untouched while the new file is written";
        EXPECT_EQ(names(dir.path()).size(), 2u) << "the new file is beside it";
        if (c.discard)
            s.avi.discard();
        else
            EXPECT_EQ(s.avi.close(), 0);
        EXPECT_EQ(s.avi.lastClosed().kind, c.kind);
        EXPECT_EQ(s.avi.lastClosed().path, target.string());
        EXPECT_EQ(names(dir.path()), std::vector<std::string>{"day.avi"}) << "no temporary file is left";
        if (c.replaced) {
            EXPECT_NE(testkit::readFile(target), old);
            EXPECT_EQ(exporttest::decodeErrors(target.string()), "");
            EXPECT_NEAR(s.avi.lastClosed().seconds, 5.0 / 30.0, 1e-9);
        } else {
            EXPECT_EQ(testkit::readFile(target), old);
        }
    }
}

// The folder's sync fails after the kept file was renamed over the older one: the file is in place and
// whole, so the close is no failure; what was closed says that its folder could not be made durable.
TEST(ArkSaverAVI, AFolderSyncFailingAfterTheRenameLeavesTheFileInPlaceAndSaysSo) {
    testkit::TempDir dir;
    const auto target = dir.file("day.avi");
    const std::vector<std::uint8_t> old(3000, 0x4F);
    testkit::writeFile(target, old);
    Saver s;
    ArkSaverException e;
    ASSERT_TRUE(s.avi.open(target.string(), e));
    s.avi.noAudio();
    ASSERT_TRUE(s.pictures(5));
    testkit::failFolderSyncs(EIO);
    const int closed = s.avi.close();
    testkit::failFolderSyncs(0);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(s.avi.lastClosed().kind, ClosedFile::Complete);
    EXPECT_EQ(s.avi.lastClosed().folderSyncError, EIO);
    EXPECT_EQ(s.avi.lastClosed().error, 0);
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"day.avi"});
    EXPECT_NE(testkit::readFile(target), old);
    EXPECT_EQ(exporttest::decodeErrors(target.string()), "");
}

// An open that fails names the file and its cause; an encoder that refuses the picture size leaves no
// file at all.
TEST(ArkSaverAVI, OpenFailuresNameTheFileAndTheCause) {
    testkit::TempDir dir;
    struct Case {
        std::string path;
        codec::AviCompressor kind;
        int width;
        int code;
        int cause;
    };
    std::filesystem::create_directory(dir.file("folder.avi"));
    const Case cases[] = {
        {(dir.path() / "no" / "such" / "v.avi").string(), codec::AviCompressor::Mjpeg, 64,
         ArkSaverException::kOpenFailed, AVERROR(ENOENT)},
        {dir.file("folder.avi").string(), codec::AviCompressor::Mjpeg, 64, ArkSaverException::kOpenFailed,
         AVERROR(EISDIR)},
        {dir.file("cvid.avi").string(), codec::AviCompressor::Cinepak, 62, ArkSaverException::kCompressor, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Saver s(c.kind, c.width);
        ArkSaverException e;
        EXPECT_FALSE(s.avi.open(c.path, e));
        EXPECT_EQ(e.code, c.code);
        if (c.cause != 0)
            EXPECT_EQ(e.avError, c.cause);
        else
            EXPECT_LT(e.avError, 0);
        EXPECT_EQ(e.path, c.path);
        EXPECT_FALSE(describeFailure(e.avError).empty());
    }
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"folder.avi"}) << "no empty .avi left behind";
    EXPECT_EQ(describeFailure(AVERROR(ENOENT)), "the folder does not exist");
    EXPECT_EQ(describeFailure(AVERROR(ENOSPC)), "no space left on the storage media");
    EXPECT_EQ(describeFailure(AVERROR(EROFS)), "the storage media is read-only");
}
