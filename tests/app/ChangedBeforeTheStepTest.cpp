// The real program's file jobs while another program changes a marked file at the worst moment:
// right after the job's comparison (or its check against the scan) read the file, or while the
// step moves it. The test build of the program does the change there (QB_TEST_CHANGE): new bytes
// of the same size renamed over the file, or written into it with its modification time put
// back. Whatever the job, the changed file keeps its name and its new bytes: it is not in the
// Trash, not deleted, not moved, not replaced by a link, and the run names it as left in place.
// The unchanged copies of the same run are acted on as usual, and nothing of the job's own is
// left behind.
#include "platform/FileNames.h"
#include "support/ChangedBytes.h"
#include "support/ProgramHome.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace changedbeforestep {

using qbtest::ProgramEnvironment;

QByteArray Original(int g) {
    return "group " + QByteArray::number(g) + ' ' + QByteArray(500, char('a' + g % 26));
}

bool Present(const QString &path) {
    struct stat st;
    return ::lstat(platform::NameToBytes(path).constData(), &st) == 0;
}

bool IsLink(const QString &path) {
    struct stat st;
    return ::lstat(platform::NameToBytes(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

ino_t Inode(const QString &path) {
    struct stat st;
    return ::lstat(platform::NameToBytes(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Every regular file below the folders, with its content.
std::map<QString, QByteArray> Files(const QStringList &folders) {
    std::map<QString, QByteArray> files;
    for (const QString &folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!QFileInfo(path).isSymLink()) files[path] = qbtest::ReadFile(path);
        }
    }
    return files;
}

enum eKind { kTrash, kDelete, kMove, kLinks };

// One run of the program over a tree of its own: groups of two copies, half of them in groups
// whose names hold "chg" (the files the other program changes).
struct TLane {
    // args: after "Profile=P AutoStart=yes SelectCol=all-1" ("DEST" stands for the
    // destination); change: QB_TEST_CHANGE; link: QB_TEST_LINK_JOB; destRoot: where the
    // destination lies when not beside the tree.
    TLane(const char *what, QStringList args, QString change, QString link, eKind kind,
          QString destRoot = {})
        : what(what), args(std::move(args)), change(std::move(change)), link(std::move(link)),
          kind(kind), dest(std::move(destRoot)) {}
    const char *what;
    QStringList args;
    QString change, link;
    eKind kind;
    QString root, home, tree, dest;
    static constexpr int kGroups = 6;
    int exitCode = -1;
    QString err;

    QString Name(int g, char c) const {
        return tree + QStringLiteral("/%1%2/%3%2%4.bin")
                          .arg(g % 2 ? "chg" : "ok")
                          .arg(g)
                          .arg(g % 2 ? "chg" : "ok")
                          .arg(QChar(c));
    }
    QString TrashFolder() const { return home + "/.local/share/Trash"; }
    // A copy of a grouped file outside the tree, under the same name: no job may touch it.
    QString Sentinel() const { return root + "/outside/ok0a.bin"; }

    void Prepare() {
        for (int g = 0; g < kGroups; ++g)
            for (char c : {'a', 'b'}) qbtest::WriteFile(Name(g, c), Original(g));
        qbtest::WriteFile(Sentinel(), Original(0));
        QDir().mkpath(home);
        QProcess tool;
        tool.setProcessEnvironment(ProgramEnvironment(home));
        tool.start(qbtest::BuiltProgram("qbtool"),
                   {"profile", "save", "P", tree, "--mode", "identical"});
        tool.waitForFinished(60000);
        if (tool.exitCode() != 0) err = "profile: " + tool.readAllStandardError();
    }

    void Run() {
        if (!err.isEmpty()) return;
        QProcess p;
        QProcessEnvironment env = ProgramEnvironment(home);
        env.insert("QB_TEST_CHANGE", change);
        env.insert("QB_TEST_CHANGE_MATCH", "chg");
        if (!link.isEmpty()) {
            env.insert("QB_TEST_LINK_JOB", link);
            env.insert("QB_TEST_LINK_JOB_CLOSE", "1");
        }
        p.setProcessEnvironment(env);
        p.start(qbtest::BuiltProgram("quellbrook_testhooks"),
                QStringList{"Profile=P", "AutoStart=yes", "SelectCol=all-1"} + args);
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished(5000);
            err = "the program did not end";
            return;
        }
        exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        err = QString::fromUtf8(p.readAllStandardError());
    }

    // What the run must have left.
    void Check() const {
        SCOPED_TRACE(what);
        ASSERT_NE(exitCode, -1) << err.toStdString();
        // Done what it could: the run ends as one that left marked files in place.
        if (kind != kLinks) {
            EXPECT_TRUE(exitCode == 0 || exitCode == 4) << exitCode << err.toStdString();
        }
        const std::map<QString, QByteArray> elsewhere = Files({TrashFolder(), dest});
        int changed = 0;
        for (int g = 0; g < kGroups; ++g) {
            const QString a = Name(g, 'a'), b = Name(g, 'b');
            if (g % 2) {
                // Both names stay; the marked one holds the other program's bytes, whole.
                for (const QString &name : {a, b}) {
                    EXPECT_TRUE(Present(name) && !IsLink(name)) << name.toStdString();
                    const QByteArray now = qbtest::ReadFile(name);
                    if (now == qbtest::ChangedBytes(platform::NameToBytes(QFileInfo(name).fileName()),
                                                   Original(g).size())) {
                        ++changed;
                    } else {
                        EXPECT_EQ(now, Original(g)) << name.toStdString();
                    }
                }
                if (kind == kLinks) {
                    EXPECT_NE(Inode(a), Inode(b)) << g;
                }
            } else {
                // The unchanged group: one copy stays, the other one was acted on.
                const bool aStays = qbtest::ReadFile(a) == Original(g) && !IsLink(a);
                const QString copy = aStays ? b : a;
                EXPECT_EQ(qbtest::ReadFile(aStays ? a : b), Original(g)) << g;
                switch (kind) {
                case kTrash:
                case kDelete:
                case kMove: EXPECT_FALSE(Present(copy)) << copy.toStdString(); break;
                case kLinks:
                    EXPECT_TRUE(IsLink(copy) || Inode(copy) == Inode(aStays ? a : b) ||
                                Present(copy + ".desktop"))
                        << copy.toStdString();
                    break;
                }
            }
        }
        EXPECT_EQ(changed, kGroups / 2) << "the other program changed no file";
        EXPECT_EQ(qbtest::ReadFile(Sentinel()), Original(0));
        // Nothing the other program wrote went to the Trash or the destination, and what went
        // there is the unchanged content.
        int arrived = 0;
        for (const auto &[path, content] : elsewhere) {
            if (path.startsWith(TrashFolder() + "/info/")) continue;
            EXPECT_TRUE(content.startsWith("group ")) << path.toStdString();
            ++arrived;
        }
        EXPECT_EQ(arrived, kind == kTrash || kind == kMove ? kGroups / 2 : 0);
        if (kind == kTrash) {
            EXPECT_EQ(QDir(TrashFolder() + "/info").entryList(QDir::Files | QDir::Hidden).size(),
                      kGroups / 2);
        }
        // No file under a name of the job's own, none under the other program's.
        static const QRegularExpression own(
            QStringLiteral("(\\.qbaside|\\.qbmove|\\.TMP_LINK_QBK|^\\.qbtest-change-.*)$"));
        for (const QString &folder : {tree, dest}) {
            QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                EXPECT_FALSE(own.match(it.fileName()).hasMatch()) << path.toStdString();
            }
        }
        // The run says that files stayed: the unattended run on standard error, the window in
        // its message after the job.
        EXPECT_TRUE(err.contains(kind == kLinks ? "Faults have been detected" : "left in place"))
            << err.toStdString();
    }
};

class ChangedBeforeTheStep : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFile::exists(qbtest::BuiltProgram("quellbrook_testhooks")) ||
            !QFile::exists(qbtest::BuiltProgram("qbtool")))
            GTEST_SKIP() << "test build of the program not built";
    }
    // Each lane in a folder of its own, all at once.
    void RunLanes(std::vector<TLane> &lanes) {
        for (size_t l = 0; l < lanes.size(); ++l) {
            TLane &lane = lanes[l];
            lane.root = box_.file(QStringLiteral("lane%1").arg(l));
            lane.home = lane.root + "/home";
            lane.tree = lane.root + "/tree";
            if (lane.dest.isEmpty())
                lane.dest = lane.root + "/dest";
            else
                lane.dest += QStringLiteral("/lane%1").arg(l);
            QDir().mkpath(lane.dest);
            for (QString &arg : lane.args) arg.replace("DEST", lane.dest);
            lane.Prepare();
        }
        std::vector<std::thread> threads;
        for (TLane &lane : lanes) threads.emplace_back([&lane] { lane.Run(); });
        for (std::thread &t : threads) t.join();
        for (const TLane &lane : lanes) lane.Check();
    }
    qbtest::TempDir box_;
};

