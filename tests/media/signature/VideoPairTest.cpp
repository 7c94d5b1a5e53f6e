/*
 * Checks the video pair comparison built around TVideoPairTest: the offset estimate and its
 * scores, the choice between head and tail sections, table capacity, the match table and its
 * verdict, and whole comparisons of synthetic videos. Videos are made by sampling one shared
 * random hash track (TContent) at a chosen time shift, with optional random bit flips, so copies,
 * shifted copies, noisy copies and unrelated videos all come from seeds. Each signature must go
 * through Complete with the row's masks and the video's plan before AreSimilar reads it. Similar
 * does this for both sides before every comparison.
 */
#include "media/signature/VideoPairTest.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <random>
#include <vector>

namespace {

// Draws until the value has between 8 and 24 set bits, so no content hash is close to all zeros or
// all ones.
uint32_t UsableHash(std::mt19937 &rng) {
    for (;;) {
        const uint32_t h = rng();
        if (std::popcount(h) >= 8 && std::popcount(h) <= 24) return h;
    }
}

// A video whose frames every `stepMs` over its head window (and tail window, when given) carry
// the hash of the content time t + shift from a shared content track.
struct TVideo {
    TVideoSignature sig;
    TVideoPairItem item;
    TVideoSectionPlan plan;
};

struct TContent {
    std::vector<uint32_t> hashAt; // one per 100 ms of content time
    // Fills one hash per 100 ms from a seeded generator, so two tracks built from the same seed
    // are equal entry for entry; the default 600 seconds gives 6000 entries.
    explicit TContent(uint32_t seed, int seconds = 600) {
        std::mt19937 rng(seed);
        hashAt.resize(size_t(seconds) * 10);
        for (auto &h : hashAt) h = UsableHash(rng);
    }
    // Time wraps modulo the track length, and every millisecond in the same 100 ms bucket gives
    // the same hash, e.g. 1250 and 1299 both read entry 12.
    uint32_t At(int64_t ms) const { return hashAt[size_t(ms / 100) % hashAt.size()]; }
};

// Builds head frames, then tail frames, from the plan, and a window of length 0 adds none. With
// kHeadOnly and the default 500 ms step the head holds 190 frames at 0, 500, ..., 94500. Key fills
// both Size and KeyLow so each video in a test can be told apart.
std::unique_ptr<TVideo> MakeVideo(const TContent &c, int32_t durationMs, int32_t shiftMs,
                                  TVideoSectionPlan plan, uint64_t key, int flips = 0,
                                  uint32_t seed = 1, int stepMs = 500) {
    auto v = std::make_unique<TVideo>();
    std::mt19937 rng(seed);
    v->plan = plan;
    const TVideoSectionWindow windows[2] = {plan.Head, plan.Tail};
    for (int s = 0; s < 2; ++s)
        for (int64_t t = windows[s].Start; t < int64_t(windows[s].Start) + windows[s].Length;
             t += stepMs) {
            // The added 100000 ms keeps the argument positive for negative shifts, so the size_t
            // cast in At never sees a negative value: t = 0 with shift -4500 reads 95500, entry
            // 955.
            uint32_t h = c.At(t + shiftMs + 100000);
            // Each flip toggles one random bit; two flips may hit the same bit and cancel out.
            for (int f = 0; f < flips; ++f) h ^= 1u << (rng() % 32);
            v->sig.Add(s, uint32_t(t), h);
        }
    // The item points into the same heap object, so the TVideo must outlive any comparison of its
    // item.
    v->item.Signature = &v->sig;
    v->item.DurationMs = durationMs;
    v->item.Size = 1000000 + key;
    v->item.KeyLow = key;
    return v;
}

// Complete runs on both signatures with the masks of the row for this sensitivity before each
// comparison; the table is sized from 95000 ms windows and a 1000 ms step.
bool Similar(TVideo &a, TVideo &b, int sens, QStringList *trace = nullptr) {
    const TVideoPairParams &row = VideoPairRow(sens);
    a.sig.Complete(row.IndexMask, row.CandidateMask, a.plan);
    b.sig.Complete(row.IndexMask, row.CandidateMask, b.plan);
    TVideoPairTest test(VideoPairCapacity(95000, 95000, 1000), row);
    test.Trace = trace;
    return test.AreSimilar(a.item, b.item, sens);
}

// A 95 s head window from time 0 and an empty tail.
const TVideoSectionPlan kHeadOnly{{0, 95000}, {0, 0}};

} // namespace

