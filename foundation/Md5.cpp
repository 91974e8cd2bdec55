/*
 * Computes a 16-byte digest from input that may arrive in pieces. update() passes whole 64-byte
 * blocks to transform() and keeps the remainder in buffer_; finalize() sends the padding and the
 * message length through the same update(), so the last block takes the usual path. The number of
 * buffered bytes is not stored but derived from bitCount_, so the two must change together; a
 * direct call of transform() touches neither.
 */
#include "foundation/Md5.h"

#include <cstring>

namespace Vorel {

namespace {

// n must lie in 1..31, since a shift by 32 is undefined; the steps below use 4 to 23.
inline std::uint32_t rotl(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Built byte by byte, so the block needs no alignment and the result does not depend on the host's
// byte order.
inline std::uint32_t loadLe(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

inline void storeLe(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// A step changes only its first argument. The calls rotate the register names (a, d, c, b) instead
// of moving values, so four calls update each register once.
#define MD5_STEP(f, a, b, c, d, x, t, s)                                                                     \
    do {                                                                                                     \
        (a) += f((b), (c), (d)) + (x) + (t);                                                                 \
        (a) = rotl((a), (s)) + (b);                                                                          \
    } while (0)

// Picks bit by bit: y where x is 1, z where x is 0. With x = 1100, y = 1010 and z = 0101 the
// result is 1001.
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return z ^ (x & (y ^ z));
}
// The same choice with z as the selector: x where z is 1, y where it is 0.
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return y ^ (z & (x ^ y));
}
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return x ^ y ^ z;
}
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return y ^ (x | ~z);
}

} // namespace

void Md5Context::init(const Md5Context* source) {
    if (source != nullptr) {
        // The copy takes bitCount_ and buffer_ along with the state, so a partly filled block
        // carries on. Given itself, the context continues and is not reset.
        if (source != this)
            *this = *source;
        return;
    }
    bitCount_ = 0;
    state_[0] = 0x67452301u;
    state_[1] = 0xefcdab89u;
    state_[2] = 0x98badcfeu;
    state_[3] = 0x10325476u;
    std::memset(buffer_, 0, sizeof buffer_);
}

void Md5Context::update(const void* data, std::size_t length) {
    if (length == 0)
        return;
    const auto* in = static_cast<const std::uint8_t*>(data);
    // Bytes waiting in buffer_. This holds even after the count wraps, because 2^64 bits is a
    // whole number of blocks.
    std::size_t used = static_cast<std::size_t>((bitCount_ >> 3) & 63);
    // The bit count is kept modulo 2^64, as the padding stores it.
    bitCount_ += static_cast<std::uint64_t>(length) << 3;

    // Tops up the waiting block first. With 10 bytes waiting and 100 arriving, 54 complete the
    // block; the other 46 are too few for the loop and are buffered.
    if (used != 0) {
        const std::size_t room = 64 - used;
        if (length < room) {
            std::memcpy(buffer_ + used, in, length);
            return;
        }
        std::memcpy(buffer_ + used, in, room);
        transform(buffer_);
        in += room;
        length -= room;
    }
    while (length >= 64) {
        transform(in);
        in += 64;
        length -= 64;
    }
    if (length != 0)
        std::memcpy(buffer_, in, length);
}

void Md5Context::finalize(std::uint8_t out[16]) {
    std::uint8_t length[8];
    // Taken before the padding, because update() counts the padding bytes as well.
    const std::uint64_t bits = bitCount_;
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<std::uint8_t>(bits >> (8 * i));

    static const std::uint8_t padding[64] = {0x80};
    const std::size_t used = static_cast<std::size_t>((bits >> 3) & 63);
    // Padding is at least one byte and ends at byte 56 of a block, leaving 8 for the length. With
    // 3 bytes used it is 53 (3 + 53 + 8 = 64); with 60 used it is 60 and runs into a second block
    // (60 + 60 + 8 = 128).
    const std::size_t padLength = used < 56 ? 56 - used : 120 - used;
    update(padding, padLength);
    // Fills the block exactly, so update() runs the last transform and state_ is final.
    update(length, 8);
    for (int i = 0; i < 4; ++i)
        storeLe(out + 4 * i, state_[i]);
}

Md5Digest Md5Context::finalize() {
    Md5Digest digest{};
    finalize(digest.data());
    return digest;
}

