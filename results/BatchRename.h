// The rules of the batch rename apart from its dialog: counting the name conflicts of a pattern,
// and the run that renames the rows' files, with its counters, report and log records.
//
// The run never replaces a file. A name that is taken by a file outside the batch (or by an
// earlier row of it) gets " (2)", " (3)"... before its extension. A name held by another row
// that moves away is waited for: that row is renamed first, so "a -> b, b -> c" works in any
// order. A cycle ("a -> b, b -> a") is closed by an atomic exchange of two names where the file
// system has one, otherwise through a temporary name in the same folder whose plan is written
// beside it first (".qbrename-*.journal"); RecoverInterruptedRenames finishes such a plan after
// a run that was killed (the program's next start does so for every folder its own journal
// lists, and the dialog again for the folders it opens on). So at every moment each file is under its old or its new name, or,
// inside an open cycle, under a temporary name that the recovery brings to its new one.
#pragma once

#include "results/RenamePattern.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

struct TBatchRenameCounts {
    int32_t Renamed = 0, Skipped = 0, Adjusted = 0, Failed = 0;
    int32_t Handled() const { return Renamed + Skipped + Adjusted + Failed; }
};

struct TBatchRenameOptions {
    bool RenameSystemFiles = false;
    // Read after the rows 0, 10, 20... of the run (counted in the order they are handled);
    // the run ends there, unless a cycle is half done, which it closes first.
    const std::atomic<bool> *StopRequested = nullptr;
    // After each handled row: the number handled so far.
    std::function<void(int32_t handled)> Progress;
    // At the same moments as the stop test, just before it: the dialog lets its events through.
    std::function<void()> Checkpoint;
    // After every step that changes a name on disk (tests stop the run there).
    std::function<void()> AfterFileStep;
    // Off: two rows that want each other's names go through a temporary name too (tests of the
    // file systems that cannot exchange).
    bool UseExchange = true;
};

struct TBatchRenameResult {
    TBatchRenameCounts Counts;
    QString Report; // the report lines of the rows that were not simply renamed
    bool Stopped = false;
};

// The number of rows whose new name is taken: by an earlier row of the batch, or by a file on
// disk that is not itself renamed away by the batch. A row can count twice.
int32_t CountNameConflicts(const std::vector<TRenameRow> &rows, const QString &pattern,
                           bool renameSystemFiles = false);

// Renames the files of the pending rows to their names under pattern and sets each row's
// State, NewName and ErrorCode; a failed row's item is flagged (last operation failed, its
// code). Logs "Begin batch renaming" and "End batch renaming" with the report.
TBatchRenameResult RunBatchRename(std::vector<TRenameRow> &rows, const QString &pattern,
                                  const TBatchRenameOptions &options = {});

// The report line of a row by its state (empty for pending and renamed rows).
QString BatchRenameReportLine(const TRenameRow &row);

// Error code of a new name that is not one file name (empty, ".", "..", with '/' or NUL).
constexpr int32_t kInvalidRenameName = 123;

// Finishes the cycles that a killed run left open in folder (their journals); returns how many
// journals were found. A journal that cannot be read is left where it is. A step is done only
// for a file that is still the one the plan recorded and only to a free name; the file under
// the temporary name goes to its new name, else back to its old one, else to a free one. A plan
// without identities (an older run's) only brings that file back.
int32_t RecoverInterruptedRenames(const QString &folder);

// The plan of one open cycle, as its journal holds it: the temporary name and the steps, each
// (from, to) as names in the journal's folder, and for each step the identity of the file it
// moves (platform::FileIdentityText; empty where it could not be read). Plans written before
// identities were recorded read back without them. False for anything that is not such a
// plan; bounded by the data's size.
struct TRenameJournal {
    QString Temp;
    std::vector<std::pair<QString, QString>> Steps;
    std::vector<QByteArray> Identities; // one per step, or none
};
bool ParseRenameJournal(const QByteArray &data, TRenameJournal &journal);
QByteArray RenameJournalText(const TRenameJournal &journal);
