/*
 * Turns the result view's file commands (delete files or folders, delete empty folders, move,
 * copy, replace by links) into job decisions, and reports when a job ends. Each Decide function
 * refuses while a job runs, asks its questions through the view's question seam (a remembered
 * answer in the settings stands in for asking), clears the failed state of the shown items and
 * returns a TCommandDecision whose parameters carry the marked items and the groups.
 * StartDecidedJob runs such a decision on a thread or inline. JobEnded then reads the finished
 * job's counters and entries, updates the scan's volume and the items' states, tells the summary
 * and offers to bring readable files to the front of groups.
 */
#include "results/FileCommands.h"

#include "core/PathText.h"
#include "platform/FileSystem.h"
#include "results/ResultSummary.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "startup/Lang.h"
#include "ui/VisibleText.h"

#include <set>

namespace {

QString T(int id) {
    return GetLangString(id);
}

// An item without link counts as state 0. The counts and questions here consider only states below
// 2, and 1 is the failed state that ClearFailedMarks resets.
uint8_t StateOf(const TScanItem *item) {
    return item->Link ? item->Link->State : 0;
}

// Decides whether a system-files question is asked at all: a marked item in a state below 2 that
// is a system file.
bool HasSystemFiles(const TCommandView &v) {
    for (const TScanItem *item : v.MarkedItems)
        if (StateOf(item) < 2 && item->IsSystemFile()) return true;
    return false;
}

// The marked files the system-files question is about: how many, the first few by their paths.
QString SystemFilesList(const TCommandView &v) {
    constexpr int kNamed = 5;
    QStringList paths;
    int count = 0;
    for (const TScanItem *item : v.MarkedItems)
        if (StateOf(item) < 2 && item->IsSystemFile() && count++ < kNamed)
            paths << VisibleName(item->FullPath());
    QString text = GetLangStringArg(11300, QString::number(count));
    for (const QString &p : paths) text += QStringLiteral("\r\n") + p;
    if (count > kNamed)
        text += QStringLiteral("\r\n") + GetLangStringArg(11301, QString::number(count - kNamed));
    return text;
}

// Marked members inside archives: no job takes one out of its archive.
int32_t MarkedInArchives(const TCommandView &v) {
    int32_t n = 0;
    for (const TScanItem *item : v.MarkedItems)
        if (StateOf(item) < 2 && item->Archive()) ++n;
    return n;
}

QString InArchivesLine(int32_t members) {
    return GetLangStringArg(19724, QString::number(members));
}

// The delete question's line of what goes where: the number and size of the marked files, to
// the Trash or deleted for good; then how many marked members inside archives stay there. The
// size is the one the cells and the status line show (a link's is its target's); a link goes
// without its target, so where links are marked a further line names the space the job really
// frees.
QString DeleteCountLine(const TCommandView &v, bool toRecycleBin) {
    uint64_t shown = 0, freed = 0;
    int32_t files = 0;
    for (const TScanItem *item : v.MarkedItems) {
        // Archive members are skipped in both sums and in the file count, since they stay where
        // they are.
        if (StateOf(item) < 2 && item->Archive()) continue;
        shown += item->ContentSize();
        freed += item->Size;
        ++files;
    }
    QString line = GetLangStringArgs(toRecycleBin ? 11302 : 11305, QString::number(files),
                                     SummaryVolumeText(shown));
    // The freed line appears only when the sums differ, that is when some marked item's Size is
    // not its ContentSize.
    if (freed != shown) line += QStringLiteral("\r\n") + GetLangStringArg(19740, SummaryVolumeText(freed));
    if (const int32_t members = MarkedInArchives(v))
        line += QStringLiteral("\r\n") + InArchivesLine(members);
    return line;
}

// A nonzero value in *remember gives yes without asking; see AskQuestion.
bool Yes(IQuestionSeam *seam, const QString &text, int *remember) {
    return AskQuestion(seam, {text, qkConfirmation, remember, false}) == kAnswerYes;
}

void Tell(IQuestionSeam *seam, const QString &text, eQuestionKind kind) {
    AskQuestion(seam, {text, kind, nullptr, false});
}

// Clears the failed state of every shown item, as a command does once its questions are
// answered (the job then sets the new states).
void ClearFailedMarks(TCommandView &v) {
    for (nsScan::TGroupItems *g : v.VisibleGroups)
        for (TScanItem *item : *g)
            if (item->Link && item->Link->State == 1) {
                item->Link->State = 0;
                // The result code is reset with the state, so the old code does not outlive the
                // failed mark.
                item->Link->ResultCode = 0;
            }
}

TCommandDecision Job(TCommandView &v, eJobType type, bool threaded) {
    TCommandDecision d;
    d.Start = true;
    d.Type = type;
    d.Threaded = threaded;
    d.Params.Rows = v.VisibleGroups;
    // When the view gives no full group list, the visible groups stand in, so the job always has
    // one.
    d.Params.AllGroups = v.AllGroups.empty() ? v.VisibleGroups : v.AllGroups;
    return d;
}

// A second command while a job runs: the busy message, nothing else.
bool RefuseWhenBusy(TCommandView &v) {
    if (!v.Busy) return false;
    Tell(v.Questions, BusyMessageText(), qkWarning);
    return true;
}

bool ValidDestination(TCommandView &v, const QString &destination) {
    // An existing folder passes silently; anything else gets an error that names the destination
    // through VisibleName.
    if (platform::IsExistingDir(destination)) return true;
    // The folder is named; the English text where no table answers (the developer tool).
    const QString text = T(10870);
    Tell(v.Questions,
         (text.isEmpty() ? QStringLiteral("Incorrect path. Please enter a valid path.") : text) +
             QStringLiteral(" \"") + VisibleName(destination) + u'"',
         qkError);
    return false;
}

} // namespace

