/*
 * Checks the image, audio and pre-filter comparisons against fixed numbers from the sensibility
 * tables. The image tests build signature pairs whose only differences sit in chosen words and
 * bits. They then read either the comparison's trace (D1, Limit, P, H, PA, PB, Similar) or the
 * match kind that CompareImagePair returns. PreCheckPair is exercised through block differences,
 * negatives, durations, sizes and the criteria callbacks, each switched on by a TPreCheckScan flag
 * or a TPreCheckRow ratio. The closing tests walk every row of the image, audio and video tables,
 * probing each threshold at its edge and one step past it.
 */
#include "media/signature/AudioHash.h"
#include "media/signature/ImageCompare.h"
#include "media/signature/ImageHash.h"
#include "media/signature/Sensibility.h"
#include "media/signature/VideoPairTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Words whose DCT and wavelet distances are d1 and d2, histograms equal and empty.
struct TPair {
    // a stays all zero, so every differing bit is a set bit of b.
    TImageSignature a{}, b{};
};

// Mask of the n low bits. The clamping means 1u << 32, which C++ leaves undefined, is never
// evaluated. Ones(5) is 0x1F and Ones(40) is all ones.
uint32_t Ones(int n) {
    return n <= 0 ? 0u : n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
}

// Spends each count 32 bits per word. For example, d1 = 47 sets word 6 to all ones and word 7 to
// Ones(15), and the loop stops once d1 drops to −17. d1 reaches at most words 6 to 9 (128 bits)
// and d2 at most words 4 and 5 (64 bits).
TPair Make(int d1, int d2) {
    TPair p;
    for (int w = 6; w <= 9 && d1 > 0; ++w, d1 -= 32) p.b[size_t(w)] = Ones(d1);
    for (int w = 4; w <= 5 && d2 > 0; ++w, d2 -= 32) p.b[size_t(w)] = Ones(d2);
    return p;
}

} // namespace

// ImagePercentage takes d2 first. For d2 up to 6, any d1 through 35 scores 100, and d1 from 36 on
// reads tail at d1 − 36. So 36 gives 90, and 62 gives the last entry, −1.
TEST(ImageCompare, PercentageTableTellingRows) {
    const std::vector<int> tail = {90, 90, 80, 80, 75, 75, 75, 75, 75, 75, 70, 70, 65, 65,
                                   65, 60, 55, 50, 50, 45, 40, 35, 30, 15, 5,  2,  -1};
    for (int d2 = 0; d2 <= 6; ++d2)
        for (int d1 = 0; d1 < 63; ++d1)
            EXPECT_EQ(ImagePercentage(d2, d1), d1 <= 35 ? 100 : tail[size_t(d1 - 36)])
                << d2 << ' ' << d1;
    // At d2 = 14 the same tail starts 8 steps earlier: d1 = 28 already gives 90, and any d1 past
    // 53 gives −1.
    for (int d1 = 0; d1 < 63; ++d1)
        EXPECT_EQ(ImagePercentage(14, d1), d1 <= 27   ? 100
                                           : d1 <= 53 ? tail[size_t(d1 - 28)]
                                                      : -1)
            << d1;
    // r18 repeats tail's entries 11 to 25. At d2 = 18 the score is capped at 75 for d1 up to 34,
    // and any d1 of 50 or more gives −1.
    const std::vector<int> r18 = {70, 65, 65, 65, 60, 55, 50, 50, 45, 40, 35, 30, 15, 5, 2};
    for (int d1 = 0; d1 < 63; ++d1)
        EXPECT_EQ(ImagePercentage(18, d1), d1 <= 34   ? 75
                                           : d1 <= 49 ? r18[size_t(d1 - 35)]
                                                      : -1)
            << d1;
    // r22 repeats tail's entries 16 to 25. At d2 = 22 the score is capped at 60.
    const std::vector<int> r22 = {55, 50, 50, 45, 40, 35, 30, 15, 5, 2};
    for (int d1 = 0; d1 < 63; ++d1)
        EXPECT_EQ(ImagePercentage(22, d1), d1 <= 35   ? 60
                                           : d1 <= 45 ? r22[size_t(d1 - 36)]
                                                      : -1)
            << d1;
    EXPECT_EQ(ImagePercentage(18, 34), 75);
    // d1 = 62 is refused at every d2, and a d2 of 23 or 24 refuses every d1.
    for (int d2 = 0; d2 < 25; ++d2) EXPECT_EQ(ImagePercentage(d2, 62), -1);
    for (int d1 = 0; d1 < 63; ++d1) {
        EXPECT_EQ(ImagePercentage(23, d1), -1);
        EXPECT_EQ(ImagePercentage(24, d1), -1);
    }
}