TEST_F(ChangedBeforeTheStep, TheTrashAndTheDeleteTakeOnlyTheFileTheyCompared) {
    const QStringList trash = {"RecycleBin=yes", "DeleteSel=yes", "AutoClose=yes"};
    const QStringList erase = {"DeleteSel=yes", "AutoClose=yes"};
    std::vector<TLane> lanes = {
        {"Trash, written into after the comparison", trash, "compared=rewrite", {}, kTrash},
        {"Trash, replaced while it moves", trash, "step=replace", {}, kTrash},
        {"delete, replaced after the comparison", erase, "compared=replace", {}, kDelete},
        {"delete, replaced while it moves", erase, "step=replace", {}, kDelete},
    };
    RunLanes(lanes);
}

TEST_F(ChangedBeforeTheStep, MovesTakeOnlyTheFileTheyChecked) {
    const QStringList move = {"MoveSel=DEST", "AutoClose=yes"};
    std::vector<TLane> lanes = {
        {"move, written into after the check", move, "compared=rewrite", {}, kMove},
        {"move, replaced while it moves", move, "step=replace", {}, kMove},
    };
    // Another file system: the move copies, compares and then removes the source.
    QTemporaryDir shm(QStringLiteral("/dev/shm/qbchanged-XXXXXX"));
    struct stat a, b;
    if (shm.isValid() && ::stat("/dev/shm", &b) == 0 &&
        ::stat(platform::NameToBytes(box_.path()).constData(), &a) == 0 && a.st_dev != b.st_dev) {
        lanes.push_back({"move to another disk, replaced after the comparison",
                         move,
                         "compared=replace",
                         {},
                         kMove,
                         shm.path()});
        lanes.push_back({"move to another disk, replaced while it goes aside",
                         move,
                         "step=replace",
                         {},
                         kMove,
                         shm.path()});
    } else {
        std::printf("no second file system at /dev/shm: moves within one only\n");
    }
    RunLanes(lanes);
}

TEST_F(ChangedBeforeTheStep, LinksReplaceOnlyTheFileTheyCompared) {
    std::vector<TLane> lanes = {
        {"hard links, written into after the comparison", {}, "compared=rewrite", "hard", kLinks},
        {"symbolic links, replaced while it moves", {}, "step=replace", "symbolic", kLinks},
        {"shortcuts, replaced after the comparison", {}, "compared=replace", "shortcut", kLinks},
    };
    RunLanes(lanes);
}

} // namespace changedbeforestep
