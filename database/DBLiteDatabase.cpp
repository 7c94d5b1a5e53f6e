// The signature database object and its background opening.
#include "database/DBLiteDatabase.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "core/ProgramName.h"
#include "database/DBLiteDesc.h"
#include "database/DBLiteTableSet.h"
#include "platform/FileSystem.h"
#include "platform/Thread.h"
#include "platform/TimeSteps.h"
#include "settings/StartupStep.h"
#include "startup/Folders.h"
#include "startup/Lang.h"
#include "startup/Quellbrook.h"
#include "startup/StartupMessages.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <cstring>

TDBLiteDatabase *DbLite = nullptr;

namespace {

const QString kUnit = QStringLiteral("DBLiteDesc");

void Log(int line, const char *method, const QString &text, uint32_t level,
         const QString &dump = QString()) {
    if (gLogs) gLogs->Log(kUnit, line, QLatin1String(method), text, level, dump, -1);
}

const char *const kTableOrder[] = {"TA", "TF", "TISH", "TVSH", "TASH", "TM"};

} // namespace

// The opener of one or more cache tables, one after the other: opens each at its level, reports
// the statistics at level 2, and always reports each table's end to the database, whatever
// happened, so the opening ends.
class TOpenDBTableTh : public platform::Thread {
public:
    TOpenDBTableTh(TDBLiteDatabase &db, std::vector<TDBLiteTable *> tables, int32_t level)
        : db_(db), tables_(std::move(tables)), level_(level) {
        SetName("DbLiteOpen");
    }

protected:
    void Execute() override {
        for (TDBLiteTable *table : tables_) Open(*table);
    }

private:
    void Open(TDBLiteTable &table) {
        const QString name = table.Name;
        Log(__LINE__, "Execute", QStringLiteral("Begin thread open DbLite"), llInit,
            "Table=" + name + " Level " + QString::number(level_));
        int32_t r = oeOther;
        try {
            r = table.OpenTable(level_, 0);
            if (r == oeSuccess && level_ == 2) {
                QStringList lines;
                table.GetTableInfo(lines, true);
                Log(__LINE__, "Execute", "DB " + name + " info", llInit,
                    lines.join(QLatin1Char('\n')));
            }
        } catch (const std::exception &e) {
            if (gLogs) gLogs->LogException(kUnit, __LINE__, QStringLiteral("Execute"), e, llError);
            r = oeOther;
        } catch (...) {
            Log(__LINE__, "Execute", QStringLiteral("DbLite Failed!"), llError, "Table=" + name);
            r = oeOther;
        }
        if (r != oeSuccess && r != oeFileMissing)
            Log(__LINE__, "Execute", QStringLiteral("DbLite Failed!"), llError,
                "Table=" + name + " eObjectError=" + QString::number(r));
        // Off its table before the end is reported: the next pass's opener of the same table
        // may be building its indexes right after.
        if (r == oeSuccess) {
            try {
                table.UnregisterThread();
            } catch (...) {
            }
        }
        db_.OnTableOpened(level_);
        // The last opener may have run the repair, which opened every table on this thread;
        // once the opening is over nothing else opens them, so its views go.
        if (db_.FinishedError() != -1) db_.UnregisterThread();
        Log(__LINE__, "Execute", QStringLiteral("End thread open DbLite"), llInit, "Table=" + name);
    }

    TDBLiteDatabase &db_;
    std::vector<TDBLiteTable *> tables_;
    int32_t level_;
};

TDBLiteDatabase::TDBLiteDatabase(const QString &folder, int32_t dataVersion,
                                 const QString &backupFolder)
    : Folder(folder), DataVersion(dataVersion) {
    BackupFolder = backupFolder.isEmpty()
                       ? QFileInfo(folder).absolutePath() + QStringLiteral("/DB_BCK")
                       : backupFolder;
    for (const char *name : kTableOrder)
        Tables.push_back(MakeCacheTable(Folder, QLatin1String(name)));
    pTA = Tables[0].get();
    pTF = Tables[1].get();
    pTISH = Tables[2].get();
    pTVSH = Tables[3].get();
    pTASH = Tables[4].get();
    pTM = Tables[5].get();
    // Only the media searches look a row up by its content hash; an identical-content scan
    // writes a row per file and never asks. Building that index when first asked spares it
    // (some 20 bytes a row) everywhere else.
    pTF->DeferIndex(kTFHash2Field);
}

