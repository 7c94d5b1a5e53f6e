// The real program killed (SIGKILL) at random moments of its unattended runs, exports with
// cross-device moves and with deletes to the Trash, copies, link jobs started from the result
// grid's menu, and a batch rename killed inside one of its cycles; after the next start nothing
// of the killed runs is left in the user's folders: no hidden temporary file of an export, a
// copy or a move, no Trash entry whose file never moved in, no file under a rename's or a link
// job's temporary name, and no name missing. The developer tool's file jobs, killed in their
// steps, are put right the same way by the next start of the program or of the tool. Files of
// the same names that the program did not make stay, and so do files that journals planted or
// damaged name but cannot vouch for.
#include "platform/FileNames.h"
#include "platform/TempJournal.h"
#include "support/ChangedBytes.h"
#include "support/ProgramHome.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <functional>
#include <map>
#include <unistd.h>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace killedruns {

using qbtest::ProgramEnvironment;

void Put(const QString &path, const QByteArray &data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// Names the program gives what it keeps only for a moment.
bool IsLeftoverName(const QString &name) {
    static const QRegularExpression re(
        QStringLiteral("^(\\.~qb.*\\.tmp|\\..*\\.qbmove|\\..*\\.qbcopy|\\.qbrename-.*|"
                       ".*\\.TMP_LINK_QBK|\\..*\\.qbaside)$"));
    return re.match(name).hasMatch();
}

// Temporary files below the roots, and Trash entries without their file; the paths in except
// are files of those names that the program never made.
QStringList Leftovers(const QStringList &roots, const QString &trash, const QStringList &except) {
    QStringList found;
    for (const QString &root : roots) {
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (IsLeftoverName(it.fileName()) && !except.contains(path)) found << path;
        }
    }
    for (const QString &info :
         QDir(trash + "/info").entryList({"*.trashinfo"}, QDir::Files | QDir::Hidden)) {
        const QString path = trash + "/info/" + info;
        const QString file = trash + "/files/" + info.left(info.lastIndexOf('.'));
        struct stat st;
        if (::lstat(platform::NameToBytes(file).constData(), &st) != 0 && !except.contains(path))
            found << path;
    }
    return found;
}

struct TRun {
    bool killed = false;
    int exitCode = -1;
    qint64 ms = 0;
};

// Starts the program and kills it after killAfterMs (never with a negative time), or, with a
// job sign, that many ms after the sign first holds (the job's first file on its way).
TRun RunProgram(const QString &home, const QStringList &args, qint64 killAfterMs,
                const std::function<bool()> &jobSign = {},
                const std::map<QString, QString> &testHooks = {}) {
    TRun r;
    QProcess p;
    QProcessEnvironment env = ProgramEnvironment(home);
    for (const auto &[key, value] : testHooks) env.insert(key, value);
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(qbtest::BuiltProgram(testHooks.empty() ? "quellbrook" : "quellbrook_testhooks"), args);
    if (!p.waitForStarted(30000)) return r;
    qint64 killAt = jobSign ? -1 : killAfterMs;
    while (p.state() == QProcess::Running && clock.elapsed() < 120000) {
        if (jobSign && killAt < 0 && killAfterMs >= 0 && jobSign())
            killAt = clock.elapsed() + killAfterMs;
        if (killAt >= 0 && clock.elapsed() >= killAt) {
            ::kill(pid_t(p.processId()), SIGKILL);
            r.killed = true;
            break;
        }
        p.waitForFinished(jobSign ? 1 : 5);
    }
    p.waitForFinished(30000);
    r.ms = clock.elapsed();
    if (!r.killed) r.exitCode = p.exitCode();
    return r;
}

qsizetype Entries(const QString &folder) {
    return QDir(folder)
        .entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
}

