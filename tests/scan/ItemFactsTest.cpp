// The item's facts kept in small forms (the card and the file's device as slots of process-wide
// tables, the attributes in 16 bits, three flags in one byte, the key computed from the path)
// must read back exactly what was put, and keys must stay those of the paths the items were
// found under.
#include "ScanTestEnv.h"

#include "filetypes/IdCards.h"
#include "platform/FileSystem.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

using scantest::TestDb;
using scantest::TestScan;

TScanItem *AddWith(TestScan &t, const QString &name, uint32_t attributes, uint64_t device,
                   uint64_t inode) {
    TFindData fd;
    fd.Name = name;
    fd.Size = 10;
    fd.Attributes = attributes;
    fd.DeviceId = device;
    fd.Inode = inode;
    fd.ChangeTime = 5;
    TFoundFile found;
    found.Folder = "/f";
    found.FindData = &fd;
    return t.share.Adopt(std::make_unique<TScanItem>(&t.share, found));
}

TEST(ItemFacts, EveryFactComesBackFromItsSmallForm) {
    TestScan t;
    using namespace platform;
    const uint32_t every = FA_READONLY | FA_HIDDEN | FA_SYSTEM | FA_DIRECTORY | FA_ARCHIVE |
                           FA_DEVICE | FA_NORMAL | FA_REPARSE_POINT;
    struct Case {
        uint32_t attributes;
        uint64_t device;
    } cases[] = {
        {FA_READONLY, 0},         {FA_HIDDEN, 1},
        {FA_SYSTEM, 2},           {FA_DIRECTORY, (uint64_t(8) << 32) | 1}, // major 8, minor 1
        {FA_ARCHIVE, UINT64_MAX}, {FA_DEVICE, uint64_t(1) << 63},
        {FA_NORMAL, 0xFFFF},      {FA_REPARSE_POINT, 0x10000},
        {every, 0xFFFE},
    };
    std::vector<TScanItem *> items;
    for (const Case &c : cases) items.push_back(AddWith(t, "a.bin", c.attributes, c.device, 7));
    // Far more devices than a machine mounts, met in an order that is not their value's.
    std::vector<uint64_t> many;
    for (uint64_t i = 0; i < 300; ++i) many.push_back((i * 0x9E3779B97F4A7C15ull) | 1);
    for (uint64_t d : many) items.push_back(AddWith(t, "b.bin", FA_ARCHIVE, d, 7));

    for (size_t i = 0; i < items.size(); ++i) {
        const uint64_t device = i < std::size(cases) ? cases[i].device : many[i - std::size(cases)];
        const uint32_t attributes = i < std::size(cases) ? cases[i].attributes : FA_ARCHIVE;
        SCOPED_TRACE(i);
        EXPECT_EQ(uint64_t(items[i]->DeviceId), device);
        EXPECT_EQ(items[i]->FileStamp().FileDevice, device);
        EXPECT_EQ(uint32_t(items[i]->Attributes), attributes);
        // One inode on two devices is two files; on one device, one file.
        for (size_t j = 0; j < items.size(); j += 37) {
            const uint64_t other =
                j < std::size(cases) ? cases[j].device : many[j - std::size(cases)];
            EXPECT_EQ(TScanItem::SamePhysicalFile(*items[i], *items[j]), other == device) << j;
        }
    }
    EXPECT_TRUE(items.back()->IsLink() == false);
    EXPECT_TRUE(items[std::size(cases) - 1]->IsLink()) << "the link bit made the link record";

    // A device set later (a file replaced by a link) and back.
    TScanItem *moved = items[0];
    moved->DeviceId = many[5];
    EXPECT_TRUE(TScanItem::SamePhysicalFile(*moved, *items[std::size(cases) + 5]));
    moved->DeviceId = 0;
    EXPECT_EQ(uint64_t(moved->DeviceId), 0u);

    // Cards: each item reads the very card it was given, whichever table it came from.
    ExtIdCard own[3];
    own[0].FT = FtImage;
    own[1].FT = FtImage; // equal to the first, yet another card
    own[2].FT = FtAudio;
    for (int i = 0; i < 3; ++i) items[size_t(i)]->Card = &own[i];
    for (int i = 0; i < 3; ++i) EXPECT_EQ(items[size_t(i)]->Card.get(), &own[i]);
    EXPECT_NE(items[0]->Card.Slot(), items[1]->Card.Slot());
    own[2].FT = FtVideo; // a card changed in its table is read as it is now
    EXPECT_EQ(items[2]->Card->FT, FtVideo);
    EXPECT_NE(items[3]->Card.get(), nullptr) << "the card of its extension";

    // The three flags of one byte, each set and cleared without touching the others.
    for (int bits = 0; bits < 4; ++bits) {
        TScanItem *item = AddWith(t, "c.bin", FA_ARCHIVE, 1, 1);
        item->SetSearchedFile(bits & 1);
        if (bits & 2) item->SetContentFailed();
        EXPECT_FALSE(item->RowIsOfFile());
        item->StampRow();
        EXPECT_EQ(item->IsSearchedFile(), (bits & 1) != 0) << bits;
        EXPECT_EQ(item->ContentFailed(), (bits & 2) != 0) << bits;
        EXPECT_TRUE(item->RowIsOfFile());
        item->SetLinkTarget(QStringLiteral("/nowhere")); // a copy of no file now
        EXPECT_FALSE(item->RowIsOfFile());
        EXPECT_EQ(item->IsSearchedFile(), (bits & 1) != 0) << bits;
        EXPECT_EQ(item->ContentFailed(), (bits & 2) != 0) << bits;
        EXPECT_EQ(item->IsProcessable(), (bits & 2) == 0) << bits;
    }
}