TDBLiteDatabase::~TDBLiteDatabase() {
    // Openers still running stop at their next row; the last one starts nothing new.
    closing_ = true;
    for (size_t i = static_cast<size_t>(FirstCacheIndex); i < Tables.size(); ++i)
        Tables[i]->KeepIndexesOnClose = 1;
    std::vector<std::unique_ptr<TOpenDBTableTh>> threads;
    {
        std::unique_lock<std::recursive_mutex> lock(DbLock);
        openersDone_.wait(lock, [&] { return RunningOpeners == 0; });
        threads.swap(openers_);
    }
    for (auto &t : threads) t->WaitFor();
    threads.clear();
    for (auto it = Tables.rbegin(); it != Tables.rend(); ++it) it->reset();
}

QString TDBLiteDatabase::BackupFilePath(const TDBLiteTable &table) const {
    return BackupFolder + QLatin1Char('/') + table.Name + QStringLiteral(".dbl");
}

int32_t TDBLiteDatabase::Open(int32_t cleanDays, bool noThreads) {
    {
        std::lock_guard<std::recursive_mutex> lock(DbLock);
        Opening = true;
        finishedError_ = -1;
    }
    OpenerThreadId = TDBLiteTable::CallingThreadId();
    CleanDays = cleanDays;
    int32_t r = oeOther;
    try {
        // A restore or a backup that a kill interrupted is finished or undone before any table
        // is read, and the remains of killed copies go.
        for (const QString &folder : {Folder, BackupFolder}) {
            if (const int n = SettleTableSets(folder))
                Log(__LINE__, "Open", QStringLiteral("DbLite: unfinished table copies settled"),
                    llWarning, folder + " Files=" + QString::number(n));
        }
        r = OpenTA();
        platform::NoteTimeStep("TA opened");
    } catch (const std::exception &e) {
        if (gLogs) gLogs->LogException(kUnit, __LINE__, QStringLiteral("Open"), e, llError);
        r = oeOther;
    }
    if (r != oeSuccess) {
        // The start-up ends the program; the state only tells waiting tools that it is over.
        std::lock_guard<std::recursive_mutex> lock(DbLock);
        Opening = false;
        finishedError_ = r;
        openersDone_.notify_all();
        return r;
    }
    if (!noThreads) StartThreadsOTHERS(1);
    return r;
}

bool TDBLiteDatabase::EnsureVersionRow() {
    pTA->BeginWrite();
    bool ok = true;
    try {
        if (!pTA->FindRowSequential(0, static_cast<uint64_t>(kVersionRowKind), nullptr)) {
            uint8_t data[16] = {};
            const int16_t kind = kVersionRowKind;
            const int16_t version = static_cast<int16_t>(kDataVersion);
            std::memcpy(data, &kind, 2);
            std::memcpy(data + 2, &version, 2);
            ok = pTA->InsertRow(data, sizeof data, false) != nullptr;
        }
    } catch (...) {
        pTA->EndWrite();
        throw;
    }
    pTA->EndWrite();
    return ok;
}

