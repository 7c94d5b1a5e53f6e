// The seven-row tolerance tables of the image and audio pools (row = the scan's sensibility,
// 0 most tolerant, 6 strictest) and the cheap pair pre-filter that runs before the full test.
#pragma once

#include <cstdint>
#include <functional>

constexpr int32_t kSensibilityRows = 7;

struct TImageSensibility {
    float fMinSizeRatio;
    uint16_t wKeyMask;
    int32_t iDctDistLow;
    int32_t iWaveletMaxLow;
    int32_t iDctDistHigh;
    int32_t iWaveletMaxHigh;
    int32_t iBlockDiffMax;
    int32_t iVariantDiffMax;
    int32_t iNegativeMargin;
};

struct TAudioSensibility {
    float fMinSizeRatio;
    int32_t iKeyCount;
    uint16_t wKeyMask;
    int32_t iBitThreshold;
    int32_t iSegmentThreshold;
    float fMinDurationRatio;
};

extern const TImageSensibility kImageSensibility[kSensibilityRows];
extern const TAudioSensibility kAudioSensibility[kSensibilityRows];

// The row of a sensibility, clamped into 0..6.
const TImageSensibility &ImageSensibilityRow(int32_t sensibility);
const TAudioSensibility &AudioSensibilityRow(int32_t sensibility);

enum class eMediaKind : int8_t { Image = 1, Video = 2, Audio = 3 };

// What the pre-filter reads of one item.
struct TPreCheckItem {
    int64_t Size = 0;                // of the link's target for a link item
    const uint32_t *Words = nullptr; // image: the signature (words 2 and 3 are read)
    uint32_t DurationMs = 0;         // audio: audible duration; video: duration
};

// What the pre-filter reads of the scan. The three tests are the criteria matchers of the scan
// data model; an empty function stands for a criterion that is off.
struct TPreCheckScan {
    bool CompareContent = true;
    bool IncludeRot = false;
    bool IncludeSym = false;
    bool IncludeNegative = false;
    bool CompareDurationAudio = false;
    bool CompareDurationVideo = false;
    std::function<bool()> MatchProperty;
    std::function<bool()> MatchMetadata;
    std::function<bool()> MatchInfo;
};

// The thresholds of the current row that the pre-filter reads.
struct TPreCheckRow {
    float MinSizeRatio = 0;
    float MinDurationRatio = 0; // audio and video
    int32_t BlockDiffMax = 0;   // image
    int32_t NegativeMargin = 0; // image
};

// Ratio of the smaller to the larger size, 1 when the larger is 0.
double SizeRatio(int64_t a, int64_t b);
// Ratio of the shorter to the longer duration, 1 when both are 0.
double DurationRatio(uint32_t a, uint32_t b);
// The block-difference test of two image signatures (bits of sub-hash 1 that differ); skipped
// (true) when rotations or mirrors are included.
bool BlockDiffPasses(const uint32_t *a, const uint32_t *b, const TPreCheckRow &row,
                     const TPreCheckScan &scan);

// True when the pair may go on to the full test.
bool PreCheckPair(eMediaKind kind, const TPreCheckItem &a, const TPreCheckItem &b,
                  const TPreCheckRow &row, const TPreCheckScan &scan);
