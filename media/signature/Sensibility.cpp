/*
 * Holds the image and audio tolerance tables indexed by sensibility, and the cheap pair
 * pre-filter. The row lookups clamp any sensibility into the seven rows. PreCheckPair runs the
 * content tests first (size ratio, image block difference, duration ratio), then the scan's
 * criterion callbacks, and stops at the first failure.
 */
#include "media/signature/Sensibility.h"

#include <algorithm>
#include <bit>

const TImageSensibility kImageSensibility[kSensibilityRows] = {
    {0.0f, 0x0000, 45, 22, 61, 6, 16, 6, 12}, {0.0f, 0x000F, 46, 23, 49, 6, 15, 6, 12},
    {0.0f, 0x000F, 28, 17, 39, 6, 15, 6, 12}, {0.0f, 0x00FF, 27, 14, 35, 6, 14, 6, 12},
    {0.0f, 0x0FFF, 18, 9, 21, 6, 13, 6, 12},  {0.0f, 0xFFFF, 1, 2, 2, 1, 12, 6, 12},
    {0.0f, 0xFFFF, 0, 0, 0, 0, 0, -1, -1},
};

const TAudioSensibility kAudioSensibility[kSensibilityRows] = {
    {0.0f, 8, 0x0000, 8, 1, 0.7f}, {0.0f, 8, 0x001F, 7, 0, 0.7f}, {0.0f, 8, 0x01FF, 6, 0, 0.7f},
    {0.0f, 8, 0xFFFF, 5, 0, 0.8f}, {0.0f, 6, 0xFFFF, 3, 0, 0.8f}, {0.0f, 4, 0xFFFF, 1, 0, 0.9f},
    {1.0f, 1, 0xFFFF, 0, 0, 1.0f},
};

const TImageSensibility &ImageSensibilityRow(int32_t s) {
    // For example −3 gives row 0 and 9 gives row 6, so no index can leave the table.
    return kImageSensibility[std::clamp(s, 0, kSensibilityRows - 1)];
}

const TAudioSensibility &AudioSensibilityRow(int32_t s) {
    return kAudioSensibility[std::clamp(s, 0, kSensibilityRows - 1)];
}

double SizeRatio(int64_t a, int64_t b) {
    const int64_t lo = std::min(a, b), hi = std::max(a, b);
    // For example, sizes 300 and 400 give 0.75.
    return hi == 0 ? 1.0 : double(lo) / double(hi);
}

double DurationRatio(uint32_t a, uint32_t b) {
    const uint32_t lo = std::min(a, b), hi = std::max(a, b);
    return hi == 0 ? 1.0 : double(lo) / double(hi);
}

bool BlockDiffPasses(const uint32_t *a, const uint32_t *b, const TPreCheckRow &row,
                     const TPreCheckScan &scan) {
    if (scan.IncludeRot || scan.IncludeSym) return true;
    // This null test comes after the rotation and mirror pass, so a missing signature still passes
    // while either of them is included.
    if (!a || !b) return false;
    // Two 32-bit words give a count from 0 to 64; 5 bits differing in word 2 and 3 in word 3 give
    // 8.
    const int d = std::popcount(a[2] ^ b[2]) + std::popcount(a[3] ^ b[3]);
    if (d <= row.BlockDiffMax) return true;
    // A near inversion also passes when negatives are included: a margin of 12 accepts counts from
    // 52 to 64.
    return scan.IncludeNegative && d >= 64 - row.NegativeMargin;
}

bool PreCheckPair(eMediaKind kind, const TPreCheckItem &a, const TPreCheckItem &b,
                  const TPreCheckRow &row, const TPreCheckScan &scan) {
    if (scan.CompareContent) {
        // A MinSizeRatio of 0 turns the size test off; 0.5 rejects sizes 100 and 300, whose ratio
        // is 0.33.
        if (row.MinSizeRatio != 0.0f && double(row.MinSizeRatio) > SizeRatio(a.Size, b.Size))
            return false;
        if (kind == eMediaKind::Image && !BlockDiffPasses(a.Words, b.Words, row, scan))
            return false;
        const bool durations = (kind == eMediaKind::Audio && scan.CompareDurationAudio) ||
                               (kind == eMediaKind::Video && scan.CompareDurationVideo);
        // Images never take the duration test, and audio or video takes it only when the scan
        // enables it for that kind.
        if (durations && double(row.MinDurationRatio) > DurationRatio(a.DurationMs, b.DurationMs))
            return false;
    }
    // The callbacks run only after the content tests pass, in the order property, metadata, info.
    if (scan.MatchProperty && !scan.MatchProperty()) return false;
    if (scan.MatchMetadata && !scan.MatchMetadata()) return false;
    return !scan.MatchInfo || scan.MatchInfo();
}