int32_t TDBLiteDatabase::OpenTA() {
    int32_t r = pTA->OpenTable(2, 0);
    if (r == oeSuccess) {
        EnsureVersionRow();
        r = CheckVERSION_DBDATA();
        if (r == oeSuccess) return r;
        // Files of another data version: the database is a cache, so they are dropped and
        // made anew rather than locking the program out. The backups are of that version too.
        pTA->CloseTable();
        for (size_t i = static_cast<size_t>(FirstCacheIndex); i < Tables.size(); ++i) {
            Tables[i]->DeleteObject();
            const QString bck = BackupFilePath(*Tables[i]);
            if (platform::PathExists(bck)) platform::DeleteMappedFile(bck);
        }
        r = oeBadVersion;
    }
    int32_t c;
    if (r == oeFileMissing)
        c = pTA->CreateTable(false);
    else if (r == oeBadMagic || r == oeBadType || r == oeBadVersion || r == oeLayoutError ||
             r == oeOther)
        c = pTA->CreateTable(true);
    else
        return r;
    if (c != oeSuccess) return c;
    r = pTA->OpenTable(2, 0);
    if (r != oeSuccess) return r;
    EnsureVersionRow();
    return oeSuccess;
}

int32_t TDBLiteDatabase::CheckVERSION_DBDATA() {
    uint64_t value = 0;
    pTA->BeginRead();
    try {
        if (uint8_t *row =
                pTA->FindRowSequential(0, static_cast<uint64_t>(kVersionRowKind), nullptr))
            value = pTA->GetFieldValue(row, 1);
    } catch (...) {
        pTA->EndRead();
        throw;
    }
    pTA->EndRead();
    const int16_t version = static_cast<int16_t>(value);
    if (version == kDataVersion) return oeSuccess;
    Log(__LINE__, "CheckVERSION_DBDATA", QStringLiteral("DBLite failed! Bad Version DB Data"),
        llError,
        "Version=" + QString::number(static_cast<uint16_t>(version)) +
            " Expected=" + QString::number(kDataVersion));
    return oeBadVersion;
}

void TDBLiteDatabase::StartThreadsOTHERS(int32_t level) {
    Log(__LINE__, "StartThreadsOTHERS", "DbLite: Open Level " + QString::number(level), llInit);
    // Every opener of the pass is counted before the first one starts: counted one by one, a
    // quick first opener could bring the count to 0 while others are still to come, and the
    // pass would be judged (and a recovery or the end reported) too early.
    std::lock_guard<std::recursive_mutex> lock(DbLock);
    RunningOpeners += static_cast<int32_t>(Tables.size() - static_cast<size_t>(FirstCacheIndex));
    // A large table has a thread of its own; the small ones (most often a few rows, or none)
    // are opened one after the other on one thread, which costs less than starting a thread
    // for each.
    constexpr int64_t kOwnThreadFrom = int64_t(1) << 20;
    std::vector<std::vector<TDBLiteTable *>> groups;
    std::vector<TDBLiteTable *> small;
    for (size_t i = static_cast<size_t>(FirstCacheIndex); i < Tables.size(); ++i) {
        int64_t size = 0;
        if (platform::RegularFileSize(Tables[i]->GetTableFilePath(), size) &&
            size >= kOwnThreadFrom)
            groups.push_back({Tables[i].get()});
        else
            small.push_back(Tables[i].get());
    }
    if (!small.empty()) groups.push_back(small);
    for (const std::vector<TDBLiteTable *> &group : groups) {
        try {
            auto th = std::make_unique<TOpenDBTableTh>(*this, group, level);
            th->Start();
            openers_.push_back(std::move(th));
        } catch (const std::exception &e) {
            // A thread that could not start counts as an opener that failed, for each of its
            // tables.
            if (gLogs)
                gLogs->LogException(kUnit, __LINE__, QStringLiteral("StartThreadsOTHERS"), e,
                                    llError);
            for (size_t n = 0; n < group.size(); ++n) OnTableOpened(level);
        }
    }
}

void TDBLiteDatabase::CloseOTHERS() {
    for (size_t i = static_cast<size_t>(FirstCacheIndex); i < Tables.size(); ++i)
        Tables[i]->CloseTable();
}

void TDBLiteDatabase::OnTableOpened(int32_t level) {
    std::lock_guard<std::recursive_mutex> lock(DbLock);
    JudgePass(level);
}

