// The colour conversions' processor variant against the portable loop: within one step per channel for
// every format, both equation forms and every size (odd ones and 1 included), with planes of exactly the
// picture's size so that a sanitizer build sees any read or write outside them.
#include "media/picture/ColorPrimitives.h"
#include "media/picture/ColorRowKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using namespace Vorel;

struct Case {
    PackedFormat format;
    int bytes;
};
constexpr Case kFormats[] = {
    {PackedFormat::bgr24, 3}, {PackedFormat::bgr32, 4}, {PackedFormat::bgr565, 2}, {PackedFormat::bgr555, 2}};

// Channel values of one pixel: the bytes, or the 5/6-bit fields of a 16-bit word.
std::vector<int> channels(PackedFormat f, const std::uint8_t* p) {
    const unsigned w = p[0] | (p[1] << 8);
    switch (f) {
    case PackedFormat::bgr24:
        return {p[0], p[1], p[2]};
    case PackedFormat::bgr32:
        return {p[0], p[1], p[2], p[3]};
    case PackedFormat::bgr565:
        return {int(w >> 11), int((w >> 5) & 63), int(w & 31)};
    case PackedFormat::bgr555:
        return {int(w >> 15), int((w >> 10) & 31), int((w >> 5) & 31), int(w & 31)};
    }
    return {};
}

TEST(ColorRowKit, ProcessorVariantsWithinOneStepOfThePortableLoop) {
    std::vector<const ColorRowKit*> variants;
    for (const ColorRowKit* k : {ssse3ColorRowKit(), avx2ColorRowKit()})
        if (k != nullptr)
            variants.push_back(k);
    if (variants.empty())
        GTEST_SKIP() << "no processor variant here";
    std::mt19937 rng(5);
    const int sizes[] = {1, 2, 3, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 96, 97, 176, 353};
    for (int w : sizes) {
        for (int h : {1, 2, 3, 6, 7}) {
            const int cw = w / 2, ch = h / 2;
            std::vector<std::uint8_t> y(size_t(w) * size_t(h)), cb(size_t(cw) * size_t(ch)), cr(cb.size());
            // Extremes often, so the clamps and the saturating sums are exercised.
            auto sample = [&] {
                const unsigned r = rng() % 8;
                return std::uint8_t(r == 0 ? 0 : r == 1 ? 255 : rng());
            };
            for (auto& v : y)
                v = sample();
            for (auto& v : cb)
                v = sample();
            for (auto& v : cr)
                v = sample();
            for (const Case& c : kFormats) {
                for (const ColorRowKit* fast : variants) {
                    for (YuvForm form : {YuvForm::full, YuvForm::studio}) {
                        std::vector<std::uint8_t> want(size_t(w) * size_t(h) * size_t(c.bytes), 0xA5),
                            got = want;
                        const std::uint8_t* u = cb.empty() ? nullptr : cb.data();
                        const std::uint8_t* v = cr.empty() ? nullptr : cr.data();
                        const PrimSize roi{w, h};
                        ASSERT_EQ(primOk, ColorPrimitives::yuv420ToPacked(portableColorRowKit(), c.format,
                                                                          y.data(), w, u, v, cw, want.data(),
                                                                          w * c.bytes, roi, form));
                        ASSERT_EQ(primOk,
                                  ColorPrimitives::yuv420ToPacked(*fast, c.format, y.data(), w, u, v, cw,
                                                                  got.data(), w * c.bytes, roi, form));
                        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
                            const auto a = channels(c.format, &want[i * size_t(c.bytes)]);
                            const auto b = channels(c.format, &got[i * size_t(c.bytes)]);
                            for (size_t k = 0; k < a.size(); ++k)
                                ASSERT_LE(std::abs(a[k] - b[k]), 1)
                                    << "format " << int(c.format) << " form " << int(form) << " size " << w
                                    << "x" << h << " pixel " << i << " channel " << k << " " << fast->name;
                        }
                    }
                }
            }
        }
    }
}

