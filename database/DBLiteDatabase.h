// The signature database: the six tables of the cache ("TA" with the data version, then the
// five cache tables), their opening in the background with backup, restore and recreation, the
// ready state the rest of the program asks for, and the registration of the threads that use it.
//
// Opening: "TA" opens on the caller's thread; the five cache tables open on one thread each,
// first at level 1 (mapped and checked). When all five pass, the files are copied to the backup
// folder and a second pass opens them at level 2 (indexed). When any fails, the last opener
// restores all five from the backup folder or, failing that, creates them empty: the database
// is a cache, so losing it costs time, never the program.
#pragma once

#include "database/DBLite.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class TOpenDBTableTh;

// 8: TF rows carry the file's change time, device and inode. Files of version 7 are dropped
// and made anew at the first opening: their rows cannot tell which file they were made for.
inline constexpr int32_t kDataVersion = 8;
inline constexpr int16_t kVersionRowKind = 32;

class TDBLiteDatabase {
public:
    // folder: the working folder's "DB"; the backups go to the working folder's "DB_BCK" (the
    // folder beside it) unless backupFolder names another one.
    TDBLiteDatabase(const QString &folder, int32_t dataVersion = kDataVersion,
                    const QString &backupFolder = QString());
    ~TDBLiteDatabase();
    TDBLiteDatabase(const TDBLiteDatabase &) = delete;
    TDBLiteDatabase &operator=(const TDBLiteDatabase &) = delete;

    // Opens "TA" here and starts the background opening of the cache tables (not when
    // noThreads). cleanDays is handed to the openers (0: no cleaning due).
    int32_t Open(int32_t cleanDays, bool noThreads);
    // 0 ready, 1 still opening, 2 failed.
    int32_t GetOpenState();
    // Blocks until the opening has ended (or ms milliseconds passed, -1 for no limit); the
    // open state then. With 0 it never waits, not even for an opener's work under the lock
    // (which counts as still opening). For tools and tests; the program polls GetOpenState.
    int32_t WaitOpened(int32_t ms = -1);
    void RegisterThread(uint32_t threadId = 0);
    void UnregisterThread(uint32_t threadId = 0);
    // Empties the five cache tables. Refused (false, nothing changed) while any thread other
    // than the opener is registered with a cache table: its rows and row ids would then point at
    // other files' rows.
    bool ClearCacheTables();
    // Takes the open tables' files out of the process's resident memory (see
    // TDBLiteTable::DropResidentPages).
    void DropResidentPages();
    // The error the opening ended with (-1 while it runs).
    int32_t FinishedError() const { return finishedError_.load(); }
    QString BackupFilePath(const TDBLiteTable &table) const;

    QString Folder;
    QString BackupFolder;
    std::vector<std::unique_ptr<TDBLiteTable>> Tables;
    int32_t FirstCacheIndex = 1;
    int32_t DataVersion;
    int32_t CleanDays = 0;
    uint32_t OpenerThreadId = 0;
    TDBLiteTable *pTA = nullptr;
    TDBLiteTable *pTF = nullptr;
    TDBLiteTable *pTISH = nullptr;
    TDBLiteTable *pTVSH = nullptr;
    TDBLiteTable *pTASH = nullptr;
    TDBLiteTable *pTM = nullptr;

    // ---- The opening's steps (public for the opener threads and the tests) ----
    int32_t OpenTA();
    int32_t CheckVERSION_DBDATA();
    void StartThreadsOTHERS(int32_t level);
    void OnTableOpened(int32_t level);
    int32_t OpenOTHERS(int32_t level);
    int32_t RecreateOTHERS();
    void MakeTableBackup();
    int32_t BackupRecovery();
    void OpenDbFinished(int32_t error);

private:
    bool EnsureVersionRow();
    // OnTableOpened's work under DbLock when a pass's last opener ends.
    void JudgePass(int32_t level);
    void CloseOTHERS();

    std::recursive_mutex DbLock;
    std::condition_variable_any openersDone_;
    bool Opening = false;
    int32_t RunningOpeners = 0;
    std::atomic<bool> closing_{false};
    std::atomic<int32_t> finishedError_{-1};
    std::vector<std::unique_ptr<TOpenDBTableTh>> openers_;
};

// The program-wide database, set by the start-up and destroyed with the main window.
extern TDBLiteDatabase *DbLite;

// The start-up step of the signature database: makes the "DB" and "DB_BCK" folders below the
// working folder, creates DbLite and opens it. Throws ExceptionEx when a folder cannot be made
// or the opening fails (after showing the memory-cache message).
struct TStartupState;
void PrepareDBStep1(TStartupState &state, bool uninstallMode);
// Destroys DbLite (waits for the opener threads, which stop early).
void ReleaseDB();
