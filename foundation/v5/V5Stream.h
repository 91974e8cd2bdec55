#pragma once

// Abstract byte stream of the base library, with a byte order for its integer helpers.

#include "foundation/v5/V5Object.h"

#include <cstdint>

namespace Vorel {

class V5Stream : public V5Object {
public:
    enum ByteOrder : uint8_t { littleEndian = 0, bigEndian = 1 };

    ~V5Stream() override = default;

    virtual bool isOpen() const = 0;
    virtual uint32_t size() const = 0;
    virtual uint32_t tell() const = 0;
    virtual void seek(uint32_t position) = 0;
    virtual void read(void* destination, uint32_t count) = 0;
    virtual void write(const void* source, uint32_t count) = 0;
    virtual void fill(uint8_t byte, uint32_t count) = 0;
    virtual void reset() = 0;

    // The object forms (serialising a stream object into another stream) stay visible.
    using V5Object::read;
    using V5Object::write;

    uint8_t readU8();
    void writeU8(uint8_t v);
    uint16_t readU16();
    void writeU16(uint16_t v);
    uint32_t readU32();
    void writeU32(uint32_t v);

    ByteOrder byteOrder() const { return byteOrder_; }
    bool swaps() const { return swap_; }
    // Bytes between the position and the end of the data.
    uint32_t remaining() const { return tell() < size() ? size() - tell() : 0; }

protected:
    explicit V5Stream(ByteOrder order = littleEndian);
    V5Stream(const V5Stream&) = default;
    V5Stream& operator=(const V5Stream&) = default;

    int mark_ = 0;

private:
    ByteOrder byteOrder_;
    bool swap_;
};

} // namespace Vorel
