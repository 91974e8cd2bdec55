#pragma once

// The primitives' processor variants: hot loops marked REEL_VECTOR_CLONES are compiled once for the
// baseline x86-64 and once for AVX2, and the loader picks the variant the processor runs (GNU ifunc).
// Elsewhere, and in sanitizer or fuzzing builds, there is only the portable loop.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) &&     \
    !defined(__SANITIZE_THREAD__)
#define REEL_VECTOR_CLONES __attribute__((target_clones("avx2", "default"), optimize("tree-vectorize")))
#else
#define REEL_VECTOR_CLONES
#endif
