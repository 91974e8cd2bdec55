// The zuro helpers below the display: date and time texts against python3 strftime, the zoom
// rectangles, bitmap headers against python3 struct, row flips, seconds, and the string table.
#include "media/model/DateTimeFormatterEx.h"
#include "media/model/StringTable.h"
#include "media/model/ZuroUtils.h"
#include "media/picture/ZoomFinder.h"
#include "media/picture/ZuroRect.h"
#include "testkit/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using Vorel::PackedTime;
using zuro::Rect;

namespace {
// Returns a command's standard output with its newlines. The exit status is not examined, so a
// command that fails without output yields an empty text and the caller's comparison fails.
std::string run(const std::string& cmd) {
    // The deleter closes the pipe on every way out. It is not called for a null pointer, and the
    // loop condition turns a failed popen into an empty result.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    char buf[512];
    while (pipe && fgets(buf, sizeof buf, pipe.get()))
        out += buf;
    return out;
}
} // namespace

TEST(DateTimeFormatterEx, TypesAgainstStrftime) {
    const PackedTime t(2026, 3, 9, 15, 4, 5);
    // The position in this list is the date type. The tenth entry repeats the third, because the
    // unknown type 9 is formatted like type 2.
    const char* pyFormats[] = {"%m-%d-%Y", "%d-%m-%Y", "%Y-%m-%d", "%m/%d/%Y", "%d/%m/%Y",
                               "%Y/%m/%d", "%m.%d.%Y", "%d.%m.%Y", "%Y.%m.%d", "%Y-%m-%d"};
    // The tuple ends with weekday 0, day of the year 68 (31 + 28 + 9) and no daylight saving. The
    // script prints ten dates and two times joined by bars, and our text is built in the same
    // order.
    std::string script =
        "import time; t=(2026,3,9,15,4,5,0,68,0); print('|'.join(time.strftime(f,t) for f in [";
    for (const char* f : pyFormats)
        script += std::string("'") + f + "',";
    script += "'%H:%M:%S','%I:%M:%S']))";
    const std::string expected = run("python3 -c \"" + script + "\"");
    std::string ours;
    zuro::DateTimeFormatterEx f;
    EXPECT_EQ(f.formatDate(t), "2026-03-09"); // the defaults: date type 2, 24 hours
    for (int type = 0; type <= 9; ++type) {   // 9 is unknown: formats as 2
        f.setDateType(type);
        // An unknown type is kept and returned as it was set; only the formatting falls back.
        EXPECT_EQ(f.dateType(), type);
        ours += f.formatDate(t) + "|";
    }
    f.setTimeType(2); // unknown: 24 hours
    ours += f.formatTime(t) + "|";
    f.setTimeType(1);
    f.setAmPm("AM", "PM");
    const std::string twelve = f.formatTime(t);
    // The first eight characters are the bare time, 03:04:05. The suffix is left off because it is
    // our own text and is checked separately; the newline matches the one print adds.
    ours += twelve.substr(0, 8) + "\n";
    EXPECT_EQ(ours, expected);
    EXPECT_EQ(twelve, "03:04:05 PM");
    // AM/PM texts are cut at 7 bytes, never inside a character.
    f.setAmPm("\xE5\x8D\x88\xE5\x89\x8D\xE5\x89", "pm");
    // The input has eight bytes: two whole characters of three bytes and two bytes of a third. A
    // plain cut at 7 would keep one stray byte, so the result stops at 6.
    EXPECT_EQ(f.timeFormatter().am(), "\xE5\x8D\x88\xE5\x89\x8D");
    EXPECT_EQ(f.formatDate(PackedTime::invalid()), "");
}

