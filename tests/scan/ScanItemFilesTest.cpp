// Checks of an item's file after the scan and its renaming: a rename never replaces a file and
// never leaves the folder, a touched file reads as changed (with or without a cache row), and
// archive members and device objects are checked where they live.
#include "ScanTestEnv.h"

#include "scan/ScanSources.h"
#include "scan/identify/FoundFileRecord.h"
#include "scan/identify/IdentifyThread.h"
#include "support/Sandbox.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace {

using scantest::TestDb;
using scantest::TestScan;

// Sets both the access and the modification time to the same whole second; the ASSERT fails the
// test fatally, but only this helper returns, not the caller.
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
    // Renaming onto an existing sibling must fail with some nonzero code (the value isn't pinned);
    // both files keep their contents and the item keeps its name.
    EXPECT_NE(item->Rename("b.jpg"), 0u);
    EXPECT_EQ(qbtest::ReadFile(a), QByteArray("content of a"));
    EXPECT_EQ(qbtest::ReadFile(b), QByteArray("content of b"));
    EXPECT_EQ(item->NameText(), QStringLiteral("a.jpg"));
    // Each of these names climbs out of the folder, goes into a subfolder, names the folder itself
    // or its parent, or is empty; every one returns 123 and leaves a.jpg where it was.
    for (const char *bad : {"../escaped.jpg", "sub/x.jpg", "..", ".", ""}) {
        EXPECT_EQ(item->Rename(bad), 123u) << bad;
        EXPECT_TRUE(QFile::exists(a));
    }
    // A three-character name with an embedded NUL, which would cut a C path short at "x", is
    // rejected with the same 123.
    EXPECT_EQ(item->Rename(QString("x") + QChar(0) + "y"), 123u);
    // Only a plain new name in the same folder succeeds: the content moves to c.jpg and the name
    // follows, but Key() still matches the key taken before any rename.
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
        // Without a TestDb there is no cache, so the item has no row and RowId stays 0.
        EXPECT_EQ(item->RowId, 0u);
        EXPECT_TRUE(item->FileExists());
        EXPECT_TRUE(item->IsFileUnchanged());
        SetMTime(f, 1500000001);
        EXPECT_FALSE(item->IsFileUnchanged());
        SetMTime(f, 1500000000);
        // dir.file("f.bin") is the same path as f; six bytes instead of five change only the size,
        // because the next line puts the time back.
        qbtest::WriteFile(dir.file("f.bin"), "123456"); // other size
        SetMTime(f, 1500000000);
        EXPECT_FALSE(item->IsFileUnchanged());
        QFile::remove(f);
        EXPECT_FALSE(item->FileExists());
        EXPECT_FALSE(item->IsFileUnchanged());
    }
    // The first block removed the file, so it is written again with the original content and time
    // before the row-backed half starts.
    qbtest::WriteFile(f, "12345");
    SetMTime(f, 1500000000);
    {
        TestDb db;
        TestScan t;
        TScanItem *item = t.AddFile(f);
        ASSERT_TRUE(item->CreateDbRow(false, false));
        // With a row in the cache the answer must agree with the file: unchanged while untouched,
        // changed once the time moves.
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
    // Add gave the item a size of 77; once it is a link, its own Size reads 0 and the target's
    // facts are kept apart, here 10 bytes from "0123456789".
    EXPECT_EQ(item->Size, 0u);
    EXPECT_EQ(item->LinkTarget()->Size, 10);
    EXPECT_EQ(item->GetTargetPath(), dir.file("target.bin"));
    item->SetLinkTarget(dir.file("none"));
    // A target that doesn't exist gives the target's facts a size of -1.
    EXPECT_EQ(item->LinkTarget()->Size, -1);

    // A path under /usr/lib counts as a system file on its own, and so does any path given the
    // FA_SYSTEM attribute; the temp folder with neither does not.
    EXPECT_TRUE(t.Add("/usr/lib", "libx.so", 1)->IsSystemFile());
    EXPECT_TRUE(t.Add("/tmp", "x", 1, 0, platform::FA_SYSTEM)->IsSystemFile());
    EXPECT_FALSE(t.Add(dir.path(), "x", 1)->IsSystemFile());

    TScanItem *gone = t.Add("/p", "g", 1);
    gone->MarkUnreadable(); // no display state yet: nothing
    EXPECT_FALSE(gone->Link);
    // Once a display link has been created, marking the item unreadable sets that link's State to
    // 3.
    TScanItemLink::Create(gone, false);
    gone->MarkUnreadable();
    EXPECT_EQ(gone->Link->State, 3);
}

