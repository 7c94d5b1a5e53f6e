/*
 * Decides whether two video signatures show the same footage. Align looks up sub-hashes the two
 * items share through the inverted lists and turns their time differences into a median offset and
 * a score. When the score is weak it retries with nearest-Hamming matches. FramePass matches each
 * frame of one section to the nearest close frame of the other item around that offset and fills
 * the fixed-size table. EvaluateMatches then turns the table into four ratios. count_ and Span are
 * reset by each FramePass and read by EvaluateMatches, so they must run in that order.
 */
#include "media/signature/VideoPairTest.h"

#include "core/Logs.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

const TVideoPairParams kVideoPairParams[7] = {
    {0xFFFFFF, 0xFFF, 5, 0.0f, 0.75f, 0.25f, 0.15f, 1.5f, 4.0f, 60000},
    {0xFFFFFF, 0xFFFF, 5, 0.0f, 0.8f, 0.3f, 0.2f, 2.0f, 3.5f, 50000},
    {0xFFFFFF, 0xFFFFF, 5, 0.0f, 0.85f, 0.35f, 0.25f, 2.5f, 3.0f, 40000},
    {0xFFFFFF, 0xFFFFFF, 5, 0.0f, 0.88f, 0.45f, 0.3f, 2.5f, 3.0f, 40000},
    {0xFFFFFF, 0xFFFFFFF, 5, 0.0f, 0.93f, 0.6f, 0.4f, 3.0f, 3.0f, 30000},
    {0xFFFFFF, 0xFFFFFFF, 4, 0.0f, 0.95f, 0.7f, 0.5f, 3.0f, 3.0f, 20000},
    {0xFFFFFF, 0xFFFFFFFF, 0, 1.0f, 1.0f, 1.0f, 1.0f, 3.0f, 0.0f, 0},
};

const TVideoPairParams &VideoPairRow(int32_t s) {
    return kVideoPairParams[std::clamp(s, 0, 6)];
}

