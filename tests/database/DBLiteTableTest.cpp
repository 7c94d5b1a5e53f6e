#include "database/DBLite.h"
#include "database/DBLiteDesc.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include "core/ExceptionEx.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray FileBytes(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

int64_t FileSizeOf(const QString &path) {
    return QFileInfo(path).size();
}

// A TF row image: key, size and the Hash2 value; the file id is given by the table.
struct TFRow {
    uint8_t Bytes[120] = {};
    TFRow(uint64_t keyLo, uint64_t keyHi = 0, int64_t hash2 = 0) {
        std::memcpy(Bytes, &keyLo, 8);
        std::memcpy(Bytes + 8, &keyHi, 8);
        std::memcpy(Bytes + 40, &hash2, 8);
    }
};

struct OpenTable {
    qbtest::TempDir dir;
    std::unique_ptr<TDBLiteTable> table;
    explicit OpenTable(const QString &name) {
        table = MakeCacheTable(dir.path(), name);
        EXPECT_EQ(table->CreateTable(false), oeSuccess);
        EXPECT_EQ(table->OpenTable(2), oeSuccess);
    }
    TDBLiteHeader *H() const { return table->Map->pHeader; }
    uint8_t *Insert(const void *data, int32_t length = 0, bool lock = false) {
        table->BeginWrite();
        uint8_t *row = table->InsertRow(data, length, lock);
        table->EndWrite();
        return row;
    }
    uint64_t InsertId(const void *data, int32_t length = 0, bool lock = false) {
        table->BeginWrite();
        uint8_t *row = table->InsertRow(data, length, lock);
        const uint64_t id = row ? table->IdFromRow(row) : 0;
        table->EndWrite();
        return id;
    }
    void Delete(uint64_t id) {
        table->BeginWrite();
        uint8_t *row = table->RowFromId(id);
        table->RemoveRowKeys(row, -1);
        table->DeleteRow(row);
        table->EndWrite();
    }
    TDBLiteRowHeader Row(uint64_t id) {
        table->BeginRead();
        const TDBLiteRowHeader h = *TDBLiteTable::Hdr(table->RowFromId(id));
        table->EndRead();
        return h;
    }
};

// Test schemas with variable rows, to place rows at chosen distances.
const TDBLiteFieldDesc kVarFields[] = {
    {"Key", 1, dftInt32, 4, ikBTreeUnique, 0},
    {"Blob", 1, dftVarBinary2, 40000, ikNone, 0},
};
const TDBLiteFieldDesc kTextFields[] = {
    {"Id", 1, dftInt32, 4, ikNone, 0},
    {"Text", 1, dftVarUChar1, 100, ikNone, 0},
    {"After", 1, dftInt32, 4, ikNone, 0},
    {"Small", 1, dftInt8, 1, ikNone, 0},
};

// A variable row of the blob schema: key, then a blob of blobLength bytes.
QByteArray VarRow(int32_t key, uint16_t blobLength) {
    QByteArray b(4 + 2 + blobLength, '\0');
    std::memcpy(b.data(), &key, 4);
    std::memcpy(b.data() + 4, &blobLength, 2);
    return b;
}

} // namespace

