// The file jobs over real files in a sandbox with sentinels beside it: each job kind over names
// that are not UTF-8, links, link loops, FIFOs and mode-000 files; copies checked against a kept
// copy at the moment of the job; the last copy of a group; moves and copies that never
// overwrite; links that must reach their master; folder deletes that refuse folders holding
// files that must stay; targets below the destination.
#include "JobTestEnv.h"

#include "core/ShellOps.h"
#include "platform/FileRead.h"
#include "platform/Trash.h"
#include "startup/Folders.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filejobtest {

using namespace jobtest;

QByteArray Data(int size, char seed) {
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i) b[i] = char(seed + i * 7 + (i >> 9));
    return b;
}

void MakeFifo(const QString &path) {
    ASSERT_EQ(::mkfifo(platform::NameToBytes(path).constData(), 0644), 0);
}

void MakeLink(const QString &target, const QString &link) {
    ASSERT_EQ(platform::CreateSymLink(target, link), 0u);
}

// Sets a file's last-write time back to what it was (as touch -r does).
void KeepTime(const QString &path, uint64_t lastWrite) {
    ASSERT_EQ(platform::SetFileTimesNative(path, nullptr, nullptr, &lastWrite), 0u);
}

uint64_t LastWrite(const QString &path) {
    platform::FileFacts f;
    EXPECT_EQ(platform::GetFileFacts(path, f, false), 0u);
    return f.lastWriteTime;
}

void Overwrite(const QString &path, const QByteArray &data) {
    platform::DeleteFileNoFollow(path);
    Put(path, data);
}


TEST(FileJob, TrashKeepsOneCopyPerGroupAndTrashRestoreBringsItBack) {
    qbtest::Sandbox box;
    const QString w = box.work();
    Groups g(true);
    Put(w + "/a/photo.jpg", Data(3000, 1));
    Put(w + "/b/photo copy.jpg", Data(3000, 1));
    Put(w + "/c/été.jpg", Data(3000, 1));
    Put(w + "/single.txt", Data(100, 9));
    g.Group({w + "/a/photo.jpg", w + "/b/photo copy.jpg", w + "/c/été.jpg"});
    TJobParams p = g.Params(g.AllButFirst());
    p.ToRecycleBin = true;
    std::vector<TJobEntry> entries;
    const TJobCounters c = TJobTh::RunInline(jtDeleteFiles, p, &entries);
    EXPECT_EQ(c.BytesFreed, 6000u);
    EXPECT_TRUE(Exists(w + "/a/photo.jpg"));
    EXPECT_TRUE(Exists(w + "/single.txt"));
    EXPECT_FALSE(Exists(w + "/b/photo copy.jpg"));
    EXPECT_FALSE(Exists(w + "/c/été.jpg"));
    for (TScanItem *item : g.AllButFirst()) EXPECT_EQ(State(item), 3);
    // Each trashed file has its .trashinfo with the percent-encoded original path.
    const QString trash = platform::HomeTrashFolder();
    const QByteArray info = Content(trash + "/info/été.jpg.trashinfo");
    EXPECT_TRUE(info.contains("Path=" + platform::TrashInfoPathText(
                                            platform::NameToBytes(w + "/c/été.jpg"))))
        << info.constData();

    // The desktop's own tool puts the file back where it was.
    const QString restore = QStandardPaths::findExecutable("trash-restore");
    if (restore.isEmpty()) GTEST_SKIP() << "trash-restore is not installed";
    QProcess tool;
    tool.setWorkingDirectory(w + "/c");
    tool.start(restore, {w + "/c"});
    ASSERT_TRUE(tool.waitForStarted());
    tool.write("0\n");
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_TRUE(Exists(w + "/c/été.jpg")) << tool.readAllStandardOutput().constData()
                                           << tool.readAllStandardError().constData();
    EXPECT_EQ(Content(w + "/c/été.jpg"), Data(3000, 1));
}

