// The cache's index of rows by content hash is built only when a media search first asks it: an
// identical-content scan writes a row per file and leaves it unbuilt, and a later search for a
// file of the same content still finds the row that scan wrote.
#include "PoolTestEnv.h"
#include "ScanTestEnv.h"

#include "database/DBLiteDesc.h"
#include "scan/pools/ContentHash.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

namespace {

using pooltest::Bytes;
using pooltest::WriteRaw;

} // namespace

TEST(SameContentIndexThreaded, AnIdenticalScanLeavesItUnbuiltAndATwinIsStillFound) {
    scantest::TestDb db;
    qbtest::TempDir dir;
    const QByteArray r = QFile::encodeName(dir.path());
    ASSERT_EQ(::mkdir((r + "/sub").constData(), 0755), 0);
    const QByteArray content = Bytes(20000, 1);
    WriteRaw(r + "/a1", content);
    WriteRaw(r + "/sub/a2", content);
    QByteArray other = content;
    other[19999] = char(other[19999] + 1);
    WriteRaw(r + "/same-size-other", other);
    WriteRaw(r + "/lone", Bytes(5000, 2));

    pooltest::RunOptions o;
    o.Threads = 8;
    const auto run = pooltest::RunPool({dir.path()}, o);
    ASSERT_EQ(run.Found, (pooltest::Groups{{r + "/a1", r + "/sub/a2"}}));
    TDBLiteTable &tf = *db->pTF;
    tf.BeginRead();
    EXPECT_GE(tf.Map->pHeader->iRowCount, 3u);
    tf.EndRead();
    EXPECT_TRUE(tf.IndexBuilt(0));
    EXPECT_FALSE(tf.IndexBuilt(kTFHash2Field));

    // A media search later: a1 has been analysed; a copy made since finds its row by content.
    scantest::TestScan media({"mode=1", "image=1"}, 1);
    TScanItem *twin = media.AddFile(dir.path() + "/a1");
    ASSERT_EQ(twin->Row.Hash2Stored, 1); // stored by the identical scan
    twin->EditMedia().SignatureSize = 10;
    twin->WriteRow();
    EXPECT_FALSE(tf.IndexBuilt(kTFHash2Field));
    WriteRaw(r + "/sub/copy", content);
    TScanItem *copy = media.AddFile(dir.path() + "/sub/copy");
    ASSERT_TRUE(copy->CreateDbRow(false, false));
    THashSettings settings;
    settings.HashAlgo = o.HashAlgo;
    RetreiveData(*copy, 12, settings, nullptr);
    ASSERT_EQ(copy->Row.Hash2, twin->Row.Hash2);
    EXPECT_EQ(copy->FindSameContentRow(), twin->RowId);
    EXPECT_TRUE(tf.IndexBuilt(kTFHash2Field));
    EXPECT_EQ(tf.DeferredIndexBuilds(), 1u);
}
