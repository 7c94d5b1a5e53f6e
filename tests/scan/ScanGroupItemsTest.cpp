// Groups of items: counts and volumes (a hidden master included), one group per item, the
// batch handed to the grid, folder tests on whole components with exact case, and the visible,
// marked and reordering helpers.
#include "ScanTestEnv.h"

#include "scan/ScanGroupItems.h"
#include "scan/WindowlessScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace {

using nsScan::TGroupItems;
using nsScan::TGroupStats;
using scantest::TestScan;

// One item of a group: size, state, marked, hidden.
struct Member {
    uint64_t size;
    uint8_t state = 0;
    bool checked = false;
    bool hidden = false;
};

struct StatsCase {
    const char *what;
    std::vector<Member> members;
    bool autoHide;
    TGroupStats expected; // Count, Countable, Marked, MarkedCountable, Visible, volumes
};

TGroupItems *MakeGroup(TestScan &t, const std::vector<Member> &members) {
    TGroupItems *g = t.pool.AddGroup(nullptr, nullptr, 0);
    int i = 0;
    for (const Member &m : members) {
        TScanItem *item = t.Add("/g", QStringLiteral("f%1").arg(i++), m.size);
        g->AddItem(item);
        item->Link->State = m.state;
        item->Link->Checked = m.checked;
        item->Link->Hidden = m.hidden;
    }
    return g;
}

TEST(ScanGroupItems, StatsOverATableOfGroups) {
    const StatsCase cases[] = {
        {"empty", {}, false, {0, 0, 0, 0, 0, 0, 0}},
        {"two equal present items", {{100}, {100}}, false, {2, 2, 0, 0, 2, 200, 100}},
        {"master deleted", {{100, 3}, {100}}, false, {2, 1, 0, 0, 2, 100, 100}},
        {"master failed once counts", {{100, 1}, {50}}, false, {2, 2, 0, 0, 2, 150, 50}},
        // A hidden master never entered the countable volume: nothing is taken off again, and
        // the volume never wraps below 0.
        {"hidden master", {{5000, 0, false, true}, {100}}, false, {2, 1, 0, 0, 1, 100, 100}},
        {"hidden master alone", {{5000, 0, true, true}}, false, {1, 0, 0, 0, 0, 0, 0}},
        {"marks",
         {{10, 0, true}, {20, 3, true}, {30, 0, true, true}, {40, 4}},
         false,
         {4, 1, 2, 1, 3, 10, 0}},
        // With auto-hide, items in state 3 or 4 are hidden too.
        {"auto-hide gone items",
         {{10}, {20, 3, true}, {30, 4}, {40, 0, true}},
         true,
         {4, 2, 1, 1, 2, 50, 40}},
        {"big sizes",
         {{6000000000}, {6000000000}, {6000000000}},
         false,
         {3, 3, 0, 0, 3, 18000000000, 12000000000}},
    };
    for (const StatsCase &c : cases) {
        SCOPED_TRACE(c.what);
        TestScan t;
        gAutoHideEmptyGroups = c.autoHide;
        TGroupItems *g = MakeGroup(t, c.members);
        TGroupStats s;
        g->GetStats(s);
        gAutoHideEmptyGroups = false;
        EXPECT_EQ(s.Count, c.expected.Count);
        EXPECT_EQ(s.Countable, c.expected.Countable);
        EXPECT_EQ(s.Marked, c.expected.Marked);
        EXPECT_EQ(s.MarkedCountable, c.expected.MarkedCountable);
        EXPECT_EQ(s.Visible, c.expected.Visible);
        EXPECT_EQ(s.CountableVolume, c.expected.CountableVolume);
        EXPECT_EQ(s.DuplicateVolume, c.expected.DuplicateVolume);
        EXPECT_LE(s.DuplicateVolume, s.CountableVolume);
    }
}