// Limit is the largest d2 the band allows at a given d1, or −1 past the band. Between the corners
// it falls from the low corner's limit to the high corner's. At sensibility 1 it goes 23, 17, 11,
// 6 for d1 from 46 to 49. At sensibility 0 it drops by one per step from 22 at d1 = 45.
TEST(ImageCompare, BandLimits) {
    struct Case {
        int sens, d1, limit; // limit −1: above the band
    };
    const Case cases[] = {{0, 44, 22}, {0, 45, 22}, {0, 46, 21}, {0, 61, 6},
                          {0, 62, -1}, {1, 46, 23}, {1, 47, 17}, {1, 48, 11},
                          {1, 49, 6},  {1, 50, -1}, {5, 0, 2},   {5, 1, 2},
                          {5, 2, 1},   {5, 3, -1},  {6, 0, 0},   {6, 1, -1}};
    for (const Case &c : cases) {
        const TPair p = Make(c.d1, 0);
        TImageCompareTrace t;
        CompareImageSignatures(p.a.data(), p.b.data(), BandOf(ImageSensibilityRow(c.sens)), &t);
        EXPECT_EQ(t.D1, c.d1);
        EXPECT_EQ(t.Limit, c.limit) << "sens " << c.sens << " d1 " << c.d1;
    }
    // At sensibility 1, d1 = 47 passes with d2 = 17 and fails with 18.
    const TImageBand band = BandOf(ImageSensibilityRow(1));
    // A d2 equal to the limit passes and one more fails, so the test is d2 ≤ Limit.
    TPair p = Make(47, 17);
    EXPECT_TRUE(CompareImageSignatures(p.a.data(), p.b.data(), band));
    p = Make(47, 18);
    EXPECT_FALSE(CompareImageSignatures(p.a.data(), p.b.data(), band));
}

// This holds even for row 6, whose band admits only d1 = 0 with a limit of 0.
TEST(ImageCompare, IdenticalSignaturesAreSimilarAtEverySensibility) {
    TImageSignature a{};
    // Distinct nonzero words, so the check cannot pass merely because both signatures are all
    // zero.
    for (size_t i = 0; i < a.size(); ++i) a[i] = uint32_t(0x9E3779B9u * (i + 1));
    for (int s = 0; s <= 6; ++s)
        EXPECT_TRUE(CompareImageSignatures(a.data(), a.data(), BandOf(ImageSensibilityRow(s))))
            << s;
}

