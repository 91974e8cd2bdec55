// The renderer's picture drawing in every draw mode over arbitrary picture sizes and rectangles, the cell
// fitting over arbitrary areas and pictures, and the sizing and bounds around a frame's decode: nothing
// may write outside a buffer, and every fitted rectangle stays in its cell.
#include "display/CellFit.h"
#include "display/DecodeStep.h"
#include "display/IDDraw.h"
#include "display/PictureArea.h"
#include "fuzz/FuzzInput.h"
#include "media/frame/CellMaskDrawing.h"
#include "media/picture/YuvPicture.h"
#include "platform/Yv12Layout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace Vorel;

using Reader = fuzzing::FuzzInput;

IDDraw& renderer(int mode) {
    static FixedDisplayInfo display(4);
    static std::array<std::unique_ptr<IDDraw>, 11> renderers;
    static constexpr int modes[11] = {1, 2, 4, 8, 0x10, 0x20, 0x40, 0x100, 0x200, 0x400, 0x800};
    const int index = mode % 11;
    auto& r = renderers[static_cast<std::size_t>(index)];
    if (!r) {
        pictureArea().fullScreenWidth = 320;
        pictureArea().fullScreenHeight = 240;
        IDDraw::resetFirstCreationForTest(); // overlay modes take the off-screen path
        r = std::make_unique<IDDraw>(display);
        r->init(nullptr);
        r->createSurfaces(modes[index], false, Rect{0, 0, 320, 240});
    }
    return *r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    const int mode = in.u8();
    const int w = in.u16() % 400, h = in.u16() % 300;
    const Rect dst{in.s16() % 500, in.s16() % 400, in.s16() % 500, in.s16() % 400};
    const Rect src{in.s16() % 500, in.s16() % 400, in.s16() % 500, in.s16() % 400};
    IDDraw& r = renderer(mode);
    r.setInterpolation(in.u8() & 1);
    std::vector<std::uint8_t> picture(yv12Size(w, h) + 1, 0x80);
    r.drawPicture(w > 0 && h > 0 ? picture.data() : nullptr, w, h, dst, src);
    r.present(dst);
    std::vector<std::uint8_t> copy(yv12Size(64, 64));
    r.copyPicture(Rect{dst.left, dst.top, dst.left + 64, dst.top + 64}, copy.data());

    // Fitting: areas 0..4096, pictures 0..65535.
    const Rect cell = Rect::sized(in.u16() % 64, in.u16() % 64, in.u16() % 4097, in.u16() % 4097);
    const int pw = in.u16(), ph = in.u16();
    const Rect fitted = fitCellRect(pw, ph, cell, in.u8() % 6, in.u8() & 1);
    if (!fitted.isEmpty() && !(fitted.intersected(cell) == fitted))
        __builtin_trap();

    // Decode sizing, payload bounds, trim and masks on a picture buffer sized as the pipeline sizes it.
    const int fw = in.u16() % 1024, fh = in.u16() % 1024;
    const std::size_t bytes = decodeBufferBytes(fw, fh);
    if (bytes > std::size_t(maxPictureSide) * maxPictureSide * 2)
        __builtin_trap();
    const std::vector<std::uint8_t> frame(data + std::min(in.at, size), data + size);
    const long offset = payloadOffset(frame.data(), frame.size());
    if (offset > static_cast<long>(frame.size()))
        __builtin_trap();
    if (fw > 1 && fh > 1 && bytes >= yv12Size(fw, fh)) {
        std::vector<std::uint8_t> decoded(bytes, 0x10), trimmed(yv12Size(fw, fh));
        codec::CropRect margins{in.u8(), in.u8(), in.u8(), in.u8()};
        Rect kept;
        if (trimRect(fw, fh, margins, kept))
            resizeYuv420Rect(decoded.data(), fw, fh, fw,
                             PrimRect{kept.left, kept.top, kept.width(), kept.height()}, trimmed.data(), fw,
                             fh, 0, 0, fw, fh, primInterNN);
        codec::drawCellMasks(frame.data(), frame.size(), decoded.data(), fw, fh);
    }
    return 0;
}
