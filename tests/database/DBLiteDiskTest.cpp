// The table files on the disk: a full file system (a small tmpfs) gives error results instead of
// killing the process, a restore or backup killed at any moment leaves one whole set of tables,
// a failed backup keeps the previous one, remains of killed copies go at the next start, and a
// link in a table's place is never followed.
#include "database/DBLiteDatabase.h"
#include "database/DBLiteDesc.h"
#include "database/DBLiteTableSet.h"

#include "core/ExceptionEx.h"
#include "core/LogReader.h"
#include "core/Logs.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "support/Sandbox.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <cstring>
#include <random>
#include <sys/stat.h>

namespace {

const char *const kDiskVar = "QB_DBLITE_SMALL_DISK";
const char *const kSetVar = "QB_DBLITE_SET_DIR";
const char *const kTables[] = {"TA", "TF", "TISH", "TVSH", "TASH", "TM"};

TDBLiteKey128 Key(uint64_t lo) {
    TDBLiteKey128 k;
    k.Lo = lo;
    k.Hi = 0;
    return k;
}

// Inserts rows keyed from..to into a TF table until one is refused or throws (thrown receives
// the exception's text); the number written.
uint64_t FillTF(TDBLiteTable &tf, uint64_t from, uint64_t to, QString *thrown = nullptr) {
    uint64_t written = 0;
    tf.BeginWrite();
    try {
        for (uint64_t k = from; k <= to; ++k) {
            uint8_t row[120] = {};
            std::memcpy(row, &k, 8);
            if (!tf.InsertRow(row, 120, false)) break;
            ++written;
        }
    } catch (const ExceptionEx &e) {
        if (thrown) *thrown = e.Description;
    }
    tf.EndWrite();
    return written;
}

// Writes a file in dir until the file system refuses more; returns its path.
QString FillDisk(const QString &dir) {
    const QString path = dir + "/filler";
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'f');
    while (f.write(block) == block.size() && f.flush()) {
    }
    f.close();
    return path;
}

std::vector<QString> LogRecords(const QString &dir) {
    QByteArray bytes;
    QString error;
    EXPECT_TRUE(ReadLogBytes(dir + "/Logs.zip", bytes, error)) << error.toStdString();
    std::vector<QString> out;
    for (const TLogRecordText &r : ParseLog(bytes).Records) out.push_back(r.Text);
    return out;
}

bool Has(const std::vector<QString> &records, const QString &part) {
    for (const QString &r : records)
        if (r.contains(part)) return true;
    return false;
}

// Runs this test program's childTest inside a private mount namespace in which a tmpfs of
// sizeKiB is mounted on dir. Skips when this machine gives no such namespace (not root).
void RunOnSmallDisk(const QString &dir, int sizeKiB, const char *childTest) {
    QString unshare;
    if (platform::ResolveProgram("unshare", &unshare) != platform::ProcessStatus::Exited)
        GTEST_SKIP() << "needs unshare";
    platform::ProcessOptions o;
    o.program = unshare;
    o.args << "--mount"
           << "--propagation"
           << "private"
           << "sh"
           << "-c"
           << "mount -t tmpfs -o size=\"$1\" tmpfs \"$2\" || exit 99; exec \"$3\" \"$4\""
           << "sh" << QString::number(sizeKiB) + "k" << dir
           << QCoreApplication::applicationFilePath()
           << QStringLiteral("--gtest_filter=") + childTest;
    o.environment << QLatin1String(kDiskVar) + '=' + dir;
    o.timeoutMs = 120000;
    const platform::ProcessResult r = platform::RunProcess(o);
    if (r.status != platform::ProcessStatus::Exited || r.exitCode == 99 ||
        r.stdErr.contains("unshare failed"))
        GTEST_SKIP() << "no private mount namespace or tmpfs mount here: "
                     << r.stdErr.toStdString();
    EXPECT_EQ(r.exitCode, 0) << r.stdOut.toStdString() << r.stdErr.toStdString();
    EXPECT_TRUE(r.stdOut.contains("[  PASSED  ] 1 test")) << r.stdOut.toStdString();
}

} // namespace