TEST(ZuroUtils, SecondsToHms) {
    // Each row is the input, then hours, minutes and seconds. Hours are not folded into days, so
    // 86400 gives 24. The largest value leaves 1695 seconds after 1193046 hours, which is 28
    // minutes and 15 seconds.
    const std::uint32_t cases[][4] = {
        {0, 0, 0, 0}, {59, 0, 0, 59}, {3725, 1, 2, 5}, {86400, 24, 0, 0}, {4294967295u, 1193046, 28, 15}};
    for (const auto& c : cases) {
        // The outputs start at 9 so that an expected 0 proves the function wrote it.
        std::uint32_t h = 9, m = 9, s = 9;
        zuro::secondsToHms(c[0], h, m, s);
        EXPECT_EQ(h, c[1]);
        EXPECT_EQ(m, c[2]);
        EXPECT_EQ(s, c[3]);
    }
}

TEST(ZuroUtils, BitmapHeadersAgainstStruct) {
    // 15 bits is stored as 16 with compression 0, while 16 bits uses compression 3 and adds three
    // colour masks. Image sizes count rows padded to four bytes: at 24 bits, three pixels take 9
    // bytes, padded to 12, and two rows make 24. A negative height stays in the header but counts
    // as positive in the size.
    struct Case {
        int bits, width, height;
        const char* expected; // python3 struct.pack of the header (and masks), hex
    } cases[] = {
        {15, 3, 2, "<IiiHHIIiiII', 40,3,2,1,16,0,16,0,0,0,0"},
        {24, 3, 2, "<IiiHHIIiiII', 40,3,2,1,24,0,24,0,0,0,0"},
        {32, 5, -4, "<IiiHHIIiiII', 40,5,-4,1,32,0,80,0,0,0,0"},
        {16, 3, 2, "<IiiHHIIiiIIIII', 40,3,2,1,16,3,16,0,0,0,0,0xF800,0x07E0,0x001F"},
    };
    std::string script = "import struct; print(' '.join(x.hex() for x in [";
    std::string ours;
    for (const Case& c : cases) {
        zuro::BitmapInfo info;
        zuro::initBitmapInfoHeader(info, c.bits, c.width, c.height);
        // Room for the 40-byte header and three masks of four bytes, the longest form.
        std::uint8_t bytes[52];
        const std::size_t n = info.serialize(bytes, sizeof bytes);
        ours += Vorel::testkit::hexText({bytes, n});
        ours += ' ';
        // The table text begins inside a quoted format string, and the opening quote is supplied
        // here.
        script += std::string("struct.pack('") + c.expected + "),";
    }
    // The last separator becomes the newline that print puts at the end.
    ours.back() = '\n';
    EXPECT_EQ(ours, run("python3 -c \"" + script + "]))\""));
}

