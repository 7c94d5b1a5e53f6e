// Closing the main window: whether it may close, and the cache trimming done at close.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace closing {

enum class TCloseVerdict {
    Close,       // close without a question
    RefuseTask,  // a result grid runs a file job: 11498 + 11499, not closed
    RefuseScans, // a scan is still busy: 10120 + 10121, not closed
    Ask,         // results are open and the user wants to confirm: 10122 + 10124
    WaitForTask, // a profile and AutoClose with a file job: no message, the close waits for it
};

struct TCloseState {
    bool ProfileOnCommandLine = false; // started with Profile=
    int BusyGrids = 0;
    int BusyScans = 0;
    int Scans = 0;
    bool ConfirmQuit = false;
    bool Terminating = false; // a termination request (SIGTERM at session end or from kill)
    bool AutoClose = false; // AutoClose=yes on the command line: the run closes by itself
};
TCloseVerdict DecideClose(const TCloseState &state);

// The cache trimming at close: files over the size limit, or (days not 0) older than the days,
// go from THUMB/Image and THUMB/Audio; with days not 0 the old files of ZIP and WPD go too;
// Player keeps files up to its own limit. THUMB/Video is not trimmed here.
struct TPurgeStep {
    QString Folder; // below the cache folder
    int64_t SizeLimit;
};
// sizeText in the unit of unitIndex (0 B, 1 KB, 2 MB, 3 GB).
int64_t PurgeSizeLimit(const QString &sizeText, int unitIndex);
QList<TPurgeStep> PurgeSteps(int64_t sizeLimit, int64_t days, int64_t playerLimit);
// The FILETIME before which a file counts as old: days whole days before now (0: none).
uint64_t PurgeCutOff(uint64_t nowFileTime, int64_t days);
// Runs the steps in the cache folder; true when a deletion failed.
bool PurgeFilesInCache(const QString &cacheFolder, int64_t sizeLimit, int64_t days,
                       int64_t playerLimit, uint64_t nowFileTime);

} // namespace closing
