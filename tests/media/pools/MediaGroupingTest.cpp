// The grouping step over signatures held in memory: who joins which group, in which order, what
// the change record reports, and that a failure still shows the groups changed before it.
#include "media/pools/MediaGrouping.h"
#include "media/pools/ScanFileAudio.h"
#include "media/pools/ScanFileImage.h"
#include "media/pools/ScanFileVideo.h"

#include "scan/Scan.h"
#include "scan/ScanCriteriaText.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/ScanItemSignature.h"

#include "core/ExceptionEx.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>

using namespace nsScan;

namespace {

// Builds similar-content criteria (mode 1, sensibility 3, all three kinds) plus any extra options.
// A rejected option fails the current test with the parser's error text, but the criteria are
// still returned.
TScanCriteria SimilarCriteria(const QStringList &extra = {}) {
    TScanCriteria c;
    QString error;
    QStringList s{"mode=1", "sensibility=3", "image=1", "video=1", "audio=1"};
    s << extra;
    EXPECT_TRUE(BuildCriteria(c, s, &error)) << error.toStdString();
    return c;
}

// The same seed always gives the same n words, so items built from one seed carry identical
// signatures and different seeds give unrelated ones.
std::vector<uint32_t> RandomWords(uint32_t seed, int n) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> w(static_cast<size_t>(n));
    for (auto &x : w) x = rng();
    return w;
}

// Words that pass the pre-filter against w (same block bits) and differ everywhere else.
std::vector<uint32_t> Variant(const std::vector<uint32_t> &w, uint32_t seed) {
    // Only words 2 and 3 come from w. The other 18 come from the seed, so the result shares w's
    // pre-filter block but not its content.
    std::vector<uint32_t> v = RandomWords(seed, 20);
    v[2] = w[2];
    v[3] = w[3];
    return v;
}

