// File identification: filter edges, hidden names, links and loops, the single-file modes,
// archive members and the end report of a thread whose walk failed.
#include "scan/identify/IdentifyThread.h"

#include "../DeepTree.h"

#include "scan/ScanSources.h"

#include "support/Sandbox.h"
#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "platform/FileSystem.h"
#include "platform/FileTime.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace identify;

namespace identifytest {

// Runs file identification over temporary trees and checks what reaches a host that records
// everything it is offered. RecordingHost answers the IdentifyHost callbacks: it fakes the type
// card, archive listing and black list, and stores each offered file by full name together with
// its kind and disk. The tests run either RunIdentification or a TDevicePathsTh filled with Paths,
// then started and waited for. They then compare the sorted relative names, the logs and the
// IdentifyResult counters with expected values. DeviceHost sends device locations through
// WalkScanDevice to a fake device client. ConcurrentHost takes files in a prepare step and a
// commit step, and records the commit order so that a walk by several threads can be compared with
// a walk by one.
class RecordingHost : public IdentifyHost {
public:
    // Files are keyed by full name, so a file offered twice (a device walked through two
    // locations) is stored once. The lock is needed because several walking threads can offer
    // files at the same time.
    void AddFile(int32_t kind, int32_t disk, const FoundFile &file) override {
        std::lock_guard<std::mutex> lock(mutex);
        // A plain standard exception ends the thread: the test at the end-report case expects no
        // items, but still exactly one end report and one ThreadDone.
        if (throwPlain) throw std::runtime_error("pool broke");
        // An ExceptionEx is treated differently from the plain exception above: the failure case
        // expects it logged while the walk goes on and both files are still counted as found.
        if (throwEx)
            throw ExceptionEx(QStringLiteral("Pool"), 1, QStringLiteral("AddFile"),
                              QStringLiteral("refused"), llError);
        files[file.FullName()] = file;
        kinds[file.FullName()] = kind;
        disks[file.FullName()] = disk;
    }
    // Only the extension decides. A nonzero excluded value removes ".skip" files even when a name
    // mask keeps them; the kind is 1 for ".jpg", 2 for ".mp4", 3 for ".mp3" and 0 for anything
    // else.
    void FileType(const QString &ext, int8_t &excluded, int8_t &kind) override {
        excluded = ext == u".skip" ? 3 : 0;
        kind = ext == u".jpg" ? 1 : ext == u".mp4" ? 2 : ext == u".mp3" ? 3 : 0;
    }
    // Any name ending ".zip" counts as an archive, so both a.zip and big.zip qualify; only the
    // size limit keeps big.zip from being listed.
    int32_t ArchiveKind(const QString &full) override { return full.endsWith(u".zip") ? 1 : 0; }
    // Every archive yields the same canned members; the requested path is recorded so a test can
    // see which archives were actually opened.
    bool ListArchive(const QString &path, std::vector<ArchiveMember> &out) override {
        listed.append(path);
        out = members;
        return true;
    }
    // The description and dump are joined with a space, so tests can search for text such as
    // "Location not found! " followed by the path.
    void Log(uint32_t, const QString &, const QString &description, const QString &dump,
             int32_t) override {
        std::lock_guard<std::mutex> lock(mutex);
        logs.append(description + u' ' + dump);
    }
    void ThreadDone(TDevicePathsTh *) override { ++doneCalls; } // UI thread
    // The match is on the exact full path, so the black list names files, not folders or masks.
    bool IsExcluded(const QString &full) override { return blacklisted.contains(full); }

    // Relative names below root, sorted.
    QStringList Found(const QString &root) const {
        QStringList out;
        for (const auto &[name, f] : files) out.append(QDir(root).relativeFilePath(name));
        out.sort();
        return out;
    }

