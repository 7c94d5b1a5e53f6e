// Small arithmetic shared by the item comparisons, filters and orderings: the percent rule, the
// three-way sign of a difference, bit distances, and the positions of GPS coordinates.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace scanmath {

// 100 x (1 - min / max); 0 when equal, the largest float when the maximum is 0.
inline float PercentDiff(double x, double y) {
    if (x == y) return 0.0f;
    const double mx = x > y ? x : y, mn = x > y ? y : x;
    if (mx == 0) return FLT_MAX;
    return float(100.0 * (1.0 - mn / mx));
}

// A tolerance t in percent: 0 asks for equality, else the difference must be at most t.
inline bool PassPercent(double x, double y, int64_t t) {
    if (t == 0) return x == y;
    return PercentDiff(x, y) <= float(t);
}

// Three-way order without subtraction overflow.
template <class T>
inline int64_t Order(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

inline int32_t Bits(uint32_t a, uint32_t b) {
    return std::popcount(a ^ b);
}

inline bool ValidPosition(float lat, float lon) {
    return lat >= -90.0f && lat <= 90.0f && lon >= -180.0f && lon <= 180.0f;
}

inline uint64_t AbsDiff(int64_t a, int64_t b) {
    return a > b ? uint64_t(a) - uint64_t(b) : uint64_t(b) - uint64_t(a);
}

} // namespace scanmath