TEST(DBLiteLayout, RowLayoutOfEachSchema) {
    struct Case {
        const char *name;
        int32_t dataSize, minRow, maxRow;
    };
    for (const Case &c : {Case{"TF", 120, 136, 136},
                          {"TISH", 16, 32, 32},
                          {"TVSH", 16, 32, 32},
                          {"TASH", 8, 24, 24},
                          {"TM", -731, 47, -747}}) {
        auto t = MakeCacheTable("/nonexistent", c.name);
        EXPECT_EQ(t->DataSize, c.dataSize) << c.name;
        EXPECT_EQ(t->MinRowSize, c.minRow) << c.name;
        EXPECT_EQ(t->MaxRowSize, c.maxRow) << c.name;
    }
    auto tm = MakeCacheTable("/nonexistent", "TM");
    EXPECT_EQ(tm->FieldOffsets,
              (std::vector<int32_t>{16, 20, 24, 28, 32, 34, 36, 38, 40, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(tm->FirstVarField, 8);
    TDBLiteTable empty("/nonexistent", "E", nullptr, 0, 1, 0);
    EXPECT_EQ(empty.DataSize, 0);
    EXPECT_EQ(empty.MinRowSize, 16);
    EXPECT_EQ(empty.MaxRowSize, 16);
    EXPECT_EQ(empty.DayStamp, tm->DayStamp);
}

TEST(DBLiteLayout, FileSizeLadder) {
    struct Case {
        int32_t maxRow;
        int64_t current, next;
    };
    for (const Case &c : {Case{112, 0, 112000},
                          {112, 112000, 168000},
                          {112, 168000, 252000},
                          {112, 252000, 378000},
                          {112, 378000, 567000},
                          {112, 567000, 850500},
                          {112, 608, 168000},
                          {112, 111999, 168000},
                          {112, 130000, 252000},
                          {-747, 0, 747000},
                          {-747, 747000, 1120500},
                          {24, 0, 24000},
                          {32, 72000, 108000}})
        EXPECT_EQ(TDBLiteTable::NextFileSize(c.maxRow, c.current), c.next)
            << c.maxRow << " " << c.current;
}

TEST(DBLiteFile, NewFileHeaderAndCloseCutsToUsedPart) {
    qbtest::TempDir dir;
    auto t = MakeCacheTable(dir.path(), "TF");
    ASSERT_EQ(t->CreateTable(false), oeSuccess);
    const QString path = dir.file("TF.dbl");
    const QByteArray b = FileBytes(path);
    ASSERT_EQ(b.size(), 136000);
    EXPECT_EQ(b.left(6), QByteArray("DBLT\x03T", 6));
    EXPECT_EQ(b.mid(6, 18), QByteArray(18, 'X'));
    EXPECT_EQ(b.mid(24, 6), QByteArray("T\0F\0\0\0", 6));
    EXPECT_EQ(b.mid(30, 514), QByteArray(514, '\0'));
    EXPECT_EQ(b.mid(544, 8), QByteArray(8, '\0'));
    EXPECT_EQ(b.mid(552, 4), QByteArray("R\0\0\0", 4));
    EXPECT_EQ(b.mid(556, 8), QByteArray("\x09\0\x1C\0\x88\0\x88\0", 8));
    EXPECT_EQ(b.mid(564, 36), QByteArray(36, '\0'));
    EXPECT_EQ(b.mid(600, 8), QByteArray("<=DATA=>"));
    EXPECT_EQ(b.mid(608), QByteArray(136000 - 608, '\0'));
    // An existing file is kept unless overwriting is asked for.
    EXPECT_EQ(t->CreateTable(false), oeFileExists);
    // Open and close with no rows: the file is cut to its header.
    ASSERT_EQ(t->OpenTable(2), oeSuccess);
    EXPECT_EQ(t->CreateTable(true), oeBusy);
    EXPECT_EQ(t->CloseTable(), 0);
    EXPECT_EQ(FileSizeOf(path), 608);
    // A file cut below its base grows to 1.5 times the base at the first insertion.
    ASSERT_EQ(t->OpenTable(2), oeSuccess);
    TFRow r(1);
    t->BeginWrite();
    ASSERT_NE(t->InsertRow(r.Bytes, 0, false), nullptr);
    t->EndWrite();
    EXPECT_EQ(t->Map->FileSize, 204000u);
    EXPECT_EQ(t->CloseTable(), 0);
    EXPECT_EQ(FileSizeOf(path), 608 + 136);
}

TEST(DBLiteFile, HeaderChecksRefuseForeignFiles) {
    struct Case {
        int offset;
        char byte;
        int32_t result;
    };
    for (const Case &c : {Case{0, 'X', oeBadMagic},
                          {4, 2, oeBadVersion},
                          {5, 'U', oeBadType},
                          {556, 8, oeBadVersion},
                          {558, 24, oeLayoutError},
                          {562, 113, oeLayoutError},
                          {552, 'W', oeLayoutError}}) {
        qbtest::TempDir dir;
        auto t = MakeCacheTable(dir.path(), "TF");
        ASSERT_EQ(t->CreateTable(false), oeSuccess);
        QByteArray b = FileBytes(dir.file("TF.dbl"));
        b[c.offset] = c.byte;
        qbtest::WriteFile(dir.file("TF.dbl"), b);
        EXPECT_EQ(t->OpenTable(2), c.result) << c.offset;
        EXPECT_EQ(t->State, 0);
    }
    qbtest::TempDir dir;
    auto t = MakeCacheTable(dir.path(), "TF");
    EXPECT_EQ(t->OpenTable(2), oeFileMissing);
    qbtest::WriteFile(dir.file("TF.dbl"), QByteArray(100, 'D'));
    EXPECT_EQ(t->OpenTable(2), oeOther); // shorter than its header
}

TEST(DBLiteFile, ViewGeometryFollowsTheFileSize) {
    qbtest::TempDir dir;
    struct Case {
        uint64_t size;
        int32_t numViews;
        uint32_t lastView;
    };
    for (const Case &c :
         {Case{136000, 1, 136000}, {2 * 655360, 2, 655360}, {2 * 655360 + 1, 3, 1}}) {
        auto t = MakeCacheTable(dir.path(), "TF");
        ASSERT_EQ(t->CreateTable(true), oeSuccess);
        ASSERT_EQ(t->OpenTable(1, c.size), oeSuccess);
        EXPECT_EQ(t->Map->MapViewSize, 655360);
        EXPECT_EQ(t->Map->NumViews, c.numViews);
        EXPECT_EQ(t->Map->LastMapViewSize, c.lastView);
        EXPECT_EQ(FileSizeOf(dir.file("TF.dbl")), static_cast<int64_t>(c.size));
        TDBLiteView *v = t->Map->MapView(c.numViews - 1);
        EXPECT_EQ(v->SizeView, c.lastView);
        EXPECT_EQ(v->BeginView, int64_t(c.numViews - 1) * 655360);
        EXPECT_EQ(v->pMap[c.lastView - 1], 0); // the new bytes read as zero
        EXPECT_THROW(t->Map->MapView(c.numViews), ExceptionEx);
        EXPECT_EQ(t->CloseTable(), 0);
    }
}

TEST(DBLiteFile, FileInUseByAnotherOpenerGivesCode2) {
    qbtest::TempDir dir;
    auto a = MakeCacheTable(dir.path(), "TF");
    ASSERT_EQ(a->CreateTable(false), oeSuccess);
    ASSERT_EQ(a->OpenTable(2), oeSuccess);
    // Another process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto b = MakeCacheTable(dir.path(), "TF");
        _exit(b->OpenTable(2));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), oeInUse);
    // Another table object of this process; creating over it is refused the same way.
    auto b = MakeCacheTable(dir.path(), "TF");
    EXPECT_EQ(b->OpenTable(2), oeInUse);
    EXPECT_EQ(b->CreateTable(true), oeInUse);
    EXPECT_EQ(FileSizeOf(dir.file("TF.dbl")), 136000);
    a->CloseTable();
    EXPECT_EQ(b->OpenTable(2), oeSuccess);
}

TEST(DBLiteRows, TwoHundredThousandRowsGrowTheFileAlongTheLadder) {
    OpenTable t("TF");
#ifdef QB_SANITIZED
    const uint64_t rows = 40000;
#else
    const uint64_t rows = 200000;
#endif
    std::vector<uint64_t> sizes{t.table->Map->FileSize};
    t.table->BeginWrite();
    for (uint64_t i = 1; i <= rows; ++i) {
        TFRow r(i * 0x9E3779B97F4A7C15ull, i);
        ASSERT_NE(t.table->InsertRow(r.Bytes, 0, false), nullptr) << i;
        if (t.table->Map->FileSize != sizes.back()) sizes.push_back(t.table->Map->FileSize);
    }
    t.table->EndWrite();
    for (size_t i = 1; i < sizes.size(); ++i)
        EXPECT_EQ(sizes[i], uint64_t(TDBLiteTable::NextFileSize(136, int64_t(sizes[i - 1])))) << i;
    EXPECT_EQ(sizes.front(), 136000u);
    EXPECT_EQ(sizes[1], 204000u);
    EXPECT_EQ(t.H()->iRowCount, rows);
    EXPECT_EQ(t.H()->Seq32, rows);
    // A view holds (655360 - 608) / 136 = 4814 rows in view 0 and 4818 in the others: no row
    // crosses a view, and the first row of view 1 is at 655360.
    t.table->BeginRead();
    uint8_t *row = t.table->FindRowByKey128(0, {4815 * 0x9E3779B97F4A7C15ull, 4815});
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(t.table->IdFromRow(row), 655360u);
    EXPECT_EQ(t.table->GetFieldValue(row, 24), 4815u);
    t.table->EndRead();
    const uint64_t last = t.H()->tLastRowID;
    ASSERT_EQ(t.table->CloseTable(), 0);
    EXPECT_EQ(FileSizeOf(t.dir.file("TF.dbl")), int64_t(last + 136));
    // Reopening rebuilds the index from the rows.
    ASSERT_EQ(t.table->OpenTable(2), oeSuccess);
    t.table->BeginRead();
    for (uint64_t i = 1; i <= rows; i += 997) {
        uint8_t *r = t.table->FindRowByKey128(0, {i * 0x9E3779B97F4A7C15ull, i});
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(t.table->GetFieldValue(r, 24), i);
    }
    t.table->EndRead();
}

TEST(DBLiteRows, DeletionMergesOrLeavesLinkRows) {
    qbtest::TempDir dir;
    TDBLiteTable t(dir.path(), "V", kVarFields, 2, 1, 0);
    ASSERT_EQ(t.CreateTable(false), oeSuccess);
    ASSERT_EQ(t.OpenTable(2), oeSuccess);
    auto insert = [&](int32_t key, uint16_t blob) {
        const QByteArray b = VarRow(key, blob);
        t.BeginWrite();
        uint8_t *row = t.InsertRow(b.constData(), b.size(), false);
        const uint64_t id = row ? t.IdFromRow(row) : 0;
        t.EndWrite();
        return id;
    };
    auto hdr = [&](uint64_t id) {
        t.BeginRead();
        const TDBLiteRowHeader h = *TDBLiteTable::Hdr(t.RowFromId(id));
        t.EndRead();
        return h;
    };
    auto del = [&](uint64_t id) {
        t.BeginWrite();
        uint8_t *row = t.RowFromId(id);
        t.RemoveRowKeys(row, -1);
        t.DeleteRow(row);
        t.EndWrite();
    };
    // Rows 40 and 50 bytes apart: deleting the middle one merges it into the one before.
    const uint64_t a = insert(1, 18); // 16 + 4 + 2 + 18 = 40
    const uint64_t b = insert(2, 28); // 50
    const uint64_t c = insert(3, 0);
    ASSERT_EQ(a, 608u);
    ASSERT_EQ(b, 648u);
    ASSERT_EQ(c, 698u);
    del(b);
    EXPECT_EQ(hdr(b).Status, kRowDeleted);
    EXPECT_EQ(hdr(a).uiNextRowOff, 90);
    EXPECT_EQ(hdr(c).uiPrevRowOff, 90);
    EXPECT_EQ(t.Map->pHeader->iRowCount, 2u);
    // Distances summing to 65536 or more leave a link row, its data in place.
    const uint64_t d = insert(4, 40000);
    const uint64_t e = insert(5, 30000);
    const uint64_t f = insert(6, 0);
    ASSERT_EQ(e - d, 40022u);
    del(e);
    EXPECT_EQ(hdr(e).Status, kRowLink);
    EXPECT_EQ(hdr(e).uiRowFieldsSize, 30006);
    EXPECT_EQ(hdr(d).uiNextRowOff, 40022);
    EXPECT_EQ(hdr(f).uiPrevRowOff, 30022);
    // The first row of a view with rows after it becomes an empty link row; deleting the last
    // row moves the last row id back.
    del(a);
    EXPECT_EQ(hdr(a).Status, kRowLink);
    EXPECT_EQ(hdr(a).uiRowFieldsSize, 0);
    EXPECT_EQ(t.Map->pHeader->tFirstRowID, 608u);
    del(f);
    EXPECT_EQ(hdr(f).Status, kRowDeleted);
    EXPECT_EQ(t.Map->pHeader->tLastRowID, e); // the link row before it
    // A row above the table's maximum is refused; the table is unchanged.
    const uint64_t count = t.Map->pHeader->iRowCount;
    QByteArray big = VarRow(7, 40001);
    t.BeginWrite();
    EXPECT_EQ(t.InsertRow(big.constData(), big.size(), false), nullptr);
    t.EndWrite();
    EXPECT_EQ(t.Map->pHeader->iRowCount, count);
    // Deleting every normal row empties the table; the next row goes to 608 again.
    for (uint64_t id : {c, d}) del(id);
    EXPECT_EQ(t.Map->pHeader->iRowCount, 0u);
    EXPECT_EQ(t.Map->pHeader->tFirstRowID, 0u);
    EXPECT_EQ(t.Map->pHeader->tLastRowID, 0u);
    EXPECT_EQ(insert(8, 0), 608u);
}

TEST(DBLiteRows, LinkRowAtViewStartIsReusedOnlyWithTheSearchFlag) {
    for (uint8_t searchFlag : {0, 1}) {
        qbtest::TempDir dir;
        TDBLiteTable t(dir.path(), "TF", kTFFields, 28, 9, searchFlag);
        ASSERT_EQ(t.CreateTable(false), oeSuccess);
        ASSERT_EQ(t.OpenTable(2), oeSuccess);
        t.BeginWrite();
        for (uint64_t i = 1; i <= 4818; ++i) { // view 0 full, four rows in view 1
            TFRow r(i);
            ASSERT_NE(t.InsertRow(r.Bytes, 0, false), nullptr);
        }
        uint8_t *first = t.RowFromId(655360); // first row of view 1, with rows after it
        t.RemoveRowKeys(first, -1);
        t.DeleteRow(first);
        EXPECT_EQ(TDBLiteTable::Hdr(t.RowFromId(655360))->Status, kRowLink);
        TFRow r(99999);
        uint8_t *row = t.InsertRow(r.Bytes, 0, false);
        ASSERT_NE(row, nullptr);
        const uint64_t id = t.IdFromRow(row);
        t.EndWrite();
        if (searchFlag)
            EXPECT_EQ(id, 655360u);
        else
            EXPECT_EQ(id, 655360u + 4 * 136);
    }
}

TEST(DBLiteRows, UniqueKeysAutoIdsAndUpdates) {
    OpenTable t("TF");
    TFRow a(10, 1, 77), b(20, 2, 77);
    const uint64_t ida = t.InsertId(a.Bytes);
    ASSERT_EQ(ida, 608u);
    EXPECT_EQ(t.H()->tFirstRowID, 608u);
    EXPECT_EQ(t.H()->tLastRowID, 608u);
    EXPECT_EQ(t.H()->tSearchRowID, 608u);
    // A second row with the same key is refused, but its file id was used.
    EXPECT_EQ(t.InsertId(a.Bytes), 0u);
    EXPECT_EQ(t.H()->iRowCount, 1u);
    EXPECT_EQ(t.H()->Seq32, 2u);
    const uint64_t idb = t.InsertId(b.Bytes);
    ASSERT_NE(idb, 0u);
    t.table->BeginWrite();
    uint8_t *rb = t.table->RowFromId(idb);
    EXPECT_EQ(t.table->GetFieldValue(rb, 24), 3u);
    // UpdateRow to a key another row holds is refused.
    EXPECT_FALSE(t.table->UpdateRow(rb, a.Bytes));
    TFRow c(30, 3, 77);
    EXPECT_TRUE(t.table->UpdateRow(rb, c.Bytes));
    EXPECT_EQ(t.table->FindRowByKey128(0, {20, 2}), nullptr);
    EXPECT_EQ(t.table->IdFromRow(t.table->FindRowByKey128(0, {30, 3})), idb);
    // Setting a field to its own value passes; to another row's key is refused (the 64-bit
    // setter reaches 8-byte fields only; the key field is 128-bit, so use the Hash2 index).
    EXPECT_TRUE(t.table->SetFieldValue(rb, 4, 88));
    EXPECT_EQ(t.table->FindIndexList(4, 77).size(), 1u);
    EXPECT_EQ(t.table->FindIndexList(4, 88).size(), 1u);
    t.table->EndWrite();
}

TEST(DBLiteRows, FieldReadingAndTexts) {
    qbtest::TempDir dir;
    TDBLiteTable t(dir.path(), "X", kTextFields, 4, 1, 0);
    ASSERT_EQ(t.CreateTable(false), oeSuccess);
    ASSERT_EQ(t.OpenTable(2), oeSuccess);
    TDBLiteNewRow nr(t, 4 + 1 + 8 + 4 + 1, false);
    uint8_t *row = nr.Row();
    ASSERT_NE(row, nullptr);
    uint8_t *cursor = nullptr;
    t.SetFieldText(row, &cursor, 1, "abc");
    EXPECT_EQ(row[20], 8);
    EXPECT_EQ(t.GetFieldAddress(row, 2, nullptr, false) - row, 29);
    EXPECT_EQ(cursor - row, 29);
    t.WriteFieldValue(row, &cursor, 2, 0xFFFFFFFF);
    t.WriteFieldValue(row, &cursor, 3, 0xFF);
    EXPECT_EQ(t.GetFieldValue(row, 3), 255u); // an int8 of -1 reads zero-extended
    EXPECT_EQ(t.GetFieldValue(row, 2), 4294967295u);
    uint8_t *readCursor = nullptr;
    EXPECT_EQ(t.GetFieldText(row, &readCursor, 1), "abc");
    EXPECT_EQ(t.GetFieldText(nullptr, &readCursor, 1), QString());
    EXPECT_FALSE(nr.End());

    // Texts are cut to 49 characters with the prefix 100; an all-empty metadata row is 45 bytes.
    OpenTable tm("TM");
    TDBLiteNewRow m(*tm.table, 24 + 7 * 3, false);
    ASSERT_NE(m.Row(), nullptr);
    uint8_t *c = nullptr;
    for (uint32_t f = 8; f < 15; ++f) tm.table->SetFieldText(m.Row(), &c, f, QString());
    EXPECT_EQ(c - m.Row(), 16 + 45);
    EXPECT_FALSE(m.End());
    TDBLiteNewRow m2(*tm.table, 731, false);
    c = nullptr;
    tm.table->SetFieldText(m2.Row(), &c, 8, QString(60, 'q'));
    EXPECT_EQ(m2.Row()[40], 100);
    uint8_t *rc = nullptr;
    EXPECT_EQ(tm.table->GetFieldText(m2.Row(), &rc, 8), QString(49, 'q'));
    m2.End();
    // Beyond the maximum of a variable table: refused, and the table is not left locked.
    EXPECT_EQ(tm.table->BeginNewRow(732, false), nullptr);
    EXPECT_TRUE(tm.table->RowLock.try_lock());
    tm.table->RowLock.unlock();
}

TEST(DBLiteRows, NonUniqueCursorAndDeleteByKeyCopiesTheIds) {
    OpenTable t("TF");
    std::vector<uint64_t> ids;
    for (uint64_t i = 1; i <= 5; ++i) {
        TFRow r(i, 0, 555);
        ids.push_back(t.InsertId(r.Bytes));
    }
    t.table->BeginRead();
    TDBLiteKeyCursor cursor;
    std::vector<uint64_t> seen;
    while (uint8_t *row = t.table->FindNextRowByKey(4, 555, cursor))
        seen.push_back(t.table->IdFromRow(row));
    EXPECT_EQ(seen, ids);
    TDBLiteKeyCursor skip{-1, 0, nullptr};
    EXPECT_EQ(t.table->IdFromRow(t.table->FindNextRowByKey(4, 555, skip)), ids[1]);
    EXPECT_EQ(t.table->FindRowByKey(4, 555), nullptr); // not a unique index
    TDBLiteKeyCursor other;
    EXPECT_EQ(t.table->FindNextRowByKey(0, 1, other), nullptr);
    t.table->EndRead();
    t.table->BeginWrite();
    TDBLiteTable::Hdr(t.table->RowFromId(ids[2]))->OwnerThreadId = 12345; // locked by someone else
    EXPECT_EQ(t.table->DeleteRowsByKey(4, 555), 5);
    EXPECT_EQ(t.H()->iRowCount, 1u);
    const auto left = t.table->FindIndexList(4, 555);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], ids[2]);
    t.table->EndWrite();
}

