// Abstract interface of the ML-JPEG picture decoder. Construction fills the two clipping tables that
// the inverse transform and the reconstruction index from -1024 to 1023.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Vorel::codec {

/// Plane pointers of a decoded picture, Y then U then V (in memory U lies after V: the picture is YV12).
struct H263Planes {
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
};

/// Status codes of the picture decoder: 0 or one of these positive codes, never an exception. A bad
/// macroblock is no failure: decoding resynchronises at the next start code, the status stays 0 and
/// H263Decoder::hadError() tells. Adapters turn any other status into false.
enum H263Status : int {
    kH263Ok = 0,
    kH263HeaderError = 1, // also: picture size not supported
    kH263OutOfMemory = 2,
    kH263NotOpen = 3,
    kH263AlreadyOpen = 4,
};

class H263DecoderBase {
public:
    static constexpr int kClipOffset = 1024;
    static constexpr int kClipEntries = 2048;

    virtual ~H263DecoderBase() = default;

    virtual int open() = 0;
    virtual int decode(const uint8_t* data, int32_t length) = 0;
    virtual int close() = 0;
    virtual void planes(H263Planes& out) const = 0;
    virtual int32_t returnOne() const { return 1; }
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;

protected:
    H263DecoderBase();

    /// Clamps v (any int) into the table range, then looks up -256..255.
    int16_t clipSigned(int v) const { return clipSigned_[size_t(clampIndex(v))]; }
    /// Clamps v into the table range, then looks up 0..255.
    uint8_t clipPixel(int v) const { return clipPixel_[size_t(clampIndex(v))]; }

    std::array<int16_t, kClipEntries> clipSigned_{};
    std::array<uint8_t, kClipEntries> clipPixel_{};

private:
    static int clampIndex(int v) {
        v += kClipOffset;
        return v < 0 ? 0 : v >= kClipEntries ? kClipEntries - 1 : v;
    }
};

} // namespace Vorel::codec
