// The table check with patched files, the statistics report, and the database's opening:
// first start, backup, restore of a damaged table, another data version, a writer killed in the
// middle of a write, and the refusal to clear the cache under other threads.
#include "database/DBLiteDatabase.h"
#include "database/DBLiteDesc.h"

#include "core/ExceptionEx.h"
#include "core/LogReader.h"
#include "core/Logs.h"
#include "startup/Folders.h"
#include "startup/Quellbrook.h"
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
#include <sys/stat.h>
#include <map>
#include <functional>
#include <thread>

namespace {

struct TFRow {
    uint8_t Bytes[120] = {};
    explicit TFRow(uint64_t key) {
        std::memcpy(Bytes, &key, 8);
        std::memcpy(Bytes + 40, &key, 8);
    }
};

TDBLiteKey128 Key(uint64_t lo) {
    TDBLiteKey128 k;
    k.Lo = lo;
    k.Hi = 0;
    return k;
}

// A log in a folder of its own; CloseLog returns the records written.
class LogCapture {
public:
    LogCapture() { gLogs = new TLogs(3, false, dir_.path()); }
    ~LogCapture() {
        if (gLogs) delete static_cast<TLogs *>(gLogs);
    }
    std::vector<QString> CloseLog() {
        delete static_cast<TLogs *>(gLogs);
        QByteArray bytes;
        QString error;
        EXPECT_TRUE(ReadLogBytes(dir_.file(QStringLiteral("Logs.zip")), bytes, error))
            << error.toStdString();
        std::vector<QString> out;
        for (const TLogRecordText &r : ParseLog(bytes).Records) out.push_back(r.Text);
        return out;
    }

private:
    qbtest::TempDir dir_;
};

std::vector<QString> Matching(const std::vector<QString> &records, const QString &part) {
    std::vector<QString> out;
    for (const QString &r : records)
        if (r.contains(part)) out.push_back(r);
    return out;
}

int IndexOf(const std::vector<QString> &records, const QString &part) {
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].contains(part)) return static_cast<int>(i);
    return -1;
}

void PatchFile(const QString &path, qint64 offset, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(offset));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

template <class T>
QByteArray Bytes(T v) {
    return QByteArray(reinterpret_cast<const char *>(&v), sizeof v);
}

// A closed "TF" file with three rows (ids 0x260, 0x2E8, 0x370); the second is locked when asked.
QString MakeTFFile(const QString &folder, bool lockSecond = false) {
    auto t = MakeCacheTable(folder, "TF");
    EXPECT_EQ(t->CreateTable(false), oeSuccess);
    EXPECT_EQ(t->OpenTable(2), oeSuccess);
    t->BeginWrite();
    for (uint64_t k = 1; k <= 3; ++k) {
        TFRow row(k);
        EXPECT_NE(t->InsertRow(row.Bytes, 120, lockSecond && k == 2), nullptr);
    }
    t->EndWrite();
    const QString path = t->GetTableFilePath();
    if (lockSecond) {
        // The owner as an earlier process would have left it.
        t->CloseTable();
        PatchFile(path, 0x2E8 + 4, Bytes<uint32_t>(4242));
        return path;
    }
    t->CloseTable();
    return path;
}

// ---- The check of a table file, one patched fixture per case ----

struct PatchCase {
    const char *what;
    qint64 offset;
    QByteArray bytes;
    int32_t result;
    const char *message; // the one Error record's description
};