TEST(FileJob, ACopyChangedAfterTheScanWithItsSizeAndTimeIsRefused) {
    for (bool toTrash : {false, true}) {
        SCOPED_TRACE(toTrash ? "trash" : "delete");
        qbtest::Sandbox box;
        const QString w = box.work();
        Groups g(true);
        Put(w + "/m", Data(70000, 3));
        Put(w + "/changed", Data(70000, 3));
        Put(w + "/same", Data(70000, 3));
        g.Group({w + "/m", w + "/changed", w + "/same"});
        // After the scan: one byte changes in the middle, size and time as they were.
        const uint64_t t = LastWrite(w + "/changed");
        QByteArray other = Data(70000, 3);
        other[40000] = char(other[40000] ^ 1);
        Overwrite(w + "/changed", other);
        KeepTime(w + "/changed", t);
        ASSERT_EQ(LastWrite(w + "/changed"), t);
        TJobParams p = g.Params(g.AllButFirst());
        p.ToRecycleBin = toTrash;
        const TJobCounters c = TJobTh::RunInline(jtDeleteFiles, p);
        EXPECT_EQ(Content(w + "/changed"), other);
        EXPECT_FALSE(Exists(w + "/same"));
        EXPECT_EQ(c.BytesFreed, 70000u);
        EXPECT_EQ(State(g.Rows()[0]->At(1)), 1);
        EXPECT_EQ(Code(g.Rows()[0]->At(1)), jobcode::kDiffers);
        EXPECT_EQ(State(g.Rows()[0]->At(2)), 3);
        // A kept copy that changed is passed over for the next kept copy that still matches.
        Groups g2(true);
        Put(w + "/k1", Data(5000, 4));
        Put(w + "/k2", Data(5000, 4));
        Put(w + "/gone", Data(5000, 4));
        nsScan::TGroupItems *kg = g2.Group({w + "/k1", w + "/k2", w + "/gone"});
        const uint64_t kt = LastWrite(w + "/k1");
        Overwrite(w + "/k1", Data(5000, 5));
        KeepTime(w + "/k1", kt);
        TJobParams kp = g2.Params({kg->At(2)});
        kp.ToRecycleBin = toTrash;
        TJobTh::RunInline(jtDeleteFiles, kp);
        EXPECT_FALSE(Exists(w + "/gone"));
        EXPECT_EQ(Content(w + "/k2"), Data(5000, 4));
        // A link job refuses it the same way.
        TJobParams l = g.Params({g.Rows()[0]->At(1)});
        l.LinkKind = lkHard;
        g.Rows()[0]->At(1)->Link->State = 0;
        TJobTh::RunInline(jtReplaceByLinks, l);
        EXPECT_EQ(Content(w + "/changed"), other);
        EXPECT_EQ(Code(g.Rows()[0]->At(1)), jobcode::kDiffers);
    }
}

TEST(FileJob, ASimilarFileWhoseFactsChangedIsLeftAlone) {
    qbtest::Sandbox box;
    const QString w = box.work();
    Groups g(false);
    Put(w + "/m.jpg", Data(5000, 1));
    Put(w + "/touched.jpg", Data(4000, 2));
    Put(w + "/grown.jpg", Data(4500, 3));
    Put(w + "/kept.jpg", Data(4200, 4));
    g.Group({w + "/m.jpg", w + "/touched.jpg", w + "/grown.jpg", w + "/kept.jpg"});
    KeepTime(w + "/touched.jpg", LastWrite(w + "/touched.jpg") + 10000000);
    const uint64_t t = LastWrite(w + "/grown.jpg");
    Overwrite(w + "/grown.jpg", Data(4600, 3));
    KeepTime(w + "/grown.jpg", t);
    const TJobCounters c = TJobTh::RunInline(jtDeleteFiles, g.Params(g.AllButFirst()));
    EXPECT_TRUE(Exists(w + "/touched.jpg"));
    EXPECT_TRUE(Exists(w + "/grown.jpg"));
    EXPECT_FALSE(Exists(w + "/kept.jpg"));
    EXPECT_EQ(c.BytesFreed, 4200u);
    EXPECT_EQ(Code(g.Rows()[0]->At(1)), jobcode::kChanged);
    EXPECT_EQ(Code(g.Rows()[0]->At(2)), jobcode::kChanged);
    // Links are never made in a group that was not proved identical by content.
    g.Rows()[0]->At(1)->Link->State = 0;
    TJobTh::RunInline(jtReplaceByLinks, g.Params({g.Rows()[0]->At(1)}));
    EXPECT_EQ(Code(g.Rows()[0]->At(1)), jobcode::kNotIdentical);
    EXPECT_TRUE(Exists(w + "/touched.jpg"));
}