// ---- A full file system ----

// Runs only as the child of the test below, on a 600 KiB tmpfs.
TEST(DBLiteSmallDiskChild, FullDiskGivesErrorResults) {
    const QString disk = qEnvironmentVariable(kDiskVar);
    if (disk.isEmpty()) GTEST_SKIP() << "child of DBLiteSmallDisk only";
    QDir().mkpath(disk + "/work/DB");
    QDir().mkpath(disk + "/log");
    gLogs = new TLogs(3, false, disk + "/log");
    const QString filler = FillDisk(disk);

    // With no block left: creating a table is refused and leaves no file behind.
    {
        auto tf = MakeCacheTable(disk + "/work/DB", "TF");
        EXPECT_NE(tf->CreateTable(true), oeSuccess);
        EXPECT_FALSE(QFileInfo::exists(tf->GetTableFilePath()));
    }
    // The start-up's opening of the database (it creates TA first) reports the failure.
    {
        TDBLiteDatabase db(disk + "/work/DB");
        EXPECT_NE(db.Open(0, false), oeSuccess);
        EXPECT_NE(db.GetOpenState(), 0);
    }

    // With room for some rows: the writer is refused when the file cannot grow, and every row
    // written before stays readable, before and after the table is closed and opened again.
    ASSERT_TRUE(QFile::remove(filler));
    auto tf = MakeCacheTable(disk + "/work/DB", "TF");
    ASSERT_EQ(tf->CreateTable(true), oeSuccess);
    ASSERT_EQ(tf->OpenTable(2), oeSuccess);
    QString thrown;
    const uint64_t written = FillTF(*tf, 1, 1000000, &thrown);
    EXPECT_EQ(thrown, "SetEndOfFile error");
    EXPECT_GT(written, 1000u);
    EXPECT_LT(written, 10000u);
    auto countRows = [&] {
        uint64_t found = 0;
        tf->BeginRead();
        for (uint64_t k = 1; k <= written; ++k) found += tf->FindRowByKey128(0, Key(k)) != nullptr;
        tf->EndRead();
        return found;
    };
    EXPECT_EQ(countRows(), written);
    EXPECT_EQ(tf->CloseTable(), oeSuccess);
    ASSERT_EQ(tf->OpenTable(2), oeSuccess);
    EXPECT_EQ(countRows(), written);
    EXPECT_EQ(tf->CloseTable(), oeSuccess);

    delete static_cast<TLogs *>(gLogs);
    const auto records = LogRecords(disk + "/log");
    EXPECT_TRUE(Has(records, "Error creating table")) << "no creation failure logged";
}

TEST(DBLiteSmallDisk, FullDiskGivesErrorResultsNotACrash) {
    qbtest::TempDir dir;
    RunOnSmallDisk(dir.path(), 600, "DBLiteSmallDiskChild.FullDiskGivesErrorResults");
}

// ---- Table sets: restore and backup land whole ----

namespace {

// Five table-sized files per set, each byte the set's letter.
QStringList MakeSet(const QString &dir, char letter, qint64 size) {
    QDir().mkpath(dir);
    QStringList files;
    for (const char *name : {"TF", "TISH", "TVSH", "TASH", "TM"}) {
        const QString path = dir + '/' + name + ".dbl";
        qbtest::WriteFile(path, QByteArray(size, letter));
        files << path;
    }
    return files;
}

// The one letter every table of the folder holds throughout, or 0 when they differ.
char SetLetter(const QString &dir, qint64 size) {
    char letter = 0;
    for (const char *name : {"TF", "TISH", "TVSH", "TASH", "TM"}) {
        const QByteArray bytes = qbtest::ReadFile(dir + '/' + name + ".dbl");
        if (bytes.size() != size || bytes.count(bytes.at(0)) != size) return 0;
        if (letter && bytes.at(0) != letter) return 0;
        letter = bytes.at(0);
    }
    return letter;
}

constexpr qint64 kSetFileSize = 3 << 20;

} // namespace