TEST(DBLiteCheck, PatchedFilesGiveTheirResultWithOneRecord) {
    const char *header = "DBLite: Header error";
    const PatchCase cases[] = {
        {"magic", 0, "DBLX", oeBadMagic, header},
        {"format version", 4, QByteArray(1, 2), oeBadVersion, header},
        {"type byte", 5, "Q", oeBadType, header},
        {"table parameter", 556, Bytes<uint16_t>(8), oeBadVersion, header},
        {"field count", 558, Bytes<uint16_t>(24), oeLayoutError, header},
        {"max row size", 562, Bytes<uint16_t>(111), oeLayoutError, header},
        {"last below first", 584, Bytes<uint64_t>(0), oeLayoutError,
         "DBLite integrity error: First row > Last row."},
        {"first beyond file", 576,
         Bytes<uint64_t>(1u << 30) + Bytes<uint64_t>(1u << 30) + Bytes<uint64_t>(1u << 30),
         oeLayoutError, "DBLite integrity error: First row out of DB file."},
        {"last beyond file", 584, Bytes<uint64_t>(1u << 30), oeLayoutError,
         "DBLite integrity error: Last row out of DB file."},
        {"search beyond last", 592, Bytes<uint64_t>(0x400), oeLayoutError,
         "DBLite integrity error: Search row > Last row."},
        {"write flag", 552, "W", oeLayoutError,
         "DBLite integrity error: ReadWrite flag set to Write! Expected Read."},
        {"first row back link", 0x260 + 8, Bytes<uint16_t>(16), oeLayoutError,
         "DBLite integrity error: uiPrevRowOff should de 0 for 1st row."},
        {"deleted row in chain", 0x2E8 + 1, "D", oeLayoutError,
         "DBLite integrity error: row integrity error."},
        {"short distance on", 0x260 + 10, Bytes<uint16_t>(40), oeLayoutError,
         "DBLite integrity error: row integrity error."},
        {"back link elsewhere", 0x370 + 8, Bytes<uint16_t>(0x60), oeLayoutError,
         "DBLite integrity error: back link error."},
        {"row count", 544, Bytes<uint64_t>(4), oeLayoutError,
         "DBLite integrity error: mismatch row count."},
        // Beyond the header tests: a 'C' row whose data size the layout does not allow, and a
        // chain that would run past the file, are refused before anything reads them.
        {"row data size", 0x370 + 12, Bytes<uint16_t>(0xFFF0), oeLayoutError,
         "DBLite integrity error: row integrity error."},
        {"search row off the chain", 592, Bytes<uint64_t>(0x270), oeLayoutError,
         "DBLite integrity error: row integrity error."},
        {"last row not the chain's end", 584, Bytes<uint64_t>(0x2E8) + Bytes<uint64_t>(0x260),
         oeLayoutError, "DBLite integrity error: row integrity error."},
    };
    for (const PatchCase &c : cases) {
        SCOPED_TRACE(c.what);
        qbtest::TempDir dir;
        const QString path = MakeTFFile(dir.path());
        PatchFile(path, c.offset, c.bytes);
        const QByteArray before = qbtest::ReadFile(path);
        std::vector<QString> records;
        {
            LogCapture log;
            auto t = MakeCacheTable(dir.path(), "TF");
            EXPECT_EQ(t->OpenTable(2), c.result);
            EXPECT_EQ(t->State, 0);
            records = log.CloseLog();
        }
        const auto errors = Matching(records, QStringLiteral("[Error]"));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].contains(QLatin1String(c.message))) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(c.message == header ? QStringLiteral("Table = TF")
                                                           : QStringLiteral("Table: TF")));
        // Refused, never repaired.
        EXPECT_EQ(qbtest::ReadFile(path), before);
    }
}

TEST(DBLiteCheck, TruncatedOrTinyFilesAreRefusedWithoutReadingPastThem) {
    for (const qint64 size : {100, 607, 608 + 40, 0x2E8 + 20}) {
        SCOPED_TRACE(size);
        qbtest::TempDir dir;
        const QString path = MakeTFFile(dir.path());
        ASSERT_TRUE(QFile::resize(path, size));
        auto t = MakeCacheTable(dir.path(), "TF");
        const int32_t r = t->OpenTable(2);
        EXPECT_TRUE(r == oeLayoutError || r == oeOther) << r;
        EXPECT_EQ(t->State, 0);
    }
}

TEST(DBLiteCheck, StaleOwnerIsClearedWithAWarningAndTheTablePasses) {
    qbtest::TempDir dir;
    const QString path = MakeTFFile(dir.path(), true);
    std::vector<QString> records;
    {
        LogCapture log;
        auto t = MakeCacheTable(dir.path(), "TF");
        EXPECT_EQ(t->OpenTable(1), oeSuccess);
        t->CloseTable();
        records = log.CloseLog();
    }
    const auto warnings = Matching(records, QStringLiteral("Row unlocked opening table."));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("Table: TFRowId=0x2E8")));
    EXPECT_TRUE(Matching(records, QStringLiteral("[Error]")).empty());
    uint32_t owner = 1;
    std::memcpy(&owner, qbtest::ReadFile(path).constData() + 0x2E8 + 4, 4);
    EXPECT_EQ(owner, 0u);
}

