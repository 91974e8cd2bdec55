// The steps around one frame's decode as the video thread runs them, with an adapter that decodes to a
// size of the input's choosing (or claims one it did not decode): payload offset, buffer sizing and the
// one growth, trim and cell masks. Nothing may read or write outside the picture buffers.
#include "display/DecodeStep.h"
#include "fuzz/FuzzInput.h"
#include "media/codecs/DecodeRequest.h"
#include "media/codecs/DrVideoDecoder.h"
#include "media/frame/CellMaskDrawing.h"
#include "platform/Yv12Layout.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace Vorel;

using Reader = fuzzing::FuzzInput;

// Decodes to streamWidth x streamHeight when it fits, refusing with that size written back otherwise;
// a lying adapter reports success and a size without looking at the capacity.
class SizedAdapter : public codec::DrVideoDecoder {
public:
    SizedAdapter(int w, int h, bool lying, bool learnsLarger)
        : DrVideoDecoder(1), w_(w), h_(h), lying_(lying), larger_(learnsLarger) {}
    bool resetChannel(int32_t) override { return true; }
    void closeChannel(int32_t) override {}
    bool decode(codec::DecodeRequest& r) override {
        // A stream whose size changes between the two attempts.
        const int w = larger_ && attempts_++ > 0 ? w_ * 2 : w_;
        r.width = static_cast<std::uint16_t>(w);
        r.height = static_cast<std::uint16_t>(h_);
        if (lying_)
            return true;
        const std::size_t bytes = yv12Size(w, h_);
        if (bytes > r.outputCapacity || w == 0 || h_ == 0)
            return false;
        std::memset(r.output, 0x40, bytes);
        return true;
    }

private:
    int w_, h_;
    bool lying_, larger_;
    int attempts_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    const int flags = in.u8();
    const int announcedW = (flags & 1) ? 0xFFFF : in.u16() % 800;
    const int announcedH = (flags & 1) ? 0xFFFF : in.u16() % 800;
    const bool lying = flags & 2;
    const int streamW = lying ? in.u16() : in.u16() % 900;
    const int streamH = lying ? in.u16() : in.u16() % 900;
    const codec::CropRect margins{in.u8() * 4, in.u8() * 4, in.u8() * 4, in.u8() * 4};
    // The rest is the frame as stored: perhaps a recorder header with cell masks, then the payload.
    const std::vector<std::uint8_t> frame(data + std::min(in.at, size), data + size);

    const long offset = payloadOffset(frame.data(), frame.size());
    if (offset < 0 || static_cast<std::size_t>(offset) >= frame.size())
        return 0; // drawn as a failed decode
    codec::DecodeRequest request;
    request.data = frame.data() + offset;
    request.length = static_cast<std::int32_t>(frame.size() - static_cast<std::size_t>(offset));
    request.width = static_cast<std::uint16_t>(announcedW);
    request.height = static_cast<std::uint16_t>(announcedH);

    SizedAdapter adapter(streamW, streamH, lying, flags & 4);
    PictureBytes picture;
    std::vector<std::uint8_t> work;
    if (!decodeGrowingOnce(adapter, request, picture))
        return 0;
    // Exact sizes, so that the address sanitizer sees any step past the picture.
    picture.shrink_to_fit();
    const int w = request.width, h = request.height;
    if (yv12Size(w, h) > picture.size())
        __builtin_trap();
    if (flags & 8)
        trimPicture(picture, w, h, margins, work);
    codec::drawCellMasks(frame.data(), frame.size(), picture.data(), w, h);
    return 0;
}
