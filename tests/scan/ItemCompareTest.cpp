// Comparing two items: the property, information and metadata criteria over tables of pairs,
// the exact-criterion runs, the signature tests with rotations, mirrors, negatives and forced
// pairs, and the similarity percentage.
#include "ScanTestEnv.h"

#include "platform/FileNames.h"
#include "platform/FileTime.h"
#include "scan/ScanHooks.h"
#include "scan/ScanItemSignature.h"

#include <QDateTime>
#include <tuple>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <string>

namespace {

using scantest::TestScan;

// Per-item values that Make writes into a new item; a braced list such as {1000} sets only the
// size and leaves every other field at its default. The rows below treat the default latitude and
// longitude of -32768 as "no position": an item built from `none` counts as having no GPS.
struct Facts {
    uint64_t size = 1000;
    uint16_t width = 0, height = 0;
    int32_t durationMs = 0;
    int32_t codec = 0;
    uint32_t rate = 0;
    uint32_t bitrate = 0;
    int32_t date = 0;
    float lat = -32768.0f, lon = -32768.0f;
    int16_t year = 0;
};

// Adds the item under folder "/p" and then overwrites its media fields. It also attaches a fresh
// metadata record on every call, so even an item built from default Facts has metadata, holding
// zero date and year. The year is stored in Value2.
TScanItem *Make(TestScan &t, const QString &name, const Facts &f) {
    TScanItem *item = t.Add("/p", name, f.size);
    item->EditMedia().Width = f.width;
    item->EditMedia().Height = f.height;
    item->EditMedia().DurationMs = f.durationMs;
    item->EditMedia().CodecId = f.codec;
    item->EditMedia().Rate = f.rate;
    item->EditMedia().Bitrate = f.bitrate;
    item->SetMetadata(std::make_unique<TScanItemMetadata>());
    item->Metadata()->Date = f.date;
    item->Metadata()->Latitude = f.lat;
    item->Metadata()->Longitude = f.lon;
    item->Metadata()->Value2 = f.year;
    return item;
}

// One row of the pair table. `criteria` and `kind` are passed straight to TestScan, `regroup`
// becomes bRegroupEmptyMetadata, and `expected` is the verdict that all three criteria groups must
// give together.
struct PairCase {
    const char *what;
    QStringList criteria;
    int kind;
    const char *nameA, *nameB;
    Facts a, b;
    bool regroup;
    bool expected;
};

// Size rows: 1000 and 1100 differ by 100 bytes, which is 100 / 1100 = 9.09 %. That passes at 10 %
// and fails at 9 %. In bytes the gap of exactly 100 passes at 100B and fails at 99B, so the bound
// is inclusive. Day rows: 864005 s and 1030400 s are 166395 s apart (about 1.93 days), yet they
// fall on days 10 and 11, so "image.day=1" accepts them. Period: 1061 - 1000 = 61 s exceeds 60 s.
TEST(ItemCompare, PairsByTheCriteria) {
    const Facts none;
    const PairCase cases[] = {
        {"size 9.09 % within 10 %", {"size=10%"}, 0, "a", "b", {1000}, {1100}, false, true},
        {"size 9.09 % beyond 9 %", {"size=9%"}, 0, "a", "b", {1000}, {1100}, false, false},
        {"size 0 % asks equality", {"size=0%"}, 0, "a", "b", {1000}, {1001}, false, false},
        {"size in bytes", {"size=100B"}, 0, "a", "b", {1000}, {1100}, false, true},
        {"size in bytes, one over", {"size=99B"}, 0, "a", "b", {1000}, {1100}, false, false},
        {"name without case", {"name=0"}, 0, "IMG.jpg", "img.png", none, none, false, true},
        {"name one edit", {"name=1"}, 0, "IMG1.jpg", "IMG2.jpg", none, none, false, true},
        {"extension differs", {"ext=0"}, 0, "a.jpg", "a.png", none, none, false, false},
        // Images without any metadata date: only with regroup.
        {"no dates, regroup off",
         {"mode=1", "image=1", "image.day=0"},
         1,
         "a.jpg",
         "b.jpg",
         none,
         none,
         false,
         false},
        {"no dates, regroup on",
         {"mode=1", "image=1", "image.day=0"},
         1,
         "a.jpg",
         "b.jpg",
         none,
         none,
         true,
         true},
        {"days one apart",
         {"mode=1", "image=1", "image.day=1"},
         1,
         "a.jpg",
         "b.jpg",
         {.date = 86400 * 10 + 5},
         {.date = 86400 * 11 + 80000},
         false,
         true},
        {"period beyond",
         {"mode=1", "image=1", "image.period=60s"},
         1,
         "a.jpg",
         "b.jpg",
         {.date = 1000},
         {.date = 1061},
         false,
         false},
        // Height 0: the largest float as proportion, equal only to another such image.
        {"height 0 pair",
         {"mode=2", "image=1", "image.proportion=0"},
         1,
         "a.jpg",
         "b.jpg",
         {.width = 5, .height = 0},
         {.width = 9, .height = 0},
         false,
         true},
        {"height 0 against 5x5",
         {"mode=2", "image=1", "image.proportion=0"},
         1,
         "a.jpg",
         "b.jpg",
         {.width = 5, .height = 0},
         {.width = 5, .height = 5},
         false,
         false},
        {"dimension percent",
         {"mode=2", "image=1", "image.dimension=3%"},
         1,
         "a.jpg",
         "b.jpg",
         {.width = 4000, .height = 3000},
         {.width = 3900, .height = 3000},
         false,
         true},
        {"dimension pixels",
         {"mode=2", "image=1", "image.dimension=10px"},
         1,
         "a.jpg",
         "b.jpg",
         {.width = 4000, .height = 3000},
         {.width = 4011, .height = 3000},
         false,
         false},
        {"orientation",
         {"mode=2", "image=1", "image.orientation=1"},
         1,
         "a.jpg",
         "b.jpg",
         {.width = 40, .height = 30},
         {.width = 30, .height = 40},
         false,
         false},
        // A video of the same codec but a longer duration fails.
        {"video duration beyond",
         {"mode=2", "video=1", "video.codec=1", "video.duration=1s"},
         2,
         "a.mp4",
         "b.mp4",
         {.durationMs = 10000, .codec = 27},
         {.durationMs = 11600, .codec = 27},
         false,
         false},
        {"video duration within",
         {"mode=2", "video=1", "video.codec=1", "video.duration=1s"},
         2,
         "a.mp4",
         "b.mp4",
         {.durationMs = 10000, .codec = 27},
         {.durationMs = 11400, .codec = 27},
         false,
         true},
        {"video codec differs",
         {"mode=2", "video=1", "video.codec=1"},
         2,
         "a.mp4",
         "b.mp4",
         {.codec = 27},
         {.codec = 28},
         false,
         false},
        {"audio rate 5 %",
         {"mode=2", "audio=1", "audio.rate=5"},
         3,
         "a.mp3",
         "b.mp3",
         {.rate = 44100},
         {.rate = 48000},
         false,
         false},
        {"audio years",
         {"mode=1", "audio=1", "audio.year=1"},
         3,
         "a.mp3",
         "b.mp3",
         {.year = 1999},
         {.year = 2000},
         false,
         true},
        {"audio no titles",
         {"mode=1", "audio=1", "audio.title=0"},
         3,
         "a.mp3",
         "b.mp3",
         none,
         none,
         false,
         false},
        {"audio no titles, regroup",
         {"mode=1", "audio=1", "audio.title=0"},
         3,
         "a.mp3",
         "b.mp3",
         none,
         none,
         true,
         true},
        // GPS: both missing pass only with regroup; one missing never passes.
        {"gps both missing",
         {"mode=1", "image=1", "image.gps=100m"},
         1,
         "a.jpg",
         "b.jpg",
         none,
         none,
         true,
         true},
        {"gps one missing",
         {"mode=1", "image=1", "image.gps=100000000m"},
         1,
         "a.jpg",
         "b.jpg",
         {.lat = -8.0f, .lon = -8.0f},
         none,
         true,
         false},
        {"gps near",
         {"mode=1", "image=1", "image.gps=200m"},
         1,
         "a.jpg",
         "b.jpg",
         {.lat = 48.8566f, .lon = 2.3522f},
         {.lat = 48.8576f, .lon = 2.3522f},
         false,
         true},
        {"gps far",
         {"mode=1", "image=1", "image.gps=50m"},
         1,
         "a.jpg",
         "b.jpg",
         {.lat = 48.8566f, .lon = 2.3522f},
         {.lat = 48.8576f, .lon = 2.3522f},
         false,
         false},
    };
    // Each row builds its own TestScan, so criteria and the regroup flag never carry over from one
    // row to the next.
    for (const PairCase &c : cases) {
        // Adds the row's label to any failure message, because the loop body is the same for every
        // row.
        SCOPED_TRACE(c.what);
        TScanParams params;
        params.bRegroupEmptyMetadata = c.regroup;
        TestScan t(c.criteria, c.kind, true, params);
        TScanItem *a = Make(t, c.nameA, c.a);
        TScanItem *b = Make(t, c.nameB, c.b);
        // The three groups are joined with &&, so once one group fails the later groups are not
        // called for that pair.
        const bool verdict = a->MatchPropertyCriteria(*b) && a->MatchInfoCriteria(*b) &&
                             a->MatchMetadataCriteria(*b);
        // Further rows, by the numbers: 3900 against 4000 wide is 100 px, 2.5 % of 4000, so it
        // falls within 3 %. 4011 against 4000 is 11 px, beyond 10 px. 40x30 against 30x40 swaps
        // landscape for portrait. For audio rates, 48000 - 44100 = 3900, about 8 % of either rate,
        // beyond 5. For GPS, 0.001 degree of latitude is roughly 111 m, inside 200 m but outside
        // 50 m.
        EXPECT_EQ(verdict, c.expected);
    }
}

// Checks the sort key a pool uses to split items into runs: its sign gives order, and
// SameExactCriterion gives membership of the same run.
TEST(ItemCompare, ExactCriterionRuns) {
    // Code 24: years 1999 and 2000 are in different runs.
    TestScan t({"mode=2", "audio=1", "audio.year=0"}, 3);
    // The criteria decide which exact key the pool picks; asserting it first means the checks
    // below test that key and no other.
    ASSERT_EQ(t.pool.ExactCriterion, 24);
    TScanItem *a = Make(t, "a.mp3", {.year = 1999});
    TScanItem *b = Make(t, "b.mp3", {.year = 2000});
    TScanItem *c = Make(t, "c.mp3", {.year = 2000});
    // The result works like a comparator: negative when the receiver sorts first. Year 1999 sorts
    // before 2000.
    EXPECT_LT(a->CompareByExactCriterion(*b), 0);
    EXPECT_GT(b->CompareByExactCriterion(*a), 0);
    EXPECT_FALSE(a->SameExactCriterion(*b));
    // b and c share year 2000, so they land in the same run, while a does not.
    EXPECT_TRUE(b->SameExactCriterion(*c));
    // Sizes beyond 32 bits keep their order (no subtraction).
    TestScan s({"size=0"}, 0);
    TScanItem *small = s.Add("/p", "s", 1);
    // Size 0x8000000000000001 minus 1 does not fit in 32 or even in a signed 64-bit difference. A
    // key compared by subtraction could flip the sign; the comparison must still report small
    // before huge.
    TScanItem *huge = s.Add("/p", "h", 0x8000000000000001ull);
    EXPECT_LT(small->CompareByExactCriterion(*huge), 0);
    // Rate, bitrate and duration are no keys outside video and audio pools.
    TestScan img({"mode=2", "image=1"}, 1);
    // Sets the key by hand on an image pool. Both items carry rate 1, so a "same" verdict could
    // only come from reading the rate, and the test expects none.
    img.pool.ExactCriterion = 9;
    TScanItem *i1 = Make(img, "a.jpg", {.rate = 1});
    TScanItem *i2 = Make(img, "b.jpg", {.rate = 1});
    EXPECT_FALSE(i1->SameExactCriterion(*i2));
    // Names compare without case.
    TestScan n({"name=0", "ext=0"}, 0);
    // The two items differ in folder and size as well as in letter case, yet they share one run
    // because the key is built from the name and extension only.
    EXPECT_TRUE(n.Add("/p", "Photo.JPG", 1)->SameExactCriterion(*n.Add("/q", "photo.jpg", 2)));
    // The name criterion folds case as its exact key does, beyond ASCII too: a pair in one run
    // is a pair the criterion matches.
    TestScan u({"name=0"}, 0);
    // Each tuple holds two UTF-8 names and whether they should match. É against é must match
    // through case folding. É against e must not, so accents are kept, not stripped.
    for (const auto &[x, y, same] : {std::tuple{"\u00c9t\u00e9.txt", "\u00e9t\u00e9.txt", true},
                                     std::tuple{"\u00c9t\u00e9.txt", "ete.txt", false}}) {
        // fromUtf8 is needed because the literals are plain char arrays holding UTF-8 bytes.
        TScanItem *e1 = u.Add("/p", QString::fromUtf8(x), 1);
        TScanItem *e2 = u.Add("/q", QString::fromUtf8(y), 1);
        EXPECT_EQ(e1->SameExactCriterion(*e2), same) << x << ' ' << y;
        // Checking the exact key and the name criterion on the same pair keeps the two in step: a
        // pair grouped by the key is also accepted by the criterion.
        EXPECT_EQ(e1->MatchPropertyCriteria(*e2), same) << x << ' ' << y;
    }
}

// Files last written 128 years apart are never on "the same day": the day is counted, not packed
// into a word whose year wraps. Dates before 1970 and after 2097 keep their distance and order.
TEST(ItemCompare, DaysFarApartStayApartBeforeAndAfterThePackedYears) {
    // Builds a file time at noon UTC on 1 June of the given year, going through Unix seconds, so
    // every year in the table maps to one fixed instant.
    const auto at = [](int year) {
        const QDateTime t(QDate(year, 6, 1), QTime(12, 0), QTimeZone::utc());
        return platform::FileTimeFromUnix(t.toSecsSinceEpoch(), 0);
    };
    struct Case {
        int yearA, yearB;
        int days; // the day criterion's tolerance
        bool same;
    };
    // The first two rows are exactly 128 years apart (2093 - 1965, 2097 - 1969), and so is 1900
    // against 2028, which also has a 5-day tolerance. The year-only rows 1965 and 2100 must match
    // themselves. 1601 against 2300 spans the widest range the table tests.
    for (const Case &c :
         {Case{1965, 2093, 0, false}, Case{1969, 2097, 0, false}, Case{1965, 1965, 0, true},
          Case{2100, 2100, 0, true}, Case{1900, 2028, 5, false}, Case{1601, 2300, 0, false}}) {
        SCOPED_TRACE(QString("%1 %2").arg(c.yearA).arg(c.yearB).toStdString());
        TestScan t({"day=" + QString::number(c.days)}, 0);
        TScanItem *a = t.Add("/p", "a.txt", 10, at(c.yearA));
        TScanItem *b = t.Add("/p", "b.txt", 10, at(c.yearB));
        EXPECT_EQ(a->MatchPropertyCriteria(*b), c.same);
        // Only the zero-tolerance rows check the exact key. They first assert that the pool chose
        // the day code, since a tolerance may lead the pool to pick another key.
        if (c.days == 0) {
            ASSERT_EQ(t.pool.ExactCriterion, int(ecDay));
            EXPECT_EQ(a->SameExactCriterion(*b), c.same);
            // In every unequal row yearA is the earlier year, so A must sort first in both
            // argument orders.
            if (!c.same) {
                EXPECT_LT(a->CompareByExactCriterion(*b), 0);
                EXPECT_GT(b->CompareByExactCriterion(*a), 0);
            }
        }
    }
}

// Packs the 20 words into 10 64-bit blocks, even word low and odd word high. Words 6/7 therefore
// form Block[3] and words 10/11 form Block[5]. The signature and its sub-hashes are allocated
// before any block is written.
void SetImageSignature(TScanItem *item, const std::array<uint32_t, 20> &words) {
    item->AllocSignature();
    item->AllocSubHashes(10);
    auto *sig = static_cast<TImageItemSignature *>(item->Signature());
    for (int i = 0; i < 10; ++i)
        sig->Block[i] = uint64_t(words[size_t(2 * i)]) | (uint64_t(words[size_t(2 * i + 1)]) << 32);
}

// Fills the 24 words from the seed with unsigned arithmetic that wraps modulo 2^32. Equal seeds
// give identical signatures, and different seeds give unrelated words.
void SetAudioSignature(TScanItem *item, uint32_t seed) {
    item->AllocSignature();
    item->AllocSubHashes(24);
    auto *sig = static_cast<TAudioItemSignature *>(item->Signature());
    for (uint32_t i = 0; i < 24; ++i) sig->Words[i] = seed * 2654435761u + i * 40503u;
}

TEST(ItemCompare, ImageSignaturesWithTurnsMirrorsAndNegatives) {
    TestScan t({"mode=1", "image=1"}, 1);
    // Six zero values passed as the base argument. The same array is reused for every call below.
    const int32_t base[6] = {};
    std::array<uint32_t, 20> wa{}, wb{};
    // Two different multiplier patterns give x and y unrelated words, so the first comparison has
    // nothing in common to find even with all three flags on.
    for (uint32_t i = 0; i < 20; ++i) wa[i] = 0x9E3779B9u * (i + 1), wb[i] = 0x7F4A7C15u * (i + 3);
    TScanItem *x = Make(t, "x.jpg", {});
    TScanItem *y = Make(t, "y.jpg", {});
    SetImageSignature(x, wa);
    SetImageSignature(y, wb);
    EXPECT_FALSE(x->CompareImageSignatures(*y, base, 4, true, true, true));
    // The item with the larger key is A; B's words 10/11 hold A's words 6/7: a rotation.
    const bool xIsA = x->Key().Lo > y->Key().Lo;
    // aw and bw are references into wa and wb, so editing bw changes B's own array whichever item
    // turned out to be A.
    TScanItem *A = xIsA ? x : y, *B = xIsA ? y : x;
    std::array<uint32_t, 20> &aw = xIsA ? wa : wb, &bw = xIsA ? wb : wa;
    bw[10] = aw[6];
    // Flipping the two low bits makes the copied block differ by exactly two bits. The threshold
    // of 2 accepts it and 1 rejects it. Setting only the other flag instead of the fourth argument
    // also rejects it, so the match comes from the fourth argument.
    bw[11] = aw[7] ^ 0x3; // two bits apart
    SetImageSignature(B, bw);
    // Freeing the signature and allocating it again before comparing shows that a signature set a
    // second time still compares the same way.
    B->FreeSignature();
    SetImageSignature(B, bw);
    EXPECT_TRUE(A->CompareImageSignatures(*B, base, 2, true, false, false));
    EXPECT_FALSE(A->CompareImageSignatures(*B, base, 1, true, false, false));
    EXPECT_FALSE(A->CompareImageSignatures(*B, base, 2, false, true, false));
    // The negative: every bit of words 6..9 inverted.
    std::array<uint32_t, 20> neg = aw;
    // Only words 6..9 are inverted and the others are copied as they are. At threshold 0 the pair
    // then passes only when the last flag is set.
    for (int i = 6; i <= 9; ++i) neg[size_t(i)] = ~aw[size_t(i)];
    TScanItem *n = Make(t, "n.jpg", {});
    SetImageSignature(n, neg);
    EXPECT_TRUE(A->CompareImageSignatures(*n, base, 0, false, false, true));
    EXPECT_FALSE(A->CompareImageSignatures(*n, base, 0, false, false, false));
    // A base test that accepts every pair accepts this one, unless the pair is forced apart.
    gScanMediaHooks.CompareImageSignatures = [](const TScanItem &, const TScanItem &,
                                                const int32_t *) { return true; };
    EXPECT_TRUE(x->CompareImageSignatures(*y, base, 0, false, false, false));
    // Once the pair is forced apart, even the widest threshold with every flag on is rejected, in
    // both call orders.
    t.scan.ForceSimilarity.Add(x, y);
    EXPECT_FALSE(x->CompareImageSignatures(*y, base, 64, true, true, true));
    EXPECT_FALSE(y->CompareImageSignatures(*x, base, 64, true, true, true));
    gScanMediaHooks = TScanMediaHooks();
}

// Compares audio fingerprints made by SetAudioSignature. Equal seeds mean identical words, which
// must pass even with both arguments at 0.
TEST(ItemCompare, AudioSignaturesByBlocks) {
    TestScan t({"mode=1", "audio=1"}, 3);
    TScanItem *a = Make(t, "a.mp3", {});
    TScanItem *b = Make(t, "b.mp3", {});
    SetAudioSignature(a, 1);
    SetAudioSignature(b, 1);
    EXPECT_TRUE(a->CompareAudioSignatures(*b, 0, 0));
    // Spoil two blocks entirely.
    auto *sb = static_cast<TAudioItemSignature *>(b->Signature());
    // Inverting words 0..5 and flipping alternate low bits leaves those six words far from the
    // originals. The test comment counts them as two blocks.
    for (int w = 0; w < 6; ++w) sb->Words[w] = ~sb->Words[w] ^ 0x5555;
    EXPECT_FALSE(a->CompareAudioSignatures(*b, 3, 1));
    // With two blocks spoiled, the third argument rejects the pair at 1 and accepts it at 2.
    EXPECT_TRUE(a->CompareAudioSignatures(*b, 3, 2));
    TScanItem *none = Make(t, "c.mp3", {});
    // An item with no audio signature never matches, even with large arguments.
    EXPECT_FALSE(a->CompareAudioSignatures(*none, 32, 8));
    t.scan.ForceSimilarity.Add(a, b);
    EXPECT_FALSE(a->CompareAudioSignatures(*b, 32, 8));
}

// GetSimilarity returns a percentage. For images the rows give 1 point for equal size, 1 for equal
// dimensions, and the three table entries for the word distances.
TEST(ItemCompare, SimilarityPercentages) {
    TestScan images({"mode=1", "image=1"}, 1);
    std::array<uint32_t, 20> w{};
    for (uint32_t i = 0; i < 20; ++i) w[i] = 0xA5A5A5A5u ^ (i * 77);
    TScanItem *a = Make(images, "a.jpg", {.size = 500, .width = 64, .height = 48});
    TScanItem *b = Make(images, "b.jpg", {.size = 500, .width = 64, .height = 48});
    SetImageSignature(a, w);
    SetImageSignature(b, w);
    int32_t d01 = -1, d23 = -1, d69 = -1;
    // The optional out-pointers receive the distances of words 0/1, 2/3 and 6..9. Identical items
    // give 100 and all three distances are 0.
    EXPECT_EQ(a->GetSimilarity(*b, 3, &d01, &d23, &d69), 100);
    EXPECT_EQ(d01 + d23 + d69, 0);
    EXPECT_EQ(a->GetSimilarity(*b, 6), 100);
    TScanItem *bare = Make(images, "c.jpg", {});
    // An image with no signature yields -2 instead of a percentage.
    EXPECT_EQ(a->GetSimilarity(*bare, 3), -2);
    // Three bits off in words 0/1, sizes differ: 0 + 1 + T1[3] 19 + 20 + 58.
    w[0] ^= 0x7;
    TScanItem *c = Make(images, "d.jpg", {.size = 501, .width = 64, .height = 48});
    SetImageSignature(c, w);
    // Only d01 is asked for here; the other two out-pointers are left off.
    EXPECT_EQ(a->GetSimilarity(*c, 3, &d01), 98);
    EXPECT_EQ(d01, 3);

    TestScan sounds({"mode=1", "audio=1"}, 3);
    TScanItem *s1 = Make(sounds, "a.mp3", {.size = 9, .codec = 86017, .rate = 44100});
    TScanItem *s2 = Make(sounds, "b.mp3", {.size = 9, .codec = 86017, .rate = 44100});
    SetAudioSignature(s1, 7);
    SetAudioSignature(s2, 7);
    EXPECT_EQ(s1->GetSimilarity(*s2, 3), 100);
    s2->EditMedia().AudioValue = 4000; // 4000 x 0.0005 = 2 off
    // The mismatched AudioValue alone takes off 2 of the 100 points; the fingerprints and other
    // facts still match.
    EXPECT_EQ(s1->GetSimilarity(*s2, 3), 98);

    TestScan videos({"mode=1", "video=1"}, 2);
    TScanItem *v1 =
        Make(videos, "a.mp4", {.size = 9, .width = 640, .height = 480, .durationMs = 10000});
    TScanItem *v2 =
        Make(videos, "b.mp4", {.size = 10, .width = 640, .height = 480, .durationMs = 12600});
    // An item compared with itself scores 100.
    EXPECT_EQ(v1->GetSimilarity(*v1, 3), 100);
    // The rows take 5 points off for the 9 against 10 byte size and 3 for the 2.6 s duration gap.
    EXPECT_EQ(v1->GetSimilarity(*v2, 3), 100 - 5 - 3);
    TestScan identical({}, 0);
    // A pool with no criteria and kind 0 yields -1.
    EXPECT_EQ(identical.Add("/p", "a", 1)->GetSimilarity(*identical.Add("/p", "b", 1), 3), -1);
}

} // namespace