TEST(FileJob, TheLastCopyGoesOnlyWhenTheUserConfirmedThatGroup) {
    qbtest::Sandbox box;
    const QString w = box.work();
    Groups g(true);
    for (const char *n : {"/x1", "/x2", "/y1", "/y2", "/z1", "/z2"})
        Put(w + n, Data(2000, n[1]));
    nsScan::TGroupItems *x = g.Group({w + "/x1", w + "/x2"});
    nsScan::TGroupItems *y = g.Group({w + "/y1", w + "/y2"});
    nsScan::TGroupItems *z = g.Group({w + "/z1", w + "/z2"});
    // Every file of x and y marked; only y was confirmed. In z the kept copy vanished before the
    // job: its marked copy is now the last one.
    platform::DeleteFileNoFollow(w + "/z1");
    TJobParams p = g.Params({x->At(0), x->At(1), y->At(0), y->At(1), z->At(1)});
    p.WholeGroupsConfirmed.insert(y);
    TJobTh::RunInline(jtDeleteFiles, p);
    EXPECT_TRUE(Exists(w + "/x1"));
    EXPECT_TRUE(Exists(w + "/x2"));
    EXPECT_EQ(Code(x->At(0)), jobcode::kLastCopy);
    EXPECT_EQ(Code(x->At(1)), jobcode::kLastCopy);
    EXPECT_FALSE(Exists(w + "/y1"));
    EXPECT_FALSE(Exists(w + "/y2"));
    EXPECT_TRUE(Exists(w + "/z2"));
    EXPECT_EQ(Code(z->At(1)), jobcode::kLastCopy);
}

// Column 1 is a copy that cannot keep the content: the program's cache extract of an archive
// member (the cache goes with "Clear caches"), or the member inside the archive. The marked
// loose copies are the only ones of the user's: a delete keeps the last of them, a link job
// has no master to link to, a folder delete takes none of their folders.
TEST(FileJob, NeitherACacheExtractNorAnArchiveMemberIsTheCopyAGroupKeeps) {
    struct Case {
        const char *what;
        bool member; // column 1 is a member inside an archive, else a cache extract
        eJobType job;
    } cases[] = {
        {"trash, cache extract", false, jtDeleteFiles},
        {"trash, archive member", true, jtDeleteFiles},
        {"links, cache extract", false, jtReplaceByLinks},
        {"delete folders, cache extract", false, jtDeleteDirItem},
        {"delete folders, archive member", true, jtDeleteDirItem},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qbtest::Sandbox box;
        const QString w = box.work();
        const QByteArray photo = Data(3000, 6);
        const QString extract = GetCacheFolder("ZIP") + "/0123456789ABCDEF/photos/p.jpg";
        Put(w + "/Camera/p.jpg", photo);
        Put(w + "/Backup/p.jpg", photo);
        if (!c.member) Put(extract, photo);
        Groups g(true);
        nsScan::TGroupItems *group = g.Scan().pool.AddGroup(nullptr, nullptr, 0);
        group->AddItem(c.member ? g.Scan().AddMember(w + "/photos.zip", "photos/p.jpg", 3000)
                                : g.Item(extract));
        group->AddItem(g.Item(w + "/Backup/p.jpg"));
        group->AddItem(g.Item(w + "/Camera/p.jpg"));
        TJobParams p;
        p.Items = {group->At(1), group->At(2)};
        p.Rows = p.AllGroups = {group};
        p.ToRecycleBin = true;
        TJobTh::RunInline(c.job, p);
        platform::DeleteFileNoFollow(extract);
        EXPECT_EQ(Content(w + "/Camera/p.jpg"), photo);
        switch (c.job) {
        case jtDeleteFiles:
            EXPECT_EQ(Code(group->At(2)), jobcode::kLastCopy);
            EXPECT_FALSE(Exists(w + "/Backup/p.jpg"));
            break;
        case jtReplaceByLinks:
            EXPECT_EQ(Code(group->At(1)), jobcode::kNoMaster);
            EXPECT_EQ(Content(w + "/Backup/p.jpg"), photo);
            break;
        default:
            EXPECT_EQ(Code(group->At(1)), jobcode::kFolderRefused);
            EXPECT_EQ(Content(w + "/Backup/p.jpg"), photo);
            break;
        }
    }
}

