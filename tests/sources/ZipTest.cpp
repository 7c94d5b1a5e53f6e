/*
 * Exercises TZip, which runs the 7zz program to list and extract archive members. The inputs are
 * listing text parsed directly, real archives packed by 7zz, and shell scripts put in the
 * program's place through SetProgramPath. The program path, free-space probe and time limit are
 * static and shared by every TZip instance, so the fixture resets them around each case. The cases
 * check four things: listing parsing drops folder rows, unsafe paths and oversize names;
 * extraction counts as success only when the named regular file really appears; free space,
 * retries and the time limit are honoured; and concurrent runs stay under a shared cap.
 */
#include "sources/Zip.h"

#include "platform/Process.h"
#include "startup/Folders.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ziptest {

// A listing as 7zz prints it (the column layout the parser relies on).
const char *kListing =
    "\n"
    "   Date      Time    Attr         Size   Compressed  Name\n"
    "------------------- ----- ------------ ------------  -----------\n"
    "2024-03-05 10:11:12 D....            0            0  photos\n"
    "2024-03-05 10:11:12 .....         1234          800  photos/a.jpg\n"
    "                    .....                         0  blank/date.txt\n"
    "2024-13-05 10:11:12 .....           12           12  bad month.txt\n"
    "2024-03-05 10:11:12 .....            7            7  ../../evil.txt\n"
    "2024-03-05 10:11:12 .....            7            7  /etc/abs.txt\n"
    "2024-03-05 10:11:12 .....            7            7  a/./b.txt\n"
    "2024-03-05 10:11:12 .....            3            3  back\\slash:colon.txt\r\n"
    "------------------- ----- ------------ ------------  -----------\n"
    "2024-03-05 10:11:12 .....            9            9  after/the/end.txt\n";

