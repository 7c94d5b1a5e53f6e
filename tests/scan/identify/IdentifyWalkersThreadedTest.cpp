// Several threads walking one disk find what one thread finds, in the same order and with the
// same kinds, over trees with links (to files, to folders, dangling, looping), hidden folders,
// pipes, folders that cannot be read and folders wider than one slice of the walk; and none of
// the walking threads runs above the priority of the thread that started the walk.
#include "scan/identify/IdentifyThread.h"

#include "support/Sandbox.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>

using namespace identify;

namespace walkers_test {

void WriteSized(const QString &path, qsizetype size) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

int NiceOfCallingThread() {
    return ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
}

// Takes files from several threads at once; the pools' order is CommitFile's. Each line holds
// the path, the kind, the size and the facts the pools rely on.
class WalkHost : public IdentifyHost {
public:
    bool PreparesConcurrently() const override { return true; }
    void AddFile(int32_t kind, int32_t, const FoundFile &file) override {
        order.append(Line(kind, file));
    }
    void *PrepareFile(int32_t kind, int32_t, const FoundFile &file) override {
        const int nice = NiceOfCallingThread();
        int seen = lowestNice.load();
        while (nice < seen && !lowestNice.compare_exchange_weak(seen, nice)) {
        }
        return new QString(Line(kind, file));
    }
    void CommitFile(int32_t, int32_t, void *p) override {
        std::unique_ptr<QString> line(static_cast<QString *>(p));
        order.append(*line);
    }
    // Pictures and songs by extension, whatever its case; ".skip" is excluded from every mode.
    void FileType(const QString &ext, int8_t &excluded, int8_t &kind) override {
        excluded = ext == u".skip" ? 3 : 0;
        kind = ext == u".jpg" ? 1 : ext == u".mp3" ? 3 : 0;
    }
    void Log(uint32_t, const QString &, const QString &description, const QString &,
             int32_t) override {
        std::lock_guard<std::mutex> lock(mutex);
        logs.append(description);
    }
    static QString Line(int32_t kind, const FoundFile &f) {
        return QStringLiteral("%1 kind %2 size %3 link %4 inode %5 hidden %6")
            .arg(f.FullName())
            .arg(kind)
            .arg(f.Size)
            .arg(f.LinkTarget)
            .arg(f.Facts.inode)
            .arg((f.Facts.attributes & platform::FA_HIDDEN) != 0);
    }
    QStringList order;
    std::atomic<int> lowestNice{1000};
    std::mutex mutex;
    QStringList logs;
};

struct Walk {
    IdentifyResult result;
    QStringList order;
    int lowestNice = 1000;
};

Walk RunWalk(const IdentifyParams &params, const QString &root) {
    WalkHost host;
    Walk w;
    w.result = RunIdentification(params, {ScanPath{root, true}}, {}, 1, nullptr, &host);
    w.order = host.order;
    w.lowestNice = host.lowestNice.load();
    return w;
}

// The tree: a folder wider than a slice whose names change extension and case from file to
// file, nested folders, a hidden folder, pipes beside files, and links of every kind.
void MakeTree(const qbtest::Sandbox &box, const QString &root) {
    const char *exts[] = {".txt", ".JPG", ".jpg", ".Mp3", ".skip", "", ".jpg.txt"};
    for (int i = 0; i < 600; ++i)
        WriteSized(root + QStringLiteral("/wide/f%1%2").arg(i).arg(exts[i % 7]), 1 + i % 9);
    for (int d = 0; d < 5; ++d)
        for (int f = 0; f < 4; ++f)
            WriteSized(root + QStringLiteral("/d%1/e/f%2.jpg").arg(d).arg(f), 10 + f);
    WriteSized(root + "/top.txt", 7);
    WriteSized(root + "/.hid/inside.txt", 3);
    WriteSized(root + "/.dotfile", 2);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/wide/pipe").constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/d1/e/pipe.jpg").constData(), 0600), 0);
    ASSERT_EQ(platform::CreateSymLink(root + "/top.txt", root + "/d2/to-file.txt"), 0u);
    ASSERT_EQ(platform::CreateSymLink(root + "/d0", root + "/d3/to-folder"), 0u);
    ASSERT_EQ(platform::CreateSymLink(root + "/missing", root + "/d3/dangling.txt"), 0u);
    ASSERT_EQ(platform::CreateSymLink(root, root + "/d4/loop"), 0u);
    ASSERT_EQ(platform::CreateSymLink(box.outside(), root + "/d4/out"), 0u);
}

} // namespace walkers_test

using namespace walkers_test;

