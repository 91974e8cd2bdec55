#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Vorel {

using Md5Digest = std::array<std::uint8_t, 16>;

// The MD5 message digest of RFC 1321, fed in pieces of any size.
class Md5Context {
public:
    Md5Context() { init(); }

    // Starts a new digest, or with a source continues the digest that source has begun.
    void init(const Md5Context* source = nullptr);
    void update(const void* data, std::size_t length);
    // Pads and writes the digest (state words low byte first). The context is not reset: start the next
    // digest with init().
    void finalize(std::uint8_t out[16]);
    Md5Digest finalize();

    // The compression function on one 64-byte block (any alignment), added into the state.
    void transform(const std::uint8_t block[64]);

private:
    std::uint64_t bitCount_ = 0;
    std::uint32_t state_[4] = {};
    std::uint8_t buffer_[64] = {};
};

// One-shot digest of a whole message.
Md5Digest md5(const void* data, std::size_t length);

} // namespace Vorel