int AskQuestion(IQuestionSeam *seam, const TQuestion &q) {
    // A remembered answer answers without asking. For a master-list question 2 means yes and any
    // other nonzero value no; for any other question every nonzero value is yes. With no seam the
    // answer is no, so a view without questions never confirms.
    if (q.Remember && *q.Remember != 0) {
        if (q.MasterList) return *q.Remember == 2 ? kAnswerYes : kAnswerNo;
        return kAnswerYes;
    }
    return seam ? seam->Ask(q) : kAnswerNo;
}

QString BusyMessageText() {
    return T(11498) + QStringLiteral("\r\n\r\n") + T(11499);
}

// Returns 3 without looking at the groups when the whole-group setting is nonzero. Returns 0 when
// no group of a marked item has all its countable items marked. Returns 1 when the user confirms
// (the groups then go into confirmed, when given) and 2 when refused. A group with no countable
// item is never whole.
int CheckWholeGroupDelete(TCommandView &v, std::set<const nsScan::TGroupItems *> *confirmed,
                          const QString &countLine) {
    if (v.Settings && v.Settings->ConfirmRemoveAllDupl != 0) return 3;
    std::set<const nsScan::TGroupItems *> whole;
    for (const TScanItem *item : v.MarkedItems) {
        const nsScan::TGroupItems *g = item->Link ? item->Link->Group : nullptr;
        // Items without link or group are ignored, and a group already found is not checked again.
        if (!g || whole.count(g)) continue;
        nsScan::TGroupStats s;
        g->GetStats(s);
        if (s.Countable > 0 && s.Countable == s.MarkedCountable) whole.insert(g);
    }
    if (whole.empty()) return 0;
    QString text = T(11297) + QStringLiteral("\r\n");
    if (!countLine.isEmpty()) text += countLine + QStringLiteral("\r\n\r\n");
    const bool yes = Yes(v.Questions, text + T(12214),
                         v.Settings ? &v.Settings->ConfirmRemoveAllDupl : nullptr);
    if (yes && confirmed) confirmed->insert(whole.begin(), whole.end());
    return yes ? 1 : 2;
}

