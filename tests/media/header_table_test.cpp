// Recorder frame headers built byte by byte in python3 (header_cases.py), run through both interpreters.
#include "media/frame/FrameInfoBase.h"
#include "support/PythonCases.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace Vorel::codec;

namespace {

// Every hint as text, so one map compares a whole result and names the field that differs.
std::map<std::string, std::string> hintsOf(const FrameInfoBase& h) {
    // Taking an int makes narrow integer fields print as numbers, so a frameKind of 255 becomes
    // "255".
    auto n = [](int v) { return std::to_string(v); };
    // These keys are the field names a case line may use, and a field left out here is never
    // compared. The crop rectangle is joined with slashes because the expected list is split at
    // commas: "2/6/2/2" stays one value.
    return {
        {"codec", n(h.codec)},
        {"frameKind", n(h.frameKind)},
        {"payloadOffset", n(h.payloadOffset)},
        {"standardStream", n(h.standardStream)},
        {"mpeg4Switch", n(h.mpeg4Switch)},
        {"stackedFields", n(h.stackedFields)},
        {"fieldPair", n(h.fieldPair)},
        {"rawAspect", n(h.rawAspect)},
        {"rawResolution", n(h.rawResolution)},
        {"deinterlace", n(h.deinterlace)},
        {"progressive", n(h.progressive)},
        {"interlaced", n(h.interlaced)},
        {"cropRect", n(h.cropRect.left) + "/" + n(h.cropRect.top) + "/" + n(h.cropRect.right) + "/" +
                         n(h.cropRect.bottom)},
        {"rateHint", n(h.rateHint)},
        {"extPresent", n(h.extPresent)},
        {"extByte1", n(h.extByte1)},
        {"extByte2", n(h.extByte2)},
        {"extOffset", n(h.extOffset)},
    };
}

// Starting point of every expected result, so a case line names only the fields that differ from
// reset. The values come from FrameInfoSearch but are also held against FrameInfoWatch, so both
// must agree on fields a case does not name.
std::map<std::string, std::string> defaults() {
    FrameInfoSearch h;
    h.reset();
    return hintsOf(h);
}

// Pins four reset values as literals. The table test takes its expectations from reset itself, so
// a changed default would move both sides there and go unnoticed.
TEST(HeaderTable, DefaultsAreTheResetValues) {
    const auto d = defaults();
    EXPECT_EQ(d.at("codec"), "-1");
    EXPECT_EQ(d.at("frameKind"), "255");
    EXPECT_EQ(d.at("mpeg4Switch"), "1");
    EXPECT_EQ(d.at("cropRect"), "0/0/0/0");
}

// Each line has eight parts split at '|': name, interpreters, frame type, width, height, data in
// hex, expected result of parse, and the expected hints as key=value pairs.
TEST(HeaderTable, PythonBuiltFramesGiveTheTableHints) {
    const auto lines = reeltest::runPython("header_cases.py");
    // With no output the loop below would run zero times and the test would pass, hence the
    // minimum count.
    ASSERT_GT(lines.size(), 50u) << "the case generator did not run";
    for (const auto& line : lines) {
        const auto f = reeltest::split(line, '|');
        ASSERT_EQ(f.size(), 8u) << line;
        const std::string& name = f[0];
        const auto data = reeltest::fromHex(f[5]);
        FrameSample frame;
        frame.type = uint8_t(std::stoi(f[2]));
        frame.width = uint16_t(std::stoi(f[3]));
        frame.height = uint16_t(std::stoi(f[4]));
        // The frame only points into data, which must stay alive until both interpreters have run.
        // Empty hex becomes a null pointer with size 0.
        frame.data = data.empty() ? nullptr : data.data();
        frame.size = data.size();

        auto expected = defaults();
        for (const auto& kv : reeltest::split(f[7], ',')) {
            // A case that expects nothing but defaults has an empty last part.
            if (kv.empty())
                continue;
            const auto eq = kv.find('=');
            ASSERT_NE(eq, std::string::npos) << line;
            const std::string key = kv.substr(0, eq);
            // Without this check the assignment below would add a misspelt key to the map, and
            // got.at(key) would then throw instead of naming the case.
            ASSERT_TRUE(expected.count(key)) << name << ": unknown field " << key;
            expected[key] = kv.substr(eq + 1);
        }
        const bool result = f[6] == "1";

        // One letter for each interpreter to run: 'S' picks FrameInfoSearch, any other letter
        // FrameInfoWatch. Both are held to the same expected hints.
        for (char who : f[1]) {
            FrameInfoSearch search;
            FrameInfoWatch watch;
            FrameInfoBase& hints = who == 'S' ? static_cast<FrameInfoBase&>(search) : watch;
            // Start from garbage so a field that parse forgets to reset shows up.
            hints.codec = 99;
            hints.cropRect = CropRect{7, 7, 7, 7};
            hints.extOffset = 77;
            // The hints are compared whatever parse returns, so a refused frame must also leave
            // the listed values behind.
            EXPECT_EQ(hints.parse(frame), result) << name << " (" << who << ")";
            const auto got = hintsOf(hints);
            for (const auto& [key, value] : expected)
                EXPECT_EQ(got.at(key), value) << name << " (" << who << "): " << key;
        }
    }
}

// parse routes by frame type; the direct calls refuse the other kind.
TEST(HeaderTable, ParseRoutesAudioAndVideo) {
    const uint8_t bare[] = {0x00, 0x00, 0x80, 0x02};
    FrameSample f{2, bare, sizeof bare, 0, 0};
    FrameInfoSearch s;
    EXPECT_TRUE(s.parse(f));
    EXPECT_EQ(s.codec, kAudioPlatformDefault);
    f.type = 0;
    EXPECT_FALSE(s.parseAudio(f));
    // The refused call does not keep the audio codec found before; it puts the codec back to -1.
    EXPECT_EQ(s.codec, -1);
    EXPECT_TRUE(s.parseVideo(f));
    EXPECT_EQ(s.codec, kCodecMlJpeg);
}

// The interlaced flag wins even when progressive is set too, as in the last row. With neither flag
// the answer depends on codec and height: MPEG-4 at 576 lines is true, H.264 at 288 is false.
TEST(HeaderTable, NeedsDeinterlaceRules) {
    struct Row {
        int16_t codec;
        uint8_t progressive, interlaced;
        int height;
        bool expected;
    } rows[] = {
        {kCodecMlJpeg, 0, 1, 240, true}, {kCodecMlJpeg, 0, 0, 480, false}, {kCodecMpeg4, 1, 0, 576, false},
        {kCodecMpeg4, 0, 0, 448, true},  {kCodecMpeg4, 0, 0, 480, true},   {kCodecMpeg4, 0, 0, 544, true},
        {kCodecMpeg4, 0, 0, 576, true},  {kCodecH264, 0, 0, 720, false},   {kCodecH264, 0, 0, 288, false},
        {kCodecH264, 1, 1, 240, true},
    };
    for (const auto& r : rows) {
        FrameInfoWatch h;
        h.reset();
        h.codec = r.codec;
        h.progressive = r.progressive;
        h.interlaced = r.interlaced;
        EXPECT_EQ(needsDeinterlace(h, r.height), r.expected) << r.codec << " " << r.height;
    }
}

} // namespace

namespace {

// A stored frame reaches the interpreters with its type, data, size and the extension's width and height.
TEST(HeaderTable, StoredFrameParses) {
    uint8_t data[40] = {0x15, 0x1D, 0xFF, 0xFF, 32, 0, 1, 0, 'H', 'A', 'V', 'O'};
    Vorel::Frame frame;
    frame.type = 1;
    frame.data = data;
    frame.size = sizeof data;
    frame.extWord1 = 704;
    frame.extWord2 = 576;
    FrameInfoSearch s;
    ASSERT_TRUE(s.parse(frame));
    EXPECT_EQ(s.codec, kCodecH264);
    EXPECT_EQ(s.stackedFields, 1);
    EXPECT_EQ(s.cropRect, (CropRect{2, 6, 2, 2}));
    EXPECT_EQ(s.payloadOffset, 32);
    // The size is still 40 here, so the null pointer alone must make the call fail.
    frame.data = nullptr;
    EXPECT_FALSE(s.parseVideo(frame));
}

} // namespace
