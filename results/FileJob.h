// The file-operation job of a results view: deleting the marked files (to the Trash or for good),
// deleting the folders that hold them, deleting empty folders, moving, copying, and replacing
// duplicates by links to their group's master. A view's command asks its questions
// (FileCommands.h), fills a TJobParams and starts the job, threaded (TJobTh: the view stays
// usable) or inline (the unattended end-of-scan steps).
//
// Everything the job needs of the view and of the groups (paths, targets, masters, the copies a
// group keeps) is resolved once on the UI thread when the job is made (TFileJob::Prepare), so
// the job thread never reads a group or an item while the view sorts, hides or re-masters them.
// The job thread writes only its own entries; their outcome reaches the items (state, result
// code, link target) on the UI thread when the job ends.
//
// What keeps a job from destroying data:
// - a copy in a group proved identical by content is compared byte for byte with a kept copy of
//   its group at the moment it is deleted, trashed or replaced by a link; a copy that differs is
//   left alone and reported. In other groups a file whose size or last-write time changed since
//   the scan is left alone and reported;
// - the file that goes is the file that was compared: the comparison records the facts of what
//   it read (device, inode, size, modification and change time), the name must still hold that
//   file just before the step, and the step keeps the entry (in the Trash's files/, or under a
//   private name beside it, platform/SetAside.h) until the entry proves to be that file and the
//   kept copy to be the one read; anything else goes back to its name, reported as changed;
// - no delete takes the last present copy of a group unless the user confirmed that very group
//   (TJobParams::WholeGroupsConfirmed); a member inside an archive, a portable device's file and
//   a file in the program's own folders (the cache's extract of an archive member) never count
//   as that copy, so when the marks leave only such copies, the last marked local copy stays;
// - a marked member inside an archive is no file a delete, move, copy or link job acts on: it
//   stays inside its archive, and the job counts it apart (jobcode::kInArchive), not as a fault;
// - links only in groups proved identical by content, to a master that is present, and each link
//   is checked to reach the master before the copy goes;
// - moves, copies and renames never replace anything; a move to another file system copies,
//   syncs, compares, then removes the source; a copy or move target always lies below the
//   destination folder;
// - nothing opens a FIFO or a device, nothing follows a link out of a folder being deleted, and a
//   file the Trash cannot take stays where it is.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "platform/Thread.h"

class TScan;
class TScanItem;
namespace nsScan {
class TGroupItems;
}

enum eJobType : int32_t {
    jtDeleteFiles = 1,
    jtDeleteDirItem = 2,
    jtDeleteEmptyDir = 3,
    jtMove = 4,
    jtCopy = 5,
    jtReplaceByLinks = 6,
};

enum eLinkKind : int32_t { lkSymbolic = 0, lkHard = 1, lkShortcut = 2 };

// Result codes of a failed entry beside the system's error codes (an item's result code is 16
// bits wide). 5, 15 and 22 keep the meanings the views already know.
namespace jobcode {
constexpr uint16_t kOnDevice = 5;        // a delete-folders item on a portable device
constexpr uint16_t kLinkOnDevice = 15;   // a link item on a portable device
constexpr uint16_t kNoMaster = 22;       // no master shown, or the item is the master
constexpr uint16_t kChanged = 0x7F01;    // size or last-write time changed since the scan
constexpr uint16_t kDiffers = 0x7F02;    // content differs from the kept copy
constexpr uint16_t kLastCopy = 0x7F03;   // would remove the last present copy of its group
constexpr uint16_t kSameFile = 0x7F04;   // the copy is the kept file itself (bind mount, link)
constexpr uint16_t kNotIdentical = 0x7F05; // links only in groups proved identical by content
constexpr uint16_t kNoRow = 0x7F06;      // not shown: no sub-folder line for it
constexpr uint16_t kUnsafeTarget = 0x7F07; // the target would leave the destination folder
constexpr uint16_t kFolderRefused = 0x7F08; // a folder a delete-folders job may not take
constexpr uint16_t kNotRegular = 0x7F09; // not a regular file (FIFO, device, socket, folder)
constexpr uint16_t kLinkCheck = 0x7F0A;  // the new link did not reach the master (undone)
// Replaced or written into between its comparison (or its check against the scan) and the step:
// it stays where it was (platform::kChangedSinceCompared).
constexpr uint16_t kChangedSinceCompared = 0x7F0B;
// Not a failure: a member inside an archive stays there (no step takes one out of its archive).
// The item keeps its state; only its result code tells.
constexpr uint16_t kInArchive = 0x7F20;
} // namespace jobcode

