// The end-of-scan automation of a scan started from the command line with a profile: when the
// scan has ended it runs, in a fixed order, the steps the command line asked for (duplicate
// folders, hiding, sorting, selections, exports, file jobs, closing the program) on the scan's
// result view. The order and the unattended rules live here, apart from any widget; the result
// view (or a windowless stand-in) carries the steps out through IAutomationTarget.
//
// A file job runs on its own thread: the automation waits for its end (OnJobEnded) before the
// next step, so jobs never overlap and the program closes only after the last one. A step that
// was asked for and failed marks the run failed, which the program's exit code reports.
#pragma once

#include <QString>

#include <cstdint>

struct TCommandLineOptions;

// The duplicate orders the "Sort=" word names (0: none).
enum class eAutomationSort : int32_t {
    None = 0,
    FileSize,
    FileDate,
    FileExt,
    PathFileName,
    FileName,
    Quality,
    Bitrate,
    Duration,
    Rate,
    Dimension
};
// The order of a sort word: the exact, case-sensitive words "filesize", "filedate", "fileext",
// "pathfilename", "filename", "quality", "bitrate", "duration", "rate", "dimension".
eAutomationSort AutomationSortOfWord(const QString &word);

// What the automation drives: the scan's result view and the main window.
class IAutomationTarget {
public:
    virtual ~IAutomationTarget() = default;
    // The duplicate-folders button: whether it is enabled, and a press (posted to the scan's
    // dispatcher; the scan reaches Ended again afterwards).
    virtual bool DuplicateFoldersEnabled() const = 0;
    virtual void PressDuplicateFolders() = 0;
    // The show button of the identical-content file groups.
    virtual bool ShowFilesEnabled() const = 0;
    virtual void ToggleShowFiles() = 0;
    virtual void SortDuplicates(eAutomationSort order, bool ascending) = 0;
    virtual void SelectAll() = 0;
    virtual void ClearMarks() = 0;
    virtual void SelectByPathWildcard(const QString &pattern) = 0;
    virtual void SelectAllExceptColumn1() = 0;
    virtual void ReverseSelectionAll() = 0;
    // Exports the marked items; false when nothing was written (a failure, or a path whose
    // extension names no format).
    virtual bool ExportToFile(const QString &path) = 0;
    // Start a file job on the marked items; false when it could not start. A started job ends
    // with a call of TEndOfScanAutomation::OnJobEnded.
    virtual bool StartCopy(const QString &folder) = 0;
    virtual bool StartMove(const QString &folder) = 0;
    virtual bool StartDelete(bool recycleBin) = 0;
    // Closes the main window (the program ends).
    virtual void CloseProgram() = 0;
    // A record for the log (the automation itself shows nothing).
    virtual void Log(const QString &description, const QString &detail) { (void)description, (void)detail; }
};

class TEndOfScanAutomation {
public:
    enum class eState {
        Idle,              // nothing to run (no profile, or already done)
        WaitingForFolders, // the duplicate-folders search was started; run again at Ended
        WaitingForJob,     // a file job runs; OnJobEnded goes on
        Done,
        Stopped // a termination request came: no further step runs, the run is not done
    };

    // options is read at each step and its AutomationDone set at the end; both outlive this.
    TEndOfScanAutomation(TCommandLineOptions &options, IAutomationTarget &target);

    // At the scan's end. identicalMode: the criteria compare content; foldersHanded: the
    // duplicate-folders search has handed its groups (or there is none).
    eState Run(bool identicalMode, bool foldersHanded);
    // The running file job ended; ok false when it failed for any file.
    eState OnJobEnded(bool ok);
    eState State() const { return state_; }
    // A step that was asked for failed (an export, a job that failed or could not start).
    bool Failed() const { return failed_; }

private:
    eState Continue();
    eState Stop();
    TCommandLineOptions &options_;
    IAutomationTarget &target_;
    eState state_ = eState::Idle;
    int32_t next_ = 0; // the next step of the sequence
    bool failed_ = false;
};
