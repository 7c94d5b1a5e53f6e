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

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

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
        EXPECT_EQ(item->Archive()->ExtractState, 1);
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
    EXPECT_EQ(missing->Archive()->ExtractState, 0xFF);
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
        EXPECT_EQ(zip.ExtractAndWait(archive, name, out, -1), kZipOwnFailure) << name.toStdString();
        EXPECT_EQ(TZip::RunsStarted(), started) << name.toStdString();
    }
    // Through a scan item, whatever the member's name: nothing outside the cache moves.
    for (const QString &name : {QString("../x/victim"), QString("../../victim")}) {
        TestScan t;
        t.scan.Archives = &zip;
        TScanItem *member = t.AddMember(archive, name, 7);
        const QString local = member->CacheFile4Analysis(true);
        EXPECT_TRUE(local.startsWith(GetCacheFolder("ZIP") + '/')) << local.toStdString();
        EXPECT_EQ(member->Archive()->ExtractState, 0xFF);
    }
    EXPECT_TRUE(box.SentinelsIntact());
    EXPECT_EQ(qbtest::ReadFile(victim), QByteArray("keep me too"));
    QFile::remove(victim);
}

// Names the cache cannot use as they are ("x\\y" and "x_y", "%5C" ...) still give every member
// its own copy, in either order of extraction.
TEST(ZipArchiveAccess, EveryMemberGetsItsOwnCopyWhateverItsName) {
    qbtest::TempDir dir;
    const std::vector<std::pair<QString, QByteArray>> files = {
        {"x_y.txt", "AAAAAA"}, {"x\\y.txt", "BBBBBB"}, {"x%5Cy.txt", "CCCCCC"},
        {"c\x01d.txt", "DDDDDD"}, {"c_d.txt", "EEEEEE"}, {"%", "FFFFFF"}};
    QStringList names;
    for (const auto &[name, data] : files) {
        qbtest::WriteFile(dir.file("src/" + name), data);
        names << name;
    }
    Run7zz(dir.file("src"), QStringList{"a", "-bd", "-tzip", dir.file("h.zip")} + names);
    TZipArchiveAccess zip;
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "in order");
        // Each order in a fresh cache: the first run's copies must not serve the second.
        QDir(GetCacheFolder("ZIP")).removeRecursively();
        TestScan t;
        t.scan.Archives = &zip;
        std::vector<QString> paths;
        for (size_t i = 0; i < files.size(); ++i) {
            const auto &[name, data] = files[reversed ? files.size() - 1 - i : i];
            TScanItem *item = t.AddMember(dir.file("h.zip"), name, 6);
            const QString path = item->CacheFile4Analysis(true);
            EXPECT_EQ(item->Archive()->ExtractState, 1) << name.toStdString();
            EXPECT_EQ(qbtest::ReadFile(path), data) << name.toStdString();
            EXPECT_TRUE(path.startsWith(GetCacheFolder("ZIP") + '/'));
            paths.push_back(path);
        }
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
    }
}

// An archive whose member's bytes were damaged after it was made: 7zz writes the file, then
// finds the CRC wrong.
QString DamagedArchive(const qbtest::TempDir &dir, const QByteArray &content) {
    qbtest::WriteFile(dir.file("src/damaged.bin"), content);
    Run7zz(dir.file("src"), {"a", "-bd", "-tzip", "-mx0", dir.file("bad.zip"), "damaged.bin"});
    QByteArray bytes = qbtest::ReadFile(dir.file("bad.zip"));
    const qsizetype at = bytes.indexOf(content.left(64));
    EXPECT_GE(at, 0);
    bytes[at + content.size() / 2] = char(bytes[at + content.size() / 2] ^ 0x55);
    QFile::remove(dir.file("bad.zip"));
    qbtest::WriteFile(dir.file("bad.zip"), bytes);
    return dir.file("bad.zip");
}

