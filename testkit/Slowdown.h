#pragma once
// How much slower the sanitizer builds run the code than the optimised build: the factor a test scales
// a bound by where the bound itself is what it checks (how closely the picture follows the sound, for
// instance). Where it is not, a test waits for the event instead.

namespace Vorel::testkit {

#if defined(__SANITIZE_THREAD__)
inline constexpr int kSlowdown = 10;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kSlowdown = 3;
#else
inline constexpr int kSlowdown = 1;
#endif

} // namespace Vorel::testkit