// Runs only as the child of the test below: copies set A and set B over the folder in turn
// until it is killed.
TEST(DBLiteTableSetChild, CopyUntilKilled) {
    const QString dir = qEnvironmentVariable(kSetVar);
    if (dir.isEmpty()) GTEST_SKIP() << "child of DBLiteTableSet only";
    const QStringList sets[2] = {MakeSet(dir + "/A", 'A', kSetFileSize),
                                 MakeSet(dir + "/B", 'B', kSetFileSize)};
    qbtest::WriteFile(dir + "/copying", "");
    QString failed;
    for (int i = 1;; ++i) ASSERT_EQ(CopyTableSet(sets[i % 2], dir + "/DB", failed), 0u);
}

TEST(DBLiteTableSet, KilledCopiesLeaveOneWholeSet) {
    qbtest::TempDir dir;
    MakeSet(dir.file("DB"), 'A', kSetFileSize);
    std::mt19937 rng(5);
    int settledRounds = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        QFile::remove(dir.file("copying"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kSetVar, dir.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=DBLiteTableSetChild.CopyUntilKilled"});
        ASSERT_TRUE(child.waitForStarted());
        while (!QFileInfo::exists(dir.file("copying")) && child.state() == QProcess::Running)
            QThread::msleep(1);
        ASSERT_EQ(child.state(), QProcess::Running);
        QThread::usleep(std::uniform_int_distribution<int>(0, 60000)(rng));
        child.kill();
        ASSERT_TRUE(child.waitForFinished());
        // What the next start does before it opens any table.
        settledRounds += SettleTableSets(dir.file("DB")) > 0;
        EXPECT_NE(SetLetter(dir.file("DB"), kSetFileSize), 0) << "tables of two moments";
        const QStringList left = QDir(dir.file("DB")).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left.size(), 5) << left.join(' ').toStdString();
    }
    // Most kills land inside a copy, whose remains the settling removed or finished.
    EXPECT_GT(settledRounds, 0);
}

TEST(DBLiteTableSet, MarkedSetIsFinishedAndUnmarkedCopiesAreDropped) {
    // The two states a kill can leave, made by hand: copies without their mark (dropped, the
    // old set stays) and a mark with part of its renames done (finished, the new set lands).
    qbtest::TempDir dir;
    const QString db = dir.file("DB");
    MakeSet(db, 'A', 4096);
    for (const char *name : {"TF", "TISH"})
        qbtest::WriteFile(db + '/' + name + ".dbl.set", QByteArray(4096, 'B'));
    qbtest::WriteFile(db + "/.qbcopy-x1Y2z3", QByteArray(4096, 'B'));
    EXPECT_EQ(SettleTableSets(db), 3);
    EXPECT_EQ(SetLetter(db, 4096), 'A');

    for (const char *name : {"TF", "TISH", "TVSH"}) // TASH and TM were renamed before the kill
        qbtest::WriteFile(db + '/' + name + ".dbl.set", QByteArray(4096, 'B'));
    for (const char *name : {"TASH", "TM"})
        qbtest::WriteFile(db + '/' + name + ".dbl", QByteArray(4096, 'B'));
    qbtest::WriteFile(db + '/' + kTableSetMark,
                      "TF.dbl\nTISH.dbl\nTVSH.dbl\nTASH.dbl\nTM.dbl\n../x.dbl");
    EXPECT_EQ(SettleTableSets(db), 3);
    EXPECT_EQ(SetLetter(db, 4096), 'B');
    EXPECT_EQ(QDir(db).entryList(QDir::Files | QDir::Hidden).size(), 5);
}

