#pragma once
// Paints the cells a recorder marked in a frame's cell mask black in the decoded 4:2:0 picture (YV12 order,
// rows packed), so the marked areas never show.

#include "media/frame/RecorderFrameHeader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vorel::codec {

// The recorders' standard sizes up to 704 x 576: 8- or 16-pixel cells, with the column and row tables that
// stretch 40 x 30 cells over 352/704 and 288/576. Heights other than 240, 288, 480 and 576 draw nothing.
void drawCellMaskGrid(const CellMask& mask, std::uint8_t* picture, int width, int height);
// Larger pictures: 40 x 30 cells of width / 40 by height / 30 pixels.
void drawCellMaskLarge(const CellMask& mask, std::uint8_t* picture, int width, int height);
// Every cell mask the frame's recorder header carries, drawn with the grid for pictures up to 704 x 576 and
// the large cells above. Returns the number of masks drawn. Every rectangle is clipped to the picture.
int drawCellMasks(const std::uint8_t* frameData, std::size_t frameSize, std::uint8_t* picture, int width,
                  int height);
// The same for masks already read from the header (codec::FrameFacts::cellMasks).
int drawCellMasks(const std::vector<CellMask>& masks, std::uint8_t* picture, int width, int height);

} // namespace Vorel::codec