void TDBLiteDatabase::JudgePass(int32_t level) {
    if (--RunningOpeners != 0) return;
    auto allAt = [&](int32_t state) {
        for (size_t i = static_cast<size_t>(FirstCacheIndex); i < Tables.size(); ++i)
            if (Tables[i]->State != state) return false;
        return true;
    };
    // A table whose file another process cut while it opened is restored or remade like one
    // that failed its check.
    auto anyCut = [&] {
        for (size_t i = static_cast<size_t>(FirstCacheIndex); i < Tables.size(); ++i)
            if (Tables[i]->Damaged()) return true;
        return false;
    };
    auto registerOpener = [&] {
        for (size_t i = static_cast<size_t>(FirstCacheIndex); i < Tables.size(); ++i)
            Tables[i]->RegisterThread(OpenerThreadId);
    };
    try {
        if (closing_) {
            // The program is closing: nothing more is started or repaired.
            OpenDbFinished(oeOther);
        } else if (level == 1 || (!allAt(2) && anyCut())) {
            if (level == 1 && allAt(1)) {
                // The copies are made before the second pass, which marks the files it opens:
                // a copy made beside it could hold that mark and be refused when restored.
                platform::NoteTimeStep("tables opened at level 1");
                MakeTableBackup();
                platform::NoteTimeStep("backup made");
                StartThreadsOTHERS(2);
            } else {
                bool inUse = false;
                for (size_t i = static_cast<size_t>(FirstCacheIndex); i < Tables.size(); ++i)
                    inUse = inUse || Tables[i]->Error == oeInUse;
                if (inUse) {
                    OpenDbFinished(oeInUse);
                } else {
                    CloseOTHERS();
                    int32_t rc = BackupRecovery();
                    if (rc == oeSuccess) rc = OpenOTHERS(2);
                    if (rc != oeSuccess) rc = RecreateOTHERS();
                    if (rc != oeSuccess) {
                        OpenDbFinished(rc);
                    } else {
                        registerOpener();
                        OpenDbFinished(oeSuccess);
                    }
                }
            }
        } else if (allAt(2)) {
            registerOpener();
            OpenDbFinished(oeSuccess);
        } else {
            OpenDbFinished(oeOther);
        }
    } catch (const std::exception &e) {
        if (gLogs)
            gLogs->LogException(kUnit, __LINE__, QStringLiteral("OnTableOpened"), e, llError);
        if (RunningOpeners == 0 && Opening) OpenDbFinished(oeOther);
    }
    if (RunningOpeners == 0) openersDone_.notify_all();
}

int32_t TDBLiteDatabase::OpenOTHERS(int32_t level) {
    for (size_t i = static_cast<size_t>(FirstCacheIndex); i < Tables.size(); ++i) {
        const int32_t r = Tables[i]->OpenTable(level, 0);
        if (r != oeSuccess) {
            Log(__LINE__, "OpenOTHERS", QStringLiteral("DBLite failed! Cannot open table!"),
                llError, "Table=" + Tables[i]->Name);
            CloseOTHERS();
            return r;
        }
    }
    return oeSuccess;
}

int32_t TDBLiteDatabase::RecreateOTHERS() {
    Log(__LINE__, "RecreateOTHERS",
        QStringLiteral("DBLite. TFILES TISH TVSH TASH TMETA will be recreated."), llWarning);
    CloseOTHERS();
    for (size_t i = static_cast<size_t>(FirstCacheIndex); i < Tables.size(); ++i)
        Tables[i]->DeleteObject();
    for (size_t i = static_cast<size_t>(FirstCacheIndex); i < Tables.size(); ++i)
        Tables[i]->CreateTable(false);
    const int32_t r = OpenOTHERS(2);
    if (r != oeSuccess)
        Log(__LINE__, "RecreateOTHERS",
            QStringLiteral("DBLite failed!. TFILES TISH TVSH TASH TMETA have NOT been opened on "
                           "the second try."),
            llError);
    else
        Log(__LINE__, "RecreateOTHERS",
            QStringLiteral(
                "DBLite. TFILES TISH TVSH TASH TMETA have been opened on the second try."),
            llInfo);
    return r;
}

