// The program-wide log: one record per call, from any thread, into Logs.dat in the working
// folder (UTF-16LE with a byte-order mark, optionally scrambled), zipped into Logs.zip at close.
// Code that may run before the log exists or after it is gone tests gLogs first.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>

class ExceptionEx;
class QObject;
class QEvent;

// Log levels are single bits; a record carries exactly one.
enum eLogLevel : uint32_t {
    llInfo = 1,
    llWarning = 2,
    llError = 4,
    llDebug = 8,
    llDebugRel = 16,
    llInit = 32,
    llVerbose = 64,
};

// Message number of a record posted to the post window (WM_USER + 0x30).
constexpr uint32_t kLogPostMessage = 0x430;

// Facts of the opening records that other units own (version texts, the process start, the
// memory report). Start-up installs its own before it creates the log; until then the log
// uses the defaults of Logs.cpp.
struct TLogsFacts {
    // Version text of the opening record, e.g. "QBK v13.003 INNO x32".
    QString (*VersionText)() = nullptr;
    // Process start as a FILETIME (100 ns since 1601, UTC).
    uint64_t (*ProcessStartTime)() = nullptr;
    // The memory report written as the dump of the "Memory" and end records.
    QString (*MemoryStatusText)() = nullptr;
};

class TLogs {
public:
    // Creates folder/Logs.dat and writes the opening records. Throws ExceptionEx when the folder
    // or the file cannot be created.
    TLogs(int32_t levelIndex, bool scramble, const QString &folder);
    // Takes gLogs away first when it names this log and waits until no caller uses it, then
    // writes what is still pending, the end record, and packs the file into Logs.zip.
    ~TLogs();
    TLogs(const TLogs &) = delete;
    TLogs &operator=(const TLogs &) = delete;

    void Log(const QString &file, int32_t line, const QString &method, const QString &description,
             uint32_t level, const QString &dump = QString(), int32_t code = -1,
             bool deferred = false);
    void LogException(const QString &file, int32_t line, const QString &method,
                      const std::exception &e, uint32_t level, const QString &dump = QString(),
                      int32_t code = -1, bool deferred = false);
    void LogExceptionEx(const ExceptionEx &record, bool deferred = false);
    // Hands the record to the post window (at once, or after delay milliseconds); written from
    // there by OnLogMessage on the UI thread.
    void PostLog(const QString &file, int32_t line, const QString &method,
                 const QString &description, uint32_t level, const QString &dump, int32_t code,
                 bool deferred, uint32_t delay);
    // Handler of kLogPostMessage: writes the posted record (wParam) and frees it. A record that
    // the log already wrote at its close is only freed.
    void OnLogMessage(uintptr_t wParam);
    // Frees a posted record that is never delivered; a record not yet written goes to the log
    // that exists then. Used as the drop function of the posted message.
    static void DropPostedRecord(uintptr_t wParam);
    void SetLevel(int32_t index);
    // window must be a platform::MessageReceiver (see platform/Messages.h); null: none.
    void SetWindowHandle(QObject *window);
    void Flush();
    static QString GetLevelName(uint32_t level);
    static QString GetErrorMessage(int32_t code);

    // Installs the facts of the opening records (fields left null keep the defaults).
    static void SetFacts(const TLogsFacts &facts);
    static QString LogFileName() { return QStringLiteral("Logs.dat"); }
    static QString ArchiveFileName() { return QStringLiteral("Logs.zip"); }

    // OR of the level bits that are written; read by the media scanners before costly records.
    std::atomic<uint32_t> LevelMask{0};

private:
    friend struct TLogsAccess;
    friend class TLogsRef;
    struct Impl;
    struct ClosedTag {};
    // The stand-in that gLogs hands to a caller that raced with the close: it writes nothing.
    explicit TLogs(ClosedTag);
    static TLogs *Closed();
    void WriteRecord(const QString &text);
    QString BuildRecord(const QString &file, int32_t line, const QString &method,
                        const QString &description, uint32_t level, const QString &dump,
                        int32_t code);
    Impl *d;
};

// The program-wide reference to the log, used as a pointer: `if (gLogs) gLogs->Log(...)`,
// `gLogs = new TLogs(...)`, `delete gLogs`. A call through `gLogs->` keeps the log alive until
// the call returns: taking the log away (the log's destructor, or assigning another log or null)
// waits for such calls, and a call that comes after the reference was taken away (or that raced
// with it between its test and its call) reaches a stand-in that writes nothing. So both
// `delete gLogs` and `log = gLogs; gLogs = nullptr; delete log;` are safe with other threads
// still logging.
class TLogsRef {
public:
    class TUse {
    public:
        explicit TUse(const TLogsRef &ref);
        ~TUse();
        TUse(const TUse &) = delete;
        TUse &operator=(const TUse &) = delete;
        TLogs *operator->() const noexcept { return log_; }

    private:
        std::atomic<int64_t> *slot_;
        TLogs *log_;
    };

    // Names another log (or none); when a log was named before, waits until every call that
    // went through the reference to it has returned.
    TLogsRef &operator=(TLogs *log) {
        Replace(log);
        return *this;
    }
    explicit operator bool() const noexcept { return ptr_.load() != nullptr; }
    operator TLogs *() const noexcept { return ptr_.load(); }
    TUse operator->() const { return TUse(*this); }

    // Clears the reference when it names log, then waits until every call that went through it
    // to log has returned. Called by the log's destructor.
    void Withdraw(TLogs *log);

private:
    void Replace(TLogs *log);
    void Drain();
    std::atomic<TLogs *> ptr_{nullptr};
    // Calls in progress, counted in two slots: a withdrawal switches new calls to the other
    // slot and waits only for the slot of the calls that may have seen the log.
    mutable std::atomic<uint32_t> epoch_{0};
    mutable std::atomic<int64_t> users_[2] = {};
};

// The single instance, created by the start-up and cleared at shut-down.
extern TLogsRef gLogs;