// ---- The statistics report ----

TEST(DBLiteInfo, NewAndFilledTables) {
    qbtest::TempDir dir;
    auto t = MakeCacheTable(dir.path(), "TF");
    ASSERT_EQ(t->CreateTable(false), oeSuccess);
    ASSERT_EQ(t->OpenTable(2), oeSuccess);
    QStringList lines;
    t->GetTableInfo(lines);
    const QStringList expected = {
        "Table opened Level 2",
        "Filesize: 136000 bytes",
        "# Row normal (Header/Count): 0/0",
        "# Row link (Count): 0",
        "BFLS=00000260000000000000000000000000",
        "# ExtendId: 1",
        "File size: 136000 bytes. 132 kb. (1 MapViews)",
        "Free place b/t rows: 0%",
        "Free place at end of file: 135392 bytes. (995 rows.)",
        "",
        "# LR=0",
    };
    EXPECT_EQ(lines, expected);

    t->BeginWrite();
    for (uint64_t k = 1; k <= 4; ++k) {
        TFRow row(k);
        ASSERT_NE(t->InsertRow(row.Bytes, 120, k == 3), nullptr);
    }
    // Two rows gone from the middle: one place stays free between the rows.
    t->DeleteRow(t->FindRowByKey128(0, Key(2)));
    t->EndWrite();
    lines.clear();
    t->GetTableInfo(lines);
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[2], "# Row normal (Header/Count): 3/3");
    EXPECT_EQ(lines[4], "BFLS=0000026000000260000003F800000260");
    EXPECT_EQ(lines[7], "Free place b/t rows: 25%");
    EXPECT_EQ(lines[10], "# LR=1");

    // The header's count against a chain that disagrees: flagged.
    t->Map->pHeader->iRowCount = 5;
    lines.clear();
    t->GetTableInfo(lines);
    EXPECT_EQ(lines[2], "# Row normal (Header/Count): 5/3 !!!!!");
    t->Map->pHeader->iRowCount = 3;
    t->UnlockRow(0x370, true);
    t->CloseTable();
    lines.clear();
    t->GetTableInfo(lines);
    EXPECT_EQ(lines, QStringList{"Table closed!!!"});
}

// ---- The database ----

// A working folder with the database's two folders.
struct DataFolder {
    qbtest::TempDir dir;
    QString Db() const { return dir.file("DB"); }
    QString Bck() const { return dir.file("DB_BCK"); }
    DataFolder() {
        QDir().mkpath(Db());
        QDir().mkpath(Bck());
    }
    // Opens, waits for the background opening, and returns the open state.
    int32_t Start(std::unique_ptr<TDBLiteDatabase> &db) const {
        db = std::make_unique<TDBLiteDatabase>(Db());
        const int32_t r = db->Open(0, false);
        EXPECT_EQ(r, oeSuccess);
        if (r != oeSuccess) return 2;
        return db->WaitOpened();
    }
};

void InsertTF(TDBLiteDatabase &db, uint64_t from, uint64_t to) {
    db.pTF->BeginWrite();
    for (uint64_t k = from; k <= to; ++k) {
        TFRow row(k);
        ASSERT_NE(db.pTF->InsertRow(row.Bytes, 120, false), nullptr);
    }
    db.pTF->EndWrite();
}

// A first start that puts the TF rows 1..rows in, then a second start that backs them up; db is
// the second, still open. Returns the first failing start's state, else the second's (0: open).
int32_t StartBackedUp(const DataFolder &data, std::unique_ptr<TDBLiteDatabase> &db,
                      uint64_t rows) {
    if (const int32_t first = data.Start(db); first != 0) return first;
    InsertTF(*db, 1, rows);
    db.reset();
    return data.Start(db);
}

int CountTF(TDBLiteDatabase &db, uint64_t from, uint64_t to) {
    int n = 0;
    if (db.pTF->State != 2) return -1;
    db.pTF->BeginRead();
    for (uint64_t k = from; k <= to; ++k) n += db.pTF->FindRowByKey128(0, Key(k)) != nullptr;
    db.pTF->EndRead();
    return n;
}