TEST(DBLiteRows, SubHashRowsOfAFileAreWalkedAndDeleted) {
    OpenTable t("TISH");
    auto row = [](int32_t fileId, int64_t hash) {
        QByteArray b(16, '\0');
        std::memcpy(b.data(), &fileId, 4);
        std::memcpy(b.data() + 8, &hash, 8);
        return b;
    };
    std::vector<uint64_t> ids;
    for (int i = 0; i < 5; ++i) {
        ids.push_back(t.InsertId(row(7, i).constData()));
        t.InsertId(row(8, i).constData());
    }
    t.Delete(ids[1]); // a gap: the T2 walk skips rows that are not normal
    t.table->BeginRead();
    std::vector<uint64_t> seen;
    for (uint8_t *r = t.table->FindRowByKeyT2(0, 7, nullptr); r;
         r = t.table->FindRowByKeyT2(0, 7, r))
        seen.push_back(t.table->IdFromRow(r));
    EXPECT_EQ(seen, (std::vector<uint64_t>{ids[0], ids[2], ids[3], ids[4]}));
    t.table->EndRead();
    t.table->BeginWrite();
    TDBLiteTable::Hdr(t.table->RowFromId(ids[3]))->OwnerThreadId = 4242;
    EXPECT_EQ(t.table->DeleteRowsByKey(0, 7), 4);
    EXPECT_EQ(t.H()->iRowCount, 5u + 1u);
    t.table->EndWrite();
}