TEST(ZuroUtils, CopyRowsBottomUpFlipsWithStride) {
    const std::uint8_t src[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; // 2x2 at 24 bits, packed
    // Two rows of eight bytes, each with six bytes of pixels and two of padding.
    std::uint8_t dst[16];
    std::fill(std::begin(dst), std::end(dst), 0xEE);
    zuro::copyRowsBottomUp(24, 2, dst, src, 2, 8);
    // The last source row comes first. The padding keeps its 0xEE, which shows that only pixel
    // bytes are written.
    const std::uint8_t expected[] = {7, 8, 9, 10, 11, 12, 0xEE, 0xEE, 1, 2, 3, 4, 5, 6, 0xEE, 0xEE};
    EXPECT_TRUE(std::equal(std::begin(dst), std::end(dst), std::begin(expected)));
}

TEST(ZoomFinder, ActualSizeView) {
    zuro::ZoomFinder z;
    z.zoomOn = z.keepView = true;
    // Smaller than the cell: 1:1 in the centre.
    z.setView(Rect{0, 0, 720, 540}, 352, 288);
    EXPECT_EQ(z.sourceRect, (Rect{0, 0, 352, 288}));
    // The margins are (720 - 352) / 2 = 184 and (540 - 288) / 2 = 126.
    EXPECT_EQ(z.destRect, (Rect{184, 126, 536, 414}));

    // A field picture: frame height doubled, source rows halved.
    zuro::ZoomFinder f;
    f.zoomOn = f.keepView = true;
    f.setView(Rect{0, 0, 320, 240}, 704, 240);
    EXPECT_TRUE(f.isFieldPicture());
    EXPECT_EQ(f.frameHeight(), 480);
    const Rect area = f.zoomArea;
    EXPECT_EQ(area.width(), 320);
    // zoomArea is measured in frame rows and sourceRect in the rows of the field, hence the factor
    // of two.
    EXPECT_EQ(f.sourceRect.top * 2, area.top);
    EXPECT_EQ(f.sourceRect.bottom * 2, area.bottom);
    // Dragging far to the right moves the shown part to the left edge, its width kept.
    f.drag(5000, 0);
    EXPECT_EQ(f.zoomArea.left, 0);
    EXPECT_EQ(f.zoomArea.width(), 320);
    // The opposite drag stops at the right and bottom edges, with the bottom at the doubled height
    // of 480.
    f.drag(-5000, -5000);
    EXPECT_EQ(f.zoomArea.right, 704);
    EXPECT_EQ(f.zoomArea.bottom, 480);
}

TEST(ZuroRect, FitAspectRect) {
    struct Case {
        Rect area;
        int w, h;
        Rect expected;
    } cases[] = {
        // Single precision: 352 / (352 / 452.0f) truncates to 451.
        {{0, 0, 452, 400}, 352, 100, {1, 136, 452, 264}},
        {{0, 0, 320, 240}, 704, 480, {0, 11, 320, 229}},  // wider than the area: full width
        {{0, 0, 320, 240}, 240, 480, {100, 0, 220, 240}}, // taller: full height
        {{0, 0, 320, 240}, 0, 480, {}},
        {{0, 0, 320, 240}, 352, -1, {}},
        {{5, 5, 5, 20}, 352, 288, {}},
    };
    // For 704 x 480 in 320 x 240 the height is 320 * 480 / 704 = 218 after truncation, and the
    // margin above is (240 - 218) / 2 = 11. A picture or area without a positive size gives an
    // empty rectangle.
    for (const Case& c : cases)
        EXPECT_EQ(zuro::fitAspectRect(c.area, c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST(ZoomFinder, ZoomAndPlainView) {
    zuro::ZoomFinder z;
    z.setView(Rect{10, 10, 110, 60}, 640, 480); // zoom off: whole picture into the view
    EXPECT_EQ(z.sourceRect, (Rect{0, 0, 640, 480}));
    EXPECT_EQ(z.destRect, (Rect{10, 10, 110, 60}));
    z.zoomOn = true;
    z.setView(Rect{0, 0, 640, 480}, 640, 480);
    // Zoom 2 shows half the width and height around the centre: 320 x 240 starting at (160, 120).
    z.setZoom(2.0f);
    z.clampArea();
    EXPECT_EQ(z.zoomArea, (Rect{160, 120, 480, 360}));
    // The factor is limited to the range from 1 to 4, so 0.2 becomes 1 and 9 becomes 4.
    z.setZoom(0.2f);
    EXPECT_EQ(z.zoom, 1.0f);
    z.setZoom(9.0f);
    EXPECT_EQ(z.zoom, 4.0f);
}

TEST(StringTable, LoadString) {
    // An unknown id returns false and leaves the caller's string as it was, whereas loadStringCopy
    // has only its result to report with and returns an empty text.
    std::string s = "kept";
    EXPECT_FALSE(Vorel::loadString(1, s));
    EXPECT_EQ(s, "kept");
    EXPECT_EQ(Vorel::loadStringCopy(1), "");
    const std::pair<int, const char*> known[] = {
        {10088, "Not support this version of OS."},
        {10044, "Password Check"},
        {11060, "Trim The Black(noise) Edges"},
        {10030, "OK"},
        {10056, "The new and confirmed passwords do not match.\nPlease type them again."},
    };
    // The same string is reused, so each call must replace the previous text completely.
    for (const auto& [id, text] : known) {
        EXPECT_TRUE(Vorel::loadString(id, s));
        EXPECT_EQ(s, text);
    }
}
