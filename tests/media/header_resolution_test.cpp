// Resolution classes of frame sizes, with and without the wide-D1 flag.
#include "media/frame/ResolutionClass.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vorel::codec;

namespace {

// Maps frame sizes to resolution classes and checks the code, class dimensions and name that come
// back. The table test passes each row's size and flag to classifyResolution with freshly reset
// hints, then looks the resulting code up with resolutionName. Sizes outside the classes give code
// -1, their own dimensions and an empty name. The second test sets the hints that turn classing
// off, then calls getResolutionClass, which takes a whole frame and gets its hints from the
// header.
struct Row {
    int width, height;
    bool wideD1;
    int code, classWidth, classHeight;
    const char* name;
};

TEST(HeaderResolution, ClassTable) {
    // Near sizes snap to the class size: 672 x 448 gives code 4 and 704 x 480. With the flag, 720
    // x 480 is code 8 and stays 720 wide; without it the same size is code 4 and 704 wide.
    const Row rows[] = {
        {704, 576, false, 5, 704, 576, "4CIF"}, {720, 480, true, 8, 720, 480, "D1"},
        {720, 480, false, 4, 704, 480, "4CIF"}, {352, 240, false, 0, 352, 240, "CIF"},
        {352, 288, false, 1, 352, 288, "CIF"},  {176, 120, false, 6, 176, 140, "QCIF"},
        {176, 144, false, 7, 176, 144, "QCIF"}, {176, 128, false, 6, 176, 140, "QCIF"},
        {704, 240, false, 2, 704, 240, "2CIF"}, {704, 288, false, 3, 704, 288, "2CIF"},
        {720, 288, true, 3, 704, 288, "2CIF"},  {720, 576, true, 9, 720, 576, "D1"},
        {720, 240, true, 2, 704, 240, "2CIF"},  {672, 448, false, 4, 704, 480, "4CIF"},
        {360, 288, false, 1, 352, 288, "CIF"},  {352, 256, false, 1, 352, 288, "CIF"},
        {352, 272, false, 1, 352, 288, "CIF"},  {704, 544, false, 5, 704, 576, "4CIF"},
        {352, 576, false, -1, 352, 576, ""},    {176, 288, false, -1, 176, 288, ""},
        {640, 480, false, -1, 640, 480, ""},    {320, 240, false, -1, 320, 240, ""},
        {1280, 720, false, -1, 1280, 720, ""},  {160, 120, false, -1, 160, 120, ""},
        {704, 600, false, -1, 704, 600, ""},    {352, 480, false, -1, 352, 480, ""},
    };
    for (const auto& r : rows) {
        FrameInfoWatch hints;
        hints.reset();
        ResolutionClass out;
        classifyResolution(out, hints, r.width, r.height, r.wideD1);
        const std::string what = std::to_string(r.width) + "x" + std::to_string(r.height);
        EXPECT_EQ(out.code, r.code) << what;
        EXPECT_EQ(out.width, r.classWidth) << what;
        EXPECT_EQ(out.height, r.classHeight) << what;
        EXPECT_STREQ(resolutionName(out.code), r.name) << what;
    }
}

// Standard streams and crop mode 2 keep their raw size; getResolutionClass reads the header first.
TEST(HeaderResolution, RawSizeHintsAndHeaderParse) {
    FrameInfoWatch hints;
    hints.reset();
    hints.standardStream = 1;
    ResolutionClass out;
    classifyResolution(out, hints, 704, 576, false);
    EXPECT_EQ(out.code, -1);
    EXPECT_EQ(out.width, 704);
    // Cleared so that only rawResolution can cause the -1 below; 352 x 288 would otherwise be code
    // 1.
    hints.standardStream = 0;
    hints.rawResolution = 1;
    classifyResolution(out, hints, 352, 288, false);
    EXPECT_EQ(out.code, -1);

    // A watch-table generic tag makes the stream standard; the same size without header gets a class.
    uint8_t h264[40] = {0x15, 0x1D, 0xFF, 0xFF, 32, 0, 1, 0, 'H', '2', '6', '4'};
    FrameSample f{0, h264, sizeof h264, 704, 576};
    getResolutionClass(f, out, false);
    // The previous case already left -1 in out, so the height of 576 is what shows that this call
    // filled it.
    EXPECT_EQ(out.code, -1);
    EXPECT_EQ(out.height, 576);
    const uint8_t bare[8] = {0, 0, 0x80, 2};
    f = FrameSample{0, bare, sizeof bare, 704, 576};
    getResolutionClass(f, out, false);
    EXPECT_EQ(out.code, 5);
    EXPECT_STREQ(resolutionName(out.code), "4CIF");
}

} // namespace
