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
// its final place; the file is emptied each time no entry is open, rewritten with only its open
// entries when it grows past a few hundred KB (a long job on several threads), and removed at a
// normal end. A process that opened no journal (the tests of single parts) records nothing.
//
// The clean-up acts only on what it can check: a name of the program's own patterns, a Trash
// entry whose .trashinfo and file pair by name in one Trash, a file that is still the one the
// entry recorded (device, inode, size, modification time). A journal larger than any run
// writes, or older than kJournalMaxAgeDays, is set aside (renamed "*.journal-aside") unread, and
// so are those beyond what one clean-up reads of all journals together (kJournalsReadBudget).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

enum class eJournalKind : char {
    // A hidden temporary file of ours (".~qb*.tmp", ".*.qbmove", ".*.qbcopy"): removed.
    TempFile = 'T',
    // A Trash entry: its .trashinfo (path) is removed when its file (extra) never arrived. An
    // entry of a file that a job compared also holds the file's original path and its identity
    // (More): a file that arrived but is not that file goes back to its place.
    TrashInfo = 'I',
    // An open batch-rename cycle in the folder (path): finished by the recovery handler.
    RenameCycle = 'R',
    // A link job's copy under its temporary name (path, "NAME.TMP_LINK_QBK") while a link or
    // shortcut takes its place (extra, NAME); the details (More) go to the link recovery.
    LinkTemp = 'L',
    // A file of the user's under a private name in its own folder (path, SetAside.h) while a job
    // removes or moves it; extra is its own name, More its identity. Put back under its name.
    SetAside = 'A',
};

// A journal larger than this, or not written for this many days, is set aside unread.
constexpr int64_t kJournalMaxBytes = 8 << 20;
constexpr int kJournalMaxAgeDays = 60;
// What one clean-up reads of all the journals together; the journals of dead runs beyond it
// are set aside unread. A running process keeps its journal below a few hundred KB; reading and
// settling 2 MB of entries takes a start some 0.2 s.
constexpr int64_t kJournalsReadBudget = 2 << 20;

// The facts that tell one file from another one put under its name later: device, inode, size
// and modification time of the path itself (links not followed), as text; empty when it cannot
// be read.
QByteArray FileIdentityText(const QByteArray &path);
// Whether path is still the file of identity (a non-empty FileIdentityText).
bool HasFileIdentity(const QByteArray &path, const QByteArray &identity);

// This process records in folder (made when missing) from now on.
void OpenTempJournal(const QString &folder);
// A normal end: the journal file goes (what is still open stays listed, for the next start).
void CloseTempJournal();

// One entry: recorded by the constructor (nothing without an open journal), marked done by
// Done() or the destructor.
class TJournalEntry {
public:
    TJournalEntry() = default;
    TJournalEntry(eJournalKind kind, const QByteArray &path, const QByteArray &extra = {},
                  const QList<QByteArray> &more = {});
    ~TJournalEntry() { Done(); }
    TJournalEntry(TJournalEntry &&other) noexcept : id_(other.id_) { other.id_ = 0; }
    TJournalEntry &operator=(TJournalEntry &&other) noexcept;
    TJournalEntry(const TJournalEntry &) = delete;
    TJournalEntry &operator=(const TJournalEntry &) = delete;
    void Done();
    // The entry stays open: what it lists is not back in order, and the next start settles it.
    void Keep() { id_ = 0; }

private:
    uint64_t id_ = 0;
};

// What the clean-up did.
struct TJournalCleanup {
    int32_t DeadRuns = 0;      // journals of runs that are gone
    int32_t Removed = 0;       // temporary files and orphan .trashinfo files removed
    int32_t RenameFolders = 0; // folders handed to the rename recovery
    int32_t Kept = 0;          // entries left for a later start (a folder out of reach)
    int32_t Links = 0;         // link-job steps handed to the link recovery
    QStringList SetAside;      // journals set aside unread (too large, too old, or beyond
                               // the clean-up's budget)
};

// What the layers above put right themselves.
struct TJournalRecovery {
    TJournalRecovery() = default;
    // Only the rename cycles.
    template <class F>
        requires std::is_invocable_v<F, const QString &>
    TJournalRecovery(F renames) : Renames(std::move(renames)) {}

    // Each folder of an open rename cycle.
    std::function<void(const QString &folder)> Renames;
    // A link job's step: the temporary copy, the name it left, the entry's details. False
    // keeps the entry for a later start (a place out of reach).
    std::function<bool(const QByteArray &temp, const QByteArray &name,
                       const QList<QByteArray> &more)>
        Link;
};

// Reads the journals in folder of the runs that are gone and acts on their open entries, never
// on a place that a running process lists as its own, and never on a name that is not of the
// program's own patterns. A journal whose every entry was settled is removed; one with entries
// out of reach keeps only those (and its age).
TJournalCleanup CleanUpDeadRuns(const QString &folder, const TJournalRecovery &recovery);

// The open entries of a journal's text (bounded by its size); false when it is not a journal.
struct TJournalRecord {
    char Kind = 0;
    QByteArray Path, Extra;
    QList<QByteArray> More;
};
bool ParseTempJournal(const QByteArray &data, QByteArray &bootId,
                      std::vector<std::pair<uint64_t, TJournalRecord>> &open);
QByteArray TempJournalLine(uint64_t id, const TJournalRecord &record);

} // namespace platform
