/*
 * Signs frames in a chain and checks them one at a time. Each digest covers a sample of the data
 * followed by a seed; signing turns that digest into the next seed, while checking takes the seed
 * from the record, so frames can be checked in any order. Every operation works in the members
 * sample_, seed_ and digest_, so one engine must not serve two threads at once. Checking replaces
 * the seed and so breaks into a chain being signed with the same engine.
 */
#include "storage/records/IFingerPrint.h"

#include "storage/records/Frame.h"

#include <openssl/evp.h>

#include <cstring>

namespace Vorel {

namespace {

// MD5 fetched once and a digest context per thread: a fetch and a new context for each digest cost
// several times the digest of a sample (an export checks every frame it copies).
const EVP_MD* md5() {
    // Initialised once, even with several threads arriving together. A failed fetch is kept as
    // null, and every later digest then fails as well.
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md;
}

EVP_MD_CTX* threadContext() {
    struct Context {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        ~Context() { EVP_MD_CTX_free(ctx); }
    };
    thread_local Context c;
    return c.ctx;
}

// Start of every chain of signatures; signer and verifier must agree on it.
constexpr std::array<uint8_t, 16> kDefaultSeed = {0x56, 0x6f, 0x72, 0x65, 0x6c, 0x2d, 0x46, 0x72,
                                                  0x61, 0x6d, 0x65, 0x53, 0x65, 0x61, 0x6c, 0x21};

} // namespace

IFingerPrint::IFingerPrint() {
    seed_ = kDefaultSeed;
}

IFingerPrint::~IFingerPrint() = default;

const std::array<uint8_t, 16>& IFingerPrint::defaultSeed() {
    return kDefaultSeed;
}

// The step is always larger than size / 984, which keeps the count within the limit. For 2000
// bytes the step is 2000 / 984 + 1 = 3, and (2000 - 1) / 3 + 1 = 667 bytes are taken. Must agree
// with the loop in takeSample.
uint32_t IFingerPrint::sampleSize(uint32_t size) {
    if (size <= sampleLimit)
        return size;
    const uint32_t step = size / sampleLimit + 1;
    return (size - 1) / step + 1;
}

void IFingerPrint::setSeed(const FrameFingerprint* record) {
    seed_ = record ? record->seed : kDefaultSeed;
    digest_.fill(0);
}

uint32_t IFingerPrint::takeSample(uint32_t size, const uint8_t* data, uint8_t* out) {
    if (size <= sampleLimit) {
        if (size > 0)
            std::memcpy(out, data, size);
        return size;
    }
    uint32_t taken = 0;
    const uint32_t step = size / sampleLimit + 1;
    // pos is 64-bit because near the largest size a 32-bit position could wrap past the end and
    // the loop would not stop.
    for (uint64_t pos = 0; pos < size; pos += step)
        out[taken++] = data[pos];
    return taken;
}

// Zero bytes are allowed even with null data: the digest then covers the seed alone.
bool IFingerPrint::makeDigest(uint32_t size, const uint8_t* data) {
    sample_.fill(0);
    digest_.fill(0);
    if (size > 0 && data == nullptr)
        return false;
    return digestSample(takeSample(size, data, sample_.data()));
}

bool IFingerPrint::digestSample(uint32_t taken) {
    // The seed goes directly behind the sample, so taken may be at most 984 for the 16 seed bytes
    // to fit into the buffer of 1000.
    std::memcpy(sample_.data() + taken, seed_.data(), seed_.size());
    unsigned int length = 0;
    EVP_MD_CTX* ctx = threadContext();
    if (ctx == nullptr || md5() == nullptr || EVP_DigestInit_ex(ctx, md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx, sample_.data(), taken + seed_.size()) != 1 ||
        EVP_DigestFinal_ex(ctx, digest_.data(), &length) != 1 || length != digest_.size()) {
        digest_.fill(0);
        return false;
    }
    return true;
}

// The seed moves on only after success: a failed call leaves both out and the chain as they were.
// The first record carries the default seed, the second the first one's digest.
bool IFingerPrint::sign(uint32_t size, const uint8_t* data, FrameFingerprint& out) {
    if (!makeDigest(size, data))
        return false;
    out.seed = seed_;
    out.digest = digest_;
    seed_ = digest_;
    return true;
}

// False covers both a mismatch and a digest that could not be computed; check keeps the two apart.
bool IFingerPrint::verify(uint32_t size, const uint8_t* data, const FrameFingerprint& record) {
    setSeed(&record);
    if (!makeDigest(size, data))
        return false;
    return digest_ == record.digest;
}

IFingerPrint::Verdict IFingerPrint::checkSample(const uint8_t* sample, uint32_t taken,
                                                const FrameFingerprint& record) {
    setSeed(&record);
    // A longer sample would overrun the buffer together with the seed.
    if (taken > sampleLimit)
        return UNCHECKED;
    std::memcpy(sample_.data(), sample, taken);
    if (!digestSample(taken))
        return UNCHECKED;
    return digest_ == record.digest ? GOOD : FAILED;
}

bool IFingerPrint::checkable(const Frame& frame) {
    return frame.hasFingerprint() && (frame.size == 0 || frame.data != nullptr);
}

IFingerPrint::Verdict IFingerPrint::check(const Frame& frame) {
    if (!checkable(frame))
        return UNCHECKED;
    setSeed(&frame.fingerprint);
    if (!makeDigest(frame.size, frame.data))
        return UNCHECKED;
    return digest_ == frame.fingerprint.digest ? GOOD : FAILED;
}

} // namespace Vorel