TEST(ImageCompare, HistogramPercentage) {
    // d1 = 36, d2 = 0 at sensibility 0 to 2: p = 90; weights 20 and 18 allow 18 differing bits.
    for (int s = 0; s <= 2; ++s) {
        TImageSignature a{}, b{};
        // Words 6 and 7 give d1 = 32 + 4 = 36, which the table scores 90 at d2 = 0.
        b[6] = 0xFFFFFFFFu;
        b[7] = 0xF;
        a[0] = Ones(20);
        b[0] = Ones(18) << 14; // weights 20 and 18, overlap 6: h = 14 + 12 = 26
        TImageCompareTrace t;
        CompareImageSignatures(a.data(), b.data(), BandOf(ImageSensibilityRow(s)), &t);
        EXPECT_EQ(t.P, 90);
        EXPECT_EQ(t.PA, 20);
        EXPECT_EQ(t.PB, 18);
        EXPECT_FALSE(t.Similar) << t.H;
        b[0] = Ones(18) << 11; // overlap 9: h = 11 + 9 = 20
        CompareImageSignatures(a.data(), b.data(), BandOf(ImageSensibilityRow(s)), &t);
        EXPECT_EQ(t.H, 20);
        EXPECT_FALSE(t.Similar);
        // Of the three histogram distances tried (26, 20 and 18), 18 is the first that passes at p
        // = 90.
        b[0] = Ones(18) << 10; // overlap 10: h = 10 + 8 = 18
        CompareImageSignatures(a.data(), b.data(), BandOf(ImageSensibilityRow(s)), &t);
        EXPECT_EQ(t.H, 18);
        EXPECT_TRUE(t.Similar);
    }
    // p = 5 (d1 = 60) allows one differing bit of a weight of 20; a band wide enough to reach
    // the table shows the histogram step alone.
    const TImageBand wide{63, 24, 63, 24};
    TImageSignature a{}, b{};
    b[6] = 0xFFFFFFFFu;
    // 32 + 28 = 60 differing bits reads tail entry 24, giving p = 5.
    b[7] = Ones(28); // d1 = 60: p = 5
    a[0] = Ones(20);
    b[0] = Ones(19); // h = 1
    TImageCompareTrace t;
    EXPECT_TRUE(CompareImageSignatures(a.data(), b.data(), wide, &t));
    EXPECT_EQ(t.P, 5);
    // Two differing bits against a weight of 20 exceed what p = 5 allows.
    b[0] = Ones(18);
    EXPECT_FALSE(CompareImageSignatures(a.data(), b.data(), wide, &t));
}

// b is the bitwise complement of a across all 20 words, which counts as a negative match once
// IncludeNegative is set.
TEST(ImageCompare, NegativeAndVariantTolerance) {
    TImageSignature a{}, b{};
    for (size_t i = 0; i < 20; ++i) a[i] = uint32_t(0x2545F491u * (i + 3));
    for (size_t i = 0; i < 20; ++i) b[i] = ~a[i];
    TImageVariantOptions o;
    o.IncludeNegative = true;
    o.MaxDiff = 6;
    const TItemKey k1{1, 0}, k2{2, 0};
    EXPECT_EQ(CompareImagePair(a.data(), k1, b.data(), k2, ImageSensibilityRow(3), o),
              eImageMatch::Negative);
    b[6] ^= 0x3F; // 122 of 128 bits still differ
    EXPECT_EQ(CompareImagePair(a.data(), k1, b.data(), k2, ImageSensibilityRow(3), o),
              eImageMatch::Negative);
    // Now 7 of the 128 bits agree, one more than MaxDiff = 6, so the negative match is refused.
    b[7] ^= 1; // 121
    EXPECT_EQ(CompareImagePair(a.data(), k1, b.data(), k2, ImageSensibilityRow(3), o),
              eImageMatch::None);
    // Row 6 allows no variant at all.
    for (size_t i = 0; i < 20; ++i) b[i] = ~a[i];
    // Row 6's variant limit is −1, so even the exact complement is refused.
    o.MaxDiff = ImageSensibilityRow(6).iVariantDiffMax;
    EXPECT_EQ(CompareImagePair(a.data(), k1, b.data(), k2, ImageSensibilityRow(6), o),
              eImageMatch::None);
    // A declared pair is never similar, even when identical.
    EXPECT_EQ(CompareImagePair(a.data(), k1, a.data(), k2, ImageSensibilityRow(3), o, true),
              eImageMatch::None);
}