// The walk's records of a folder's files, as the pools get them.
class KeepFiles : public identify::IdentifyHost {
public:
    // The mutex guards the map against concurrent AddFile calls; records are keyed by full name,
    // so a second record for the same path replaces the first.
    void AddFile(int32_t, int32_t, const identify::FoundFile &file) override {
        std::lock_guard<std::mutex> lock(mutex);
        files[file.FullName()] = file;
    }
    std::mutex mutex;
    std::map<QString, identify::FoundFile> files;
};

// The item of one file as a scan of its folder would make it.
TScanItem *WalkedItem(TestScan &t, const QString &folder, const QString &name) {
    KeepFiles host;
    // Runs the identification walk over just this folder with default parameters, and host
    // collects the records it produces.
    identify::RunIdentification(identify::IdentifyParams(), {identify::ScanPath{folder, false}}, {},
                                1, nullptr, &host);
    // The key is built as folder + '/' + name to match FullName(); a missing file records a
    // failure and yields null, which every caller checks with ASSERT_NE.
    const auto it = host.files.find(folder + '/' + name);
    EXPECT_NE(it, host.files.end()) << name.toStdString();
    if (it == host.files.end()) return nullptr;
    TFindData fd;
    TFoundFile found = MakeFoundFile(it->second, fd);
    // The unique_ptr moves into the share, which keeps the item; the raw pointer returned is valid
    // as long as t is.
    return t.share.Adopt(std::make_unique<TScanItem>(&t.share, found));
}

// Modification time of a path itself (a link is not followed), to the nanosecond.
struct timespec OwnMTime(const QString &path) {
    struct stat st {};
    // lstat reads the path's own entry, so for a symlink this is the link's time, not its
    // target's; st_mtim carries the nanoseconds.
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mtim;
}

void PutOwnMTime(const QString &path, const struct timespec &when) {
    // Both access and modification time get the same value, and AT_SYMLINK_NOFOLLOW puts them on a
    // link itself rather than on what it points to.
    const struct timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times,
                          AT_SYMLINK_NOFOLLOW),
              0);
}