// The program started with nothing to do: once the journals of the runs that are gone have been
// read, it is asked to close as a user would.
// Returns how long the start took to read them (ms from the process's start).
qint64 NextStart(const QString &home) {
    const QString journals = home + "/.local/share/Quellbrook/Journal";
    QProcess p;
    p.setProcessEnvironment(ProgramEnvironment(home));
    QElapsedTimer clock;
    clock.start();
    p.start(qbtest::BuiltProgram("quellbrook"), {});
    if (!p.waitForStarted(30000)) {
        ADD_FAILURE() << "the program did not start";
        return -1;
    }
    const QString own = QString::number(p.processId()) + '-';
    // Polled without the event loop: the lanes of a test call this from their own threads.
    bool read = false;
    for (int i = 0; i < 6000 && !read && p.state() == QProcess::Running; ++i) {
        read = true;
        for (const QString &name : QDir(journals).entryList({"*.journal"}, QDir::Files))
            if (!name.startsWith(own)) read = false;
        if (!read) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const qint64 ms = clock.elapsed();
    // A moment more for the window to be there, so the request closes it.
    p.waitForFinished(1500);
    ::kill(pid_t(p.processId()), SIGTERM);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_TRUE(read) << "the journals of the killed runs are still there";
    return ms;
}

class KilledRuns : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFile::exists(qbtest::BuiltProgram("quellbrook")) ||
            !QFile::exists(qbtest::BuiltProgram("qbtool")))
            GTEST_SKIP() << "program not built";
        home_ = box_.file("home");
        trash_ = home_ + "/.local/share/Trash";
    }
    void SaveProfile(const QString &name, const QString &folder) {
        QProcess tool;
        tool.setProcessEnvironment(ProgramEnvironment(home_));
        tool.start(qbtest::BuiltProgram("qbtool"),
                   {"profile", "save", name, folder, "--mode", "identical"});
        ASSERT_TRUE(tool.waitForFinished(60000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }
    qbtest::TempDir box_;
    QString home_, trash_;
};

// One user's folders, killed runs and next start; several run side by side, so that 30 kills
// fit in a minute.
struct TLane {
    QString home, trash, src, out, moved, copied;
    QStringList strangers;
    int killed = 0, leftBehind = 0, groups = 150;
    QStringList failures;

    static QByteArray Content(int g) {
        return QByteArray::number(g) + QByteArray(48 * 1024, char('a' + g % 26));
    }
    QString Group(int g) const { return src + QStringLiteral("/g%1").arg(g, 3, 10, QChar('0')); }
    // Groups of two copies; every file has a name of its own, so the Trash never runs short of
    // names over the runs. The files a finished run moved or copied go (the test's own
    // folder); hidden ones stay.
    void Restore() const {
        for (int g = 0; g < groups; ++g)
            for (const char *c : {"a", "b"}) {
                const QString path =
                    Group(g) +
                    QStringLiteral("/%1%2.bin").arg(QLatin1String(c)).arg(g, 3, 10, QChar('0'));
                if (!QFile::exists(path)) Put(path, Content(g));
            }
        for (const QString &target : {moved, copied}) {
            QDirIterator it(target, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) QFile::remove(it.next());
        }
    }
    QStringList Leftovers() const {
        return killedruns::Leftovers({src, out, moved, copied}, trash, strangers);
    }

    void Run(int kills, unsigned seed) {
        const QStringList modes[3] = {
            {"Profile=Kill", "AutoStart=yes", "Export0=" + out + "/e.json",
             "Export1=" + out + "/e.xml", "SelectCol=all-1", "MoveSel=" + moved, "AutoClose=yes"},
            {"Profile=Kill", "AutoStart=yes", "Export0=" + out + "/e.json", "SelectCol=all-1",
             "RecycleBin=yes", "DeleteSel=yes", "AutoClose=yes"},
            {"Profile=Kill", "AutoStart=yes", "SelectCol=all-1", "CopySel=" + copied,
             "AutoClose=yes"}};
        // How long a whole run takes, so the kills fall in its later part, where the exports,
        // the copies, the moves and the Trash job are.
        qint64 whole[3];
        for (int m = 0; m < 3; ++m) {
            Restore();
            const TRun run = RunProgram(home, modes[m], -1);
            if (run.killed || run.exitCode != 0)
                failures << QStringLiteral("whole run %1 ended with %2").arg(m).arg(run.exitCode);
            whole[m] = run.ms;
        }
        if (!Leftovers().isEmpty()) failures << "a whole run left " + Leftovers().join(' ');
        std::mt19937 random(seed);
        for (int i = 0; i < kills; ++i) {
            Restore();
            const int m = i % 3;
            TRun run;
            if (i % 2 == 0) {
                // At a random time of the run's later part, exports included.
                std::uniform_int_distribution<qint64> at(whole[m] * 2 / 5, whole[m] * 9 / 10);
                run = RunProgram(home, modes[m], at(random));
            } else {
                // Inside the job: soon after its first file is on its way.
                const QString target = m == 0 ? moved : m == 1 ? trash + "/info" : copied;
                const qsizetype before = Entries(target);
                run =
                    RunProgram(home, modes[m], std::uniform_int_distribution<qint64>(0, 60)(random),
                               [target, before] { return Entries(target) > before; });
            }
            killed += run.killed;
            // What this kill left; the next run's start puts it right.
            leftBehind += int(Leftovers().size());
            // A copy under its own name is whole.
            QDirIterator it(copied, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (qbtest::ReadFile(path) != Content(it.fileName().mid(1, 3).toInt()))
                    failures << "a cut copy: " + path;
            }
        }
        NextStart(home);
    }
};

TEST_F(KilledRuns, ExportsCopiesMovesAndTrashJobsLeaveNothingBehindAfterTheNextStart) {
    // Moves to another file system go through a part file beside the target.
    QTemporaryDir shm(QStringLiteral("/dev/shm/qbkill-XXXXXX"));
    struct stat a, b;
    const bool crossDevice = shm.isValid() && ::stat("/dev/shm", &b) == 0 &&
                             ::stat(platform::NameToBytes(box_.path()).constData(), &a) == 0 &&
                             a.st_dev != b.st_dev;
    qbtest::TempDir outside;
    Put(outside.file(".~qb3-1.tmp"), "outside");
    std::vector<TLane> lanes(3);
    for (size_t l = 0; l < lanes.size(); ++l) {
        TLane &lane = lanes[l];
        const QString root = box_.file(QStringLiteral("lane%1").arg(l));
        lane.home = root + "/home";
        lane.trash = lane.home + "/.local/share/Trash";
        lane.src = root + "/src";
        lane.out = root + "/out";
        lane.moved =
            (crossDevice ? shm.path() + QStringLiteral("/lane%1").arg(l) : root) + "/moved";
        lane.copied = root + "/copied";
        for (const QString &d : {lane.src, lane.out, lane.moved, lane.copied}) QDir().mkpath(d);
        lane.Restore();
        home_ = lane.home;
        SaveProfile("Kill", lane.src);
        // Files of the program's patterns that it never made: they stay.
        lane.strangers = {lane.Group(0) + "/.~qb1-0.tmp", lane.out + "/.~qb2-5.tmp",
                          lane.moved + "/.stranger.bin.qbmove", lane.copied + "/.x.bin.qbcopy",
                          lane.trash + "/info/stranger.trashinfo"};
        for (const QString &s : lane.strangers) Put(s, "not the program's");
    }
    if (HasFatalFailure()) return;
    std::vector<std::thread> threads;
    for (size_t l = 0; l < lanes.size(); ++l)
        threads.emplace_back([&lanes, l] { lanes[l].Run(10, 20261213u + unsigned(l)); });
    for (std::thread &t : threads) t.join();

    int killed = 0, leftBehind = 0;
    for (const TLane &lane : lanes) {
        EXPECT_TRUE(lane.failures.isEmpty()) << lane.failures.join('\n').left(3000).toStdString();
        killed += lane.killed;
        leftBehind += lane.leftBehind;
        EXPECT_TRUE(lane.Leftovers().isEmpty()) << lane.Leftovers().join('\n').toStdString();
        for (const QString &s : lane.strangers)
            EXPECT_EQ(qbtest::ReadFile(s), "not the program's") << s.toStdString();
        // Each group still has a copy in its folder: no step took both.
        for (int g = 0; g < lane.groups; ++g)
            EXPECT_FALSE(QDir(lane.Group(g)).entryList({"*.bin"}, QDir::Files).isEmpty()) << g;
    }
    std::printf("killed %d runs of 30; %d leftovers found after the kills\n", killed, leftBehind);
    EXPECT_GE(killed, 15);
    EXPECT_GT(leftBehind, 0) << "no kill fell into an export, a move or a Trash job";
    EXPECT_EQ(qbtest::ReadFile(outside.file(".~qb3-1.tmp")), "outside");
}

TEST_F(KilledRuns, ABatchRenameKilledInsideACycleIsFinishedAtTheNextStart) {
    // 1 -> 2 -> 3 -> 1, and 4 -> 5 -> 4: every name is taken by another file of the batch, so
    // one file of each cycle goes through a temporary name.
    const QString folder = box_.file("names");
    const std::vector<int> moves = {2, 3, 1, 5, 4};
    for (size_t k = 1; k <= moves.size(); ++k)
        Put(folder + '/' + QString::number(k), "content of " + QByteArray::number(int(k)));
    QByteArray plan;
    for (int target : moves) plan += QByteArray::number(target) + '\n';
    Put(box_.file("plan"), plan);
    qbtest::TempDir outside;
    Put(outside.file(".qbrename-1.tmp"), "outside");

    QProcess p;
    QProcessEnvironment env = ProgramEnvironment(home_);
    env.insert("QB_TEST_RENAME_KILL", folder);
    env.insert("QB_TEST_RENAME_PLAN", box_.file("plan"));
    p.setProcessEnvironment(env);
    p.start(qbtest::BuiltProgram("quellbrook_testhooks"), {});
    ASSERT_TRUE(p.waitForStarted(30000));
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitStatus(), QProcess::CrashExit) << p.readAllStandardError().toStdString();
    const QStringList afterKill = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    ASSERT_FALSE(afterKill.filter(QRegularExpression("^\\.qbrename-.*\\.tmp$")).isEmpty())
        << afterKill.join(' ').toStdString();

    NextStart(home_);
    std::map<QString, QByteArray> files;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        files[name] = qbtest::ReadFile(folder + '/' + name);
    // The cycle that was open is finished; the files it had not reached keep their old names
    // (the run ended at the kill), so each content is under its old or its new name.
    ASSERT_EQ(files.size(), moves.size());
    for (size_t k = 1; k <= moves.size(); ++k) {
        const QByteArray content = "content of " + QByteArray::number(int(k));
        const QString oldName = QString::number(k), newName = QString::number(moves[k - 1]);
        EXPECT_TRUE(files[oldName] == content || files[newName] == content) << k;
    }
    // The first cycle, where the kill came, is finished: its files are under their new names.
    for (size_t k = 1; k <= 3; ++k)
        EXPECT_EQ(files[QString::number(moves[k - 1])], "content of " + QByteArray::number(int(k)));
    EXPECT_EQ(qbtest::ReadFile(outside.file(".qbrename-1.tmp")), "outside");
}