TEST(VideoPair, MiddleValuesLevelFactorsAndBonus) {
    struct Case {
        std::vector<int32_t> offsets;
        int level, d1, d2;
        int32_t middle, score;
    };
    // Each row gives the offsets, the level, both durations in ms, then the expected middle offset
    // and score; the level rows keep the offsets fixed so only the level changes the score, e.g.
    // six offsets of 7 drop from 89 at level 1 to 80 at level 3.
    const Case cases[] = {
        {{-3, 4}, 0, 100000, 100000, 0, 20},
        {{-4, -3}, 0, 100000, 100000, -4, 20},
        {{}, 0, 100000, 100000, kNoOffset, 0},
        {{7, 7, 7, 7, 7, 7, 7}, 0, 100000, 100000, 7, 100},
        {{7, 7, 7, 7, 7, 7}, 1, 100000, 100000, 7, 89},
        {{7, 7, 7, 7, 7, 7}, 2, 100000, 100000, 7, 85},
        {{7, 7, 7, 7, 7, 7}, 3, 100000, 100000, 7, 80},
        {{7, 8}, 1, 100000, 100000, 7, 17},
        {{7, 8}, 2, 100000, 100000, 7, 17},
        {{7, 8}, 3, 100000, 100000, 7, 16},
        {{0, 5000, 9000}, 0, 100000, 100000, 5000, 7},        // one of three within 1800 ms
        {{200, 200, 200}, 0, 3000, 3100, 200, 45},            // short-video bonus 30 × 1.5
        {{200, 200, 200, 200, 200}, 0, 3000, 3100, 200, 100}, // 80 × 1.5, capped
        {{400, 400, 400}, 0, 3000, 3100, 400, 30},            // offset beyond the class's 300
        {{200, 200, 200}, 0, 3000, 3300, 200, 30},            // durations 300 apart, limit 200
    };
    for (const Case &c : cases) {
        // EstimateOffset takes the list by non-const reference, so it gets a copy and the case
        // table stays as written; score starts at -1 so a call that never writes it fails even the
        // empty case that expects 0.
        std::vector<int32_t> list = c.offsets;
        int32_t score = -1;
        EXPECT_EQ(TVideoPairTest::EstimateOffset(list, score, 1800, c.level, c.d1, c.d2), c.middle);
        EXPECT_EQ(score, c.score) << c.offsets.size() << " offsets at level " << c.level;
    }
}

TEST(VideoPair, SectionChoicesAndOneSectionLimits) {
    struct Case {
        int sA, sB;
        eSectionChoice choice;
    };
    // The pairs 4,4 and 5,5 mark the point where two weak sections stop being NotSimilar and are
    // combined instead.
    const Case cases[] = {
        {30, 40, eSectionChoice::Own},         {25, 50, eSectionChoice::Own},
        {50, 90, eSectionChoice::Own},         {70, 20, eSectionChoice::HeadForBoth},
        {20, 70, eSectionChoice::TailForBoth}, {5, 80, eSectionChoice::Combined},
        {10, 10, eSectionChoice::Combined},    {4, 4, eSectionChoice::NotSimilar},
        {5, 5, eSectionChoice::Combined}};
    for (const Case &c : cases)
        EXPECT_EQ(ChooseSectionOffsets(c.sA, c.sB), c.choice) << c.sA << ' ' << c.sB;
    // At offset 0 a score of 10 is the least accepted; the 60000 limit is inclusive and holds for
    // negative offsets too, since -60000 passes and 60001 fails.
    EXPECT_FALSE(AcceptOneSection(0, 9, 60000));
    EXPECT_TRUE(AcceptOneSection(0, 10, 60000));
    EXPECT_TRUE(AcceptOneSection(-60000, 50, 60000));
    EXPECT_FALSE(AcceptOneSection(60001, 50, 60000));
    EXPECT_FALSE(AcceptOneSection(kNoOffset, 0, 60000));
}

