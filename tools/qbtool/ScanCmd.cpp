// qbtool criteria / items: the scan criteria record as text, and the scan items of a folder with
// their rows in a signature cache.
#include "Command.h"
#include "MediaReaders.h"

#include "scan/Scan.h"
#include "scan/ScanCriteria.h"
#include "scan/ScanCriteriaText.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"

#include "core/LogReader.h"
#include "core/Logs.h"
#include "database/DBLiteDatabase.h"
#include "filetypes/IdCards.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "settings/GlobalSettings.h"

#include <QDir>

#include <functional>

namespace {

using qbtool::err;
using qbtool::out;

const char kCriteriaUsage[] =
    "criteria [--without-constants] [NAME=VALUE...]   (the criteria report and exact-criterion "
    "codes;\n     names: mode sensibility single content name ext path day datetime size image "
    "image.* video video.* audio audio.*; --names lists them)";

// Argument order matters only for --names: it prints the setting names and returns 0 at once,
// ignoring settings collected before it and anything after it. Every other argument that is not
// --without-constants is handed to BuildCriteria as a NAME=VALUE setting, and a setting it rejects
// ends the command with exit code 2.
int RunCriteria(const QStringList &args) {
    bool without = false;
    QStringList settings;
    for (const QString &a : args) {
        if (a == "--without-constants") {
            without = true;
        } else if (a == "--names") {
            out() << CriteriaSettingNames().join('\n') << '\n';
            return 0;
        } else {
            settings << a;
        }
    }
    TScanCriteria c;
    QString error;
    if (!BuildCriteria(c, settings, &error)) {
        err() << "qbtool criteria: " << error << '\n';
        return 2;
    }
    QString text = c.GetReportText(without);
    // The report text may use CRLF line ends; folding them to LF keeps the output the same as the
    // tool's other line-oriented output.
    text.replace("\r\n", "\n");
    out() << text;
    out() << "\nExact criterion:";
    // One value per pool kind, 0 through 3, on a single space-separated line; the tolerance line
    // below uses the same kind order.
    for (int kind = 0; kind <= 3; ++kind) out() << ' ' << c.GetExactCriterion(kind);
    out() << "\nTolerance criteria:";
    for (int kind = 0; kind <= 3; ++kind)
        out() << ' ' << (c.HasToleranceCriteria(kind) ? "true" : "false");
    out() << '\n';
    return 0;
}

// Every regular file below root (links and special files left out), folders in name order.
void ForEachFile(
    const QString &root,
    const std::function<void(const QString &, const platform::FileFacts &, const QString &)> &fn) {
    // A folder that cannot be opened is skipped without a message, and this includes root itself,
    // so a bad DIR simply yields "0 items".
    uint32_t error = 0;
    platform::DirHandle dir = platform::DirHandle::Open(root, true, &error);
    if (!dir.IsValid()) return;
    std::vector<platform::DirEntry> entries;
    dir.ReadAll(entries);
    // Entries are sorted by name so that runs over the same tree list files in the same order,
    // whatever order the directory read returns.
    std::sort(entries.begin(), entries.end(),
              [](const auto &a, const auto &b) { return a.name < b.name; });
    for (const platform::DirEntry &e : entries) {
        if (e.type == platform::EntryType::Dir) {
            // The walk is depth first: a subfolder is walked at its place in the name order,
            // between its sibling files. Entries that are neither folders nor regular files are
            // passed over, and so is a file whose facts cannot be read.
            ForEachFile(root + '/' + e.name, fn);
        } else if (e.type == platform::EntryType::File) {
            platform::FileFacts facts;
            if (dir.ChildFacts(e.name, facts) == 0) fn(root, facts, e.name);
        }
    }
}

// Counts the rows whose field 0 holds the file id. The id goes through uint32_t, so -1 gives the
// key 0xFFFFFFFF rather than a sign-extended one. When field 0 has a T2 unique B-tree index, every
// match is counted by passing the previous row back in as the cursor until null comes back; any
// other index yields at most one row. The read lock is held for the whole count.
int CountRows(TDBLiteTable &t, int32_t fileId) {
    t.BeginRead();
    int n = 0;
    const uint64_t key = uint32_t(fileId);
    if (t.Fields[0].IndexKind == ikBTreeUniqueT2) {
        for (uint8_t *r = t.FindRowByKeyT2(0, key, nullptr); r; r = t.FindRowByKeyT2(0, key, r))
            ++n;
    } else {
        n = t.FindRowByKey(0, key) ? 1 : 0;
    }
    t.EndRead();
    return n;
}

// One row in each signature table and a TM row for the file id, as the scanners would leave.
void WriteDependentRows(TDBLiteDatabase &db, int32_t fileId) {
    // Each signature row holds the file id in its first 4 bytes, copied in host byte order, with
    // the remaining bytes zero: 16 bytes for TISH and TVSH, 8 for TASH.
    uint8_t tish[16] = {}, tvsh[16] = {}, tash[8] = {};
    std::memcpy(tish, &fileId, 4);
    std::memcpy(tvsh, &fileId, 4);
    std::memcpy(tash, &fileId, 4);
    for (auto [t, data, len] :
         {std::tuple{db.pTISH, (void *)tish, 16}, std::tuple{db.pTVSH, (void *)tvsh, 16},
          std::tuple{db.pTASH, (void *)tash, 8}}) {
        // Each table is locked for writing only around its own insert.
        t->BeginWrite();
        t->InsertRow(data, len, false);
        t->EndWrite();
    }
    TScanItemMetadata m;
    m.FileId = fileId;
    m.Texts[2] = QStringLiteral("title");
    TDBLiteNewRow nr(*db.pTM, 45 + 10, false);
    // When no TM row can be allocated, the signature rows above have already been written and stay
    // in place.
    if (!nr.Row()) return;
    db.pTM->WriteRowData(nr.Row(), &m.FileId, 4, false);
    uint8_t *cursor = nullptr;
    // The seven metadata texts go to fields 8 through 14, in order; cursor carries the write
    // position from one text field to the next. End() completes the new row.
    for (uint32_t f = 0; f < 7; ++f) db.pTM->SetFieldText(nr.Row(), &cursor, 8 + f, m.Texts[f]);
    nr.End();
}

const char kItemsUsage[] =
    "items DIR [--db WORKDIR] [--kind 0-3] [--deps] [CRITERION=VALUE...]\n"
    "     (one line per file: key, FileId, size, row state new|reused|reset; --deps writes one "
    "row\n      per signature table and TM for new and reset rows and counts them)";

// A trailing --db or --kind that has no value after it is taken as DIR, or as a usage error if DIR
// is already set. Any argument that contains '=' is treated as a criterion, even a path. A
// non-numeric --kind becomes 0.
int RunItems(const QStringList &args) {
    QString dir, work;
    int kind = 0;
    bool deps = false;
    QStringList settings;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == "--db" && i + 1 < args.size()) {
            work = args[++i];
        } else if (a == "--kind" && i + 1 < args.size()) {
            kind = args[++i].toInt();
        } else if (a == "--deps") {
            deps = true;
        } else if (a.contains('=')) {
            settings << a;
        } else if (dir.isEmpty()) {
            dir = a;
        } else {
            err() << "usage: qbtool " << kItemsUsage << '\n';
            return 2;
        }
    }
    if (dir.isEmpty() || kind < 0 || kind > 3) {
        err() << "usage: qbtool " << kItemsUsage << '\n';
        return 2;
    }
    TScanCriteria criteria;
    QString error;
    if (!BuildCriteria(criteria, settings, &error)) {
        err() << "qbtool items: " << error << '\n';
        return 2;
    }
    // The registry defaults are set before the type cards are built, because building them can
    // throw a registry exception, which ends the command with exit code 1.
    RegistryDefaults(true);
    std::unique_ptr<TExtIdCards> cards;
    try {
        cards = std::make_unique<TExtIdCards>();
    } catch (const platform::ERegistryException &e) {
        err() << "qbtool items: " << e.Message() << '\n';
        return 1;
    }
    gExtIdCards = cards.get();
    qbtool::InstallMediaReaders();

    std::unique_ptr<TDBLiteDatabase> db;
    if (!work.isEmpty()) {
        // WORKDIR gets DB and DB_BCK folders. The global log object and DbLite are set up before
        // any item is created and cleared at the end in reverse order.
        QDir().mkpath(work + "/DB");
        QDir().mkpath(work + "/DB_BCK");
        gLogs = new TLogs(3, false, work);
        db = std::make_unique<TDBLiteDatabase>(work + "/DB");
        if (db->Open(0, false) != oeSuccess || db->WaitOpened() != 0) {
            err() << "qbtool items: the database in " << work << " did not open\n";
            delete static_cast<TLogs *>(gLogs);
            return 1;
        }
        DbLite = db.get();
        db->RegisterThread();
    }

    // All items share one pool of the chosen kind. Adopt gives the device ownership of each item,
    // so every item lives until share.Items is cleared.
    TScan scan(criteria, TScanParams());
    TGroupPool pool(&scan, int8_t(kind), int8_t(kind));
    TGroopPoolDevice share(&pool, true);
    int count = 0;
    ForEachFile(QDir(dir).absolutePath(),
                [&](const QString &folder, const platform::FileFacts &facts, const QString &name) {
                    const TFindData fd = MakeFindData(facts, name);
                    // What the cache held for this path before the item looked.
                    TTFRow before;
                    bool existed = false;
                    if (db) {
                        const TDBLiteKey128 key = ItemKeyOfPath(folder + '/' + name);
                        db->pTF->BeginRead();
                        if (uint8_t *row = db->pTF->FindRowByKey128(0, key)) {
                            db->pTF->ReadRowData(row, &before, sizeof before);
                            existed = true;
                        }
                        db->pTF->EndRead();
                    }
                    TFoundFile found;
                    found.Folder = folder;
                    found.FindData = &fd;
                    TScanItem *item = share.Adopt(std::make_unique<TScanItem>(&share, found));
                    QString state = QStringLiteral("none");
                    if (db) {
                        // Example: on a first run with --db, every file gets a fresh row and
                        // reports "new". On a second run, unchanged files report "reused", while a
                        // file whose old row no longer matches it (RowIsOfFile false) reports
                        // "reset". Without --db, every file reports "none".
                        if (!existed) {
                            item->CreateDbRow(false, true);
                            state = QStringLiteral("new");
                        } else if (!item->RowIsOfFile(before)) {
                            state = QStringLiteral("reset");
                        } else {
                            state = QStringLiteral("reused");
                        }
                        // Dependent rows are written only for new or reset rows that have a
                        // non-zero FileId, so a reused row's counts show what earlier runs left.
                        if (deps && state != QLatin1String("reused") && item->Row.FileId != 0)
                            WriteDependentRows(*db, item->Row.FileId);
                    }
                    out() << item->KeyHex() << "  FileId=" << item->Row.FileId
                          << "  Size=" << item->Size << "  RowSize=" << item->TableRow().FileSize
                          << "  Row=" << state;
                    if (db)
                        out() << "  TISH=" << CountRows(*db->pTISH, item->Row.FileId)
                              << " TVSH=" << CountRows(*db->pTVSH, item->Row.FileId)
                              << " TASH=" << CountRows(*db->pTASH, item->Row.FileId)
                              << " TM=" << CountRows(*db->pTM, item->Row.FileId);
                    out() << "  " << item->FullPath() << '\n';
                    ++count;
                });
    out() << count << " items\n";
    // The adopted items are released while DbLite still points at the open database.
    share.Items.clear();
    if (db) {
        db->UnregisterThread();
        DbLite = nullptr;
        db.reset();
        delete static_cast<TLogs *>(gLogs);
        QByteArray bytes;
        QString readError;
        // The log archive is read only after the database and logs are closed. Only records
        // containing "Obsoleted row erased." are printed, and an unreadable archive adds nothing.
        if (ReadLogBytes(work + "/Logs.zip", bytes, readError))
            for (const TLogRecordText &r : ParseLog(bytes).Records)
                if (r.Text.contains("Obsoleted row erased.")) out() << r.Text.trimmed() << '\n';
    }
    // Cleared here so the global does not point at cards, which is destroyed on return.
    gExtIdCards = nullptr;
    return 0;
}

} // namespace

QB_COMMAND("criteria", kCriteriaUsage, RunCriteria);
QB_COMMAND("items", kItemsUsage, RunItems);