TEST(ImageCompare, RotationTestOrdersThePairByKey) {
    // X (greater key) has sub-hash 3 equal to Y's sub-hash 7 (Y turned counter-clockwise).
    TImageSignature x{}, y{};
    for (size_t i = 0; i < 20; ++i) {
        x[i] = uint32_t(0x85EBCA6Bu * (i + 1));
        y[i] = uint32_t(0xC2B2AE35u * (i + 7));
    }
    // Per the opening comment, words 14 and 15 form y's sub-hash 7, and words 6 and 7 form x's
    // sub-hash 3.
    y[14] = x[6];
    // XOR with 0x7 flips three bits, which row 3 still accepts as a rotation.
    y[15] = x[7] ^ 0x7; // 3 bits apart
    TImageVariantOptions o;
    o.IncludeRot = true;
    const TImageSensibility &row = ImageSensibilityRow(3);
    // big counts as the greater key even though small's second field is larger.
    const TItemKey big{5, 0}, small{4, 9};
    EXPECT_EQ(CompareImagePair(x.data(), big, y.data(), small, row, o), eImageMatch::Rotated);
    // Swapping the arguments does not change the result while the keys differ.
    EXPECT_EQ(CompareImagePair(y.data(), small, x.data(), big, row, o), eImageMatch::Rotated);
    // With the keys the other way round X is y, whose words 6 and 7 match nothing of x.
    EXPECT_EQ(CompareImagePair(x.data(), small, y.data(), big, row, o), eImageMatch::None);
    // Equal keys: X is the second item.
    EXPECT_EQ(CompareImagePair(y.data(), big, x.data(), big, row, o), eImageMatch::Rotated);
    // With equal keys, x passed first plays Y's part. That compares y's words 6 and 7 with x's
    // words 14 and 15, and nothing matches.
    EXPECT_EQ(CompareImagePair(x.data(), big, y.data(), big, row, o), eImageMatch::None);
    o.IncludeRot = false;
    o.IncludeSym = true;
    // The symmetry option alone does not find the rotated relation.
    EXPECT_EQ(CompareImagePair(x.data(), big, y.data(), small, row, o), eImageMatch::None);
}

// Setting d bits across words 2 and 3 gives a block difference of d out of 64. Row 3 passes d ≤
// 14, and with negatives also passes d ≥ 64 − 12 = 52.
TEST(PreCheck, ImageBlockDifferenceWithNegatives) {
    const TImageSensibility &r3 = ImageSensibilityRow(3);
    TPreCheckRow row;
    row.BlockDiffMax = r3.iBlockDiffMax;
    row.NegativeMargin = r3.iNegativeMargin;
    TPreCheckScan scan;
    scan.IncludeNegative = true;
    for (int d = 0; d <= 64; ++d) {
        TImageSignature a{}, b{};
        b[2] = Ones(std::min(d, 32));
        b[3] = Ones(std::max(0, d - 32));
        TPreCheckItem ia, ib;
        ia.Words = a.data();
        ib.Words = b.data();
        const bool expected = d <= 14 || d >= 52;
        EXPECT_EQ(PreCheckPair(eMediaKind::Image, ia, ib, row, scan), expected) << d;
        TPreCheckScan plain;
        EXPECT_EQ(PreCheckPair(eMediaKind::Image, ia, ib, row, plain), d <= 14) << d;
        // With rotation on, or with symmetry on even without IncludeNegative, every d passes the
        // block test.
        TPreCheckScan rot = scan;
        rot.IncludeRot = true;
        EXPECT_TRUE(PreCheckPair(eMediaKind::Image, ia, ib, row, rot)) << d;
        TPreCheckScan sym;
        sym.IncludeSym = true;
        EXPECT_TRUE(PreCheckPair(eMediaKind::Image, ia, ib, row, sym)) << d;
    }
}

