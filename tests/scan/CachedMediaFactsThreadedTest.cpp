// The media facts a media scan caches in a file's row belong to the file: an identical-content
// scan, whose items keep no media facts unless their row has some, writes its hashes into those
// rows and leaves the facts for the next media scan. And the record that holds an item's rarely
// used parts is made once however many threads set parts of one item at the same time.
#include "PoolTestEnv.h"
#include "ScanTestEnv.h"

#include "scan/pools/ContentHash.h"

#include "database/DBLiteDatabase.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using scantest::TestDb;
using scantest::TestScan;

QByteArray FillerBytes(int size, char seed) {
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i) b[i] = char(seed + i * 11 + (i >> 10));
    return b;
}

// The facts a video's information step finds (every media field but the signature size, which
// claims signature rows this test does not make).
TTFRowMedia VideoFacts(int seed) {
    TTFRowMedia m;
    m.Width = uint16_t(1280 + seed);
    m.Height = uint16_t(720 + seed);
    m.DurationMs = 61000 + seed;
    m.Rate = uint32_t(25000 + seed);
    m.Bitrate = uint32_t(900000 + seed);
    m.AudioValue = 59000 + seed;
    m.CodecId = 27;
    m.Channels = 2;
    m.Rotation = 6;
    m.ExtraByteB = 1;
    return m;
}

TTFRow StoredRow(const TDBLiteKey128 &key) {
    TDBLiteTable &tf = *DbLite->pTF;
    TTFRow row;
    tf.BeginRead();
    if (uint8_t *r = tf.FindRowByKey128(0, key)) tf.ReadRowData(r, &row, sizeof row);
    tf.EndRead();
    return row;
}

void ExpectMediaFacts(const TTFRowMedia &m, const TTFRowMedia &want) {
    EXPECT_EQ(m.Width, want.Width);
    EXPECT_EQ(m.Height, want.Height);
    EXPECT_EQ(m.DurationMs, want.DurationMs);
    EXPECT_EQ(m.Rate, want.Rate);
    EXPECT_EQ(m.Bitrate, want.Bitrate);
    EXPECT_EQ(m.AudioValue, want.AudioValue);
    EXPECT_EQ(m.CodecId, want.CodecId);
    EXPECT_EQ(m.Channels, want.Channels);
    EXPECT_EQ(m.Rotation, want.Rotation);
    EXPECT_EQ(m.ExtraByteB, want.ExtraByteB);
}

TTFRowMedia MediaOf(const TTFRow &row) {
    TTFRowCore core;
    TTFRowMedia media;
    SplitTFRow(row, core, media);
    return media;
}

} // namespace

// Two copies of a video and two of another file: the videos' rows carry facts of an earlier
// video scan. Identical scans of the folder, through the pool (parts stored together) and
// through one item whose whole row is written back, keep them; the next video scan finds them
// in its items without reading the files.
TEST(CachedMediaFactsThreaded, AnIdenticalScanKeepsTheFactsAMediaScanCached) {
    TestDb db;
    qbtest::TempDir dir;
    const QString clip = dir.file("clip.mp4"), copy = dir.file("copy of clip.mp4");
    const QString plain = dir.file("plain.bin"), plainCopy = dir.file("plain copy.bin");
    qbtest::WriteFile(clip, FillerBytes(70000, 1));
    qbtest::WriteFile(copy, FillerBytes(70000, 1));
    qbtest::WriteFile(plain, FillerBytes(9000, 2));
    qbtest::WriteFile(plainCopy, FillerBytes(9000, 2));
    const std::vector<std::pair<QString, TTFRowMedia>> videos{{clip, VideoFacts(0)},
                                                              {copy, VideoFacts(1)}};
    {
        TestScan videoScan({}, 2);
        for (const auto &[path, facts] : videos) {
            TScanItem *item = videoScan.AddFile(path);
            ASSERT_TRUE(item->CreateDbRow(false, true));
            item->EditMedia() = facts;
            item->Row.InfoStored = 1;
            item->WriteRow();
        }
    }

    pooltest::RunOptions o;
    o.Threads = 2;
    const auto r = pooltest::RunPool({dir.path()}, o);
    ASSERT_EQ(r.Found.size(), 2u);
    ASSERT_EQ(r.Status, gpsEnded);

    THashSettings settings;
    settings.HashAlgo = o.HashAlgo;
    {
        // One item of an identical scan: it reads the row, computes a part the pool left
        // unknown and writes its whole row back.
        TestScan identical({QStringLiteral("content=1")}, 0);
        TScanItem *item = identical.AddFile(clip);
        ExpectMediaFacts(item->Media(), videos[0].second);
        ASSERT_FALSE(IsPartKnown(*item, 3, settings));
        ASSERT_TRUE(ComputeHashPart(*item, 3, settings, nullptr, true));
        TScanItem *other = identical.AddFile(plain);
        EXPECT_TRUE(MediaOf(other->TableRow()).IsEmpty());
    }

    for (const auto &[path, facts] : videos) {
        SCOPED_TRACE(path.toStdString());
        const TTFRow stored = StoredRow(ItemKeyOfPath(path));
        // The identical scans did write the row: their parts are there.
        EXPECT_EQ(stored.ExtraByteA, int8_t(HashAlgoTag(settings)));
        EXPECT_TRUE(stored.Hash1Stored && stored.Hash2Stored);
        EXPECT_EQ(stored.InfoStored, 1);
        ExpectMediaFacts(MediaOf(stored), facts);
    }
    EXPECT_TRUE(StoredRow(ItemKeyOfPath(clip)).Hash3Stored);

    TestScan nextVideoScan({}, 2);
    for (const auto &[path, facts] : videos) {
        SCOPED_TRACE(path.toStdString());
        TScanItem *item = nextVideoScan.AddFile(path);
        EXPECT_NE(item->RowId, 0u);
        EXPECT_EQ(item->Row.InfoStored, 1);
        ExpectMediaFacts(item->Media(), facts);
    }
}

// Media workers set one item's signature while another thread loads its metadata or media
// facts: every part set lands in the one record, none is lost to a second record made beside it.
TEST(CachedMediaFactsThreaded, PartsSetAtOnceFromSeveralThreadsAllStay) {
    TestScan scan;
    constexpr int kItems = 300;
    std::vector<TScanItem *> items;
    for (int i = 0; i < kItems; ++i)
        items.push_back(scan.Add(QStringLiteral("/made/up"), QString::asprintf("f%d.bin", i), 10));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int part = 0; part < 4; ++part)
        threads.emplace_back([&, part] {
            ready.fetch_add(1);
            while (ready.load() < 4) std::this_thread::yield();
            for (TScanItem *item : items) {
                switch (part) {
                case 0: item->SetSignature(std::make_unique<TScanItemSignature>()); break;
                case 1: item->SetMetadata(std::make_unique<TScanItemMetadata>()); break;
                case 2: item->EditMedia().Width = 640; break;
                default: item->SetTexts(std::make_unique<TScanItemTexts>()); break;
                }
            }
        });
    for (std::thread &t : threads) t.join();
    for (TScanItem *item : items) {
        EXPECT_NE(item->Signature(), nullptr);
        EXPECT_NE(item->Metadata(), nullptr);
        EXPECT_EQ(item->Media().Width, 640);
        EXPECT_NE(item->Texts(), nullptr);
        EXPECT_EQ(item->LinkTarget(), nullptr);
    }
}
