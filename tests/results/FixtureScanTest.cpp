// The fixture scan every result test builds on: pools, groups and items as described, real files
// with the described bytes and times, marks and media facts where the views read them, names
// that are not UTF-8, and descriptions it refuses.
#include "support/FixtureScan.h"

#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/FileTime.h"
#include "scan/Scan.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

using qbtest::FixtureScan;

TEST(FixtureScan, BuildsPoolsGroupsAndItemsOverRealFiles) {
    qbtest::TempDir dir;
    qbtest::FixtureCards cards;
    const QByteArray json = R"({
      "searchId": 7, "status": "Run",
      "pools": [
        {"slot": 1, "groups": [
          {"items": [
            {"id": "m", "path": "img/a.jpg", "size": 100, "width": 640, "height": 480,
             "mtime": "2024-03-05T14:07:09Z", "marked": true},
            {"path": "img/b.jpg", "size": 100, "width": 320, "height": 240, "hidden": true}
          ]}
        ]},
        {"slot": 0, "groups": [
          {"items": [{"path": "x/1.txt", "content": "same"}, {"path": "y/1.txt", "content": "same"}]},
          {"kind": 2, "hidden": true, "items": [{"path": "/nowhere/gone.bin", "onDisk": false,
                                                  "size": 6000000000, "state": 3}]}
        ]}
      ]})";
    QString error;
    auto f = FixtureScan::Load(dir.path(), json, &error);
    ASSERT_TRUE(f) << error.toStdString();
    EXPECT_EQ(f->Scan().Params.SearchId, 7);
    EXPECT_EQ(f->Scan().Status.load(), gpsRun);
    ASSERT_EQ(f->Scan().Pools.size(), 4u);
    EXPECT_EQ(f->Pool(0).GroupCount(), 2u);
    EXPECT_EQ(f->Pool(1).GroupCount(), 1u);
    EXPECT_EQ(f->Pool(2).GroupCount(), 0u);
    // Groups by slot, then in the description's order.
    ASSERT_EQ(f->Groups().size(), 3u);
    EXPECT_EQ(f->Groups()[0], f->Pool(0).Group(0));
    EXPECT_EQ(f->Groups()[2], f->Pool(1).Group(0));
    EXPECT_EQ(f->Groups()[1]->Kind, 2);
    EXPECT_TRUE(f->Groups()[1]->UserHidden);

    TScanItem *m = f->Item("m");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->FullPath(), dir.file("img/a.jpg"));
    EXPECT_EQ(m->Size, 100u);
    EXPECT_EQ(m->PoolKind(), 1);
    EXPECT_EQ(m->Media().Width, 640);
    EXPECT_EQ(m->Media().Height, 480);
    EXPECT_EQ(m->LastWrite, platform::FileTimeFromUnix(1709647629));
    EXPECT_TRUE(m->Link->Checked);
    EXPECT_EQ(m->Link->Group, f->Pool(1).Group(0));
    EXPECT_TRUE(f->Item("img/b.jpg")->Link->Hidden);
    // The file is real, with the described size and time.
    platform::FileFacts facts;
    ASSERT_EQ(platform::GetFileFacts(m->FullPath(), facts), 0u);
    EXPECT_EQ(facts.size, 100);
    EXPECT_EQ(facts.lastWriteTime, platform::FileTimeFromUnix(1709647629));
    // Default bytes: equal within a group, different between groups.
    EXPECT_EQ(qbtest::ReadFile(dir.file("img/a.jpg")), qbtest::ReadFile(dir.file("img/b.jpg")));
    EXPECT_NE(qbtest::ReadFile(dir.file("img/a.jpg")).left(16),
              qbtest::ReadFile(dir.file("x/1.txt")).left(16));
    EXPECT_EQ(qbtest::ReadFile(dir.file("y/1.txt")), "same");

    TScanItem *gone = f->Item("/nowhere/gone.bin");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->Size, 6000000000u);
    EXPECT_EQ(gone->Link->State, 3);
    EXPECT_FALSE(platform::PathExists("/nowhere/gone.bin"));

    // A batch as the pool hands it to the grid.
    TGroupChanges *batch = f->Batch(0);
    ASSERT_TRUE(batch->NewGroups);
    EXPECT_EQ(batch->NewGroups->size(), 2u);
    batch->Free();
    delete batch;
}

TEST(FixtureScan, NamesThatAreNotUtf8ReachTheirFile) {
    qbtest::TempDir dir;
    // "n\xff\xfe.txt": two bytes no UTF-8 decoder accepts.
    const QByteArray json = R"({"pools":[{"groups":[{"items":[{"pathHex":"6eFFFE2e747874"}]}]}]})";
    QString error;
    auto f = FixtureScan::Load(dir.path(), json, &error);
    ASSERT_TRUE(f) << error.toStdString();
    TScanItem *item = f->Items().at(0);
    EXPECT_EQ(platform::NameToBytes(item->NameText()), QByteArray("n\xff\xfe.txt"));
    EXPECT_TRUE(platform::PathExistsNoFollow(item->FullPath()));
}

TEST(FixtureScan, RefusesBadDescriptions) {
    const char *const bad[] = {
        "not json",
        R"({"status":"Sleeping"})",
        R"({"pools":[{"slot":9}]})",
        R"({"pools":[{"groups":[{"items":[{"size":3}]}]}]})",
        R"({"pools":[{"groups":[{"items":[{"path":"a","mtime":"yesterday"}]}]}]})",
        R"({"criteria":["NoSuchCriterion=1"]})",
    };
    for (const char *json : bad) {
        SCOPED_TRACE(json);
        qbtest::TempDir dir;
        QString error;
        EXPECT_FALSE(FixtureScan::Load(dir.path(), json, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