// One pool over one share, together with the scan it takes criteria from. kind 1 makes an image
// pool, 2 a video pool and any other value an audio pool. The OnGroups callback records how many
// new groups each delivered record held (0 when it had none), then frees and deletes the record.
// delivered therefore shows what reached the callback even when ManageItems throws later.
struct Fixture {
    explicit Fixture(int kind, const QStringList &extra = {}, bool defaultSearch = true)
        : scan(SimilarCriteria(extra), TScanParams()) {
        TMediaScanParams p;
        p.SimilarContentSearchDefault = defaultSearch;
        switch (kind) {
        case 1: pool = std::make_unique<TScanFileImage>(&scan, p); break;
        case 2: pool = std::make_unique<TScanFileVideo>(&scan, p); break;
        default: pool = std::make_unique<TScanFileAudio>(&scan, p); break;
        }
        // A single share. share points into pool->Shares and is used by every Add and Manage call.
        pool->AddShares({TShareDesc{QStringLiteral("0-"), 1, true}});
        share = pool->Shares.front().get();
        pool->OnGroups = [this](TGroupChanges *c) {
            delivered.push_back(c->NewGroups ? c->NewGroups->size() : 0);
            c->Free();
            delete c;
        };
    }
    // The physical file the next items stand for (device, inode); 0 0: not known.
    std::pair<uint64_t, uint64_t> file{0, 0};
    // Every item gets the same size and write time, and the identity held in file at the time of
    // the call. Tests change file between calls to give paths a shared or a distinct identity. The
    // share adopts the item and its signature is allocated before the kind-specific helpers fill
    // it.
    TScanItem *Add(const QString &name) {
        TFindData fd;
        fd.DeviceId = file.first;
        fd.Inode = file.second;
        fd.Name = name;
        fd.Size = 100000;
        fd.LastWriteTime = 133000000000000000ull;
        TFoundFile found;
        found.Folder = QStringLiteral("/made/up");
        found.FindData = &fd;
        TScanItem *item = share->Adopt(std::make_unique<TScanItem>(share, found));
        item->AllocSignature();
        return item;
    }
    // Copies 80 bytes, that is the 20 words RandomWords or Variant return, into the image
    // signature's block. words must hold at least 20 entries.
    TScanItem *AddImage(const QString &name, const std::vector<uint32_t> &words) {
        TScanItem *item = Add(name);
        item->AllocSubHashes(10);
        auto *sig = static_cast<TImageItemSignature *>(item->Signature());
        std::memcpy(sig->Block, words.data(), 80);
        return item;
    }
    // Every sound gets AudioValue 25000. With words null the item gets no sub-hashes and no
    // fingerprint words. Otherwise 96 bytes, that is 24 words, are copied.
    TScanItem *AddAudio(const QString &name, const std::vector<uint32_t> *words) {
        TScanItem *item = Add(name);
        item->EditMedia().AudioValue = 25000;
        if (words) {
            item->AllocSubHashes(24);
            std::memcpy(static_cast<TAudioItemSignature *>(item->Signature())->Words, words->data(),
                        96);
        }
        return item;
    }
    // Places one node per second starting at 500 ms. For 60000 ms that is t = 500, 1500, … 59500:
    // 60 nodes in map 0. h starts at 0, so the loop always draws at least once and keeps drawing
    // until the hash has 8 to 24 set bits. The same seed gives the same nodes, so two videos with
    // seed 11 match and one with seed 12 does not.
    TScanItem *AddVideo(const QString &name, uint32_t seed, int32_t durationMs) {
        TScanItem *item = Add(name);
        item->EditMedia().DurationMs = durationMs;
        auto *v = static_cast<TVideoItemSignature *>(item->Signature());
        std::mt19937 rng(seed);
        for (uint32_t t = 500; t < uint32_t(durationMs); t += 1000) {
            uint32_t h = 0;
            while (__builtin_popcount(h) < 8 || __builtin_popcount(h) > 24) h = rng();
            v->Maps[0][t] = TVideoNode{h, 1, 0};
        }
        return item;
    }
    // Hands items first through last of the share, both included, to ManageItems; Manage(0, 2)
    // covers three items. The returned record is null when nothing changed, and it belongs to the
    // caller.
    TGroupChanges *Manage(int32_t first, int32_t last) {
        TDeviceBatch b;
        b.First = first;
        b.Last = last;
        b.Items = &share->Items;
        b.Share = share;
        return pool->ManageItems(b);
    }
    TScan scan;
    std::unique_ptr<TMediaGroupPool> pool;
    TGroopPoolDevice *share = nullptr;
    std::vector<size_t> delivered;
};

// Copies a group's members in the group's own order, so tests compare order as well as content.
std::vector<TScanItem *> Members(const nsScan::TGroupItems &g) {
    return std::vector<TScanItem *>(g.begin(), g.end());
}

// Frees and deletes the change record when the scope ends. A null record is left alone, so it can
// hold whatever Manage returned.
struct ChangesOwner {
    TGroupChanges *c;
    ~ChangesOwner() {
        if (c) {
            c->Free();
            delete c;
        }
    }
};

} // namespace

TEST(MediaGrouping, PairsThirdsAndBatchesWithNothingToDo) {
    Fixture f(1);
    const auto w = RandomWords(1, 20);
    TScanItem *a = f.AddImage("a.jpg", w);
    TScanItem *b = f.AddImage("b.jpg", w);
    // lone has unrelated words, and failed is marked failed before any batch sees it.
    TScanItem *lone = f.AddImage("lone.jpg", RandomWords(2, 20));
    TScanItem *c = f.AddImage("c.jpg", w);
    TScanItem *failed = f.AddImage("failed.jpg", w);
    failed->SetStatusFailed();

    // The first pair: the second image first, the first second, one new group.
    ChangesOwner first{f.Manage(0, 2)};
    ASSERT_NE(first.c, nullptr);
    ASSERT_TRUE(first.c->NewGroups);
    ASSERT_EQ(first.c->NewGroups->size(), 1u);
    EXPECT_FALSE(first.c->UpdatedItems);
    // The group lists b before a even though a was added first.
    EXPECT_EQ(Members(*first.c->NewGroups->front()), (std::vector<TScanItem *>{b, a}));
    EXPECT_FALSE(lone->Link && lone->Link->Group);

    // A third similar image in a later batch joins as an updated item; the failed one is skipped.
    ChangesOwner second{f.Manage(3, 4)};
    ASSERT_NE(second.c, nullptr);
    EXPECT_FALSE(second.c->NewGroups);
    ASSERT_TRUE(second.c->UpdatedItems);
    EXPECT_EQ(*second.c->UpdatedItems, (std::vector<TScanItem *>{c}));
    EXPECT_EQ(Members(*a->Link->Group), (std::vector<TScanItem *>{b, a, c}));
    EXPECT_FALSE(failed->Link && failed->Link->Group);

    // Everything already grouped or not processable: no record.
    EXPECT_EQ(f.Manage(0, 1), nullptr);
    EXPECT_EQ(f.Manage(4, 4), nullptr);
    EXPECT_EQ(f.pool->GroupCount(), 1u);
}