namespace {

// Section lengths outside 1..kDayMs ms are replaced by the default. kTolerance is how far an
// offset may lie from the median and still count as agreeing in Align. kFrameTolerance is how far
// from the expected time a partner frame may lie in FramePass.
constexpr int32_t kDefaultSectionMs = 95000, kDefaultSprs = 1000, kDayMs = 86400000;
constexpr int32_t kTolerance = 1800, kFrameTolerance = 8000;

struct TAlignLevel {
    int32_t MaxDistance, GoodScore, MinCount, MinScore;
};
struct TAlignRecord {
    int32_t MinMeanDuration;
    TAlignLevel Level[4];
};
struct TAlignRow {
    TAlignRecord Record[6];
};

// Level 0 gates the first retry by score alone (below g). Level 1 also wants c1 offsets and a
// score of at least 9, and level 2 wants c2 offsets and a score of at least s2. The next level's
// MaxDistance bounds each retry, so retries accept Hamming distances below 2, 3 and 4.
constexpr TAlignRecord R(int32_t minMean, int32_t g, int32_t c1, int32_t c2, int32_t s2) {
    return {minMean, {{0, g, 0, 0}, {2, g, c1, 9}, {3, g, c2, s2}, {4, g, -1, -1}}};
}
// c1, c2, s2 of the records 0, 5000, 25000 ms and of 50000, 100000, 200000 ms.
constexpr TAlignRow Row(int a0, int b0, int c0, int a1, int b1, int c1, int a2, int b2, int c2,
                        int a3, int b3, int c3) {
    return {{R(0, 10, a0, b0, c0), R(5000, 20, a1, b1, c1), R(25000, 25, a2, b2, c2),
             R(50000, 25, a3, b3, c3), R(100000, 25, a3, b3, c3), R(200000, 25, a3, b3, c3)}};
}
// kSingle serves the head and tail alignments (modes 0 and 1), and kTwo serves the combined one
// (mode −1).
constexpr TAlignRow kSingle[3] = {Row(0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0),
                                  Row(0, 0, 9, 0, 1, 9, 0, 1, 9, 1, 1, 9),
                                  Row(0, 0, 9, 0, 1, 9, 0, 1, 9, 0, 1, 9)};
constexpr TAlignRow kTwo[3] = {Row(0, 0, 9, 0, 1, 9, 0, 2, 9, 1, 2, 9),
                               Row(0, 0, 9, 0, 1, 9, 0, 1, 9, 1, 2, 9),
                               Row(0, 0, 9, 0, 1, 9, 0, 1, 9, 1, 2, 9)};
constexpr int32_t kAlignRowOfLevel[7] = {2, 1, 0, 0, 0, 0, 0};

// The row is the number of offsets minus 1 (at most 5); the column is the number agreeing with the
// median, capped at row + 1. For example, 4 offsets with 3 agreeing score 30.
constexpr int32_t kScores[6][7] = {{0, 11},
                                   {0, 8, 20},
                                   {0, 7, 15, 30},
                                   {0, 5, 10, 30, 50},
                                   {0, 4, 8, 25, 60, 80},
                                   {0, 3, 7, 20, 50, 70, 100}};
// For example, a score of 30 in the second retry becomes 25 (30 × 0.85, truncated).
constexpr float kLevelFactor[4] = {1.0f, 0.9f, 0.85f, 0.8f};

struct TBonus {
    int32_t Below, MaxOffset, MaxDifference;
    float Factor;
};
// The first band whose Below exceeds the summed durations applies, and only when the median offset
// and the duration difference are within its limits; sums of 40000 or more get no bonus. For 3000
// and 3100 ms with offset 100, a score of 30 becomes 45.
constexpr TBonus kBonus[5] = {{8000, 300, 200, 1.5f},
                              {16000, 500, 200, 1.4f},
                              {24000, 1000, 300, 1.3f},
                              {32000, 1500, 400, 1.2f},
                              {40000, 1500, 500, 1.1f}};

size_t InvertedCount(const TVideoPairItem &x) {
    return x.Signature->Inverted(0).size() + x.Signature->Inverted(1).size();
}

// True when a comes first: fewer sub-hashes, then the shorter, the smaller, the smaller key.
bool AFirst(const TVideoPairItem &a, const TVideoPairItem &b, size_t countA, size_t countB) {
    // On a full tie a comes first, so the order then follows the argument order.
    if (countA != countB) return countA < countB;
    if (a.DurationMs != b.DurationMs) return a.DurationMs < b.DurationMs;
    if (a.Size != b.Size) return a.Size < b.Size;
    if (a.KeyLow != b.KeyLow) return a.KeyLow < b.KeyLow;
    return true;
}

TVideoSectionWindow WindowOf(const TVideoPairItem &x, int section) {
    return section == 0 ? x.Signature->Plan().Head : x.Signature->Plan().Tail;
}

bool HasTail(const TVideoPairItem &x) {
    return x.Signature->Plan().Tail.Length != 0;
}

using TEntries = std::vector<TVideoSignature::TEntry>;

// The entries from the first with a time ≥ lo through the first with a time ≥ hi (or the
// last), as [begin, end); empty when none is ≥ lo.
std::pair<size_t, size_t> Range(const TEntries &v, int64_t lo, int64_t hi) {
    const auto cmp = [](const TVideoSignature::TEntry &e, int64_t t) {
        return int64_t(e.first) < t;
    };
    // For times 0, 1000, 2000, 3000 with lo 500 and hi 1500, the range is [1, 3), so 2000, the
    // first time at or after hi, is included.
    const auto b = std::lower_bound(v.begin(), v.end(), lo, cmp);
    if (b == v.end()) return {v.size(), v.size()};
    auto e = std::lower_bound(b, v.end(), hi, cmp);
    if (e == v.end()) --e;
    return {size_t(b - v.begin()), size_t(e - v.begin()) + 1};
}

void Merge(const TVideoSignature &s, TEntries &out) {
    out.clear();
    const TEntries &h = s.Section(0), &t = s.Section(1);
    out.reserve(h.size() + t.size());
    // std::merge keeps head entries before tail entries of equal time, so unique keeps the head's
    // entry for a time found in both sections.
    std::merge(h.begin(), h.end(), t.begin(), t.end(), std::back_inserter(out),
               [](const auto &x, const auto &y) { return x.first < y.first; });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const auto &x, const auto &y) { return x.first == y.first; }),
              out.end());
}

} // namespace

