// The media pools' records: the sub-hash index's orders and uniqueness, the pools' tables and
// index lifetime, and the workers' start state.
#include "media/pools/ScanFileAudio.h"
#include "media/pools/ScanFileImage.h"
#include "media/pools/ScanFileVideo.h"
#include "media/pools/SimilarScan.h"

#include "media/decode/AVcodec.h"
#include "scan/Scan.h"

#include <gtest/gtest.h>

#include <vector>

using namespace nsScan;

namespace {
// Items are only compared by address here.
TScanItem *Fake(int i) {
    // The addresses are distinct for each i and never dereferenced; for example, Fake(3) is
    // 0x1030.
    return reinterpret_cast<TScanItem *>(uintptr_t(0x1000 + 16 * i));
}
} // namespace

TEST(SubHashIndex, KeyOrderInsertionOrderAndUniqueness) {
    TSubHashIndex16 index;
    // An empty index finds nothing.
    EXPECT_EQ(index.Find(7), nullptr);
    struct Case {
        uint16_t key;
        int item;
        bool added;
    } cases[] = {{500, 1, true},   {7, 2, true},  {500, 3, true}, {500, 1, false},
                 {65535, 4, true}, {7, 2, false}, {0, 5, true},   {500, 2, true}};
    // Add refuses only a repeated key and item pair. The same item under another key, or another
    // item under the same key, is added.
    for (const Case &c : cases) EXPECT_EQ(index.Add(c.key, Fake(c.item)), c.added) << c.key;

    std::vector<uint16_t> keys;
    for (const auto &[key, bucket] : index.Buckets()) keys.push_back(key);
    // The buckets come out in ascending key order even though they were inserted as 500, 7, 65535
    // and 0.
    EXPECT_EQ(keys, (std::vector<uint16_t>{0, 7, 500, 65535}));
    const TSubHashBucket *b = index.Find(500);
    ASSERT_NE(b, nullptr);
    // Bucket 500 keeps insertion order, so Fake(2) comes last although its address is lower than
    // Fake(3)'s.
    EXPECT_EQ(b->Items, (std::vector<TScanItem *>{Fake(1), Fake(3), Fake(2)}));
    EXPECT_TRUE(b->Contains(Fake(3)));
    EXPECT_FALSE(b->Contains(Fake(4)));
    // The refused second (7, Fake(2)) did not grow the bucket.
    EXPECT_EQ(index.Find(7)->Count(), 1u);

    TSubHashIndex32 wide;
    EXPECT_TRUE(wide.Add(0xFFFFFFF0u, Fake(1)));
    EXPECT_TRUE(wide.Add(0x10u, Fake(1)));
    // The 32-bit index orders its keys the same way: 0x10 comes first although it was added
    // second.
    EXPECT_EQ(wide.Buckets().begin()->first, 0x10u);
}

// Variant 0 is plain, 1 turns on rotation and 2 turns on symmetry. Either option doubles
// SubHashCount from 5 to 10.
TEST(MediaPoolRecords, TablesIndexAndSubHashCount) {
    for (int variant = 0; variant < 3; ++variant) {
        TScanCriteria criteria;
        criteria.Image.bIncludeRot = variant == 1;
        criteria.Image.bIncludeSym = variant == 2;
        TScan scan(criteria, TScanParams{});
        TScanFileImage pool(&scan);
        EXPECT_EQ(pool.SubHashCount, variant == 0 ? 5 : 10);
        EXPECT_EQ(pool.PoolIndex, 1);
        EXPECT_EQ(pool.Sensibility[3].wKeyMask, kImageSensibility[3].wKeyMask);
        ASSERT_TRUE(pool.SubHashIndex);
        pool.SubHashIndex->Add(1, Fake(1));
        // Freeing after an Add drops the whole index, and a repeated call on the freed index does
        // nothing.
        pool.FreeSubHashIndex();
        EXPECT_FALSE(pool.SubHashIndex);
        pool.FreeSubHashIndex(); // the second call finds nothing
    }
    // A video or audio pool can be built without a scan.
    TScanFileVideo video(nullptr);
    EXPECT_EQ(video.PoolIndex, 2);
    ASSERT_TRUE(video.PairTest);
    EXPECT_GE(video.PairTest->Capacity(), 1);
    EXPECT_EQ(video.PairTest->HiddenMode, 0);
    TScanFileAudio audio(nullptr);
    EXPECT_EQ(audio.PoolIndex, 3);
    EXPECT_EQ(audio.Sensibility[6].iKeyCount, kAudioSensibility[6].iKeyCount);
}

