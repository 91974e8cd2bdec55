#pragma once
// The frame fingerprint engine: a chained MD5 over a sample of at most 984 bytes of the frame's data.

#include "storage/records/FrameFingerprint.h"

#include <array>
#include <cstdint>

namespace Vorel {

struct Frame;

class IFingerPrint {
public:
    static constexpr uint32_t sampleLimit = 984;       // data up to this size is sampled whole
    static constexpr uint32_t sampleBufferSize = 1000; // sample plus seed

    // Verdict on one frame, numbered as the Player reports it: no fingerprint (or none that could be
    // checked), fingerprint good, fingerprint failed.
    enum Verdict { UNCHECKED = 0, GOOD = 1, FAILED = 2 };

    IFingerPrint();
    virtual ~IFingerPrint();
    IFingerPrint(const IFingerPrint&) = delete;
    IFingerPrint& operator=(const IFingerPrint&) = delete;

    // The seed becomes the record's, or the built-in default seed without one; the digest is cleared.
    void setSeed(const FrameFingerprint* record);
    // Digest of the data's sample followed by the current seed. False when the digest could not be computed
    // (the engine's digest is then all zeros and must not be trusted).
    bool makeDigest(uint32_t size, const uint8_t* data);
    // Signs the data with the current seed into out (seed, digest); the digest becomes the next seed.
    bool sign(uint32_t size, const uint8_t* data, FrameFingerprint& out);
    // True when the data's digest under the record's seed equals the record's digest.
    bool verify(uint32_t size, const uint8_t* data, const FrameFingerprint& record);
    // Verdict on a frame: UNCHECKED without the fingerprint flag or data, or when the digest cannot be
    // computed (a failing digest never condemns a frame); else GOOD or FAILED.
    Verdict check(const Frame& frame);
    // Whether check can give the frame a verdict of GOOD or FAILED: it has the fingerprint flag and its data.
    static bool checkable(const Frame& frame);
    // check in two halves, for a caller that digests elsewhere than it reads: the sample of the data into
    // out (room for sampleLimit bytes) and its length; then the verdict on such a sample under the
    // record's seed.
    static uint32_t takeSample(uint32_t size, const uint8_t* data, uint8_t* out);
    Verdict checkSample(const uint8_t* sample, uint32_t taken, const FrameFingerprint& record);

    const std::array<uint8_t, 16>& seed() const { return seed_; }
    const std::array<uint8_t, 16>& digest() const { return digest_; }

    static const std::array<uint8_t, 16>& defaultSeed();
    // Number of data bytes the sample takes from a frame of this size.
    static uint32_t sampleSize(uint32_t size);

private:
    // Digest of sample_'s first taken bytes followed by the seed.
    bool digestSample(uint32_t taken);

    std::array<uint8_t, sampleBufferSize> sample_{};
    std::array<uint8_t, 16> seed_{};
    std::array<uint8_t, 16> digest_{};
};

} // namespace Vorel
