/*
 * Runs the unattended copy, move, delete and link steps in that order on one command view, each
 * decided first and then run on the calling thread, and folds every step's job entries into a
 * single report. Collect counts the entries a step acted on, lists the ones it left alone with
 * their reasons, and counts archive members once across all steps through a set that the steps
 * share. RunInline raises the report's stop flag, and a raised flag ends the run before the next
 * step is decided.
 */
#include "results/UnattendedFileSteps.h"

#include "core/Logs.h"
#include "scan/ScanItem.h"
#include "startup/CommandLine.h"

#include <set>

TUnattendedFileSteps FileStepsFromOptions(const TCommandLineOptions &o) {
    TUnattendedFileSteps s;
    s.CopyTo = o.CopyTo;
    s.MoveTo = o.MoveTo;
    s.Delete = o.DeleteMarked;
    s.ToRecycleBin = o.RecycleBin;
    return s;
}

int TUnattendedAnswers::Ask(const TQuestion &q) {
    Told << q.Text;
    return kAnswerNo;
}

namespace {

// doneState: the state of an entry the step acted on; a copy's is told by its new path instead.
void Collect(const std::vector<TJobEntry> &entries, TUnattendedReport &r, int32_t &done,
             uint8_t doneState, bool copied, std::set<QString> &inArchives) {
    // Entries the step never touched are neither counted nor listed.
    for (const TJobEntry &e : entries) {
        if (!e.Touched) continue;
        // Archive members go to the archive count in every state except 1; a state-1 member falls
        // through and is listed as left alone like any other file.
        if (e.Code == jobcode::kInArchive && e.State != 1) {
            // Each step meets the member again: counted once.
            if (inArchives.insert(e.Source).second) ++r.InArchives;
            continue;
        }
        // State 1 is a file left alone: its line, path and code go into three lists filled
        // together, so index i names the same file in each.
        if (e.State == 1) {
            r.LeftAlone << e.Source + u'\t' + JobResultText(e.Code);
            r.LeftAlonePaths << e.Source;
            r.LeftAloneCodes.push_back(e.Code);
            if (gLogs)
                gLogs->Log("FileSteps", __LINE__, "RunUnattendedFileSteps", "File left alone",
                           llWarning, e.Source + u' ' + JobResultText(e.Code), e.Code);
        } else if (copied ? !e.NewPath.isEmpty() : e.State == doneState) {
            // A copy counts entries that got a new path; the other steps count entries whose state
            // equals doneState (4 for a move, 3 for a delete, 0 for links).
            ++done;
        }
    }
}

// Replaces c with the counters of this one job, so a BytesFreed read right after it belongs to
// that step alone.
std::vector<TJobEntry> RunInline(const TCommandDecision &d, TJobCounters &c, TUnattendedReport &r) {
    std::vector<TJobEntry> entries;
    bool stopped = false;
    c = TJobTh::RunInline(d.Type, d.Params, &entries, &stopped);
    if (stopped) {
        r.Stopped = true;
        if (gLogs)
            gLogs->Log("FileSteps", __LINE__, "RunUnattendedFileSteps",
                       "File step stopped after the file in hand: the run was told to end",
                       llWarning);
    }
    return entries;
}

} // namespace

// Each step runs only when its target or flag is set and its decision says Start; d and c are
// reused from step to step.
TUnattendedReport RunUnattendedFileSteps(const TUnattendedFileSteps &steps, TCommandView &view) {
    TUnattendedReport r;
    view.Unattended = true;
    TCommandDecision d;
    TJobCounters c;
    std::set<QString> inArchives;
    if (!steps.CopyTo.isEmpty()) {
        d = DecideCopy(view, steps.CopyTo, false, nullptr);
        // doneState 0 is not read here: copied is true, so a new path decides what counts.
        if (d.Start) Collect(RunInline(d, c, r), r, r.Copied, 0, true, inArchives);
    }
    // A step that was stopped ends the steps: no further one starts.
    if (r.Stopped) return r;
    if (!steps.MoveTo.isEmpty()) {
        d = DecideMove(view, steps.MoveTo, false, nullptr, false);
        if (d.Start) Collect(RunInline(d, c, r), r, r.Moved, 4, false, inArchives);
    }
    if (r.Stopped) return r;
    if (steps.Delete) {
        d = DecideDelete(view, steps.ToRecycleBin, false);
        if (d.Start) {
            Collect(RunInline(d, c, r), r, r.Deleted, 3, false, inArchives);
            // c was overwritten by RunInline, so only this step's freed bytes are added.
            r.BytesFreed += c.BytesFreed;
        }
    }
    if (r.Stopped) return r;
    if (steps.Links) {
        d = DecideLinks(view, *steps.Links);
        if (d.Start) {
            // A link step counts entries left in state 0, the same rule Collect applies through
            // doneState.
            Collect(RunInline(d, c, r), r, r.Linked, 0, false, inArchives);
            r.BytesFreed += c.BytesFreed;
        }
    }
    return r;
}
