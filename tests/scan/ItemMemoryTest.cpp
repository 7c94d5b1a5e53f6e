// What a scan of many files pays per file for its items: the item record itself and its pooled
// name, measured on 200,000 made-up items of a corpus-like tree (500 folders, 21-character names).
#include "ScanTestEnv.h"

#include "core/BlockHeap.h"
#include "core/StringsBank.h"
#include "scan/ScanItem.h"

#include <malloc.h>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

using scantest::TestScan;

// The item's own record: a file of an identical-content scan costs this much before any name,
// group or cache row. Growing it costs every scan of millions of files.
static_assert(sizeof(TScanItem) <= 120, "a scan item grew past 120 bytes");

TEST(ItemMemory, AnItemWithItsNameCostsAtMost270Bytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "items and names come from the sanitizer's allocator there";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "items and names come from the sanitizer's allocator there";
#endif
#endif
    constexpr int kItems = 200000;
    std::vector<QString> folders, names;
    for (int f = 0; f < 500; ++f) folders.push_back(QString::asprintf("/data/c2/d%d/d%d", f % 8, f));
    names.reserve(kItems);
    for (int i = 0; i < kItems; ++i)
        names.push_back(QString::asprintf("f%07d_%08x.bin", i, unsigned(i) * 2654435761u));

    TStringsBank bank(true); // a pool of its own: the program-wide one may hold earlier texts
    TStringsBank *saved = gStringsBank;
    gStringsBank = &bank;
    {
        TestScan t;
        const size_t heapBefore = mallinfo2().uordblks;
        const int32_t blocksBefore = TBlockHeap().BlocksMapped();
        for (int i = 0; i < kItems; ++i)
            t.Add(folders[size_t(i % 500)], names[size_t(i)], uint64_t(i % 32768));
        const size_t heap = mallinfo2().uordblks - heapBefore;
        const size_t blocks =
            size_t(TBlockHeap().BlocksMapped() - blocksBefore) * TBlockHeap::kBlockBytes;
        const double perItem = double(heap + blocks) / kItems;
        ASSERT_EQ(t.share.Items.size(), size_t(kItems));
        EXPECT_EQ(t.share.Items[7]->NameText(), names[7]);
        // An item of 288 bytes with a name entry of about 146 came to about 450 here; one of
        // 208 bytes with an entry of about 114, to about 335; one of 160 with an entry of about
        // 86, to about 255; one of 128 with an entry of about 73, to about 199.
        EXPECT_LE(perItem, 270.0);
        std::printf("items: %.1f bytes per item (%.1f in item blocks, %.1f on the heap)\n", perItem,
                    double(blocks) / kItems, double(heap) / kItems);
        t.share.Items.clear();
    }
    gStringsBank = saved;
}

} // namespace