// The English text of a job's result code (the job's own codes, else the system's text).
QString JobResultText(uint32_t code);

// What a command hands to a job; the job copies what it keeps.
struct TJobParams {
    // The items to work on, in order (marked items; the delete command's array follows).
    std::vector<TScanItem *> Items;
    // Delete-empty-folders: the folders below which empty folders go.
    QStringList Folders;
    // One sub-folder line per shown group row (first line for the first row); used when
    // HasSubFolderNames.
    QStringList SubFolderNames;
    bool HasSubFolderNames = false;
    QString DestPath;
    bool ToRecycleBin = false;
    bool AlsoDeleteEmptySystemDirs = false;
    bool ToStorageFolder = false;
    eLinkKind LinkKind = lkSymbolic;
    // The view's shown groups in row order: the group row of an item (sub-folder lines) and the
    // master of a link (the group's first shown item).
    std::vector<nsScan::TGroupItems *> Rows;
    // Every group of the view, hidden ones included: a delete-folders job refuses a folder that
    // holds a present copy of any group that is not to be deleted.
    std::vector<nsScan::TGroupItems *> AllGroups;
    // Groups whose every present copy the user agreed to delete (the whole-group warning
    // answered Yes). Any other group keeps at least one present copy.
    std::set<const nsScan::TGroupItems *> WholeGroupsConfirmed;
    // Writes of the job's log records go here as well (qbtool, tests); any thread.
    std::function<void(const QString &method, const QString &description, const QString &dump)>
        LogTap;
};

struct TJobCounters {
    uint64_t BytesFreed = 0;
    int32_t FoldersDeleted = 0;
};

// One file of a job, resolved on the UI thread.
struct TJobEntry {
    TScanItem *Item = nullptr;
    QString Source; // the item's full path
    QString Target; // copy and move: the file's new place (empty: none could be made)
    uint64_t Size = 0, LastWrite = 0; // as the scan found them
    int32_t Group = -1;               // index into the job's groups, -1 none
    uint8_t StartState = 0;
    bool OnDevice = false, InArchive = false, IsFolder = false;
    // Set on the job thread, applied to the item at the end.
    bool Touched = false; // an outcome to apply
    uint8_t State = 0;    // 1 failed, 3 deleted, 4 moved, 0 linked or copied
    uint16_t Code = 0;
    QString LinkTarget; // a symbolic link now stands at Source
    QString NewPath;    // where a copy or a moved file went
};

// A group as a job sees it.
struct TJobGroup {
    bool Identical = false; // proved identical by whole-file content
    bool WholeConfirmed = false;
    QString Master;         // links: the first shown item's path ("" none)
    TScanItem *MasterItem = nullptr;
    // Present copies the job does not touch, in the group's order: the first one found present
    // at the moment of the job is what the job's copies are checked against. Only local files
    // of the user's: never a member inside an archive, a portable device's file or a file in
    // the program's own folders.
    QStringList Kept;
    // A present copy outside the job that cannot keep the content (see Kept) was left unmarked.
    bool LeftUnmarked = false;
    const nsScan::TGroupItems *Items = nullptr; // the group (UI thread, while preparing)
};

// What a job's check read of a file before it goes (FileJob.cpp).
struct TRemovalCheck;

// The work of one job: prepared on the UI thread, run on any one thread, applied on the UI
// thread.
class TFileJob {
public:
    // Copies what the job needs from the parameters and resolves every entry (UI thread).
    void Prepare(eJobType type, const TJobParams &params);
    // Runs the body (the thread that runs the job).
    void Run();
    // Writes each entry's outcome into its item and returns the counters (UI thread).
    void ApplyResults();

    // Any thread: asks the job to stop before its next file. A termination request from
    // outside (platform/TermSignal.h) does the same.
    void Cancel() { cancelRequested_.store(true, std::memory_order_release); }
    bool Cancelled() const { return cancelled_.load(std::memory_order_acquire); }

    eJobType Type() const { return type_; }
    const TJobCounters &Counters() const { return counters_; }
    const std::vector<TJobEntry> &Entries() const { return entries_; }
    // Progress: files done out of the total (any thread).
    int32_t ProgressDone() const { return done_.load(std::memory_order_relaxed); }
    int32_t ProgressTotal() const { return total_.load(std::memory_order_relaxed); }
    // Called after each file (files done, count) on the job's thread or one of its helpers;
    // set before Run.
    std::function<void(int32_t, int32_t)> OnProgress;

