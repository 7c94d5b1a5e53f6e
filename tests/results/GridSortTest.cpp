// The fourteen row orders of the results grid: for each key, two groups that differ in it come
// in key order with a positive code and in reverse order with a negative one; equal keys keep
// the display numbers for either sign; and over a mixed set the comparison is a strict order
// (antisymmetric, transitive) so the sort is well defined.
#include "results/GridSort.h"

#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"
#include "support/FixtureScan.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

namespace {

using nsScan::TGroupItems;
using qbtest::FixtureScan;

const QByteArray kTwoGroups = R"({"pools": [
  {"slot": 1, "groups": [
    {"items": [{"id": "a1", "path": "a/1.jpg", "size": 10}, {"id": "a2", "path": "a/2.jpg", "size": 10}]},
    {"items": [{"id": "b1", "path": "b/1.jpg", "size": 10}, {"id": "b2", "path": "b/2.jpg", "size": 10}]}
  ]}]})";

// Returns the item's metadata, creating an empty one on first use and setting Loaded each time, so
// a master counts as having metadata even when every field keeps its default, as the Date = 0 case
// in the second test needs.
TScanItemMetadata &Meta(TScanItem *item) {
    if (!item->Metadata()) item->SetMetadata(std::make_unique<TScanItemMetadata>());
    item->Metadata()->Loaded = true;
    return *item->Metadata();
}

// Makes group A come first in the key's own (positive-code) order.
struct KeyCase {
    // The sort code passed to CompareGroups and SortGroupList; the first test also uses its
    // negation to ask for the reverse order.
    int code;
    const char *what;
    // Changes the two freshly loaded groups so that A wins under the positive code; only case 2
    // uses the scan, to fetch an existing item and add it to B.
    std::function<void(FixtureScan &, TGroupItems *a, TGroupItems *b)> setup;
};

// Codes 1 to 14, one entry per key, each run through both directions by the first test.
const KeyCase kCases[] = {
    {1, "fewer marked items first",
     [](FixtureScan &, TGroupItems *, TGroupItems *b) { b->At(0)->Link->Checked = 1; }},
    {2, "fewer files first",
     [](FixtureScan &f, TGroupItems *, TGroupItems *b) { b->AddItem(f.Item("a2")); }},
    {3, "smaller duplicate volume first",
     [](FixtureScan &, TGroupItems *a, TGroupItems *b) {
         a->Volume = 20;
         // 5 << 30 is 5368709120, beyond the 4294967296 values that 32 bits hold.
         b->Volume = 5ull << 30; // above 4 GiB
     }},
    {4, "smaller master first",
     [](FixtureScan &, TGroupItems *a, TGroupItems *b) {
         a->At(0)->Size = 5;
         // 5000000000 likewise exceeds 32 bits, so the master size is compared at full width.
         b->At(0)->Size = 5000000000ull;
     }},
    {5, "duplicates before folder pairs",
     [](FixtureScan &, TGroupItems *, TGroupItems *b) { b->Kind = 2; }},
    {6, "master names alphabetically, ignoring case",
     [](FixtureScan &, TGroupItems *a, TGroupItems *b) {
         // Lowercase "apple" comes before "Banana" only when case is ignored; by raw character
         // codes 'B' (0x42) sorts before 'a' (0x61).
         a->At(0)->SetName(QStringLiteral("apple.jpg"));
         b->At(0)->SetName(QStringLiteral("Banana.jpg"));
     }},
    {7, "fewer pixels first",
     [](FixtureScan &, TGroupItems *a, TGroupItems *b) {
         // The comma operator sets width and height in one statement: 10000 pixels for A against
         // 20000 for B.
         a->At(0)->EditMedia().Width = 100, a->At(0)->EditMedia().Height = 100;
         b->At(0)->EditMedia().Width = 200, b->At(0)->EditMedia().Height = 100;
     }},
    {8, "latest date first",
     [](FixtureScan &, TGroupItems *a, TGroupItems *b) {
         // A's larger date goes first under the positive code, so this key runs in descending
         // order.
         Meta(a->At(0)).Date = 2000;
         Meta(b->At(0)).Date = 1000;
     }},
    {9, "titles reverse alphabetical",
     [](FixtureScan &, TGroupItems *a, TGroupItems *b) {
         Meta(a->At(0)).Texts[2] = QStringLiteral("zeta");
         Meta(b->At(0)).Texts[2] = QStringLiteral("Alpha");
     }},
    {10, "albums reverse alphabetical",
     [](FixtureScan &, TGroupItems *a, TGroupItems *b) {
         Meta(a->At(0)).Texts[3] = QStringLiteral("b");
         Meta(b->At(0)).Texts[3] = QStringLiteral("A");
     }},
    {11, "artists reverse alphabetical, longer after its prefix",
     [](FixtureScan &, TGroupItems *a, TGroupItems *b) {
         // "abba2" extends "ABBA" apart from case, so A comes first only if the longer string
         // counts as the larger one.
         Meta(a->At(0)).Texts[4] = QStringLiteral("abba2");
         Meta(b->At(0)).Texts[4] = QStringLiteral("ABBA");
     }},
    {12, "genres reverse alphabetical",
     [](FixtureScan &, TGroupItems *a, TGroupItems *b) {
         Meta(a->At(0)).Texts[5] = QStringLiteral("rock");
         Meta(b->At(0)).Texts[5] = QStringLiteral("jazz");
     }},
    {13, "latest year first",
     [](FixtureScan &, TGroupItems *a, TGroupItems *b) {
         Meta(a->At(0)).Value2 = 2020;
         Meta(b->At(0)).Value2 = 1999;
     }},
    {14, "model and serial reverse alphabetical",
     [](FixtureScan &, TGroupItems *a, TGroupItems *b) {
         // Both masters share the first text, so only the second one decides: "2" goes ahead of
         // "1".
         Meta(a->At(0)).Texts[0] = QStringLiteral("X100");
         Meta(a->At(0)).Texts[1] = QStringLiteral("2");
         Meta(b->At(0)).Texts[0] = QStringLiteral("X100");
         Meta(b->At(0)).Texts[1] = QStringLiteral("1");
     }},
};