TEST(VideoPair, CapacityFromSettings) {
    // A 120000 ms second window raises the capacity to 240, not the 215 that the sum of both
    // windows over the step would give.
    EXPECT_EQ(VideoPairCapacity(95000, 95000, 1000), 190);
    EXPECT_EQ(VideoPairCapacity(95000, 120000, 1000), 240);
    // A zero or negative sampling step would divide by zero or size the table negatively.
    EXPECT_EQ(VideoPairCapacity(95000, 95000, 0), 190);
    EXPECT_EQ(VideoPairCapacity(95000, 95000, -50), 190);
    // Zero or negative windows fall back to the same 190 as the default settings, and an enormous
    // step still leaves room for at least one entry.
    EXPECT_EQ(VideoPairCapacity(0, -1, 1000), 190);
    EXPECT_GE(VideoPairCapacity(95000, 95000, 2000000000), 1);
    TVideoPairTest t(VideoPairCapacity(95000, 95000, 0), VideoPairRow(3));
    EXPECT_EQ(t.Capacity(), 190);
}

TEST(VideoPair, MatchTableAndVerdict) {
    TVideoPairParams p = VideoPairRow(3);
    // Every threshold at 1.0 makes each ratio read as the raw measure against its minimum, so the
    // sums checked below can be worked by hand.
    p.MinMatchesPerMinute = 1.0f;
    p.MinCoverage = 1.0f;
    p.MinInnerCoverage = 1.0f;
    p.DistanceAllowance = 0.5f;
    TVideoPairTest t(3, p);
    // This rejected call takes no slot: the next three calls fill the capacity of 3 and the fourth
    // finds the table full.
    EXPECT_FALSE(t.AddTimestamp(0, 9000, 0, 0, 8000));
    EXPECT_TRUE(t.AddTimestamp(0, 9000, 0, 1, -1));
    EXPECT_TRUE(t.AddTimestamp(1000, 1000, 0, 1, 8000));
    EXPECT_TRUE(t.AddTimestamp(2000, 2000, 0, 1, 8000));
    EXPECT_FALSE(t.AddTimestamp(3000, 3000, 0, 1, 8000)); // full
    EXPECT_EQ(t.Count(), 3);
    TVideoSignature s;
    TVideoPairItem shortOne{&s, 9000, 1, 1}, longOne{&s, 20000, 2, 2}, other{&s, 10000, 3, 3};
    TVideoPairTest one(4, p);
    one.AddTimestamp(500, 500, 0, 0, 8000);
    // One match is enough between the 9000 and 20000 ms items and between the 10000 and 20000 ms
    // ones, but not between 20000 and 10001 ms.
    EXPECT_TRUE(one.EvaluateMatches(shortOne, longOne, 0, 20000));
    EXPECT_TRUE(one.EvaluateMatches(other, longOne, 0, 20000));
    EXPECT_FALSE(one.EvaluateMatches(longOne, TVideoPairItem{&s, 10001, 4, 4}, 0, 20000));
    // Two matches 1000 ms apart over a span of 1000: r1 = r2 = 1, r3 = 0.5 (mean distance 1).
    TVideoPairTest two(4, p);
    two.AddTimestamp(0, 0, 0, 1, 8000);
    two.AddTimestamp(1000, 1000, 0, 1, 8000);
    two.Span = 1000;
    // Two matches over 48000 ms are 2 per 0.8 minute, or 2.5 per minute against a minimum of 1; at
    // 50000 ms the rate is 2.4, the sum falls to 4.9 and the pair fails.
    EXPECT_TRUE(two.EvaluateMatches(longOne, longOne, 0, 48000)); // r0 = 2.5: sum 5.0
    EXPECT_FLOAT_EQ(two.Ratio[0], 2.5f);
    EXPECT_FALSE(two.EvaluateMatches(longOne, longOne, 0, 50000)); // r0 = 2.4: sum 4.9
    // A table with no matches never passes, however short the length.
    EXPECT_FALSE(TVideoPairTest(4, p).EvaluateMatches(longOne, longOne, 0, 1000));
}

