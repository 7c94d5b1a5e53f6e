// The program-wide log: one record per call, from any thread, into Logs.dat in the working
// folder (UTF-16LE with a byte-order mark, optionally scrambled), zipped into Logs.zip at close.
// Code that may run before the log exists or after it is gone tests gLogs first.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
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

class TLogs {
public:
    // Creates folder/Logs.dat and writes the opening records. Throws ExceptionEx when the folder
    // or the file cannot be created.
    TLogs(int32_t levelIndex, bool scramble, const QString &folder);
    ~TLogs();
    TLogs(const TLogs &) = delete;
    TLogs &operator=(const TLogs &) = delete;

    void Log(const QString &file, int32_t line, const QString &method, const QString &description,
             uint32_t level, const QString &dump = QString(), int32_t code = -1, bool deferred = false);
    void LogException(const QString &file, int32_t line, const QString &method, const std::exception &e,
                      uint32_t level, const QString &dump = QString(), int32_t code = -1,
                      bool deferred = false);
    void LogExceptionEx(const ExceptionEx &record, bool deferred = false);
    // Hands the record to the post window (at once, or after delay milliseconds); written from
    // there by OnLogMessage on the UI thread.
    void PostLog(const QString &file, int32_t line, const QString &method, const QString &description,
                 uint32_t level, const QString &dump, int32_t code, bool deferred, uint32_t delay);
    void SetLevel(int32_t index);
    void SetWindowHandle(QObject *window);
    void Flush();
    static QString GetLevelName(uint32_t level);
    static QString GetErrorMessage(int32_t code);

    // OR of the level bits that are written; read by the media scanners before costly records.
    uint32_t LevelMask = 0;

private:
    friend struct TLogsAccess;
    struct Impl;
    Impl *d;
};

// The single instance, created by the start-up and cleared at shut-down.
extern TLogs *gLogs;
