// Signature holders and their sub-hash rows: round trips for images, audio and video, a load
// that finds too few rows, a recompute that replaces every old row, the same-content twin whose
// results an item takes over, and the video lookups.
#include "ScanTestEnv.h"

#include "core/LogReader.h"
#include "core/Logs.h"
#include "scan/ScanItemSignature.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace {

using scantest::TestDb;
using scantest::TestScan;

// Counts the rows whose key column 0 holds the file id, cast to unsigned as the rows store it. It
// starts FindRowByKeyT2 from nullptr and passes back each row found to get the next, all inside
// one read bracket.
int CountRows(TDBLiteTable &t, int32_t fileId) {
    t.BeginRead();
    int n = 0;
    for (uint8_t *r = t.FindRowByKeyT2(0, uint32_t(fileId), nullptr); r;
         r = t.FindRowByKeyT2(0, uint32_t(fileId), r))
        ++n;
    t.EndRead();
    return n;
}

// Valid only in a scan whose pool makes image signatures and after a signature exists; otherwise
// the cast reads the wrong type.
TImageItemSignature &Image(TScanItem *item) {
    return *static_cast<TImageItemSignature *>(item->Signature());
}

// Each block opens its own TestScan with a different media option, so the item's signature is of
// that kind and its rows go to that kind's table.
TEST(ScanItemSignature, RoundTripsOfImageAudioAndVideoRows) {
    TestDb db;
    {
        TestScan t({"mode=1", "image=1"}, 1);
        TScanItem *item = t.Add("/s", "a.jpg", 1);
        // The item needs its table row first, because the sub-hash rows are stored and counted
        // under Row.FileId.
        ASSERT_TRUE(item->CreateDbRow(false, false));
        item->AllocSignature();
        item->AllocSubHashes(10);
        // Each entry is a distinct multiple: i=0 gives 0x1111111111111111 and i=9 gives
        // 0xAAAAAAAAAAAAAAAA, so rows read back in the wrong order would fail the compare.
        for (int i = 0; i < 10; ++i) Image(item).Block[i] = 0x1111111111111111ull * uint64_t(i + 1);
        item->StoreSignatureToDb();
        EXPECT_EQ(CountRows(*db->pTISH, item->Row.FileId), 10);
        // Adding the same folder and name again gives a fresh item with nothing loaded, so the
        // next load must read the table's rows.
        TScanItem *again = t.Add("/s", "a.jpg", 1);
        EXPECT_EQ(again->LoadSignatureFromDb(10), 10);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(Image(again).Block[i], Image(item).Block[i]);
        EXPECT_EQ(again->LoadSignatureFromDb(10), 0); // already loaded
        // The first five sub-hashes into a small block of the heap.
        CopySignatureToHeap(Image(again), &t.pool.Heap);
        EXPECT_EQ(Image(again).Count, 5u);
        // Index 4 is the last of the five entries kept, so this checks that the copy reached the
        // end of that range.
        EXPECT_EQ(Image(again).Block[4], Image(item).Block[4]);
        again->FreeSignature();
        EXPECT_FALSE(again->Signature());
    }
    {
        TestScan t({"mode=1", "audio=1"}, 3);
        TScanItem *item = t.Add("/s", "a.mp3", 1);
        ASSERT_TRUE(item->CreateDbRow(false, false));
        item->AllocSignature();
        item->AllocSubHashes(24);
        auto *sig = static_cast<TAudioItemSignature *>(item->Signature());
        // One distinct word per row, from 0xABCD0000 to 0xABCD0017.
        for (uint32_t i = 0; i < 24; ++i) sig->Words[i] = 0xABCD0000u + i;
        item->StoreSignatureToDb();
        EXPECT_EQ(CountRows(*db->pTASH, item->Row.FileId), 24);
        TScanItem *again = t.Add("/s", "a.mp3", 1);
        EXPECT_EQ(again->LoadSignatureFromDb(), 24);
        auto *back = static_cast<TAudioItemSignature *>(again->Signature());
        for (uint32_t i = 0; i < 24; ++i) EXPECT_EQ(back->Words[i], 0xABCD0000u + i);
    }
    {
        TestScan t({"mode=1", "video=1"}, 2);
        TScanItem *item = t.Add("/s", "a.mp4", 1);
        ASSERT_TRUE(item->CreateDbRow(false, false));
        item->AllocSignature();
        auto &v = static_cast<TVideoItemSignature &>(*item->Signature());
        // Seven nodes land on frames 0, 40 and so on up to 240. k%2 sets Flag0 only for k=1, 3 and
        // 5, which is the 3 expected from SumFrameFlags(w, 0); map 1 below sets Flag0 on all four
        // of its nodes.
        for (uint32_t k = 0; k < 7; ++k) v.Maps[0][k * 40] = {0x1000u + k, uint8_t(k % 2), 1};
        for (uint32_t k = 0; k < 4; ++k) v.Maps[1][k * 33] = {0x2000u + k, 1, 0};
        item->StoreSignatureToDb();
        // 11 is 7 nodes plus 4. The size is written to the row because the load compares it with
        // the rows it finds; the short_ case with 12 shows this.
        item->EditMedia().SignatureSize = 11;
        item->WriteRow();
        EXPECT_EQ(CountRows(*db->pTVSH, item->Row.FileId), 11);
        TScanItem *again = t.Add("/s", "a.mp4", 1);
        EXPECT_EQ(again->LoadSignatureFromDb(), 11);
        auto &w = static_cast<TVideoItemSignature &>(*again->Signature());
        EXPECT_EQ(w.Maps[0].size(), 7u);
        EXPECT_EQ(w.Maps[1].size(), 4u);
        // Frame 80 is k=2, so its sub-hash is 0x1000 + 2.
        EXPECT_EQ(w.Maps[0][80].SubHash, 0x1002u);
        EXPECT_EQ(w.Maps[0][40].Flag0, 1);
        EXPECT_EQ(w.Maps[0][40].Flag1, 1);
        EXPECT_EQ(SumFrameFlags(w, 0), 3);
        EXPECT_EQ(SumFrameFlags(w, 1), 4);
        EXPECT_EQ(again->LoadSignatureFromDb(), 0);
        // A row that claims more rows than the table holds loads nothing.
        TScanItem *short_ = t.Add("/s", "a.mp4", 1);
        // The table still holds 11 rows, one fewer than the 12 this row now claims.
        short_->EditMedia().SignatureSize = 12;
        EXPECT_EQ(short_->LoadSignatureFromDb(), -1);
        // A failed load leaves the signature empty rather than partly filled.
        EXPECT_EQ(static_cast<TVideoItemSignature &>(*short_->Signature()).NodeCount(), 0u);
    }
}