TEST(ScanGroupItems, AnItemIsInOneGroupOnly) {
    TestScan t;
    TScanItem *a = t.Add("/g", "a", 100);
    TScanItem *b = t.Add("/g", "b", 30);
    TScanItem *c = t.Add("/g", "c", 7);
    TGroupItems *one = t.pool.AddGroup(a, nullptr);
    EXPECT_EQ(one->Count(), 1);
    EXPECT_EQ(one->Volume, 100u);
    EXPECT_FALSE(one->AddItem(nullptr));
    EXPECT_EQ(one->Count(), 1);

    TGroupItems *first = t.pool.AddGroup(b, c);
    b->Link->Checked = 1;
    EXPECT_EQ(first->Volume, 37u);
    // Adding an item again to its own group changes nothing.
    EXPECT_FALSE(first->AddItem(b));
    EXPECT_EQ(first->Count(), 2);
    // Adding it to another group moves it: it leaves the first group, its old mark does not
    // follow it, and the first group's volume is that of what it still holds.
    EXPECT_TRUE(one->AddItem(b));
    EXPECT_EQ(b->Link->Group, one);
    EXPECT_EQ(b->Link->Checked, 0);
    EXPECT_EQ(first->Count(), 1);
    EXPECT_EQ(first->IndexOf(b), -1);
    EXPECT_EQ(first->Volume, 7u);
    EXPECT_EQ(one->Count(), 2);
    EXPECT_EQ(one->Volume, 130u);
    EXPECT_EQ(first->CountChecked(false), 0);
    // Kind 1 and 2 groups skip the sampled-hash test.
    TScanItem *big = t.Add("/g", "big.jpg", 600000000);
    TGroupItems leftovers(&t.pool, big, nullptr, 1);
    EXPECT_EQ(big->Link->bSampledHash, 0);
    TGroupItems dupes(&t.pool, nullptr, nullptr, 0);
    dupes.AddItem(big);
    EXPECT_EQ(big->Link->bSampledHash, 1);
    EXPECT_EQ(leftovers.Count(), 0);
}

TEST(ScanGroupItems, ChangesSkipItemsOfNewGroups) {
    TestScan t;
    TScanItem *a = t.Add("/g", "a", 1), *b = t.Add("/g", "b", 1), *c = t.Add("/g", "c", 1);
    TGroupItems *earlier = t.pool.AddGroup(a, nullptr);
    TGroupChanges changes;
    changes.Init(2);
    EXPECT_TRUE(changes.IsEmpty());
    TGroupItems *fresh = t.pool.AddGroup(b, nullptr);
    changes.AddNewGroup(fresh);
    fresh->AddItem(c);
    changes.AddUpdatedItem(c); // its group is reported whole
    EXPECT_EQ(changes.UpdatedItems, nullptr);
    EXPECT_FALSE(changes.IsEmpty());
    TScanItem *d = t.Add("/g", "d", 1);
    earlier->AddItem(d);
    changes.AddUpdatedItem(d);
    ASSERT_NE(changes.UpdatedItems, nullptr);
    EXPECT_EQ(changes.UpdatedItems->size(), 1u);
    EXPECT_EQ(changes.NewGroups->size(), 1u);
    EXPECT_EQ(changes.PoolIndex, 2);
    // A scan without windows counts the files of new groups and of those added to earlier ones.
    TWindowlessScan window;
    window.AddGroups(new TGroupChanges(std::exchange(changes, TGroupChanges())));
    EXPECT_EQ(window.GridGroupCount(), 1);
    EXPECT_EQ(window.GridFileCount(), 3); // b and c in the new group, d in the earlier one
}

TEST(ScanGroupItems, ContainsFolderComparesWholeComponentsWithCase) {
    struct Case {
        const char *itemFolder;
        const char *folder;
        bool folderOnly;
        bool expected;
    } cases[] = {
        {"/A/B", "/A", false, true},  {"/A/B", "/A", true, false},
        {"/A", "/A", true, true},     {"/A", "/A/", false, true},
        {"/a/B", "/A", false, false}, {"/a", "/A", false, false},
        {"/AB", "/A", false, false},  {"/AB", "/A", true, false},
        {"/", "/A", false, false},    {"/x/Keep", "/x/keep", false, false},
    };
    for (const Case &c : cases) {
        TestScan t;
        TGroupItems *g = t.pool.AddGroup(t.Add(c.itemFolder, "f", 1), nullptr);
        EXPECT_EQ(g->ContainsFolder(c.folder, c.folderOnly), c.expected)
            << c.itemFolder << " in " << c.folder << " folderOnly " << c.folderOnly;
    }
}