// Writes a script with a sh shebang and gives it owner-only read, write and execute bits, so TZip
// can launch it and a later MakeScript call on the same path can overwrite it.
void MakeScript(const QString &path, const QByteArray &body) {
    qbtest::WriteFile(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// 7zz builds the fixture archives from a folder tree.
void Pack(const QString &archive, const QString &folder, const QStringList &items) {
    platform::ProcessOptions o;
    o.program = QStringLiteral("7zz");
    // The "--" ends 7zz's switches, so items whose names start with '-', such as "-x.txt" in the
    // extraction case, are stored as files; -bd turns off the progress indicator.
    o.args = QStringList{"a", "-bd", "--", archive} + items;
    // Items are named relative to folder, so the archive stores paths such as photos/a.jpg instead
    // of absolute ones.
    o.workingDir = folder;
    // A failed ASSERT here returns from Pack only; the calling test goes on and fails at its next
    // check.
    ASSERT_TRUE(platform::RunProcess(o).Succeeded());
}

class Zip : public ::testing::Test {
protected:
    // Empty program path, no free-space probe and a 60000 ms limit are the settings every case
    // starts from.
    void SetUp() override {
        TZip::SetProgramPath(QString());
        TZip::SetFreeSpaceProbe(nullptr);
        TZip::SetTimeLimitMs(60000);
    }
    // TearDown repeats the same resets, so a program path or probe one case installs never reaches
    // the next.
    void TearDown() override { SetUp(); }
    qbtest::TempDir dir;
};

TEST_F(Zip, ListingColumnsFoldersAndUnsafeNames) {
    // Of the eight rows between the dashes, the folder row (attribute D) and the three unsafe
    // paths (climbing with "..", absolute, and holding a "." component) are left out. The row
    // after the closing dashes is never read. That leaves a.jpg, date.txt, bad month.txt and the
    // backslash name.
    const std::vector<TZipMember> m = TZip::ParseListing(QString::fromUtf8(kListing));
    ASSERT_EQ(m.size(), 4u); // folder line, unsafe paths and lines after the closing dashes out
    EXPECT_EQ(m[0].Folder, "photos");
    EXPECT_EQ(m[0].Name, "a.jpg");
    EXPECT_EQ(m[0].Size, 1234);
    EXPECT_EQ(m[0].Date, 133541070720000000ull); // 2024-03-05 10:11:12, no zone shift
    // Path() joins Folder and Name with '/'; a row whose date and size columns are blank still
    // yields a member.
    EXPECT_EQ(m[1].Path(), "blank/date.txt");
    EXPECT_EQ(m[1].Date, 0u);
    // A blank size gives -1, so an unknown size stays distinct from a zero-byte file.
    EXPECT_EQ(m[1].Size, -1);
    EXPECT_EQ(m[2].Name, "bad month.txt");
    // Month 13 fails date parsing, which zeroes the date but keeps the member.
    EXPECT_EQ(m[2].Date, 0u);
    // '\' and ':' are name characters on Linux: the split is at '/' only, CR dropped.
    EXPECT_EQ(m[3].Folder, "");
    EXPECT_EQ(m[3].Name, "back\\slash:colon.txt");

    // Without a dashes line no row is read, and a header followed at once by closing dashes gives
    // no members.
    EXPECT_TRUE(TZip::ParseListing("no dashes here\n").empty());
    EXPECT_TRUE(TZip::ParseListing(QString(19, u'-') + "\n" + QString(19, u'-')).empty());

    // Bounds: a path longer than the limit is dropped, not cut to another name; no more members
    // than the limit are kept.
    const QString row = QStringLiteral("2024-03-05 10:11:12 .....            1            1  ");
    // longName is exactly kZipMaxMemberPath characters and is kept; the next row adds one 'x' and
    // is dropped whole rather than shortened.
    const QString longName = QString(kZipMaxMemberPath, u'n');
    const std::vector<TZipMember> lengths = TZip::ParseListing(
        QString(19, u'-') + '\n' + row + longName + '\n' + row + longName + u'x' + '\n');
    ASSERT_EQ(lengths.size(), 1u);
    EXPECT_EQ(lengths[0].Name, longName);
    QString many = QString(19, u'-') + '\n';
    for (int i = 0; i < 5; ++i) many += row + QString::number(i) + '\n';
    // Rows are named 0 to 4; a limit of 3 stops the parser after 0, 1 and 2, while the default
    // limit keeps all five.
    const std::vector<TZipMember> three = TZip::ParseListing(many, 3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[2].Name, "2");
    EXPECT_EQ(TZip::ParseListing(many).size(), 5u);
}

TEST_F(Zip, ArchiveKindsByExtension) {
    const struct {
        const char *name;
        int32_t kind;
    } cases[] = {{"A.ZIP", 1}, {"a.tar.gz", 2}, {"a.lz", 0},     {"/x.zip/file", 0}, {"noext", 0},
                 {"b.CBZ", 1}, {"c.rar", 2},    {"d.z", 0},      {"e.", 0},          {"f.ar", 2},
                 {"g.r", 0},   {"dir.7z/", 0},  {"/p/q.iso", 2}, {"/p/q.7z", 1}};
    // Only the last extension of the final path component counts, in any case: "/x.zip/file" and
    // "dir.7z/" give 0, as do an empty extension and the unlisted ones.
    for (const auto &c : cases) EXPECT_EQ(GetArchiveKind(c.name), c.kind) << c.name;
}

TEST_F(Zip, ListsRealArchivesAndRemovesTheOutputFile) {
    const QString src = dir.file("src");
    qbtest::WriteFile(src + "/photos/a.jpg", "jpeg");
    qbtest::WriteFile(src + "/top.txt", "t");
    for (const QString &name : {QString("x.zip"), QString("x.7z"), QString("x.tar")}) {
        Pack(dir.file(name), src, {"photos", "top.txt"});
        TZip zip(dir.file(name));
        // zoFile captures the program's output through a temporary file; a return of 0 means the
        // member list was filled.
        ASSERT_EQ(zip.List(zoFile), 0) << name.toStdString();
        // Two members, because the photos folder row is not counted: only photos/a.jpg and
        // top.txt.
        ASSERT_EQ(zip.GetMemberCount(), 2) << name.toStdString();
        const TZipMember *a = zip.FindMember("photos/a.jpg");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->Size, 4);
        EXPECT_NE(a->Date, 0u);
        EXPECT_EQ(zip.FindMember("Photos/a.jpg"), nullptr); // exact case
        EXPECT_NE(zip.FindMember("top.txt"), nullptr);
        // An index equal to the member count is the first that throws.
        EXPECT_THROW(zip.GetMember(2), std::out_of_range);
    }
    // Each List deletes its ZipOutput_ capture file before returning.
    EXPECT_TRUE(QDir(GetTempFolder()).entryList({"ZipOutput_*"}, QDir::Files).isEmpty());

    // The output file exists while the program runs: a stand-in program lists the temp folder.
    const QString fake = dir.file("fake7z");
    // The script prints the temp folder's contents, so TZip's captured output shows whether the
    // capture file was present during the run.
    MakeScript(fake, "ls \"" + GetTempFolder().toUtf8() + "\"\n");
    TZip::SetProgramPath(fake);
    TZip zip(dir.file("x.zip"));
    ASSERT_EQ(zip.List(zoFile), 0);
    EXPECT_TRUE(zip.Output().contains(QRegularExpression("ZipOutput_\\d+_LIST_[0-9A-F]{8}\\.txt")))
        << zip.Output().toStdString();
    EXPECT_TRUE(QDir(GetTempFolder()).entryList({"ZipOutput_*"}, QDir::Files).isEmpty());
    // With zoNone nothing is captured, so List cannot read a listing and reports kZipOwnFailure
    // although the script exits 0.
    EXPECT_EQ(zip.List(zoNone), kZipOwnFailure);
}

TEST_F(Zip, ExtractsOnlyTheNamedMemberAndNeverReportsAMissingFileAsSuccess) {
    const QString src = dir.file("src");
    // The '*' name and the leading '-' check that the member name reaches 7zz literally: st*ar.txt
    // must not also match stXar.txt, and -x.txt must not be read as a switch.
    for (const char *n : {"photos/a.jpg", "st*ar.txt", "stXar.txt", "-x.txt", "plain.txt"})
        qbtest::WriteFile(src + '/' + n, n);
    Pack(dir.file("x.zip"), src, {"photos", "st*ar.txt", "stXar.txt", "-x.txt", "plain.txt"});
    const QString out = dir.file("out");
    QDir().mkpath(out);
    TZip zip(dir.file("x.zip"));
    EXPECT_EQ(zip.ExtractAndWait("photos/a.jpg", out), 0);
    // The member's folder is dropped, so photos/a.jpg lands as out/a.jpg.
    EXPECT_EQ(qbtest::ReadFile(out + "/a.jpg"), "photos/a.jpg");
    // Neither a wildcard nor a switch: each extracts itself only.
    EXPECT_EQ(zip.ExtractAndWait("st*ar.txt", out), 0);
    EXPECT_EQ(zip.ExtractAndWait("-x.txt", out), 0);
    // Exactly three files show that stXar.txt and plain.txt were never extracted.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::NoDotAndDotDot),
              (QStringList{"-x.txt", "a.jpg", "st*ar.txt"}));
    // 7zz says "No files to process" and exits 0: a captured run sees it, an uncaptured one
    // finds no file; both fail.
    EXPECT_EQ(zip.Extract("missing.txt", out, zoFile), kZipOwnFailure);
    EXPECT_EQ(zip.ExtractAndWait("missing.txt", out), kZipOwnFailure);
    // A failed extraction also leaves nothing at the target name.
    EXPECT_FALSE(QFile::exists(out + "/missing.txt"));
}

