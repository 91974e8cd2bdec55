// Bit reader of the picture decoder: most significant bit first, through a 64-bit window refilled eight
// bytes at a time. Past the end of the data it reads the byte triple 00 00 FC over and over, which looks
// like a start code of group 31 followed by ones and so ends any picture; it never touches memory beyond
// the input. Its state is plain values, so a copy kept in a local stays in registers through a hot loop.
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
    }
    /// Drops n bits already seen by a peek of at least n.
    void consume(int n) {
        cache_ <<= n;
        count_ -= n;
    }
    uint32_t read(int n) {
        const uint32_t v = peek(n);
        skip(n);
        return v;
    }
    uint32_t bit() { return read(1); }

    /// Bits consumed since reset: the bytes loaded less the bits still in the window.
    size_t position() const { return next_ * 8 - size_t(count_); }
    /// True once the reader has consumed more than `slack` bits past the end of the data.
    bool beyondEnd(size_t slack) const { return position() > size_ * 8 + slack; }

private:
    struct Window {
        uint64_t cache;
        uint32_t loaded; // bytes loaded by the call
        int32_t count;
    };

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
        const Window w = refillTail(data_, size_, next_, cache_, count_);
        cache_ = w.cache;
        next_ += w.loaded;
        count_ = w.count;
    }

    // The last bytes and the pattern after them, one byte at a time; out of line, with its arguments
    // and result in registers, so that the rare path costs the hot loops neither code nor registers.
    [[gnu::noinline, gnu::cold]] static Window refillTail(const uint8_t* data, size_t size, size_t next,
                                                          uint64_t cache, int count) {
        static constexpr uint8_t kPattern[3] = {0x00, 0x00, 0xFC};
        Window w{cache, 0, count};
        for (; w.count <= 56; ++w.loaded, w.count += 8) {
            const size_t at = next + w.loaded;
            const uint8_t b = at < size ? data[at] : kPattern[(at - size) % 3];
            w.cache |= uint64_t(b) << (56 - w.count);
        }
        return w;
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t next_ = 0;
    uint64_t cache_ = 0;
    int count_ = 0;
};

} // namespace Vorel::codec
