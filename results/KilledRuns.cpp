/*
 * Runs at start, before anything changes the user's files: it hands the journal folder to the
 * platform cleanup, together with the rename-cycle and link-job recovery routines, logs what that
 * cleanup reports, and then opens this process's own journal in the same folder.
 */
#include "results/KilledRuns.h"

#include "core/Logs.h"
#include "platform/FileSystem.h"
#include "results/BatchRename.h"
#include "results/FileJob.h"

platform::TJournalCleanup PutRightKilledRunsAndJournal(const QString &workingFolder) {
    const QString folder = workingFolder + QStringLiteral("/Journal");
    platform::TJournalRecovery recovery;
    // Wrapped in a lambda so the cleanup gets the one-argument form it expects.
    recovery.Renames = [](const QString &renamed) { RecoverInterruptedRenames(renamed); };
    recovery.Link = RecoverInterruptedLink;
    const platform::TJournalCleanup done = platform::CleanUpDeadRuns(folder, recovery);
    // Nothing is logged when no dead run was found, and nothing at all when there is no log.
    if (done.DeadRuns > 0 && gLogs)
        gLogs->Log(QStringLiteral("Quellbrook"), __LINE__, QStringLiteral("CleanUpAfterKilledRuns"),
                   QStringLiteral("Leftovers of interrupted runs put right"), llWarning,
                   QStringLiteral("Runs=%1 Removed=%2 RenameFolders=%3 Links=%4 Kept=%5")
                       .arg(done.DeadRuns)
                       .arg(done.Removed)
                       .arg(done.RenameFolders)
                       .arg(done.Links)
                       .arg(done.Kept));
    // Each journal the cleanup could not read gets its own warning, and the entry identifies it.
    for (const QString &aside : done.SetAside)
        if (gLogs)
            gLogs->Log(QStringLiteral("Quellbrook"), __LINE__,
                       QStringLiteral("CleanUpAfterKilledRuns"),
                       QStringLiteral("Journal of an interrupted run set aside unread (too large, "
                                      "too old, or beyond what one start reads)"),
                       llWarning, aside);
    // A data folder that does not exist yet (a tool run before the program's first start).
    if (!platform::IsExistingDir(workingFolder)) platform::CreateDirChain(workingFolder);
    // Opened only after the folder chain exists, so the first start still gets a journal.
    platform::OpenTempJournal(folder);
    return done;
}
