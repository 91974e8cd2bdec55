/*
 * Blackens the marked cells of a 40 x 30 mask in a decoded planar picture. drawCellMasks picks the
 * layout from the picture size: a grid with table-built cell edges for the recorders' standard
 * sizes, or an even division for larger pictures. Both layouts hand pixel rectangles to
 * paintBlack, which clips them and covers all three planes, so the layouts need no bounds checks
 * of their own.
 */
#include "media/frame/CellMaskDrawing.h"

#include <algorithm>
#include <cstring>

namespace Vorel::codec {

namespace {

constexpr int kColumns = 40;
constexpr int kRows = 30;
// Extra pixels per 8-pixel cell. Sixteen columns gain 2, so 40 x 8 + 32 = 352.
constexpr std::uint8_t kColumnExtra[kColumns] = {0, 2, 0, 2, 0, 2, 0, 0, 2, 0, 2, 0, 0, 2, 0, 2, 0, 2, 0, 0,
                                                 2, 0, 0, 2, 0, 2, 0, 0, 2, 0, 2, 0, 0, 2, 0, 2, 0, 0, 2, 0};
// Twenty-four rows gain 2, so 30 x 8 + 48 = 288.
constexpr std::uint8_t kRowExtra[kRows] = {2, 0, 2, 2, 2, 2, 0, 2, 2, 2, 2, 0, 2, 2, 2,
                                           2, 0, 2, 2, 2, 2, 0, 2, 2, 2, 2, 0, 2, 2, 2};

// A row takes 5 bytes with its leftmost cell in the highest bit: row 2, column 9 is bit 6 of byte
// 11.
bool cellSet(const CellMask& mask, int row, int column) {
    return (mask[static_cast<std::size_t>(row * 5 + column / 8)] >> (7 - column % 8)) & 1;
}

// Black (Y 0, U and V 128) over [x0, x1) x [y0, y1), clipped to the picture.
void paintBlack(std::uint8_t* picture, int width, int height, int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width);
    y1 = std::min(y1, height);
    if (x0 >= x1 || y0 >= y1)
        return;
    const std::size_t w = static_cast<std::size_t>(width);
    for (int y = y0; y < y1; ++y)
        std::memset(picture + static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x0), 0,
                    static_cast<std::size_t>(x1 - x0));
    const int cw = width / 2;
    const int ch = height / 2;
    const int cx0 = x0 / 2;
    // The end rounds up while the start rounds down, so a chroma sample shared with a neighbouring
    // pixel is blackened too: x 3 to 5 covers chroma 1 to 3. The limit cw matters for odd widths,
    // whose last column has no chroma sample.
    const int cx1 = std::min((x1 + 1) / 2, cw);
    const int cy0 = y0 / 2;
    const int cy1 = std::min((y1 + 1) / 2, ch);
    if (cx0 >= cx1 || cy0 >= cy1)
        return;
    const std::size_t plane = static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch);
    // YV12 stores V directly after Y, and U after V.
    std::uint8_t* v = picture + w * static_cast<std::size_t>(height);
    std::uint8_t* u = v + plane;
    for (int y = cy0; y < cy1; ++y) {
        const std::size_t at =
            static_cast<std::size_t>(y) * static_cast<std::size_t>(cw) + static_cast<std::size_t>(cx0);
        std::memset(v + at, 128, static_cast<std::size_t>(cx1 - cx0));
        std::memset(u + at, 128, static_cast<std::size_t>(cx1 - cx0));
    }
}

} // namespace

void drawCellMaskGrid(const CellMask& mask, std::uint8_t* picture, int width, int height) {
    if (picture == nullptr || width <= 0 || height <= 0)
        return;
    const int cellWidth = (width == 640 || width == 704) ? 16 : 8;
    int cellHeight;
    if (height == 240 || height == 288)
        cellHeight = 8;
    else if (height == 480 || height == 576)
        cellHeight = 16;
    else
        return;
    const bool stretchColumns = width == 352 || width == 360 || width == 704;
    const bool stretchRows = height == 288 || height == 576;

    int left[kColumns + 1];
    left[0] = 0;
    // Edges are running sums, so neighbouring cells share an edge and leave no gap. At width 352
    // they begin 0, 8, 18; at 704 both the cell and its extra double, giving 0, 16, 36.
    for (int c = 0; c < kColumns; ++c)
        left[c + 1] = left[c] + cellWidth + (stretchColumns ? kColumnExtra[c] * (cellWidth / 8) : 0);

    int top = 0;
    for (int r = 0; r < kRows; ++r) {
        const int bottom = top + cellHeight + (stretchRows ? kRowExtra[r] * (cellHeight / 8) : 0);
        for (int c = 0; c < kColumns;) {
            if (!cellSet(mask, r, c)) {
                ++c;
                continue;
            }
            // Adjacent marked cells are painted as one rectangle: columns 2 to 4 span left[2] to
            // left[5]. This is why left has one entry more than there are columns.
            int last = c;
            while (last + 1 < kColumns && cellSet(mask, r, last + 1))
                ++last;
            paintBlack(picture, width, height, left[c], top, left[last + 1], bottom);
            c = last + 1;
        }
        top = bottom;
    }
}

void drawCellMaskLarge(const CellMask& mask, std::uint8_t* picture, int width, int height) {
    if (picture == nullptr || width <= 0 || height <= 0)
        return;
    const int cellWidth = width / kColumns;
    const int cellHeight = height / kRows;
    for (int r = 0; r < kRows; ++r) {
        for (int b = 0; b < 5; ++b) {
            // An empty byte rules out eight cells at once.
            if (mask[static_cast<std::size_t>(r * 5 + b)] == 0)
                continue;
            for (int c = b * 8; c < b * 8 + 8; ++c) {
                if (!cellSet(mask, r, c))
                    continue;
                // Multiplying before dividing keeps rounding from adding up: at width 1366, column
                // 39 starts at 1331, where 39 cells of 34 would give 1326.
                const int x = c * width / kColumns;
                const int y = r * height / kRows;
                paintBlack(picture, width, height, x, y, x + cellWidth, y + cellHeight);
            }
        }
    }
}

int drawCellMasks(const std::uint8_t* frameData, std::size_t frameSize, std::uint8_t* picture, int width,
                  int height) {
    if (picture == nullptr || width <= 0 || height <= 0)
        return 0;
    // Both limits must hold: a 720 x 576 picture takes the large layout, with cells of 18 x 19.
    const bool grid = width <= 704 && height <= 576;
    return forEachCellMask(frameData, frameSize, [&](const CellMask& mask) {
        if (grid)
            drawCellMaskGrid(mask, picture, width, height);
        else
            drawCellMaskLarge(mask, picture, width, height);
    });
}

int drawCellMasks(const std::vector<CellMask>& masks, std::uint8_t* picture, int width, int height) {
    if (picture == nullptr || width <= 0 || height <= 0)
        return 0;
    const bool grid = width <= 704 && height <= 576;
    for (const CellMask& mask : masks) {
        if (grid)
            drawCellMaskGrid(mask, picture, width, height);
        else
            drawCellMaskLarge(mask, picture, width, height);
    }
    return int(masks.size());
}

} // namespace Vorel::codec
