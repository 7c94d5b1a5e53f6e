// The journal of what a run leaves for a moment in folders of the user's: an export's hidden
// temporary file, a copy's or a cross-device move's part file, a Trash entry between its .trashinfo and the
// move of its file, a batch rename's open cycle. A run that is killed (or loses its power) in
// such a moment leaves them behind; the next start reads the journals of the runs that are gone
// and puts those places right.
//
// Each process writes its own journal file, "<pid>-<start ticks>.journal" in the folder given
// to OpenTempJournal, with its boot id in the first line: a journal whose process no longer runs
// (not running, its pid taken by another process since, or another boot) is a dead run's. An
// entry is written before the thing it names is made, and marked done once it is gone or in
// its final place; the file is emptied each time no entry is open, and removed at a normal end.
// A process that opened no journal (the developer tool, the tests of single parts) records
// nothing.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace platform {

enum class eJournalKind : char {
    // A hidden temporary file of ours (".~qb*.tmp", ".*.qbmove", ".*.qbcopy"): removed.
    TempFile = 'T',
    // A Trash entry: its .trashinfo (path) is removed when its file (extra) never arrived.
    TrashInfo = 'I',
    // An open batch-rename cycle in the folder (path): finished by the recovery handler.
    RenameCycle = 'R',
};

// This process records in folder (made when missing) from now on.
void OpenTempJournal(const QString &folder);
// A normal end: the journal file goes (what is still open stays listed, for the next start).
void CloseTempJournal();

// One entry: recorded by the constructor (nothing without an open journal), marked done by
// Done() or the destructor.
class TJournalEntry {
public:
    TJournalEntry() = default;
    TJournalEntry(eJournalKind kind, const QByteArray &path, const QByteArray &extra = {});
    ~TJournalEntry() { Done(); }
    TJournalEntry(TJournalEntry &&other) noexcept : id_(other.id_) { other.id_ = 0; }
    TJournalEntry &operator=(TJournalEntry &&other) noexcept;
    TJournalEntry(const TJournalEntry &) = delete;
    TJournalEntry &operator=(const TJournalEntry &) = delete;
    void Done();

private:
    uint64_t id_ = 0;
};

// What the clean-up did.
struct TJournalCleanup {
    int32_t DeadRuns = 0;      // journals of runs that are gone
    int32_t Removed = 0;       // temporary files and orphan .trashinfo files removed
    int32_t RenameFolders = 0; // folders handed to the rename recovery
    int32_t Kept = 0;          // entries left for a later start (a folder out of reach)
};

// Reads the journals in folder of the runs that are gone and acts on their open entries, never
// on a place that a running process lists as its own, and never on a name that is not of the
// program's own patterns. recoverRenames gets each folder of an open rename cycle. A journal
// whose every entry was settled is removed; one with entries out of reach keeps only those.
TJournalCleanup CleanUpDeadRuns(const QString &folder,
                                const std::function<void(const QString &)> &recoverRenames);

} // namespace platform
