// Bit reader of the picture decoder: most significant bit first, through a 64-bit window. Past the end
// of the data it reads the byte triple 00 00 FC over and over, which looks like a start code of group 31
// followed by ones and so ends any picture; it never touches memory beyond the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Vorel::codec {

class H263BitReader {
public:
    void reset(const uint8_t* data, size_t size) {
        data_ = data;
        size_ = data == nullptr ? 0 : size;
        next_ = 0;
        cache_ = 0;
        count_ = 0;
        consumed_ = 0;
        refill();
    }

    /// The next n bits (1 to 32) without consuming them.
    uint32_t peek(int n) {
        if (count_ < 32)
            refill();
        return uint32_t(cache_ >> (64 - n));
    }
    void skip(int n) {
        if (count_ < n)
            refill();
        cache_ <<= n;
        count_ -= n;
        consumed_ += size_t(n);
    }
    uint32_t read(int n) {
        const uint32_t v = peek(n);
        skip(n);
        return v;
    }
    uint32_t bit() { return read(1); }

    /// Bits consumed since reset.
    size_t position() const { return consumed_; }
    /// True once the reader has consumed more than `slack` bits past the end of the data.
    bool beyondEnd(size_t slack) const { return consumed_ > size_ * 8 + slack; }

private:
    uint8_t byteAt(size_t i) const {
        static constexpr uint8_t kPattern[3] = {0x00, 0x00, 0xFC};
        return i < size_ ? data_[i] : kPattern[(i - size_) % 3];
    }

    void refill() {
        if (next_ + 8 <= size_) {
            uint64_t v;
            std::memcpy(&v, data_ + next_, 8);
            v = __builtin_bswap64(v);
            cache_ |= v >> count_;
            const int take = (64 - count_) >> 3;
            next_ += size_t(take);
            count_ += take * 8;
            return;
        }
        while (count_ <= 56) {
            cache_ |= uint64_t(byteAt(next_++)) << (56 - count_);
            count_ += 8;
        }
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t next_ = 0;
    uint64_t cache_ = 0;
    int count_ = 0;
    size_t consumed_ = 0;
};

} // namespace Vorel::codec
