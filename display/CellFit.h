#pragma once

#include "display/Rect.h"

namespace Vorel {

// Fitting a picture into a layout cell. Aspect modes (the OptImageRatio setting): 0 half size, 1 actual size,
// 2 double, 3 quadruple, 4 stretch to the cell, 5 keep the aspect ratio. A field picture (twice its height
// still below its width) counts with double height unless raw. Every result lies inside the cell; a zero
// size or an empty cell gives an empty rectangle.
Rect fitCellRect(int width, int height, const Rect& cell, int mode, bool raw);
Rect fitPictureRect(int height, int width, const Rect& area, bool isFrame);

// The four edges Draw3dRect fills: top and left in the first colour (one pixel short of the far corner),
// right and bottom in the second.
struct Rect3d {
    Rect top, left, right, bottom;
};
Rect3d draw3dRectParts(const Rect& rect);

} // namespace Vorel