// 7000 against 10000 is a ratio of 0.7. Rows 0 to 2 (ratio 0.7) pass and rows 3 to 5 (0.8 and 0.9)
// refuse. Without CompareDurationAudio, no durations are compared at all.
TEST(PreCheck, DurationsSizesAndCriteria) {
    TPreCheckItem a, b;
    a.DurationMs = 7000;
    b.DurationMs = 10000;
    TPreCheckScan scan;
    scan.CompareDurationAudio = true;
    for (int s = 0; s <= 5; ++s) {
        TPreCheckRow row;
        row.MinDurationRatio = AudioSensibilityRow(s).fMinDurationRatio;
        EXPECT_EQ(PreCheckPair(eMediaKind::Audio, a, b, row, scan), s <= 2) << s;
        TPreCheckScan off;
        EXPECT_TRUE(PreCheckPair(eMediaKind::Audio, a, b, row, off)) << s;
    }
    TPreCheckRow row;
    row.MinDurationRatio = 0.7f;
    // A single zero duration against 10000 is refused, while two zero durations pass.
    a.DurationMs = 0;
    EXPECT_FALSE(PreCheckPair(eMediaKind::Audio, a, b, row, scan));
    b.DurationMs = 0;
    EXPECT_TRUE(PreCheckPair(eMediaKind::Audio, a, b, row, scan));
    // Video durations only under their own option.
    a.DurationMs = 1000;
    b.DurationMs = 2000;
    EXPECT_TRUE(PreCheckPair(eMediaKind::Video, a, b, row, scan));
    scan.CompareDurationVideo = true;
    EXPECT_FALSE(PreCheckPair(eMediaKind::Video, a, b, row, scan));
    // Sizes: only the row with a ratio (audio and video row 6) compares them.
    TPreCheckItem x, y;
    x.Size = 1000;
    y.Size = 1001;
    TPreCheckRow r6;
    // Row 6's size ratio is 1.0, per the table test below. So 1000 against 1001 fails, while equal
    // sizes, zero included, pass.
    r6.MinSizeRatio = AudioSensibilityRow(6).fMinSizeRatio;
    TPreCheckScan plain;
    EXPECT_FALSE(PreCheckPair(eMediaKind::Audio, x, y, r6, plain));
    y.Size = 1000;
    EXPECT_TRUE(PreCheckPair(eMediaKind::Audio, x, y, r6, plain));
    x.Size = y.Size = 0;
    EXPECT_TRUE(PreCheckPair(eMediaKind::Audio, x, y, r6, plain));
    for (int s = 0; s < 7; ++s) EXPECT_EQ(ImageSensibilityRow(s).fMinSizeRatio, 0.0f);
    // Criteria tests run after the content tests, in order.
    std::vector<int> calls;
    // The callbacks run in the order property, metadata, info, and the first false ends the check,
    // so MatchInfo is never called here.
    plain.MatchProperty = [&] {
        calls.push_back(1);
        return true;
    };
    plain.MatchMetadata = [&] {
        calls.push_back(2);
        return false;
    };
    plain.MatchInfo = [&] {
        calls.push_back(3);
        return true;
    };
    EXPECT_FALSE(PreCheckPair(eMediaKind::Audio, x, y, r6, plain));
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST(AudioCompare, SegmentsAndThresholds) {
    TAudioSignature a{}, b{};
    // 24 words, forming eight segments of three as the table test below splits them.
    for (size_t i = 0; i < 24; ++i) a[i] = b[i] = uint32_t(0x9E3779B9u * (i + 1));
    int32_t diff = -1;
    EXPECT_TRUE(CompareAudioSignatures(a.data(), b.data(), 0, 0, &diff));
    EXPECT_EQ(diff, 0);
    EXPECT_EQ(AudioDistance(a.data(), b.data()), 0);
    // Segment 2: its three words far from all three of a's, except one 5 bits from a's third.
    for (int f = 0; f < 3; ++f) b[size_t(6 + f)] = ~a[size_t(6 + f)];
    b[6] = a[8] ^ 0x1F;
    // A bit threshold of 5 reaches the one near word, so segment 2 still counts as near. At 4 it
    // becomes the one far segment (diff = 1), which passes only with a segment threshold of 1.
    EXPECT_TRUE(CompareAudioSignatures(a.data(), b.data(), 5, 0, &diff));
    EXPECT_EQ(diff, 0);
    EXPECT_FALSE(CompareAudioSignatures(a.data(), b.data(), 4, 0, &diff));
    EXPECT_EQ(diff, 1);
    EXPECT_TRUE(CompareAudioSignatures(a.data(), b.data(), 4, 1, &diff));
    // A null signature is never similar.
    EXPECT_FALSE(CompareAudioSignatures(a.data(), nullptr, 8, 8));
}

// Every row of the image and audio sensibility tables, each by what it lets through: the image
// pre-filter's block difference and negative margin, the edges of the image band, the audio bit
// and segment thresholds, the duration and size ratios, and the index keys.
TEST(SensibilityRows, EveryRowLetsThroughWhatItsThresholdsSay) {
    // Expected fields per row. The band corners are given as a d1 and a wavelet limit, first at
    // the low edge and then at the high edge.
    struct ImageRow {
        uint16_t keyMask;
        int dctLow, waveletLow, dctHigh, waveletHigh, blockDiffMax, variantDiffMax, negMargin;
    } image[7] = {
        {0x0000, 45, 22, 61, 6, 16, 6, 12}, {0x000F, 46, 23, 49, 6, 15, 6, 12},
        {0x000F, 28, 17, 39, 6, 15, 6, 12}, {0x00FF, 27, 14, 35, 6, 14, 6, 12},
        {0x0FFF, 18, 9, 21, 6, 13, 6, 12},  {0xFFFF, 1, 2, 2, 1, 12, 6, 12},
        {0xFFFF, 0, 0, 0, 0, 0, -1, -1},
    };
    for (int s = 0; s < 7; ++s) {
        SCOPED_TRACE("image row " + std::to_string(s));
        const ImageRow &e = image[s];
        const TImageSensibility &r = ImageSensibilityRow(s);
        EXPECT_EQ(r.fMinSizeRatio, 0.0f);
        EXPECT_EQ(r.wKeyMask, e.keyMask);
        EXPECT_EQ(r.iVariantDiffMax, e.variantDiffMax);
        TPreCheckRow row;
        row.BlockDiffMax = r.iBlockDiffMax;
        row.NegativeMargin = r.iNegativeMargin;
        // Builds a block difference of d over words 2 and 3, as in
        // PreCheck.ImageBlockDifferenceWithNegatives.
        auto passes = [&](int d, bool negatives) {
            TImageSignature a{}, b{};
            b[2] = Ones(std::min(d, 32));
            b[3] = Ones(std::max(0, d - 32));
            TPreCheckItem ia, ib;
            ia.Words = a.data();
            ib.Words = b.data();
            TPreCheckScan scan;
            scan.IncludeNegative = negatives;
            return PreCheckPair(eMediaKind::Image, ia, ib, row, scan);
        };
        EXPECT_TRUE(passes(e.blockDiffMax, false));
        EXPECT_FALSE(passes(e.blockDiffMax + 1, false));
        // Row 3 gives 64 − 12 = 52. Row 6's margin of −1 gives 65, which is above 64, so no
        // negative passes there and only a block difference of 0 does.
        const int negativeFrom = 64 - e.negMargin;
        EXPECT_EQ(passes(negativeFrom, true), negativeFrom <= 64);
        EXPECT_FALSE(passes(negativeFrom - 1, true));
        // The band: the wavelet limit at its two corners, nothing past its far edge.
        const struct {
            int d1, limit;
        } band[] = {{e.dctLow, e.waveletLow}, {e.dctHigh, e.waveletHigh}, {e.dctHigh + 1, -1}};
        for (const auto &b : band) {
            const TPair p = Make(b.d1, 0);
            TImageCompareTrace t;
            CompareImageSignatures(p.a.data(), p.b.data(), BandOf(r), &t);
            EXPECT_EQ(t.Limit, b.limit) << "d1 " << b.d1;
        }
    }

    struct AudioRow {
        float minSizeRatio;
        int keyCount;
        uint16_t keyMask;
        int bits, segments;
        float minDurationRatio;
    } audio[7] = {
        {0.0f, 8, 0x0000, 8, 1, 0.7f}, {0.0f, 8, 0x001F, 7, 0, 0.7f}, {0.0f, 8, 0x01FF, 6, 0, 0.7f},
        {0.0f, 8, 0xFFFF, 5, 0, 0.8f}, {0.0f, 6, 0xFFFF, 3, 0, 0.8f}, {0.0f, 4, 0xFFFF, 1, 0, 0.9f},
        {1.0f, 1, 0xFFFF, 0, 0, 1.0f},
    };
    // Words far apart from each other (every cross distance above the largest threshold), so a
    // block is near only through the word in its own place.
    TAudioSignature base{};
    // A 64-bit linear congruential step; each word takes the high 32 bits of the state.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (uint32_t &w : base) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        w = uint32_t(x >> 32);
    }
    // Enforces the spread the opening comment relies on: within each block of three, every pair of
    // words differs in more than 10 bits.
    for (int blk = 0; blk < 8; ++blk)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) {
                if (j != k) {
                    ASSERT_GT(std::popcount(base[size_t(3 * blk + j)] ^ base[size_t(3 * blk + k)]),
                              10);
                }
            }
    // XORs the low `bits` bits of every word in the first `blocks` blocks.
    auto flipped = [&](int bits, int blocks) {
        TAudioSignature b = base;
        for (int i = 0; i < 3 * blocks; ++i) b[size_t(i)] ^= Ones(bits);
        return b;
    };
    for (int s = 0; s < 7; ++s) {
        SCOPED_TRACE("audio row " + std::to_string(s));
        const AudioRow &e = audio[s];
        const TAudioSensibility &r = AudioSensibilityRow(s);
        EXPECT_EQ(r.iKeyCount, e.keyCount);
        EXPECT_EQ(r.wKeyMask, e.keyMask);
        auto similar = [&](const TAudioSignature &b) {
            return CompareAudioSignatures(base.data(), b.data(), r.iBitThreshold,
                                          r.iSegmentThreshold);
        };
        // For row 3, five flipped bits in all 8 blocks pass, and six bits in 0 blocks pass. Six
        // bits in 1 block fail, because 1 exceeds the segment threshold of 0. Row 0 allows one
        // block with 9 flipped bits, but not two.
        EXPECT_TRUE(similar(flipped(e.bits, 8)));
        EXPECT_TRUE(similar(flipped(e.bits + 1, e.segments)));
        EXPECT_FALSE(similar(flipped(e.bits + 1, e.segments + 1)));
        // Durations: the shortest that still passes, and one millisecond less.
        TPreCheckScan durations;
        durations.CompareDurationAudio = true;
        TPreCheckRow row;
        row.MinDurationRatio = r.fMinDurationRatio;
        row.MinSizeRatio = r.fMinSizeRatio;
        TPreCheckItem longer, shorter;
        longer.DurationMs = 100000;
        // For row 0, 0.7f times 100000 rounds up to 70000, which passes, while 69999 fails.
        shorter.DurationMs = uint32_t(std::ceil(double(e.minDurationRatio) * 100000));
        EXPECT_TRUE(PreCheckPair(eMediaKind::Audio, longer, shorter, row, durations));
        --shorter.DurationMs;
        EXPECT_FALSE(PreCheckPair(eMediaKind::Audio, longer, shorter, row, durations));
        // Sizes: only a row with a ratio tells 1000 bytes from 1001.
        TPreCheckItem small, big;
        small.Size = 1000;
        big.Size = 1001;
        // Only row 6, with a ratio of 1.0, tells the two sizes apart.
        EXPECT_EQ(PreCheckPair(eMediaKind::Audio, small, big, row, TPreCheckScan()),
                  e.minSizeRatio == 0.0f);
    }
}