int32_t VideoPairCapacity(int32_t s0nd, int32_t s1nd, int32_t sprs) {
    QString fixed;
    if (sprs <= 0) {
        fixed += QStringLiteral(" SPRS=") + QString::number(sprs);
        sprs = kDefaultSprs;
    }
    if (s0nd <= 0 || s0nd > kDayMs) {
        fixed += QStringLiteral(" S0ND=") + QString::number(s0nd);
        s0nd = kDefaultSectionMs;
    }
    if (s1nd <= 0 || s1nd > kDayMs) {
        fixed += QStringLiteral(" S1ND=") + QString::number(s1nd);
        s1nd = kDefaultSectionMs;
    }
    if (!fixed.isEmpty() && gLogs)
        gLogs->Log(QStringLiteral("ScanFileVideo"), __LINE__, QStringLiteral("VideoPairCapacity"),
                   QStringLiteral("Video scan setting out of range, default used"), llWarning,
                   fixed.trimmed(), -1, false);
    // Twice the longer section over sprs, clamped to 1..1000000; sections of 95000 and 60000 ms
    // with sprs 1000 give 190.
    const int64_t capacity = 2 * (int64_t(std::max(s0nd, s1nd)) / sprs);
    return int32_t(std::clamp<int64_t>(capacity, 1, 1000000));
}

// The table gets at least one slot, even for a zero or negative capacity.
TVideoPairTest::TVideoPairTest(int32_t capacity, const TVideoPairParams &params)
    : table_(size_t(std::max(1, capacity))), params_(params) {}

int32_t TVideoPairTest::EstimateOffset(std::vector<int32_t> &list, int32_t &score,
                                       int32_t tolerance, int32_t level, int32_t d1, int32_t d2) {
    if (list.empty()) {
        score = 0;
        return kNoOffset;
    }
    // Sorts the caller's list in place. An even count takes the mean of the two middle values:
    // {−40, 10, 30, 5000} gives 20, and with a tolerance of 1800 three offsets agree, scoring 30
    // before any factor.
    std::sort(list.begin(), list.end());
    const size_t n = list.size();
    const int32_t m =
        n % 2 ? list[n / 2] : int32_t((int64_t(list[n / 2 - 1]) + int64_t(list[n / 2])) >> 1);
    int32_t c = 0;
    for (int32_t v : list)
        if (std::llabs(int64_t(v) - m) <= tolerance) ++c;
    const size_t row = std::min<size_t>(n, 6) - 1;
    score = kScores[row][std::min(c, int32_t(row) + 1)];
    if (level >= 1 && level <= 3) score = int32_t(double(score) * double(kLevelFactor[level]));
    const int64_t sum = int64_t(d1) + d2;
    for (const TBonus &b : kBonus)
        if (sum < b.Below) {
            if (std::llabs(int64_t(m)) <= b.MaxOffset &&
                std::llabs(int64_t(d1) - d2) <= b.MaxDifference)
                score = std::min(int32_t(double(score) * double(b.Factor)), 100);
            break;
        }
    return m;
}

