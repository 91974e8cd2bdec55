/*
 * Carries a failure as a message plus an integer code, with subclasses that add the checked range
 * or the requested size. Code that holds only a base reference still reaches those extras, because
 * clone copies the actual type, toString prints them and detail points at them. Both subclasses
 * pass 0 as their code, so the class and not the code tells them apart.
 */
#pragma once

// The exceptions of the base library's strings, streams and archive.

#include "foundation/v5/V5Object.h"
#include "foundation/v5/V5String.h"

#include <cstdint>

namespace Vorel {

class V5Exception : public V5Object {
public:
    V5Exception() = default;
    V5Exception(V5String message, int code) : message_(std::move(message)), code_(code) {}
    V5Exception(const V5Exception& other) = default;
    V5Exception& operator=(const V5Exception& other) = default;
    ~V5Exception() override = default;

    const V5String& message() const { return message_; }
    int code() const { return code_; }
    // The subclass's extra values; each copy answers its own.
    virtual const void* detail() const { return nullptr; }

    std::unique_ptr<V5Object> clone() const override;
    void save(V5Archive& archive) const override;
    void load(V5Archive& archive) override;
    void write(V5Stream& stream) const override;
    void read(V5Stream& stream) override;
    V5String toString() const override;

private:
    V5String message_;
    int code_ = 0;
};

class V5RangeException : public V5Exception {
public:
    // min and max are the allowed ends and value is what was asked for; a read up to byte 12 of a
    // 10-byte stream holds 0, 9 and 12.
    struct Range {
        int min;
        int max;
        int value;
    };

    V5RangeException(V5String message, Range range) : V5Exception(std::move(message), 0), range_(range) {}
    // Range check values may be wider than the int fields; they are clamped into them.
    static V5RangeException make(V5String message, int64_t min, int64_t max, int64_t value);

    const Range& range() const { return range_; }
    // Points into this object, so the pointer must not outlive the exception it was taken from.
    const void* detail() const override { return &range_; }
    std::unique_ptr<V5Object> clone() const override;
    V5String toString() const override;

private:
    Range range_;
};

class V5BadAllocException : public V5Exception {
public:
    V5BadAllocException(V5String message, uint32_t allocSize)
        : V5Exception(std::move(message), 0), allocSize_(allocSize) {}

    uint32_t allocSize() const { return allocSize_; }
    // Points at a uint32_t, whereas V5RangeException answers with a Range, so a caller must know
    // the class before casting.
    const void* detail() const override { return &allocSize_; }
    std::unique_ptr<V5Object> clone() const override;
    V5String toString() const override;

private:
    uint32_t allocSize_;
};

} // namespace Vorel