class GridSort : public ::testing::Test {
protected:
    // Loads kTwoGroups into the temporary directory; on failure it records a non-fatal failure
    // with the loader's message and returns null, so each caller asserts on the result.
    std::unique_ptr<FixtureScan> Load() {
        QString error;
        auto f = FixtureScan::Load(dir_.path(), kTwoGroups, &error);
        EXPECT_TRUE(f) << error.toStdString();
        if (f) {
            // B carries the lower number, so only the key can put A first.
            f->Groups()[0]->Number = 5;
            f->Groups()[1]->Number = 2;
        }
        return f;
    }
    // Holds the files that each loaded scan reads, for the lifetime of the test.
    qbtest::TempDir dir_;
    qbtest::FixtureCards cards_;
};

TEST_F(GridSort, EveryKeyOrdersBothDirectionsAndTiesFallBackOnTheNumbers) {
    for (const KeyCase &k : kCases) {
        SCOPED_TRACE(testing::Message() << "code " << k.code << ": " << k.what);
        // Each case gets a fresh scan, so the setup from one case never carries over into the
        // next.
        auto f = Load();
        ASSERT_TRUE(f);
        TGroupItems *a = f->Groups()[0], *b = f->Groups()[1];
        // Equal keys: the lower number first, whatever the sign.
        EXPECT_GT(CompareGroups(a, b, k.code), 0);
        EXPECT_GT(CompareGroups(a, b, -k.code), 0);
        k.setup(*f, a, b);
        // Once the key differs it decides the order, and flipping the sign swaps it; both argument
        // orders are checked so the signs stay consistent.
        EXPECT_LT(CompareGroups(a, b, k.code), 0);
        EXPECT_GT(CompareGroups(b, a, k.code), 0);
        EXPECT_GT(CompareGroups(a, b, -k.code), 0);
        EXPECT_LT(CompareGroups(b, a, -k.code), 0);
        // B starts first, so the sort has to move A to the front to pass.
        std::vector<TGroupItems *> list{b, a};
        SortGroupList(list, k.code);
        EXPECT_EQ(list.front(), a);
        SortGroupList(list, -k.code);
        EXPECT_EQ(list.front(), b);
    }
}

TEST_F(GridSort, GroupsAKeyCannotCompareComeAfterTheOthersInEitherDirection) {
    auto f = Load();
    ASSERT_TRUE(f);
    TGroupItems *a = f->Groups()[0], *b = f->Groups()[1];
    // Metadata on one master only: that group first for either sign (comparing it with the
    // other by number alone would make the order circular over three groups).
    Meta(a->At(0)).Date = 0;
    // Code 8 in both directions, and code -14, which reads the texts, all put A first.
    EXPECT_LT(CompareGroups(a, b, 8), 0);
    EXPECT_LT(CompareGroups(a, b, -8), 0);
    EXPECT_LT(CompareGroups(a, b, -14), 0);
    // Codes outside 1..14 leave the list alone.
    std::vector<TGroupItems *> list{a, b};
    SortGroupList(list, 0);
    SortGroupList(list, 15);
    SortGroupList(list, -99);
    // A has Number 5 and B has 2, so ordering by number would move B to the front; A staying first
    // shows that none of the three calls reordered the list.
    EXPECT_EQ(list.front(), a);
}