namespace {

// The file names carry bytes that are not valid UTF-8. The content check must still open each file
// by its byte name.
TEST(ItemCompare, SameContentOfFilesWhoseNamesAreNotUtf8) {
    qbtest::TempDir dir;
    const QString a = dir.path() + '/' + platform::NameFromBytes(QByteArray("a\xff.bin"));
    const QString b = dir.path() + '/' + platform::NameFromBytes(QByteArray("b\xfe.bin"));
    const QString c = dir.path() + '/' + platform::NameFromBytes(QByteArray("c\xfd.bin"));
    ASSERT_EQ(platform::WriteNewFile(a, QByteArray(100000, 'x')), 0u);
    ASSERT_EQ(platform::WriteNewFile(b, QByteArray(100000, 'x')), 0u);
    QByteArray other(100000, 'x');
    other[99999] = 'y';
    // c matches a in all but its last byte, so telling them apart requires the comparison to reach
    // byte 99999.
    ASSERT_EQ(platform::WriteNewFile(c, other), 0u);
    TestScan t;
    TScanItem *ia = t.AddFile(a), *ib = t.AddFile(b), *ic = t.AddFile(c);
    EXPECT_TRUE(ia->IsSameContent(*ib, false, nullptr));
    EXPECT_FALSE(ia->IsSameContent(*ic, false, nullptr));
}

// Flips the first n bits of the given words (32 per word, in order).
std::array<uint32_t, 20> WithBitsFlipped(std::array<uint32_t, 20> w,
                                         std::initializer_list<int> words, int n) {
    // Bits are taken in word order, up to 32 from each word. For example, n = 40 over {6, 7, 8, 9}
    // flips all of word 6 and the low 8 bits of word 7. The 32 case is written out because 1u <<
    // 32 is undefined. w is taken by value, so the caller's array is left unchanged.
    for (int word : words) {
        const int k = std::min(n, 32);
        if (k > 0) w[size_t(word)] ^= k == 32 ? 0xFFFFFFFFu : (1u << k) - 1;
        n -= k;
    }
    return w;
}

// Every entry of the three image tables, and one distance past each: a pair of equal size and
// dimensions scores 1 + 1 + T1[d01] + T2[d23] + T3[d69], a distance beyond a table adding 0.
TEST(ItemCompare, ImageSimilarityAtEveryDistanceOfItsTables) {
    // T1 covers the 64 bits of words 0/1, T2 the 64 bits of words 2/3, and T3 the 128 bits of
    // words 6..9. Each table has fewer entries than its bits, so every tested distance fits.
    const int t1[42] = {20, 20, 19, 19, 18, 18, 17, 17, 16, 16, 15, 15, 14, 14,
                        13, 13, 12, 12, 11, 11, 10, 10, 9,  9,  8,  8,  7,  7,
                        6,  6,  5,  5,  4,  4,  3,  3,  2,  2,  1,  1,  0,  0};
    const int t2[21] = {20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 3, 1, 0, 0, 0, 0};
    const int t3[45] = {58, 56, 55, 54, 52, 51, 50, 48, 47, 46, 45, 43, 42, 41, 39,
                        38, 37, 35, 34, 33, 32, 30, 29, 28, 26, 25, 24, 22, 21, 20,
                        19, 17, 16, 15, 13, 12, 11, 9,  8,  7,  6,  4,  3,  2,  0};
    struct Table {
        const char *name;
        const int *entries;
        int count;
        std::initializer_list<int> words;
        int32_t *distance;
    };
    int32_t d01 = -1, d23 = -1, d69 = -1;
    const Table tables[] = {{"T1", t1, 42, {0, 1}, &d01},
                            {"T2", t2, 21, {2, 3}, &d23},
                            {"T3", t3, 45, {6, 7, 8, 9}, &d69}};
    TestScan images({"mode=1", "image=1"}, 1);
    std::array<uint32_t, 20> w{};
    for (uint32_t i = 0; i < 20; ++i) w[i] = 0x2545F491u * (i + 7);
    TScanItem *a = Make(images, "a.jpg", {.size = 500, .width = 64, .height = 48});
    SetImageSignature(a, w);
    for (int t = 0; t < 3; ++t) {
        const Table &table = tables[t];
        // d runs to count + 1, so both count and count + 1 lie past the table, where entry is 0.
        for (int d = 0; d <= table.count + 1; ++d) {
            SCOPED_TRACE(std::string(table.name) + " at distance " + std::to_string(d));
            // A fresh b per distance, with the same size and dimensions as a, so only the flipped
            // bits change the score.
            TScanItem *b = Make(images, "b.jpg", {.size = 500, .width = 64, .height = 48});
            SetImageSignature(b, WithBitsFlipped(w, table.words, d));
            const int entry = d < table.count ? table.entries[d] : 0;
            // `others` is the full score of the two tables not under test. For T1 it is 100 - 2 -
            // 20 = 78, so T1 at distance 3 expects 2 + 78 + 19 = 99.
            const int others = 100 - 2 - (t == 0 ? 20 : 0) - (t == 1 ? 20 : 0) - (t == 2 ? 58 : 0);
            EXPECT_EQ(a->GetSimilarity(*b, 3, &d01, &d23, &d69), 2 + others + entry);
            EXPECT_EQ(*table.distance, d);
            // The sum equal to d shows the flips reached only the words of the table under test.
            EXPECT_EQ(d01 + d23 + d69, d);
        }
    }
    // The size and dimension points.
    TScanItem *larger = Make(images, "c.jpg", {.size = 501, .width = 64, .height = 48});
    TScanItem *wider = Make(images, "d.jpg", {.size = 500, .width = 65, .height = 48});
    TScanItem *taller = Make(images, "e.jpg", {.size = 501, .width = 64, .height = 49});
    for (TScanItem *x : {larger, wider, taller}) SetImageSignature(x, w);
    EXPECT_EQ(a->GetSimilarity(*larger, 3), 99);
    EXPECT_EQ(a->GetSimilarity(*wider, 3), 99);
    // "taller" also has the larger size, so it loses both the size point and the dimension point.
    EXPECT_EQ(a->GetSimilarity(*taller, 3), 98);
}

// Sounds: the fingerprint's share (95 at distance 0, else (768 - D) x 95 / 768 truncated), the
// rate, size and codec points, the audible-duration term and the floor of 1. Videos: each term
// of the dimension, size, codec, bit rate, channels, frame rate, signature size and duration.
TEST(ItemCompare, SoundAndVideoSimilarityByEachTerm) {
    TestScan sounds({"mode=1", "audio=1"}, 3);
    TScanItem *s1 = Make(sounds, "a.mp3", {.size = 9, .codec = 86017, .rate = 44100});
    SetAudioSignature(s1, 7);
    struct SoundCase {
        int bits; // differing bits, spread over the 24 words
        Facts facts;
        int32_t audibleDelta;
        int expected;
    } soundCases[] = {
        {0, {.size = 9, .codec = 86017, .rate = 44100}, 0, 100},
        {1, {.size = 9, .codec = 86017, .rate = 44100}, 0, 94 + 5},   // 767 x 95 / 768 = 94.87
        {8, {.size = 9, .codec = 86017, .rate = 44100}, 0, 94 + 5},   // 760 x 95 / 768 = 94.01
        {9, {.size = 9, .codec = 86017, .rate = 44100}, 0, 93 + 5},   // 759 x 95 / 768 = 93.88
        {384, {.size = 9, .codec = 86017, .rate = 44100}, 0, 47 + 5}, // 47.5
        {768, {.size = 9, .codec = 86017, .rate = 44100}, 0, 0 + 5},
        {0, {.size = 10, .codec = 86017, .rate = 44100}, 0, 95 + 2 + 2},
        {0, {.size = 9, .codec = 86017, .rate = 48000}, 0, 95 + 2}, // no size point either
        {0, {.size = 9, .codec = 86018, .rate = 44100}, 0, 95 + 3},
        {0, {.size = 9, .codec = 86017, .rate = 44100}, 1999, 99}, // 100 - 0.9995
        {0, {.size = 9, .codec = 86017, .rate = 44100}, -2000, 99},
        {0, {.size = 9, .codec = 86017, .rate = 44100}, 2001, 98},
        {768, {.size = 10, .codec = 1, .rate = 8000}, 100000, 1}, // floor
    };
    for (const SoundCase &c : soundCases) {
        SCOPED_TRACE("sound: " + std::to_string(c.bits) + " bits, expected " +
                     std::to_string(c.expected));
        TScanItem *s2 = Make(sounds, "b.mp3", c.facts);
        SetAudioSignature(s2, 7);
        auto *w2 = static_cast<TAudioItemSignature *>(s2->Signature())->Words;
        // Flips bits in order from word 0, 32 per word. 768 bits is all 24 words.
        for (int bit = 0; bit < c.bits; ++bit) w2[bit / 32] ^= 1u << (bit % 32);
        s2->EditMedia().AudioValue = c.audibleDelta < 0 ? 0 : c.audibleDelta;
        // Only one side gets a nonzero AudioValue, so the gap equals the row's delta in magnitude
        // while both values stay non-negative.
        s1->EditMedia().AudioValue = c.audibleDelta < 0 ? -c.audibleDelta : 0;
        EXPECT_EQ(s1->GetSimilarity(*s2, 3), c.expected);
        // With 6 as the second argument every sound row scores 100, whatever the differences.
        EXPECT_EQ(s1->GetSimilarity(*s2, 6), 100);
    }

    TestScan videos({"mode=1", "video=1"}, 2);
    const Facts base{.size = 9,
                     .width = 640,
                     .height = 480,
                     .durationMs = 10000,
                     .codec = 27,
                     .rate = 25000,
                     .bitrate = 800000};
    TScanItem *v1 = Make(videos, "a.mp4", base);
    // Channels and SignatureSize are not part of Facts, so they are set by hand here and again on
    // each v2.
    v1->EditMedia().Channels = 2;
    v1->EditMedia().SignatureSize = 40;
    struct VideoCase {
        const char *what;
        std::function<void(TScanItem &)> change;
        int expected;
    } videoCases[] = {
        {"same", [](TScanItem &) {}, 100},
        {"width", [](TScanItem &v) { v.EditMedia().Width = 641; }, 93},
        {"height", [](TScanItem &v) { v.EditMedia().Height = 360; }, 93},
        {"size", [](TScanItem &v) { v.Size = 10; }, 95},
        {"codec", [](TScanItem &v) { v.EditMedia().CodecId = 173; }, 97},
        {"bit rate", [](TScanItem &v) { v.EditMedia().Bitrate = 800001; }, 97},
        {"channels", [](TScanItem &v) { v.EditMedia().Channels = 1; }, 97},
        {"fps 25 vs 24.5", [](TScanItem &v) { v.EditMedia().Rate = 24500; }, 99},   // 100 - 1.0
        {"fps 25 vs 24.501", [](TScanItem &v) { v.EditMedia().Rate = 24501; }, 99}, // 100 - 0.998
        {"fps 25 vs 30", [](TScanItem &v) { v.EditMedia().Rate = 30000; }, 90},
        {"fps 25 vs 25.001", [](TScanItem &v) { v.EditMedia().Rate = 25001; },
         99}, // 99.998 truncated
        {"signature size 7 apart", [](TScanItem &v) { v.EditMedia().SignatureSize = 47; }, 93},
        {"signature size 30 apart", [](TScanItem &v) { v.EditMedia().SignatureSize = 10; }, 81},
        {"duration 2.4 s apart", [](TScanItem &v) { v.EditMedia().DurationMs = 12400; }, 98},
        {"duration 0.6 s apart", [](TScanItem &v) { v.EditMedia().DurationMs = 10600; }, 99},
        {"everything",
         [](TScanItem &v) {
             v.EditMedia().Width = 1;
             v.Size = 1;
             v.EditMedia().CodecId = 1;
             v.EditMedia().Bitrate = 1;
             v.EditMedia().Channels = 1;
             v.EditMedia().Rate = 60000;
             v.EditMedia().SignatureSize = 500;
             v.EditMedia().DurationMs = 100000;
         },
         1},
    };
    // Each row starts from a fresh v2 equal to v1 and applies one change. The score must be the
    // same in both call orders.
    for (const VideoCase &c : videoCases) {
        SCOPED_TRACE(c.what);
        TScanItem *v2 = Make(videos, "b.mp4", base);
        v2->EditMedia().Channels = 2;
        v2->EditMedia().SignatureSize = 40;
        c.change(*v2);
        EXPECT_EQ(v1->GetSimilarity(*v2, 3), c.expected);
        EXPECT_EQ(v2->GetSimilarity(*v1, 3), c.expected);
    }
}

} // namespace