TEST(MediaGrouping, DeclaredPairStillGathersThroughAThirdItem) {
    Fixture f(1);
    const auto w = RandomWords(3, 20);
    TScanItem *a = f.AddImage("a.jpg", w);
    TScanItem *b = f.AddImage("b.jpg", w);
    TScanItem *c = f.AddImage("c.jpg", w);
    // a and b are declared as a pair, the kind the physical-file test below uses for pairs
    // declared not similar. The first batch, a and b alone, therefore forms nothing.
    f.scan.ForceSimilarity.Add(a, b);
    ChangesOwner r{f.Manage(0, 1)};
    EXPECT_EQ(r.c, nullptr); // the declared pair forms nothing by itself
    ChangesOwner r2{f.Manage(2, 2)};
    ASSERT_NE(r2.c, nullptr);
    ASSERT_TRUE(r2.c->NewGroups);
    EXPECT_EQ(r2.c->NewGroups->size(), 1u);
    EXPECT_FALSE(r2.c->UpdatedItems); // the new group is reported whole
    // c, similar to both, gathers them into one group listed as c, a, b.
    EXPECT_EQ(Members(*c->Link->Group), (std::vector<TScanItem *>{c, a, b}));
}

TEST(MediaGrouping, EachCandidateIsTriedOnceWhateverItsKeys) {
    struct Case {
        const char *name;
        QStringList extra;
        bool defaultSearch;
    };
    const Case cases[] = {
        {"default search", {}, true},
        {"thorough with negatives (key 0 and its complement 0)", {"image.neg=1"}, false},
        {"thorough with rotations and negatives", {"image.rot=1", "image.neg=1"}, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Fixture f(1, k.extra, k.defaultSearch);
        const auto w = RandomWords(4, 20);
        f.AddImage("a.jpg", w);
        f.AddImage("b.jpg", Variant(w, 5));
        // The counter is reset before each case, so afterwards it counts only this batch's pair
        // tests.
        gManageItemsPairTests = 0;
        ChangesOwner r{f.Manage(0, 1)};
        // The second image meets the first at most once (the default search only under a shared
        // key).
        EXPECT_LE(gManageItemsPairTests, 1);
        // The thorough search must try the pair exactly once however many keys the options add.
        // The default search may not try it at all.
        if (!k.defaultSearch) {
            EXPECT_EQ(gManageItemsPairTests, 1);
        }
    }
}

TEST(MediaGrouping, AFailureStillShowsTheGroupsChangedBeforeIt) {
    Fixture f(1, {}, false);
    const auto w = RandomWords(6, 20), v = Variant(w, 7);
    f.AddImage("a.jpg", w);
    f.AddImage("b.jpg", w);
    f.AddImage("c.jpg", v);
    // The counter is set back to -1 below, before any check, so it cannot make later tests throw.
    gManageItemsThrowAfter = 1; // the pair a-b passes, the next test throws
    bool thrown = false;
    try {
        // r is never assigned because ManageItems throws. The a-b group had already gone out
        // through OnGroups.
        ChangesOwner r{f.Manage(0, 2)};
    } catch (const ExceptionEx &e) {
        thrown = true;
        EXPECT_EQ(e.Method, "ManageItems");
        EXPECT_EQ(e.File, "ScanFileImage");
    }
    gManageItemsThrowAfter = -1;
    EXPECT_TRUE(thrown);
    // One record holding one new group reached the callback before the throw, and the pool keeps
    // that group.
    ASSERT_EQ(f.delivered.size(), 1u);
    EXPECT_EQ(f.delivered.front(), 1u);
    EXPECT_EQ(f.pool->GroupCount(), 1u);
}

TEST(MediaGrouping, AudioAndVideoKinds) {
    {
        Fixture f(3);
        // a and b share the words seeded 8, c has the words seeded 9, and none has no fingerprint
        // words.
        const auto w = RandomWords(8, 24), other = RandomWords(9, 24);
        TScanItem *a = f.AddAudio("a.mp3", &w);
        TScanItem *b = f.AddAudio("b.flac", &w);
        TScanItem *none = f.AddAudio("none.wav", nullptr);
        TScanItem *c = f.AddAudio("c.ogg", &other);
        ChangesOwner r{f.Manage(0, 3)};
        ASSERT_NE(r.c, nullptr);
        EXPECT_EQ(Members(*a->Link->Group), (std::vector<TScanItem *>{b, a}));
        // Without fingerprint words an item has no keys and never joins.
        EXPECT_TRUE(AudioKeys(*none, 0xFFFF, 24).empty());
        EXPECT_FALSE(none->Link && none->Link->Group);
        EXPECT_FALSE(c->Link && c->Link->Group);
    }
    {
        Fixture f(2);
        TScanItem *a = f.AddVideo("a.mp4", 11, 60000);
        TScanItem *b = f.AddVideo("b.mkv", 11, 60000);
        TScanItem *c = f.AddVideo("c.mp4", 12, 60000);
        // Each video gets its own batch, and each record is freed at the end of its loop step.
        for (int32_t i = 0; i < 3; ++i) ChangesOwner r{f.Manage(i, i)};
        ASSERT_TRUE(a->Link && a->Link->Group);
        EXPECT_EQ(Members(*a->Link->Group), (std::vector<TScanItem *>{b, a}));
        EXPECT_FALSE(c->Link && c->Link->Group);
    }
}

TEST(MediaGrouping, ImageKeysAscendingAndOnce) {
    Fixture f(1, {"image.rot=1"});
    // All words are zero except word 6 and the even words 10 to 18; word 12 is then overwritten.
    std::vector<uint32_t> w(20, 0);
    w[6] = 0x00050001;
    for (uint32_t i : {10u, 12u, 14u, 16u, 18u}) w[i] = 0x00070003;
    w[12] = 0x00010002;
    TScanItem *a = f.AddImage("a.jpg", w);
    // With rotations the keys come back ascending and each only once, although 0x00070003 sits in
    // four words. Without rotations only key 1 is expected. With mask 0x0002 the result is {0, 2}.
    EXPECT_EQ(ImageKeys(*a, 0xFFFF, true), (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(ImageKeys(*a, 0xFFFF, false), (std::vector<uint16_t>{1}));
    EXPECT_EQ(ImageKeys(*a, 0x0002, true), (std::vector<uint16_t>{0, 2}));
}

// One physical file seen under several paths (overlapping locations, a hard link, a link and its
// target: all carry the identity of the file itself) is never similar to itself: deleting the
// "copy" would delete the only file. It is grouped under one path at most, in one group.
TEST(MediaGrouping, OnePhysicalFileIsNeverGroupedWithItself) {
    struct Path {
        const char *name;
        uint64_t device, inode;
    };
    struct Case {
        const char *name;
        std::vector<Path> items; // all with the same image, in this order
        std::vector<std::pair<const char *, const char *>> declared; // pairs declared not similar
        std::set<std::set<std::string>> groups;
    };
    const Case cases[] = {
        {"two paths alone", {{"a", 1, 10}, {"a2", 1, 10}}, {}, {}},
        {"two paths then a copy",
         {{"a", 1, 10}, {"a2", 1, 10}, {"copy", 1, 20}},
         {},
         {{"a", "copy"}}},
        {"a copy between the paths",
         {{"a", 1, 10}, {"copy", 1, 20}, {"a2", 1, 10}},
         {},
         {{"a", "copy"}}},
        {"the copy first", {{"copy", 1, 20}, {"a", 1, 10}, {"a2", 1, 10}}, {}, {{"copy", "a"}}},
        {"two files with two paths each",
         {{"a", 1, 10}, {"a2", 1, 10}, {"b", 1, 20}, {"b2", 1, 20}, {"a3", 1, 10}},
         {},
         {{"a", "b"}}},
        {"a group gathers the paths of a file left out of it",
         {{"x", 1, 30}, {"y", 1, 40}, {"a", 1, 10}, {"a2", 1, 10}, {"z", 1, 50}},
         {{"a", "x"}, {"a", "y"}, {"a2", "x"}, {"a2", "y"}},
         {{"x", "y", "z", "a"}}},
        {"the same inode on another device is another file",
         {{"a", 1, 10}, {"b", 2, 10}},
         {},
         {{"a", "b"}}},
        {"files of unknown identity (archive members) are never taken for one",
         {{"a", 0, 0}, {"b", 0, 0}},
         {},
         {{"a", "b"}}},
    };
    // Each case runs under both searches and both ways of batching: 8 cases × 2 × 2 = 32 runs.
    for (const Case &k : cases)
        for (bool defaultSearch : {true, false})
            for (bool itemPerBatch : {false, true}) {
                SCOPED_TRACE(std::string(k.name) + (defaultSearch ? ", default" : ", thorough") +
                             (itemPerBatch ? ", an item per batch" : ", one batch"));
                Fixture f(1, {}, defaultSearch);
                const auto w = RandomWords(21, 20);
                std::map<std::string, TScanItem *> byName;
                // file is set before each AddImage to give the item its device and inode. All
                // items share the words seeded 21, so only identity and the declared pairs keep
                // any two apart.
                for (const Path &p : k.items) {
                    f.file = {p.device, p.inode};
                    byName[p.name] = f.AddImage(p.name, w);
                }
                for (const auto &[x, y] : k.declared)
                    f.scan.ForceSimilarity.Add(byName.at(x), byName.at(y));
                const int32_t n = int32_t(k.items.size());
                if (itemPerBatch)
                    for (int32_t i = 0; i < n; ++i) ChangesOwner r{f.Manage(i, i)};
                else
                    ChangesOwner r{f.Manage(0, n - 1)};
                // Groups are compared as sets of name sets, so neither group order nor member
                // order matters.
                std::set<std::set<std::string>> groups;
                for (size_t g = 0; g < f.pool->GroupCount(); ++g) {
                    std::set<std::string> names;
                    for (TScanItem *item : Members(*f.pool->Group(g)))
                        names.insert(item->NameText().toStdString());
                    groups.insert(names);
                }
                EXPECT_EQ(groups, k.groups);
            }
}

// The three kinds share the step: a second path of a sound or a video stays out of the group
// of its first path and a copy.
TEST(MediaGrouping, SoundsAndVideosUnderTwoPaths) {
    for (int kind : {2, 3}) {
        SCOPED_TRACE(kind == 2 ? "videos" : "sounds");
        Fixture f(kind);
        const auto w = RandomWords(22, 24);
        // Every item has the same content (video seed 23, or the words seeded 22), so only inode
        // 10 against 20 separates a and a2 from copy.
        auto add = [&](const char *name, uint64_t inode) {
            f.file = {1, inode};
            return kind == 2 ? f.AddVideo(name, 23, 60000) : f.AddAudio(name, &w);
        };
        TScanItem *a = add("a", 10);
        TScanItem *a2 = add("a2", 10);
        TScanItem *copy = add("copy", 20);
        ChangesOwner r{f.Manage(0, 2)};
        ASSERT_TRUE(copy->Link && copy->Link->Group);
        // copy is listed before a. a2, a second path of a, stays out, and the pool holds one
        // group.
        EXPECT_EQ(Members(*copy->Link->Group), (std::vector<TScanItem *>{copy, a}));
        EXPECT_FALSE(a2->Link && a2->Link->Group);
        EXPECT_EQ(f.pool->GroupCount(), 1u);
    }
}
