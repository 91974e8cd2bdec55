/*
 * Hands out one shared PictureArea, built when first asked for.
 */
#include "display/PictureArea.h"

namespace Vorel {

PictureArea& pictureArea() {
    static PictureArea area;
    return area;
}

} // namespace Vorel