int32_t TVideoPairTest::Align(const TVideoPairItem &a, const TVideoPairItem &b, int32_t sens,
                              int32_t &score, int32_t mode) {
    const bool aFirst = AFirst(a, b, InvertedCount(a), InvertedCount(b));
    const TVideoPairItem &first = aFirst ? a : b, &second = aFirst ? b : a;
    const int32_t level = sens < 0 ? 0 : sens > 6 ? 6 : sens;
    const TAlignRow &row = (mode == -1 ? kTwo : kSingle)[kAlignRowOfLevel[level]];
    // The sum is taken in 64 bits so two long durations cannot wrap; the last record whose
    // MinMeanDuration is at most the mean is used.
    const uint32_t mean = uint32_t((uint64_t(uint32_t(a.DurationMs)) + uint32_t(b.DurationMs)) / 2);
    const TAlignRecord *rec = &row.Record[0];
    for (const TAlignRecord &r : row.Record)
        if (uint32_t(r.MinMeanDuration) <= mean) rec = &r;
    const int sFrom = mode == 1 ? 1 : 0, sTo = mode == 0 ? 0 : 1;
    std::vector<int32_t> list;
    for (int s = sFrom; s <= sTo; ++s) {
        const auto &m2 = second.Signature->Inverted(s);
        for (const auto &[k1, t1] : first.Signature->Inverted(s)) {
            // Pairing k1 with the lowest time finds the first entry of key k1 in the second list,
            // which the search needs sorted. Each shared key adds the second item's time minus the
            // first's.
            const auto it =
                std::lower_bound(m2.begin(), m2.end(), TVideoSignature::TKey(k1, INT32_MIN));
            if (it != m2.end() && it->first == k1) list.push_back(it->second - t1);
        }
    }
    int32_t offset =
        EstimateOffset(list, score, kTolerance, 0, first.DurationMs, second.DurationMs);
    Note(QStringLiteral("align mode %1 level 0: %2 offsets, offset %3, score %4")
             .arg(mode)
             .arg(list.size())
             .arg(offset)
             .arg(score));
    for (int level = 0; level < 3; ++level) {
        const TAlignLevel &l = rec->Level[level];
        // Retries continue only while the score stays below the record's good score and the gate's
        // count and score minimums hold.
        if (!(score < l.GoodScore && uint32_t(list.size()) >= uint32_t(l.MinCount) &&
              score >= l.MinScore))
            break;
        const int32_t maxDistance = rec->Level[level + 1].MaxDistance;
        list.clear();
        for (int s = sFrom; s <= sTo; ++s) {
            const auto &m2 = second.Signature->Inverted(s);
            for (const auto &[k1, t1] : first.Signature->Inverted(s)) {
                // Each key is compared with every key of the second list. The earliest entry at
                // the smallest distance below the bound wins, 33 means none was found, and an
                // exact match stops the scan.
                int best = 33;
                int32_t bestTime = 0;
                for (const auto &[k2, t2] : m2) {
                    const int d = std::popcount(k1 ^ k2);
                    if (d < maxDistance && d < best) {
                        best = d;
                        bestTime = t2;
                        if (d == 0) break;
                    }
                }
                if (best < 33) list.push_back(bestTime - t1);
            }
        }
        offset =
            EstimateOffset(list, score, kTolerance, level + 1, first.DurationMs, second.DurationMs);
        Note(QStringLiteral("align mode %1 level %2: %3 offsets, offset %4, score %5")
                 .arg(mode)
                 .arg(level + 1)
                 .arg(list.size())
                 .arg(offset)
                 .arg(score));
    }
    // Offsets were second minus first in the internal order; flipping the sign when b was first
    // makes the result always b's time minus a's.
    if (offset != kNoOffset && !aFirst) offset = -offset;
    Note(QStringLiteral("align mode %1: offset %2 (second item minus first), score %3")
             .arg(mode)
             .arg(offset)
             .arg(score));
    return offset;
}

bool TVideoPairTest::AddTimestamp(int32_t t1, int32_t t2, int32_t offset, int32_t distance,
                                  int32_t tolerance) {
    if (count_ >= Capacity()) {
        if (gLogs)
            gLogs->Log(QStringLiteral("ScanFileVideo"), __LINE__, QStringLiteral("AddTimestamp"),
                       QStringLiteral("Maximum table size reached!"), llWarning,
                       QStringLiteral("Cannot add new elements"), -1, false);
        return false;
    }
    if (tolerance != -1 && std::llabs(int64_t(t2) - t1 - offset) > tolerance) return false;
    table_[size_t(count_++)] = {t1, distance};
    return true;
}