// One kind of link job, started from the result grid's menu and killed in it again and again;
// each kill is followed by a plain start of the program, after which every name is back.
struct TLinkLane {
    QString kind, home, src, sign;
    // Many small files: most of the job's time goes to the steps between the rename and the
    // link's check, where a kill leaves a copy under its temporary name.
    int groups = 1200, killed = 0, caught = 0;
    qint64 jobMs = 0;
    QStringList failures;

    static QByteArray Content(int g) {
        return QByteArray::number(g) + QByteArray(500, char('a' + g % 26));
    }
    QString Name(int g, char c) const {
        return src + QStringLiteral("/g%1/%2%3.bin").arg(g / 100).arg(QChar(c)).arg(g, 4, 10, QChar('0'));
    }
    void Restore() const {
        QDir(src).removeRecursively();
        for (int g = 0; g < groups; ++g)
            for (char c : {'a', 'b'}) Put(Name(g, c), Content(g));
        QFile::remove(sign);
    }
    QStringList Temps() const {
        QStringList found;
        QDirIterator it(src, {"*.TMP_LINK_QBK"}, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) found << it.next();
        return found;
    }
    static bool Present(const QString &path) {
        struct stat st;
        return ::lstat(platform::NameToBytes(path).constData(), &st) == 0;
    }
    static ino_t Inode(const QString &path) {
        struct stat st;
        return ::lstat(platform::NameToBytes(path).constData(), &st) == 0 ? st.st_ino : 0;
    }
    // Groups whose copy is a link or a shortcut to the other file.
    int Linked() const {
        int n = 0;
        for (int g = 0; g < groups; ++g) {
            const QString a = Name(g, 'a'), b = Name(g, 'b');
            if (QFileInfo(a).isSymLink() || QFileInfo(b).isSymLink() ||
                Present(a + ".desktop") || Present(b + ".desktop") ||
                (Inode(a) != 0 && Inode(a) == Inode(b)))
                ++n;
        }
        return n;
    }
    // Every name of the tree is there (a shortcut stands for its file), and each content can
    // be read under one of its names.
    void ExpectNames(const QString &where) {
        for (int g = 0; g < groups; ++g) {
            bool whole = false;
            for (char c : {'a', 'b'}) {
                const QString name = Name(g, c);
                if (!Present(name) && !(kind == "shortcut" && Present(name + ".desktop")))
                    failures << where + ": missing " + name;
                if (Present(name) && qbtest::ReadFile(name) == Content(g)) whole = true;
            }
            if (!whole) failures << where + QStringLiteral(": group %1 has no whole copy").arg(g);
        }
        if (!Temps().isEmpty()) failures << where + ": left " + Temps().join(' ');
    }

    void Run(int kills, unsigned seed) {
        const QStringList args = {"Profile=Links", "AutoStart=yes", "SelectCol=all-1"};
        const std::map<QString, QString> hooks = {{"QB_TEST_LINK_JOB", kind},
                                                  {"QB_TEST_LINK_JOB_SIGN", sign}};
        // A whole job first: when, after it was asked for, it works on the files, and what it
        // makes.
        Restore();
        QElapsedTimer job;
        qint64 begin = -1, end = -1;
        RunProgram(
            home, args, 0,
            [&] {
                if (!QFile::exists(sign)) return false;
                if (!job.isValid()) job.start();
                const int linked = Linked();
                if (begin < 0 && (linked > 0 || !Temps().isEmpty())) begin = job.elapsed();
                if (linked < groups) return false;
                end = job.elapsed();
                return true;
            },
            hooks);
        jobMs = end;
        if (Linked() != groups || begin < 0) {
            failures << QStringLiteral("the whole %1 job linked %2 of %3 groups")
                            .arg(kind)
                            .arg(Linked())
                            .arg(groups);
            return;
        }
        NextStart(home);
        ExpectNames("whole job");
        std::mt19937 random(seed);
        for (int i = 0; i < kills; ++i) {
            Restore();
            const qint64 at = std::uniform_int_distribution<qint64>(begin, end)(random);
            const TRun run = RunProgram(
                home, args, at, [this] { return QFile::exists(sign); }, hooks);
            killed += run.killed;
            caught += Temps().isEmpty() ? 0 : 1;
            NextStart(home);
            ExpectNames(QStringLiteral("kill %1 after %2 ms").arg(i).arg(at));
        }
    }
};