// Every kind of item keeps the key of the path it was found under: files, archive members,
// device objects, folders, items whose side record was made before their path was known, and a
// renamed file (whose cache row stays under the path it was found at).
TEST(ItemFacts, KeysAreThoseOfThePathsTheItemsWereFoundUnder) {
    TestScan plain;
    TestScan texts({"name=1"}); // the side record is made before the path is set
    struct Case {
        const char *what;
        TScanItem *item;
        QString path;
    };
    std::vector<Case> cases;
    cases.push_back({"file", plain.Add("/d/e", "f.jpg", 1), "/d/e/f.jpg"});
    cases.push_back({"with texts", texts.Add("/d/e", "F.jpg", 1), "/d/e/F.jpg"});
    cases.push_back(
        {"member", plain.AddMember("/a/b.zip", "in/side.txt", 3), "/a/b.zip/in/side.txt"});
    cases.push_back(
        {"member at the top", texts.AddMember("/a/b.7z", "top.txt", 3), "/a/b.7z/top.txt"});
    {
        TFindData fd;
        fd.Name = "IMG_1.JPG";
        TFoundFile found;
        found.Folder = "Phone/Internal storage/DCIM";
        found.FindData = &fd;
        auto object = std::make_unique<TScanItemDeviceObject>();
        object->DeviceName = "Phone";
        object->ObjectId = "o12";
        found.Device = std::move(object);
        cases.push_back({"device object",
                         plain.share.Adopt(std::make_unique<TScanItem>(&plain.share, found)),
                         "Phone/Internal storage/DCIM/IMG_1.JPG"});
    }
    {
        TScanItemContentRecord folder;
        folder.Folder = "/photos/2020";
        folder.FindData.Name = QString();
        folder.FindData.Attributes = platform::FA_DIRECTORY;
        cases.push_back({"folder",
                         plain.share.Adopt(std::make_unique<TScanItem>(&plain.share, folder)),
                         "/photos/2020"});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TDBLiteKey128 expected = ItemKeyOfPath(c.path);
        EXPECT_EQ(c.item->Key(), expected);
        EXPECT_EQ(c.item->TableRow().Key(), expected);
        c.item->EditMedia().Width = 3; // now with a side record that keeps the key
        EXPECT_EQ(c.item->Key(), expected);
    }

    // A row read in for another key gives the item that key, as the row's copy always did.
    TScanItem *item = plain.Add("/x", "y.bin", 1);
    TTFRow row = item->TableRow();
    row.KeyLo ^= 1;
    item->SetTableRow(row);
    EXPECT_EQ(item->Key(), row.Key());
    EXPECT_EQ(item->TableRow().Key(), row.Key());
}

