// Whether two videos show the same content: the time offset between them is estimated from
// sub-hashes that match exactly or nearly (alignment), then the frames are paired at that offset
// and the matches judged by density, coverage, inner coverage and closeness.
#pragma once

#include "media/signature/VideoSignature.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

struct TVideoPairParams {
    uint32_t IndexMask;
    uint32_t CandidateMask;
    int32_t MaxFrameDistance;
    float MinSizeRatio;
    float MinDurationRatio;
    float MinCoverage;
    float MinInnerCoverage;
    float MinMatchesPerMinute;
    float DistanceAllowance;
    int32_t MaxOffset;
};

extern const TVideoPairParams kVideoPairParams[7];
const TVideoPairParams &VideoPairRow(int32_t sensibility);

constexpr int32_t kNoOffset = 0x7FFFFFFF;
// The code that VideoTutoForce must hold to switch the hidden test mode on.
constexpr int32_t kVideoHiddenModeCode = 4721;

// The match-table size from the video-scan settings: 2 × (max(S0ND, S1ND) / SPRS). Settings
// that would divide by zero or give no room (SPRS ≤ 0, section lengths ≤ 0 or beyond a day) are
// replaced by their defaults, with a warning in the log.
int32_t VideoPairCapacity(int32_t s0nd, int32_t s1nd, int32_t sprs);

// What the pair test reads of one item.
struct TVideoPairItem {
    const TVideoSignature *Signature = nullptr;
    int32_t DurationMs = 0;
    uint64_t Size = 0;   // of the link's target for a link item
    uint64_t KeyLow = 0; // the key's first eight bytes
};

// How a two-section comparison uses its head score sA and tail score sB.
enum class eSectionChoice : int8_t { Own, HeadForBoth, TailForBoth, Combined, NotSimilar };
eSectionChoice ChooseSectionOffsets(int32_t sA, int32_t sB);
// Whether a one-section alignment may go on to frame matching.
bool AcceptOneSection(int32_t offset, int32_t score, int32_t maxOffset);

struct TTimestampMatch {
    int32_t FirstTime = 0;
    int32_t Distance = 0;
};

class TVideoPairTest {
public:
    TVideoPairTest(int32_t capacity, const TVideoPairParams &params);

    // The full test at the given sensibility (0..6: the alignment row).
    bool AreSimilar(const TVideoPairItem &a, const TVideoPairItem &b, int32_t sensibility);
    // Estimated offset (time in b minus time in a) or kNoOffset, and its score; mode 0 head,
    // 1 tail, −1 both sections together.
    int32_t Align(const TVideoPairItem &a, const TVideoPairItem &b, int32_t sensibility,
                  int32_t &score, int32_t mode);
    // Middle value of the sorted offsets (the list is sorted in place) and its score.
    static int32_t EstimateOffset(std::vector<int32_t> &offsets, int32_t &score, int32_t tolerance,
                                  int32_t level, int32_t firstDuration, int32_t secondDuration);
    bool AddTimestamp(int32_t t1, int32_t t2, int32_t offset, int32_t distance, int32_t tolerance);
    bool EvaluateMatches(const TVideoPairItem &first, const TVideoPairItem &second, int32_t lo,
                         int32_t hi);

    // The hidden test mode's setting (VideoTutoForce), off by default.
    int32_t HiddenMode = 0;
    // Pairs the user declared not similar; none when empty.
    std::function<bool(const TVideoPairItem &, const TVideoPairItem &)> DeclaredNotSimilar;
    // When set, every step appends a line here.
    QStringList *Trace = nullptr;

    int32_t Capacity() const { return int32_t(table_.size()); }
    int32_t Count() const { return count_; }
    const TTimestampMatch *Matches() const { return table_.data(); }
    // The larger time extent of the two ranges of the last frame-matching pass (ms).
    int32_t Span = 0;
    const TVideoPairParams &Params() const { return params_; }
    // The four ratios of the last evaluation (r0 density, r1 coverage, r2 inner, r3 closeness).
    float Ratio[4] = {0, 0, 0, 0};

private:
    bool FramePass(const TVideoPairItem &a, const TVideoPairItem &b, int section, int32_t offset,
                   bool twoSections);
    void Note(const QString &line) {
        if (Trace) Trace->append(line);
    }

    std::vector<TTimestampMatch> table_;
    int32_t count_ = 0;
    TVideoPairParams params_;
};
