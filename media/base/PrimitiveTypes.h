#pragma once

#include <cstdint>

namespace Vorel {

// Status of every image and signal primitive: 0 on success, negative on error. A null pointer or a size
// below 1 is refused before anything is touched.
enum PrimStatus : int {
    primOk = 0,
    primBadArgErr = -5,
    primSizeErr = -6,
    primNullPtrErr = -8,
    primMemAllocErr = -9,
};

struct PrimSize {
    int width = 0;
    int height = 0;
};

struct PrimRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

enum PrimInterpolation : int {
    primInterNN = 1,     // nearest neighbour
    primInterLinear = 2, // bilinear
};

} // namespace Vorel