bool TVideoPairTest::EvaluateMatches(const TVideoPairItem &first, const TVideoPairItem &second,
                                     int32_t lo, int32_t hi) {
    const int32_t n = count_;
    Ratio[0] = Ratio[1] = Ratio[2] = Ratio[3] = 0.0f;
    if (n == 0) {
        Note(QStringLiteral("evaluate: no match"));
        return false;
    }
    if (n == 1) {
        // A single match counts as similar only when the shorter item lasts at most 10000 ms.
        const bool ok = std::min(first.DurationMs, second.DurationMs) <= 10000;
        Note(QStringLiteral("evaluate: one match, %1").arg(ok ? "similar" : "not similar"));
        return ok;
    }
    if (hi <= lo || Span <= 0) return false;
    const TTimestampMatch *t = table_.data();
    const float window = float(int64_t(hi) - lo);
    const float span = float(Span);
    // This ratio compares matches per minute of window against the minimum: 30 matches over a
    // 60000 ms window with a minimum of 20 give 1.5.
    Ratio[0] = float(n) * 1000.0f * 60.0f / window / params_.MinMatchesPerMinute;
    Ratio[1] = float(int64_t(t[n - 1].FirstTime) - t[0].FirstTime) / span / params_.MinCoverage;
    int64_t inner;
    // With four or more matches the outermost two are dropped; with three, the larger gap is used.
    if (n == 2)
        inner = int64_t(t[1].FirstTime) - t[0].FirstTime;
    else if (n == 3)
        inner = std::max(int64_t(t[2].FirstTime) - t[1].FirstTime,
                         int64_t(t[1].FirstTime) - t[0].FirstTime);
    else
        inner = int64_t(t[n - 2].FirstTime) - t[1].FirstTime;
    Ratio[2] = float(inner) / span / params_.MinInnerCoverage;
    int64_t distances = 0;
    for (int32_t i = 0; i < n; ++i) distances += t[i].Distance;
    const float mean = float(distances) / float(n);
    // A smaller mean Hamming distance gives a larger ratio, capped at 2, and a mean of 0 gives 2.
    Ratio[3] = mean == 0.0f ? 2.0f : std::min(2.0f, params_.DistanceAllowance / mean);
    bool similar;
    // A zero in any of the first three ratios fails. Otherwise the pair passes when all four
    // ratios are at least 1, or when three are and the total is at least 5. For 1.2, 2.5, 1.1, 0.6
    // the total of 5.4 passes.
    if (Ratio[0] == 0.0f || Ratio[1] == 0.0f || Ratio[2] == 0.0f) {
        similar = false;
    } else {
        int atLeastOne = 0;
        for (float r : Ratio) atLeastOne += r >= 1.0f;
        similar = atLeastOne == 4 ||
                  (atLeastOne == 3 && Ratio[0] + Ratio[1] + Ratio[2] + Ratio[3] >= 5.0f);
    }
    Note(QStringLiteral("evaluate: n %1 window %2..%3 span %4 r0 %5 r1 %6 r2 %7 r3 %8: %9")
             .arg(n)
             .arg(lo)
             .arg(hi)
             .arg(Span)
             .arg(double(Ratio[0]), 0, 'f', 3)
             .arg(double(Ratio[1]), 0, 'f', 3)
             .arg(double(Ratio[2]), 0, 'f', 3)
             .arg(double(Ratio[3]), 0, 'f', 3)
             .arg(similar ? "similar" : "not similar"));
    return similar;
}