// The bytes each variant gives over a table of sizes whose rows end in every kind of tail (whole blocks of
// 16, 32 and 64 pixels, a last block of 16, fewer than 16 pixels, an odd last pixel) and whose heights are
// odd and even, folded into one FNV-1a digest per variant. The digests are those of the conversions as they
// have always been: the processor variants all give one set of bytes, the portable loop its own.
std::uint64_t digestOf(const ColorRowKit& kit) {
    const int sizes[][2] = {{1, 1},  {2, 2},  {3, 3},  {5, 2},   {15, 7},  {16, 2},  {17, 3},  {18, 1},
                            {31, 5}, {32, 4}, {33, 3}, {47, 7},  {48, 2},  {63, 1},  {64, 6},  {65, 5},
                            {80, 3}, {96, 3}, {97, 7}, {113, 2}, {128, 3}, {143, 3}, {176, 6}, {353, 3}};
    std::uint64_t h = 14695981039346656037ull;
    std::mt19937 rng(11);
    for (const auto& size : sizes) {
        const int w = size[0], ht = size[1], cw = w / 2, ch = ht / 2;
        std::vector<std::uint8_t> y(size_t(w) * size_t(ht)), cb(size_t(cw) * size_t(ch)), cr(cb.size());
        for (auto* plane : {&y, &cb, &cr})
            for (auto& v : *plane) {
                const unsigned r = rng() % 8;
                v = std::uint8_t(r == 0 ? 0 : r == 1 ? 255 : rng());
            }
        for (const Case& c : kFormats)
            for (YuvForm form : {YuvForm::full, YuvForm::studio}) {
                std::vector<std::uint8_t> out(size_t(w) * size_t(ht) * size_t(c.bytes), 0xA5);
                EXPECT_EQ(primOk, ColorPrimitives::yuv420ToPacked(
                                      kit, c.format, y.data(), w, cb.empty() ? nullptr : cb.data(),
                                      cr.empty() ? nullptr : cr.data(), cw, out.data(), w * c.bytes,
                                      PrimSize{w, ht}, form));
                for (std::uint8_t b : out)
                    h = (h ^ b) * 1099511628211ull;
            }
    }
    return h;
}

TEST(ColorRowKit, EveryVariantGivesTheBytesItAlwaysHas) {
    EXPECT_EQ(0x6cbd28d45ee0924ull, digestOf(portableColorRowKit())) << "portable";
    for (const ColorRowKit* k : {ssse3ColorRowKit(), avx2ColorRowKit()}) {
        if (k == nullptr)
            continue;
        EXPECT_EQ(0xa35ed15c6bb52a4bull, digestOf(*k)) << k->name;
    }
}

// Planes and rows wider than the picture (as in the display's work buffers): every variant writes the rows
// it writes into tight ones, steps apart, and leaves the padding as it was. Heights odd and even, so that
// rows go through both alone and two to a chroma row.
TEST(ColorRowKit, StepsWiderThanTheRowsGiveTheSameRowsAndLeaveThePaddingAlone) {
    std::mt19937 rng(3);
    const int sizes[][2] = {{2, 2}, {17, 3}, {33, 4}, {48, 5}, {64, 2}, {97, 7}};
    for (const ColorRowKit* kit : {&portableColorRowKit(), ssse3ColorRowKit(), avx2ColorRowKit()}) {
        if (kit == nullptr)
            continue;
        for (const auto& size : sizes) {
            const int w = size[0], h = size[1], cw = w / 2, ch = h / 2;
            const int yStep = w + 13, cStep = cw + 7;
            std::vector<std::uint8_t> y(size_t(yStep) * size_t(h)), cb(size_t(cStep) * size_t(ch)),
                cr(cb.size());
            for (auto* plane : {&y, &cb, &cr})
                for (auto& v : *plane)
                    v = std::uint8_t(rng());
            std::vector<std::uint8_t> ty(size_t(w) * size_t(h)), tcb(size_t(cw) * size_t(ch)),
                tcr(tcb.size());
            for (int r = 0; r < h; ++r)
                std::copy_n(&y[size_t(r) * size_t(yStep)], w, &ty[size_t(r) * size_t(w)]);
            for (int r = 0; r < ch; ++r) {
                std::copy_n(&cb[size_t(r) * size_t(cStep)], cw, &tcb[size_t(r) * size_t(cw)]);
                std::copy_n(&cr[size_t(r) * size_t(cStep)], cw, &tcr[size_t(r) * size_t(cw)]);
            }
            for (const Case& c : kFormats) {
                const int row = w * c.bytes, dstStep = row + 11;
                std::vector<std::uint8_t> tight(size_t(row) * size_t(h)),
                    wide(size_t(dstStep) * size_t(h), 0x5A);
                ASSERT_EQ(primOk, ColorPrimitives::yuv420ToPacked(*kit, c.format, ty.data(), w, tcb.data(),
                                                                  tcr.data(), cw, tight.data(), row,
                                                                  PrimSize{w, h}, YuvForm::studio));
                ASSERT_EQ(primOk, ColorPrimitives::yuv420ToPacked(*kit, c.format, y.data(), yStep, cb.data(),
                                                                  cr.data(), cStep, wide.data(), dstStep,
                                                                  PrimSize{w, h}, YuvForm::studio));
                for (int r = 0; r < h; ++r) {
                    const auto* got = &wide[size_t(r) * size_t(dstStep)];
                    ASSERT_TRUE(std::equal(got, got + row, &tight[size_t(r) * size_t(row)]))
                        << kit->name << " " << w << "x" << h << " format " << int(c.format) << " row " << r;
                    ASSERT_TRUE(
                        std::all_of(got + row, got + dstStep, [](std::uint8_t b) { return b == 0x5A; }))
                        << kit->name << " " << w << "x" << h << " format " << int(c.format)
                        << " padding of row " << r;
                }
            }
        }
    }
}

} // namespace
