/*
 * Puts the fixed "Memory Leak OFF" report into the caller's string and, when asked to and a log
 * exists, logs it.
 */
#include "core/MemLeak.h"

#include "core/Logs.h"

TMemLeak *gMemLeak = nullptr;

QString &TMemLeak::Dump(QString &result, bool log) {
    result = QStringLiteral("Memory Leak OFF");
    if (log && gLogs)
        gLogs->Log(QStringLiteral("MemLeak"), __LINE__, QStringLiteral("Dump"),
                   QStringLiteral("MEMORY LEAK: result:"), llDebug, result, -1, false);
    return result;
}