TEST_F(KilledRuns, LinkJobsKilledInTheMiddleLeaveEveryNameAfterTheNextStart) {
    if (!QFile::exists(qbtest::BuiltProgram("quellbrook_testhooks")))
        GTEST_SKIP() << "test build of the program not built";
    std::vector<TLinkLane> lanes(3);
    const char *kinds[] = {"hard", "symbolic", "shortcut"};
    for (size_t l = 0; l < lanes.size(); ++l) {
        TLinkLane &lane = lanes[l];
        lane.kind = kinds[l];
        const QString root = box_.file(QStringLiteral("links%1").arg(l));
        lane.home = root + "/home";
        lane.src = root + "/src";
        lane.sign = root + "/job-started";
        lane.Restore();
        home_ = lane.home;
        SaveProfile("Links", lane.src);
    }
    if (HasFatalFailure()) return;
    qbtest::TempDir outside;
    Put(outside.file("x.bin.TMP_LINK_QBK"), "outside");
    std::vector<std::thread> threads;
    for (size_t l = 0; l < lanes.size(); ++l)
        threads.emplace_back([&lanes, l] { lanes[l].Run(5, 20261214u + unsigned(l)); });
    for (std::thread &t : threads) t.join();
    int caught = 0;
    for (const TLinkLane &lane : lanes) {
        EXPECT_TRUE(lane.failures.isEmpty())
            << lane.kind.toStdString() << ": " << lane.failures.join('\n').left(3000).toStdString();
        EXPECT_GE(lane.killed, 3) << lane.kind.toStdString();
        caught += lane.caught;
        std::printf("%s: job ended %lld ms after its start, killed %d, %d kills left copies "
                    "under temporary names\n",
                    qPrintable(lane.kind), qlonglong(lane.jobMs), lane.killed, lane.caught);
    }
    EXPECT_GT(caught, 0) << "no kill fell into a link job";
    EXPECT_EQ(qbtest::ReadFile(outside.file("x.bin.TMP_LINK_QBK")), "outside");
}

// A job killed right after its step moved a file (into the Trash, aside under its private
// name) and before it checked that the file is the one it compared: the next start puts back a
// file that is not that one, and any file still aside, so every name holds its file again.
// The other program of the test build replaces the file just before the Trash's step, so what
// arrives in the Trash is not the compared file.
TEST_F(KilledRuns, AFileMovedButNotYetCheckedIsBackAfterTheNextStart) {
    if (!QFile::exists(qbtest::BuiltProgram("quellbrook_testhooks")))
        GTEST_SKIP() << "test build of the program not built";
    QTemporaryDir shm(QStringLiteral("/dev/shm/qbkillaside-XXXXXX"));
    struct stat a, b;
    const bool otherDisk = shm.isValid() && ::stat("/dev/shm", &b) == 0 &&
                           ::stat(platform::NameToBytes(box_.path()).constData(), &a) == 0 &&
                           a.st_dev != b.st_dev;
    struct TCase {
        const char *what;
        QStringList args;
        QString change;
        QString root{}, home{}, src{}, dest{};
        QStringList afterKill{};
        int exit = 0;
    };
    std::vector<TCase> cases = {
        {"Trash", {"RecycleBin=yes", "DeleteSel=yes"}, "step=replace,moved=kill"},
        {"delete", {"DeleteSel=yes"}, "moved=kill"},
    };
    if (otherDisk)
        cases.push_back({"move to another disk", {"MoveSel=DEST"}, "moved=kill"});
    else
        std::printf("no second file system at /dev/shm: no move across disks\n");
    const QByteArray content = "the file of the group" + QByteArray(600, 'x');
    for (size_t c = 0; c < cases.size(); ++c) {
        TCase &k = cases[c];
        k.root = box_.file(QStringLiteral("aside%1").arg(c));
        k.home = k.root + "/home";
        k.src = k.root + "/src";
        k.dest = (otherDisk ? shm.path() : k.root) + QStringLiteral("/dest%1").arg(c);
        QDir().mkpath(k.dest);
        for (QString &arg : k.args) arg.replace("DEST", k.dest);
        Put(k.src + "/chg-a.bin", content);
        Put(k.src + "/chg-b.bin", content);
        // A copy outside the scan, under the same name: no job or start may touch it.
        Put(k.root + "/outside/chg-a.bin", content);
        home_ = k.home;
        SaveProfile("Aside", k.src);
    }
    if (HasFatalFailure()) return;
    std::vector<std::thread> threads;
    for (TCase &k : cases)
        threads.emplace_back([&k] {
            QProcess p;
            QProcessEnvironment env = ProgramEnvironment(k.home);
            env.insert("QB_TEST_CHANGE", k.change);
            env.insert("QB_TEST_CHANGE_MATCH", "chg");
            p.setProcessEnvironment(env);
            p.start(qbtest::BuiltProgram("quellbrook_testhooks"),
                    QStringList{"Profile=Aside", "AutoStart=yes", "SelectCol=all-1",
                                "AutoClose=yes"} +
                        k.args);
            if (!p.waitForFinished(120000)) p.kill(), p.waitForFinished(5000);
            k.exit = p.exitStatus() == QProcess::CrashExit ? -1 : p.exitCode();
            for (const QString &folder : {k.src, k.dest, k.home + "/.local/share/Trash/files"})
                for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                    k.afterKill << QDir(folder).dirName() + '/' + name;
            NextStart(k.home);
        });
    for (std::thread &t : threads) t.join();
    // The test build's new bytes for a file.
    auto changed = [&](const char *name) { return qbtest::ChangedBytes(name, content.size()); };
    for (const TCase &k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(k.exit, -1) << "the run was not killed";
        const QStringList after = k.afterKill;
        // What the kill left: the file in the Trash, or aside.
        const QString left = QString(k.what) == "Trash" ? "^files/chg-.\\.bin$"
                                                         : "^src/\\.chg-.\\.bin\\.qbaside$";
        EXPECT_EQ(after.filter(QRegularExpression(left)).size(), 1) << after.join(' ').toStdString();
        // After the next start: both names, each with a whole content, nothing of the job's own.
        const QByteArray x = qbtest::ReadFile(k.src + "/chg-a.bin"),
                         y = qbtest::ReadFile(k.src + "/chg-b.bin");
        EXPECT_TRUE(x == content || x == changed("chg-a.bin")) << x.left(40).constData();
        EXPECT_TRUE(y == content || y == changed("chg-b.bin")) << y.left(40).constData();
        if (QString(k.what) == "Trash") {
            EXPECT_TRUE(x != content || y != content) << "the replaced file is not back";
        }
        EXPECT_TRUE(Leftovers({k.src, k.dest}, k.home + "/.local/share/Trash", {}).isEmpty())
            << Leftovers({k.src, k.dest}, k.home + "/.local/share/Trash", {}).join(' ').toStdString();
        EXPECT_EQ(Entries(k.dest), 0);
        EXPECT_EQ(Entries(k.home + "/.local/share/Trash/files"), 0);
        EXPECT_EQ(Entries(k.home + "/.local/share/Trash/info"), 0);
        EXPECT_EQ(qbtest::ReadFile(k.root + "/outside/chg-a.bin"), content);
    }
}