TEST_F(Zip, AnEarlierFileOrLinkAtTheTargetIsNoSuccess) {
    const QString src = dir.file("src");
    qbtest::WriteFile(src + "/a.txt", "fresh");
    Pack(dir.file("x.7z"), src, {"a.txt"});
    const QString out = dir.file("out");
    QDir().mkpath(out);
    TZip zip(dir.file("x.7z"));
    // A copy left by an earlier run does not stand in for a member that is not extracted.
    qbtest::WriteFile(out + "/gone.txt", "stale");
    EXPECT_EQ(zip.ExtractAndWait("gone.txt", out), kZipOwnFailure);
    // The earlier copy is gone after the failed run, so it cannot be taken for a fresh extraction.
    EXPECT_FALSE(QFile::exists(out + "/gone.txt"));
    // A link at the target is removed, never written through.
    qbtest::WriteFile(dir.file("outside.txt"), "keep");
    ASSERT_TRUE(QFile::link(dir.file("outside.txt"), out + "/a.txt"));
    EXPECT_EQ(zip.ExtractAndWait("a.txt", out), 0);
    EXPECT_FALSE(QFileInfo(out + "/a.txt").isSymLink());
    EXPECT_EQ(qbtest::ReadFile(out + "/a.txt"), "fresh");
    // The file the link pointed to keeps its contents, so the link was replaced rather than
    // written through.
    EXPECT_EQ(qbtest::ReadFile(dir.file("outside.txt")), "keep");
    // A folder of that name stays, and the extraction fails.
    QDir().mkpath(out + "/sub/a.txt");
    EXPECT_EQ(zip.ExtractAndWait("a.txt", out + "/sub"), kZipOwnFailure);
    EXPECT_TRUE(QFileInfo(out + "/sub/a.txt").isDir());
}