TEST(DBLiteTableSet, FailedCopyKeepsTheSetInPlace) {
    qbtest::TempDir dir;
    const QString db = dir.file("DB");
    MakeSet(db, 'A', 4096);
    QStringList sources = MakeSet(dir.file("new"), 'B', 4096);
    sources[3] = dir.file("new/missing.dbl");
    QString failed;
    EXPECT_NE(CopyTableSet(sources, db, failed), 0u);
    EXPECT_EQ(failed, sources[3]);
    EXPECT_EQ(SetLetter(db, 4096), 'A');
    EXPECT_EQ(QDir(db).entryList(QDir::Files | QDir::Hidden).size(), 5);
}

// ---- The database's backup ----

TEST(DBLiteBackup, FailedBackupIsLoggedAndKeepsThePreviousOneAndStaleCopiesGo) {
    qbtest::TempDir dir;
    const QString db = dir.file("DB"), bck = dir.file("DB_BCK");
    QDir().mkpath(db);
    auto start = [&](uint64_t from, uint64_t to, std::vector<QString> *records) {
        qbtest::TempDir logDir;
        gLogs = new TLogs(3, false, logDir.path());
        {
            TDBLiteDatabase base(db);
            ASSERT_EQ(base.Open(0, false), oeSuccess);
            ASSERT_EQ(base.WaitOpened(), 0);
            if (to) {
                EXPECT_EQ(FillTF(*base.pTF, from, to), to - from + 1);
            }
        }
        delete static_cast<TLogs *>(gLogs);
        gLogs = nullptr;
        if (records) *records = LogRecords(logDir.path());
    };
    start(1, 10, nullptr); // first start: tables made, 10 rows
    start(0, 0, nullptr);  // second start: the backup holds the 10 rows
    const QByteArray backedUp = qbtest::ReadFile(bck + "/TF.dbl");
    ASSERT_FALSE(backedUp.isEmpty());
    start(11, 20, nullptr); // 20 rows now, not yet backed up

    // A copy that cannot land (its place is taken by a folder) and remains of killed copies.
    // The table is one that changed: only those are copied.
    QDir().mkpath(bck + "/TF.dbl.set");
    qbtest::WriteFile(bck + "/.qbcopy-AbC123", QByteArray(1 << 20, 'x'));
    qbtest::WriteFile(db + "/.qbcopy-dEf456", QByteArray(1 << 20, 'x'));
    std::vector<QString> records;
    start(0, 0, &records);
    EXPECT_TRUE(Has(records, "DbLite: DB backup failed!"));
    EXPECT_FALSE(Has(records, "DbLite: End DB backup"));
    EXPECT_TRUE(Has(records, "DbLite: unfinished table copies settled"));
    EXPECT_EQ(qbtest::ReadFile(bck + "/TF.dbl"), backedUp); // the previous backup, whole
    EXPECT_FALSE(QFileInfo::exists(bck + "/.qbcopy-AbC123"));
    EXPECT_FALSE(QFileInfo::exists(db + "/.qbcopy-dEf456"));
    EXPECT_TRUE(QDir(bck).entryList({"*.set"}, QDir::Files).isEmpty());

    QDir(bck + "/TF.dbl.set").removeRecursively();
    start(0, 0, &records);
    EXPECT_TRUE(Has(records, "DbLite: End DB backup"));
    EXPECT_NE(qbtest::ReadFile(bck + "/TF.dbl"), backedUp);
}

// ---- Links ----

TEST(DBLiteFile, LinkInATablesPlaceIsNeverFollowed) {
    qbtest::Sandbox box;
    const QString target = box.AddSentinel("target.dbl", QByteArray(700, 't'));
    QDir().mkpath(box.file("DB"));
    ASSERT_EQ(platform::CreateSymLink(target, box.file("DB/TF.dbl")), 0u);
    auto tf = MakeCacheTable(box.file("DB"), "TF");
    EXPECT_NE(tf->CreateTable(true), oeSuccess);
    EXPECT_NE(tf->OpenTable(2), oeSuccess);
    EXPECT_TRUE(box.SentinelsIntact());
}