TEST(VideoPair, ShiftedCopiesAreSimilarUnrelatedAreNot) {
    const TContent content(11), otherContent(12);
    // b is a's content shifted by 2000 ms, noisy is the same with one flipped bit per frame, and c
    // uses a track from another seed.
    auto a = MakeVideo(content, 120000, 0, kHeadOnly, 1);
    auto b = MakeVideo(content, 118000, 2000, kHeadOnly, 2);
    auto noisy = MakeVideo(content, 118000, 2000, kHeadOnly, 3, 1, 5);
    auto c = MakeVideo(otherContent, 120000, 0, kHeadOnly, 4);
    for (int sens = 0; sens <= 5; ++sens) {
        // The trace is collected only for the first check at each sensitivity and printed when it
        // fails.
        QStringList trace;
        EXPECT_TRUE(Similar(*a, *b, sens, &trace)) << sens << '\n'
                                                   << trace.join('\n').toStdString();
        EXPECT_TRUE(Similar(*b, *a, sens)) << sens;
        EXPECT_TRUE(Similar(*a, *noisy, sens)) << sens;
        EXPECT_FALSE(Similar(*a, *c, sens)) << sens;
    }
    // At 6 only an offset of exactly 0 with identical frames passes.
    EXPECT_FALSE(Similar(*a, *b, 6));
    auto same = MakeVideo(content, 120000, 0, kHeadOnly, 5);
    EXPECT_TRUE(Similar(*a, *same, 6));
    EXPECT_FALSE(Similar(*a, *noisy, 6));
}

TEST(VideoPair, TwoSectionsCompareHeadAndTail) {
    const TContent content(21);
    // The tail window starts at 400000 ms, well away from the head, so the two sections sample
    // different content.
    const TVideoSectionPlan plan{{0, 95000}, {400000, 95000}};
    auto a = MakeVideo(content, 600000, 0, plan, 1);
    auto b = MakeVideo(content, 600000, 1500, plan, 2, 1, 9);
    EXPECT_TRUE(Similar(*a, *b, 3));
    // A different tail makes the pair fail even with the same head.
    auto c = MakeVideo(content, 600000, 0, plan, 3);
    TVideoSignature mixed;
    // Section yields pairs of frame time and entry; the head is copied from c unchanged while
    // every tail hash is replaced by an unrelated one.
    for (const auto &e : c->sig.Section(0)) mixed.Add(0, e.first, e.second.SubHash);
    std::mt19937 rng(4);
    for (const auto &e : c->sig.Section(1)) mixed.Add(1, e.first, UsableHash(rng));
    // Assigning into c->sig rather than replacing the object keeps c->item.Signature pointing at
    // the new frames.
    c->sig = mixed;
    EXPECT_FALSE(Similar(*a, *c, 3));
}