// A link job whose copy cannot take its name back: another program put a file under the name
// while the link was being made, so no link could stand there. The copy stays under its
// temporary name, listed; once the user has moved the other file away, the next start gives the
// copy its name back.
TEST_F(KilledRuns, ACopyThatCouldNotTakeItsNameBackGetsItAtTheNextStart) {
    if (!QFile::exists(qbtest::BuiltProgram("quellbrook_testhooks")))
        GTEST_SKIP() << "test build of the program not built";
    const QString src = box_.file("occupied");
    const QByteArray content = "a copy" + QByteArray(700, 'c');
    Put(src + "/chg-a.bin", content);
    Put(src + "/chg-b.bin", content);
    // A copy outside the scan, under the same name: no job or start may touch it.
    const QString sentinel = box_.file("outside/chg-a.bin");
    Put(sentinel, content);
    SaveProfile("Occupied", src);
    if (HasFatalFailure()) return;
    QProcess p;
    QProcessEnvironment env = ProgramEnvironment(home_);
    env.insert("QB_TEST_LINK_JOB", "symbolic");
    env.insert("QB_TEST_LINK_JOB_CLOSE", "1");
    env.insert("QB_TEST_CHANGE", "moved=occupy");
    env.insert("QB_TEST_CHANGE_MATCH", "chg");
    p.setProcessEnvironment(env);
    p.start(qbtest::BuiltProgram("quellbrook_testhooks"),
            {"Profile=Occupied", "AutoStart=yes", "SelectCol=all-1"});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
    // The other program's file stands under the copy's name, the copy under its temporary one.
    const QStringList temps = QDir(src).entryList({"*.TMP_LINK_QBK"}, QDir::Files);
    ASSERT_EQ(temps.size(), 1) << QDir(src).entryList(QDir::Files).join(' ').toStdString() << err.toStdString();
    const QString name = src + '/' + temps[0].chopped(int(strlen(".TMP_LINK_QBK")));
    ASSERT_TRUE(qbtest::ReadFile(name).startsWith("occupied ")) << name.toStdString();
    EXPECT_EQ(qbtest::ReadFile(src + '/' + temps[0]), content);
    // The user moves the other file away; the next start puts the copy back.
    ASSERT_TRUE(QFile::rename(name, box_.file("moved away")));
    NextStart(home_);
    EXPECT_EQ(qbtest::ReadFile(name), content);
    EXPECT_TRUE(QDir(src).entryList({"*.TMP_LINK_QBK"}, QDir::Files).isEmpty());
    EXPECT_TRUE(qbtest::ReadFile(box_.file("moved away")).startsWith("occupied "));
    EXPECT_EQ(qbtest::ReadFile(sentinel), content);
}

QByteArray Hex(const QString &path) {
    return platform::NameToBytes(path).toHex();
}

