#pragma once
// The 32-byte password record of a Reelcast image: whether the export is protected and the MD5 of its
// password. The password gates the player's window; it encrypts nothing.

#include "foundation/Md5.h"

#include <cstdint>
#include <string_view>

namespace Vorel {

class PFileCursor;

struct PasswordRecord {
    static constexpr uint32_t recordSize = 32;
    static constexpr uint32_t storedFields = 17; // the 15 bytes after them are left as they are
    static constexpr uint32_t maxLength = 15;

    uint8_t isSet = 0;
    Md5Digest digest{};

    // Not set; the digest is that of the empty text.
    PasswordRecord();

    // Any non-zero flag counts: records of other writers may store a value other than 1.
    bool isProtected() const { return isSet != 0; }
    // Why the record is not one an export writes, in plain words; null when it is. Without a password an
    // export stores the digest of the empty text: a record that says none but holds another digest (zeros
    // read where a damaged bank count moved it, a protected record's flag cleared) is damage, which would
    // otherwise play a protected clip without asking.
    const char* damage() const;
    // digest = MD5 of the text's bytes; the caller sets isSet. Working copies are wiped.
    void setDigest(std::string_view text);
    // The MD5 of the text equals the digest, compared in constant time. Working copies are wiped.
    bool matches(std::string_view text) const;

    // The whole 32-byte record, reserved bytes as zeros / ignored.
    void encode(uint8_t out[recordSize]) const;
    void decode(const uint8_t in[recordSize]);
    // Writes the stored fields and moves over the reserved bytes without writing them.
    bool write(PFileCursor& cursor, uint32_t flags = 0) const;
    bool read(PFileCursor& cursor);
};

// Overwrites memory in a way the compiler keeps (for typed passwords and their digests).
void wipeSecret(void* data, std::size_t length);

} // namespace Vorel
