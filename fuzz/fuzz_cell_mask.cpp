// Cell masks over pictures of any size: drawing stays inside the picture's three planes.
#include "media/frame/CellMaskDrawing.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Vorel::codec;
    if (size < 4)
        return 0;
    // Sizes near the recorders' standard ones and anything up to 1023 x 1023.
    static const int widths[] = {160, 176, 200, 320, 352, 360, 640, 704, 720, 722};
    static const int heights[] = {120, 144, 240, 288, 480, 576, 578, 600};
    const int w = data[0] & 0x80 ? widths[data[1] % 10] : ((data[0] << 8 | data[1]) & 0x3FF);
    const int h = data[2] & 0x80 ? heights[data[3] % 8] : ((data[2] << 8 | data[3]) & 0x3FF);
    CellMask mask{};
    std::memcpy(mask.data(), data + 4, std::min<size_t>(kCellMaskBytes, size - 4));
    std::vector<uint8_t> picture(size_t(w) * h + 2 * size_t(w / 2) * (h / 2), 1);
    drawCellMaskGrid(mask, picture.data(), w, h);
    drawCellMaskLarge(mask, picture.data(), w, h);
    // Also through a frame header carrying the mask.
    std::vector<uint8_t> frame(32, 0);
    frame[0] = 0x15, frame[1] = 0x1D, frame[2] = 0xFF, frame[3] = 0xFF, frame[4] = 32, frame[7] = 0x01;
    std::memcpy(&frame[8], "UVOB", 4);
    frame[28] = 1;
    const size_t n = std::min<size_t>(size - 4, 400);
    const uint8_t entry[6] = {1, 0, 0, 6, uint8_t(n), uint8_t(n >> 8)};
    frame.insert(frame.end(), entry, entry + 6);
    frame.insert(frame.end(), data + 4, data + 4 + n);
    drawCellMasks(frame.data(), frame.size(), picture.data(), w, h);
    return 0;
}