TEST(VideoPair, DeclaredPairsAndTheHiddenMode) {
    const TContent content(31), other(32);
    auto a = MakeVideo(content, 120000, 0, kHeadOnly, 1);
    auto b = MakeVideo(content, 120000, 0, kHeadOnly, 2);
    auto c = MakeVideo(other, 120000, 0, kHeadOnly, 3);
    const TVideoPairParams &row = VideoPairRow(3);
    // Completed once here, since the same table t and the same signatures serve several calls.
    for (TVideo *v : {a.get(), b.get(), c.get()})
        v->sig.Complete(row.IndexMask, row.CandidateMask, v->plan);
    TVideoPairTest t(190, row);
    EXPECT_EQ(t.HiddenMode, 0);
    EXPECT_TRUE(t.AreSimilar(a->item, b->item, 3));
    // The callback overrides a pair that otherwise passes; setting it back to nullptr restores the
    // normal verdict.
    t.DeclaredNotSimilar = [](const TVideoPairItem &, const TVideoPairItem &) { return true; };
    EXPECT_FALSE(t.AreSimilar(a->item, b->item, 3));
    t.DeclaredNotSimilar = nullptr;
    // Unrelated videos whose first head frames share their low 8 bits.
    TVideoSignature forged = c->sig;
    forged = TVideoSignature();
    bool firstFrame = true;
    for (const auto &e : c->sig.Section(0)) {
        uint32_t h = e.second.SubHash;
        // Only the first frame changes, and only its low 8 bits, copied from a's first head frame.
        if (firstFrame) h = (h & ~0xFFu) | (a->sig.Section(0).front().second.SubHash & 0xFF);
        firstFrame = false;
        forged.Add(0, e.first, h);
    }
    forged.Complete(row.IndexMask, row.CandidateMask, kHeadOnly);
    TVideoPairItem f = c->item;
    f.Signature = &forged;
    EXPECT_FALSE(t.AreSimilar(a->item, f, 3));
    t.HiddenMode = kVideoHiddenModeCode;
    EXPECT_TRUE(t.AreSimilar(a->item, f, 3));
    // An item without head frames never takes the shortcut.
    TVideoSignature empty;
    empty.Complete(row.IndexMask, row.CandidateMask, kHeadOnly);
    TVideoPairItem e{&empty, 120000, 9, 9};
    EXPECT_FALSE(t.AreSimilar(a->item, e, 3));
    EXPECT_FALSE(t.AreSimilar(e, e, 3));
}

TEST(VideoPair, OneSectionRangeRunsIntoTheTailOfTheOtherVideo) {
    // A video with a tail compared with one without: its merged frames are read through the
    // first frame at or after the head window's end, which is the first tail frame; the span
    // takes in the gap between the sections (kept as the comparison defines it).
    const TContent content(41);
    const TVideoSectionPlan withTail{{0, 95000}, {300000, 95000}};
    auto a = MakeVideo(content, 400000, 0, withTail, 1);
    auto b = MakeVideo(content, 400000, 0, kHeadOnly, 2);
    const TVideoPairParams &row = VideoPairRow(3);
    a->sig.Complete(row.IndexMask, row.CandidateMask, a->plan);
    b->sig.Complete(row.IndexMask, row.CandidateMask, b->plan);
    TVideoPairTest t(190, row);
    // The verdict is ignored; only the Span the comparison leaves on t is checked.
    t.AreSimilar(a->item, b->item, 3);
    EXPECT_EQ(t.Span, 300000);
}

TEST(VideoPair, VerdictIsSymmetric) {
    std::mt19937 rng(77);
    const TContent content(51), other(52);
    const TVideoSectionPlan plans[] = {
        kHeadOnly, {{0, 95000}, {200000, 95000}}, {{0, 30000}, {0, 0}}};
    int similar = 0;
    for (int i = 0; i < 60; ++i) {
        // Each of the 60 rounds draws both plans, a shift from -4500 to 4499 ms, 0 to 2 flips, a
        // frame step of 400 to 699 ms and, one time in four, an unrelated track for b.
        const TVideoSectionPlan &pa = plans[rng() % 3], &pb = plans[rng() % 3];
        const int shift = int(rng() % 9000) - 4500;
        // Keys 2i+1 and 2i+2 keep every item in the run distinct.
        auto a = MakeVideo(content, 300000, 0, pa, 2 * uint64_t(i) + 1, int(rng() % 3), rng(),
                           400 + int(rng() % 300));
        auto b = MakeVideo(rng() % 4 ? content : other, 300000 - shift, shift, pb,
                           2 * uint64_t(i) + 2, int(rng() % 3), rng(), 400 + int(rng() % 300));
        for (int sens : {0, 3, 5}) {
            const bool ab = Similar(*a, *b, sens), ba = Similar(*b, *a, sens);
            EXPECT_EQ(ab, ba) << i << ' ' << sens;
            similar += ab;
        }
    }
    // More than 10 similar verdicts show the symmetry check covered pairs that pass, not only
    // pairs that fail.
    EXPECT_GT(similar, 10);
}