void TDBLiteDatabase::MakeTableBackup() {
    Log(__LINE__, "MakeTableBackup", QStringLiteral("DbLite: Start DB backup"), llInit,
        QStringLiteral("DB->DB_BCK"));
    if (!platform::IsExistingDir(BackupFolder)) platform::CreateDirChain(BackupFolder);
    // Only the tables whose backup differs from them are copied: a run that changed nothing
    // in the cache (a repeat search) leaves its backup as it is, already equal to it, instead
    // of writing the whole cache again at every start.
    QStringList files;
    for (const auto &t : Tables) {
        if (!t->IsSameContentCopy(BackupFilePath(*t))) files << t->GetTableFilePath();
    }
    // A file cut by another process since its check would replace a good copy with a bad one:
    // the backup stays as it is, and the second pass restores from it.
    for (const auto &t : Tables) {
        if (t->Map && t->Map->FindCut()) {
            Log(__LINE__, "MakeTableBackup", QStringLiteral("DbLite: DB backup left as it was"),
                llError, "Table file cut by another process: " + t->GetTableFilePath());
            return;
        }
    }
    if (files.isEmpty()) {
        Log(__LINE__, "MakeTableBackup", QStringLiteral("DbLite: End DB backup"), llInit,
            QStringLiteral("Unchanged"));
        return;
    }
    // All of them or none: the previous backup stays whole when any copy fails.
    QString failed;
    if (const uint32_t rc = CopyTableSet(files, BackupFolder, failed)) {
        Log(__LINE__, "MakeTableBackup", QStringLiteral("DbLite: DB backup failed!"), llError,
            "File=" + failed + " Error=" + QString::number(rc));
        return;
    }
    Log(__LINE__, "MakeTableBackup", QStringLiteral("DbLite: End DB backup"), llInit,
        "Copied=" + QString::number(files.size()));
}

int32_t TDBLiteDatabase::BackupRecovery() {
    const uint32_t kLevel = llInit;
    Log(__LINE__, "BackupRecovery", QStringLiteral("DbLite: Start DB Backup Recovery"), kLevel,
        QStringLiteral("DB_BCK->DB"));
    const QString failed = QStringLiteral("DbLite: DB Backup Recovery failed!");
    for (size_t i = static_cast<size_t>(FirstCacheIndex); i < Tables.size(); ++i) {
        const TDBLiteTable &t = *Tables[i];
        const QString bck = BackupFilePath(t);
        int64_t size = -1;
        if (!platform::RegularFileSize(bck, size)) {
            Log(__LINE__, "BackupRecovery", failed, kLevel, "Missing file " + bck);
            return 1;
        }
        int32_t r;
        {
            TDBLiteTable probe(BackupFolder, t.Name, t.Fields, t.FieldCount, t.TableParam, 0);
            r = probe.OpenTable(1, 0);
            probe.CloseTable();
        }
        if (r != oeSuccess) {
            Log(__LINE__, "BackupRecovery", failed, kLevel,
                "OjectError=" + QString::number(r) + " " + bck);
            return r;
        }
    }
    // The five land as one set: a kill between two copies cannot leave tables of two moments.
    QStringList backups;
    for (size_t i = static_cast<size_t>(FirstCacheIndex); i < Tables.size(); ++i)
        backups << BackupFilePath(*Tables[i]);
    QString failedFile;
    if (CopyTableSet(backups, Folder, failedFile) != 0) {
        Log(__LINE__, "BackupRecovery", failed, kLevel, "File copy failed:" + failedFile);
        return oeOther;
    }
    Log(__LINE__, "BackupRecovery", QStringLiteral("DbLite: DB Backup Recovery succeed!"), kLevel);
    return oeSuccess;
}

void TDBLiteDatabase::OpenDbFinished(int32_t error) {
    std::lock_guard<std::recursive_mutex> lock(DbLock);
    Log(__LINE__, "OpenDbFinished", QStringLiteral("DBLite:DBLite starting procedure finished"),
        llInit, "Error=" + QString::number(error));
    Opening = false;
    finishedError_ = error;
    openersDone_.notify_all();
    platform::NoteTimeStep("database opened");
}

