// The duplicate-folder search: folders whose whole trees hold the same files with the same
// contents. Each folder gets three signatures, bottom-up (sizes, then hash parts 1, then hash
// parts 2, each XXH3 over the sorted values of its files and sub-folders); folders are bucketed by
// the size signature, compared pairwise within a bucket, groups lying inside other groups are
// dropped, and the rest become groups of folder items handed to the identical-content pool.
//
// Sound rules kept here: a folder any of whose files (or sub-folders) could not be listed, read
// or turned into an item carries ReadError, passes it to every folder above it, and never joins a
// group; the walk follows no link unless asked and never enters the same folder (device, inode)
// twice, so link loops end and no folder groups with itself under another path; the folder items
// are made on the UI thread, which alone touches the share's item list.
#pragma once

#include "scan/ScanItem.h"

#include "platform/FileSystem.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

class TOwnFolders;
class TScan;
class TScanFileX;
class TScanFileXTh;
class TGroopPoolDevice;
namespace nsScan {
class TGroupItems;
}

// The facts of one folder entry (size, times, attributes, name).
using TSFileInfo = TFindData;

// A file's folder path and facts; the device record goes to the item when it is made.
struct TSFileData {
    QString FolderPath;
    TSFileInfo Info;
    std::unique_ptr<TScanItemDeviceObject> Device;
};

struct TSFolderFile {
    TSFileData Data;
    // Made by the first content pass; null before, and null for good when it could not be made
    // (the folder then carries ReadError).
    std::unique_ptr<TScanItem> Item;
};

// Flags of a folder record.
enum : uint8_t {
    sfCRC1Done = 1,
    sfCRC2Done = 2,
    sfReadError = 4,
    sfOnDevice = 8,
    sfJoined = 16, // joined a group in this search
};

class TSFolder {
public:
    TSFolder(const QString &path, const TSFileInfo &info, int16_t depth,
             std::pmr::memory_resource *heap);
    TSFolder(const TSFolder &) = delete;
    TSFolder &operator=(const TSFolder &) = delete;

    // Adds a file of non-zero size (its size to the folder's total); a file of size 0 is not
    // kept and its device record is freed.
    void AddFile(const QString &folderPath, const TSFileInfo &info,
                 std::unique_ptr<TScanItemDeviceObject> device);
    // Appends a kept sub-folder and adds its total size.
    void AddSubFolder(TSFolder *sub);
    bool IsEmpty() const { return SubFolders.empty() && Files.empty(); }
    bool Has(uint8_t flag) const { return (Flags & flag) != 0; }
    // Sets ReadError here and on every folder above.
    void SetReadError();

    TSFileInfo Info; // Size: the total of the files and kept sub-folders below
    QString Path;    // no trailing '/'
    std::pmr::vector<TSFolder *> SubFolders;
    std::pmr::vector<std::unique_ptr<TSFolderFile>> Files;
    uint64_t SizeCRC = 0;
    TScanItem *Item = nullptr; // made when the groups are handed over; owned by the share
    uint64_t CRC1 = 0;
    uint64_t CRC2 = 0;
    int16_t Depth = 0;
    uint8_t Flags = 0;
    TSFolder *Parent = nullptr;
};

// Signature kinds.
enum : int32_t { skCRC1 = 1, skCRC2 = 2, skSize = 4 };

class TDuplicateFolders {
public:
    // scan may be null (the items then use default criteria). Fast mode: identification
    // threads fill the records through AddFolder / AddFile / RemoveEmptyFolder.
    TDuplicateFolders(TScan *scan, bool fastMode);
    ~TDuplicateFolders();
    TDuplicateFolders(const TDuplicateFolders &) = delete;
    TDuplicateFolders &operator=(const TDuplicateFolders &) = delete;

    // ---- Collection ----
    // The walk of normal mode over every path (all sub-folders, whatever the location's choice).
    void BuildFolders(const QStringList &paths, const std::atomic<bool> *stop);
    // Fast mode, from identification threads (under Lock). parent null: a scan path.
    // identity: the folder's (device, inode) when known; a folder already recorded under another
    // path gives null.
    TSFolder *AddFolder(const QString &path, const TSFileInfo &info, int16_t depth,
                        TSFolder *parent, bool onDevice,
                        std::pair<uint64_t, uint64_t> identity = {0, 0});
    void AddFile(TSFolder *folder, const QString &folderPath, const TSFileInfo &info,
                 std::unique_ptr<TScanItemDeviceObject> device);
    // When a walked folder ends: an empty one is dropped (false), a kept one is appended to its
    // parent's sub-folders with its size (true).
    bool KeepSubFolder(TSFolder *folder);
    // Drops a folder that is empty (true).
    bool RemoveEmptyFolder(TSFolder *folder);
    // Something in the folder could not be listed or read.
    void MarkReadError(TSFolder *folder);