TEST(ItemFacts, ARenamedFileKeepsTheKeyAndRowOfItsFoundPath) {
    qbtest::TempDir dir, outside;
    qbtest::WriteFile(dir.file("old.bin"), "content");
    // A file of the same name beside the folder: the rename stays inside it.
    qbtest::WriteFile(outside.file("new.bin"), "sentinel");
    TestDb db;
    TestScan t;
    TScanItem *item = t.AddFile(dir.file("old.bin"));
    const TDBLiteKey128 found = ItemKeyOfPath(dir.file("old.bin"));
    ASSERT_TRUE(item->CreateDbRow(false, false));
    ASSERT_EQ(item->Rename(QStringLiteral("new.bin")), 0u);
    EXPECT_EQ(item->FullPath(), dir.file("new.bin"));
    EXPECT_FALSE(QFile::exists(dir.file("old.bin")));
    QFile sentinel(outside.file("new.bin"));
    ASSERT_TRUE(sentinel.open(QIODevice::ReadOnly));
    EXPECT_EQ(sentinel.readAll(), QByteArray("sentinel"));
    EXPECT_EQ(item->Key(), found);
    // Its row is still the one it made: written and read under the old path's key.
    item->Row.Hash2 = 99;
    item->Row.Hash2Stored = 1;
    item->WriteRow();
    TDBLiteTable &tf = *db->pTF;
    tf.BeginRead();
    uint8_t *stored = tf.FindRowByKey128(0, found);
    TTFRow back;
    if (stored) tf.ReadRowData(stored, &back, sizeof back);
    const bool newPathHasRow = tf.FindRowByKey128(0, ItemKeyOfPath(dir.file("new.bin"))) != nullptr;
    tf.EndRead();
    ASSERT_TRUE(stored);
    EXPECT_EQ(back.Hash2, 99);
    EXPECT_FALSE(newPathHasRow);
    EXPECT_EQ(item->GetThumbnailCachePath(), ThumbnailCachePathOf(found, *item->Card));
}

// A table that fills (a very long session meeting tens of thousands of devices or card tables)
// keeps every further value beside it: nothing is merged or lost. Run in a child process, which
// alone sees its tables full.
TEST(ItemFacts, FullSlotTablesKeepEveryValueApart) {
    const int rc = qbtest::RunInChild(
        [] {
            constexpr size_t kMany = 70000; // more than the 65,534 slots
            std::vector<std::unique_ptr<TItemFileDevice>> devices;
            for (size_t i = 0; i < kMany; ++i) {
                devices.push_back(std::make_unique<TItemFileDevice>());
                *devices.back() = uint64_t(i) * 3 + 0x100000000ull;
            }
            if (devices.back()->Slot() != 0xFFFF) return 1; // the table did fill
            for (size_t i = 0; i < kMany; ++i)
                if (devices[i]->get() != uint64_t(i) * 3 + 0x100000000ull) return 2;
            devices[kMany - 2].reset(); // one kept beside the table goes
            if (devices[kMany - 1]->get() != uint64_t(kMany - 1) * 3 + 0x100000000ull) return 3;
            *devices[kMany - 1] = 5; // a new value, kept beside the table again
            if (devices[kMany - 1]->get() != 5) return 4;
            *devices[kMany - 1] = devices[10]->get(); // a value with a slot takes its slot
            if (devices[kMany - 1]->Slot() != devices[10]->Slot()) return 5;

            std::vector<ExtIdCard> cards(kMany);
            std::vector<std::unique_ptr<TItemCardRef>> refs;
            for (size_t i = 0; i < kMany; ++i) {
                refs.push_back(std::make_unique<TItemCardRef>());
                *refs.back() = &cards[i];
            }
            if (refs.back()->Slot() != 0xFFFF) return 6;
            for (size_t i = 0; i < kMany; ++i)
                if (refs[i]->get() != &cards[i]) return 7;

            // Items on two devices past the table: one inode there is two files.
            TestScan t;
            TScanItem *a = AddWith(t, "a", platform::FA_ARCHIVE, 0x7000000000000001ull, 9);
            TScanItem *b = AddWith(t, "b", platform::FA_ARCHIVE, 0x7000000000000002ull, 9);
            TScanItem *c = AddWith(t, "c", platform::FA_ARCHIVE, 0x7000000000000001ull, 9);
            if (a->DeviceId.Slot() != 0xFFFF) return 8;
            if (TScanItem::SamePhysicalFile(*a, *b) || !TScanItem::SamePhysicalFile(*a, *c))
                return 9;
            return 0;
        },
        60);
    EXPECT_EQ(rc, 0);
}

} // namespace
