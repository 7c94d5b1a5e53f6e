// Opens arbitrary bytes as a signature-cache table file: the header checks, the chain walk and
// the index build (on opening, or at the first look-up) must refuse or accept it without reading
// outside the file; an accepted table is then read field by field and written to.
#include "database/DBLite.h"
#include "database/DBLiteDesc.h"
#include "core/ExceptionEx.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

void Exercise(TDBLiteTable &t) {
    t.BeginRead();
    uint64_t id = t.Map->pHeader->tFirstRowID;
    uint8_t *row = id ? t.RowFromId(id) : nullptr;
    // A key of each non-unique index (the first row's), whose rows are walked and deleted.
    std::vector<std::pair<uint32_t, uint64_t>> shared;
    for (int n = 0; row && n < 100000; ++n, row = t.Map->NextRow(row, true)) {
        if (TDBLiteTable::Hdr(row)->Status != kRowNormal) continue;
        if (shared.empty())
            for (uint32_t f = 0; f < t.FieldCount; ++f)
                if (t.Fields[f].IndexKind == ikBTreeNonUnique)
                    shared.emplace_back(f, t.GetFieldValue(row, f));
        uint8_t *cursor = nullptr;
        for (uint32_t f = 0; f < t.FieldCount; ++f) {
            t.GetFieldValue(row, f);
            if ((t.Fields[f].Type & 0xF000) == 0x4000) {
                if (!cursor) cursor = t.GetFieldAddress(row, f, nullptr, false);
                t.GetFieldText(row, &cursor, f);
            }
        }
        uint8_t data[800];
        t.ReadRowData(row, data, 0);
    }
    t.FindRowByKey(0, 1);
    t.FindRowByKey128(0, {1, 0});
    t.FindRowSequential(0, 0, nullptr);
    for (const auto &[field, key] : shared) {
        TDBLiteKeyCursor cursor;
        for (int n = 0; n < 100000 && t.FindNextRowByKey(field, key, cursor); ++n) {
        }
    }
    t.EndRead();
    // Writes on top of whatever the file held.
    t.BeginWrite();
    uint8_t data[800] = {1, 2, 3};
    uint8_t *fresh = t.InsertRow(data, 0, false);
    if (fresh) t.DeleteRowsByKey(0, 0x030201);
    for (const auto &[field, key] : shared) t.DeleteRowsByKey(field, key);
    t.EndWrite();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    if (size < 1) return 0;
    // The first byte picks the schema; the rest is the file.
    static const char *kTables[] = {"TF", "TM", "TISH", "TVSH", "TASH"};
    const char *table = kTables[bytes[0] % 5];
    const QString path = dir.path() + '/' + table + ".dbl";
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char *>(bytes + 1), static_cast<qint64>(size - 1));
    }
    auto t = MakeCacheTable(dir.path(), table);
    // Half the inputs open the table with its non-unique indexes built when first asked: the
    // look-ups below then build them from the file's bytes.
    if ((bytes[0] / 5) & 1)
        for (uint32_t f = 0; f < t->FieldCount; ++f) t->DeferIndex(f);
    if (t->OpenTable(2) == oeSuccess) {
        try {
            Exercise(*t);
        } catch (const std::exception &) {
        } catch (const ExceptionEx &) {
        }
        t->CloseTable();
    }
    QFile::remove(path);
    return 0;
}
