// Whether two image signatures show the same picture: the core test (DCT distance, wavelet
// distance and histogram distance through a fixed percentage table) and the rotation, mirror
// and negative tests that the scan's options switch on. Pure functions of the words.
#pragma once

#include "media/signature/Sensibility.h"

#include <cstdint>

// The percentage table: 25 rows (wavelet distance 0..24) × 63 columns (DCT distance 0..62);
// 100 accepts, −1 rejects, p accepts when the histogram distance is within p percent.
int32_t ImagePercentage(int32_t d2, int32_t d1);

struct TImageBand {
    int32_t Lo = 0, ThrLo = 0, Hi = 0, ThrHi = 0;
};
inline TImageBand BandOf(const TImageSensibility &row) {
    return {row.iDctDistLow, row.iWaveletMaxLow, row.iDctDistHigh, row.iWaveletMaxHigh};
}

// Every number the core test looks at, for tools and traces.
struct TImageCompareTrace {
    int32_t D1 = 0, D2 = 0, H = 0, PA = 0, PB = 0;
    int32_t Limit = -1; // the band's allowance of d2, −1 when d1 is above the band
    int32_t P = -1;     // the table's value, −1 when not reached
    bool Similar = false;
};

// The core test on two signatures of at least 10 words.
bool CompareImageSignatures(const uint32_t *a, const uint32_t *b, const TImageBand &band,
                            TImageCompareTrace *trace = nullptr);

// The 128-bit key of an item (a hash of its path), compared first half first.
struct TItemKey {
    uint64_t First = 0, Second = 0;
};

struct TImageVariantOptions {
    bool IncludeRot = false, IncludeSym = false, IncludeNegative = false;
    int32_t MaxDiff = 6; // the row's iVariantDiffMax
};

enum class eImageMatch : int8_t { None, Core, Rotated, Mirrored, Negative };

// The full pair test: core test, then the rotation and mirror tests (20-word signatures needed)
// and the negative test. A pair that the user declared not similar is never similar.
eImageMatch CompareImagePair(const uint32_t *a, const TItemKey &keyA, const uint32_t *b,
                             const TItemKey &keyB, const TImageSensibility &row,
                             const TImageVariantOptions &options, bool declaredNotSimilar = false,
                             TImageCompareTrace *trace = nullptr);