// questionId is the language id of the delete question. The order is system files, then whole
// groups, then the delete question; any no returns the empty decision, whose Start stays unset.
TCommandDecision DecideDelete(TCommandView &v, bool toRecycleBin, bool threaded, int questionId) {
    TCommandDecision none;
    if (RefuseWhenBusy(v)) return none;
    if (v.MarkedItems.empty()) return none;
    std::set<const nsScan::TGroupItems *> confirmed;
    if (!v.Unattended) {
        // Only members inside archives: nothing would go, so nothing is asked.
        if (const int32_t members = MarkedInArchives(v); members == int32_t(v.MarkedItems.size())) {
            Tell(v.Questions, InArchivesLine(members), qkInformation);
            return none;
        }
        TCommandSettings *s = v.Settings;
        // The system-files question names the files it means; the delete question with the
        // count and the destination still follows it.
        bool askDelete = true;
        if (HasSystemFiles(v) &&
            !Yes(v.Questions,
                 T(11298) + QStringLiteral("\r\n\r\n") + SystemFilesList(v) +
                     QStringLiteral("\r\n\r\n") + T(12214),
                 s ? &s->ConfirmRemoveSystemFiles : nullptr))
            return none;
        // The whole-group warning stands for the delete question: it says what goes where too.
        switch (CheckWholeGroupDelete(v, &confirmed, DeleteCountLine(v, toRecycleBin))) {
        case 1: askDelete = false; break;
        case 2: return none;
        case 3: askDelete = true; break;
        // Case 0 (no group wholly marked) also leaves the delete question to be asked.
        default: break;
        }
        if (askDelete && !Yes(v.Questions,
                              T(questionId) + QStringLiteral("\r\n\r\n") +
                                  DeleteCountLine(v, toRecycleBin),
                              s ? &s->ConfirmRemoveDupl : nullptr))
            return none;
    }
    // Unattended: no group is confirmed, so no group loses its last present copy.
    ClearFailedMarks(v);
    TCommandDecision d = Job(v, jtDeleteFiles, threaded);
    d.Params.Items = v.MarkedItems;
    d.Params.ToRecycleBin = toRecycleBin;
    d.Params.WholeGroupsConfirmed = std::move(confirmed);
    return d;
}

TCommandDecision DecideDeleteFolders(TCommandView &v, bool toRecycleBin) {
    TCommandDecision none;
    if (RefuseWhenBusy(v)) return none;
    if (v.MarkedItems.empty()) return none;
    std::set<const nsScan::TGroupItems *> confirmed;
    if (!v.Unattended) {
        // Only a refusal (2) stops here. The folder question 11295 is still asked after a
        // confirmed whole-group warning, and no setting remembers it.
        if (CheckWholeGroupDelete(v, &confirmed) == 2) return none;
        if (!Yes(v.Questions, T(11295), nullptr)) return none;
    }
    ClearFailedMarks(v);
    TCommandDecision d = Job(v, jtDeleteDirItem, true);
    d.Params.Items = v.MarkedItems;
    d.Params.ToRecycleBin = toRecycleBin;
    d.Params.WholeGroupsConfirmed = std::move(confirmed);
    return d;
}

TCommandDecision DecideDeleteEmptyFolders(TCommandView &v) {
    TCommandDecision none;
    if (RefuseWhenBusy(v)) return none;
    // Asked even in an unattended scan and without looking at marked items: the job works on the
    // scan's locations, not on marked files.
    if (!Yes(v.Questions, T(12216), nullptr)) return none;
    TCommandDecision d = Job(v, jtDeleteEmptyDir, true);
    if (v.Scan)
        for (const QString &f : v.Scan->LocationPaths)
            if (!IsWpdPath(f)) d.Params.Folders << f;
    d.Params.AlsoDeleteEmptySystemDirs = v.Settings && v.Settings->AlsoDeleteEmptySystemDirs;
    return d;
}

TCommandDecision DecideMove(TCommandView &v, const QString &destination, bool threaded,
                            const QStringList *subFolderNames, bool toStorageFolder) {
    TCommandDecision none;
    if (RefuseWhenBusy(v)) return none;
    if (v.MarkedItems.empty()) return none;
    // Asked even in an unattended scan.
    if (HasSystemFiles(v) &&
        !Yes(v.Questions, T(11299) + QStringLiteral("\r\n\r\n") + T(12214), nullptr))
        return none;
    QString dest = destination;
    // The storage folder replaces the destination given. Without settings dest becomes empty, and
    // the command ends silently at the next check.
    if (toStorageFolder) {
        if (!Yes(v.Questions, T(11282),
                 v.Settings ? &v.Settings->ConfirmMove2StorageFolder : nullptr))
            return none;
        dest = v.Settings ? v.Settings->StorageFolder : QString();
    }
    if (dest.isEmpty()) return none;
    // The storage folder is made on first use; any other destination must exist.
    if (toStorageFolder) platform::CreateDirChain(dest);
    // If making the storage folder failed, this check reports the folder.
    if (!ValidDestination(v, dest)) return none;
    ClearFailedMarks(v);
    TCommandDecision d = Job(v, jtMove, threaded);
    d.Params.Items = v.MarkedItems;
    d.Params.DestPath = dest;
    d.Params.ToStorageFolder = toStorageFolder;
    if (subFolderNames) {
        d.Params.SubFolderNames = *subFolderNames;
        d.Params.HasSubFolderNames = true;
    }
    return d;
}

