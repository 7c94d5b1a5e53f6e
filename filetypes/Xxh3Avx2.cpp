// XXH3 built for AVX2, chosen at run time on processors that have it (about three times the
// SSE2 speed; the values are the same). This unit includes nothing else, so the target switch
// reaches only the hash code.
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#include <immintrin.h>
#define XXH_VECTOR 2 // XXH_AVX2
#define XXH_INLINE_ALL
#include <xxhash.h>

uint64_t Xxh3_64_Avx2(const void *data, size_t length) {
    return XXH3_64bits(data, length);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