TEST_F(Zip, RefusesMembersThatLeaveTheFolder) {
    // A zip entry "../../evil.txt", written by hand (7zz would not store it).
    const QString archive = dir.file("evil.zip");
    platform::ProcessOptions o;
    o.program = "python3";
    o.args = {"-c",
              "import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
              "z.writestr('../../evil.txt','x'); z.writestr('ok.txt','y'); z.close()",
              archive};
    // GTEST_SKIP marks the case skipped, not failed, where python3 cannot build the archive.
    if (!platform::RunProcess(o).Succeeded()) GTEST_SKIP() << "python3 missing";
    TZip zip(archive);
    ASSERT_EQ(zip.List(zoFile), 0);
    // The listing drops the "../../evil.txt" entry and keeps only ok.txt.
    ASSERT_EQ(zip.GetMemberCount(), 1);
    EXPECT_EQ(zip.GetMember(0)->Name, "ok.txt");
    // RunsStarted counts program launches across all TZip instances; comparing it before and after
    // shows whether 7zz was started.
    const int before = TZip::RunsStarted();
    // The output folder sits two levels below "deep", so a climbing write would land at
    // deep/evil.txt inside the test folder, which is checked absent.
    const QString out = dir.file("deep/er/out");
    QDir().mkpath(out);
    EXPECT_EQ(zip.ExtractAndWait("../../evil.txt", out), kZipOwnFailure);
    EXPECT_EQ(TZip::RunsStarted(), before); // refused before running anything
    EXPECT_FALSE(QFile::exists(dir.file("deep/evil.txt")));
}

TEST_F(Zip, AMemberStoredAsALinkIsNoFile) {
    const QString src = dir.file("src");
    qbtest::WriteFile(src + "/real.txt", "real");
    ASSERT_TRUE(QFile::link("/etc/hostname", src + "/link.txt"));
    platform::ProcessOptions o;
    o.program = QStringLiteral("7zz");
    // -snl makes 7zz store link.txt as a symbolic link instead of the file it points to.
    o.args = {"a", "-bd", "-snl", "--", dir.file("links.7z"), "real.txt", "link.txt"};
    o.workingDir = src;
    ASSERT_TRUE(platform::RunProcess(o).Succeeded());
    const QString out = dir.file("out");
    QDir().mkpath(out);
    TZip zip(dir.file("links.7z"));
    EXPECT_EQ(zip.ExtractAndWait("real.txt", out), 0);
    // A member stored as a link counts as a failure.
    EXPECT_EQ(zip.ExtractAndWait("link.txt", out), kZipOwnFailure);
    EXPECT_FALSE(QFileInfo::exists(out + "/link.txt"));
    // isSymLink is checked as well because exists() follows a link and answers for its target.
    EXPECT_FALSE(QFileInfo(out + "/link.txt").isSymLink());
}