// Each job kind over a tree of hostile entries. Masters and sentinels must stay; the ordinary
// copies (one with a name that is not UTF-8) are handled; the others are refused or handled
// without touching anything outside their own entry.
TEST(FileJob, EveryJobKindStaysInsideItsTreeOverHostileEntries) {
    struct Kind {
        const char *what;
        eJobType type;
        eLinkKind link;
        bool trash;
    } kinds[] = {
        {"trash", jtDeleteFiles, lkSymbolic, true},   {"delete", jtDeleteFiles, lkSymbolic, false},
        {"move", jtMove, lkSymbolic, false},          {"copy", jtCopy, lkSymbolic, false},
        {"hard links", jtReplaceByLinks, lkHard, false},
        {"symbolic links", jtReplaceByLinks, lkSymbolic, false},
        {"shortcuts", jtReplaceByLinks, lkShortcut, false},
    };
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.what);
        qbtest::Sandbox box;
        const QString w = box.work();
        const QString sentinel = box.outside() + "/sentinel.txt";
        Groups g(true);
        const QString latin = P(QFile::encodeName(w) + "/d/caf\xe9");
        const QString latinCopy = P(QFile::encodeName(w) + "/e/caf\xe9 \xff");
        struct Pair {
            QString master, copy;
        } pairs[] = {
            {w + "/d/plain", w + "/e/plain"}, {latin, latinCopy},
            {w + "/d/fifo", w + "/e/fifo"},   {w + "/d/locked", w + "/e/locked"},
            {w + "/d/out", w + "/e/out"},     {w + "/d/loop", w + "/e/loop"},
        };
        char seed = 1;
        for (const Pair &pr : pairs) {
            Put(pr.master, Data(3000 + seed, seed));
            Put(pr.copy, Data(3000 + seed, seed));
            g.Group({pr.master, pr.copy});
            ++seed;
        }
        // After the scan: a copy became a FIFO, one lost every permission, one became a link to
        // a file outside the tree, one a link loop.
        platform::DeleteFileNoFollow(w + "/e/fifo");
        MakeFifo(w + "/e/fifo");
        ::chmod(platform::NameToBytes(w + "/e/locked").constData(), 0);
        platform::DeleteFileNoFollow(w + "/e/out");
        MakeLink(sentinel, w + "/e/out");
        platform::DeleteFileNoFollow(w + "/e/loop");
        MakeLink(w + "/e/loop2", w + "/e/loop");
        MakeLink(w + "/e/loop", w + "/e/loop2");
        // The sentinel's link in the tree and the loop are watched so that a job that writes
        // through them is seen.
        TJobParams p = g.Params(g.AllButFirst());
        p.ToRecycleBin = k.trash;
        p.LinkKind = k.link;
        const QString dest = w + "/dest";
        QDir().mkpath(dest);
        p.DestPath = dest;
        std::vector<TJobEntry> entries;
        const int rc = qbtest::RunInChild(
            [&] {
                TJobTh::RunInline(k.type, p, &entries);
                return 0;
            },
            60);
        ASSERT_EQ(rc, 0) << "the job blocked or crashed";
        // The child did the work; the parent checks the disk.
        seed = 1;
        for (const Pair &pr : pairs) {
            EXPECT_EQ(Content(pr.master), Data(3000 + seed, seed)) << pr.master.toStdString();
            ++seed;
        }
        EXPECT_TRUE(box.SentinelsIntact());
        // The FIFO is never opened or moved into the Trash and never copied.
        platform::FileFacts f;
        if (k.type != jtMove) {
            EXPECT_EQ(platform::GetFileFacts(w + "/e/fifo", f, false), 0u);
        }
        EXPECT_FALSE(Exists(dest + "/fifo"));
        switch (k.type) {
        case jtDeleteFiles:
            EXPECT_FALSE(Exists(w + "/e/plain"));
            EXPECT_FALSE(Exists(latinCopy));
            EXPECT_FALSE(Exists(w + "/e/out")); // the link alone went
            break;
        case jtMove:
            EXPECT_FALSE(Exists(w + "/e/plain"));
            EXPECT_EQ(Content(dest + "/plain"), Data(3001, 1));
            EXPECT_TRUE(Exists(dest + "/" + latinCopy.mid(latinCopy.lastIndexOf('/') + 1)));
            EXPECT_TRUE(Exists(w + "/e/fifo")); // refused
            break;
        case jtCopy:
            EXPECT_EQ(Content(w + "/e/plain"), Data(3001, 1));
            EXPECT_EQ(Content(dest + "/plain"), Data(3001, 1));
            EXPECT_EQ(Content(dest + "/out"), QByteArray("keep me")); // read, never changed
            break;
        case jtReplaceByLinks:
            if (k.link == lkShortcut) {
                EXPECT_FALSE(Exists(w + "/e/plain"));
                EXPECT_TRUE(Exists(w + "/e/plain.desktop"));
            } else {
                ASSERT_EQ(platform::GetFileFacts(w + "/e/plain", f, false), 0u);
                EXPECT_EQ(f.isLink, k.link == lkSymbolic);
                EXPECT_EQ(Content(w + "/e/plain"), Data(3001, 1));
            }
            // Links, loops and FIFOs are not files that a link could replace.
            EXPECT_EQ(platform::GetFileFacts(w + "/e/out", f, false), 0u);
            EXPECT_TRUE(f.isLink);
            break;
        default: break;
        }
        // Nothing was left under a temporary name.
        EXPECT_FALSE(Exists(w + "/e/plain.TMP_LINK_QBK"));
    }
}