TEST(DBLiteDatabase, FirstStartCreatesTheTablesAndASecondStartBacksThemUp) {
    // A data folder that itself lies below a folder named "DB": the backups stay beside the
    // database folder.
    qbtest::TempDir outer;
    const QString working = outer.file("DB/work");
    QDir().mkpath(working + "/DB");
    QDir().mkpath(working + "/DB_BCK");
    std::vector<QString> records;
    {
        LogCapture log;
        auto db = std::make_unique<TDBLiteDatabase>(working + "/DB");
        EXPECT_EQ(db->GetOpenState(), 2);
        ASSERT_EQ(db->Open(0, false), oeSuccess);
        const int32_t early = db->GetOpenState();
        EXPECT_TRUE(early == 1 || early == 0);
        EXPECT_EQ(db->WaitOpened(), 0);
        InsertTF(*db, 1, 50);
        db.reset();
        records = log.CloseLog();
    }
    for (const char *name : {"TA", "TF", "TISH", "TVSH", "TASH", "TM"})
        EXPECT_TRUE(QFileInfo::exists(working + "/DB/" + name + ".dbl")) << name;
    // The first start's sequence: the restore finds no backup, the tables are made anew.
    const int missing = IndexOf(records, "Missing file " + working + "/DB_BCK/TF.dbl");
    const int recreate = IndexOf(records, "DBLite. TFILES TISH TVSH TASH TMETA will be recreated.");
    const int second =
        IndexOf(records, "DBLite. TFILES TISH TVSH TASH TMETA have been opened on the second try.");
    const int finished = IndexOf(records, "DBLite:DBLite starting procedure finished");
    EXPECT_GE(missing, 0);
    EXPECT_LT(missing, recreate);
    EXPECT_LT(recreate, second);
    EXPECT_LT(second, finished);
    EXPECT_TRUE(records[finished].contains("Error=0"));
    EXPECT_EQ(Matching(records, "Begin thread open DbLite").size(), 5u);
    EXPECT_EQ(Matching(records, "End thread open DbLite").size(), 5u);

    {
        LogCapture log;
        std::unique_ptr<TDBLiteDatabase> db = std::make_unique<TDBLiteDatabase>(working + "/DB");
        ASSERT_EQ(db->Open(0, false), oeSuccess);
        EXPECT_EQ(db->WaitOpened(), 0);
        EXPECT_EQ(CountTF(*db, 1, 50), 50);
        db.reset();
        records = log.CloseLog();
    }
    for (const char *name : {"TA", "TF", "TISH", "TVSH", "TASH", "TM"})
        EXPECT_TRUE(QFileInfo::exists(working + "/DB_BCK/" + name + ".dbl")) << name;
    EXPECT_FALSE(QFileInfo::exists(outer.file("DB_BCK")));
    const int backupEnd = IndexOf(records, "DbLite: End DB backup");
    const int level2 = IndexOf(records, "DbLite: Open Level 2");
    EXPECT_GE(IndexOf(records, "DbLite: Open Level 1"), 0);
    EXPECT_LT(IndexOf(records, "DbLite: Start DB backup"), backupEnd);
    // The copies are made before the second pass, which marks the files it opens.
    EXPECT_LT(backupEnd, level2);
    EXPECT_EQ(Matching(records, "info").size() >= 5u, true);
    const int tfInfo = IndexOf(records, "DB TF info");
    ASSERT_GE(tfInfo, 0);
    EXPECT_TRUE(records[tfInfo].contains("# Row normal (Header/Count): 50/50"));
    EXPECT_EQ(IndexOf(records, "Recovery"), -1);
    EXPECT_TRUE(records[IndexOf(records, "starting procedure finished")].contains("Error=0"));
}