// An item reads as unchanged while the file, or for a link the link and its target, are what
// the scan found: not after an edit whose time was put back, another file put in its place, or a
// link pointed elsewhere. A link is compared with its own facts, never with its target's.
TEST(ScanItemFiles, UnchangedMeansTheSameFileForPlainFilesAndLinks) {
    struct Case {
        const char *what;
        bool link;
        std::function<void(const QString &dir)> edit;
        bool unchanged;
    };
    // Overwrites the byte at offset 3 in place ('3' in "0123456789" becomes 'X'), so the size
    // stays 10, then restores the old modification time; only the content and the inode's change
    // time differ.
    auto patch = [](const QString &path) {
        const struct timespec before = OwnMTime(path);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "X", 1, 3), 1);
        ::close(fd);
        PutOwnMTime(path, before);
    };
    const Case cases[] = {
        {"plain file untouched", false, [](const QString &) {}, true},
        {"plain file edited, time put back", false,
         [&](const QString &d) { patch(d + "/file.bin"); }, false},
        {"plain file replaced by another with its time", false,
         [](const QString &d) {
             // other.bin gets the same ten bytes and file.bin's exact time, then is renamed over
             // it: size and time match, yet a different file now stands at the path.
             const struct timespec t = OwnMTime(d + "/file.bin");
             qbtest::WriteFile(d + "/other.bin", "0123456789");
             PutOwnMTime(d + "/other.bin", t);
             ASSERT_EQ(::rename(QFile::encodeName(d + "/other.bin").constData(),
                                QFile::encodeName(d + "/file.bin").constData()),
                       0);
         },
         false},
        {"link untouched", true, [](const QString &) {}, true},
        {"link's target edited, time put back", true,
         [&](const QString &d) { patch(d + "/file.bin"); }, false},
        {"link pointed at another file, its own time put back", true,
         [](const QString &d) {
             // The link is deleted and made again pointing at an identical file, with its own old
             // time put back, so only its target and its identity have changed.
             const struct timespec t = OwnMTime(d + "/link.bin");
             qbtest::WriteFile(d + "/other.bin", "0123456789");
             ASSERT_TRUE(QFile::remove(d + "/link.bin"));
             ASSERT_TRUE(QFile::link(d + "/other.bin", d + "/link.bin"));
             PutOwnMTime(d + "/link.bin", t);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qbtest::TempDir dir;
        qbtest::WriteFile(dir.file("file.bin"), "0123456789");
        // Every case starts with both file.bin and a link.bin pointing at it, so either one can be
        // the walked item.
        ASSERT_TRUE(QFile::link(dir.file("file.bin"), dir.file("link.bin")));
        TestScan t;
        TScanItem *item = WalkedItem(t, dir.path(), c.link ? "link.bin" : "file.bin");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->IsLink(), c.link);
        EXPECT_TRUE(item->IsFileUnchanged());
        // The change time's clock ticks every few milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        c.edit(dir.path());
        EXPECT_EQ(item->IsFileUnchanged(), c.unchanged);
    }
    // A file a file job replaced by a link: from then on the link is what is compared.
    qbtest::TempDir dir;
    qbtest::WriteFile(dir.file("file.bin"), "0123456789");
    qbtest::WriteFile(dir.file("copy.bin"), "0123456789");
    TestScan t;
    // copy.bin is walked while it is still a plain file with the same bytes as file.bin.
    TScanItem *item = WalkedItem(t, dir.path(), "copy.bin");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(QFile::remove(dir.file("copy.bin")));
    ASSERT_TRUE(QFile::link(dir.file("file.bin"), dir.file("copy.bin")));
    // Until told, the item compares against the plain file it was found as, so the link in its
    // place reads as changed; after SetLinkTarget it compares the link and reads unchanged.
    EXPECT_FALSE(item->IsFileUnchanged());
    item->SetLinkTarget(dir.file("file.bin"));
    EXPECT_TRUE(item->IsFileUnchanged());
}

class ListArchive : public IScanArchiveAccess {
public:
    // The listing hands back whatever members holds, and its return value is the readable flag;
    // extraction always returns 1.
    bool List(const QString &, std::vector<TArchiveMember> &m) override {
        m = members;
        return readable;
    }
    int32_t ExtractAndWait(const QString &, const QString &, const QString &, int64_t) override {
        return 1;
    }
    std::vector<TArchiveMember> members;
    bool readable = true;
};

class Unplugged : public IScanDeviceClient {
public:
    // Every device call fails: no device, -1 from open, stat and copy, and an empty shell path.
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
    // Each member is listed with a size of 3; a.txt has a listed time of 0 and b.txt a nonzero
    // one, which its item is given exactly.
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
        // The first 10 characters, "/x/arc.zip", are the archive's path; the rest of the folder,
        // "in", and the item's name form the member path "in/a.txt" looked up in the listing.
        found.ArchivePathLength = 10;
        return t.share.Adopt(std::make_unique<TScanItem>(&t.share, found));
    };
    TScanItem *a = member("a.txt", 5);
    TScanItem *b = member("b.txt", 132000000000000000ull);
    TScanItem *c = member("c.txt", 5);
    EXPECT_TRUE(a->FileExists());
    EXPECT_TRUE(a->IsFileUnchanged()); // a listed time of 0 counts as unchanged
    EXPECT_TRUE(b->IsFileUnchanged());
    // One more than the listed time is enough for b to read as changed.
    b->LastWrite += 1;
    EXPECT_FALSE(b->IsFileUnchanged());
    // c.txt is not in the listing, so it neither exists nor reads as unchanged.
    EXPECT_FALSE(c->FileExists());
    EXPECT_FALSE(c->IsFileUnchanged());
    archive.readable = false;
    // Once the listing fails, even a listed member no longer exists.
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
    // With the device client reporting no device, both checks must return false without throwing,
    // and a rename fails with code 50.
    EXPECT_NO_THROW(EXPECT_FALSE(device.FileExists()));
    EXPECT_NO_THROW(EXPECT_FALSE(device.IsFileUnchanged()));
    EXPECT_EQ(device.Rename("other.jpg"), 50u);
}

} // namespace
