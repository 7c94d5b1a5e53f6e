// The file commands of a results view as plain functions: which questions each command asks and
// in what order, with the main window's remembered answers, what job it then starts, and what
// the view does when the job ends (volume, summary, new masters). The questions go through
// IQuestionSeam: the program's message dialog in the windows, an answer script in the tests,
// nothing at all in an unattended scan.
//
// Whatever the answers, the job itself keeps the last present copy of every group the user did
// not confirm (the whole-group warning answered Yes), so an unattended scan that marked every
// copy of a group deletes none of them.
#pragma once

#include "results/FileJob.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class TScan;
class TScanItem;
namespace nsScan {
class TGroupItems;
}

// Message kinds as the message dialog has them.
enum eQuestionKind : uint8_t { qkWarning = 0, qkError = 1, qkInformation = 2, qkConfirmation = 3 };
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;

// One message or question. Remember points at the index of a remembered-answer list (0 always
// ask; for the delete and move lists 1 always yes; for the master list 1 always no, 2 always
// yes), or is null.
struct TQuestion {
    QString Text;
    eQuestionKind Kind = qkConfirmation;
    int *Remember = nullptr;
    bool MasterList = false; // the three-answer list of the master-file question
};

// Where questions go. Ask is called only when no remembered answer stands; it returns 6 or 7
// (any answer for a message) and may set *q.Remember when the user picks "always".
class IQuestionSeam {
public:
    virtual ~IQuestionSeam() = default;
    virtual int Ask(const TQuestion &q) = 0;
};

// The remembered answers and switches of the main window the commands read.
struct TCommandSettings {
    int ConfirmRemoveSystemFiles = 0;
    int ConfirmRemoveAllDupl = 0;
    int ConfirmRemoveDupl = 0;
    int ConfirmMove2StorageFolder = 0;
    int ConfirmMasterFileReplacement = 0; // 0 ask, 1 always no, 2 always yes
    bool AlsoDeleteEmptySystemDirs = false;
    bool AutoHideEmptyGroups = false;
    QString StorageFolder; // the storage folder's edit
};

// What a command sees of its view.
struct TCommandView {
    TScan *Scan = nullptr;
    bool Unattended = false; // a scan started from the command line: no delete questions
    bool Busy = false;       // a job runs, or the overlay message is shown
    std::vector<nsScan::TGroupItems *> VisibleGroups; // row order
    std::vector<nsScan::TGroupItems *> AllGroups;     // hidden ones too
    std::vector<TScanItem *> MarkedItems;
    TCommandSettings *Settings = nullptr;
    IQuestionSeam *Questions = nullptr;
};

// A command's outcome: whether a job is to start, which, threaded or inline, with what.
struct TCommandDecision {
    bool Start = false;
    eJobType Type = jtDeleteFiles;
    bool Threaded = true;
    TJobParams Params;
};

// The answer to a question, the remembered one when it stands (without asking).
int AskQuestion(IQuestionSeam *seam, const TQuestion &q);
// text(11498) "\r\n\r\n" text(11499), as a Warning.
QString BusyMessageText();

// Delete the marked files: the system-files question, the whole-group warning, the delete
// question (questionId 11280, or 11283 for one file), then the job.
TCommandDecision DecideDelete(TCommandView &view, bool toRecycleBin, bool threaded,
                              int questionId = 11280);
// 0 no group would lose all its files, 1 warned and agreed, 2 warned and refused, 3 the warning
// is switched off; with 1 the groups concerned go to confirmed.
// countLine, when given, goes into the warning above its question.
int CheckWholeGroupDelete(TCommandView &view,
                          std::set<const nsScan::TGroupItems *> *confirmed = nullptr,
                          const QString &countLine = QString());
// Delete the folders holding the marked files (to the Trash unless toRecycleBin is false).
TCommandDecision DecideDeleteFolders(TCommandView &view, bool toRecycleBin = true);
TCommandDecision DecideDeleteEmptyFolders(TCommandView &view);
// Move and copy: an empty destination ends the command; a destination that is not an existing
// folder is refused with a message.
TCommandDecision DecideMove(TCommandView &view, const QString &destination, bool threaded,
                            const QStringList *subFolderNames, bool toStorageFolder);
TCommandDecision DecideCopy(TCommandView &view, const QString &destination, bool threaded,
                            const QStringList *subFolderNames);
// Replace by links: only in groups proved identical by content, never with a master marked.
TCommandDecision DecideLinks(TCommandView &view, eLinkKind kind);

// Starts a decided job: threaded (the end handler then runs on the UI thread) or inline (the
// counters come back at once). Returns the thread of a threaded job, else null.
TJobTh *StartDecidedJob(const TCommandDecision &d, TJobTh::EndHandler onEnded,
                        TJobCounters *inlineCounters = nullptr);

// What the view does after a threaded job: the volume to add to the scan, whether to hide the
// groups that are done, the summary (shown through the seam) and the new-master question.
struct TJobEndReport {
    uint64_t AddVolume = 0;
    bool HideProcessedGroups = false;
    QString Summary; // empty: no message
    eQuestionKind SummaryKind = qkInformation;
    int32_t MastersReplaced = 0;
};
TJobEndReport JobEnded(TCommandView &view, const TFileJob &job);
// The summary after a job: none when cancelled; a warning when a marked item failed; else
// nothing after a delete and "Operation successfully terminated." after the others.
QString JobSummaryText(const TCommandView &view, eJobType type, bool cancelled,
                       const QString &extraText, eQuestionKind *kind);
// Groups whose master was deleted get a present file in front when the user agrees; returns the
// number of groups changed. group null: every shown group, asked once.
int32_t AskReplaceMasterFiles(TCommandView &view, nsScan::TGroupItems *group);
