#pragma once
// Debug checks of the invariants that headers state. They are compiled where REEL_INVARIANTS is 1 (the
// sanitizer and fuzz builds) and cost nothing elsewhere. A failed check prints what broke and where, then
// aborts: a broken invariant means memory or a hand-shake can no longer be trusted.

namespace Vorel {

#if defined(REEL_INVARIANTS) && REEL_INVARIANTS
inline constexpr bool kInvariantChecks = true;
#else
inline constexpr bool kInvariantChecks = false;
#endif

[[noreturn]] void invariantFailed(const char* condition, const char* what, const char* file, int line);

} // namespace Vorel

#if defined(REEL_INVARIANTS) && REEL_INVARIANTS
#define REEL_INVARIANT(condition, what)                                                                      \
    ((condition) ? static_cast<void>(0) : ::Vorel::invariantFailed(#condition, what, __FILE__, __LINE__))
#else
// Not evaluated, but still compiled, so the checks stay valid and their names count as used.
#define REEL_INVARIANT(condition, what) static_cast<void>(sizeof((condition) ? 1 : 0) + sizeof(what))
#endif