// Journals the program did not write as it writes them (planted, damaged, left by a run that
// listed a file since replaced, grown huge): the next start changes no file they name that it
// cannot vouch for, and a huge one costs it no more than a moment.
TEST_F(KilledRuns, PlantedAndHugeJournalsChangeNoUserFileAndCostLittle) {
    if (!QFile::exists(qbtest::BuiltProgram("quellbrook_testhooks")))
        GTEST_SKIP() << "test build of the program not built";
    const QString journals = home_ + "/.local/share/Quellbrook/Journal";
    const QString trash = home_ + "/.local/share/Trash";
    const QString user = box_.file("user");
    NextStart(home_); // the first start sets up the data folder
    // How long a start takes to read a small journal of a run that is gone.
    const QByteArray boot = qbtest::ReadFile("/proc/sys/kernel/random/boot_id").trimmed();
    Put(journals + "/999997-1.journal",
        "QBJ1 " + boot + "\n+1 T " + Hex(box_.file(".~qb1-0.tmp")) + '\n');
    const qint64 plain = NextStart(home_);

    // A batch rename killed inside its cycle 1 -> 2 -> 3 -> 1, right after its first step;
    // then the user replaced the file whose step would take the freed name.
    const QString names = box_.file("names");
    const std::vector<int> moves = {2, 3, 1};
    for (size_t k = 1; k <= moves.size(); ++k)
        Put(names + '/' + QString::number(k), "content of " + QByteArray::number(int(k)));
    Put(box_.file("plan"), "2\n3\n1\n");
    {
        QProcess p;
        QProcessEnvironment env = ProgramEnvironment(home_);
        env.insert("QB_TEST_RENAME_KILL", names);
        env.insert("QB_TEST_RENAME_PLAN", box_.file("plan"));
        p.setProcessEnvironment(env);
        p.start(qbtest::BuiltProgram("quellbrook_testhooks"), {});
        ASSERT_TRUE(p.waitForFinished(120000));
        ASSERT_EQ(p.exitStatus(), QProcess::CrashExit);
    }
    int freed = 0;
    for (size_t k = 1; k <= moves.size(); ++k)
        if (!QFile::exists(names + '/' + QString::number(k))) freed = int(k);
    ASSERT_GT(freed, 0);
    const int mover = int(std::find(moves.begin(), moves.end(), freed) - moves.begin()) + 1;
    const QString replaced = names + '/' + QString::number(mover);
    ASSERT_TRUE(QFile::rename(replaced, names + "/kept by the user"));
    Put(replaced, "imported after the kill");

    // A Trash entry the user made earlier, with its file; a file of the user's named like an
    // entry, outside any Trash; a copy under a link job's temporary name that the user changed.
    Put(trash + "/files/kept.jpg", "in the Trash");
    Put(trash + "/info/kept.jpg.trashinfo", "[Trash Info]\nPath=/somewhere/kept.jpg\n");
    Put(user + "/notes.trashinfo", "the user's notes");
    Put(user + "/photo.jpg.TMP_LINK_QBK", "changed since");
    Put(user + "/master.jpg", "the master");
    // What a killed run really left, for the start to put right: a .trashinfo whose file never
    // moved in.
    Put(trash + "/info/orphan.jpg.trashinfo", "[Trash Info]\nPath=/somewhere/orphan.jpg\n");
    QByteArray planted = "QBJ1 " + boot + '\n';
    planted += "+1 I " + Hex(trash + "/info/kept.jpg.trashinfo") + ' ' + Hex(user + "/kept.jpg") + '\n';
    planted += "+2 I " + Hex(user + "/notes.trashinfo") + ' ' + Hex(user + "/notes") + '\n';
    planted += "+3 I " + Hex(trash + "/info/../info/kept.jpg.trashinfo") + ' ' +
               Hex(trash + "/files/../files/gone.jpg") + '\n';
    planted += "+4 L " + Hex(user + "/photo.jpg.TMP_LINK_QBK") + ' ' + Hex(user + "/photo.jpg") +
               ' ' + Hex(user + "/master.jpg") + ' ' + Hex(user + "/photo.jpg") + " 68 " +
               QByteArray("1:2:3:4.5").toHex() + '\n';
    planted += "+5 I " + Hex(trash + "/info/orphan.jpg.trashinfo") + ' ' +
               Hex(trash + "/files/orphan.jpg") + '\n';
    Put(journals + "/999999-1.journal", planted);
    // 100 MB of entries in a folder that does not exist (which would be kept, and rewritten,
    // at every start).
    QByteArray huge = "QBJ1 " + boot + '\n';
    const QByteArray line = " T " + Hex("/nowhere/a folder that does not exist/.~qb1-0.tmp") + '\n';
    for (int id = 1; huge.size() < (100 << 20); ++id) huge += '+' + QByteArray::number(id) + line;
    Put(journals + "/999998-1.journal", huge);

    const qint64 withJournals = NextStart(home_);

    // The rename: the imported file kept its name, the file the user moved too; the file under
    // the temporary name came back; every content is there once.
    EXPECT_EQ(qbtest::ReadFile(replaced), "imported after the kill");
    EXPECT_EQ(qbtest::ReadFile(names + "/kept by the user"),
              "content of " + QByteArray::number(mover));
    QStringList contents;
    for (const QString &name : QDir(names).entryList(QDir::Files | QDir::Hidden))
        contents << QString::fromUtf8(qbtest::ReadFile(names + '/' + name));
    contents.sort();
    EXPECT_EQ(contents, QStringList({"content of 1", "content of 2", "content of 3",
                                     "imported after the kill"}));
    // The Trash and the user's files.
    EXPECT_EQ(qbtest::ReadFile(trash + "/info/kept.jpg.trashinfo"),
              "[Trash Info]\nPath=/somewhere/kept.jpg\n");
    EXPECT_EQ(qbtest::ReadFile(trash + "/files/kept.jpg"), "in the Trash");
    EXPECT_EQ(qbtest::ReadFile(user + "/notes.trashinfo"), "the user's notes");
    EXPECT_EQ(qbtest::ReadFile(user + "/photo.jpg.TMP_LINK_QBK"), "changed since");
    EXPECT_FALSE(QFileInfo::exists(user + "/photo.jpg"));
    EXPECT_FALSE(QFileInfo::exists(trash + "/info/orphan.jpg.trashinfo"));
    // The huge journal is set aside unread, whole, and the start took no longer for it.
    EXPECT_FALSE(QFileInfo::exists(journals + "/999998-1.journal"));
    EXPECT_EQ(QFileInfo(journals + "/999998-1.journal-aside").size(), huge.size());
    std::printf("start %lld ms, with the planted and huge journals %lld ms\n", qlonglong(plain),
                qlonglong(withJournals));
    // One start against another on a shared machine (or under a sanitizer) varies by more than a
    // second; reading the huge journal took tens of seconds.
    EXPECT_LT(withJournals, 2 * plain + 1000);
}

// A copy job's part file is its own: a file that another program puts under the same hidden
// name at the same moment is never removed by the job, and the copy is made all the same. The
// moment is the job's opening of the source: the kernel holds it (fanotify) while the test
// makes the part file.
TEST_F(KilledRuns, CopiesRemoveNoFileTheyDidNotMake) {
    const int fan = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (fan < 0) GTEST_SKIP() << "no fanotify permission events here (root needed)";
    const QString src = box_.file("copysrc"), dest = box_.file("copydest");
    QStringList names;
    for (int g = 0; g < 3; ++g)
        for (const char *c : {"a", "b"}) {
            names << QStringLiteral("%1%2.bin").arg(QLatin1String(c)).arg(g);
            Put(src + '/' + names.back(), QByteArray::number(g) + QByteArray(1000, 'x'));
        }
    QDir().mkpath(dest);
    SaveProfile("Copy", src);
    const QStringList args = {"Profile=Copy", "AutoStart=yes", "SelectCol=all-1",
                              "CopySel=" + dest, "AutoClose=yes"};
    // Which files the job copies.
    const int firstRun = RunProgram(home_, args, -1).exitCode;
    const QStringList copies = QDir(dest).entryList(QDir::Files);
    if (HasFatalFailure() || firstRun != 0 || copies.size() != 3) {
        ::close(fan);
        FAIL() << "the first copy ended with " << firstRun << ", " << copies.size() << " copies";
    }
    for (const QString &copy : copies) QFile::remove(dest + '/' + copy);

    for (const QString &name : names)
        EXPECT_EQ(::fanotify_mark(fan, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD,
                                  platform::NameToBytes(src + '/' + name).constData()),
                  0);
    // Each opening of a source: the other program makes the file of the copy's part name,
    // lets the opening go on, and removes its file a moment later.
    std::atomic<bool> stop{false};
    std::atomic<int> made{0}, vanished{0};
    std::thread other([&] {
        while (!stop.load()) {
            pollfd p{fan, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            ssize_t n = ::read(fan, buf, sizeof buf);
            for (auto *m = reinterpret_cast<fanotify_event_metadata *>(buf); n > 0 && FAN_EVENT_OK(m, n);
                 m = FAN_EVENT_NEXT(m, n)) {
                if (m->fd < 0) continue;
                char path[4096];
                const ssize_t len = ::readlink(("/proc/self/fd/" + std::to_string(m->fd)).c_str(),
                                               path, sizeof path);
                QByteArray part;
                if (len > 0) {
                    const QString name = QFileInfo(platform::NameFromBytes(path, len)).fileName();
                    if (copies.contains(name)) part = platform::NameToBytes(dest + "/." + name + ".qbcopy");
                }
                int fd = part.isEmpty() ? -1 : ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd >= 0) {
                    ::close(fd);
                    ++made;
                }
                fanotify_response answer{m->fd, FAN_ALLOW};
                (void)!::write(fan, &answer, sizeof answer);
                ::close(m->fd);
                if (fd >= 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    if (::unlink(part.constData()) != 0) ++vanished;
                }
            }
        }
    });
    const TRun run = RunProgram(home_, args, -1);
    stop = true;
    other.join();
    // Without its listener, the kernel lets every opening go on.
    ::close(fan);
    std::printf("the other program made %d files; %d vanished\n", made.load(), vanished.load());
    EXPECT_GT(made.load(), 0);
    EXPECT_EQ(vanished.load(), 0) << "the copy job removed files it did not make";
    EXPECT_EQ(run.exitCode, 0);
    for (const QString &copy : copies)
        EXPECT_EQ(qbtest::ReadFile(dest + '/' + copy), qbtest::ReadFile(src + '/' + copy))
            << copy.toStdString();
}