TCommandDecision DecideCopy(TCommandView &v, const QString &destination, bool threaded,
                            const QStringList *subFolderNames) {
    TCommandDecision none;
    if (RefuseWhenBusy(v)) return none;
    if (v.MarkedItems.empty()) return none;
    // An empty destination ends silently; one that is not an existing folder gets the error.
    if (destination.isEmpty() || !ValidDestination(v, destination)) return none;
    ClearFailedMarks(v);
    TCommandDecision d = Job(v, jtCopy, threaded);
    d.Params.Items = v.MarkedItems;
    d.Params.DestPath = destination;
    if (subFolderNames) {
        d.Params.SubFolderNames = *subFolderNames;
        d.Params.HasSubFolderNames = true;
    }
    return d;
}

TCommandDecision DecideLinks(TCommandView &v, eLinkKind kind) {
    TCommandDecision none;
    if (RefuseWhenBusy(v)) return none;
    if (v.MarkedItems.empty()) return none;
    // Refused with 11490 when the first visible item of any shown group has its Checked flag set.
    for (nsScan::TGroupItems *g : v.VisibleGroups) {
        const TScanItem *first = g->GetVisibleItem(0);
        if (first && first->Link && first->Link->Checked) {
            Tell(v.Questions, T(11490), qkError);
            return none;
        }
    }
    // A link stands for its master's content: only where the contents were proved equal.
    for (const TScanItem *item : v.MarkedItems) {
        const nsScan::TGroupItems *g = item->Link ? item->Link->Group : nullptr;
        // A single marked item without a group, or in a group not proved identical, refuses the
        // whole command.
        if (!g || !IsIdenticalContentGroup(*g)) {
            Tell(v.Questions, JobResultText(jobcode::kNotIdentical), qkError);
            return none;
        }
    }
    if (HasSystemFiles(v) && !Yes(v.Questions, T(11296) + u' ' + T(12214), nullptr)) return none;
    ClearFailedMarks(v);
    // Always threaded, like the folder deletes; for move, copy and file delete the caller chooses.
    TCommandDecision d = Job(v, jtReplaceByLinks, true);
    d.Params.Items = v.MarkedItems;
    d.Params.LinkKind = kind;
    return d;
}

TJobTh *StartDecidedJob(const TCommandDecision &d, TJobTh::EndHandler onEnded,
                        TJobCounters *inlineCounters) {
    // A refused decision does nothing. A threaded job's counters come later through onEnded; an
    // inline run copies them to *inlineCounters and also returns null, so null alone does not tell
    // whether a job ran.
    if (!d.Start) return nullptr;
    if (d.Threaded) return TJobTh::CreateAndStart(d.Type, d.Params, std::move(onEnded));
    const TJobCounters c = TJobTh::RunInline(d.Type, d.Params);
    if (inlineCounters) *inlineCounters = c;
    return nullptr;
}

QString JobSummaryText(const TCommandView &v, eJobType type, bool cancelled,
                       const QString &extraText, eQuestionKind *kind) {
    if (cancelled) return QString();
    bool faults = false;
    // Any failed item that is still Checked in a shown group turns the summary into the warning.
    for (const nsScan::TGroupItems *g : v.VisibleGroups)
        for (const TScanItem *item : *g)
            if (item->Link && item->Link->State == 1 && item->Link->Checked) faults = true;
    QString text;
    if (faults) {
        text = T(11494) + u' ' + T(11496) + QStringLiteral("\r\n") + T(11497);
        if (kind) *kind = qkWarning;
    } else if (type != jtDeleteFiles) {
        text = T(11495);
        if (kind) *kind = qkInformation;
    }
    // Extra text only joins a summary that exists, so it is dropped when the text is empty.
    if (!text.isEmpty() && !extraText.isEmpty()) text += QStringLiteral("\r\n\r\n") + extraText;
    return text;
}

