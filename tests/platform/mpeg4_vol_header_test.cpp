// MPEG-4 video object layer header reader against streams from the ffmpeg tool and ffprobe's view of them.
#include "platform/Mpeg4VolHeader.h"

#include <gtest/gtest.h>

#include "tests/fixtures/CodedStreams.h"

using Vorel::codec::Mpeg4VolHeader;
using namespace reeltest;

namespace {

// ffprobe's width, height and profile name of the first video stream, comma-separated.
std::string probe(const std::string& file) {
    // The answer goes through a file beside the stream. Both paths sit in single quotes for the
    // shell, so a quote in the file name would break the command. Error messages are dropped, so a
    // failed ffprobe shows only as a mismatch in the caller.
    const std::string out = file + ".probe";
    std::system(
        ("ffprobe -v error -select_streams v:0 -show_entries stream=width,height,profile -of csv=p=0 '" +
         file + "' > '" + out + "' 2>/dev/null")
            .c_str());
    Bytes b = readBytes(out);
    std::string s(b.begin(), b.end());
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

struct VolCase {
    int width, height;
    const char* args;
    int objectType;
};

// Encodes one frame per case, then checks each parsed header twice: against ffprobe's reading of
// the same file and against the size and options asked for.
TEST(Mpeg4VolHeader, ReadsObjectTypeAndSizeOfEncodedStreams) {
    const VolCase cases[] = {
        {352, 288, "-c:v mpeg4", 1},
        {720, 576, "-c:v mpeg4", 1},
        {176, 120, "-c:v mpeg4 -flags +qpel", 17},
        {704, 480, "-c:v mpeg4 -flags +qpel", 17},
        {1920, 1080, "-c:v mpeg4", 1},
    };
    TempDir dir;
    // All streams from one ffmpeg run: starting the tool is what costs time.
    std::string cmd = "ffmpeg -nostdin -y -loglevel error";
    // ffmpeg takes its inputs before its outputs, so the two halves are gathered apart and joined
    // for the run; case i is input i, mapped to its own output file.
    std::string outs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // At 25 frames a second, 0.04 seconds is exactly one frame.
        cmd += " -f lavfi -i testsrc2=size=" + std::to_string(c.width) + "x" + std::to_string(c.height) +
               ":rate=25:duration=0.04";
        outs += " -map " + std::to_string(i) + ":v -frames:v 1 " + c.args + " -f m4v '" +
                dir.file("s" + std::to_string(i) + ".m4v") + "'";
    }
    ASSERT_TRUE(runQuiet(cmd + outs));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::string f = dir.file("s" + std::to_string(i) + ".m4v");
        const Bytes s = readBytes(f);
        Mpeg4VolHeader vol;
        ASSERT_TRUE(vol.parse(s.data(), s.size())) << c.width;
        EXPECT_EQ(vol.objectType, c.objectType);
        const std::string profile = c.objectType == 17 ? "Advanced Simple Profile" : "Simple Profile";
        // The profile comes first here although it was asked for last, as in "Simple
        // Profile,352,288".
        EXPECT_EQ(probe(f), profile + "," + std::to_string(vol.width) + "," + std::to_string(vol.height));
        EXPECT_EQ(vol.width, c.width);
        EXPECT_EQ(vol.height, c.height);
    }
}

TEST(Mpeg4VolHeader, RefusesMissingTruncatedAndBrokenHeaders) {
    // Simple object, rectangular, time increment resolution 25, 352 x 288: hand-assembled with its markers.
    const Bytes good = {0x00, 0x00, 0x01, 0x20, 0x00, 0x84, 0x40, 0x06, 0x68, 0x58, 0x21, 0x20, 0xFF};
    Mpeg4VolHeader vol;
    ASSERT_TRUE(vol.parse(good.data(), good.size()));
    EXPECT_EQ(vol.objectType, 1);
    EXPECT_EQ(vol.width, 352);
    EXPECT_EQ(vol.height, 288);

    Mpeg4VolHeader untouched;
    untouched.width = 7;
    // Tries the prefixes of 0 to 12 of the 13 bytes on one object, so a partial write by any cut
    // would still show in the width set to 7.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(untouched.parse(good.data(), n)) << "cut at " << n;
    EXPECT_EQ(untouched.width, 7) << "a failed parse must leave the result alone";

    // Only one bit differs from the header accepted above, so nothing else can cause the refusal.
    Bytes noMarker = good;
    noMarker[8] &= ~0x20; // the marker after vop_time_increment_resolution
    EXPECT_FALSE(vol.parse(noMarker.data(), noMarker.size()));
    Bytes vopOnly = {0x00, 0x00, 0x01, 0xB6, 0x10, 0x20, 0x30, 0x40};
    EXPECT_FALSE(vol.parse(vopOnly.data(), vopOnly.size()));
    // A null pointer is refused even with a nonzero length.
    EXPECT_FALSE(vol.parse(nullptr, 10));
}

} // namespace
