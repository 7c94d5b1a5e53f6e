// The real program killed (SIGKILL) at random moments of its unattended runs, exports with
// cross-device moves and with deletes to the Trash, copies, and a batch rename killed inside one
// of its cycles; after the next start nothing of the killed runs is left in the user's folders:
// no hidden temporary file of an export, a copy or a move, no Trash entry whose file never moved in, no
// file under a rename's temporary name. Files of the same names that the program did not make
// stay.
#include "platform/FileNames.h"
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

#include <csignal>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace killedruns {

QProcessEnvironment ProgramEnvironment(const QString &home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("QT_SCALE_FACTOR");
    for (const QString &key : env.keys())
        if (key.startsWith("QB_TEST_")) env.remove(key);
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    // A session of its own: the program's single-instance lock lives there, and the lanes of a
    // test run side by side.
    const QString runtime = home + "/.run";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", runtime);
    return env;
}

void Put(const QString &path, const QByteArray &data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// Names the program gives what it keeps only for a moment.
bool IsLeftoverName(const QString &name) {
    static const QRegularExpression re(
        QStringLiteral("^(\\.~qb.*\\.tmp|\\..*\\.qbmove|\\..*\\.qbcopy|\\.qbrename-.*)$"));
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
                const std::function<bool()> &jobSign = {}) {
    TRun r;
    QProcess p;
    p.setProcessEnvironment(ProgramEnvironment(home));
    QElapsedTimer clock;
    clock.start();
    p.start(qbtest::BuiltProgram("quellbrook"), args);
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
void NextStart(const QString &home) {
    const QString journals = home + "/.local/share/Quellbrook/Journal";
    QProcess p;
    p.setProcessEnvironment(ProgramEnvironment(home));
    p.start(qbtest::BuiltProgram("quellbrook"), {});
    ASSERT_TRUE(p.waitForStarted(30000));
    const QString own = QString::number(p.processId()) + '-';
    // Polled without the event loop: the lanes of a test call this from their own threads.
    bool read = false;
    for (int i = 0; i < 6000 && !read && p.state() == QProcess::Running; ++i) {
        read = true;
        for (const QString &name : QDir(journals).entryList({"*.journal"}, QDir::Files))
            if (!name.startsWith(own)) read = false;
        if (!read) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A moment more for the window to be there, so the request closes it.
    p.waitForFinished(1500);
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_TRUE(read) << "the journals of the killed runs are still there";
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

} // namespace killedruns
