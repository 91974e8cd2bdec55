#include "storage/records/IFingerPrint.h"

#include "storage/records/Frame.h"

#include <openssl/evp.h>

#include <cstring>
#include <mutex>

namespace Vorel {

namespace {

// Every digest of the process runs under this one lock.
std::mutex& digestMutex() {
    static std::mutex m;
    return m;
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

bool IFingerPrint::makeDigest(uint32_t size, const uint8_t* data) {
    sample_.fill(0);
    digest_.fill(0);
    if (size > 0 && data == nullptr)
        return false;

    uint32_t taken = 0;
    if (size <= sampleLimit) {
        if (size > 0)
            std::memcpy(sample_.data(), data, size);
        taken = size;
    } else {
        const uint32_t step = size / sampleLimit + 1;
        for (uint64_t pos = 0; pos < size; pos += step)
            sample_[taken++] = data[pos];
    }
    std::memcpy(sample_.data() + taken, seed_.data(), seed_.size());

    unsigned int length = 0;
    std::lock_guard<std::mutex> lock(digestMutex());
    if (EVP_Digest(sample_.data(), taken + seed_.size(), digest_.data(), &length, EVP_md5(), nullptr) != 1 ||
        length != digest_.size()) {
        digest_.fill(0);
        return false;
    }
    return true;
}

bool IFingerPrint::sign(uint32_t size, const uint8_t* data, FrameFingerprint& out) {
    if (!makeDigest(size, data))
        return false;
    out.seed = seed_;
    out.digest = digest_;
    seed_ = digest_;
    return true;
}

bool IFingerPrint::verify(uint32_t size, const uint8_t* data, const FrameFingerprint& record) {
    setSeed(&record);
    if (!makeDigest(size, data))
        return false;
    return digest_ == record.digest;
}

IFingerPrint::Verdict IFingerPrint::check(const Frame& frame) {
    if (!frame.hasFingerprint() || (frame.size > 0 && frame.data == nullptr))
        return UNCHECKED;
    setSeed(&frame.fingerprint);
    if (!makeDigest(frame.size, frame.data))
        return UNCHECKED;
    return digest_ == frame.fingerprint.digest ? GOOD : FAILED;
}

} // namespace Vorel
