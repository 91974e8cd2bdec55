/*
 * Keeps a password as a flag and an MD5 digest, and compares typed text against it. Setting and
 * matching both hash through digestOf() and wipe their copies afterwards. The flag is independent
 * of the digest: matches() does not look at it, so callers ask isProtected() themselves.
 */
#include "storage/reelcast/PasswordRecord.h"

#include "storage/host/PFileCursor.h"
#include "storage/records/RecordCodec.h"

#include <openssl/crypto.h>

#include <cstring>

namespace Vorel {

using RecordCodec::skipBytes;

namespace {

Md5Digest digestOf(std::string_view text) {
    Md5Context ctx;
    ctx.init();
    ctx.update(text.data(), text.size());
    Md5Digest out;
    ctx.finalize(out.data());
    // The context may still hold bytes of the text; the returned digest is the caller's to wipe.
    wipeSecret(&ctx, sizeof ctx);
    return out;
}

} // namespace

void wipeSecret(void* data, std::size_t length) {
    // A plain memset on memory about to go out of use may be optimized away.
    if (data && length)
        OPENSSL_cleanse(data, length);
}

PasswordRecord::PasswordRecord() : digest(digestOf({})) {}

const char* PasswordRecord::damage() const {
    // A record with its flag set passes with any digest, as there is nothing to compare it with.
    if (!isProtected() && digest != digestOf({}))
        return "it says no password but does not hold the digest of an empty one";
    return nullptr;
}

void PasswordRecord::setDigest(std::string_view text) {
    Md5Digest d = digestOf(text);
    digest = d;
    wipeSecret(d.data(), d.size());
}

bool PasswordRecord::matches(std::string_view text) const {
    Md5Digest d = digestOf(text);
    const bool equal = CRYPTO_memcmp(d.data(), digest.data(), d.size()) == 0;
    wipeSecret(d.data(), d.size());
    return equal;
}

void PasswordRecord::encode(uint8_t out[recordSize]) const {
    std::memset(out, 0, recordSize);
    out[0] = isSet;
    std::memcpy(out + 1, digest.data(), digest.size());
}

void PasswordRecord::decode(const uint8_t in[recordSize]) {
    isSet = in[0];
    std::memcpy(digest.data(), in + 1, digest.size());
}

bool PasswordRecord::write(PFileCursor& cursor, uint32_t flags) const {
    uint8_t buf[recordSize];
    encode(buf);
    // Writes 17 bytes and skips 15, so the cursor still ends 32 bytes on.
    return cursor.write(buf, storedFields, flags) && skipBytes(cursor, recordSize - storedFields);
}

bool PasswordRecord::read(PFileCursor& cursor) {
    return RecordCodec::readRecord(*this, cursor);
}

} // namespace Vorel