TEST(ZipArchiveAccess, AFailedRunLeavesNothingALaterRunAccepts) {
    qbtest::TempDir dir;
    QByteArray content(300000, 0);
    for (int i = 0; i < content.size(); ++i) content[i] = char(i * 7 + (i >> 9));
    const QString archive = DamagedArchive(dir, content);
    // 7zz itself, into a folder: the failure is reported and its full-size file removed.
    {
        TZip zip(archive);
        const QString out = dir.file("out");
        QDir().mkpath(out);
        EXPECT_NE(zip.ExtractAndWait("damaged.bin", out), 0);
        EXPECT_FALSE(QFile::exists(out + "/damaged.bin"));
    }
    // Through scan items, two scans: each runs 7zz again, neither accepts a copy.
    TZipArchiveAccess access;
    for (int scan = 0; scan < 2; ++scan) {
        SCOPED_TRACE(scan);
        TestScan t;
        t.scan.Archives = &access;
        TScanItem *item = t.AddMember(archive, "damaged.bin", uint64_t(content.size()));
        const int32_t before = access.Runs();
        const QString path = item->CacheFile4Analysis(true);
        EXPECT_EQ(access.Runs() - before, 1);
        EXPECT_EQ(item->Archive()->ExtractState, 0xFF);
        EXPECT_FALSE(QFile::exists(path));
        // Nothing of the run stays in the cache.
        EXPECT_TRUE(QDir(GetCacheFolder("ZIP") + "/.staging")
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                        .isEmpty());
    }
}

TEST(ZipArchiveAccess, AMemberThatCannotFitIsRefusedBefore7zzRuns) {
    qbtest::TempDir dir;
    qbtest::WriteFile(dir.file("src/big.bin"), QByteArray(30000000, 0));
    qbtest::WriteFile(dir.file("src/small.bin"), QByteArray(1000, 1));
    Run7zz(dir.file("src"), {"a", "-bd", "-tzip", dir.file("z.zip"), "big.bin", "small.bin"});
    // 70 MB free: the small member fits beside the reserve, the 30 MB one does not.
    TZip::SetFreeSpaceProbe([] { return int64_t(70000000); });
    TZipArchiveAccess access;
    TestScan t;
    t.scan.Archives = &access;
    const int started = TZip::RunsStarted();
    TScanItem *big = t.AddMember(dir.file("z.zip"), "big.bin", 30000000);
    EXPECT_FALSE(QFile::exists(big->CacheFile4Analysis(true)));
    EXPECT_EQ(big->Archive()->ExtractState, 0xFF);
    EXPECT_EQ(TZip::RunsStarted(), started) << "refused before 7zz ran";
    TScanItem *small = t.AddMember(dir.file("z.zip"), "small.bin", 1000);
    EXPECT_EQ(qbtest::ReadFile(small->CacheFile4Analysis(true)), QByteArray(1000, 1));
    // Listed by the same TZip, the size is known without being passed.
    TZip zip(dir.file("z.zip"));
    ASSERT_EQ(zip.List(zoFile), kZipOk);
    QDir().mkpath(dir.file("out"));
    EXPECT_EQ(zip.ExtractAndWait("big.bin", dir.file("out")), kZipCacheFull);
    EXPECT_EQ(TZip::RunsStarted(), started + 2); // the listing and the small member
    TZip::SetFreeSpaceProbe(nullptr);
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
        EXPECT_EQ(item->Archive()->ExtractState, 0xFF);
    }
    InstallZipArchiveAccess();
    EXPECT_EQ(DefaultArchiveAccess(), &ZipArchiveAccess());
    {
        TestScan t;
        TScanItem *item = t.AddMember(archive, "a.txt", 3);
        EXPECT_TRUE(item->FileExists());
        EXPECT_EQ(qbtest::ReadFile(item->CacheFile4Analysis(true)), QByteArray("abc"));
        EXPECT_EQ(item->Archive()->ExtractState, 1);
    }
    SetDefaultArchiveAccess(nullptr);
}

} // namespace