bool TVideoPairTest::FramePass(const TVideoPairItem &a, const TVideoPairItem &b, int p, int32_t o,
                               bool twoSections) {
    count_ = 0;
    Span = 0;
    const int countSection = twoSections ? p : 0;
    const bool aFirst = AFirst(a, b, a.Signature->Section(countSection).size(),
                               b.Signature->Section(countSection).size());
    const TVideoPairItem &first = aFirst ? a : b, &second = aFirst ? b : a;
    // The offset is b minus a, so it is negated when b is first, giving second minus first.
    const int64_t off = aFirst ? int64_t(o) : -int64_t(o);
    const TVideoSectionWindow w1 = WindowOf(first, p), w2 = WindowOf(second, p);
    const int64_t s1 = w1.Start, e1 = s1 + w1.Length, s2 = w2.Start, e2 = s2 + w2.Length;
    // lo..hi is the overlap in the first item's time, with the second window shifted back by the
    // offset; lo2..hi2 is the same overlap in the second item's time. For windows 0..95000 and
    // 10000..105000 with offset 10000, lo..hi is 0..95000.
    const int64_t lo = std::max(s1, s2 - off), hi = std::min(e1, e2 - off);
    if (lo >= hi || lo < 0 || hi < 0) {
        Note(QStringLiteral("pass %1 offset %2: windows do not overlap").arg(p).arg(off));
        return false;
    }
    const int64_t lo2 = std::max(s2, s1 + off), hi2 = std::min(e2, e1 + off);
    // A one-section comparison reads every frame of an item that has a tail.
    TEntries merged[2];
    const auto mapOf = [&](const TVideoPairItem &x, int which) -> const TEntries & {
        if (twoSections) return x.Signature->Section(p);
        if (!HasTail(x)) return x.Signature->Section(0);
        Merge(*x.Signature, merged[which]);
        return merged[which];
    };
    const TEntries &m1 = mapOf(first, 0), &m2 = mapOf(second, 1);
    const auto r1 = Range(m1, lo, hi), r2 = Range(m2, lo2, hi2);
    const auto extent = [](const TEntries &m, std::pair<size_t, size_t> r) -> int64_t {
        return r.first < r.second ? int64_t(m[r.second - 1].first) - m[r.first].first : 0;
    };
    Span = int32_t(std::max(extent(m1, r1), extent(m2, r2)));
    const auto cmp = [](const TVideoSignature::TEntry &e, int64_t t) {
        return int64_t(e.first) < t;
    };
    for (size_t i = r1.first; i < r1.second; ++i) {
        const int64_t t1 = m1[i].first;
        const uint32_t h1 = m1[i].second.SubHash;
        const int64_t ws = std::max(t1 + off - kFrameTolerance, lo2);
        const int64_t we = std::min(t1 + off + kFrameTolerance, hi2);
        if (ws > we) continue;
        auto c = std::lower_bound(m2.begin(), m2.end(), ws, cmp);
        if (c == m2.end()) continue;
        auto last = std::lower_bound(c, m2.end(), we, cmp);
        if (last == m2.end()) --last;
        bool found = false;
        int64_t bestD = 0, bestT = 0;
        int bestBits = 0;
        // Candidates are in time order, so the gap to the expected time falls and then rises. Once
        // a hash-close candidate is no nearer than the best, the scan stops, and equal gaps keep
        // the earlier frame.
        for (; c <= last; ++c) {
            const int bits = std::popcount(h1 ^ c->second.SubHash);
            if (bits > params_.MaxFrameDistance) continue;
            const int64_t d = std::llabs(int64_t(c->first) - t1 - off);
            if (found && d >= bestD) break;
            found = true;
            bestD = d;
            bestT = c->first;
            bestBits = bits;
            if (d == 0) break;
        }
        // The result of AddTimestamp is ignored, so matches past a full table are dropped.
        if (found)
            AddTimestamp(int32_t(t1), int32_t(bestT), int32_t(off), bestBits, kFrameTolerance);
    }
    Note(QStringLiteral("pass %1 offset %2: window %3..%4, %5 matches, span %6")
             .arg(p)
             .arg(off)
             .arg(lo)
             .arg(hi)
             .arg(count_)
             .arg(Span));
    return EvaluateMatches(first, second, int32_t(lo), int32_t(hi));
}

