/*
 * Decides whether two image signatures match from three Hamming distances: the DCT words 6 to 9,
 * the wavelet words 4 and 5, and the histogram words 0 and 1. These are weighed against a band
 * allowance and a table built once from Steps and Cap. CompareImagePair runs this core test first.
 * It then compares one item's upright DCT bits with the other's turned and mirrored bits, and last
 * counts agreeing DCT bits to detect a negative.
 */
#include "media/signature/ImageCompare.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr int kRows = 25, kColumns = 63;

// Columns up to 35 give 100, columns 36 to 62 read the tail, whose last entry is −1, and anything
// beyond rejects.
int32_t Steps(int k) {
    static constexpr int32_t kTail[27] = {90, 90, 80, 80, 75, 75, 75, 75, 75, 75, 70, 70, 65, 65,
                                          65, 60, 55, 50, 50, 45, 40, 35, 30, 15, 5,  2,  -1};
    if (k <= 35) return 100;
    if (k <= 62) return kTail[k - 36];
    return -1;
}

int32_t Cap(int d2) {
    if (d2 <= 14) return 100;
    switch (d2) {
    case 15: return 90;
    case 16:
    case 17: return 80;
    case 18: return 75;
    case 19: return 70;
    case 20: return 65;
    case 21:
    case 22: return 60;
    default: return -1;
    }
}

struct TTable {
    int32_t T[kRows][kColumns];
    TTable() {
        // A wavelet distance above 6 shifts the DCT column right by the excess, and the smaller
        // value wins, so −1 from either side rejects. For d2 = 18, d1 = 34 this gives min(75,
        // Steps(46) = 70) = 70, which the next line sets to 75.
        for (int d2 = 0; d2 < kRows; ++d2)
            for (int d1 = 0; d1 < kColumns; ++d1)
                T[d2][d1] = std::min(Cap(d2), Steps(d1 + std::max(0, d2 - 6)));
        T[18][34] = 75;
    }
};
const TTable kTable;

inline int Distance(const uint32_t *a, const uint32_t *b, int from, int to) {
    int d = 0;
    for (int w = from; w <= to; ++w) d += std::popcount(a[w] ^ b[w]);
    return d;
}

inline bool KeyGreater(const TItemKey &a, const TItemKey &b) {
    return a.First != b.First ? a.First > b.First : a.Second > b.Second;
}

} // namespace

int32_t ImagePercentage(int32_t d2, int32_t d1) {
    if (d2 < 0 || d2 >= kRows || d1 < 0 || d1 >= kColumns) return -1;
    return kTable.T[d2][d1];
}

bool CompareImageSignatures(const uint32_t *a, const uint32_t *b, const TImageBand &band,
                            TImageCompareTrace *trace) {
    TImageCompareTrace t;
    t.D1 = Distance(a, b, 6, 9);
    t.D2 = Distance(a, b, 4, 5);
    t.H = Distance(a, b, 0, 1);
    t.PA = std::popcount(a[0]) + std::popcount(a[1]);
    t.PB = std::popcount(b[0]) + std::popcount(b[1]);
    const auto done = [&](bool similar) {
        t.Similar = similar;
        if (trace) *trace = t;
        return similar;
    };
    if (t.D1 < band.Lo) {
        t.Limit = band.ThrLo;
    } else if (t.D1 > band.Hi) {
        return done(false);
    } else if (band.Hi == band.Lo) {
        t.Limit = band.ThrLo;
    } else {
        // Limit falls linearly from ThrLo at Lo to ThrHi at Hi. With Lo 20, ThrLo 12, Hi 40, ThrHi
        // 4 and D1 30, it is 12 − 0.4 × 10 = 8.
        const double step = double(band.ThrLo - band.ThrHi) / double(band.Hi - band.Lo);
        t.Limit = int32_t(std::trunc(double(band.ThrLo) - step * double(t.D1 - band.Lo)));
    }
    if (t.D2 > t.Limit) return done(false);
    if (t.D1 > 62 || t.D2 > 24) return done(false);
    t.P = kTable.T[t.D2][t.D1];
    if (t.P < 0) return done(false);
    if (t.P == 100) return done(true);
    // The histogram distance must be within P percent of the fuller histogram's set bits: PA 32,
    // PB 28 and P 75 allow H up to 24.
    return done(t.H <= (std::max(t.PA, t.PB) * t.P) / 100);
}

eImageMatch CompareImagePair(const uint32_t *a, const TItemKey &keyA, const uint32_t *b,
                             const TItemKey &keyB, const TImageSensibility &row,
                             const TImageVariantOptions &o, bool declaredNotSimilar,
                             TImageCompareTrace *trace) {
    if (declaredNotSimilar) return eImageMatch::None;
    if (CompareImageSignatures(a, b, BandOf(row), trace)) return eImageMatch::Core;
    const int32_t d = o.MaxDiff;
    if (o.IncludeRot || o.IncludeSym) {
        // X is the item with the greater key; with equal keys, the second one.
        const bool aIsX = KeyGreater(keyA, keyB);
        const uint32_t *x = aIsX ? a : b;
        const uint32_t *y = aIsX ? b : a;
        // near compares x's first 64 DCT bits (words 6 and 7) with y's turned or mirrored sub-hash
        // starting at word k. Choosing x by key gives the same outcome in either argument order
        // when the keys differ.
        const auto near = [&](int k) {
            return std::popcount(x[6] ^ y[k]) + std::popcount(x[7] ^ y[k + 1]) <= d;
        };
        if (o.IncludeRot && (near(10) || near(12) || near(14))) return eImageMatch::Rotated;
        if (o.IncludeSym && (near(16) || near(18))) return eImageMatch::Mirrored;
    }
    if (o.IncludeNegative) {
        int same = 0;
        // same counts equal DCT bits. If at most MaxDiff of the 128 bits agree, the two bit sets
        // are almost wholly inverted.
        for (int w = 6; w <= 9; ++w) same += std::popcount(~(a[w] ^ b[w]));
        if (same <= d) return eImageMatch::Negative;
    }
    return eImageMatch::None;
}
