// The picture decoder over arbitrary data at every size code the adapter can hand it: no read or write
// outside the input or the pictures, bounded time per input.
#include "media/h263/H263Decoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct Size {
    int32_t width;
    int32_t height;
};

// The adapter's size codes, the header-chosen size (0 x 0) and sizes that are not supported.
constexpr Size kSizes[] = {
    {160, 128}, {320, 240},       {640, 480}, {640, 240}, {320, 224}, {640, 224}, {640, 448},
    {320, 256}, {640, 256},       {640, 512}, {176, 128}, {352, 240}, {704, 240}, {704, 480},
    {176, 144}, {352, 288},       {704, 288}, {704, 576}, {672, 224}, {672, 256}, {336, 224},
    {336, 256}, {0xFFFF, 0xFFFF}, {672, 448}, {0, 0},     {90, 60},   {8, 8},     {17, 33},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Vorel::codec;
    if (size < 2)
        return 0;
    const Size s = kSizes[data[0] % (sizeof kSizes / sizeof kSizes[0])];
    const int pictures = 1 + (data[1] & 3);
    // The rest is split into that many pictures, each copied so the sanitizers see its exact end.
    const uint8_t* body = data + 2;
    const size_t left = size - 2;
    H263Decoder dec;
    dec.open();
    for (int k = 0; k < pictures; ++k) {
        const size_t from = left * size_t(k) / size_t(pictures);
        const size_t to = left * size_t(k + 1) / size_t(pictures);
        std::vector<uint8_t> pic(body + from, body + to);
        dec.setRequestedSize(s.width, s.height);
        const int status = dec.decode(pic.empty() ? nullptr : pic.data(), int32_t(pic.size()));
        if (status == kH263Ok && dec.pictureCount() > 0) {
            H263Planes p;
            dec.planes(p);
            const size_t luma = size_t(dec.width()) * size_t(dec.height());
            volatile uint8_t sink = p.y[luma - 1];
            sink = p.u[size_t(dec.width() / 2) * size_t(dec.height() / 2) - 1];
            (void)sink;
        }
    }
    return 0;
}
