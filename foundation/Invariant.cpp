/*
 * Prints the broken condition and its place to stderr, flushed so the message survives the abort.
 */
#include "foundation/Invariant.h"

#include <cstdio>
#include <cstdlib>

namespace Vorel {

void invariantFailed(const char* condition, const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s (%s)\n", file, line, what, condition);
    std::fflush(stderr);
    std::abort();
}

} // namespace Vorel
