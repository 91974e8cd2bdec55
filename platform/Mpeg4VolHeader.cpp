/*
 * Scans a byte buffer for a start code 00 00 01 20 to 00 00 01 2F and reads the bits after it up
 * to the picture size. The fields have no fixed positions, since earlier flags decide which later
 * ones exist, so parseLayer must consume each in order even when its value is dropped. The result
 * is built in a local header and copied out only on success, so a failed parse leaves the caller's
 * object as it was.
 */
#include "platform/Mpeg4VolHeader.h"

namespace Vorel::codec {

namespace {

// Most significant bit first; reading past the end sets the failure flag and yields zeros.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t length) : data_(data), bits_(length * 8) {}
    // Missing bits shift in as zeros and pos_ stays at the end, so a caller may read on and test
    // failed() once. A marker past the end reads as 0 and therefore fails.
    uint32_t read(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            v <<= 1;
            if (pos_ >= bits_) {
                failed_ = true;
                continue;
            }
            // Bit position 10, for example, is byte 1, shifted right by 5.
            v |= (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u;
            ++pos_;
        }
        return v;
    }
    bool marker() { return read(1) == 1; }
    bool failed() const { return failed_; }

private:
    const uint8_t* data_;
    size_t bits_;
    size_t pos_ = 0;
    bool failed_ = false;
};

bool parseLayer(BitReader& br, Mpeg4VolHeader& out) {
    br.read(1); // random_accessible_vol
    const int type = static_cast<int>(br.read(8));
    int verid = 1;
    if (br.read(1)) { // is_object_layer_identifier
        verid = static_cast<int>(br.read(4));
        br.read(3); // priority
    }
    if (br.read(4) == 15) // aspect_ratio_info: extended PAR
        br.read(16);
    if (br.read(1)) {     // vol_control_parameters
        br.read(2);       // chroma_format
        br.read(1);       // low_delay
        if (br.read(1)) { // vbv_parameters
            br.read(15);
            if (!br.marker())
                return false;
            br.read(15);
            if (!br.marker())
                return false;
            br.read(15);
            if (!br.marker())
                return false;
            br.read(3);
            br.read(11);
            if (!br.marker())
                return false;
            br.read(15);
            if (!br.marker())
                return false;
        }
    }
    const uint32_t shape = br.read(2);
    if (shape == 3 && verid != 1)
        br.read(4); // video_object_layer_shape_extension
    if (!br.marker())
        return false;
    const uint32_t resolution = br.read(16);
    if (!br.marker() || resolution == 0)
        return false;
    if (br.read(1)) { // fixed_vop_rate
        // The field is as wide as the resolution needs, at least one bit: 30 gives 5 bits, 1 gives
        // 1 bit.
        int bits = 1;
        while ((1u << bits) < resolution)
            ++bits;
        br.read(bits);
    }
    int width = 0, height = 0;
    if (shape == 0) { // rectangular
        if (!br.marker())
            return false;
        width = static_cast<int>(br.read(13));
        if (!br.marker())
            return false;
        height = static_cast<int>(br.read(13));
        if (!br.marker())
            return false;
    }
    // Without a rectangular size no marker follows the last fields, so a header cut short there is
    // caught only here.
    if (br.failed())
        return false;
    out.objectType = type;
    out.width = width;
    out.height = height;
    return true;
}

} // namespace

bool Mpeg4VolHeader::parse(const uint8_t* data, size_t length) {
    if (!data)
        return false;
    // Adding to i instead of subtracting from length keeps a buffer under 4 bytes from wrapping
    // the unsigned bound.
    for (size_t i = 0; i + 4 <= length; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || (data[i + 3] & 0xF0) != 0x20)
            continue;
        BitReader br(data + i + 4, length - i - 4);
        Mpeg4VolHeader h;
        // The first start code decides: when its header fails, later ones are not tried.
        if (!parseLayer(br, h))
            return false;
        *this = h;
        return true;
    }
    return false;
}

} // namespace Vorel::codec