eSectionChoice ChooseSectionOffsets(int32_t sA, int32_t sB) {
    // When both scores are above 5, each section keeps its own offset if both reach 50 or the
    // scores lie within 25 of (50, 50); 40 and 45 give 100 + 25 = 125 ≤ 625. Otherwise, when both
    // are below 50, the combined alignment is used, and when only one reaches 50, its section's
    // offset serves both.
    if (sA > 5 && sB > 5) {
        if ((sA >= 50 && sB >= 50) || (sA - 50) * (sA - 50) + (sB - 50) * (sB - 50) <= 625)
            return eSectionChoice::Own;
        if (sA < 50 && sB < 50) return eSectionChoice::Combined;
        return sA >= 50 ? eSectionChoice::HeadForBoth : eSectionChoice::TailForBoth;
    }
    // Both below 5 means not similar; any other case with a score of 5 or below uses the combined
    // alignment.
    if (sA < 5 && sB < 5) return eSectionChoice::NotSimilar;
    return eSectionChoice::Combined;
}

bool AcceptOneSection(int32_t offset, int32_t score, int32_t maxOffset) {
    return score >= 10 && std::llabs(int64_t(offset)) <= maxOffset;
}

bool TVideoPairTest::AreSimilar(const TVideoPairItem &a, const TVideoPairItem &b, int32_t sens) {
    const bool two = HasTail(a) && HasTail(b);
    // Hidden test mode; it needs a head entry in both items.
    if (HiddenMode == kVideoHiddenModeCode && !a.Signature->Section(0).empty() &&
        !b.Signature->Section(0).empty() &&
        (a.Signature->Section(0).front().second.SubHash & 0xFF) ==
            (b.Signature->Section(0).front().second.SubHash & 0xFF))
        return true;
    if (DeclaredNotSimilar && DeclaredNotSimilar(a, b)) {
        Note(QStringLiteral("declared not similar"));
        return false;
    }
    const int32_t maxOffset = params_.MaxOffset;
    int32_t head, tail = 0;
    if (!two) {
        int32_t score = 0;
        head = Align(a, b, sens, score, 0);
        if (!AcceptOneSection(head, score, maxOffset)) {
            Note(QStringLiteral("one section: offset %1 score %2 refused").arg(head).arg(score));
            return false;
        }
        return FramePass(a, b, 0, head, false);
    }
    int32_t sA = 0, sB = 0;
    const int32_t tA = Align(a, b, sens, sA, 0);
    // Each section's alignment must find an offset within MaxOffset before the section choice is
    // made.
    if (tA == kNoOffset || std::llabs(int64_t(tA)) > maxOffset) return false;
    const int32_t tB = Align(a, b, sens, sB, 1);
    if (tB == kNoOffset || std::llabs(int64_t(tB)) > maxOffset) return false;
    const eSectionChoice choice = ChooseSectionOffsets(sA, sB);
    Note(QStringLiteral("two sections: head %1 score %2, tail %3 score %4")
             .arg(tA)
             .arg(sA)
             .arg(tB)
             .arg(sB));
    if (choice == eSectionChoice::NotSimilar) return false;
    const bool combined = choice == eSectionChoice::Combined;
    head = choice == eSectionChoice::TailForBoth ? tB : tA;
    tail = choice == eSectionChoice::HeadForBoth ? tA : tB;
    if (combined) {
        int32_t sC = 0;
        const int32_t tC = Align(a, b, sens, sC, -1);
        // The combined alignment must score at least 20, and its single offset then serves both
        // passes.
        if (sC < 20) {
            Note(QStringLiteral("combined alignment score %1 too low").arg(sC));
            return false;
        }
        head = tail = tC;
    }
    // The tail pass runs only if the head pass succeeds, and each pass resets the table.
    return FramePass(a, b, 0, head, true) && FramePass(a, b, 1, tail, true);
}