TEST(ScanGroupItems, VisibleMarkedAndMoveHelpers) {
    TestScan t;
    // 0 visible, 1 hidden, 2 visible gone (3), 3 visible marked, 4 visible marked.
    TGroupItems *g = MakeGroup(t, {{1}, {2, 0, false, true}, {3, 3}, {4, 0, true}, {5, 0, true}});
    EXPECT_EQ(g->CountVisibleItems(), 4);
    EXPECT_EQ(g->GetVisibleItem(1), g->At(2));
    EXPECT_EQ(g->GetVisibleItem(4), nullptr);
    EXPECT_EQ(g->FindVisibleIndex(0, 0, 0), 0);
    EXPECT_EQ(g->FindVisibleIndex(2, 0, 0), 3);
    EXPECT_EQ(g->FindVisibleIndex(1, 1, 2), 1); // base - 1 already equals n: start itself
    EXPECT_EQ(g->FindVisibleIndex(0, 5, 0), -1);
    EXPECT_EQ(g->NextVisibleIndex(0, false), 2);
    EXPECT_EQ(g->NextVisibleIndex(0, true), 3); // the gone item is passed over
    EXPECT_EQ(g->NextVisibleIndex(3, false), -1);
    EXPECT_EQ(g->NextCheckedIndex(0), 3);
    EXPECT_EQ(g->NextCheckedIndex(-1), -1);
    EXPECT_EQ(g->PrevCheckedIndex(INT32_MAX), 4);
    EXPECT_EQ(g->PrevCheckedIndex(3), 3);
    EXPECT_EQ(g->PrevCheckedIndex(2), -1);
    EXPECT_EQ(g->PrevCheckedIndex(5), -1);
    std::vector<TScanItem *> marked;
    g->CollectChecked(marked);
    EXPECT_EQ(marked.size(), 2u);
    EXPECT_EQ(g->HideChecked(), 2);
    EXPECT_EQ(g->HideChecked(), 0);
    EXPECT_EQ(g->ClearHidden(), 3);
    EXPECT_EQ(g->CountVisibleItems(), 5);

    EXPECT_EQ(g->MoveItem(2, 2), 1);
    EXPECT_EQ(g->MoveItem(0, g->Count()), 1);
    EXPECT_EQ(g->MoveItem(-1, 0), 1);
    TScanItem *moved = g->At(4);
    EXPECT_EQ(g->MoveItem(4, 1), 0);
    EXPECT_EQ(g->At(1), moved);
    TScanItem *front = g->At(0);
    EXPECT_EQ(g->MoveToFront(g->At(3)), front);
    EXPECT_EQ(g->At(3), front);

    TestScan empty;
    TGroupItems *none = empty.pool.AddGroup(nullptr, nullptr);
    EXPECT_EQ(none->PrevCheckedIndex(INT32_MAX), -1);
    EXPECT_EQ(none->GetVisibleItem(0), nullptr);
    EXPECT_FALSE(none->IsFirstVisibleUnreadable());
}

TEST(ScanGroupItems, ReadableToFrontAndHiddenGroups) {
    TestScan t;
    TGroupItems *g = MakeGroup(t, {{10, 3}, {20, 3}, {30}});
    EXPECT_TRUE(g->IsFirstVisibleUnreadable());
    EXPECT_TRUE(g->BringReadableToFront());
    EXPECT_EQ(g->At(0)->Size, 30u);
    EXPECT_FALSE(g->IsFirstVisibleUnreadable());
    EXPECT_FALSE(g->BringReadableToFront());
    TGroupItems *allGone = MakeGroup(t, {{10, 3}, {20, 4}});
    EXPECT_FALSE(allGone->IsFirstVisibleUnreadable()); // nothing countable
    EXPECT_FALSE(allGone->BringReadableToFront());

    // Hidden: by the user, by the pool's display flags, or (auto-hide on) when all are gone.
    EXPECT_FALSE(allGone->IsHidden());
    gAutoHideEmptyGroups = true;
    EXPECT_TRUE(allGone->IsHidden());
    EXPECT_FALSE(g->IsHidden());
    TGroupItems *empty = t.pool.AddGroup(nullptr, nullptr);
    EXPECT_TRUE(empty->AllHiddenOrGone());
    EXPECT_TRUE(empty->IsHidden());
    gAutoHideEmptyGroups = false;
    g->UserHidden = true;
    EXPECT_TRUE(g->IsHidden());
    g->UserHidden = false;
    t.pool.DisplayFlags = 1; // pool 0: bit 0 hides duplicate groups, bit 1 folder groups
    EXPECT_TRUE(g->IsHiddenByPool());
    TGroupItems folders(&t.pool, nullptr, nullptr, 2);
    EXPECT_FALSE(folders.IsHiddenByPool());
    t.pool.DisplayFlags = 2;
    EXPECT_TRUE(folders.IsHiddenByPool());
    EXPECT_FALSE(g->IsHiddenByPool());
    TestScan images({}, 1);
    TGroupItems *ig = images.pool.AddGroup(nullptr, nullptr);
    images.pool.DisplayFlags = 4;
    EXPECT_TRUE(ig->IsHiddenByPool());
}