TEST(ScanItemSignature, TooFewRowsThenARecomputeLeavesNoStaleRow) {
    qbtest::TempDir logDir;
    // The logger writes into a temporary folder so that the warning from the failed load can be
    // read back at the end.
    gLogs = new TLogs(3, false, logDir.path());
    TestDb db;
    TestScan t({"mode=1", "image=1"}, 1);
    TScanItem *item = t.Add("/s", "b.jpg", 1);
    ASSERT_TRUE(item->CreateDbRow(false, false));
    const int32_t id = item->Row.FileId;
    db->pTISH->BeginWrite();
    // Nine rows are inserted directly under the item's id, one short of the ten the load asks for.
    // Each row is two int64 values (16 bytes): the id as unsigned, then 900 + i.
    for (int i = 0; i < 9; ++i) {
        const int64_t row[2] = {int64_t(uint32_t(id)), 900 + i};
        db->pTISH->InsertRow(row, 16, false);
    }
    db->pTISH->EndWrite();
    // 9 rows against 10 expected gives -1, and Block stays null.
    EXPECT_EQ(item->LoadSignatureFromDb(10), -1);
    EXPECT_EQ(Image(item).Block, nullptr);
    // The scanner computes the signature again and stores it: ten rows, none of the old nine.
    item->AllocSubHashes(10);
    for (int i = 0; i < 10; ++i) Image(item).Block[i] = uint64_t(i);
    item->StoreSignatureToDb();
    // Ten rows, not nineteen: storing replaces the nine rows inserted by hand.
    EXPECT_EQ(CountRows(*db->pTISH, id), 10);
    TScanItem *again = t.Add("/s", "b.jpg", 1);
    ASSERT_EQ(again->LoadSignatureFromDb(10), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Image(again).Block[i], uint64_t(i));

    // The logger is deleted before Logs.zip is read, so the archive holds what was logged.
    delete static_cast<TLogs *>(gLogs);
    QByteArray bytes;
    QString error;
    ASSERT_TRUE(ReadLogBytes(logDir.file("Logs.zip"), bytes, error));
    int found = 0;
    for (const TLogRecordText &r : ParseLog(bytes).Records)
        if (r.Text.contains("Too few image SubHash in database")) {
            ++found;
            EXPECT_TRUE(r.Text.contains("LoadSubHash"));
            // The record carries the id with the counts found and expected: Found=9 Expected=10.
            EXPECT_TRUE(r.Text.contains(QStringLiteral("uiFK=%1 Found=9 Expected=10").arg(id)))
                << r.Text.toStdString();
        }
    // Exactly one record, so the later store and the successful load log no such warning.
    EXPECT_EQ(found, 1);
}