TEST_F(Zip, FreeSpaceLimitRetriesAndTimeLimit) {
    const QString count = dir.file("count");
    const QString fake = dir.file("fake7z");
    // Each run appends a line to count and then exits with the code read from the code file, so a
    // case can change the exit status without rewriting the script.
    MakeScript(fake, "echo x >> \"" + count.toUtf8() + "\"\nexit \"$(cat \"" +
                         dir.file("code").toUtf8() + "\")\"\n");
    TZip::SetProgramPath(fake);
    auto runs = [&] { return qbtest::ReadFile(count).count('\n'); };
    auto setCode = [&](const char *c) { qbtest::WriteFile(dir.file("code"), c); };

    TZip zip(dir.file("any.zip"));
    setCode("0");
    TZip::SetFreeSpaceProbe([] { return int64_t(49999999); });
    // At 49999999 free bytes Extract returns kZipCacheFull without launching anything; at 50000000
    // it runs.
    EXPECT_EQ(zip.Extract("a.txt", dir.path(), zoNone), kZipCacheFull);
    EXPECT_EQ(runs(), 0);
    TZip::SetFreeSpaceProbe([] { return int64_t(50000000); });
    EXPECT_EQ(zip.Extract("a.txt", dir.path(), zoNone), 0);
    EXPECT_EQ(runs(), 1);

    setCode("2");
    // ExtractRetry repeats on exit code 2; three runs take the count from 1 to 4, and the final
    // code 2 is passed back.
    EXPECT_EQ(zip.ExtractRetry("a.txt", dir.path(), zoNone), 2);
    EXPECT_EQ(runs(), 4); // three runs
    setCode("1");
    // ExtractAndWait passes exit code 1 back without retrying.
    EXPECT_EQ(zip.ExtractAndWait("a.txt", dir.path()), 1);
    EXPECT_EQ(runs(), 5); // one run, returned at once

    // A program that hangs is killed at the time limit.
    MakeScript(fake, "sleep 20\n");
    TZip::SetTimeLimitMs(300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zip.Extract("a.txt", dir.path(), zoNone), kZipOwnFailure);
    // The 5 s bound still proves the 20 s sleep was cut short at the 300 ms limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// There is no fixture here, so the case sets and clears the static settings itself.
TEST(ZipThreaded, ParallelExtractionsStayUnderTheLimit) {
    qbtest::TempDir dir;
    const QString fake = dir.file("fake7z");
    MakeScript(fake, "sleep 0.1\n");
    TZip::SetProgramPath(fake);
    // A probe of 2^40 bytes keeps the free-space check from refusing any run.
    TZip::SetFreeSpaceProbe([] { return int64_t(1) << 40; });
    // Zeroes the high-water mark of concurrent runs, so RunningPeak reflects only these twenty
    // threads.
    TZip::ResetRunningPeak();
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 20; ++i)
        threads.emplace_back([&] {
            // Each thread has its own TZip; the cap under test is shared across instances.
            TZip zip(dir.file("a.zip"));
            if (zip.Extract("m.txt", dir.path(), zoNone) == 0) ++ok;
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(ok.load(), 20);
    EXPECT_GE(TZip::RunningPeak(), 1);
    // All 20 succeed while the peak stays within ZipExtractLimit(), so the cap never turns a run
    // into a failure.
    EXPECT_LE(TZip::RunningPeak(), ZipExtractLimit());
    TZip::SetProgramPath(QString());
    TZip::SetFreeSpaceProbe(nullptr);
}

} // namespace ziptest