TEST(IdentifyWalkersThreaded, SeveralThreadsFindWhatOneFinds) {
    qbtest::Sandbox box;
    box.AddSentinel("kept.txt", "sentinel");
    const QString root = box.work() + "/tree";
    MakeTree(box, root);
    const int startNice = NiceOfCallingThread();
    struct Case {
        const char *name;
        bool follow, hidden;
        int8_t sizeMode;
    };
    const Case cases[] = {
        {"defaults", false, false, 0},
        {"links followed", true, false, 0},
        {"hidden folders and files", false, true, 0},
        {"all, sizes 3..9 only", true, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IdentifyParams p;
        p.FollowJunctionPoints = c.follow;
        p.ScanHiddenFolders = p.ScanHiddenFiles = c.hidden;
        p.FilterFileSizeMode = c.sizeMode;
        p.FilterFileSizeMin = 3;
        p.FilterFileSizeMax = 9;
        p.WalkThreads = 1;
        const Walk one = RunWalk(p, root);
        p.WalkThreads = 8;
        const Walk many = RunWalk(p, root);
        ASSERT_EQ(many.result.MostWalkers, 8);
        EXPECT_EQ(many.order, one.order);
        EXPECT_EQ(many.result.FilesFound, one.result.FilesFound);
        EXPECT_EQ(many.result.FoldersDone, one.result.FoldersDone);
        EXPECT_EQ(many.result.FoldersSkipped, one.result.FoldersSkipped);
        // What the pools received: no pipe, no excluded type, hidden names only when asked
        // for, links to folders walked only when followed, a link to a file as its target.
        const QString all = many.order.join('\n');
        EXPECT_FALSE(all.contains("pipe"));
        EXPECT_FALSE(all.contains(".skip"));
        EXPECT_FALSE(all.contains("dangling"));
        if (c.sizeMode == 0) {
            EXPECT_EQ(all.contains("/.hid/"), c.hidden);
            EXPECT_EQ(all.contains("/.dotfile"), c.hidden);
            EXPECT_EQ(all.contains("/d3/to-folder/e/f0.jpg"), c.follow);
            EXPECT_EQ(all.contains("/d4/out/kept.txt"), c.follow);
            EXPECT_TRUE(all.contains("/d2/to-file.txt kind 0 size 7 link " + root + "/top.txt"));
        } else {
            for (const QString &line : many.order) {
                const int size = line.section(" size ", 1).section(' ', 0, 0).toInt();
                EXPECT_TRUE(size >= 3 && size <= 9) << line.toStdString();
            }
        }
        if (c.sizeMode == 0 && !c.follow && !c.hidden) {
            // The wide files less the 86 excluded ones, 20 nested, the top file, the file link.
            EXPECT_EQ(many.order.size(), 600 - 86 + 20 + 2);
        }
        // The walkers run at the starting thread's priority or below it, never above.
        EXPECT_GE(many.lowestNice, startNice);
    }
    EXPECT_TRUE(box.SentinelsIntact());
}

// The media modes route each file by its extension's card: a walker that kept the answer for
// the extension before must ask again for the next one, whatever the case of the letters.
TEST(IdentifyWalkersThreaded, KindsFollowEachFilesOwnExtension) {
    qbtest::Sandbox box;
    const QString root = box.work() + "/media";
    const char *exts[] = {".jpg", ".JPG", ".mp3", ".jpg", ".txt", ".MP3", ".Jpg"};
    for (int i = 0; i < 700; ++i)
        WriteSized(root + QStringLiteral("/m%1/f%2%3").arg(i % 3).arg(i).arg(exts[i % 7]), 20000);
    for (const int32_t walkers : {1, 8}) {
        SCOPED_TRACE(walkers);
        IdentifyParams p;
        p.CriteriaMode = 1;
        p.KindEnabled[0] = false;
        p.KindEnabled[1] = p.KindEnabled[3] = true;
        p.WalkThreads = walkers;
        const Walk w = RunWalk(p, root);
        int pictures = 0, songs = 0;
        for (const QString &line : w.order) {
            const QString ext = line.section(' ', 0, 0).section('.', -1).toLower();
            const int kind = line.section(' ', 2, 2).toInt();
            EXPECT_EQ(kind, ext == "jpg" ? 1 : 3) << line.toStdString();
            (kind == 1 ? pictures : songs)++;
        }
        EXPECT_EQ(pictures, 400);
        EXPECT_EQ(songs, 200);
    }
}

// A folder that cannot be read is skipped and counted alike by one thread and by several.
// Run as an unprivileged user in a child when the tests run as root (root reads every folder).
TEST(IdentifyWalkers, UnreadableFoldersAreSkippedAlike) {
    qbtest::Sandbox box;
    const QString root = box.work() + "/locked";
    for (int i = 0; i < 40; ++i) WriteSized(root + QStringLiteral("/open%1/f%2").arg(i % 4).arg(i), 5);
    WriteSized(root + "/shut/inner/secret.txt", 5);
    WriteSized(root + "/open1/shut2/secret2.txt", 5);
    const QByteArray shut[] = {QFile::encodeName(root + "/shut"),
                               QFile::encodeName(root + "/open1/shut2")};
    for (const QByteArray &path : shut) ASSERT_EQ(::chmod(path.constData(), 0), 0);
    const int code = qbtest::RunInChild(
        [&] {
            if (::geteuid() == 0) {
                // The sandbox's own folders down to the tree open to the unprivileged user; the
                // system's folders above the sandbox are left as they are.
                const QString top = qbtest::SandboxRoot();
                for (QString p = root; p.startsWith(top); p = QFileInfo(p).path()) {
                    ::chmod(QFile::encodeName(p).constData(), 0755);
                    if (p == top) break;
                }
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 10;
                if (::access(QFile::encodeName(root).constData(), R_OK | X_OK) != 0) return 20;
            }
            IdentifyParams p;
            p.WalkThreads = 1;
            const Walk one = RunWalk(p, root);
            p.WalkThreads = 8;
            const Walk many = RunWalk(p, root);
            if (one.result.FoldersSkipped != 2) return 11;
            if (many.result.FoldersSkipped != 2) return 12;
            if (many.order != one.order || one.order.size() != 40) return 13;
            if (one.order.join('\n').contains("secret")) return 14;
            return 0;
        },
        60);
    for (const QByteArray &path : shut) ::chmod(path.constData(), 0755);
    if (code == 20) GTEST_SKIP() << "the sandbox is out of an unprivileged user's reach";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(box.SentinelsIntact());
}