TEST(DBLiteRows, LinkRowsAreNeitherIndexedNorFound) {
    OpenTable t("TF");
    TFRow a(1), b(2);
    const uint64_t ida = t.InsertId(a.Bytes);
    t.InsertId(b.Bytes);
    t.Delete(ida); // first row of view 0: stays chained as a link row with the old key bytes
    ASSERT_EQ(t.Row(ida).Status, kRowLink);
    ASSERT_EQ(t.table->CloseTable(), 0);
    ASSERT_EQ(t.table->OpenTable(2), oeSuccess);
    t.table->BeginRead();
    EXPECT_EQ(t.table->FindRowByKey128(0, {1, 0}), nullptr);
    t.table->EndRead();
    EXPECT_NE(t.InsertId(a.Bytes), 0u); // the key is free again
}

TEST(DBLiteRows, UnfinishedRowIsDroppedWhenItsBuilderThrows) {
    OpenTable t("TM");
    try {
        TDBLiteNewRow nr(*t.table, 45, false);
        ASSERT_NE(nr.Row(), nullptr);
        EXPECT_EQ(t.H()->ReadWriteFlag, kFlagWrite);
        throw std::runtime_error("reader failed");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(t.H()->iRowCount, 0u);
    EXPECT_EQ(t.H()->ReadWriteFlag, kFlagRead);
    EXPECT_TRUE(t.table->RowLock.try_lock());
    t.table->RowLock.unlock();
}

namespace {
long RssFileKiB() {
    long kib = -1;
    if (FILE *f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "RssFile:", 8) == 0) kib = std::strtol(line + 8, nullptr, 10);
        std::fclose(f);
    }
    return kib;
}
} // namespace