int32_t TDBLiteDatabase::GetOpenState() {
    std::lock_guard<std::recursive_mutex> lock(DbLock);
    if (Opening) return 1;
    for (const auto &t : Tables)
        if (t->State != 2) return 2;
    return 0;
}

int32_t TDBLiteDatabase::WaitOpened(int32_t ms) {
    if (ms == 0) {
        // A look without waiting: an opener holding the lock (copying the backup, starting the
        // next pass) is an opening still going on.
        std::unique_lock<std::recursive_mutex> lock(DbLock, std::try_to_lock);
        return lock.owns_lock() ? GetOpenState() : 1;
    }
    {
        std::unique_lock<std::recursive_mutex> lock(DbLock);
        auto done = [&] { return !Opening; };
        if (ms < 0)
            openersDone_.wait(lock, done);
        else
            openersDone_.wait_for(lock, std::chrono::milliseconds(ms), done);
    }
    return GetOpenState();
}

void TDBLiteDatabase::RegisterThread(uint32_t threadId) {
    for (size_t i = static_cast<size_t>(FirstCacheIndex); i < Tables.size(); ++i)
        Tables[i]->RegisterThread(threadId);
}

void TDBLiteDatabase::UnregisterThread(uint32_t threadId) {
    for (size_t i = static_cast<size_t>(FirstCacheIndex); i < Tables.size(); ++i)
        Tables[i]->UnregisterThread(threadId);
}

void TDBLiteDatabase::DropResidentPages() {
    std::unique_lock<std::recursive_mutex> lock(DbLock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    for (const auto &t : Tables)
        if (t) t->DropResidentPages();
}

bool TDBLiteDatabase::ClearCacheTables() {
    std::lock_guard<std::recursive_mutex> lock(DbLock);
    if (GetOpenState() != 0) return false;
    for (size_t i = static_cast<size_t>(FirstCacheIndex); i < Tables.size(); ++i) {
        TDBLiteTable &t = *Tables[i];
        t.BeginRead();
        bool others = false;
        for (const auto &[tid, view] : t.Map->Views) others = others || tid != OpenerThreadId;
        t.EndRead();
        if (others) return false;
    }
    for (size_t i = static_cast<size_t>(FirstCacheIndex); i < Tables.size(); ++i)
        Tables[i]->ClearTable();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The start-up step

void PrepareDBStep1(TStartupState &state, bool uninstallMode) {
    const QString kInitExe = QStringLiteral("InitExe");
    const QString kMethod = QStringLiteral("PrepareDBStep1");
    LogStepBegin(kInitExe, __LINE__, kMethod);
    const QString working = GetWorkingFolder();
    auto makeFolder = [&](const QString &path) {
        if (platform::IsExistingDir(path)) return;
        if (platform::CreateDirChain(path) != 0 || !platform::IsExistingDir(path))
            throw ExceptionEx(kInitExe, __LINE__, kMethod,
                              QStringLiteral("DbLite Failed! Cannot create Directory"), llError,
                              path);
    };
    const QString db = QDir::cleanPath(working + QStringLiteral("/DB"));
    const QString bck = QDir::cleanPath(working + QStringLiteral("/DB_BCK"));
    makeFolder(db);
    makeFolder(bck);
    DbLite = new TDBLiteDatabase(db, kDataVersion, bck);
    const int32_t r = DbLite->Open(state.CacheCleanDays, uninstallMode);
    if (r != oeSuccess) {
        ShowStartupMessage(eStartupMessageKind::Error,
                           GetLangStringArg(10137, QStringLiteral("Quellbrook")));
        throw ExceptionEx(
            kInitExe, __LINE__, kMethod,
            GetLangStringArg(10133, program_name::DecodePart(program_name::kFirstPart)), llError);
    }
    LogStepEnd(kInitExe, __LINE__, kMethod);
}

void ReleaseDB() {
    TDBLiteDatabase *db = DbLite;
    DbLite = nullptr;
    delete db;
}
