// Cell masks painted into decoded pictures, against a python3 reference of the cell rule.
#include "media/frame/CellMaskDrawing.h"

#include "foundation/Md5.h"
#include "support/PythonCases.h"
#include "testkit/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Vorel::codec;

namespace {

std::vector<uint8_t> picture(int w, int h) {
    std::vector<uint8_t> p(size_t(w) * h + 2 * size_t(w / 2) * (h / 2));
    std::memset(p.data(), 200, size_t(w) * h);
    std::memset(p.data() + size_t(w) * h, 60, size_t(w / 2) * (h / 2));
    std::memset(p.data() + size_t(w) * h + size_t(w / 2) * (h / 2), 70, size_t(w / 2) * (h / 2));
    return p;
}

// Draws as the pipeline does (grid up to 704 x 576, large cells above) and returns the picture's MD5.
std::string drawn(const CellMask& mask, int w, int h, std::vector<uint8_t>* out = nullptr) {
    auto p = picture(w, h);
    if (w <= 704 && h <= 576)
        drawCellMaskGrid(mask, p.data(), w, h);
    else
        drawCellMaskLarge(mask, p.data(), w, h);
    const auto d = Vorel::md5(p.data(), p.size());
    if (out)
        *out = p;
    return Vorel::testkit::hexText(d);
}

CellMask filled(uint8_t b) {
    CellMask m;
    m.fill(b);
    return m;
}

TEST(CellMask, MatchesReferenceOverSizesAndMasks) {
    std::mt19937 rng(14);
    CellMask random;
    for (auto& b : random)
        b = uint8_t(rng());
    CellMask first{};
    first[0] = 0x80;
    CellMask lastColumnAndRow{};
    for (int r = 0; r < 30; ++r)
        lastColumnAndRow[size_t(5 * r + 4)] = 0x01;
    for (int b = 0; b < 5; ++b)
        lastColumnAndRow[size_t(5 * 29 + b)] = 0xFF;
    const std::vector<CellMask> masks = {filled(0xFF), first, random, lastColumnAndRow};
    const std::vector<std::pair<int, int>> sizes = {
        {352, 288}, {360, 288}, {704, 576}, {640, 480}, {320, 240}, {704, 480}, {352, 240},
        {720, 480}, {200, 240}, {176, 144}, {352, 120}, {800, 600}, {722, 578}};
    std::string args;
    for (const auto& [w, h] : sizes)
        for (const auto& m : masks)
            args += " " + std::to_string(w) + " " + std::to_string(h) + " " +
                    Vorel::testkit::hexText({m.data(), 150});
    const auto expected = reeltest::runPython("cell_mask_reference.py" + args);
    ASSERT_EQ(expected.size(), sizes.size() * masks.size());
    size_t i = 0;
    for (const auto& [w, h] : sizes)
        for (size_t m = 0; m < masks.size(); ++m)
            EXPECT_EQ(drawn(masks[m], w, h), expected[i++]) << w << "x" << h << " mask " << m;
}

TEST(CellMask, KnownCells) {
    std::vector<uint8_t> p;
    // All bits over 352 x 288: every sample black. 360 x 288 keeps its last 8 columns.
    drawn(filled(0xFF), 352, 288, &p);
    EXPECT_EQ(std::count(p.begin(), p.begin() + 352 * 288, 0), 352 * 288);
    EXPECT_EQ(std::count(p.begin() + 352 * 288, p.end(), 128), 2 * 176 * 144);
    drawn(filled(0xFF), 360, 288, &p);
    for (int y = 0; y < 288; ++y) {
        ASSERT_EQ(p[size_t(y) * 360 + 351], 0);
        for (int x = 352; x < 360; ++x)
            ASSERT_EQ(p[size_t(y) * 360 + x], 200) << x << "," << y;
    }
    // 704 x 576, first bit: x 0..15, y 0..19.
    CellMask first{};
    first[0] = 0x80;
    drawn(first, 704, 576, &p);
    EXPECT_EQ(p[19 * 704 + 15], 0);
    EXPECT_EQ(p[19 * 704 + 16], 200);
    EXPECT_EQ(p[20 * 704 + 15], 200);
    // 720 x 480 takes the large cells of 18 x 16.
    drawn(first, 720, 480, &p);
    EXPECT_EQ(p[15 * 720 + 17], 0);
    EXPECT_EQ(p[15 * 720 + 18], 200);
    EXPECT_EQ(p[16 * 720 + 17], 200);
    // Heights outside the standard ones are left alone.
    for (int h : {120, 144}) {
        auto before = picture(352, h);
        drawn(filled(0xFF), 352, h, &p);
        EXPECT_EQ(p, before) << h;
    }
}

// The pipeline's path: masks found in the recorder header; an entry shorter than 150 bytes draws only its
// own bytes (the missing ones count as clear cells).
TEST(CellMask, FromFrameHeader) {
    std::vector<uint8_t> d(32, 0);
    d[0] = 0x15, d[1] = 0x1D, d[2] = 0xFF, d[3] = 0xFF, d[4] = 32, d[6] = 0x00, d[7] = 0x01;
    std::memcpy(&d[8], "UVOM", 4);
    d[28] = 1;
    std::vector<uint8_t> entry(6 + 20, 0xFF);
    entry[0] = 1, entry[1] = 0, entry[2] = 0, entry[3] = 6, entry[4] = 20, entry[5] = 0;
    d.insert(d.end(), entry.begin(), entry.end());

    auto p = picture(320, 240);
    EXPECT_EQ(drawCellMasks(d.data(), d.size(), p.data(), 320, 240), 1);
    // 20 bytes = the first four rows of 8 x 8 cells.
    EXPECT_EQ(p[31 * 320 + 319], 0);
    EXPECT_EQ(p[32 * 320], 200);
    EXPECT_EQ(std::count(p.begin(), p.begin() + 320 * 240, 0), 320 * 32);

    std::memcpy(&d[8], "UVOX", 4); // other platforms carry no masks
    auto q = picture(320, 240);
    EXPECT_EQ(drawCellMasks(d.data(), d.size(), q.data(), 320, 240), 0);
    EXPECT_EQ(q, picture(320, 240));
}

} // namespace
