// The scan's archive access over TZip: a scan item's member extracted once into the cache
// folder (and again when the archive changed), a missing member is a failure, names that leave
// the folder never reach 7zz, and scans without an access read no archive until the program
// installs one.
#include "../scan/ScanTestEnv.h"

#include "platform/Process.h"
#include "scan/ScanSources.h"
#include "sources/Zip.h"
#include "sources/ZipArchiveAccess.h"
#include "startup/Folders.h"
#include "support/Sandbox.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using scantest::TestScan;

// Runs 7zz in folder; fails the test when it fails.
void Run7zz(const QString &folder, const QStringList &args) {
    platform::ProcessOptions o;
    o.program = "7zz";
    o.args = args;
    o.workingDir = folder;
    const platform::ProcessResult r = platform::RunProcess(o);
    ASSERT_TRUE(r.Succeeded()) << r.stdErr.toStdString() << r.stdOut.toStdString();
}

TEST(ZipArchiveAccess, ArchiveMemberIsExtractedOnceIntoTheZipFolder) {
    qbtest::TempDir dir;
    qbtest::WriteFile(dir.file("src/photos/a.jpg"), "member content");
    qbtest::WriteFile(dir.file("src/top.txt"), "top");
    Run7zz(dir.file("src"), {"a", "-bd", dir.file("arc.7z"), "photos", "top.txt"});
    const QString archive = dir.file("arc.7z");
    TZipArchiveAccess zip;
    std::vector<TArchiveMember> members;
    ASSERT_TRUE(zip.List(archive, members));
    // Files only, with their folders in the path.
    ASSERT_EQ(members.size(), 2u);
    for (const TArchiveMember &m : members) {
        EXPECT_FALSE(m.IsFolder);
        EXPECT_NE(m.Time, 0u);
        EXPECT_EQ(m.Size, m.Path == "photos/a.jpg" ? 14 : 3) << m.Path.toStdString();
        EXPECT_TRUE(m.Path == "photos/a.jpg" || m.Path == "top.txt") << m.Path.toStdString();
    }

    QString first;
    for (int run = 0; run < 2; ++run) {
        TestScan t;
        t.scan.Archives = &zip;
        TScanItem *item = t.AddMember(archive, "photos/a.jpg", 14);
        const int32_t before = zip.Runs();
        EXPECT_TRUE(item->CacheFile4Analysis(false).endsWith("/photos/a.jpg"));
        EXPECT_EQ(zip.Runs(), before); // no copy asked: nothing runs
        const QString path = item->CacheFile4Analysis(true);
        EXPECT_TRUE(path.startsWith(GetCacheFolder("ZIP") + '/'));
        EXPECT_EQ(qbtest::ReadFile(path), QByteArray("member content"));
        EXPECT_EQ(item->Archive->ExtractState, 1);
        // The second scan finds the copy and runs no 7zz.
        EXPECT_EQ(zip.Runs() - before, run == 0 ? 1 : 0);
        if (run == 0) first = path;
        EXPECT_EQ(path, first);
        // A member at the archive's top goes straight into the archive's folder.
        TScanItem *top = t.AddMember(archive, "top.txt", 3);
        EXPECT_EQ(top->CacheFile4Analysis(true),
                  first.left(first.indexOf("/photos/")) + "/top.txt");
    }
    // A changed archive (other size and time) gets a fresh copy in another folder.
    qbtest::WriteFile(dir.file("src/photos/a.jpg"), "changed member!");
    QFile::remove(archive);
    Run7zz(dir.file("src"), {"a", "-bd", archive, "photos"});
    TestScan t;
    t.scan.Archives = &zip;
    TScanItem *item = t.AddMember(archive, "photos/a.jpg", 15);
    const QString path = item->CacheFile4Analysis(true);
    EXPECT_NE(path, first);
    EXPECT_EQ(qbtest::ReadFile(path), QByteArray("changed member!"));

    // A member that is not there: extraction fails once, is logged, the item is excluded.
    TScanItem *missing = t.AddMember(archive, "photos/none.jpg", 5);
    const int32_t before = zip.Runs();
    const QString none = missing->CacheFile4Analysis(true);
    EXPECT_FALSE(QFile::exists(none));
    EXPECT_EQ(missing->Archive->ExtractState, 0xFF);
    EXPECT_EQ(missing->Row.Status, dsExcluded);
    missing->CacheFile4Analysis(true);
    EXPECT_EQ(zip.Runs() - before, 1);
    // An unreadable archive lists nothing.
    qbtest::WriteFile(dir.file("junk.7z"), "not an archive");
    EXPECT_FALSE(zip.List(dir.file("junk.7z"), members));
    EXPECT_TRUE(members.empty());
}