// Dropping the file's resident pages (a scan does it once its items copied their rows) loses
// nothing: rows written before and after read back, before and after the table is opened again.
TEST(DBLiteRows, DroppedResidentPagesKeepEveryRow) {
    OpenTable t("TF");
    constexpr uint64_t kRows = 30000; // about 4 MB of rows
    std::vector<uint64_t> ids;
    for (uint64_t i = 1; i <= kRows; ++i)
        ids.push_back(t.InsertId(TFRow(i, 7, int64_t(i % 100)).Bytes));
    t.table->RegisterThread();
    auto readAll = [&](uint64_t rows) {
        uint64_t sum = 0;
        t.table->BeginRead();
        for (uint64_t i = 1; i <= rows; ++i) {
            uint8_t *row = t.table->FindRowByKey128(0, {i, 7});
            if (!row) {
                ADD_FAILURE() << "row " << i << " lost";
                break;
            }
            sum += t.table->GetFieldValue(row, 4);
        }
        t.table->EndRead();
        return sum;
    };
    const uint64_t before = readAll(kRows);
    const long resident = RssFileKiB();
    t.table->DropResidentPages();
    const long dropped = RssFileKiB();
    EXPECT_LT(dropped, resident - 2048) << "the file's pages stayed resident";
    EXPECT_EQ(readAll(kRows), before);
    // Rows changed and added after the drop are kept as well.
    t.table->BeginWrite();
    EXPECT_TRUE(t.table->SetFieldValue(t.table->FindRowByKey128(0, {5, 7}), 4, 1000));
    t.table->EndWrite();
    ids.push_back(t.InsertId(TFRow(kRows + 1, 7, 1).Bytes));
    t.table->DropResidentPages();
    t.table->UnregisterThread();
    ASSERT_EQ(t.table->CloseTable(), 0);
    ASSERT_EQ(t.table->OpenTable(2), oeSuccess);
    t.table->RegisterThread();
    EXPECT_EQ(readAll(kRows + 1), before - 5 + 1000 + 1);
    t.table->UnregisterThread();
}