// A step of a job the kernel ends the developer tool at (seccomp): its first call of the system
// call nr, and with folderRelative only one whose first argument is a folder's descriptor (not
// AT_FDCWD: the Trash's move of a file, not a rename by path).
struct TKillAt {
    int nr;
    bool folderRelative = false;
};

// The developer tool run as a user runs it, ended by the kernel at the first of the steps, as a
// kill at that moment would end it. True when the kernel ended it so.
bool RunToolKilledAt(const QString &home, const QStringList &args, std::vector<TKillAt> steps) {
    // The filter is made here: the child between fork and exec only installs it (it may run on a
    // small stack of its own and must not allocate).
#if defined(__x86_64__)
    constexpr uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr uint32_t arch = AUDIT_ARCH_AARCH64;
#else
    constexpr uint32_t arch = 0;
#endif
    constexpr uint32_t cwd = uint32_t(AT_FDCWD);
    std::vector<sock_filter> code = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
    for (const TKillAt &step : steps) {
        code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        if (!step.folderRelative) {
            code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(step.nr), 0, 1));
            code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
            continue;
        }
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(step.nr), 0, 3));
        // The low half of the first argument (little-endian).
        code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, cwd, 1, 0));
        code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    }
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{uint16_t(code.size()), code.data()};
    QProcess tool;
    tool.setProcessEnvironment(ProgramEnvironment(home));
    tool.setChildProcessModifier([program] {
        // No core file of the kill in the test's folder.
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0)
            ::_exit(126);
    });
    tool.start(qbtest::BuiltProgram("qbtool"), args);
    if (!tool.waitForStarted(30000) || !tool.waitForFinished(120000)) return false;
    return tool.exitStatus() == QProcess::CrashExit;
}

