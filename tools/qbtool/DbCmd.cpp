// qbtool db: creates, inspects and edits the signature cache's table files from the shell.
#include "Command.h"

#include "database/DBLite.h"
#include "database/DBLiteDatabase.h"
#include "database/DBLiteDesc.h"
#include "platform/FileSystem.h"

#include <QFileInfo>

#include <cstring>

namespace {

using qbtool::err;
using qbtool::out;

// This is registered as the command's usage, and RunDb prints it again after every sub-command
// that returns 2.
const char kUsage[] =
    "db create DIR TABLE | db info FILE | db check FILE | db geometry SIZE | db open DIR |\n"
    "     db put FILE KEY [FIELD=VALUE...] | db get FILE KEY | db delete FILE KEY\n"
    "     (TABLE: TF TISH TVSH TASH TM; KEY: field 0, 32 hex digits high half first for TF, else a "
    "number)";

// The file names the table: "/data/TF.dbl" gives table TF in folder /data. Any other suffix, or a
// base name MakeCacheTable does not know, prints an error and returns null.
std::unique_ptr<TDBLiteTable> TableOfFile(const QString &file) {
    const QFileInfo info(file);
    if (info.suffix() != "dbl") {
        err() << "qbtool db: the file must be NAME.dbl\n";
        return nullptr;
    }
    auto t = MakeCacheTable(info.absolutePath(), info.completeBaseName());
    if (!t) err() << "qbtool db: unknown table '" << info.completeBaseName() << "'\n";
    return t;
}

// Field 0 of the table from its text: 32 hex digits (high half first) for a 128-bit key.
bool ParseKey(const TDBLiteTable &t, const QString &text, TDBLiteKey128 &key) {
    bool ok = false;
    if (t.Fields[0].Type == dftUInt128) {
        // A 128-bit key must be exactly 32 characters: "0000000000000001000000000000002A" gives Hi
        // 1 and Lo 0x2A.
        if (text.size() != 32) return false;
        bool ok2 = false;
        key.Hi = text.left(16).toULongLong(&ok, 16);
        key.Lo = text.mid(16).toULongLong(&ok2, 16);
        return ok && ok2;
    }
    // Other keys parse with base 0, so "0x10" and "16" name the same row. A negative number is
    // kept as its two's-complement bits, and Hi is always 0.
    key.Lo = static_cast<uint64_t>(text.toLongLong(&ok, 0));
    key.Hi = 0;
    return ok;
}

// This reverses the 128-bit parse: Hi, then Lo, each zero-padded to 16 uppercase hex digits.
QString KeyText(const TDBLiteKey128 &k) {
    return QString("%1%2").arg(k.Hi, 16, 16, QChar('0')).arg(k.Lo, 16, 16, QChar('0')).toUpper();
}

// Picks the lookup that matches field 0: the 128-bit key search, one of the two B-tree index kinds
// by Lo, or a sequential scan for any other kind.
uint8_t *FindByKey(TDBLiteTable &t, const TDBLiteKey128 &key) {
    if (t.Fields[0].Type == dftUInt128) return t.FindRowByKey128(0, key);
    if (t.Fields[0].IndexKind == ikBTreeUniqueT2) return t.FindRowByKeyT2(0, key.Lo, nullptr);
    if (t.Fields[0].IndexKind == ikBTreeUnique) return t.FindRowByKey(0, key.Lo);
    return t.FindRowSequential(0, key.Lo, nullptr);
}

// Prints the row header, then each field in field order as its name, type name and value.
void PrintRow(TDBLiteTable &t, uint8_t *row) {
    const TDBLiteRowHeader *h = TDBLiteTable::Hdr(row);
    out() << "RowId=0x" << QString::number(t.IdFromRow(row), 16).toUpper()
          << " Status=" << QChar(h->Status) << " Day=" << h->DayStamp
          << " Owner=" << h->OwnerThreadId << " Size=" << h->uiRowFieldsSize << '\n';
    // All text fields share one cursor. It is set from the address of the first text field met and
    // then passed by address to each later text field, rather than each field being read from its
    // own address.
    uint8_t *cursor = nullptr;
    for (uint32_t f = 0; f < t.FieldCount; ++f) {
        const TDBLiteFieldDesc &d = t.Fields[f];
        out() << "  " << d.Name << " (" << FieldTypeName(d.Type) << ") = ";
        if (d.Type == dftUInt128) {
            const uint8_t *a = t.GetFieldAddress(row, f, nullptr, false);
            TDBLiteKey128 k;
            // The 16 bytes hold Lo first and Hi after it, the same layout Put writes.
            std::memcpy(&k.Lo, a, 8);
            std::memcpy(&k.Hi, a + 8, 8);
            out() << KeyText(k);
        } else if ((d.Type & 0xF000) == 0x4000 || d.Type == dftUChar) {
            if (!cursor) cursor = t.GetFieldAddress(row, f, nullptr, false);
            out() << '"' << t.GetFieldText(row, &cursor, f) << '"';
        } else if (d.Type == dftFloat) {
            float v;
            std::memcpy(&v, t.GetFieldAddress(row, f, nullptr, false), 4);
            out() << v;
        } else {
            uint64_t v = t.GetFieldValue(row, f);
            // The low byte of the type is the width in bytes, and a middle byte of 0x12 marks a
            // signed field. A 2-byte signed field holding 0xFFFE has bit 15 set, so the bits from
            // 16 up are filled with ones and it prints as -2. The bits < 64 test keeps the shift
            // below 64.
            const int bits = 8 * (d.Type & 0xFF);
            if ((d.Type & 0xFF00) == 0x1200 && bits < 64 && (v >> (bits - 1)) & 1)
                v |= ~0ull << bits; // show signed fields with their sign
            if ((d.Type & 0xFF00) == 0x1200)
                out() << static_cast<qint64>(v);
            else
                out() << static_cast<quint64>(v);
        }
        out() << '\n';
    }
}

// Creates table a[1] in folder a[0] and prints the result code, the file path and the file size.
// An unknown table name returns 2, so the usage follows.
int Create(const QStringList &a) {
    if (a.size() != 2) return 2;
    auto t = MakeCacheTable(a[0], a[1]);
    if (!t) {
        err() << "qbtool db: unknown table '" << a[1] << "'\n";
        return 2;
    }
    const int32_t rc = t->CreateTable(false);
    out() << "Result=" << rc << " File=" << t->GetTableFilePath()
          << " Size=" << QFileInfo(t->GetTableFilePath()).size() << '\n';
    return rc == 0 ? 0 : 1;
}

int Info(const QStringList &a) {
    if (a.size() != 1) return 2;
    auto t = TableOfFile(a[0]);
    if (!t) return 2;
    // A failed open prints only its result code and returns 1. Otherwise it prints the header
    // counts, the mapping geometry and the first, last and search row ids, then closes the table.
    const int32_t rc = t->OpenTable(1);
    if (rc != 0) {
        out() << "Result=" << rc << '\n';
        return 1;
    }
    const TDBLiteHeader *h = t->Map->pHeader;
    out() << "Table=" << t->Name << " TableParam=" << h->TableParam << " Fields=" << h->FieldCount
          << " MinRowSize=" << h->MinRowSize << " MaxRowSize=" << h->MaxRowSize << '\n';
    out() << "FileSize=" << t->Map->FileSize
          << " ExtendId=" << TDBLiteTable::ExtendId(t->MaxRowSize, t->Map->FileSize)
          << " MapViewSize=" << t->Map->MapViewSize << " NumViews=" << t->Map->NumViews
          << " LastMapViewSize=" << t->Map->LastMapViewSize << '\n';
    out() << "Rows=" << h->iRowCount << " Seq32=" << h->Seq32 << " Seq64=" << h->Seq64
          << " First=0x" << QString::number(h->tFirstRowID, 16).toUpper() << " Last=0x"
          << QString::number(h->tLastRowID, 16).toUpper() << " Search=0x"
          << QString::number(h->tSearchRowID, 16).toUpper()
          << " Flag=" << QChar(char(h->ReadWriteFlag)) << '\n';
    t->CloseTable();
    return 0;
}

int Check(const QStringList &a) {
    if (a.size() != 1) return 2;
    auto t = TableOfFile(a[0]);
    if (!t) return 2;
    const int32_t rc = t->OpenTable(2);
    // The row count is read, and the table closed, only when the open succeeded.
    uint64_t rows = rc == 0 ? t->Map->pHeader->iRowCount : 0;
    out() << "Result=" << rc << " Rows=" << rows << '\n';
    if (rc == 0) t->CloseTable();
    return rc == 0 ? 0 : 1;
}

// Opens the database in DIR (its backups in DB_BCK beside it) as the start-up does, waits for
// the background opening and prints the open state, each table's result and statistics.
int OpenDatabase(const QStringList &a) {
    if (a.size() != 1) return 2;
    TDBLiteDatabase db(QFileInfo(a[0]).absoluteFilePath());
    platform::CreateDirChain(db.Folder);
    platform::CreateDirChain(db.BackupFolder);
    // The folders are created first so that a fresh DIR can be opened. Open only starts the
    // opening; WaitOpened waits for it, and only state 0 gives exit code 0.
    const int32_t rc = db.Open(0, false);
    out() << "Open=" << rc << '\n';
    const int32_t state = db.WaitOpened();
    out() << "OpenState=" << state << " Error=" << db.FinishedError() << '\n';
    for (const auto &t : db.Tables) {
        out() << "Table=" << t->Name << " State=" << t->State.load() << " Check=" << t->Error
              << '\n';
        QStringList lines;
        // Only tables whose State is 2 are asked for their info lines; the others print just their
        // state and check result.
        if (t->State == 2) t->GetTableInfo(lines);
        for (const QString &line : lines) out() << "  " << line << '\n';
    }
    return state == 0 ? 0 : 1;
}

int Geometry(const QStringList &a) {
    bool ok = false;
    // Without exactly one argument, or with one that is not an unsigned number, ok stays false and
    // the usage follows.
    const uint64_t size = a.size() == 1 ? a[0].toULongLong(&ok) : 0;
    if (!ok) return 2;
    int32_t views;
    uint32_t last;
    TDBLiteMap::Geometry(size, views, last);
    out() << "FileSize=" << size << " MapViewSize=" << kMapViewSize << " NumViews=" << views
          << " LastMapViewSize=" << last << '\n';
    return 0;
}

int Put(const QStringList &a) {
    if (a.size() < 2) return 2;
    auto t = TableOfFile(a[0]);
    if (!t) return 2;
    TDBLiteKey128 key;
    if (!ParseKey(*t, a[1], key)) {
        err() << "qbtool db: bad key\n";
        return 2;
    }
    // From here on the table is open, so every later exit closes it first.
    if (const int32_t rc = t->OpenTable(2)) {
        out() << "Result=" << rc << '\n';
        return 1;
    }
    // Fixed fields from the arguments; texts after them, cut as the table cuts them.
    QStringList texts(t->FieldCount);
    std::vector<std::pair<uint32_t, uint64_t>> values;
    // Each argument is matched to a field by the text before '=', so an argument without '='
    // matches no field. Field 0 is refused because the key comes from KEY. Texts are kept by field
    // index; other values parse with base 0 and become 0 when they do not parse.
    for (int i = 2; i < a.size(); ++i) {
        const qsizetype eq = a[i].indexOf('=');
        uint32_t f = 0;
        while (f < t->FieldCount && (eq < 0 || a[i].left(eq) != QLatin1String(t->Fields[f].Name)))
            ++f;
        if (f == t->FieldCount || f == 0) {
            err() << "qbtool db: unknown field in '" << a[i] << "'\n";
            t->CloseTable();
            return 2;
        }
        const QString v = a[i].mid(eq + 1);
        if ((t->Fields[f].Type & 0xF000) == 0x4000 || t->Fields[f].Type == dftUChar)
            texts[f] = v;
        else
            values.emplace_back(f, static_cast<uint64_t>(v.toLongLong(nullptr, 0)));
    }
    int32_t length = 0;
    // With a negative DataSize, the row length starts at -DataSize and each text field's unused
    // bytes are subtracted. A text uses 2 bytes per UTF-16 unit plus 2 and is capped at Size/2-1
    // units. Example: a 64-byte field holding "abc" uses 8 bytes, so 56 are subtracted; a 40-unit
    // text is cut to 31 units and subtracts 0.
    if (t->DataSize < 0) {
        length = -t->DataSize;
        for (uint32_t f = static_cast<uint32_t>(t->FirstVarField); f < t->FieldCount; ++f) {
            const int64_t n = std::min<int64_t>(texts[f].size(), t->Fields[f].Size / 2 - 1);
            length -= static_cast<int32_t>(t->Fields[f].Size - 2 * n - 2);
        }
    }
    bool dropped;
    {
        // The new-row object lives only inside this block, so it is gone before the row is read
        // back below. A null row means the table refused the insert.
        TDBLiteNewRow nr(*t, length, false);
        uint8_t *row = nr.Row();
        if (!row) {
            out() << "Refused\n";
            t->CloseTable();
            return 1;
        }
        // The whole field area is first written as zeros plus the key: the low 8 bytes, then the
        // high 8 for a 16-byte key field. The given values and texts then overwrite their fields.
        std::vector<uint8_t> data(TDBLiteTable::Hdr(row)->uiRowFieldsSize, 0);
        std::memcpy(data.data(), &key.Lo, std::min<size_t>(8, t->Fields[0].Size));
        if (t->Fields[0].Size == 16) std::memcpy(data.data() + 8, &key.Hi, 8);
        t->WriteRowData(row, data.data(), static_cast<uint32_t>(data.size()), true);
        for (const auto &[f, v] : values) t->WriteFieldValue(row, nullptr, f, v);
        if (t->FirstVarField >= 0) {
            uint8_t *cursor = nullptr;
            for (uint32_t f = static_cast<uint32_t>(t->FirstVarField); f < t->FieldCount; ++f)
                t->SetFieldText(row, &cursor, f, texts[f]);
        }
        // End reports whether the row was dropped, which is printed as the key being present
        // already. Only an inserted row is looked up again and printed.
        dropped = nr.End();
    }
    out() << (dropped ? "Key already present\n" : "Inserted\n");
    if (!dropped) {
        t->BeginRead();
        PrintRow(*t, FindByKey(*t, key));
        t->EndRead();
    }
    t->CloseTable();
    return dropped ? 1 : 0;
}

int Get(const QStringList &a, bool remove) {
    if (a.size() != 2) return 2;
    auto t = TableOfFile(a[0]);
    if (!t) return 2;
    TDBLiteKey128 key;
    if (!ParseKey(*t, a[1], key)) {
        err() << "qbtool db: bad key\n";
        return 2;
    }
    if (const int32_t rc = t->OpenTable(2)) {
        out() << "Result=" << rc << '\n';
        return 1;
    }
    int rc = 0;
    // Deleting happens inside the write section: the row's keys are removed first, then the row. A
    // key that is not found prints Not found and returns 1.
    if (remove) {
        t->BeginWrite();
        uint8_t *row = FindByKey(*t, key);
        if (row) {
            t->RemoveRowKeys(row, -1);
            t->DeleteRow(row);
        }
        t->EndWrite();
        out() << (row ? "Deleted\n" : "Not found\n");
        rc = row ? 0 : 1;
    } else {
        t->BeginRead();
        uint8_t *row = FindByKey(*t, key);
        if (row)
            PrintRow(*t, row);
        else
            out() << "Not found\n";
        t->EndRead();
        rc = row ? 0 : 1;
    }
    t->CloseTable();
    return rc;
}

int RunDb(const QStringList &args) {
    if (args.isEmpty()) {
        err() << "usage: qbtool " << kUsage << '\n';
        return 2;
    }
    // An unknown sub-command leaves rc at 2, so it gets the usage just like a wrong argument
    // count.
    const QString sub = args[0];
    const QStringList rest = args.mid(1);
    int rc = 2;
    if (sub == "create")
        rc = Create(rest);
    else if (sub == "info")
        rc = Info(rest);
    else if (sub == "check")
        rc = Check(rest);
    else if (sub == "geometry")
        rc = Geometry(rest);
    else if (sub == "open")
        rc = OpenDatabase(rest);
    else if (sub == "put")
        rc = Put(rest);
    else if (sub == "get")
        rc = Get(rest, false);
    else if (sub == "delete")
        rc = Get(rest, true);
    if (rc == 2) err() << "usage: qbtool " << kUsage << '\n';
    return rc;
}

} // namespace

QB_COMMAND("db", kUsage, RunDb);