TEST(FileJob, MovesAndCopiesNeverOverwrite) {
    qbtest::Sandbox box;
    const QString w = box.work();
    Groups g(true);
    Put(w + "/x1/a.jpg", Data(100, 1));
    Put(w + "/x2/a.jpg", Data(100, 1));
    Put(w + "/x3/a.jpg", Data(100, 1));
    Put(w + "/dest/a.jpg", "already there");
    g.Group({w + "/x1/a.jpg", w + "/x2/a.jpg", w + "/x3/a.jpg"});
    TJobParams p = g.Params(g.AllButFirst());
    p.DestPath = w + "/dest";
    std::vector<TJobEntry> entries;
    TJobTh::RunInline(jtCopy, p, &entries);
    EXPECT_EQ(Content(w + "/dest/a.jpg"), QByteArray("already there"));
    EXPECT_EQ(Content(w + "/dest/a (2).jpg"), Data(100, 1));
    EXPECT_EQ(Content(w + "/dest/a (3).jpg"), Data(100, 1));
    TJobTh::RunInline(jtMove, p, &entries);
    EXPECT_EQ(Content(w + "/dest/a.jpg"), QByteArray("already there"));
    EXPECT_EQ(Content(w + "/dest/a (4).jpg"), Data(100, 1));
    EXPECT_EQ(Content(w + "/dest/a (5).jpg"), Data(100, 1));
    EXPECT_FALSE(Exists(w + "/x2/a.jpg"));
    EXPECT_EQ(State(g.Rows()[0]->At(1)), 4);
    EXPECT_EQ(entries[0].NewPath, w + "/dest/a (4).jpg");
    // A move to the storage folder rebuilds the source folder below it.
    Put(w + "/y/sub/b.txt", Data(10, 2));
    Put(w + "/y/b.txt", Data(10, 2));
    g.Group({w + "/y/b.txt", w + "/y/sub/b.txt"});
    TJobParams s = g.Params({g.Rows()[1]->At(1)});
    s.DestPath = w + "/store";
    s.ToStorageFolder = true;
    TJobTh::RunInline(jtMove, s);
    EXPECT_EQ(Content(w + "/store" + w + "/y/sub/b.txt"), Data(10, 2));
}