TEST(ScanItemSignature, SameContentTwinBringsRowsMetadataAndThumbnail) {
    TestDb db;
    TestScan t({"mode=1", "image=1"}, 1);
    // The twin: analysed, with a signature, metadata and a thumbnail.
    TScanItem *twin = t.Add("/s", "twin.jpg", 500);
    ASSERT_TRUE(twin->CreateDbRow(false, false));
    twin->Row.Hash2 = 4242;
    twin->Row.Hash2Stored = 1;
    twin->EditMedia().Width = 64;
    twin->EditMedia().Height = 48;
    twin->Row.InfoStored = 1;
    twin->EditMedia().SignatureSize = 10;
    twin->WriteRow();
    twin->AllocSignature();
    twin->AllocSubHashes(10);
    for (int i = 0; i < 10; ++i) Image(twin).Block[i] = 77 + i;
    twin->StoreSignatureToDb();
    TScanItemMetadata m;
    m.FileId = twin->Row.FileId;
    m.Texts[0] = "Camera";
    twin->StoreMetadataToDb(m);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_EQ(twin->MakeQbkCacheThumbnail(&picture, 0, 512, 512), 0);

    // A file of another size with the same hash is no twin; nor is the item's own row.
    TScanItem *other = t.Add("/s", "other.jpg", 501);
    ASSERT_TRUE(other->CreateDbRow(false, false));
    other->Row.Hash2 = 4242;
    other->Row.Hash2Stored = 1;
    other->EditMedia().SignatureSize = 10;
    other->WriteRow();
    // Neither "other" (different size) nor the twin's own row counts as a match, so the result is
    // 0.
    EXPECT_EQ(twin->FindSameContentRow(), 0u);

    TScanItem *copy = t.Add("/t", "copy.jpg", 500);
    ASSERT_TRUE(copy->CreateDbRow(false, false));
    const int32_t ownId = copy->Row.FileId;
    // Without Hash2Stored the search has no hash to match on.
    EXPECT_EQ(copy->FindSameContentRow(), 0u); // no hash yet
    copy->Row.Hash2 = 4242;
    copy->Row.Hash2Stored = 1;
    const uint64_t found = copy->FindSameContentRow();
    ASSERT_EQ(found, twin->RowId);
    copy->CopyFromSameContentRow(found);
    // The copy keeps its own FileId and key; only the contents of the twin's row and tables are
    // taken.
    EXPECT_EQ(copy->Row.FileId, ownId);
    EXPECT_EQ(copy->Key(), ItemKeyOfPath(copy->FullPath())) << "not the twin's";
    EXPECT_EQ(copy->TableRow().Key(), copy->Key());
    EXPECT_EQ(copy->Media().Width, 64);
    EXPECT_EQ(copy->Media().SignatureSize, 10);
    // The twin's ten sub-hash rows now exist again under the copy's own id.
    EXPECT_EQ(CountRows(*db->pTISH, ownId), 10);
    EXPECT_EQ(copy->Row.MetadataStored, 1);
    TScanItemMetadata back;
    ASSERT_TRUE(TScanItem::LoadMetadataFromDb(back, ownId));
    EXPECT_EQ(back.Texts[0], QStringLiteral("Camera"));
    EXPECT_TRUE(QFile::exists(copy->GetThumbnailCachePath()));
    // What the table now holds for the copy.
    TestScan later({"mode=1", "image=1"}, 1);
    TScanItem *reread = later.Add("/t", "copy.jpg", 500);
    EXPECT_EQ(reread->Media().SignatureSize, 10);
    EXPECT_EQ(reread->LoadSignatureFromDb(10), 10);
    // The twin's entries were 77 + i, so index 3 is 80.
    EXPECT_EQ(Image(reread).Block[3], 80u);
}

TEST(ScanItemSignature, VideoLookupsLeaveSharedKeysOut) {
    // Lookups use mask 0xFFFF0000 per map, and MaskedSet uses 0xFF000000 across both maps. Frames
    // 10 and 20 both mask to 0x12340000, so that key is left out of Lookups[0]. Map 1 has it only
    // once and keeps it. Both 0x12345678 and 0x12340000 mask to 0x12000000, which leaves two set
    // entries.
    TVideoItemSignature v;
    v.Maps[0][10] = {0x12345678, 0, 0};
    v.Maps[0][20] = {0x12340000, 0, 0}; // same masked key as frame 10
    v.Maps[0][30] = {0xABCD0000, 0, 0};
    v.Maps[1][5] = {0x12345678, 0, 0};
    BuildVideoLookups(v, 0xFFFF0000u, 0xFF000000u, 10000);
    ASSERT_TRUE(v.Lookups[0] && v.Lookups[1] && v.MaskedSet);
    EXPECT_EQ(v.Lookups[0]->count(0x12340000), 0u);
    EXPECT_EQ(v.Lookups[0]->at(0xABCD0000), 30u);
    EXPECT_EQ(v.Lookups[1]->at(0x12340000), 5u);
    EXPECT_EQ(*v.MaskedSet, (std::set<uint32_t>{0x12000000, 0xAB000000}));
    // Built once: later nodes do not change them.
    v.Maps[0][40] = {0x55550000, 0, 0};
    BuildVideoLookups(v, 0xFFFF0000u, 0xFF000000u, 10000);
    EXPECT_EQ(v.Lookups[0]->count(0x55550000), 0u);
}

} // namespace