    // Guards the maps written by AddFile and the log list, which several walking threads may touch
    // at once.
    std::mutex mutex;
    std::map<QString, FoundFile> files;
    std::map<QString, int32_t> kinds, disks;
    // Handed back unchanged by every ListArchive call.
    std::vector<ArchiveMember> members;
    QStringList listed, logs, blacklisted;
    // When set, every AddFile call throws before anything is recorded.
    bool throwPlain = false, throwEx = false;
    int doneCalls = 0;
};

// Parent folders are made first, so nested paths such as "sub/b.txt" can be written in one call.
// The file holds size bytes of 'x', and a size of 0 gives an empty file.
void Write(const QString &path, qsizetype size) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

// Scans a single location with no compare files, one thread and no disk function; sub decides
// whether subfolders are entered.
IdentifyResult RunOne(const IdentifyParams &params, const QString &root, RecordingHost &host,
                      bool sub = true) {
    return RunIdentification(params, {ScanPath{root, sub}}, {}, 1, nullptr, &host);
}

// The sizes 0, 5, 10, 20 and 1000 sit on both sides of the 10..20 size range, the dot names test
// the hidden rules, and x.skip is excluded by the host's type card.
class IdentifyTree : public ::testing::Test {
protected:
    void SetUp() override {
        root = box.work();
        Write(root + "/a.txt", 10);
        Write(root + "/a.tmp", 10);
        Write(root + "/big.bin", 1000);
        Write(root + "/empty.dat", 0);
        Write(root + "/.hidden", 5);
        Write(root + "/sub/b.txt", 20);
        Write(root + "/.hdir/c.txt", 5);
        Write(root + "/x.skip", 5);
    }
    qbtest::Sandbox box;
    QString root;
};

// Each case gets fresh parameters and a fresh host, so no setting or recorded file leaks from one
// case into the next.
TEST_F(IdentifyTree, FilterTable) {
    struct Case {
        const char *what;
        std::function<void(IdentifyParams &)> set;
        bool sub;
        QStringList expected;
    };
    // With default settings, .hidden and .hdir/c.txt are left out as hidden, and x.skip is left
    // out by the type card.
    const QStringList all{"a.tmp", "a.txt", "big.bin", "empty.dat", "sub/b.txt"};
    const std::vector<Case> cases{
        {"defaults", [](IdentifyParams &) {}, true, all},
        {"no sub-folders",
         [](IdentifyParams &) {},
         false,
         {"a.tmp", "a.txt", "big.bin", "empty.dat"}},
        {"hidden files",
         [](IdentifyParams &p) { p.ScanHiddenFiles = true; },
         true,
         {".hidden", "a.tmp", "a.txt", "big.bin", "empty.dat", "sub/b.txt"}},
        // A hidden folder is entered, but its files are not hidden names themselves.
        {"hidden folders",
         [](IdentifyParams &p) { p.ScanHiddenFolders = true; },
         true,
         {".hdir/c.txt", "a.tmp", "a.txt", "big.bin", "empty.dat", "sub/b.txt"}},
        {"size keep 10..20 inclusive",
         [](IdentifyParams &p) {
             // Keep mode with both ends inclusive: a.txt and a.tmp at 10 bytes and sub/b.txt at 20
             // bytes stay, while the 0-byte and 1000-byte files go.
             p.FilterFileSizeMode = 1;
             p.FilterFileSizeMin = 10;
             p.FilterFileSizeMax = 20;
         },
         true,
         {"a.tmp", "a.txt", "sub/b.txt"}},
        {"size reject 10..20 inclusive",
         [](IdentifyParams &p) {
             // Reject mode with the same range keeps exactly what keep mode dropped: the 1000-byte
             // and 0-byte files.
             p.FilterFileSizeMode = -1;
             p.FilterFileSizeMin = 10;
             p.FilterFileSizeMax = 20;
         },
         true,
         {"big.bin", "empty.dat"}},
        {"size keep 0..0",
         [](IdentifyParams &p) {
             // Only the maximum is set; the expected result, the zero-byte file alone, shows that
             // an empty file passes a keep range that ends at 0.
             p.FilterFileSizeMode = 1;
             p.FilterFileSizeMax = 0;
         },
         true,
         {"empty.dat"}},
        {"name reject *.tmp",
         [](IdentifyParams &p) {
             p.FilterFileNameMode = -1;
             // Masks are separated by '|'; here a single mask drops only a.tmp.
             p.FilterFileNameMasks = "*.tmp";
         },
         true,
         {"a.txt", "big.bin", "empty.dat", "sub/b.txt"}},
        {"name keep *.tmp|*.bin",
         [](IdentifyParams &p) {
             p.FilterFileNameMode = 1;
             p.FilterFileNameMasks = "*.tmp|*.bin";
         },
         true,
         {"a.tmp", "big.bin"}},
        {"path reject **/sub",
         [](IdentifyParams &p) {
             p.FilterPathMode = -1;
             // The mask matches the folder "sub" at any depth, and rejecting it drops every file
             // below it.
             p.FilterPathMasks = "**/sub";
         },
         true,
         {"a.tmp", "a.txt", "big.bin", "empty.dat"}},
        {"path keep **/sub",
         [](IdentifyParams &p) {
             p.FilterPathMode = 1;
             p.FilterPathMasks = "**/sub";
         },
         true,
         {"sub/b.txt"}},
        // The type card excludes .skip: it passes the name filter and is still dropped.
        {"excluded type",
         [](IdentifyParams &p) {
             // The mask "x.*" lets x.skip pass the name filter; only the type card's exclusion
             // removes it.
             p.FilterFileNameMode = 1;
             p.FilterFileNameMasks = "x.*|a.txt";
         },
         true,
         {"a.txt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IdentifyParams p;
        c.set(p);
        RecordingHost host;
        const IdentifyResult r = RunOne(p, root, host, c.sub);
        EXPECT_EQ(host.Found(root), c.expected);
        // With every kind accepted by default, each found file is also added, so both counters
        // equal the expected count.
        EXPECT_EQ(r.FilesFound, c.expected.size());
        EXPECT_EQ(r.ItemsAdded, c.expected.size());
        // One location and one thread give exactly one end report and one ThreadDone call,
        // whatever the filters drop.
        EXPECT_EQ(r.EndReports, 1);
        EXPECT_EQ(host.doneCalls, 1);
    }
}

TEST_F(IdentifyTree, DateFilterCutsToWholeMinutes) {
    // 2026-03-01 10:00:59 UTC as last write.
    const int64_t tenOClock = 1772359200;
    // The file is written 59 seconds after the minute starts. The first case keeps it with a
    // maximum of exactly ten, which shows that seconds are dropped before the comparison.
    const uint64_t written = platform::FileTimeFromUnix(tenOClock + 59);
    // A result of 0 means the times were set; the last write time and the other given time both
    // get the same value.
    ASSERT_EQ(platform::SetFileTimesNative(root + "/a.txt", nullptr, &written, &written), 0u);
    const uint64_t ten = platform::FileTimeFromUnix(tenOClock);
    // One minute in the units FileTimeFromUnix returns; the cases step one minute above or below
    // ten.
    const uint64_t minute = 600000000;
    struct Case {
        int8_t mode;
        uint64_t min, max;
        bool kept;
    } cases[] = {
        {1, 0, ten, true},           // 10:00:59 counts as 10:00
        {1, 0, ten - minute, false}, // max 09:59
        {1, ten + minute, UINT64_MAX, false},
        {1, ten, ten, true},
        {-1, ten, ten, false}, // inside the rejected range
        {-1, ten + minute, UINT64_MAX, true},
        {0, ten + minute, ten + minute, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << ' ' << c.min << ' ' << c.max);
        IdentifyParams p;
        // Mode 0 switches the filter off: the last case's range lies wholly after the file's time,
        // and the file is still kept.
        p.FilterFileDateMode = c.mode;
        p.FilterFileDateMin = c.min;
        p.FilterFileDateMax = c.max;
        // The name filter narrows the run to a.txt, so the other files' times cannot change the
        // outcome.
        p.FilterFileNameMode = 1;
        p.FilterFileNameMasks = "a.txt";
        RecordingHost host;
        RunOne(p, root, host, false);
        EXPECT_EQ(host.Found(root).contains("a.txt"), c.kept);
    }
}

// The black list applies unless the scan's own parameter says to process excluded files; the
// thread reads that parameter from its copy, so a change after the start does not reach it.
TEST_F(IdentifyTree, BlackListFollowsTheScanParameter) {
    for (const bool process : {false, true}) {
        SCOPED_TRACE(process);
        IdentifyParams p;
        p.ProcessExcludedFiles = process;
        RecordingHost host;
        host.blacklisted = {root + "/big.bin"};
        // The thread takes disk 0 and copies p here; Paths must be filled before Start.
        TDevicePathsTh t(0, p, &host);
        t.Paths.push_back({root, false});
        p.ProcessExcludedFiles = !process; // the caller's record, changed after the copy
        // Results are read only after WaitFor, because the thread writes to the host until it
        // ends.
        t.Start();
        t.WaitFor();
        EXPECT_EQ(host.files.count(root + "/big.bin"), process ? 1u : 0u);
        EXPECT_EQ(host.files.count(root + "/a.txt"), 1u);
        // A rejection for the black list is logged once, for big.bin, and only when excluded files
        // are not processed.
        EXPECT_EQ(host.logs.filter("Rejected file: blacklisted!").size(), process ? 0 : 1);
    }
}

TEST(IdentifyLinks, TargetsSizesDanglingAndLoops) {
    qbtest::Sandbox box;
    const QString root = box.work() + "/tree";
    Write(root + "/real.txt", 3);
    Write(box.work() + "/far/target.bin", 7);
    Write(box.work() + "/far/inner.txt", 4);
    // The link is made at the second path and points to the first; to-file reaches a 7-byte file
    // outside the scanned tree.
    ASSERT_EQ(platform::CreateSymLink(box.work() + "/far/target.bin", root + "/to-file"), 0u);
    // The target does not exist, so this link is dangling.
    ASSERT_EQ(platform::CreateSymLink(root + "/missing", root + "/dangling"), 0u);
    ASSERT_EQ(platform::CreateSymLink(box.work() + "/far", root + "/to-dir"), 0u);
    QDir().mkpath(root + "/sub");
    // Both links lead back to root, loop through an absolute path and up through a relative "..",
    // giving two ways round the same cycle.
    ASSERT_EQ(platform::CreateSymLink(root, root + "/sub/loop"), 0u);
    ASSERT_EQ(platform::CreateSymLink("..", root + "/sub/up"), 0u);

    {
        SCOPED_TRACE("links to folders not followed");
        IdentifyParams p;
        RecordingHost host;
        const IdentifyResult r = RunOne(p, root, host);
        // Without following, links to folders are passed over, the dangling link is not recorded,
        // and the file link is kept under its own name.
        EXPECT_EQ(host.Found(root), QStringList({"real.txt", "to-file"}));
        const FoundFile &link = host.files.at(root + "/to-file");
        // The size comes from the target, 7 bytes, not from the link itself.
        EXPECT_EQ(link.Size, 7);
        EXPECT_TRUE(link.LinkTarget.endsWith("/far/target.bin")) << link.LinkTarget.toStdString();
        EXPECT_EQ(r.EndReports, 1);
        EXPECT_TRUE(host.logs.join('\n').contains("Symbolic link target analysis failed!"));
    }
    {
        SCOPED_TRACE("followed; the loops end and every file comes once");
        IdentifyParams p;
        p.FollowJunctionPoints = true;
        RecordingHost host;
        // Following enters to-dir and both loops, yet the expected list has no path through
        // sub/loop or sub/up, so each file is recorded once.
        const IdentifyResult r = RunOne(p, root, host);
        EXPECT_EQ(host.Found(root),
                  QStringList({"real.txt", "to-dir/inner.txt", "to-dir/target.bin", "to-file"}));
        EXPECT_EQ(r.EndReports, 1);
        // The link carries its target's identity: the pools never take the two for copies.
        const FoundFile &link = host.files.at(root + "/to-file");
        const FoundFile &target = host.files.at(root + "/to-dir/target.bin");
        // A nonzero inode keeps the equality below from passing trivially on two zero values.
        EXPECT_NE(link.Facts.inode, 0u);
        EXPECT_EQ(link.Facts.inode, target.Facts.inode);
        EXPECT_EQ(link.Facts.device, target.Facts.device);
        EXPECT_NE(host.files.at(root + "/real.txt").Facts.inode, target.Facts.inode);
    }
    {
        SCOPED_TRACE("a checked location that is a link is entered");
        IdentifyParams p;
        RecordingHost host;
        // Here the location itself is the link to-dir; it is walked even though links are not
        // followed.
        RunOne(p, root + "/to-dir", host);
        EXPECT_EQ(host.Found(root + "/to-dir"), QStringList({"inner.txt", "target.bin"}));
    }
    // The walk must leave the sandbox's sentinels as they were.
    EXPECT_TRUE(box.SentinelsIntact());
}

// Paths longer than PATH_MAX are walked (each folder is opened relative to its parent), a tree
// deeper than the walk goes is counted as skipped, and a location that does not exist is
// reported as such instead of giving "0 files".
TEST(IdentifyWalk, DeepPathsSkippedFoldersAndMissingLocations) {
    qbtest::Sandbox box;
    const QString root = box.work() + "/tree";
    QDir().mkpath(root);
    // The deeptree helpers work on encoded byte names, not on QString.
    const QByteArray r = QFile::encodeName(root);
    const QByteArray longName(250, 'd');
    // The destructor removes both chains even when an ASSERT returns early, so a failed run still
    // clears the deep folders.
    struct Cleanup {
        QByteArray root, name;
        ~Cleanup() {
            deeptree::RemoveChain(root, name);
            deeptree::RemoveChain(root, "k");
        }
    } cleanup{r, longName};
    // Twenty levels of 250-byte names below root make the deepest path about 5,000 bytes long.
    ASSERT_TRUE(deeptree::MakeChain(r, longName, 20, "bottom.txt", "deep")); // about 5,000 bytes
    {
        RecordingHost host;
        const IdentifyResult res = RunOne(IdentifyParams(), root, host);
        QByteArray deepest;
        for (const auto &[name, file] : host.files)
            if (name.endsWith("/bottom.txt")) deepest = QFile::encodeName(name);
        // The bottom file is reached through a path longer than 4096 bytes.
        EXPECT_GT(deepest.size(), 4096);
        EXPECT_EQ(res.FoldersSkipped, 0);
        // Twenty chain folders plus root give 21 folders done, with none skipped.
        EXPECT_EQ(res.FoldersDone, 21);
        EXPECT_TRUE(res.MissingLocations.isEmpty());
    }
    // A chain of 1030 folders named "k" goes deeper than the walk descends.
    ASSERT_TRUE(deeptree::MakeChain(r, "k", 1030, "end.txt", "x"));
    {
        RecordingHost host;
        const IdentifyResult res = RunOne(IdentifyParams(), root, host);
        // Exactly one folder is counted as skipped, the first one below the depth limit, and the
        // rest of the tree is still walked.
        EXPECT_EQ(res.FoldersSkipped, 1);
        EXPECT_TRUE(host.logs.join('\n').contains("Folder tree too deep!"));
        // The first chain's file is still found after the deep chain is cut short.
        EXPECT_EQ(host.files.size(), 1u) << "the deep file only; end.txt lies too deep";
    }
    {
        RecordingHost host;
        const QString missing = box.work() + "/no/such";
        // The second location is walked without subfolders, so the deep "k" chain adds no skipped
        // folder, and the missing location is reported separately.
        const IdentifyResult res = RunIdentification(
            IdentifyParams(), {ScanPath{missing, true}, ScanPath{root + "/k", false}}, {}, 1,
            nullptr, &host);
        EXPECT_EQ(res.MissingLocations, QStringList{missing});
        EXPECT_EQ(res.FoldersSkipped, 0);
        EXPECT_EQ(res.EndReports, 1);
        EXPECT_TRUE(host.logs.join('\n').contains("Location not found! " + missing));
    }
    EXPECT_TRUE(box.SentinelsIntact());
}

TEST(IdentifyModesThreaded, SearchForComesOnceAsReference) {
    qbtest::Sandbox box;
    const QString one = box.work() + "/one", two = box.work() + "/two";
    Write(one + "/x.txt", 5);
    Write(two + "/y.txt", 5);
    Write(two + "/wanted.txt", 5);
    // Another file whose name differs only in case: found by the walk like any other.
    Write(two + "/WANTED.txt", 5);
    IdentifyParams p;
    p.SearchFilesMode = true;
    // This file is also reached by the walk of the second location, yet it must be recorded only
    // once.
    p.SearchFiles = {two + "/wanted.txt"};
    RecordingHost host;
    // Paths under two belong to disk 1 and all others to disk 0, so two threads start.
    auto diskOf = [&](const QString &path) { return path.startsWith(two) ? 1 : 0; };
    const IdentifyResult r =
        RunIdentification(p, {ScanPath{one, true}, ScanPath{two, true}}, {}, 2, diskOf, &host);
    EXPECT_EQ(r.ThreadsStarted, 2);
    EXPECT_EQ(r.EndReports, 2);
    EXPECT_EQ(host.doneCalls, 2);
    // Four files: x.txt, y.txt, wanted.txt and WANTED.txt; the searched file is counted once,
    // although the search list and the walk both reach it.
    EXPECT_EQ(r.FilesFound, 4);
    ASSERT_EQ(host.files.count(two + "/WANTED.txt"), 1u);
    // The name differs only in case, so this file is not taken as the reference.
    EXPECT_FALSE(host.files.at(two + "/WANTED.txt").Reference);
    ASSERT_EQ(host.files.count(two + "/wanted.txt"), 1u);
    EXPECT_TRUE(host.files.at(two + "/wanted.txt").Reference);
    EXPECT_FALSE(host.files.at(two + "/y.txt").Reference);
    EXPECT_EQ(host.disks.at(one + "/x.txt"), 0);
    EXPECT_EQ(host.disks.at(two + "/y.txt"), 1);
    EXPECT_EQ(host.disks.at(two + "/wanted.txt"), 0); // the first thread's share
}

TEST(IdentifyModesThreaded, CompareFilesTakesOnlyTheFiles) {
    qbtest::Sandbox box;
    const QString root = box.work();
    Write(root + "/a.txt", 5);
    Write(root + "/b.txt", 5);
    Write(root + "/c.txt", 5);
    IdentifyParams p;
    p.CompareFilesMode = true;
    RecordingHost host;
    const IdentifyResult r =
        RunIdentification(p, {ScanPath{root, true}},
                          {root + "/a.txt", root + "/c.txt", root + "/gone"}, 1, nullptr, &host);
    EXPECT_EQ(host.Found(root), QStringList({"a.txt", "c.txt"}));
    EXPECT_EQ(r.FoldersDone, 0);
    EXPECT_EQ(r.EndReports, 1);
}

TEST(IdentifyModesThreaded, MediaSizeLimits) {
    qbtest::Sandbox box;
    const QString root = box.work();
    Write(root + "/min.jpg", 128);
    Write(root + "/below.jpg", 127);
    Write(root + "/max.jpg", 300);
    Write(root + "/above.jpg", 301);
    Write(root + "/zero.jpg", 0);
    Write(root + "/song.mp3", 50);
    Write(root + "/doc.txt", 50);
    IdentifyParams p;
    // Kind 0, which covers doc.txt, is disabled and kind 1, the pictures, is enabled. Images
    // between 128 and 300 bytes inclusive pass: min.jpg at 128 stays, while below.jpg at 127,
    // above.jpg at 301 and zero.jpg go.
    p.CriteriaMode = 1;
    p.KindEnabled[0] = false;
    p.KindEnabled[1] = true;
    p.ImageFileSizeMax = 300;
    RecordingHost host;
    const IdentifyResult r = RunOne(p, root, host);
    EXPECT_EQ(host.Found(root), QStringList({"max.jpg", "min.jpg"}));
    EXPECT_EQ(host.kinds.at(root + "/min.jpg"), 1);
    // The audio and text files pass the filters and count, but no pool takes them.
    EXPECT_EQ(r.FilesFound, 4);
    EXPECT_EQ(r.ItemsAdded, 2);
}

TEST(IdentifyArchives, MemberLimitsAndUnsafeNames) {
    qbtest::Sandbox box;
    const QString root = box.work();
    Write(root + "/a.zip", 100);
    // At 101 bytes this archive is one byte over the inclusive maximum of 100, so it is never
    // listed.
    Write(root + "/big.zip", 101);
    struct Case {
        bool likeFolder;
        QStringList expected;
    } cases[] = {
        {false, {"a.zip", "a.zip/inner/ok.txt", "a.zip/top.txt", "big.zip"}},
        {true, {"a.zip/inner/ok.txt", "a.zip/top.txt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.likeFolder);
        IdentifyParams p;
        p.ScanArchives = true;
        // When archives are treated like folders, the archive itself is not recorded, only its
        // members, and big.zip drops out as well.
        p.ArchivesLikeFolder = c.likeFolder;
        p.ArchivesSizeMax = 100;    // inclusive
        // limit.bin at exactly 50 bytes is refused, while top.txt at 49 bytes is kept.
        p.ArchivesFileSizeMax = 50; // exclusive
        RecordingHost host;
        // Five entries are refused as unsafe: a ".." folder, an absolute folder, a folder that
        // climbs out through "..", a name with a control character, and a name that is "..".
        host.members = {{"", "top.txt", 49, 0},
                        {"inner", "ok.txt", 1, 0},
                        {"", "limit.bin", 50, 0},
                        {"..", "evil.txt", 1, 0},
                        {"/etc", "passwd", 1, 0},
                        {"a/../..", "x", 1, 0},
                        {"", QString("bad\x01name"), 1, 0},
                        {"", "..", 1, 0}};
        RunOne(p, root, host);
        EXPECT_EQ(host.listed, QStringList({root + "/a.zip"}));
        EXPECT_EQ(host.Found(root), c.expected);
        // The stored length is that of the archive's own full path, which marks where the member
        // part of the name begins.
        EXPECT_EQ(host.files.at(root + "/a.zip/inner/ok.txt").ArchivePathLength,
                  (root + "/a.zip").size());
        EXPECT_EQ(host.logs.join('\n').count("unsafe name"), 5);
    }
}

TEST(IdentifyEndReportThreaded, ArrivesAfterAnyFailure) {
    qbtest::Sandbox box;
    Write(box.work() + "/a.txt", 5);
    Write(box.work() + "/b.txt", 5);

    class Failing : public TDevicePathsTh {
    public:
        using TDevicePathsTh::TDevicePathsTh;
        // The exception is thrown before any walking starts; the thread must still report its end.
        void BeforeRun() override { throw std::runtime_error("injected"); }
    };
    {
        SCOPED_TRACE("exception before the walk");
        RecordingHost host;
        IdentifyParams p;
        Failing t(0, p, &host);
        t.Paths.push_back({box.work(), true});
        t.Start();
        t.WaitFor();
        EXPECT_TRUE(t.EndReported());
        EXPECT_EQ(host.doneCalls, 1);
        // Failure holds the message of the exception that ended the thread.
        EXPECT_EQ(t.Failure(), "injected");
    }
    {
        SCOPED_TRACE("a pool throws something that is not ExceptionEx");
        RecordingHost host;
        host.throwPlain = true;
        const IdentifyResult r = RunOne(IdentifyParams(), box.work(), host);
        EXPECT_EQ(r.EndReports, 1);
        EXPECT_EQ(host.doneCalls, 1);
        // The plain exception from the first AddFile stops the walk, so no item is added.
        EXPECT_EQ(r.ItemsAdded, 0);
    }
    {
        SCOPED_TRACE("ExceptionEx from a pool: logged, the walk goes on");
        RecordingHost host;
        host.throwEx = true;
        const IdentifyResult r = RunOne(IdentifyParams(), box.work(), host);
        // Each AddFile throws an ExceptionEx, so both files are counted as found but neither is
        // added.
        EXPECT_EQ(r.FilesFound, 2);
        EXPECT_EQ(r.ItemsAdded, 0);
        EXPECT_EQ(r.EndReports, 1);
        // The summary names the folder count as folders.
        EXPECT_TRUE(host.logs.join('\n').contains(
            "Files identification finished 2 files found. 1 folders done."))
            << host.logs.join('\n').toStdString();
    }
}

TEST(IdentifyText, ElisionAndShortFolders) {
    struct Case {
        const char *folder, *file;
        int max;
        const char *expected;
    } cases[] = {
        {"/a/b", "c.txt", 20, "/a/b/c.txt"},
        {"/a/b", "", 4, "/a/b"},
        {"/home/user/photos/2020/x", "picture.jpg", 24, "/home/user/…/picture.jpg"},
        {"/home/user/photos/2020/x", "picture.jpg", 18, "/home/user/…/e.jpg"},
        // The folder part alone is longer than the room: nothing of the file, never a negative cut.
        {"/home/user/photos/2020/x", "picture.jpg", 5, "/home/user/…/"},
        {"/home/user/photos/2020/x", "picture.jpg", -3, "/home/user/…/"},
    };
    // With a maximum of 24, the folder keeps "/home/user/" and becomes "…/", which is 13
    // characters, and the 11-character file name fills it exactly. With 18, only the last 5
    // characters of the file name fit. When the room is 13 or less, the folder part is all that is
    // returned.
    for (const Case &c : cases)
        EXPECT_EQ(ElideProgressPath(c.folder, c.file, c.max), QString(c.expected))
            << c.folder << ' ' << c.max;
    // Only the last component is kept, after "…/"; a name with no slash comes back unchanged.
    EXPECT_EQ(ShortFolderForLog("/a/b/c"), "…/c");
    EXPECT_EQ(ShortFolderForLog("c"), "c");
}

TEST(IdentifyModesThreaded, SystemFoldersAndSearchForAlone) {
    // Only the file facts are read; the protected folder is never changed.
    for (const bool system : {false, true}) {
        SCOPED_TRACE(system);
        IdentifyParams p;
        p.CompareFilesMode = true;
        p.ScanSystemFolders = system;
        RecordingHost host;
        // There are no scan locations, only a compare file in a system folder, and it is recorded
        // only when system folders are scanned.
        RunIdentification(p, {}, {"/etc/passwd"}, 1, nullptr, &host);
        EXPECT_EQ(host.files.count("/etc/passwd"), system ? 1u : 0u);
    }
    qbtest::Sandbox box;
    Write(box.work() + "/wanted.txt", 3);
    IdentifyParams p;
    p.SearchFilesMode = true;
    p.SearchFiles = {box.work() + "/wanted.txt"};
    RecordingHost host;
    // Three threads are asked for, but with no locations only one starts, for the searched file
    // alone.
    const IdentifyResult r = RunIdentification(p, {}, {}, 3, nullptr, &host);
    EXPECT_EQ(r.ThreadsStarted, 1);
    EXPECT_EQ(r.EndReports, 1);
    ASSERT_EQ(host.files.size(), 1u);
    EXPECT_TRUE(host.files.begin()->second.Reference);
}

// A connected device "#Phone" with two pictures under DCIM; a device "#Off" that does not open.
class FakeDevices : public IScanDeviceClient {
public:
    // Every device is present except "#Gone".
    bool HasDevice(const QString &device) override { return device != "#Gone"; }
    // Each open is recorded; "#Off" returns a nonzero code, and the test expects that location to
    // be left unwalked.
    int32_t OpenDevice(const QString &device) override {
        opened.append(device);
        return device == "#Off" ? 5 : 0;
    }
    // Always returns -1.
    int32_t StatObject(const QString &, const QString &, const QString &, TDeviceObjectFacts &,
                       const std::atomic<bool> *) override {
        return -1;
    }
    // Always returns -1.
    int32_t CopyObject(const QString &, const QString &, const QString &, const QString &,
                       const std::atomic<bool> *) override {
        return -1;
    }
    QString ShellPath(const QString &, const QString &) override { return {}; }
    // Each walk is recorded as device and object id, then reports two pictures under DCIM. The
    // 9,000,000-byte picture lies above the slow size limit that the test sets.
    int32_t EnumerateContent(const QString &device, const QString &objectId, const ContentFn &fn,
                             const std::atomic<bool> *) override {
        walked.append(device + ' ' + objectId);
        fn(device + "/DCIM", "a.jpg", "o1", 5000, 133000000000000000ull);
        fn(device + "/DCIM", "huge.jpg", "o2", 9000000, 133000000000000000ull);
        return 0;
    }
    QStringList opened, walked;
};

class DeviceHost : public RecordingHost {
public:
    // Device walks go through WalkScanDevice with the fake client, so the real device walking code
    // is what gets tested.
    int32_t WalkDevice(const QString &device, const QString &objectId,
                       const std::function<void(const DeviceFile &)> &fn) override {
        return WalkScanDevice(&devices, device, objectId, fn);
    }
    FakeDevices devices;
};

TEST(IdentifyDevices, LocationsOfDevicesAreWalkedThroughTheDeviceClient) {
    DeviceHost host;
    IdentifyParams p;
    // The ordinary size limit is opened fully, so only the slow size limit can drop huge.jpg.
    p.FilterFileSizeMax = UINT64_MAX;
    p.FilterFileSizeSlowMax = 1000000; // the huge picture stays out
    // "#Phone/DCIM" is given an object id; the walk log shows the device walked from "o-dcim", and
    // the whole device walked as "DEVICE".
    p.DeviceObjectIds = {{"#Phone/DCIM", "o-dcim"}};
    // Of these locations, "#Phone/Missing" has no object id and is never opened, "#Off" fails to
    // open, and "#Gone" is absent, so it is not opened either. "#Phone/DCIM" and "#Phone" are both
    // opened, as the opened list shows.
    const IdentifyResult r = RunIdentification(
        p,
        {ScanPath{"#Phone/DCIM", true}, ScanPath{"#Phone/Missing", true}, ScanPath{"#Off", true},
         ScanPath{"#Gone", true}, ScanPath{"#Phone", true}},
        {}, 1, nullptr, &host);
    EXPECT_EQ((QStringList{"#Phone o-dcim", "#Phone DEVICE"}), host.devices.walked);
    EXPECT_EQ((QStringList{"#Phone", "#Off", "#Phone"}), host.devices.opened);
    // Walked twice (through its folder and through the whole device), recorded once by path.
    ASSERT_EQ(1u, host.files.size());
    const FoundFile &f = host.files.begin()->second;
    EXPECT_EQ("#Phone/DCIM/a.jpg", f.FullName());
    EXPECT_EQ("#Phone", f.DeviceName);
    EXPECT_EQ("o1", f.DeviceObjectId);
    EXPECT_EQ(5000, f.Size);
    EXPECT_TRUE(host.logs.filter("Node not found in TreeEx #Phone/Missing").size() == 1)
        << host.logs.join('\n').toStdString();
    EXPECT_EQ(2, host.logs.filter("rejected file size for WPD").size()); // once per walk
    // The missing node does not count; the device that did not open and the absent one do.
    EXPECT_EQ(4, r.FoldersDone);
}

// Takes files from several walking threads at once: PrepareFile records nothing, CommitFile
// records the order in which the pool would receive them.
class ConcurrentHost : public RecordingHost {
public:
    // Returning true sends files through PrepareFile on the walking threads and then CommitFile.
    bool PreparesConcurrently() const override { return true; }
    // Whether a file arrives through AddFile or through a commit, its name ends up in order; .mp3
    // names never come through this path.
    void AddFile(int32_t kind, int32_t disk, const FoundFile &file) override {
        RecordingHost::AddFile(kind, disk, file);
        if (!file.Name.endsWith(".mp3")) order.append(file.FullName());
    }
    void *PrepareFile(int32_t, int32_t, const FoundFile &file) override {
        // The prepare call with number failAt, counted from 0 across all threads, throws;
        // fetch_add keeps the count exact while several threads prepare at once.
        if (failAt >= 0 && prepared.fetch_add(1) == failAt) throw std::runtime_error("prepare broke");
        if (file.Name.endsWith(".mp3")) return nullptr; // a pool that takes nothing
        // The name is allocated here; CommitFile takes ownership and frees it through the
        // unique_ptr.
        return new QString(file.FullName());
    }
    void CommitFile(int32_t, int32_t, void *p) override {
        std::unique_ptr<QString> name(static_cast<QString *>(p));
        order.append(*name);
    }
    QStringList order;
    int failAt = -1;
    std::atomic<int> prepared{0};
};

// Several threads walking one disk give the pools the files of a one-thread walk, in the same
// order: interleaved files and folders, a folder walked in several slices, a link loop, hidden
// and skipped names, archive members before their archive.
TEST(IdentifyWalkThreaded, SeveralThreadsGiveTheOrderOfOne) {
    qbtest::Sandbox box;
    const QString root = box.work() + "/tree";
    // 700 files in one folder is more than one slice, so helper threads can share this folder;
    // their sizes run from 1 to 5 bytes.
    for (int i = 0; i < 700; ++i) Write(root + "/wide/f" + QString::number(i) + ".txt", 1 + i % 5);
    // 6 × 4 × 3 gives 72 .bin files spread over nested folders.
    for (int d = 0; d < 6; ++d)
        for (int e = 0; e < 4; ++e)
            for (int f = 0; f < 3; ++f)
                Write(root + QStringLiteral("/d%1/e%2/f%3.bin").arg(d).arg(e).arg(f), 10 + f);
    Write(root + "/top.txt", 1);
    Write(root + "/.hid/x.txt", 1);
    Write(root + "/d2/pack.zip", 30);
    Write(root + "/d3/song.mp3", 40);
    QDir().mkpath(root + "/d4/e1/empty");
    // The link at d5/loop leads back to root, making a loop when links are followed.
    ASSERT_EQ(platform::CreateSymLink(root, root + "/d5/loop"), 0u);

    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "links followed" : "links not followed");
        IdentifyParams p;
        p.FollowJunctionPoints = follow;
        p.ScanArchives = true;
        ConcurrentHost one, many;
        // Both hosts return the same archive members, so pack.zip expands the same way in both
        // runs.
        one.members = many.members = {{QString(), "m1.txt", 5, 0}, {"in", "m2.txt", 6, 0}};
        const IdentifyResult r1 = RunOne(p, root, one);
        // Only the thread count differs between the two runs; RunOne receives the same parameters
        // otherwise.
        p.WalkThreads = 8;
        const IdentifyResult r8 = RunOne(p, root, many);
        EXPECT_EQ(many.order, one.order);
        // The 700 wide files and the 72 .bin files alone make 772, so a run that delivered almost
        // nothing cannot pass.
        EXPECT_GT(one.order.size(), 770);
        EXPECT_EQ(r8.FilesFound, r1.FilesFound);
        EXPECT_EQ(r8.FoldersDone, r1.FoldersDone);
        EXPECT_EQ(r8.ItemsAdded, r1.ItemsAdded);
        EXPECT_EQ(r8.EndReports, 1);
        EXPECT_FALSE(many.order.join('\n').contains("/.hid/"));
        EXPECT_FALSE(many.order.join('\n').contains("song.mp3")); // its pool took nothing
        // The loop is only met, and logged, when links are followed.
        EXPECT_EQ(many.logs.join('\n').contains("Folder loop skipped!"), follow);
    }
    EXPECT_TRUE(box.SentinelsIntact());
}

// Helpers join the walk only when the location's own folder leaves them something to take: an
// empty location, or one of a few files and no folder, is walked by its disk's thread alone; a
// folder below it, or more files than one slice, bring every thread in. Every file is found.
TEST(IdentifyWalkThreaded, HelpersStartOnlyWhenTheLocationLeavesThemWork) {
    struct Case {
        const char *what;
        int files;
        bool subfolder;
        int32_t walkers;
    };
    // Only "more than a slice" (700 files) and "one subfolder" should bring in all 8 threads; an
    // empty folder and 40 files keep a single walker.
    for (const Case c : {Case{"empty", 0, false, 1}, Case{"few files", 40, false, 1},
                         Case{"more than a slice", 700, false, 8},
                         Case{"one subfolder", 3, true, 8}}) {
        SCOPED_TRACE(c.what);
        qbtest::Sandbox box;
        const QString root = box.work() + "/loc";
        QDir().mkpath(root);
        for (int i = 0; i < c.files; ++i) Write(root + QStringLiteral("/f%1.txt").arg(i), 1);
        if (c.subfolder) Write(root + "/sub/g.txt", 1);
        ConcurrentHost host;
        IdentifyParams p;
        p.WalkThreads = 8;
        const IdentifyResult r = RunOne(p, root, host);
        EXPECT_EQ(r.MostWalkers, c.walkers);
        EXPECT_EQ(r.FilesFound, c.files + (c.subfolder ? 1 : 0));
        EXPECT_EQ(host.order.size(), c.files + (c.subfolder ? 1 : 0));
        EXPECT_EQ(r.EndReports, 1);
        EXPECT_TRUE(box.SentinelsIntact());
    }
}

TEST(IdentifyWalkThreaded, AFailureOfOneThreadEndsTheWalkWithItsReport) {
    qbtest::Sandbox box;
    // 600 three-byte files spread over the seven folders d0 to d6.
    for (int i = 0; i < 600; ++i)
        Write(box.work() + QStringLiteral("/d%1/f%2").arg(i % 7).arg(i), 3);
    ConcurrentHost host;
    // The 251st prepare throws, part way through the walk.
    host.failAt = 250;
    IdentifyParams p;
    p.WalkThreads = 4;
    TDevicePathsTh t(0, p, &host);
    t.Paths.push_back({box.work(), true});
    t.Start();
    t.WaitFor();
    EXPECT_TRUE(t.EndReported());
    EXPECT_EQ(host.doneCalls, 1);
    EXPECT_EQ(t.Failure(), "prepare broke");
    // All four walkers had joined before the failure.
    EXPECT_EQ(t.WalkersUsed(), 4);
    // What was prepared before the failure still reaches the pools, once each.
    QStringList sorted = host.order;
    // Removing duplicates leaves the size unchanged, so no file was committed twice; fewer than
    // 600 shows the walk stopped early.
    sorted.removeDuplicates();
    EXPECT_EQ(sorted.size(), host.order.size());
    EXPECT_LT(host.order.size(), 600);
}

// A folder listed as one but gone, or turned into a link, by the time a thread opens it is left
// out as a file that went is, not reported as a folder that could not be read; a link there is
// followed only when links are followed. The location's own files are prepared before any of
// its folders is opened, so the change made while the first of them is prepared comes between.
TEST(IdentifyWalkThreaded, AFolderThatChangedAfterItsListingIsTakenAsItIsNow) {
    class ChangingHost : public ConcurrentHost {
    public:
        void *PrepareFile(int32_t kind, int32_t disk, const FoundFile &file) override {
            // exchange makes sure only the first prepare, on whichever thread it happens, changes
            // the tree.
            if (!changed.exchange(true)) {
                // Removes one listed folder, moves another away and puts a link to a folder
                // outside the location in its place.
                QDir(root + "/gone").removeRecursively();
                QDir().rename(root + "/turned", outside + "/turned-away");
                EXPECT_EQ(platform::CreateSymLink(outside + "/target", root + "/turned"), 0u);
            }
            return ConcurrentHost::PrepareFile(kind, disk, file);
        }
        QString root, outside;
        std::atomic<bool> changed{false};
    };
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "links followed" : "links not followed");
        qbtest::Sandbox box;
        ChangingHost host;
        host.root = box.work() + "/loc";
        host.outside = box.work() + "/outside";
        Write(host.root + "/top.txt", 1);
        Write(host.root + "/gone/g.txt", 1);
        Write(host.root + "/turned/was.txt", 1);
        Write(host.root + "/kept/k.txt", 1);
        Write(host.outside + "/target/t.txt", 1);
        IdentifyParams p;
        p.WalkThreads = 4;
        p.FollowJunctionPoints = follow;
        const IdentifyResult r = RunOne(p, host.root, host);
        // Neither changed folder is counted as a folder that could not be read.
        EXPECT_EQ(r.FoldersSkipped, 0);
        QStringList expected{"kept/k.txt", "top.txt"};
        // Only when links are followed does the new link at "turned" add the outside file;
        // was.txt, moved away, never appears.
        if (follow) expected << "turned/t.txt";
        expected.sort();
        QStringList found;
        for (const QString &f : host.order) found << QDir(host.root).relativeFilePath(f);
        found.sort();
        EXPECT_EQ(found, expected);
        // Opening the vanished folder must not be logged as a failed read.
        EXPECT_FALSE(host.logs.join(u'\n').contains("FindFirstFileEx Failed!"));
        EXPECT_TRUE(box.SentinelsIntact());
    }
}

// On a disk that moves a head, the first folders decide: entries that come from memory let
// every thread walk, entries whose reading makes the thread wait (here a pool that sleeps stands
// for the disk) keep the walk to four threads. A disk that does not seek is never probed.
TEST(IdentifyWalkTiming, ASeekingDiskKeepsFourThreadsWhenItsEntriesComeSlowly) {
    qbtest::Sandbox box;
    // 400 small files spread over 20 folders.
    for (int i = 0; i < 400; ++i)
        Write(box.work() + QStringLiteral("/d%1/f%2").arg(i % 20).arg(i), 3);
    class SlowHost : public ConcurrentHost {
    public:
        void *PrepareFile(int32_t kind, int32_t disk, const FoundFile &file) override {
            // An 800-microsecond pause for each file stands for a disk whose entries come slowly.
            if (slow) std::this_thread::sleep_for(std::chrono::microseconds(800));
            return ConcurrentHost::PrepareFile(kind, disk, file);
        }
        bool slow = false;
    };
    struct Case {
        bool seeking, slow;
        int32_t walkers;
    };
    // Only a seeking disk that is also slow is held to 4 walkers; a fast seeking disk, or a slow
    // disk that does not seek, gets all 8.
    for (const Case c : {Case{true, false, 8}, Case{true, true, 4}, Case{false, true, 8}}) {
        SCOPED_TRACE(testing::Message() << "seeking " << c.seeking << " slow " << c.slow);
        SlowHost host;
        host.slow = c.slow;
        IdentifyParams p;
        p.WalkThreads = 8;
        // The single entry describes the disk the walk runs on.
        p.SeekingDisks = {uint8_t(c.seeking)};
        const IdentifyResult r = RunIdentification(p, {ScanPath{box.work(), true}}, {}, 1,
                                                   nullptr, &host);
        EXPECT_EQ(r.MostWalkers, c.walkers);
        EXPECT_EQ(host.order.size(), 400);
    }
    // A thread made on its own (the window's identification makes its threads itself) takes
    // its disk's kind from the parameters too: disk 1 moves a head, disk 0 does not.
    for (const int32_t disk : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "own thread of disk " << disk);
        SlowHost host;
        host.slow = true;
        IdentifyParams p;
        p.WalkThreads = 8;
        // The entries are indexed by disk number: disk 0 does not seek, disk 1 does.
        p.SeekingDisks = {0, 1};
        // The disk number given here picks which entry of SeekingDisks applies to this thread.
        TDevicePathsTh t(disk, p, &host);
        t.Paths.push_back({box.work(), true});
        t.Start();
        t.WaitFor();
        EXPECT_EQ(t.WalkersUsed(), disk == 1 ? 4 : 8);
        EXPECT_EQ(host.order.size(), 400);
    }
}

} // namespace identifytest
