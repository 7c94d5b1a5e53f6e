// Interim log: keeps the interface so that every unit can log; records are not written yet.
#include "core/Logs.h"

#include "core/ExceptionEx.h"

TLogs *gLogs = nullptr;

struct TLogs::Impl {};

TLogs::TLogs(int32_t levelIndex, bool, const QString &) : d(new Impl) { SetLevel(levelIndex); }
TLogs::~TLogs() { delete d; }
void TLogs::Log(const QString &, int32_t, const QString &, const QString &, uint32_t, const QString &, int32_t,
                bool) {}
void TLogs::LogException(const QString &file, int32_t line, const QString &method, const std::exception &e,
                         uint32_t level, const QString &dump, int32_t code, bool deferred) {
    Log(file, line, method, QString::fromLocal8Bit(e.what()), level, dump, code, deferred);
}
void TLogs::LogExceptionEx(const ExceptionEx &r, bool deferred) {
    Log(r.File, r.Line, r.Method, r.Description, r.Level, r.Dump, r.Code, deferred);
}
void TLogs::PostLog(const QString &file, int32_t line, const QString &method, const QString &description,
                    uint32_t level, const QString &dump, int32_t code, bool deferred, uint32_t) {
    Log(file, line, method, description, level, dump, code, deferred);
}
void TLogs::SetLevel(int32_t index) {
    static const uint32_t masks[4] = {0x00, 0x31, 0x37, 0x77};
    if (uint32_t(index) < 4)
        LevelMask = masks[index];
}
void TLogs::SetWindowHandle(QObject *) {}
void TLogs::Flush() {}
QString TLogs::GetLevelName(uint32_t) { return QStringLiteral("???"); }
QString TLogs::GetErrorMessage(int32_t) { return QString(); }