// Runs the developer tool to its end; its exit code.
int RunTool(const QString &home, const QStringList &args, QByteArray *err = nullptr) {
    QProcess tool;
    tool.setProcessEnvironment(ProgramEnvironment(home));
    tool.start(qbtest::BuiltProgram("qbtool"), args);
    if (!tool.waitForStarted(30000) || !tool.waitForFinished(120000)) return -1;
    if (err) *err = tool.readAllStandardError();
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

// The developer tool's file jobs list what they leave under temporary names for a moment in the
// program's journal, as the program's do: killed in a symbolic link job right after a copy went
// under its temporary name, and in a Trash job right after the Trash entry was written, both
// leave every name back after the next start of the program, or of the tool itself.
TEST_F(KilledRuns, ToolJobsKilledInTheirStepsAreMadeRightByTheNextStartOfEither) {
    const QString src = box_.file("toolsrc");
    QDir().mkpath(box_.file("empty"));
    auto content = [](int g) { return QByteArray::number(g) + QByteArray(2000, char('a' + g)); };
    auto restore = [&] {
        QDir(src).removeRecursively();
        for (int g = 0; g < 4; ++g)
            for (const char *c : {"a", "b"})
                Put(src + QStringLiteral("/%1%2.bin").arg(QLatin1String(c)).arg(g), content(g));
    };
    // The names of the tree, each with its content; a symbolic link stands for its target.
    auto expectNames = [&](const QString &where) {
        SCOPED_TRACE(where.toStdString());
        QStringList names = QDir(src).entryList(QDir::Files | QDir::Hidden | QDir::System);
        names.sort();
        EXPECT_EQ(names.join(' ').toStdString(),
                  "a0.bin a1.bin a2.bin a3.bin b0.bin b1.bin b2.bin b3.bin");
        for (int g = 0; g < 4; ++g)
            for (const char *c : {"a", "b"}) {
                const QString name = src + QStringLiteral("/%1%2.bin").arg(QLatin1String(c)).arg(g);
                EXPECT_TRUE(qbtest::ReadFile(name) == content(g)) << name.toStdString();
            }
        EXPECT_TRUE(Leftovers({src}, trash_, {}).isEmpty())
            << Leftovers({src}, trash_, {}).join(' ').toStdString();
    };
    const QString journals = home_ + "/.local/share/Quellbrook/Journal";
    auto journalCount = [&] {
        return QDir(journals).entryList({"*.journal"}, QDir::Files).size();
    };
    const QStringList symlinkJob = {"scan", src, "--select", "all-1", "--job", "symlink"};
    const QStringList trashJob = {"scan", src, "--select", "all-1", "--job", "trash"};
    // Right after a copy went under its temporary name, and right after its Trash entry was
    // written.
    std::vector<TKillAt> atLink = {{SYS_symlinkat}}, atTrashMove = {{SYS_renameat2, true}};
#ifdef SYS_symlink
    atLink.push_back({SYS_symlink});
#endif
    auto linkTemps = [&] { return QDir(src).entryList({"*.TMP_LINK_QBK"}, QDir::Files).size(); };
    auto trashInfos = [&] {
        return QDir(trash_ + "/info").entryList({"*.trashinfo"}, QDir::Files).size();
    };
    // A Trash job killed, then a link job: the second run's start puts right what the first
    // left, and the program's start what the second left.
    restore();
    ASSERT_TRUE(RunToolKilledAt(home_, trashJob, atTrashMove));
    EXPECT_EQ(trashInfos(), 1);
    EXPECT_EQ(journalCount(), 1);
    ASSERT_TRUE(RunToolKilledAt(home_, symlinkJob, atLink));
    EXPECT_EQ(trashInfos(), 0) << "the tool's start";
    EXPECT_EQ(linkTemps(), 1);
    EXPECT_EQ(journalCount(), 1);
    NextStart(home_);
    expectNames("after the program's start");
    EXPECT_EQ(journalCount(), 0);
    // A link job killed, then the tool started with nothing to do.
    restore();
    ASSERT_TRUE(RunToolKilledAt(home_, symlinkJob, atLink));
    EXPECT_EQ(linkTemps(), 1);
    QByteArray err;
    EXPECT_EQ(RunTool(home_, {"scan", box_.file("empty"), "--select", "all-1", "--job", "trash"},
                      &err),
              0)
        << err.constData();
    EXPECT_TRUE(err.contains("what 1 interrupted run left was put right")) << err.constData();
    expectNames("after the tool's start");
    EXPECT_EQ(journalCount(), 0);
    // The whole jobs, not killed, still act and leave no journal behind.
    restore();
    EXPECT_EQ(RunTool(home_, symlinkJob), 0);
    EXPECT_EQ(QDir(src).entryList(QDir::System | QDir::Files).size(), 8);
    int links = 0;
    for (const QFileInfo &f : QDir(src).entryInfoList(QDir::System | QDir::Files))
        links += f.isSymLink();
    EXPECT_EQ(links, 4);
    EXPECT_EQ(journalCount(), 0);
}

// Entries that only a planted or damaged journal holds: a Trash entry in a folder of the user's
// that is only named like a Trash (a copy of an old home's Trash, a ".Trash-UID" or
// ".Trash/UID" that lies at no file system's top), and a temporary file named through "..",
// are left alone, while the orphan entry a killed run left in the real Trash goes. A dozen
// journals of 1.5 MB each are read no further than one start's budget (one of them): the rest
// are set aside unread.
TEST_F(KilledRuns, OnlyRealTrashesAndCleanPathsAreActedOnAndManyJournalsCostOneBudget) {
    const QString journals = home_ + "/.local/share/Quellbrook/Journal";
    const QString user = box_.file("user");
    const QByteArray boot = qbtest::ReadFile("/proc/sys/kernel/random/boot_id").trimmed();
    const QString uid = QString::number(::geteuid());
    // A start with a small journal, for the time a start takes here.
    Put(journals + "/999990-1.journal",
        "QBJ1 " + boot + "\n+1 T " + Hex(box_.file(".~qb1-0.tmp")) + '\n');
    const qint64 plain = NextStart(home_);

    struct Planted {
        QString kept, other; // a file that must stay, and its entry's second path
        char kind;
    };
    QDir().mkpath(user + "/.Trash");
    ASSERT_TRUE(QFile::setPermissions(user + "/.Trash", QFileDevice::ReadOwner |
                                                            QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner));
    ASSERT_EQ(::chmod(platform::NameToBytes(user + "/.Trash").constData(), 01777), 0);
    const std::vector<Planted> planted = {
        {user + "/Trash/info/diary.trashinfo", user + "/Trash/files/diary", 'I'},
        {user + "/.Trash-" + uid + "/info/old.trashinfo", user + "/.Trash-" + uid + "/files/old",
         'I'},
        {user + "/.Trash/" + uid + "/info/shared.trashinfo",
         user + "/.Trash/" + uid + "/files/shared", 'I'},
        {user + "/.photo.jpg.qbcopy", user + "/Documents/../.photo.jpg.qbcopy", 'T'},
    };
    QDir().mkpath(user + "/Documents");
    QByteArray text = "QBJ1 " + boot + '\n';
    int id = 0;
    for (const Planted &p : planted) {
        Put(p.kept, "the user's " + p.kept.toUtf8());
        // The folders of the entry's pair exist: nothing is out of reach.
        QDir().mkpath(QFileInfo(p.other).path());
        if (p.kind == 'I')
            text += "+" + QByteArray::number(++id) + " I " + Hex(p.kept) + ' ' + Hex(p.other) +
                    '\n';
        else
            text += "+" + QByteArray::number(++id) + " T " + Hex(p.other) + '\n';
    }
    // What a killed run really left: a .trashinfo in the home Trash whose file never moved in.
    QDir().mkpath(trash_ + "/files");
    Put(trash_ + "/info/orphan.jpg.trashinfo", "[Trash Info]\nPath=/somewhere/orphan.jpg\n");
    text += "+" + QByteArray::number(++id) + " I " + Hex(trash_ + "/info/orphan.jpg.trashinfo") +
            ' ' + Hex(trash_ + "/files/orphan.jpg") + '\n';
    Put(journals + "/999991-1.journal", text);
    // Twelve journals of 1.5 MB of entries (temporary files that are gone) of runs that are gone,
    // each of them within the start's budget, all of them together far beyond it.
    QByteArray big = "QBJ1 " + boot + '\n';
    const QByteArray line = " T " + Hex(user + "/Documents/.~qb1-0.tmp") + '\n';
    for (int n = 1; big.size() < (3 << 19); ++n) big += '+' + QByteArray::number(n) + line;
    for (int j = 0; j < 12; ++j) Put(journals + QStringLiteral("/%1-1.journal").arg(999800 + j), big);

    const qint64 withJournals = NextStart(home_);
    for (const Planted &p : planted)
        EXPECT_EQ(qbtest::ReadFile(p.kept).toStdString(), "the user's " + p.kept.toStdString());
    EXPECT_FALSE(QFileInfo::exists(trash_ + "/info/orphan.jpg.trashinfo"));
    const QStringList aside = QDir(journals).entryList({"*.journal-aside"}, QDir::Files);
    EXPECT_EQ(aside.size(), 11) << aside.join(' ').toStdString();
    for (const QString &name : aside) EXPECT_EQ(QFileInfo(journals + '/' + name).size(), big.size());
    std::printf("start %lld ms, with twelve journals of 1.5 MB %lld ms\n", qlonglong(plain),
                qlonglong(withJournals));
    EXPECT_LT(withJournals, 2 * plain + 1000);
}

} // namespace killedruns