TEST(FileJob, EveryLinkKindReachesTheMasterBeforeTheCopyGoes) {
    for (eLinkKind kind : {lkHard, lkSymbolic, lkShortcut}) {
        SCOPED_TRACE(int(kind));
        qbtest::Sandbox box;
        const QString w = box.work();
        Groups g(true);
        Put(w + "/m", Data(9000, 5));
        Put(w + "/c", Data(9000, 5));
        Put(w + "/gone-master", Data(800, 6));
        Put(w + "/c2", Data(800, 6));
        Put(w + "/c.TMP_LINK_QBK", "a leftover of that name");
        g.Group({w + "/m", w + "/c"});
        nsScan::TGroupItems *second = g.Group({w + "/gone-master", w + "/c2"});
        second->At(0)->Link->State = 3; // the master was deleted in the view
        TJobParams p = g.Params({g.Rows()[0]->At(1), second->At(1), g.Rows()[0]->At(0)});
        p.LinkKind = kind;
        std::vector<TJobEntry> entries;
        const TJobCounters c = TJobTh::RunInline(jtReplaceByLinks, p, &entries);
        // The leftover temporary name blocks the rename: nothing is replaced, the copy stays.
        EXPECT_EQ(Content(w + "/c.TMP_LINK_QBK"), QByteArray("a leftover of that name"));
        EXPECT_EQ(Content(w + "/c"), Data(9000, 5));
        EXPECT_EQ(State(g.Rows()[0]->At(1)), 1);
        platform::DeleteFileNoFollow(w + "/c.TMP_LINK_QBK");
        g.Rows()[0]->At(1)->Link->State = 0;
        // A master that is gone from the view, and the master itself, are refused.
        EXPECT_EQ(Code(second->At(1)), jobcode::kNoMaster);
        EXPECT_EQ(Code(g.Rows()[0]->At(0)), jobcode::kNoMaster);
        EXPECT_EQ(Content(w + "/c2"), Data(800, 6));
        EXPECT_EQ(c.BytesFreed, 0u);

        TJobParams p2 = g.Params({g.Rows()[0]->At(1)});
        p2.LinkKind = kind;
        const TJobCounters c2 = TJobTh::RunInline(jtReplaceByLinks, p2, &entries);
        EXPECT_EQ(State(g.Rows()[0]->At(1)), 0) << JobResultText(Code(g.Rows()[0]->At(1))).toStdString();
        platform::FileFacts mf, lf;
        ASSERT_EQ(platform::GetFileFacts(w + "/m", mf, false), 0u);
        switch (kind) {
        case lkHard:
            ASSERT_EQ(platform::GetFileFacts(w + "/c", lf, false), 0u);
            EXPECT_EQ(lf.inode, mf.inode);
            EXPECT_EQ(mf.links, 2u);
            break;
        case lkSymbolic:
            ASSERT_EQ(platform::GetFileFacts(w + "/c", lf, false), 0u);
            EXPECT_TRUE(lf.isLink);
            ASSERT_EQ(platform::GetFileFacts(w + "/c", lf, true), 0u);
            EXPECT_EQ(lf.inode, mf.inode);
            EXPECT_EQ(g.Rows()[0]->At(1)->LinkTarget()->Path, w + "/m");
            break;
        case lkShortcut:
            EXPECT_FALSE(Exists(w + "/c"));
            EXPECT_TRUE(Content(w + "/c.desktop").contains("Type=Link"));
            break;
        }
        EXPECT_EQ(c2.BytesFreed, 9000u);
        EXPECT_FALSE(Exists(w + "/c.TMP_LINK_QBK"));
        EXPECT_EQ(Content(w + "/m"), Data(9000, 5));
    }
}

TEST(FileJob, DeleteFoldersRefusesFoldersHoldingFilesThatMustStay) {
    qbtest::Sandbox box;
    const QString w = box.work();
    Groups g(true);
    Put(w + "/keep/a", Data(500, 1));
    Put(w + "/dup1/a", Data(500, 1));
    Put(w + "/dup1/extra.txt", "not scanned");
    Put(w + "/mixed/b", Data(600, 2));
    Put(w + "/mixed/b2", Data(600, 2));
    Put(w + "/only/c", Data(700, 3));
    Put(w + "/only2/c", Data(700, 3));
    g.Group({w + "/keep/a", w + "/dup1/a"});
    nsScan::TGroupItems *mixed = g.Group({w + "/mixed/b", w + "/mixed/b2"});
    nsScan::TGroupItems *only = g.Group({w + "/only/c", w + "/only2/c"});
    TJobParams p = g.Params({g.Rows()[0]->At(1), mixed->At(1), only->At(0), only->At(1)});
    p.ToRecycleBin = true;
    TJobTh::RunInline(jtDeleteDirItem, p);
    EXPECT_FALSE(Exists(w + "/dup1"));
    EXPECT_TRUE(Exists(w + "/keep/a"));
    // The unmarked b stays, so its folder stays; c's group would lose every copy.
    EXPECT_TRUE(Exists(w + "/mixed/b2"));
    EXPECT_EQ(Code(mixed->At(1)), jobcode::kFolderRefused);
    EXPECT_TRUE(Exists(w + "/only/c"));
    EXPECT_TRUE(Exists(w + "/only2/c"));
    // The home folder and the file-system root are never taken.
    EXPECT_EQ(jobcode::kFolderRefused, [&] {
        Groups h(true);
        const QString home = platform::HomeFolder();
        Put(home + "/qb-home-copy", Data(50, 4));
        Put(w + "/home-copy", Data(50, 4));
        nsScan::TGroupItems *hg = h.Group({w + "/home-copy", home + "/qb-home-copy"});
        TJobParams hp = h.Params({hg->At(1)});
        TJobTh::RunInline(jtDeleteDirItem, hp);
        const uint16_t code = Code(hg->At(1));
        platform::DeleteFileNoFollow(home + "/qb-home-copy");
        return code;
    }());
}

