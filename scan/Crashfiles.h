// The crash guard: what keeps files that brought a decoder (or the whole process) down out of
// later scans. It records, in the settings store and saved to disk before the call returns, the
// scan-running flag, the files being decoded while crash mode is on, the files a worker was
// handling when it crashed, and the user's black list; every file of these lists is excluded.
#pragma once

#include "platform/Registry.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <atomic>
#include <memory>
#include <set>
#include <shared_mutex>

// Where the guard reads the time: seconds since 1970 of the UTC clock and of the local clock.
// Empty functions read the system clock; tests put the guard at chosen instants.
struct TCrashClock {
    std::function<uint32_t()> UtcNow;
    std::function<uint32_t()> LocalNow;
    uint32_t Utc() const;
    uint32_t Local() const;
};

// How long crash mode stays on after a start that found a scan still marked running.
inline constexpr uint32_t kCrashModeSeconds = 7200;

// Value names of the lists. The store compares names without case while file names on this
// system are case-sensitive, so every code point that case folding would change (and '%') is
// written as '%' and six upper-case hexadecimal digits; two names that differ only in case
// therefore stay two values. DecodeCrashEntryName reverses it (a text that is not such an
// encoding comes back unchanged).
QString EncodeCrashEntryName(const QString &entry);
QString DecodeCrashEntryName(const QString &name);

// An entry's path part (before the first tab) and its short form: the file name of the path part
// followed by the rest of the entry from its tab on.
QString EntryPathPart(const QString &entry);
QString EntryShortText(const QString &entry);

class TCrashFiles {
public:
    // The program's guard lives in the default store; tests and tools may give another store and
    // clock. Creates the keys, reads the lists, detects a crash during a scan (see the source).
    explicit TCrashFiles(platform::TRegistryStore &store = platform::TRegistryStore::Default(),
                         TCrashClock clock = {});
    ~TCrashFiles();
    TCrashFiles(const TCrashFiles &) = delete;
    TCrashFiles &operator=(const TCrashFiles &) = delete;

    // Key paths below HKEY_CURRENT_USER.
    static QString GetCrashKeyPath();
    static QString GetCrashFilesKeyPath();
    static QString GetProcessingFilesKeyPath();
    static QString GetBlackListKeyPath();

    // Store steps that need no guard object.
    static void CreateKeys(platform::TRegistryStore &store);
    static void WriteCrashModeUntil(platform::TRegistryStore &store, uint32_t seconds);
    static uint32_t ReadCrashModeUntil(platform::TRegistryStore &store);
    static bool ReadScanRunning(platform::TRegistryStore &store);
    static void ClearScanRunning(platform::TRegistryStore &store);

    // A scan starts: the entry time becomes now, "ScanRunning" 1 and the scan's parameters kept.
    void SetScanRunning(const QString &params);
    // A scan ended normally: "ScanRunning" 0 and "LastScanParams" empty.
    void ClearScanRunning();
    QString GetLastScanParams();

    void SetCrashMode(bool on);
    bool CrashMode() const { return crashMode_.load(); }
    bool CrashDetected() const { return crashDetected_; }
    uint32_t EntryTime() const { return entryTime_.load(); }

    // A file about to be decoded (recorded when crash mode is on or force is set) and the same
    // file decoded. True when the entry reached the disk (or nothing was to be recorded).
    bool AddProcessingFile(const QString &path, bool force);
    bool RemoveProcessingFile(const QString &path, bool force);
    // The file a worker was handling when it crashed; excluded at once.
    bool AddCrashFile(const QString &path);
    // A file the user excludes; nothing happens when its size cannot be read.
    bool AddToBlackList(const QString &path);
    // Whether the file is on one of the lists (exact path).
    bool IsExcluded(const QString &path) const;

    QString GetReport(bool rebuild, bool shortForm);
    // Empties the lists of the flags' bits: 1 CrashFiles, 2 ProcessingFiles, 4 BlackList.
    void Clear(int32_t flags);
    void Reload();

private:
    bool WriteEntry(platform::TRegistry &key, const QString &entry);
    bool DeleteEntry(platform::TRegistry &key, const QString &entry);
    void AddExcluded(const QString &entry);
    std::unique_ptr<platform::TRegistry> OpenList(const QString &path);

    platform::TRegistryStore &store_;
    TCrashClock clock_;
    std::atomic<uint32_t> entryTime_{0};
    std::atomic<bool> crashMode_{false};
    std::unique_ptr<platform::TRegistry> crashFilesKey_;
    std::unique_ptr<platform::TRegistry> processingFilesKey_;
    std::unique_ptr<platform::TRegistry> blackListKey_;
    mutable std::shared_mutex excludedLock_; // Excluded and both reports
    std::set<QString> excluded_;
    // Whether excluded_ holds a path: a walk asks for every file, mostly of an empty list.
    std::atomic<bool> anyExcluded_{false};
    QString report_;
    QString shortReport_;
    bool crashDetected_ = false;
};

// The program's guard: set once by the main window at start, before any scan, and kept for the
// program's life; null before (nothing is excluded then).
extern TCrashFiles *gCrashFiles;