    // ---- Signatures ----
    uint64_t CombineSignatures(TSFolder &folder, int32_t kind);
    void CalculateCRC1(TSFolder &folder);
    void CalculateCRC2(TSFolder &folder);

    // ---- Search ----
    // The pool whose first share receives the items, the worker (pause points; may be null)
    // and the stop flag (may be null). Search sets them too.
    void Attach(TScanFileX *pool, TScanFileXTh *worker, const std::atomic<bool> *stop);
    // Buckets by size signature and compares; the groups found wait for HandGroupsToScan.
    void Search(TScanFileX *pool, TScanFileXTh *worker, const std::atomic<bool> *stop);
    // Drops every list lying wholly inside another; the number dropped.
    int32_t RemoveNestedGroups(std::vector<std::vector<TSFolder *>> &found);
    // UI thread: makes the folder items on the share, the groups (kind 2) in the pool, the
    // statistics, and hands the new groups to the pool's receiver.
    void HandGroupsToScan();
    // The worker's sequence: walk (normal mode), search, hand-over on the UI thread, release.
    void RunOnWorker(TScanFileX *pool, TScanFileXTh *worker);
    // done never passes total.
    void GetProgress(int64_t *done, int64_t *total) const;
    void ReleaseWork();

    // The folders as found, a folder before its sub-folders.
    const std::vector<std::unique_ptr<TSFolder>> &FolderList() const { return Folders; }
    // The groups found by the last search, before the hand-over (folder paths).
    std::vector<QStringList> FoundPaths() const;

    // ---- Parameters ----
    QStringList Paths;                 // the scan's locations (normal mode)
    bool FollowJunctionPoints = false; // enter links to folders (each folder at most once)
    QString WorkingFolder;             // never walked
    QStringList ProgramFolders;        // never walked, nor the program's own folders
    int32_t IdentifiedFolderCount = 0; // the folder count identification reported
    // Deeper folders are not walked and the folders above them never match (the walk recurses
    // and holds one open folder per level).
    int16_t MaxDepth = 512;
    // Test seam: makes a file's item (default: the item's second constructor on the share).
    std::function<std::unique_ptr<TScanItem>(TGroopPoolDevice *, TSFolderFile &)> MakeFileItem;
    // Runs on the UI thread after the hand-over (the scan's summary).
    std::function<void(TDuplicateFolders &)> OnSummary;

    // ---- Statistics (read after GroupsHanded) ----
    std::atomic<bool> Prepared{false};
    std::atomic<bool> GroupsHanded{false};
    std::atomic<int32_t> FoldersWalked{0};
    std::atomic<int32_t> CandidatesVisited{0};
    std::atomic<int32_t> CandidateCount{0};
    uint64_t StartTick = 0;
    uint64_t EndTick = 0;
    int64_t FolderCount = 0;
    int64_t GroupCount = 0;
    int64_t DuplicateCount = 0;
    uint64_t DuplicateVolume = 0;
    int64_t Duration = 0;
    int64_t ReadErrors = 0; // files that could not be read or made into items
    size_t ValuesCapacity() const { return Values.size(); }
    // Fast mode: the identification's walk records the folders (see AddFolder).
    bool IsFastMode() const { return FastMode; }

private:
    // open: opens the folder (never following a link unless the walk decided to).
    TSFolder *MakeSFolders(const QString &path, const TSFileInfo &info, int16_t depth,
                           TSFolder *parent,
                           const std::function<platform::DirHandle(uint32_t *)> &open);
    TSFolder *NewFolder(const QString &path, const TSFileInfo &info, int16_t depth,
                        TSFolder *parent);
    void DropLastFolder(TSFolder *folder);
    TScanItem *MakeFolderItem(TSFolder &folder);
    bool Stopped() const { return StopFlag && StopFlag->load(std::memory_order_acquire); }
    void FileFailed(TSFolder &folder, int32_t pass, const class ExceptionEx *ex,
                    const std::exception *e);

    std::vector<uint64_t> Values;
    TGroopPoolDevice *Share = nullptr;
    TScanFileX *Pool = nullptr;
    TScanFileXTh *Worker = nullptr;
    TScan *Scan;
    const std::atomic<bool> *StopFlag = nullptr;
    std::pmr::unsynchronized_pool_resource Heap;
    std::mutex Lock;
    bool FastMode;
    std::vector<std::unique_ptr<TSFolder>> Folders;
    std::map<uint64_t, std::pmr::vector<TSFolder *>> Candidates;
    std::vector<std::vector<TSFolder *>> Found;
    std::vector<nsScan::TGroupItems *> Groups;
    // (device, inode) of every folder entered by the walk.
    std::set<std::pair<uint64_t, uint64_t>> visited_;
    std::shared_ptr<const TOwnFolders> own_; // made when the walk starts
};