TEST(ZipArchiveAccess, NamesThatLeaveTheFolderNeverReach7zz) {
    qbtest::Sandbox box;
    // A real archive whose member is named ../x/victim, made with 7zz from a relative path.
    qbtest::WriteFile(box.file("archive/x/victim"), "payload");
    qbtest::WriteFile(box.file("archive/x/ok.txt"), "ok");
    const QString sentinel = box.AddSentinel("victim", "keep me");
    Q_UNUSED(sentinel);
    const QString victim = GetCacheFolder() + "/victim";
    qbtest::WriteFile(victim, "keep me too"); // where "../../victim" from ZIP/<key> points
    const QString archive = box.file("evil.zip");
    Run7zz(box.file("archive/x"), {"a", "-bd", "-tzip", "-spf", archive, "../x/victim", "ok.txt"});

    TZipArchiveAccess zip;
    std::vector<TArchiveMember> members;
    ASSERT_TRUE(zip.List(archive, members));
    ASSERT_FALSE(members.empty());
    for (const TArchiveMember &m : members) // the ".." member is not listed
        EXPECT_TRUE(TZip::IsSafeMemberPath(m.Path) && !m.Path.contains("victim"))
            << m.Path.toStdString();
    const QString out = box.file("out");
    QDir().mkpath(out);
    for (const QString &name : {QString("../x/victim"), QString("../../victim"),
                                QString("/etc/hostname"), QString("a//b"), QString()}) {
        const int started = TZip::RunsStarted();
        EXPECT_EQ(zip.ExtractAndWait(archive, name, out), kZipOwnFailure) << name.toStdString();
        EXPECT_EQ(TZip::RunsStarted(), started) << name.toStdString();
    }
    // Through a scan item, whatever the member's name: nothing outside the cache moves.
    for (const QString &name : {QString("../x/victim"), QString("../../victim")}) {
        TestScan t;
        t.scan.Archives = &zip;
        TScanItem *member = t.AddMember(archive, name, 7);
        const QString local = member->CacheFile4Analysis(true);
        EXPECT_TRUE(local.startsWith(GetCacheFolder("ZIP") + '/')) << local.toStdString();
        EXPECT_EQ(member->Archive->ExtractState, 0xFF);
    }
    EXPECT_TRUE(box.SentinelsIntact());
    EXPECT_EQ(qbtest::ReadFile(victim), QByteArray("keep me too"));
    QFile::remove(victim);
}

TEST(ZipArchiveAccess, ScansUseTheInstalledDefault) {
    qbtest::TempDir dir;
    qbtest::WriteFile(dir.file("src/a.txt"), "abc");
    Run7zz(dir.file("src"), {"a", "-bd", dir.file("d.7z"), "a.txt"});
    const QString archive = dir.file("d.7z");
    SetDefaultArchiveAccess(nullptr);
    {
        // No access anywhere: the member is not there and cannot be copied.
        TestScan t;
        TScanItem *item = t.AddMember(archive, "a.txt", 3);
        EXPECT_FALSE(item->FileExists());
        EXPECT_FALSE(item->IsFileUnchanged());
        EXPECT_FALSE(QFile::exists(item->CacheFile4Analysis(true)));
        EXPECT_EQ(item->Archive->ExtractState, 0xFF);
    }
    InstallZipArchiveAccess();
    EXPECT_EQ(DefaultArchiveAccess(), &ZipArchiveAccess());
    {
        TestScan t;
        TScanItem *item = t.AddMember(archive, "a.txt", 3);
        EXPECT_TRUE(item->FileExists());
        EXPECT_EQ(qbtest::ReadFile(item->CacheFile4Analysis(true)), QByteArray("abc"));
        EXPECT_EQ(item->Archive->ExtractState, 1);
    }
    SetDefaultArchiveAccess(nullptr);
}

} // namespace