// The video rows' pre-filter ratios: durations 0.75, 0.8, 0.85, 0.88, 0.93, 0.95, 1.0; sizes only
// in the strictest row.
TEST(SensibilityRows, VideoRowsPreFilterByTheirRatios) {
    // Same edge probe as for the audio rows, with CompareDurationVideo on instead.
    const float duration[7] = {0.75f, 0.8f, 0.85f, 0.88f, 0.93f, 0.95f, 1.0f};
    for (int s = 0; s < 7; ++s) {
        SCOPED_TRACE("video row " + std::to_string(s));
        const TVideoPairParams &p = VideoPairRow(s);
        TPreCheckRow row;
        row.MinDurationRatio = p.MinDurationRatio;
        row.MinSizeRatio = p.MinSizeRatio;
        TPreCheckScan durations;
        durations.CompareDurationVideo = true;
        TPreCheckItem longer, shorter;
        longer.DurationMs = 100000;
        shorter.DurationMs = uint32_t(std::ceil(double(duration[s]) * 100000));
        EXPECT_TRUE(PreCheckPair(eMediaKind::Video, longer, shorter, row, durations));
        --shorter.DurationMs;
        EXPECT_FALSE(PreCheckPair(eMediaKind::Video, longer, shorter, row, durations));
        TPreCheckItem small, big;
        small.Size = 1000;
        big.Size = 1001;
        // Only row 6 has a size ratio, so only it refuses 1000 against 1001.
        EXPECT_EQ(PreCheckPair(eMediaKind::Video, small, big, row, TPreCheckScan()), s != 6);
    }
}
