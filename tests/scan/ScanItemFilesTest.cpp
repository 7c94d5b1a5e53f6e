// Checks of an item's file after the scan and its renaming: a rename never replaces a file and
// never leaves the folder, a touched file reads as changed (with or without a cache row), and
// archive members and device objects are checked where they live.
#include "ScanTestEnv.h"

#include "scan/ScanSources.h"
#include "support/Sandbox.h"

#include <QFile>

#include <gtest/gtest.h>

#include <utime.h>

namespace {

using scantest::TestDb;
using scantest::TestScan;

void SetMTime(const QString &path, time_t seconds) {
    struct utimbuf times {
        seconds, seconds
    };
    ASSERT_EQ(utime(QFile::encodeName(path).constData(), &times), 0);
}

TEST(ScanItemFiles, RenameNeverReplacesAndNeverLeavesTheFolder) {
    qbtest::Sandbox box;
    const QString a = box.file("a.jpg"), b = box.file("b.jpg");
    qbtest::WriteFile(a, "content of a");
    qbtest::WriteFile(b, "content of b");
    qbtest::WriteFile(box.file("sub/keep.txt"), "sub");
    TestScan t;
    TScanItem *item = t.AddFile(a);
    const TDBLiteKey128 key = item->Key();
    EXPECT_NE(item->Rename("b.jpg"), 0u);
    EXPECT_EQ(qbtest::ReadFile(a), QByteArray("content of a"));
    EXPECT_EQ(qbtest::ReadFile(b), QByteArray("content of b"));
    EXPECT_EQ(item->NameText(), QStringLiteral("a.jpg"));
    for (const char *bad : {"../escaped.jpg", "sub/x.jpg", "..", ".", ""}) {
        EXPECT_EQ(item->Rename(bad), 123u) << bad;
        EXPECT_TRUE(QFile::exists(a));
    }
    EXPECT_EQ(item->Rename(QString("x") + QChar(0) + "y"), 123u);
    EXPECT_EQ(item->Rename("c.jpg"), 0u);
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(qbtest::ReadFile(box.file("c.jpg")), QByteArray("content of a"));
    EXPECT_EQ(item->NameText(), QStringLiteral("c.jpg"));
    EXPECT_EQ(item->Key(), key); // the key stays that of the path it was found at
    EXPECT_TRUE(box.SentinelsIntact());
}

TEST(ScanItemFiles, UnchangedUntilTouchedWithOrWithoutARow) {
    qbtest::TempDir dir;
    const QString f = dir.file("f.bin");
    qbtest::WriteFile(f, "12345");
    SetMTime(f, 1500000000);
    {
        // No cache at all: the item's own facts decide.
        TestScan t;
        TScanItem *item = t.AddFile(f);
        EXPECT_EQ(item->RowId, 0u);
        EXPECT_TRUE(item->FileExists());
        EXPECT_TRUE(item->IsFileUnchanged());
        SetMTime(f, 1500000001);
        EXPECT_FALSE(item->IsFileUnchanged());
        SetMTime(f, 1500000000);
        qbtest::WriteFile(dir.file("f.bin"), "123456"); // other size
        SetMTime(f, 1500000000);
        EXPECT_FALSE(item->IsFileUnchanged());
        QFile::remove(f);
        EXPECT_FALSE(item->FileExists());
        EXPECT_FALSE(item->IsFileUnchanged());
    }
    qbtest::WriteFile(f, "12345");
    SetMTime(f, 1500000000);
    {
        TestDb db;
        TestScan t;
        TScanItem *item = t.AddFile(f);
        ASSERT_TRUE(item->CreateDbRow(false, false));
        EXPECT_TRUE(item->IsFileUnchanged());
        SetMTime(f, 1600000000);
        EXPECT_FALSE(item->IsFileUnchanged());
    }
}

TEST(ScanItemFiles, LinksSystemFilesAndGoneItems) {
    qbtest::TempDir dir;
    qbtest::WriteFile(dir.file("target.bin"), "0123456789");
    TestScan t;
    TScanItem *item = t.Add(dir.path(), "x.bin", 77);
    EXPECT_FALSE(item->IsLink());
    item->SetLinkTarget(dir.file("target.bin"));
    EXPECT_TRUE(item->IsLink());
    EXPECT_EQ(item->Size, 0u);
    EXPECT_EQ(item->LinkTarget->Size, 10);
    EXPECT_EQ(item->GetTargetPath(), dir.file("target.bin"));
    item->SetLinkTarget(dir.file("none"));
    EXPECT_EQ(item->LinkTarget->Size, -1);

    EXPECT_TRUE(t.Add("/usr/lib", "libx.so", 1)->IsSystemFile());
    EXPECT_TRUE(t.Add("/tmp", "x", 1, 0, platform::FA_SYSTEM)->IsSystemFile());
    EXPECT_FALSE(t.Add(dir.path(), "x", 1)->IsSystemFile());

    TScanItem *gone = t.Add("/p", "g", 1);
    gone->MarkUnreadable(); // no display state yet: nothing
    EXPECT_FALSE(gone->Link);
    TScanItemLink::Create(gone, false);
    gone->MarkUnreadable();
    EXPECT_EQ(gone->Link->State, 3);
}

class ListArchive : public IScanArchiveAccess {
public:
    bool List(const QString &, std::vector<TArchiveMember> &m) override {
        m = members;
        return readable;
    }
    int32_t ExtractAndWait(const QString &, const QString &, const QString &) override { return 1; }
    std::vector<TArchiveMember> members;
    bool readable = true;
};

class Unplugged : public IScanDeviceClient {
public:
    bool HasDevice(const QString &) override { return false; }
    int32_t OpenDevice(const QString &) override { return -1; }
    int32_t StatObject(const QString &, const QString &, const QString &, TDeviceObjectFacts &,
                       const std::atomic<bool> *) override {
        return -1;
    }
    int32_t CopyObject(const QString &, const QString &, const QString &, const QString &,
                       const std::atomic<bool> *) override {
        return -1;
    }
    QString ShellPath(const QString &, const QString &) override { return QString(); }
};

TEST(ScanItemFiles, MembersAndDeviceObjects) {
    ListArchive archive;
    archive.members = {{"in/a.txt", 3, 0, false}, {"in/b.txt", 3, 132000000000000000ull, false}};
    TestScan t;
    t.scan.Archives = &archive;
    auto member = [&](const QString &name, uint64_t time) {
        TFindData fd;
        fd.Name = name;
        fd.LastWriteTime = time;
        TFoundFile found;
        found.FindData = &fd;
        found.Folder = "/x/arc.zip/in";
        found.ArchivePathLength = 10;
        return t.share.Adopt(std::make_unique<TScanItem>(&t.share, found));
    };
    TScanItem *a = member("a.txt", 5);
    TScanItem *b = member("b.txt", 132000000000000000ull);
    TScanItem *c = member("c.txt", 5);
    EXPECT_TRUE(a->FileExists());
    EXPECT_TRUE(a->IsFileUnchanged()); // a listed time of 0 counts as unchanged
    EXPECT_TRUE(b->IsFileUnchanged());
    b->LastWrite += 1;
    EXPECT_FALSE(b->IsFileUnchanged());
    EXPECT_FALSE(c->FileExists());
    EXPECT_FALSE(c->IsFileUnchanged());
    archive.readable = false;
    EXPECT_FALSE(a->FileExists());

    Unplugged devices;
    t.scan.Devices = &devices;
    TFindData fd;
    fd.Name = "IMG.jpg";
    TFoundFile found;
    found.FindData = &fd;
    found.Folder = "#Phone/DCIM";
    found.Device = std::make_unique<TScanItemDeviceObject>();
    found.Device->DeviceName = "Phone";
    TScanItem device(&t.share, found);
    EXPECT_NO_THROW(EXPECT_FALSE(device.FileExists()));
    EXPECT_NO_THROW(EXPECT_FALSE(device.IsFileUnchanged()));
    EXPECT_EQ(device.Rename("other.jpg"), 50u);
}

} // namespace
