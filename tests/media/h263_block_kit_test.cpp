// The picture decoder's processor variants against the portable one: the same bytes for every block.
#include "media/h263/H263BlockKit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Vorel::codec::h263::BlockKit;

std::vector<const BlockKit*> variants() {
    std::vector<const BlockKit*> v;
    if (const BlockKit* k = Vorel::codec::h263::sse2BlockKit())
        v.push_back(k);
    return v;
}

// Coefficient blocks as the decoder makes them: a few or many coefficients anywhere in -2048..2047, the
// extremes included (the sums of the transform are largest there), with the row mask set honestly.
struct Block {
    std::array<int16_t, 64> c{};
    unsigned rows = 0;
};

Block randomBlock(std::mt19937& rng, int shape) {
    Block b;
    std::uniform_int_distribution<int> pos(0, 63), small(-40, 40), any(-2048, 2047);
    // Shapes: 0 a few small, 1 up to 16 small, 2 all any, 3 all extreme, 4 all any, 5 first row only
    // (small or extreme), the transform's shortcut.
    const int count = shape == 0   ? 1 + int(rng() % 3)
                      : shape == 1 ? 1 + int(rng() % 16)
                      : shape == 5 ? 1 + int(rng() % 8)
                                   : 64;
    for (int k = 0; k < count; ++k) {
        const int at = shape == 5 ? pos(rng) % 8 : pos(rng);
        int v = shape == 3 ? (rng() & 1 ? 2047 : -2048) : shape == 2 ? any(rng) : small(rng);
        if (shape == 4 || (shape == 5 && k % 2))
            v = any(rng);
        b.c[size_t(at)] = int16_t(v);
    }
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k)
            if (b.c[size_t(r * 8 + k)] != 0)
                b.rows |= 1u << r;
    b.rows |= 1; // the decoder always marks the first row
    return b;
}

TEST(H263BlockKit, TransformPutAndAddMatchThePortableVariant) {
    const BlockKit& ref = Vorel::codec::h263::portableBlockKit();
    for (const BlockKit* kit : variants()) {
        std::mt19937 rng(7);
        for (int n = 0; n < 20000; ++n) {
            const Block b = randomBlock(rng, n % 6);
            constexpr int stride = 13; // rows apart, as in a picture
            std::vector<uint8_t> picture(8 * stride);
            for (auto& p : picture)
                p = uint8_t(rng());
            for (int add = 0; add < 2; ++add) {
                std::array<int16_t, 64> a = b.c, c = b.c;
                std::vector<uint8_t> want = picture, got = picture;
                (add ? ref.add : ref.put)(a.data(), b.rows, want.data(), stride);
                (add ? kit->add : kit->put)(c.data(), b.rows, got.data(), stride);
                ASSERT_EQ(want, got) << kit->name << (add ? " add" : " put") << " block " << n;
            }
        }
    }
}

TEST(H263BlockKit, HalfPixelAveragesMatchThePortableVariant) {
    const BlockKit& ref = Vorel::codec::h263::portableBlockKit();
    for (const BlockKit* kit : variants()) {
        std::mt19937 rng(3);
        for (int n = 0; n < 400; ++n) {
            constexpr int srcStride = 19, stride = 21;
            // Exactly the rows and columns the average may read, so a sanitizer build sees any overread.
            for (int size : {8, 16}) {
                for (int hx = 0; hx < 2; ++hx) {
                    for (int hy = 0; hy < 2; ++hy) {
                        std::vector<uint8_t> src(size_t((size + hy - 1) * srcStride + size + hx));
                        for (auto& p : src)
                            p = uint8_t(rng());
                        std::vector<uint8_t> want(size_t((size - 1) * stride + size), 0x5A), got = want;
                        auto average = [&](const BlockKit& k) {
                            return size == 16 ? k.average16 : k.average8;
                        };
                        average(ref)(src.data(), srcStride, hx, hy, want.data(), stride);
                        average (*kit)(src.data(), srcStride, hx, hy, got.data(), stride);
                        ASSERT_EQ(want, got) << kit->name << " size " << size << " hx " << hx << " hy " << hy;
                    }
                }
            }
        }
    }
}

} // namespace