    // The path of each item for the log records: one line per item.
    QString ListFilesForLog() const;

private:
    void DeleteFiles();
    void DeleteDirItem();
    void DeleteEmptyDir();
    void Copy();
    void Move();
    void ReplaceByLinks();
    void Log(const QString &method, const QString &description, const QString &dump,
             uint32_t level = 1, int32_t code = -1);
    void Fail(TJobEntry &e, uint32_t code);
    void Step(int32_t index);
    // Runs fn for every entry, on several threads for a large job; stops early on a cancel.
    void ForEachEntry(const std::function<void(TJobEntry &)> &fn);
    bool StopAsked();
    // 0 when e may go, else why not; check receives what the check read of e and of the kept
    // copy it was compared with.
    uint32_t CheckBeforeRemoval(TJobEntry &e, TRemovalCheck &check);

    eJobType type_ = jtDeleteFiles;
    std::vector<TJobEntry> entries_;
    std::vector<TJobGroup> groups_;
    QStringList folders_;
    QString destPath_;
    bool toRecycleBin_ = false, alsoSystemDirs_ = false, toStorageFolder_ = false;
    eLinkKind linkKind_ = lkSymbolic;
    TJobCounters counters_;
    std::function<void(const QString &, const QString &, const QString &)> logTap_;
    std::atomic<bool> cancelRequested_{false}, cancelled_{false};
    std::atomic<int32_t> done_{0}, total_{0};
};

// Called after each file of a deletion or link job, on the thread that dealt with it: a test
// build holds a job there between two files. The program itself never sets it.
std::function<void()> &FileJobAfterFileSeam();

// The copy and move target of an item: the destination (for a move to the storage folder,
// followed by the item's source folder so that the storage mirrors where files came from),
// its sub-folder line when given, and its file name. Every part taken from a name, a line or a
// folder is one safe path component (no "..", no empty or control-character component), and the
// result lies below dest; empty when no such target exists.
QString MakeJobTargetPath(const QString &dest, const QString &sourceFolder, const QString &name,
                          bool toStorageFolder, const QString *subFolderLine);

// True when a group's copies were proved identical by whole-file content (links are offered only
// there, and deletions there compare contents).
bool IsIdenticalContentGroup(const nsScan::TGroupItems &group);

// Puts right a step of a link job that a killed run left (its journal entry: the copy under
// its temporary name, the name it left, then the master, the link or shortcut file, the kind
// 's', 'h' or 'c' and the copy's identity). The copy goes back to its name when nothing stands
// there; it is removed when the link or shortcut that took its place reaches the master and the
// copy, still the file the job renamed, holds the master's content. Anything else is left as it
// is. False when the place is out of reach for now.
bool RecoverInterruptedLink(const QByteArray &temp, const QByteArray &name,
                            const QList<QByteArray> &more);

// The job thread: runs a prepared job and reports its end on the UI thread, where onEnded gets
// the job (its outcome applied to the items already). The thread frees itself after the end
// report; the owner must not touch it after onEnded returned.
class TJobTh : public platform::Thread {
public:
    using EndHandler = std::function<void(TFileJob &job)>;

    // Prepares the job on the caller's (UI) thread, calls onStarted, then starts the thread.
    static TJobTh *CreateAndStart(eJobType type, const TJobParams &params, EndHandler onEnded,
                                  const std::function<void()> &onStarted = {});
    // Runs the whole job on the caller's thread (no end report) and returns its counters.
    static TJobCounters RunInline(eJobType type, const TJobParams &params,
                                  std::vector<TJobEntry> *entries = nullptr,
                                  bool *cancelled = nullptr);

    TFileJob &Job() { return job_; }
    void Cancel() { job_.Cancel(); }
    // The one who started the job is going (a grid closes with its scan): the end report then
    // writes nothing into the files' records, which may be freed by then. UI thread, before
    // the end report.
    void DropResults() { dropResults_.store(true); }
    // Threaded jobs started and not yet through their end report (UI thread).
    static int32_t RunningCount();

protected:
    void Execute() override;

private:
    TJobTh() = default;
    TFileJob job_;
    EndHandler onEnded_;
    std::atomic<bool> dropResults_{false};
};