void Md5Context::transform(const std::uint8_t block[64]) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = loadLe(block + 4 * i);

    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];

    MD5_STEP(F, a, b, c, d, x[0], 0xd76aa478, 7);
    MD5_STEP(F, d, a, b, c, x[1], 0xe8c7b756, 12);
    MD5_STEP(F, c, d, a, b, x[2], 0x242070db, 17);
    MD5_STEP(F, b, c, d, a, x[3], 0xc1bdceee, 22);
    MD5_STEP(F, a, b, c, d, x[4], 0xf57c0faf, 7);
    MD5_STEP(F, d, a, b, c, x[5], 0x4787c62a, 12);
    MD5_STEP(F, c, d, a, b, x[6], 0xa8304613, 17);
    MD5_STEP(F, b, c, d, a, x[7], 0xfd469501, 22);
    MD5_STEP(F, a, b, c, d, x[8], 0x698098d8, 7);
    MD5_STEP(F, d, a, b, c, x[9], 0x8b44f7af, 12);
    MD5_STEP(F, c, d, a, b, x[10], 0xffff5bb1, 17);
    MD5_STEP(F, b, c, d, a, x[11], 0x895cd7be, 22);
    MD5_STEP(F, a, b, c, d, x[12], 0x6b901122, 7);
    MD5_STEP(F, d, a, b, c, x[13], 0xfd987193, 12);
    MD5_STEP(F, c, d, a, b, x[14], 0xa679438e, 17);
    MD5_STEP(F, b, c, d, a, x[15], 0x49b40821, 22);

    // Each round takes the sixteen words in its own order: here the index starts at 1 and rises by
    // 5 modulo 16, in the next round from 5 by 3, in the last from 0 by 7.
    MD5_STEP(G, a, b, c, d, x[1], 0xf61e2562, 5);
    MD5_STEP(G, d, a, b, c, x[6], 0xc040b340, 9);
    MD5_STEP(G, c, d, a, b, x[11], 0x265e5a51, 14);
    MD5_STEP(G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
    MD5_STEP(G, a, b, c, d, x[5], 0xd62f105d, 5);
    MD5_STEP(G, d, a, b, c, x[10], 0x02441453, 9);
    MD5_STEP(G, c, d, a, b, x[15], 0xd8a1e681, 14);
    MD5_STEP(G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
    MD5_STEP(G, a, b, c, d, x[9], 0x21e1cde6, 5);
    MD5_STEP(G, d, a, b, c, x[14], 0xc33707d6, 9);
    MD5_STEP(G, c, d, a, b, x[3], 0xf4d50d87, 14);
    MD5_STEP(G, b, c, d, a, x[8], 0x455a14ed, 20);
    MD5_STEP(G, a, b, c, d, x[13], 0xa9e3e905, 5);
    MD5_STEP(G, d, a, b, c, x[2], 0xfcefa3f8, 9);
    MD5_STEP(G, c, d, a, b, x[7], 0x676f02d9, 14);
    MD5_STEP(G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

    MD5_STEP(H, a, b, c, d, x[5], 0xfffa3942, 4);
    MD5_STEP(H, d, a, b, c, x[8], 0x8771f681, 11);
    MD5_STEP(H, c, d, a, b, x[11], 0x6d9d6122, 16);
    MD5_STEP(H, b, c, d, a, x[14], 0xfde5380c, 23);
    MD5_STEP(H, a, b, c, d, x[1], 0xa4beea44, 4);
    MD5_STEP(H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    MD5_STEP(H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    MD5_STEP(H, b, c, d, a, x[10], 0xbebfbc70, 23);
    MD5_STEP(H, a, b, c, d, x[13], 0x289b7ec6, 4);
    MD5_STEP(H, d, a, b, c, x[0], 0xeaa127fa, 11);
    MD5_STEP(H, c, d, a, b, x[3], 0xd4ef3085, 16);
    MD5_STEP(H, b, c, d, a, x[6], 0x04881d05, 23);
    MD5_STEP(H, a, b, c, d, x[9], 0xd9d4d039, 4);
    MD5_STEP(H, d, a, b, c, x[12], 0xe6db99e5, 11);
    MD5_STEP(H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    MD5_STEP(H, b, c, d, a, x[2], 0xc4ac5665, 23);

    MD5_STEP(I, a, b, c, d, x[0], 0xf4292244, 6);
    MD5_STEP(I, d, a, b, c, x[7], 0x432aff97, 10);
    MD5_STEP(I, c, d, a, b, x[14], 0xab9423a7, 15);
    MD5_STEP(I, b, c, d, a, x[5], 0xfc93a039, 21);
    MD5_STEP(I, a, b, c, d, x[12], 0x655b59c3, 6);
    MD5_STEP(I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    MD5_STEP(I, c, d, a, b, x[10], 0xffeff47d, 15);
    MD5_STEP(I, b, c, d, a, x[1], 0x85845dd1, 21);
    MD5_STEP(I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    MD5_STEP(I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    MD5_STEP(I, c, d, a, b, x[6], 0xa3014314, 15);
    MD5_STEP(I, b, c, d, a, x[13], 0x4e0811a1, 21);
    MD5_STEP(I, a, b, c, d, x[4], 0xf7537e82, 6);
    MD5_STEP(I, d, a, b, c, x[11], 0xbd3af235, 10);
    MD5_STEP(I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    MD5_STEP(I, b, c, d, a, x[9], 0xeb86d391, 21);

    // Added to the old state, not stored over it, which chains each block to those before it.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

#undef MD5_STEP

Md5Digest md5(const void* data, std::size_t length) {
    Md5Context context;
    context.update(data, length);
    return context.finalize();
}

} // namespace Vorel