TEST(DBLiteDatabase, DamagedTableIsRestoredFromTheBackupAndWithoutOneMadeAnew) {
    DataFolder data;
    std::unique_ptr<TDBLiteDatabase> db;
    ASSERT_EQ(StartBackedUp(data, db, 40), 0); // backs the 40 rows up
    InsertTF(*db, 41, 60);
    db.reset();
    // A table cut short: all five come back from the backup, so the 20 later rows are lost
    // and the 40 older ones are there.
    ASSERT_TRUE(QFile::resize(data.Db() + "/TM.dbl", 300));
    std::vector<QString> records;
    {
        LogCapture log;
        EXPECT_EQ(data.Start(db), 0);
        EXPECT_EQ(CountTF(*db, 1, 60), 40);
        db.reset();
        records = log.CloseLog();
    }
    EXPECT_GE(IndexOf(records, "DbLite: DB Backup Recovery succeed!"), 0);
    EXPECT_EQ(IndexOf(records, "will be recreated"), -1);
    EXPECT_EQ(IndexOf(records, "DB TF info"), -1); // no second pass after a repair

    // A damaged table whose backup is damaged too: the cache starts empty.
    ASSERT_TRUE(QFile::resize(data.Db() + "/TF.dbl", 700));
    ASSERT_TRUE(QFile::resize(data.Bck() + "/TF.dbl", 700));
    {
        LogCapture log;
        EXPECT_EQ(data.Start(db), 0);
        EXPECT_EQ(CountTF(*db, 1, 60), 0);
        db.reset();
        records = log.CloseLog();
    }
    const int failed = IndexOf(records, "DbLite: DB Backup Recovery failed!");
    ASSERT_GE(failed, 0);
    EXPECT_TRUE(records[failed].contains("OjectError="));
    EXPECT_GE(IndexOf(records, "will be recreated"), 0);
}

// A table file that another process cuts while it is open (a cut ignores the file's lock): what
// lay beyond the cut reads as no row and takes no row (instead of killing the process with
// SIGBUS), the table is dropped when it closes, and the next opening restores it from its backup.
TEST(DBLiteDatabase, ATableCutWhileOpenReadsAsNothingAndIsRestoredAtTheNextOpening) {
    DataFolder data;
    std::unique_ptr<TDBLiteDatabase> db;
    ASSERT_EQ(StartBackedUp(data, db, 40), 0); // backs the 40 rows up
    InsertTF(*db, 41, 60);
    ASSERT_EQ(CountTF(*db, 1, 60), 60);
    TDBLiteTable &tf = *db->pTF;
    tf.BeginRead();
    uint8_t *row = tf.FindRowByKey128(0, Key(7));
    tf.EndRead();
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(tf.Damaged());

    const QString file = data.Db() + "/TF.dbl";
    ASSERT_TRUE(QFile::resize(file, 0));
    std::vector<QString> records;
    {
        LogCapture log;
        // A row found before the cut, read after it.
        uint8_t copy[120];
        std::memset(copy, 0xA5, sizeof copy);
        tf.BeginRead();
        tf.ReadRowData(row, copy, sizeof copy);
        tf.EndRead();
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(copy), sizeof copy),
                  QByteArray(sizeof copy, '\0'));
        EXPECT_TRUE(tf.Damaged());
        EXPECT_EQ(CountTF(*db, 1, 60), 0);
        TFRow fresh(61);
        tf.BeginWrite();
        EXPECT_EQ(tf.InsertRow(fresh.Bytes, 120, false), nullptr);
        tf.EndWrite();
        db.reset();
        records = log.CloseLog();
    }
    EXPECT_GE(IndexOf(records, "cut by another process while it was open; it is dropped"), 0);
    EXPECT_FALSE(QFileInfo::exists(file));
    ASSERT_EQ(data.Start(db), 0);
    EXPECT_FALSE(db->pTF->Damaged());
    EXPECT_EQ(CountTF(*db, 1, 60), 40);
}