TEST_F(GridSort, MediaTypePutsDuplicatesFirstAndAudioBeforeImages) {
    // Three pools: images in slot 1, audio in slot 3, and a kind-2 group in slot 0.
    const QByteArray json = R"({"pools": [
      {"slot": 1, "groups": [{"items": [{"path": "i/1.jpg"}, {"path": "i/2.jpg"}]}]},
      {"slot": 3, "groups": [{"items": [{"path": "s/1.mp3"}, {"path": "s/2.mp3"}]}]},
      {"slot": 0, "groups": [{"kind": 2, "items": [{"path": "d/1"}, {"path": "d/2"}]}]}
    ]})";
    auto f = FixtureScan::Load(dir_.path(), json);
    ASSERT_TRUE(f);
    std::vector<TGroupItems *> list = f->Groups();
    // Numbers follow the starting order, so only the media key can produce the order expected
    // below.
    for (size_t i = 0; i < list.size(); ++i) list[i]->Number = int32_t(i);
    SortGroupList(list, 5);
    ASSERT_EQ(list.size(), 3u);
    // Expected order: the group whose pool Kind is 3, then the one whose pool Kind is 1, then the
    // group whose own Kind is 2.
    EXPECT_EQ(list[0]->Owner->Kind, 3);
    EXPECT_EQ(list[1]->Owner->Kind, 1);
    EXPECT_EQ(list[2]->Kind, 2);
}

TEST_F(GridSort, EveryCodeIsAStrictOrderOverMixedGroups) {
    // Twelve groups with random keys, many of them equal, some without metadata.
    QByteArray json = R"({"pools": [{"slot": 1, "groups": [)";
    // The first argument adds a comma before every group except the first, which keeps the JSON
    // array valid.
    for (int g = 0; g < 12; ++g)
        json += QStringLiteral(R"(%1{"items": [{"path": "g%2/a.jpg"}, {"path": "g%2/b.jpg"}]})")
                    .arg(g ? "," : "")
                    .arg(g)
                    .toUtf8();
    json += "]}]}";
    auto f = FixtureScan::Load(dir_.path(), json);
    ASSERT_TRUE(f);
    // A fixed seed makes the random keys and the shuffles repeat from run to run.
    std::mt19937 rng(40);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    std::vector<TGroupItems *> groups = f->Groups();
    for (size_t i = 0; i < groups.size(); ++i) {
        TGroupItems *g = groups[i];
        g->Number = int32_t(i);
        // Each random field takes only two to four values, so many groups tie on a key and the
        // later tie-breaks get exercised.
        g->Volume = uint64_t(pick(3)) * 100;
        g->Kind = pick(2) ? 0 : 2;
        TScanItem *m = g->At(0);
        m->Size = uint64_t(pick(3)) * 10;
        m->EditMedia().Width = uint16_t(pick(3) * 10), m->EditMedia().Height = 10;
        m->Link->Checked = uint8_t(pick(2));
        // "B.jpg" and "b.jpg" differ only in case, and the empty name is included too.
        m->SetName(QStringList{"a.jpg", "B.jpg", "b.jpg", ""}[pick(4)]);
        // When pick(3) returns 0, which is about one time in three, the master gets no metadata at
        // all.
        if (pick(3)) {
            TScanItemMetadata &x = Meta(m);
            x.Date = pick(3);
            x.Value2 = int16_t(pick(3));
            for (int t = 0; t < 6; ++t) x.Texts[t] = QStringList{"x", "X", "xy", ""}[pick(4)];
        }
    }
    // Every nonzero code is checked, in both directions.
    for (int code = -14; code <= 14; ++code) {
        if (code == 0) continue;
        SCOPED_TRACE(code);
        for (TGroupItems *a : groups) {
            EXPECT_EQ(CompareGroups(a, a, code), 0);
            for (TGroupItems *b : groups) {
                if (a == b) continue;
                const int ab = CompareGroups(a, b, code), ba = CompareGroups(b, a, code);
                // Distinct groups must never tie; each one has its own Number.
                ASSERT_NE(ab, 0);
                ASSERT_EQ(ab < 0, ba > 0);
                for (TGroupItems *c : groups) {
                    // Transitivity: a < b and b < c must imply a < c, checked over 12 × 11 × 10 =
                    // 1320 ordered triples per code.
                    if (c != a && c != b && ab < 0 && CompareGroups(b, c, code) < 0) {
                        ASSERT_LT(CompareGroups(a, c, code), 0);
                    }
                }
            }
        }
        std::vector<TGroupItems *> list = groups;
        // Reusing rng gives each code a different starting order.
        std::shuffle(list.begin(), list.end(), rng);
        SortGroupList(list, code);
        // After sorting, every adjacent pair must be strictly ascending under the same code.
        for (size_t i = 1; i < list.size(); ++i)
            EXPECT_LT(CompareGroups(list[i - 1], list[i], code), 0);
    }
}

} // namespace
