#pragma once

// A growable in-memory byte stream. Reads never pass the highest position written; growth goes in
// steps of the initial capacity up to an optional maximum.

#include "foundation/v5/V5Stream.h"

#include <cstdint>
#include <memory>

namespace Vorel {

class V5MemoryStream : public V5Stream {
public:
    // Largest data length that read(V5Stream&) and load() accept from serialised data.
    static constexpr uint32_t maxLoadedSize = 256u << 20;

    V5MemoryStream() = default;
    ~V5MemoryStream() override = default;

    // Allocates capacity bytes and empties the stream; the growth step becomes capacity. maximum 0
    // means no maximum.
    void init(uint32_t capacity, bool growable, uint32_t maximum);

    bool isOpen() const override { return buffer_ != nullptr; }
    uint32_t size() const override { return size_; }
    uint32_t tell() const override { return position_; }
    void seek(uint32_t position) override { position_ = position; }
    void read(void* destination, uint32_t count) override;
    void write(const void* source, uint32_t count) override;
    void fill(uint8_t byte, uint32_t count) override;
    void reset() override;
    virtual void advance(uint32_t count);

    using V5Stream::read;
    using V5Stream::write;
    void save(V5Archive& archive) const override;
    void load(V5Archive& archive) override;
    void write(V5Stream& stream) const override;
    void read(V5Stream& stream) override;

    uint32_t capacity() const { return capacity_; }
    uint32_t growthStep() const { return step_; }
    const uint8_t* data() const { return buffer_.get(); }

private:
    void reallocIfNeeded(uint64_t needed);
    // Makes room for exactly length bytes of loaded data.
    void prepareLoad(uint32_t length, const char* where);

    std::unique_ptr<uint8_t[]> buffer_;
    uint32_t capacity_ = 0;
    uint32_t size_ = 0;
    uint32_t position_ = 0;
    uint32_t step_ = 0;
    bool growable_ = false;
    uint32_t maximum_ = 0;
};

} // namespace Vorel