using qbtest::MappingRssKiB;

// A first scan writes a row per file: the pages they land on leave resident memory as the rows
// go in, and so do the pages of rows changed in place or deleted; every row is still there,
// changed as it was, once the table is opened again.
TEST(DBLiteRows, BulkWritesLeaveFewPagesResidentAndLoseNothing) {
    OpenTable t("TF");
    t.table->RegisterThread();
    const QString path = t.table->GetTableFilePath();
    const long budgetKiB = long(TDBLiteTable::kWrittenResidentBudget >> 10);
    // Three budgets of new rows.
    const uint64_t rows = 3 * TDBLiteTable::kWrittenResidentBudget / 136;
    long most = 0;
    t.table->BeginWrite();
    for (uint64_t i = 1; i <= rows; ++i) {
        ASSERT_NE(t.table->InsertRow(TFRow(i, 9, int64_t(i)).Bytes, 0, false), nullptr);
        if (i % 4096 == 0) most = std::max(most, MappingRssKiB(path));
    }
    t.table->EndWrite();
    EXPECT_GT(most, 0) << "the table file is not mapped";
    EXPECT_LE(most, long(TDBLiteTable::kPlacedResidentBudget >> 10) + 1024)
        << "inserted rows stayed resident";
    // Changes in place, at places spread over the file, in write sections of one row each.
    most = 0;
    for (uint64_t i = 1; i <= 3000; ++i) {
        const uint64_t key = 1 + (i * 7919) % rows;
        t.table->BeginWrite();
        uint8_t *row = t.table->FindRowByKey128(0, {key, 9});
        ASSERT_NE(row, nullptr) << key;
        EXPECT_TRUE(t.table->SetFieldValue(row, 4, key + 1000000));
        t.table->EndWrite();
        if (i % 256 == 0) most = std::max(most, MappingRssKiB(path));
    }
    EXPECT_LE(most, budgetKiB + 1024) << "changed rows stayed resident";
    t.Delete(t.table->FindIndexValue128(0, {rows, 9}));
    t.table->UnregisterThread();
    ASSERT_EQ(t.table->CloseTable(), 0);
    ASSERT_EQ(t.table->OpenTable(2), oeSuccess);
    t.table->RegisterThread();
    t.table->BeginRead();
    uint64_t changed = 0;
    for (uint64_t i = 1; i < rows; ++i) {
        uint8_t *row = t.table->FindRowByKey128(0, {i, 9});
        ASSERT_NE(row, nullptr) << "row " << i << " lost";
        const uint64_t hash2 = t.table->GetFieldValue(row, 4);
        if (hash2 == i + 1000000)
            ++changed;
        else
            ASSERT_EQ(hash2, i);
    }
    EXPECT_EQ(t.table->FindRowByKey128(0, {rows, 9}), nullptr);
    t.table->EndRead();
    EXPECT_GT(changed, 2000u);
    EXPECT_EQ(t.H()->iRowCount, rows - 1);
    t.table->UnregisterThread();
}

