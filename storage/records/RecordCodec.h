#pragma once
// Field helpers shared by the fixed-size record codecs: little-endian integers through a memory stream, and
// skipping over bytes at a cursor.

#include "foundation/MemoryStream.h"
#include "storage/host/PFileCursor.h"

#include <bit>
#include <cstdint>

namespace Vorel::RecordCodec {

static_assert(std::endian::native == std::endian::little, "records are stored in host order, little-endian");

inline void putU8(Stream& s, uint8_t v) {
    s.write(&v, 1);
}
inline void putU16(Stream& s, uint16_t v) {
    s.write(&v, 2);
}
inline void putU32(Stream& s, uint32_t v) {
    s.write(&v, 4);
}

inline uint8_t getU8(Stream& s) {
    uint8_t v = 0;
    s.read(&v, 1);
    return v;
}
inline uint16_t getU16(Stream& s) {
    uint16_t v = 0;
    s.read(&v, 2);
    return v;
}
inline uint32_t getU32(Stream& s) {
    uint32_t v = 0;
    s.read(&v, 4);
    return v;
}

// Moves the cursor n bytes on without transferring them; the position may end exactly at the window's end
// (a record that fills its window). False with error 6, position kept, when the bytes are not all there.
bool skipBytes(PFileCursor& cursor, uint64_t n);

// A record codec either works on its bytes (encode(out) / decode(in)) or on a stream over them
// (serialize / deserialize); these two helpers take either form, so each record's read and write is
// one call. Size is the record's stored size (its recordSize unless given).

// Encodes a record into its stored size and writes it at the cursor in one call.
template <class Record, uint32_t Size = Record::recordSize>
bool writeRecord(const Record& record, PFileCursor& cursor, uint32_t flags) {
    uint8_t buf[Size];
    if constexpr (requires(uint8_t * out) { record.encode(out); }) {
        record.encode(buf);
    } else {
        MemoryStream s(buf, sizeof buf);
        record.serialize(s);
    }
    return cursor.write(buf, sizeof buf, flags);
}

// Reads a record's stored bytes at the cursor in one call and decodes them; false when the read failed
// (the record is then left as it was).
template <class Record, uint32_t Size = Record::recordSize>
bool readRecord(Record& record, PFileCursor& cursor) {
    uint8_t buf[Size];
    if (!cursor.read(buf, sizeof buf, 0))
        return false;
    if constexpr (requires(const uint8_t* in) { record.decode(in); }) {
        record.decode(buf);
    } else {
        MemoryStream s(buf, sizeof buf);
        record.deserialize(s);
    }
    return true;
}

} // namespace Vorel::RecordCodec
