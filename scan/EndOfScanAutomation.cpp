/*
 * Carries out the end-of-scan steps as a resumable sequence over the Step values. Run decides
 * whether a run begins: it first presses the duplicate-folders search when that is wanted and not
 * yet handed, and otherwise resets next_ to the first step. Continue then walks the steps from
 * next_ until one starts a file job, which leaves the state WaitingForJob until OnJobEnded resumes
 * with the step after it. A failed step only sets failed_ and the run goes on. AutomationDone, set
 * once the last step has passed, makes every later Run return Idle.
 */
#include "scan/EndOfScanAutomation.h"

#include "platform/TermSignal.h"
#include "startup/CommandLine.h"

namespace {

// The steps after the duplicate-folders search, in their order.
enum Step : int32_t {
    // The enumerator values are the run order: next_ counts through them and sEnd stops the loop
    // of Continue.
    sHideFiles,
    sSort,
    sExport0,
    sSelectDir,
    sSelectCol,
    sInvert,
    sExport1,
    sCopy,
    sMove,
    sDelete,
    sExport2,
    sClose,
    sEnd
};

} // namespace

// Linear search of the table with an exact, case-sensitive comparison; an empty or unknown word
// gives None, which makes the sort step do nothing.
eAutomationSort AutomationSortOfWord(const QString &word) {
    static const struct {
        const char *word;
        eAutomationSort order;
    } words[] = {{"filesize", eAutomationSort::FileSize},
                 {"filedate", eAutomationSort::FileDate},
                 {"fileext", eAutomationSort::FileExt},
                 {"pathfilename", eAutomationSort::PathFileName},
                 {"filename", eAutomationSort::FileName},
                 {"quality", eAutomationSort::Quality},
                 {"bitrate", eAutomationSort::Bitrate},
                 {"duration", eAutomationSort::Duration},
                 {"rate", eAutomationSort::Rate},
                 {"dimension", eAutomationSort::Dimension}};
    for (const auto &w : words)
        if (word == QLatin1String(w.word)) return w.order;
    return eAutomationSort::None;
}

TEndOfScanAutomation::TEndOfScanAutomation(TCommandLineOptions &options, IAutomationTarget &target)
    : options_(options), target_(target) {}

TEndOfScanAutomation::eState TEndOfScanAutomation::Run(bool identicalMode, bool foldersHanded) {
    if (options_.Profile.isEmpty() || options_.AutomationDone) return state_ = eState::Idle;
    if (platform::TerminationRequested()) return Stop();
    // A job of an earlier run still goes on: its end continues that run.
    if (state_ == eState::WaitingForJob) return state_;
    // The search is pressed only while foldersHanded is false: its end calls Run again with
    // foldersHanded true, which falls through to the steps.
    if (identicalMode && options_.SearchDuplFolders && !foldersHanded) {
        if (target_.DuplicateFoldersEnabled()) {
            target_.PressDuplicateFolders();
            return state_ = eState::WaitingForFolders;
        }
        // Without the search (compare-files mode, a scan started early) the run goes on rather
        // than stopping for good before its exports and its close.
        target_.Log(QStringLiteral("Automation: duplicate folders not available"),
                    QStringLiteral("The remaining steps run without them."));
    }
    // Every Run that gets here restarts the sequence from its first step.
    next_ = sHideFiles;
    return Continue();
}

TEndOfScanAutomation::eState TEndOfScanAutomation::Stop() {
    target_.Log(QStringLiteral("Automation: ended from outside"),
                QStringLiteral("The remaining steps are not run."));
    next_ = sEnd;
    return state_ = eState::Stopped;
}

TEndOfScanAutomation::eState TEndOfScanAutomation::OnJobEnded(bool ok) {
    // A call while no job is awaited (idle, done, stopped or waiting for folders) changes nothing
    // and reports the current state.
    if (state_ != eState::WaitingForJob) return state_;
    if (!ok) failed_ = true;
    return Continue();
}

TEndOfScanAutomation::eState TEndOfScanAutomation::Continue() {
    const TCommandLineOptions &o = options_;
    // An empty path means the export was not asked for and counts as no failure.
    auto exportTo = [this](const QString &path) {
        if (path.isEmpty()) return;
        if (!target_.ExportToFile(path)) {
            failed_ = true;
            target_.Log(QStringLiteral("Automation: export failed"), path);
        }
    };
    // A job that could not start marks the run failed and returns false, so the sequence goes on
    // to the next step instead of waiting.
    auto job = [this](bool started, const QString &what) {
        if (started) return true;
        failed_ = true;
        target_.Log(QStringLiteral("Automation: job not started"), what);
        return false;
    };
    while (next_ < sEnd) {
        // Told to end from outside: no further step begins (a job stopped after its file in
        // hand), and the run is not done.
        if (platform::TerminationRequested()) return Stop();
        // next_ moves past the step before it runs, so when a job step returns WaitingForJob, the
        // Continue of OnJobEnded starts at the step after it.
        const int32_t step = next_++;
        switch (step) {
        case sHideFiles:
            if (o.HideFilesAll && target_.ShowFilesEnabled()) target_.ToggleShowFiles();
            break;
        case sSort: {
            const eAutomationSort order = AutomationSortOfWord(o.Sort);
            // The order is ascending unless SortDesc is set.
            if (order != eAutomationSort::None) target_.SortDuplicates(order, !o.SortDesc);
            break;
        }
        case sExport0:
            if (!o.Export0.isEmpty()) {
                // Export0 writes every item, then drops the marks so the selection steps that
                // follow start from none.
                target_.SelectAll();
                exportTo(o.Export0);
                target_.ClearMarks();
            }
            break;
        case sSelectDir:
            if (!o.SelectDir.isEmpty()) target_.SelectByPathWildcard(o.SelectDir);
            break;
        case sSelectCol:
            // Only the values -1 and 2147483647 mark anything; any other value leaves the marks as
            // they are.
            if (o.SelectCol == -1)
                target_.SelectAllExceptColumn1();
            else if (o.SelectCol == 2147483647)
                target_.SelectAll();
            break;
        case sInvert:
            if (o.SelectInv) target_.ReverseSelectionAll();
            break;
        case sExport1: exportTo(o.Export1); break;
        case sCopy:
            if (!o.CopyTo.isEmpty() && job(target_.StartCopy(o.CopyTo), "CopySel=" + o.CopyTo))
                return state_ = eState::WaitingForJob;
            break;
        case sMove:
            if (!o.MoveTo.isEmpty() && job(target_.StartMove(o.MoveTo), "MoveSel=" + o.MoveTo))
                return state_ = eState::WaitingForJob;
            break;
        case sDelete:
            if (o.DeleteMarked &&
                job(target_.StartDelete(o.RecycleBin), QStringLiteral("DeleteSel=yes")))
                return state_ = eState::WaitingForJob;
            break;
        case sExport2: exportTo(o.Export2); break;
        case sClose:
            if (o.AutoClose) target_.CloseProgram();
            break;
        default: break;
        }
    }
    // Reached only when the loop has run past sClose without waiting or stopping; a run with a
    // failed step still ends in Done, and Failed() tells the two apart.
    options_.AutomationDone = true;
    return state_ = eState::Done;
}