// The opening walks every row twice (the check, the index) and its report twice more: none of
// those rows stays resident after them.
TEST(DBLiteRows, OpeningAndItsReportLeaveNoRowResident) {
    OpenTable t("TF");
    for (uint64_t i = 1; i <= 60000; ++i) ASSERT_NE(t.Insert(TFRow(i, 3).Bytes), nullptr);
    ASSERT_EQ(t.table->CloseTable(), 0);
    const QString path = t.table->GetTableFilePath();
    ASSERT_EQ(t.table->OpenTable(1), oeSuccess);
    ASSERT_EQ(t.table->OpenTable(2), oeSuccess);
    EXPECT_LT(MappingRssKiB(path), 512);
    t.table->RegisterThread();
    QStringList lines;
    t.table->GetTableInfo(lines);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[2], "# Row normal (Header/Count): 60000/60000");
    EXPECT_LT(MappingRssKiB(path), 512);
    t.table->UnregisterThread();
}

// A stretch of the file read without the mapping holds the rows as the mapping shows them, those
// written a moment ago included; it ends with the file, and a closed table gives nothing.
TEST(DBLiteRows, FileBytesReadWithoutTheMappingAreTheRowsAsWritten) {
    OpenTable t("TF");
    t.table->RegisterThread();
    std::vector<uint64_t> ids;
    for (uint64_t i = 1; i <= 6000; ++i) ids.push_back(t.InsertId(TFRow(i, 5, int64_t(i)).Bytes));
    t.table->BeginWrite();
    EXPECT_TRUE(t.table->SetFieldValue(t.table->RowFromId(ids[4000]), 4, 77));
    t.table->EndWrite();
    const uint64_t fileSize = t.table->Map->FileSize;
    struct Case {
        const char *what;
        uint64_t offset;
        size_t length;
        size_t expected;
    } cases[] = {
        {"the header and the first rows", 0, 4096, 4096},
        {"a row changed in place", ids[4000], 136, 136},
        {"a stretch across a view's end", uint64_t(kMapViewSize) - 1000, 3000, 3000},
        {"the file's end", fileSize - 100, 4096, 100},
        {"past the end", fileSize, 4096, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(c.length, 0xEE);
        ASSERT_EQ(t.table->ReadFileBytes(c.offset, bytes.data(), bytes.size()), c.expected);
        if (c.expected == 0) continue;
        t.table->BeginRead();
        const uint8_t *mapped = t.table->Map->pMapH + c.offset;
        EXPECT_EQ(std::memcmp(bytes.data(), mapped, c.expected), 0);
        t.table->EndRead();
    }
    std::vector<uint8_t> row(136);
    ASSERT_EQ(t.table->ReadFileBytes(ids[4000], row.data(), row.size()), 136u);
    int64_t hash2 = 0;
    std::memcpy(&hash2, row.data() + 16 + 40, 8);
    EXPECT_EQ(hash2, 77);
    t.table->UnregisterThread();
    ASSERT_EQ(t.table->CloseTable(), 0);
    EXPECT_EQ(t.table->ReadFileBytes(0, row.data(), row.size()), 0u);
}

// The file keys as the index loaded at an opening finds them: present rows, absent keys, a row
// whose key changed, a deleted row, and the rows inserted after the opening.
TEST(DBLiteRows, FileKeysAreFoundAfterTheOpeningLoadsThem) {
    OpenTable t("TF");
    std::vector<uint64_t> ids;
    for (uint64_t k = 1; k <= 3000; ++k) {
        const TFRow row(k * 0x9E3779B97F4A7C15ull, k, 0);
        ids.push_back(t.InsertId(row.Bytes));
        ASSERT_NE(ids.back(), 0u);
    }
    auto keyOf = [](uint64_t k) { return TDBLiteKey128{k * 0x9E3779B97F4A7C15ull, k}; };
    auto find = [&](const TDBLiteKey128 &key) {
        t.table->BeginRead();
        const uint64_t id = t.table->FindIndexValue128(0, key);
        t.table->EndRead();
        return id;
    };
    // Row 10 moves to a new key, row 20 goes.
    t.table->BeginWrite();
    const TFRow moved(0xABCDEFull, 0xFEDCBAull, 0);
    ASSERT_TRUE(t.table->UpdateRow(t.table->RowFromId(ids[9]), moved.Bytes));
    t.table->EndWrite();
    t.Delete(ids[19]);
    // As the table grew from empty (a first scan), then as an opening loads it.
    for (const char *phase : {"grown", "loaded"}) {
        SCOPED_TRACE(phase);
        if (std::string(phase) == "loaded") {
            ASSERT_EQ(t.table->CloseTable(), 0);
            ASSERT_EQ(t.table->OpenTable(2), oeSuccess);
        }
        for (uint64_t k = 1; k <= 3000; ++k) {
            const uint64_t expected = k == 10 || k == 20 ? 0 : ids[k - 1];
            ASSERT_EQ(find(keyOf(k)), expected) << k;
        }
        EXPECT_EQ(find({0xABCDEFull, 0xFEDCBAull}), ids[9]);
        EXPECT_EQ(find({0xABCDEFull, 0}), 0u);
        EXPECT_EQ(find({3001 * 0x9E3779B97F4A7C15ull, 3001}), 0u);
    }
    // Rows added after the opening are found beside the loaded ones; a key is still taken once.
    const TFRow added(0x1234ull, 0x5678ull, 0);
    const uint64_t addedId = t.InsertId(added.Bytes);
    ASSERT_NE(addedId, 0u);
    EXPECT_EQ(t.InsertId(TFRow(keyOf(5).Lo, keyOf(5).Hi, 0).Bytes), 0u);
    EXPECT_EQ(find({0x1234ull, 0x5678ull}), addedId);
    EXPECT_EQ(find(keyOf(5)), ids[4]);
}

// The file-key index keeps hash bits, not keys: two keys alike in those bits are told apart by
// the rows. The likely row of an absent key may be its twin's (the reader compares the key it
// finds there); every exact look-up, the unique insert, an update and a delete see through it,
// before and after an opening loads the index.
TEST(DBLiteRows, FileKeysAlikeInTheirHashBitsAreToldApartByTheRows) {
    std::unordered_map<uint64_t, TDBLiteKey128> seen;
    TDBLiteKey128 a{}, b{};
    for (uint64_t k = 1;; ++k) {
        const TDBLiteKey128 key{k * 0xD1B54A32D192ED03ull, k};
        const auto [it, fresh] = seen.emplace(TDBLiteKeyHash::HashBitsOf(key), key);
        if (!fresh) {
            a = it->second;
            b = key;
            break;
        }
    }
    OpenTable t("TF");
    for (uint64_t k = 1; k <= 500; ++k) ASSERT_NE(t.InsertId(TFRow(k, k, 0).Bytes), 0u);
    const uint64_t idA = t.InsertId(TFRow(a.Lo, a.Hi, 0).Bytes);
    ASSERT_NE(idA, 0u);
    // What the exact look-up, the likely one and the row search give for key.
    auto expectFound = [&](const TDBLiteKey128 &key, uint64_t exact, uint64_t likely, uint64_t row,
                           int line) {
        SCOPED_TRACE(line);
        t.table->BeginRead();
        EXPECT_EQ(t.table->FindIndexValue128(0, key), exact);
        EXPECT_EQ(t.table->FindLikelyIndexValue128(0, key), likely);
        // The same among other keys looked up at once.
        const TDBLiteKey128 batch[] = {{3, 3}, key, {9999, 9999}, key};
        uint64_t ids[4] = {};
        t.table->FindLikelyIndexValues128(0, batch, ids);
        EXPECT_EQ(ids[1], likely);
        EXPECT_EQ(ids[3], likely);
        EXPECT_EQ(ids[2], 0u);
        EXPECT_NE(ids[0], 0u);
        uint8_t *found = t.table->FindRowByKey128(0, key);
        EXPECT_EQ(found ? t.table->IdFromRow(found) : 0, row);
        t.table->EndRead();
    };
    // b is absent: only the likely row is a's, which holds another key.
    expectFound(b, 0, idA, 0, __LINE__);
    // b is not refused as a's key, and then each finds its own row, the likely one too.
    const uint64_t idB = t.InsertId(TFRow(b.Lo, b.Hi, 7).Bytes);
    ASSERT_NE(idB, 0u);
    EXPECT_EQ(t.InsertId(TFRow(b.Lo, b.Hi, 8).Bytes), 0u);
    for (const char *phase : {"grown", "loaded"}) {
        SCOPED_TRACE(phase);
        if (std::string(phase) == "loaded") {
            ASSERT_EQ(t.table->CloseTable(), 0);
            ASSERT_EQ(t.table->OpenTable(2), oeSuccess);
        }
        for (const auto &[key, id] : {std::pair{a, idA}, std::pair{b, idB}})
            expectFound(key, id, id, id, __LINE__);
    }
    // An update of b's row in place keeps its entry; a's row goes, and b's stays found.
    t.table->BeginWrite();
    EXPECT_TRUE(t.table->UpdateRow(t.table->RowFromId(idB), TFRow(b.Lo, b.Hi, 9).Bytes));
    t.table->EndWrite();
    t.Delete(idA);
    expectFound(b, idB, idB, idB, __LINE__);
    expectFound(a, 0, idB, 0, __LINE__);
    // a comes back under a new row.
    const uint64_t again = t.InsertId(TFRow(a.Lo, a.Hi, 0).Bytes);
    ASSERT_NE(again, 0u);
    expectFound(a, again, again, again, __LINE__);
}
