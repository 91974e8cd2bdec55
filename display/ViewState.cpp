/*
 * Holds the single shared ViewState, built on the first call.
 */
#include "display/ViewState.h"

namespace Vorel {

ViewState& viewState() {
    static ViewState state;
    return state;
}

} // namespace Vorel