int32_t AskReplaceMasterFiles(TCommandView &v, nsScan::TGroupItems *group) {
    // Only scans that compare content ask. A remembered 1 skips the offer; because the question is
    // a master-list one, a remembered 2 answers yes without asking.
    if (!v.Scan || !v.Scan->Criteria.bCompareContent) return 0;
    int *remember = v.Settings ? &v.Settings->ConfirmMasterFileReplacement : nullptr;
    if (remember && *remember == 1) return 0;
    // With a group, only that group is checked and 1 or 0 is returned. Without one, a single
    // question covers every shown group whose first visible item is unreadable, and the result
    // counts the groups where a readable item was brought to the front.
    if (group) {
        if (!group->IsFirstVisibleUnreadable()) return 0;
        if (AskQuestion(v.Questions, {T(11362), qkConfirmation, remember, true}) != kAnswerYes)
            return 0;
        return group->BringReadableToFront() ? 1 : 0;
    }
    bool any = false;
    for (nsScan::TGroupItems *g : v.VisibleGroups)
        if (g->IsFirstVisibleUnreadable()) any = true;
    if (!any) return 0;
    if (AskQuestion(v.Questions, {T(11364), qkConfirmation, remember, true}) != kAnswerYes)
        return 0;
    int32_t n = 0;
    for (nsScan::TGroupItems *g : v.VisibleGroups)
        if (g->BringReadableToFront()) ++n;
    return n;
}

TJobEndReport JobEnded(TCommandView &v, const TFileJob &job) {
    TJobEndReport r;
    QString extra;
    const bool hide = v.Settings && v.Settings->AutoHideEmptyGroups;
    // Only both deletes and link replacement add freed bytes. HideProcessedGroups follows the
    // setting for both deletes and the move.
    switch (job.Type()) {
    case jtDeleteFiles:
        r.AddVolume = job.Counters().BytesFreed;
        r.HideProcessedGroups = hide;
        break;
    case jtDeleteDirItem:
        r.AddVolume = job.Counters().BytesFreed;
        // Whatever went with its folder is gone.
        for (nsScan::TGroupItems *g : v.VisibleGroups)
            for (TScanItem *item : *g)
                if (StateOf(item) < 2 && !item->DeviceObject() && !item->Archive() &&
                    !platform::PathExistsNoFollow(item->FullPath()))
                    item->MarkUnreadable();
        r.HideProcessedGroups = hide;
        break;
    case jtDeleteEmptyDir:
        extra = GetLangStringArg(11511, QString::number(job.Counters().FoldersDeleted));
        break;
    case jtMove: r.HideProcessedGroups = hide; break;
    case jtCopy: break;
    case jtReplaceByLinks: r.AddVolume = job.Counters().BytesFreed; break;
    }
    // Marked members inside archives stayed there: a move, copy or link job that did the rest
    // says so beside its success (the delete question said it before).
    int32_t members = 0;
    for (const TJobEntry &e : job.Entries())
        if (e.Touched && e.State != 1 && e.Code == jobcode::kInArchive) ++members;
    // A file delete is left out, since its question named these members already.
    if (members > 0 && job.Type() != jtDeleteFiles)
        extra = extra.isEmpty() ? InArchivesLine(members)
                                : extra + QStringLiteral("\r\n") + InArchivesLine(members);
    // The volume reaches the scan before the summary is built; zero adds nothing.
    if (v.Scan && r.AddVolume) v.Scan->AddVolume(r.AddVolume);
    r.Summary = JobSummaryText(v, job.Type(), job.Cancelled(), extra, &r.SummaryKind);
    if (!r.Summary.isEmpty()) Tell(v.Questions, r.Summary, r.SummaryKind);
    // The master-file offer comes last, over all shown groups, after the summary has been told.
    r.MastersReplaced = AskReplaceMasterFiles(v, nullptr);
    return r;
}