TEST(FileJob, EmptyFolderJobCountsWhatItRemoved) {
    qbtest::Sandbox box;
    const QString w = box.work();
    QDir().mkpath(w + "/a/b/c");
    QDir().mkpath(w + "/a/d");
    Put(w + "/a/file", "x");
    TJobParams p;
    p.Folders = {w + "/a"};
    EXPECT_EQ(TJobTh::RunInline(jtDeleteEmptyDir, p).FoldersDeleted, 3);
    EXPECT_TRUE(Exists(w + "/a/file"));
}

TEST(FileJob, TargetsStayBelowTheDestination) {
    const QString line1 = "..";
    const QString line2 = "a/../../b";
    const QString line3 = QString("x") + QChar(0) + "y/\x01z";
    struct Case {
        const char *what;
        QString dest, folder, name;
        bool storage;
        const QString *line;
        QString expected;
    } cases[] = {
        {"plain", "/d", "/src", "n.jpg", false, nullptr, "/d/n.jpg"},
        {"trailing slash", "/d/", "/src", "n.jpg", false, nullptr, "/d/n.jpg"},
        {"storage mirrors the source", "/d", "/src/a", "n", true, nullptr, "/d/src/a/n"},
        {"line dot-dot", "/d", "/s", "n", false, &line1, "/d/_/n"},
        {"line climbing", "/d", "/s", "n", false, &line2, "/d/a/_/_/b/n"},
        {"NUL and control characters", "/d", "/s", "n", false, &line3, "/d/xy/z/n"},
        {"relative destination", "d", "/s", "n", false, nullptr, ""},
        {"empty destination", "", "/s", "n", false, nullptr, ""},
        {"name dot-dot", "/d", "/s", "..", false, nullptr, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MakeJobTargetPath(c.dest, c.folder, c.name, c.storage, c.line), c.expected)
            << c.what;
}

TEST(FileJob, BodiesWriteTheirBeginAndEndRecords) {
    qbtest::Sandbox box;
    const QString w = box.work();
    Groups g(true);
    Put(w + "/m", Data(10, 1));
    Put(w + "/c", Data(10, 1));
    g.Group({w + "/m", w + "/c"});
    struct Case {
        eJobType type;
        const char *begin, *end, *dumpStart;
    } cases[] = {
        {jtCopy, "Files copy Begin", "Files copy End", "Num items:1. To "},
        {jtReplaceByLinks, "ReplaceByLinks Begin", "ReplaceByLinks End", "Num items:1\r\n"},
        {jtMove, "Files move Begin", "Files move End", "Num items:1. To "},
    };
    for (const Case &c : cases) {
        QStringList records;
        TJobParams p = g.Params({g.Rows()[0]->At(1)});
        p.DestPath = w + "/dest";
        p.LinkKind = lkHard;
        p.LogTap = [&](const QString &, const QString &d, const QString &dump) {
            records << d + '|' + dump;
        };
        TJobTh::RunInline(c.type, p);
        ASSERT_GE(records.size(), 2);
        EXPECT_TRUE(records.front().startsWith(QString(c.begin) + '|' + c.dumpStart))
            << records.front().toStdString();
        EXPECT_TRUE(records.front().endsWith(w + "/c\r\n"));
        EXPECT_EQ(records.back(), QString(c.end) + '|');
    }
}

// A file system of its own for the cross-device move and the full disk: a small tmpfs mounted
// inside the test's tree (root only), unmounted at the end.
TEST(FileJob, CrossDeviceMoveVerifiesAndAFullDiskLosesNothing) {
    qbtest::Sandbox box;
    const QString w = box.work();
    const QString mnt = w + "/small";
    QDir().mkpath(mnt);
    if (::mount("qbtest", platform::NameToBytes(mnt).constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << strerror(errno);
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{platform::NameToBytes(mnt)};
    Groups g(true);
    Put(w + "/m", Data(20000, 1));
    Put(w + "/small-copy", Data(20000, 1));
    Put(w + "/m2", Data(200000, 2));
    Put(w + "/big-copy", Data(200000, 2));
    g.Group({w + "/m", w + "/small-copy"});
    g.Group({w + "/m2", w + "/big-copy"});
    TJobParams p = g.Params(g.AllButFirst());
    p.DestPath = mnt + "/in";
    std::vector<TJobEntry> entries;
    TJobTh::RunInline(jtMove, p, &entries);
    EXPECT_EQ(Content(mnt + "/in/small-copy"), Data(20000, 1));
    EXPECT_FALSE(Exists(w + "/small-copy"));
    EXPECT_EQ(State(g.Rows()[0]->At(1)), 4);
    // Too big for the disk: the source stays whole and nothing half-written is left behind.
    EXPECT_EQ(Content(w + "/big-copy"), Data(200000, 2));
    EXPECT_EQ(State(g.Rows()[1]->At(1)), 1);
    EXPECT_EQ(Code(g.Rows()[1]->At(1)), 112u);
    EXPECT_EQ(QDir(mnt + "/in").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"small-copy"});
    // Copies onto the full disk fail the same way.
    g.Rows()[1]->At(1)->Link->State = 0;
    TJobTh::RunInline(jtCopy, g.Params({g.Rows()[1]->At(1)}), &entries);
    EXPECT_EQ(Code(g.Rows()[1]->At(1)), jobcode::kUnsafeTarget); // no destination: refused
    TJobParams cp = g.Params({g.Rows()[1]->At(1)});
    cp.DestPath = mnt;
    TJobTh::RunInline(jtCopy, cp, &entries);
    EXPECT_EQ(Code(g.Rows()[1]->At(1)), 112u);
    EXPECT_FALSE(Exists(mnt + "/big-copy"));
    // A hard link cannot cross file systems.
    Put(w + "/m3", Data(3000, 3));
    ::mkdir(platform::NameToBytes(mnt + "/l").constData(), 0755);
    Put(mnt + "/l/c3", Data(3000, 3));
    nsScan::TGroupItems *x = g.Group({w + "/m3", mnt + "/l/c3"});
    TJobParams hp = g.Params({x->At(1)});
    hp.LinkKind = lkHard;
    TJobTh::RunInline(jtReplaceByLinks, hp);
    EXPECT_EQ(Content(mnt + "/l/c3"), Data(3000, 3));
    EXPECT_EQ(Code(x->At(1)), 17u);
}

// A bind mount shows one file under two paths: deleting the "copy" would delete the master.
TEST(FileJob, ABindMountedCopyIsTheKeptFileItself) {
    qbtest::Sandbox box;
    const QString w = box.work();
    Put(w + "/real/f", Data(4000, 8));
    QDir().mkpath(w + "/view");
    if (::mount(platform::NameToBytes(w + "/real").constData(),
                platform::NameToBytes(w + "/view").constData(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount here (needs root): " << strerror(errno);
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{platform::NameToBytes(w + "/view")};
    for (eJobType type : {jtDeleteFiles, jtReplaceByLinks}) {
        Groups g(true);
        nsScan::TGroupItems *grp = g.Group({w + "/real/f", w + "/view/f"});
        TJobParams p = g.Params({grp->At(1)});
        p.LinkKind = lkHard;
        TJobTh::RunInline(type, p);
        EXPECT_EQ(Content(w + "/real/f"), Data(4000, 8));
        EXPECT_TRUE(Code(grp->At(1)) == jobcode::kSameFile || Code(grp->At(1)) == jobcode::kLastCopy)
            << Code(grp->At(1));
    }
}

} // namespace filejobtest