TEST(ScanGroupItems, MixedOrigin) {
    TestScan t;
    TScanItem *a = t.Add("/g", "a", 1), *b = t.Add("/g", "b", 1);
    TGroupItems *g = t.pool.AddGroup(a, b);
    EXPECT_FALSE(g->IsMixedOrigin());
    a->SetSearchedFile(true);
    EXPECT_TRUE(g->IsMixedOrigin());
    b->SetSearchedFile(true);
    EXPECT_FALSE(g->IsMixedOrigin());
}

} // namespace

// A group keeps two items in place and more in an array of its own: every change keeps the
// order a plain list would have, across the step from the places to the array and back down.
TEST(ScanGroupItems, MembersKeepTheOrderOfAPlainListThroughEveryChange) {
    std::vector<TScanItem *> fake(12);
    for (size_t i = 0; i < fake.size(); ++i) fake[i] = reinterpret_cast<TScanItem *>(16 * (i + 1));
    nsScan::TGroupMembers members;
    std::vector<TScanItem *> model;
    auto same = [&](const char *step) {
        ASSERT_EQ(members.size(), model.size()) << step;
        EXPECT_TRUE(std::equal(members.begin(), members.end(), model.begin())) << step;
    };
    same("empty");
    // Grown one at a time past the two places and past each array size.
    for (size_t i = 0; i < 7; ++i) {
        members.push_back(fake[i]);
        model.push_back(fake[i]);
        same("push_back");
    }
    struct Step {
        const char *what;
        bool insert;
        size_t at;
    };
    const Step steps[] = {
        {"erase first", false, 0}, {"erase middle", false, 2}, {"erase last", false, 4},
        {"insert first", true, 0}, {"insert middle", true, 2}, {"insert at end", true, 6},
        {"erase down", false, 1},  {"erase down", false, 1},   {"erase down", false, 1},
        {"erase down", false, 1},  {"erase down", false, 0},   {"insert into one", true, 1},
    };
    size_t next = 7;
    for (const Step &s : steps) {
        if (s.insert) {
            members.insert(members.begin() + s.at, fake[next]);
            model.insert(model.begin() + ptrdiff_t(s.at), fake[next]);
            next = (next + 1) % fake.size();
        } else {
            members.erase(members.begin() + s.at);
            model.erase(model.begin() + ptrdiff_t(s.at));
        }
        same(s.what);
    }
    // Reserved room keeps what is there.
    members.reserve(40);
    same("reserve");
    for (size_t i = 0; i < fake.size(); ++i) {
        members.push_back(fake[i]);
        model.push_back(fake[i]);
    }
    same("push_back after reserve");
}

// An array reserved for a known count (a search's groups) and one grown an item at a time come
// from different heaps: each is given back to its own, however the group changes afterwards,
// and the members stay in order through the step from one array to the next.
TEST(ScanGroupItems, ReservedMembersGrowAndShrinkInOrder) {
    std::vector<TScanItem *> fake(600);
    for (size_t i = 0; i < fake.size(); ++i) fake[i] = reinterpret_cast<TScanItem *>(16 * (i + 1));
    // The largest counts reserved in the groups' heap and just beyond, and a small one.
    for (const size_t reserved : {size_t(3), size_t(512), size_t(513)}) {
        SCOPED_TRACE(reserved);
        std::vector<TScanItem *> model;
        {
            nsScan::TGroupMembers members;
            members.reserve(reserved);
            // Filled to the reserved room, then past it (a new array, the old one given back).
            for (size_t i = 0; i < reserved + 3; ++i) {
                members.push_back(fake[i]);
                model.push_back(fake[i]);
            }
            members.erase(members.begin());
            model.erase(model.begin());
            members.insert(members.begin() + 1, fake[reserved + 5]);
            model.insert(model.begin() + 1, fake[reserved + 5]);
            ASSERT_EQ(members.size(), model.size());
            EXPECT_TRUE(std::equal(members.begin(), members.end(), model.begin()));
        }
        {
            // Reserved again larger while it holds items: they move to the new array.
            nsScan::TGroupMembers members;
            for (size_t i = 0; i < 5; ++i) members.push_back(fake[i]);
            members.reserve(reserved + 5);
            for (size_t i = 5; i < reserved + 5; ++i) members.push_back(fake[i]);
            ASSERT_EQ(members.size(), reserved + 5);
            EXPECT_TRUE(std::equal(members.begin(), members.end(), fake.begin()));
        }
    }
}
