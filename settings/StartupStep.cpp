#include "settings/StartupStep.h"

#include "core/Logs.h"

std::atomic<int32_t> StartupStepCounter{0};

int32_t LogStepBegin(const QString &file, int32_t line, const QString &method) {
    const int32_t step = StartupStepCounter.fetch_add(1) + 1;
    if (gLogs) gLogs->Log(file, line, method, QStringLiteral("Begin Step %1").arg(step), llInit);
    return step;
}

void LogStepEnd(const QString &file, int32_t line, const QString &method) {
    if (gLogs)
        gLogs->Log(file, line, method, QStringLiteral("End Step %1").arg(StartupStepCounter.load()),
                   llInit);
}
