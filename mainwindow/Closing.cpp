#include "mainwindow/Closing.h"

#include "core/DateTimeText.h"
#include "core/DeleteUtils.h"
#include "core/Logs.h"

#include <cmath>
#include <limits>

namespace closing {

TCloseVerdict DecideClose(const TCloseState &s) {
    // Told to end: nothing is asked, but a file job is never cut off half way.
    if (s.Terminating) return s.BusyGrids > 0 ? TCloseVerdict::WaitForTask : TCloseVerdict::Close;
    // Started with a profile: nothing is asked, but a file job is never cut off half way. A run
    // that closes by itself waits for it without a word; with the user at the window the close
    // is refused in words, as in a normal start, while the job shows its progress.
    if (s.ProfileOnCommandLine) {
        if (s.BusyGrids == 0) return TCloseVerdict::Close;
        return s.AutoClose ? TCloseVerdict::WaitForTask : TCloseVerdict::RefuseTask;
    }
    if (s.BusyGrids > 0) return TCloseVerdict::RefuseTask;
    if (s.BusyScans > 0) return TCloseVerdict::RefuseScans;
    if (s.Scans > 0 && s.ConfirmQuit) return TCloseVerdict::Ask;
    return TCloseVerdict::Close;
}

int64_t PurgeSizeLimit(const QString &sizeText, int unitIndex) {
    const double number = sizeText.trimmed().toDouble();
    const double limit = number * std::pow(1024.0, std::max(0, unitIndex));
    if (!(limit < 9.2e18)) return std::numeric_limits<int64_t>::max();
    return limit < 0 ? 0 : int64_t(limit);
}

QList<TPurgeStep> PurgeSteps(int64_t sizeLimit, int64_t days, int64_t playerLimit) {
    const int64_t none = std::numeric_limits<int64_t>::max();
    QList<TPurgeStep> steps = {{QStringLiteral("THUMB/Image"), sizeLimit},
                               {QStringLiteral("THUMB/Audio"), sizeLimit}};
    if (days != 0) steps += {{QStringLiteral("ZIP"), none}, {QStringLiteral("WPD"), none}};
    steps.append({QStringLiteral("Player"), playerLimit});
    return steps;
}

uint64_t PurgeCutOff(uint64_t now, int64_t days) {
    if (days <= 0) return 0;
    // A day is 86400 seconds: the setting counts days.
    const int64_t span = SecondsToFileTimeUnits(days * 86400);
    return now > uint64_t(span) ? now - uint64_t(span) : 0;
}

bool PurgeFilesInCache(const QString &cacheFolder, int64_t sizeLimit, int64_t days,
                       int64_t playerLimit, uint64_t now) {
    if (gLogs)
        gLogs->Log(QStringLiteral("Main"), __LINE__, QStringLiteral("PurgeFilesInCache"),
                   QStringLiteral("Begin"), llInfo);
    bool failed = false;
    const uint64_t cutOff = PurgeCutOff(now, days);
    for (const TPurgeStep &step : PurgeSteps(sizeLimit, days, playerLimit))
        failed |= DeleteFilesFromDir(cacheFolder + QLatin1Char('/') + step.Folder, step.SizeLimit,
                                     cutOff, false, true, true);
    if (gLogs)
        gLogs->Log(QStringLiteral("Main"), __LINE__, QStringLiteral("PurgeFilesInCache"),
                   QStringLiteral("End"), llInfo);
    return failed;
}

} // namespace closing