// The backup at each start copies only the tables that differ from their copies: a start after
// a run that changed nothing rewrites none, one after rows were added replaces that table's copy,
// and a copy that was altered or replaced by a link to its table is made again. The backup made
// after a change still restores the rows.
TEST(DBLiteDatabase, BackupCopiesOnlyTheTablesThatDifferAndStillRestores) {
    DataFolder data;
    std::unique_ptr<TDBLiteDatabase> db;
    ASSERT_EQ(StartBackedUp(data, db, 40), 0); // the first backup: every table is copied
    db.reset();
    const QStringList names = {"TA", "TF", "TISH", "TVSH", "TASH", "TM"};
    auto inodes = [&] {
        std::map<QString, ino_t> out;
        for (const QString &name : names) {
            struct stat st {};
            EXPECT_EQ(::lstat(QFile::encodeName(data.Bck() + "/" + name + ".dbl"), &st), 0);
            out[name] = S_ISREG(st.st_mode) ? st.st_ino : 0;
        }
        return out;
    };
    struct Case {
        const char *what;
        std::function<void()> before; // what happens after the last start
        QStringList copied;           // the tables whose backup is made again
    };
    const Case cases[] = {
        {"nothing changed", [] {}, {}},
        {"rows added",
         [&] {
             ASSERT_EQ(data.Start(db), 0);
             InsertTF(*db, 41, 60);
             db.reset();
         },
         {"TF"}},
        {"a copy altered, its size kept",
         [&] {
             QByteArray bytes = qbtest::ReadFile(data.Bck() + "/TM.dbl");
             ASSERT_GT(bytes.size(), 600);
             bytes[600] = char(bytes[600] ^ 0x5A);
             qbtest::WriteFile(data.Bck() + "/TM.dbl", bytes);
         },
         {"TM"}},
        {"a copy replaced by a link to its table",
         [&] {
             ASSERT_TRUE(QFile::remove(data.Bck() + "/TISH.dbl"));
             ASSERT_TRUE(QFile::link(data.Db() + "/TISH.dbl", data.Bck() + "/TISH.dbl"));
         },
         {"TISH"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        const auto was = inodes();
        std::vector<QString> records;
        {
            LogCapture log;
            ASSERT_EQ(data.Start(db), 0);
            db.reset();
            records = log.CloseLog();
        }
        const int end = IndexOf(records, "DbLite: End DB backup");
        ASSERT_GE(end, 0);
        EXPECT_TRUE(records[size_t(end)].contains(c.copied.isEmpty() ? QStringLiteral("Unchanged")
                                                                      : QStringLiteral("Copied=")));
        const auto now = inodes();
        for (const QString &name : names) {
            EXPECT_NE(now.at(name), ino_t(0)) << name.toStdString(); // a file of its own
            EXPECT_EQ(now.at(name) != was.at(name), c.copied.contains(name)) << name.toStdString();
            EXPECT_EQ(qbtest::ReadFile(data.Bck() + "/" + name + ".dbl"),
                      qbtest::ReadFile(data.Db() + "/" + name + ".dbl"))
                << name.toStdString();
        }
    }
    // A damaged table comes back from the backup with the rows added before the last start.
    ASSERT_TRUE(QFile::resize(data.Db() + "/TM.dbl", 300));
    ASSERT_EQ(data.Start(db), 0);
    EXPECT_EQ(CountTF(*db, 1, 60), 60);
}

// A table is compared with its copy to the end, a small one against the pages its opening read,
// a large one (whose pages the opening let go) file against file: a copy that differs only past
// the first stretches read, or in its very last byte, is still made again; an equal one is kept.
TEST(DBLiteDatabase, BackupIsComparedToTheEndOfSmallAndLargeTables) {
    struct Size {
        const char *what;
        uint64_t rows;
        qint64 atLeast; // the table file's size
    };
    const Size sizes[] = {
        {"small", 2000, qint64(256) << 10},
        {"large", 68000, qint64(TDBLiteTable::kCheckDropStretch) + (qint64(64) << 10)},
    };
    for (const Size &z : sizes) {
        SCOPED_TRACE(z.what);
        DataFolder data;
        std::unique_ptr<TDBLiteDatabase> db;
        ASSERT_EQ(StartBackedUp(data, db, z.rows), 0); // the first backup
        db.reset();
        const QString copy = data.Bck() + "/TF.dbl";
        const qint64 size = QFileInfo(copy).size();
        ASSERT_GT(size, z.atLeast);
        const qint64 changed[] = {-1, size / 2 + 4097, size - 1}; // -1: an equal copy
        for (const qint64 at : changed) {
            SCOPED_TRACE(at);
            if (at >= 0) {
                QByteArray bytes = qbtest::ReadFile(copy);
                ASSERT_EQ(bytes.size(), size);
                bytes[at] = char(bytes[at] ^ 0x21);
                qbtest::WriteFile(copy, bytes);
            }
            std::vector<QString> records;
            {
                LogCapture log;
                ASSERT_EQ(data.Start(db), 0);
                EXPECT_EQ(CountTF(*db, z.rows - 10, z.rows), 11);
                db.reset();
                records = log.CloseLog();
            }
            const int end = IndexOf(records, "DbLite: End DB backup");
            ASSERT_GE(end, 0);
            EXPECT_TRUE(records[size_t(end)].contains(at < 0 ? QStringLiteral("Unchanged")
                                                             : QStringLiteral("Copied=1")))
                << records[size_t(end)].toStdString();
            EXPECT_EQ(qbtest::ReadFile(copy), qbtest::ReadFile(data.Db() + "/TF.dbl"));
        }
    }
}

TEST(DBLiteDatabase, AnotherDataVersionIsLoggedAndTheCacheMadeAnew) {
    DataFolder data;
    std::unique_ptr<TDBLiteDatabase> db;
    ASSERT_EQ(StartBackedUp(data, db, 10), 0);
    db.reset();
    // The version row is the first row of "TA": kind at 0x260 + 16, version after it.
    // Version 7: rows without the file's change time, device and inode, which cannot be trusted.
    PatchFile(data.Db() + "/TA.dbl", 0x260 + 18, Bytes<int16_t>(7));
    std::vector<QString> records;
    {
        LogCapture log;
        EXPECT_EQ(data.Start(db), 0);
        EXPECT_EQ(CountTF(*db, 1, 10), 0);
        EXPECT_EQ(db->CheckVERSION_DBDATA(), oeSuccess);
        db.reset();
        records = log.CloseLog();
    }
    const int bad = IndexOf(records, "DBLite failed! Bad Version DB Data");
    ASSERT_GE(bad, 0);
    EXPECT_TRUE(records[bad].contains("Version=7 Expected=8"));
    // The old backups went with the old files: nothing was restored from them.
    EXPECT_EQ(IndexOf(records, "Recovery succeed"), -1);
}

TEST(DBLiteDatabase, UninstallRunOpensOnlyTheVersionTable) {
    DataFolder data;
    TDBLiteDatabase db(data.Db());
    EXPECT_EQ(db.Open(0, true), oeSuccess);
    EXPECT_EQ(db.pTA->State, 2);
    EXPECT_EQ(db.GetOpenState(), 1);
    EXPECT_FALSE(QFileInfo::exists(data.Db() + "/TF.dbl"));
}

// ---- A writer killed in the middle of a write ----

const char *const kChildDirVar = "QB_DBLITE_KILL_DIR";

// Runs only as the child of the test below: opens the database, marks that its write section
// is entered, and writes rows until it is killed.
TEST(DBLiteKillChild, WriteUntilKilled) {
    const QString dir = qEnvironmentVariable(kChildDirVar);
    if (dir.isEmpty()) GTEST_SKIP() << "child of DBLiteKillTiming only";
    TDBLiteDatabase db(dir + "/DB");
    ASSERT_EQ(db.Open(0, false), oeSuccess);
    ASSERT_EQ(db.WaitOpened(), 0);
    db.pTF->BeginWrite();
    QFile mark(dir + "/writing");
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    mark.close();
    for (uint64_t k = 1000;; ++k) {
        TFRow row(k);
        db.pTF->InsertRow(row.Bytes, 120, false);
        if (k % 1000 == 0) QThread::msleep(1);
    }
}

// Timing-bound: the moment the kill lands and the release of the killed process's file locks
// are the kernel's.
TEST(DBLiteKillTiming, KilledWriterLeavesTheWriteMarkAndTheNextStartRecovers) {
    DataFolder data;
    {
        std::unique_ptr<TDBLiteDatabase> db;
        ASSERT_EQ(StartBackedUp(data, db, 30), 0); // the backup holds the 30 rows
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildDirVar, data.dir.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=DBLiteKillChild.WriteUntilKilled"});
    ASSERT_TRUE(child.waitForStarted());
    while (!QFileInfo::exists(data.dir.file("writing")) && child.state() == QProcess::Running)
        QThread::msleep(5);
    ASSERT_EQ(child.state(), QProcess::Running);
    child.kill();
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_EQ(qbtest::ReadFile(data.Db() + "/TF.dbl").at(552), 'W');
    // The kernel drops a killed process's file locks with its last mapping, which may come a
    // moment after the process is reaped.
    for (const char *name : {"TA", "TF", "TISH", "TVSH", "TASH", "TM"}) {
        auto t = MakeCacheTable(data.Db(), name);
        while (t->OpenTable(1) == oeInUse) QThread::msleep(2);
    }

    std::vector<QString> records;
    {
        LogCapture log;
        std::unique_ptr<TDBLiteDatabase> db;
        EXPECT_EQ(data.Start(db), 0);
        const int found = CountTF(*db, 1, 30);
        db.reset();
        records = log.CloseLog();
        if (found != 30)
            for (const QString &r : records) std::fprintf(stderr, "REC %s\n", qPrintable(r));
        EXPECT_EQ(found, 30);
    }
    // The table is refused at opening. Its 'W' mark is the usual reason; a kill that lands while
    // a row is added can leave the row ids ahead of the file or of each other, and then an
    // earlier check of the same list names the fault first.
    const int refused = IndexOf(records, "DBLite integrity error: ");
    ASSERT_GE(refused, 0);
    EXPECT_TRUE(records[refused].contains("ReadWrite flag set to Write! Expected Read.") ||
                records[refused].contains(" out of DB file.") ||
                records[refused].contains("Search row > Last row.") ||
                records[refused].contains("row integrity error."))
        << records[refused].toStdString();
    EXPECT_GE(IndexOf(records, "DbLite: Start DB Backup Recovery"), 0);
    EXPECT_GE(IndexOf(records, "DbLite: DB Backup Recovery succeed!"), 0);
    EXPECT_TRUE(records[IndexOf(records, "starting procedure finished")].contains("Error=0"));
    // Sound on disk: the restored table passes the check on its own.
    auto tf = MakeCacheTable(data.Db(), "TF");
    EXPECT_EQ(tf->OpenTable(1), oeSuccess);
}

} // namespace

namespace {

// Rows of one file id in a sub-hash table are found from the first through the index; when the
// first goes while a later one survives (it was locked), the survivors must stay reachable.
TEST(DBLiteT2Index, SurvivorsOfADeletedKeyStayReachable) {
    qbtest::TempDir dir;
    auto t = MakeCacheTable(dir.path(), "TISH");
    ASSERT_EQ(t->CreateTable(false), oeSuccess);
    ASSERT_EQ(t->OpenTable(2), oeSuccess);
    t->BeginWrite();
    uint64_t lockedId = 0;
    for (int i = 0; i < 5; ++i) {
        uint8_t data[16] = {};
        const int32_t fileId = 7;
        std::memcpy(data, &fileId, 4);
        data[8] = static_cast<uint8_t>(i);
        uint8_t *row = t->InsertRow(data, 16, i == 2);
        ASSERT_NE(row, nullptr);
        if (i == 2) lockedId = t->IdFromRow(row);
    }
    EXPECT_EQ(t->DeleteRowsByKey(0, 7), 5);
    uint8_t *first = t->FindRowByKeyT2(0, 7, nullptr);
    const uint64_t firstId = first ? t->IdFromRow(first) : 0;
    const uint8_t *second = first ? t->FindRowByKeyT2(0, 7, first) : nullptr;
    t->EndWrite();
    EXPECT_EQ(firstId, lockedId);
    EXPECT_EQ(second, nullptr);
    ASSERT_TRUE(t->UnlockRow(lockedId, true));
    t->BeginWrite();
    EXPECT_EQ(t->DeleteRowsByKey(0, 7), 1);
    EXPECT_EQ(t->FindRowByKeyT2(0, 7, nullptr), nullptr);
    t->EndWrite();
}

} // namespace

namespace {

TEST(DBLiteStartupStep, OpensInTheWorkingFolderAndRefusesAFileInPlaceOfAFolder) {
    const QString working = GetWorkingFolder();
    ASSERT_TRUE(working.startsWith(qbtest::SandboxRoot()));
    TStartupState state;
    PrepareDBStep1(state, false);
    ASSERT_NE(DbLite, nullptr);
    EXPECT_EQ(DbLite->Folder, working + "/DB");
    EXPECT_EQ(DbLite->WaitOpened(), 0);
    ReleaseDB();
    EXPECT_EQ(DbLite, nullptr);
    EXPECT_TRUE(QFileInfo::exists(working + "/DB_BCK"));

    QDir(working + "/DB").removeRecursively();
    qbtest::WriteFile(working + "/DB", "not a folder");
    try {
        PrepareDBStep1(state, false);
        ADD_FAILURE() << "no exception";
    } catch (const ExceptionEx &e) {
        EXPECT_EQ(e.Description, "DbLite Failed! Cannot create Directory");
        EXPECT_EQ(e.Dump, working + "/DB");
        EXPECT_EQ(e.Level, llError);
    }
    ReleaseDB();
}

} // namespace