namespace {
// The records' start state without a body of work.
class TIdleImageWorker : public TScanFileImageTh {
public:
    using TScanFileImageTh::TScanFileImageTh;
    void Execute() override {}
};
} // namespace

TEST(MediaPoolRecords, WorkerStartStateAndTerminateByte) {
    TMediaScanParams params;
    params.ImageMargin100Value = 7;
    params.ImageMargin100Mode = 2;
    TScanFileImage pool(nullptr, params);
    // The pool's margin values 7 and 2 must reach the worker's grid.
    TIdleImageWorker worker(3, &pool, nullptr);
    EXPECT_EQ(worker.ThreadIndex, 3);
    EXPECT_TRUE(worker.bRunning);
    EXPECT_EQ(worker.CurrentItem, nullptr);
    EXPECT_EQ(worker.ItemsTaken, 0);
    EXPECT_EQ(worker.Batch.First, -1);
    EXPECT_EQ(worker.Batch.Last, -1);
    EXPECT_EQ(worker.Batch.Items, nullptr);
    EXPECT_EQ(worker.Batch.Share, nullptr);
    EXPECT_TRUE(worker.Verbose());
    // The grid points back at the worker's own hash.
    EXPECT_EQ(worker.Image.Grid.Owner, &worker.Image.Hash);
    EXPECT_EQ(worker.Image.Grid.MarginPercent, 7);
    EXPECT_EQ(worker.Image.Grid.MarginMode, 2);
    EXPECT_FALSE(worker.Image.WorkBitmap || worker.Image.PngImage || worker.Image.GifImage);
    // The image state reads the worker's terminate flag, so Terminate also reaches image decoding.
    EXPECT_EQ(worker.Image.StopFlag, worker.TerminateFlag());
    EXPECT_FALSE(StopRequested(worker.TerminateFlag()));
    worker.Terminate();
    EXPECT_TRUE(StopRequested(worker.TerminateFlag()));
    EXPECT_TRUE(worker.Terminated());
}

// Every pool of a scan takes the scan's media parameters (margin, search mode, duration checks,
// EXIF thumbnails, video analysis mode), never the defaults.
TEST(MediaPoolRecords, ThePoolsOfAScanTakeItsMediaParameters) {
    TScanParams params;
    params.ImageMargin100Value = 12;
    params.ImageMargin100Mode = 2;
    params.bCompareDurationAudio = true;
    params.bCompareDurationVideo = true;
    params.SimilarContentSearchDefault = false;
    params.bExifThumbnailHash = true;
    params.VideoAnalysisMode = 1;
    params.NumMaxThread = 3;
    TScan scan(nsScan::SimilarScanCriteria(nsScan::TSimilarScanOptions()), params);
    // Slots 1 to 3 are the same values that PoolIndex gives the image, video and audio pools.
    for (int8_t slot = 1; slot <= 3; ++slot) {
        std::unique_ptr<TGroupPool> made = nsScan::MakeMediaPool(&scan, slot);
        // A slot that does not yield a TMediaGroupPool fails the assertion for that slot.
        auto *pool = dynamic_cast<nsScan::TMediaGroupPool *>(made.get());
        ASSERT_TRUE(pool) << int(slot);
        const nsScan::TMediaScanParams &m = pool->MediaParams;
        EXPECT_EQ(m.ImageMargin100Value, 12) << int(slot);
        EXPECT_EQ(m.ImageMargin100Mode, 2) << int(slot);
        EXPECT_TRUE(m.CompareDurationAudio) << int(slot);
        EXPECT_TRUE(m.CompareDurationVideo) << int(slot);
        EXPECT_FALSE(m.SimilarContentSearchDefault) << int(slot);
        EXPECT_TRUE(m.bExifThumbnailHash) << int(slot);
        EXPECT_EQ(m.VideoAnalysisMode, 1) << int(slot);
        // NumMaxThread of the scan becomes each pool's NumThreads.
        EXPECT_EQ(pool->NumThreads, 3) << int(slot);
    }
}
