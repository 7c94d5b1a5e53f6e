/*
 * Finds folders whose whole content appears more than once and hands each set to the scan as a
 * group. Folder records come either from a recursive walk of the given locations or, in fast mode,
 * from callers of AddFolder, AddFile and KeepSubFolder serialized by Lock. Folders owns every
 * record, and their lists draw from Heap. Search buckets folders by a signature of their sizes,
 * then compares two content signatures per folder, each an XXH3 hash of the sorted values of its
 * files and sub-folders, computed only when needed. A read error marks a folder and all its
 * ancestors, and no marked folder ever stays in a group.
 */
#include "scan/folders/DuplicateFolders.h"

#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/pools/ContentHash.h"
#include "scan/pools/ScanFileX.h"

#include "core/ExceptionEx.h"
#include "core/PathText.h"
#include "core/Logs.h"
#include "platform/Thread.h"
#include "startup/Folders.h"

#include <QDir>

#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

// Starting size of the Values buffer, which grows to 1.5 times a larger folder's entry count when
// needed.
constexpr int32_t kFirstCapacity = 1024;

// Monotonic milliseconds, used only for differences such as Duration.
uint64_t TickMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void Log(int32_t line, const QString &method, const QString &text, uint32_t level,
         const QString &dump = QString(), int32_t code = -1) {
    if (gLogs) gLogs->Log("Scan2", line, method, text, level, dump, code);
}

// The last component of a path, one trailing '/' ignored.
QString LastComponent(QString path) {
    // "/a/b/" gives "b"; the root "/" is not chopped and gives an empty name, which MakeFolderItem
    // uses to keep the root's whole path.
    if (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QString Join(const QString &folder, const QString &name) {
    // Avoids a doubled separator at the root: "/" and "x" give "/x".
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// Whether f lies strictly below h (whole components, exact case).
bool LiesBelow(const TSFolder &f, const TSFolder &h) {
    // Depth and length rule out most pairs at once; then "/a/b" lies below "/a" because the next
    // character is '/', while "/ab" does not.
    if (h.Depth >= f.Depth || h.Path.size() >= f.Path.size()) return false;
    if (!f.Path.startsWith(h.Path)) return false;
    return h.Path.endsWith(u'/') || f.Path[h.Path.size()] == u'/';
}

// Locations in order, without portable-device paths (the walk lists local folders only), repeats
// and those lying inside an earlier or later one (a folder walked twice would group with itself).
QStringList OuterPaths(const QStringList &paths) {
    // Paths are made absolute and cleaned first, so "x/../y" and "y" compare as equal.
    QStringList clean;
    for (const QString &p : paths)
        if (!IsWpdPath(p)) clean << QDir::cleanPath(QDir(p).absolutePath());
    QStringList kept;
    for (qsizetype i = 0; i < clean.size(); ++i) {
        bool inner = false;
        for (qsizetype j = 0; j < clean.size() && !inner; ++j) {
            if (i == j) continue;
            const QString &o = clean[j];
            const bool below = clean[i].size() > o.size() && clean[i].startsWith(o) &&
                               (o.endsWith(u'/') || clean[i][o.size()] == u'/');
            // Of two equal paths only the first survives, and "/a/b" is dropped whenever "/a" is
            // present, in either order.
            inner = below || (clean[i] == o && j < i);
        }
        if (!inner) kept << clean[i];
    }
    return kept;
}

} // namespace

// ---- Folder records ----

TSFolder::TSFolder(const QString &path, const TSFileInfo &info, int16_t depth,
                   std::pmr::memory_resource *heap)
    : Info(info), Path(path), SubFolders(heap), Files(heap), Depth(depth) {
    // Starts at zero because the size is summed from files and sub-folders as they are added.
    Info.Size = 0;
}

void TSFolder::AddFile(const QString &folderPath, const TSFileInfo &info,
                       std::unique_ptr<TScanItemDeviceObject> device) {
    // Empty files enter neither Files nor the size, so two folders differing only in empty files
    // have the same signatures.
    if (info.Size == 0) return; // device record freed with the unique_ptr
    auto entry = std::make_unique<TSFolderFile>();
    entry->Data.FolderPath = folderPath;
    entry->Data.Info = info;
    entry->Data.Device = std::move(device);
    try {
        Files.push_back(std::move(entry));
    } catch (const std::bad_alloc &) {
        // Not kept: the folder must not look complete.
        SetReadError();
        return;
    }
    // Added only after the entry is stored, so a failed push leaves the size unchanged.
    Info.Size += info.Size;
}

void TSFolder::AddSubFolder(TSFolder *sub) {
    // The size is added to this folder only, not to its ancestors, so a sub-folder must be
    // complete before it is added here.
    SubFolders.push_back(sub);
    sub->Parent = this;
    Info.Size += sub->Info.Size;
}

void TSFolder::SetReadError() {
    // Climbs until it meets an already flagged folder: every folder above a flagged one is flagged
    // too, so the climb can stop there.
    for (TSFolder *f = this; f && !f->Has(sfReadError); f = f->Parent) f->Flags |= sfReadError;
}

// ---- Search object ----

TDuplicateFolders::TDuplicateFolders(TScan *scan, bool fastMode) : Scan(scan), FastMode(fastMode) {
    Values.resize(kFirstCapacity);
}

TDuplicateFolders::~TDuplicateFolders() {
    ReleaseWork();
}

TSFolder *TDuplicateFolders::NewFolder(const QString &path, const TSFileInfo &info, int16_t depth,
                                       TSFolder *parent) {
    // Each record lives in its own allocation, so the returned pointer survives growth of Folders
    // until the record is dropped or released.
    auto folder = std::make_unique<TSFolder>(path, info, depth, &Heap);
    folder->Parent = parent;
    Folders.push_back(std::move(folder));
    return Folders.back().get();
}

void TDuplicateFolders::DropLastFolder(TSFolder *folder) {
    // Searches from the back, where the folder just built usually lies; a folder that is not found
    // is left alone.
    for (auto it = Folders.rbegin(); it != Folders.rend(); ++it) {
        if (it->get() != folder) continue;
        Folders.erase(std::next(it).base());
        return;
    }
}

void TDuplicateFolders::BuildFolders(const QStringList &paths, const std::atomic<bool> *stop) {
    StopFlag = stop;
    StartTick = TickMs();
    QStringList own = ProgramFolders;
    if (!WorkingFolder.isEmpty()) own << WorkingFolder;
    // The program folders plus the working folder, shared as one const object that MakeSFolders
    // checks by device and inode.
    own_ = std::make_shared<const TOwnFolders>(own);
    for (const QString &path : OuterPaths(paths)) {
        if (own_->Holds(path)) continue;
        if (Stopped()) break;
        platform::FileFacts facts;
        platform::GetFileFacts(path, facts, false);
        TSFileInfo info = MakeFindData(facts, LastComponent(path));
        info.Size = 0;
        // A location the user named is entered even when it is a link.
        MakeSFolders(path, info, 0, nullptr, [&path](uint32_t *error) {
            return platform::DirHandle::Open(path, true, error);
        });
    }
}

TSFolder *
TDuplicateFolders::MakeSFolders(const QString &path, const TSFileInfo &info, int16_t depth,
                                TSFolder *parent,
                                const std::function<platform::DirHandle(uint32_t *)> &open) {
    // Counted before any check, so skipped and failed folders count too; GetProgress uses it until
    // the search starts.
    ++FoldersWalked;
    if (IsWorkingOrRecycleFolder(path) || (!WorkingFolder.isEmpty() && path == WorkingFolder))
        return nullptr;
    if (Worker) Worker->CheckPause();
    if (Stopped()) return nullptr;
    // Depth starts at 0 for each location, so MaxDepth bounds both the tree and the recursion
    // here.
    if (depth > MaxDepth) {
        Log(__LINE__, "MakeSFolders", "Folder tree too deep!", llWarning, path);
        if (parent) parent->SetReadError();
        return nullptr;
    }
    uint32_t error = 0;
    platform::DirHandle dir = open(&error);
    platform::FileFacts self;
    // A handle whose own facts cannot be read is treated as not opened, since device and inode are
    // needed below.
    if (dir.IsValid() && dir.Facts(self) != 0) dir = platform::DirHandle();
    if (!dir.IsValid()) {
        Log(858, "MakeSFolders", "FindFirstFileEx Failed!", llWarning, path, int32_t(error));
        // What could not be listed may hold anything: the folders above never match.
        if (parent) parent->SetReadError();
        return nullptr;
    }
    // Unlike a failed open, a pseudo file system leaves the parent unflagged and simply counts as
    // absent.
    if (dir.IsPseudoFileSystem()) return nullptr;
    // The program's own folders hold no file of the user's, whatever name led here.
    if (own_ && own_->IsOwn(self.device, self.inode)) return nullptr;
    // Each folder once: a link loop ends here, and no folder appears under two paths. The
    // folder holding it then holds a tree that is not walked here: it, and every folder above
    // it, is no copy of a folder without that tree.
    if (!visited_.insert({self.device, self.inode}).second) {
        if (parent) parent->SetReadError();
        return nullptr;
    }

    TSFolder *folder = NewFolder(path, info, depth, parent);
    std::vector<platform::DirEntry> entries;
    // A partial listing flags the folder, but the entries read are still walked, so its
    // sub-folders can still match others.
    if (dir.ReadAll(entries) != 0) folder->SetReadError();
    for (const platform::DirEntry &e : entries) {
        const QString full = Join(path, e.name);
        switch (e.type) {
        case platform::EntryType::Dir: {
            platform::FileFacts facts;
            dir.ChildFacts(e.name, facts);
            TSFileInfo sub = MakeFindData(facts, e.name);
            TSFolder *child =
                MakeSFolders(full, sub, int16_t(depth + 1), folder,
                             [&dir, &e](uint32_t *err) { return dir.OpenChild(e.name, err); });
            if (child) folder->AddSubFolder(child);
            break;
        }
        case platform::EntryType::Link: {
            // A link's own record has no size: a file link adds nothing, and a folder link is
            // entered only when asked (its target at most once in the whole walk).
            if (!FollowJunctionPoints) break;
            platform::FileFacts target, own;
            // Skipped silently when the target cannot be read or is not a folder.
            if (platform::GetFileFacts(full, target, true) != 0 || !target.isDir) break;
            dir.ChildFacts(e.name, own);
            TSFileInfo sub = MakeFindData(own, e.name);
            // Marked as a folder and a reparse point, so MakeFolderItem later reports it with size
            // 0.
            sub.Attributes |= platform::FA_DIRECTORY | platform::FA_REPARSE_POINT;
            TSFolder *child =
                MakeSFolders(full, sub, int16_t(depth + 1), folder, [&full](uint32_t *err) {
                    return platform::DirHandle::Open(full, true, err);
                });
            if (child) folder->AddSubFolder(child);
            break;
        }
        case platform::EntryType::File: {
            platform::FileFacts facts;
            if (dir.ChildFacts(e.name, facts) != 0) {
                // Gone or unreadable between the listing and now.
                folder->SetReadError();
                break;
            }
            folder->AddFile(path, MakeFindData(facts, e.name), nullptr);
            break;
        }
        default: break; // devices, sockets, pipes hold no content
        }
        if (Stopped()) return nullptr; // the folder stays in Folders until ReleaseWork
    }
    // A folder left without content is dropped from Folders and never linked to its parent.
    if (folder->IsEmpty()) {
        DropLastFolder(folder);
        return nullptr;
    }
    return folder;
}

// ---- Fast mode ----

TSFolder *TDuplicateFolders::AddFolder(const QString &path, const TSFileInfo &info, int16_t depth,
                                       TSFolder *parent, bool onDevice,
                                       std::pair<uint64_t, uint64_t> identity) {
    // Every fast-mode entry takes Lock, so several walker threads may feed one search.
    std::lock_guard<std::mutex> lock(Lock);
    // A {0,0} identity is not checked against visited_; any other identity seen before refuses the
    // folder with nullptr.
    if (identity != std::pair<uint64_t, uint64_t>{0, 0} && !visited_.insert(identity).second)
        return nullptr;
    // Set by the first folder, so Duration also covers the walk.
    if (StartTick == 0) StartTick = TickMs();
    TSFileInfo own = info;
    own.Name = LastComponent(path).left(260);
    TSFolder *folder = NewFolder(path, own, depth, parent);
    if (onDevice) folder->Flags |= sfOnDevice;
    return folder;
}

void TDuplicateFolders::AddFile(TSFolder *folder, const QString &folderPath, const TSFileInfo &info,
                                std::unique_ptr<TScanItemDeviceObject> device) {
    std::lock_guard<std::mutex> lock(Lock);
    folder->AddFile(folderPath, info, std::move(device));
}

// Called once a folder is complete: an empty folder is dropped, otherwise it is linked into its
// parent, whose size grows by its own.
bool TDuplicateFolders::KeepSubFolder(TSFolder *folder) {
    std::lock_guard<std::mutex> lock(Lock);
    if (!folder) return false;
    if (folder->IsEmpty()) {
        DropLastFolder(folder);
        return false;
    }
    if (folder->Parent) folder->Parent->AddSubFolder(folder);
    return true;
}

bool TDuplicateFolders::RemoveEmptyFolder(TSFolder *folder) {
    std::lock_guard<std::mutex> lock(Lock);
    if (!folder || !folder->IsEmpty()) return false;
    DropLastFolder(folder);
    return true;
}

void TDuplicateFolders::MarkReadError(TSFolder *folder) {
    std::lock_guard<std::mutex> lock(Lock);
    if (folder) folder->SetReadError();
}

// ---- Signatures ----

uint64_t TDuplicateFolders::CombineSignatures(TSFolder &folder, int32_t kind) {
    const size_t n = folder.SubFolders.size() + folder.Files.size();
    // Example: 2,000 entries against a buffer of 1,024 give 3,000 slots; the old storage is freed
    // by the swap before the new one is allocated.
    if (n > Values.size()) {
        std::vector<uint64_t>().swap(Values);
        Values.resize(size_t(double(n) * 1.5));
    }
    size_t k = 0;
    // Names do not enter the values, and sorting below removes listing order, so folders holding
    // the same values in any order and under any names match.
    for (const TSFolder *sub : folder.SubFolders)
        Values[k++] = kind == skSize ? sub->SizeCRC : kind == skCRC1 ? sub->CRC1 : sub->CRC2;
    for (const auto &file : folder.Files) {
        uint64_t v = 0;
        if (kind == skSize)
            v = file->Data.Info.Size;
        else if (file->Item) // no item: the folder carries ReadError and never matches
            v = uint64_t(kind == skCRC1 ? file->Item->Row.Hash1 : file->Item->Row.Hash2);
        Values[k++] = v;
    }
    // Only the first n slots are sorted and hashed; an empty folder hashes zero bytes.
    std::sort(Values.begin(), Values.begin() + ptrdiff_t(n));
    // Little-endian values on every supported machine.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "signatures hash little-endian values");
    // The bytes hashed depend on byte order, so signatures could only be compared across machines
    // with the same order.
    return XXH3_64bits(Values.data(), n * sizeof(uint64_t));
}

void TDuplicateFolders::FileFailed(TSFolder &folder, int32_t pass, const ExceptionEx *ex,
                                   const std::exception *e) {
    // Counts the failure and flags the folder and every ancestor before logging.
    ++ReadErrors;
    folder.SetReadError();
    if (!gLogs) return;
    if (ex) {
        gLogs->LogExceptionEx(*ex);
    } else if (e) {
        Log(pass == 1 ? 780 : 826, pass == 1 ? "CalculateCRC1" : "CalculateCRC2",
            QString::fromUtf8(e->what()), llError);
    } else {
        Log(pass == 1 ? 784 : 830, pass == 1 ? "CalculateCRC1" : "CalculateCRC2", "Exception ...",
            llError);
    }
}

void TDuplicateFolders::CalculateCRC1(TSFolder &folder) {
    // Sub-folders first, because their CRC1 values enter this folder's signature.
    for (TSFolder *sub : folder.SubFolders) {
        if (!sub->Has(sfCRC1Done)) CalculateCRC1(*sub);
        // Also from a sub-folder computed earlier on its own.
        if (sub->Has(sfReadError)) folder.SetReadError();
    }
    const THashSettings &hs = Pool ? Pool->HashSettings : THashSettings();
    for (auto &file : folder.Files) {
        // A folder that can never match reads nothing more.
        if (folder.Has(sfReadError)) break;
        try {
            // The item is made on the first pass only; the default path moves the device record
            // into it, leaving Data.Device empty.
            if (!file->Item) {
                if (MakeFileItem) {
                    file->Item = MakeFileItem(Share, *file);
                } else {
                    TScanItemContentRecord record;
                    record.Folder = file->Data.FolderPath;
                    record.FindData = file->Data.Info;
                    record.Device = std::move(file->Data.Device);
                    file->Item = std::make_unique<TScanItem>(Share, record);
                }
                if (!file->Item) throw std::runtime_error("no item");
            }
            // Part 1 is read only when not yet known, so a file already hashed is not read again.
            if (!IsPartKnown(*file->Item, 1, hs)) RetreiveData(*file->Item, 1, hs, StopFlag);
        } catch (const ExceptionEx &e) {
            FileFailed(folder, 1, &e, nullptr);
        } catch (const std::exception &e) {
            FileFailed(folder, 1, nullptr, &e);
        } catch (...) {
            FileFailed(folder, 1, nullptr, nullptr);
        }
    }
    // Stored and marked done even after a read error, so the folder is not hashed again; usable()
    // keeps it out of any match.
    folder.CRC1 = CombineSignatures(folder, skCRC1);
    folder.Flags |= sfCRC1Done;
}

void TDuplicateFolders::CalculateCRC2(TSFolder &folder) {
    // Returns without setting sfCRC2Done, which Search requires before comparing CRC2.
    if (folder.Has(sfReadError)) return;
    for (TSFolder *sub : folder.SubFolders) {
        if (!sub->Has(sfCRC2Done)) CalculateCRC2(*sub);
        if (sub->Has(sfReadError)) folder.SetReadError();
    }
    const THashSettings &hs = Pool ? Pool->HashSettings : THashSettings();
    for (auto &file : folder.Files) {
        if (folder.Has(sfReadError)) break;
        try {
            // Items are made in pass 1, so a missing one here is a failure.
            if (!file->Item) throw std::runtime_error("no item");
            if (!IsPartKnown(*file->Item, 2, hs)) RetreiveData(*file->Item, 2, hs, StopFlag);
        } catch (const ExceptionEx &e) {
            FileFailed(folder, 2, &e, nullptr);
        } catch (const std::exception &e) {
            FileFailed(folder, 2, nullptr, &e);
        } catch (...) {
            FileFailed(folder, 2, nullptr, nullptr);
        }
    }
    folder.CRC2 = CombineSignatures(folder, skCRC2);
    folder.Flags |= sfCRC2Done;
}

// ---- Search ----

void TDuplicateFolders::Attach(TScanFileX *pool, TScanFileXTh *worker,
                               const std::atomic<bool> *stop) {
    Pool = pool;
    Worker = worker;
    StopFlag = stop;
    // First share of the pool, or null when there is none; HandGroupsToScan hands nothing over
    // without it.
    Share = pool && !pool->Shares.empty() ? pool->Shares.front().get() : nullptr;
}

void TDuplicateFolders::Search(TScanFileX *pool, TScanFileXTh *worker,
                               const std::atomic<bool> *stop) {
    Attach(pool, worker, stop);
    if (StartTick == 0) StartTick = TickMs();
    // Built once: a later Search reuses the buckets. Walked backwards because each folder is
    // created after its parent, so each sub-folder's SizeCRC is ready before its parent combines
    // it.
    if (!Prepared) {
        for (auto it = Folders.rbegin(); it != Folders.rend(); ++it) {
            TSFolder &f = **it;
            f.SizeCRC = CombineSignatures(f, skSize);
            // Folders of total size 0 still get a SizeCRC for their parents but never become
            // candidates.
            if (f.Info.Size == 0) continue;
            auto entry = Candidates.try_emplace(f.SizeCRC, &Heap).first;
            entry->second.push_back(&f);
        }
        // Number of distinct size signatures, the progress total in fast mode.
        CandidateCount = int32_t(Candidates.size());
        Prepared = true;
    }
    Found.clear();
    // A folder that could not be read completely matches nothing, whenever that became known.
    auto usable = [](const TSFolder *f) { return !f->Has(sfReadError) && !f->Has(sfJoined); };
    auto readable = [](const TSFolder *f) { return !f->Has(sfReadError); };
    bool stopped = false;
    for (auto &entry : Candidates) {
        ++CandidatesVisited;
        std::pmr::vector<TSFolder *> &folders = entry.second;
        // A folder alone in its bucket is never hashed.
        if (folders.size() < 2) continue;
        if (Worker) Worker->CheckPause();
        const size_t count = folders.size();
        // Each usable folder a is compared with every later b; the first match opens a group and
        // later matches join it, and joined folders are skipped afterwards, so each folder is in
        // at most one group.
        for (size_t i = 0; i + 1 < count && !stopped; ++i) {
            TSFolder *a = folders[i];
            if (!usable(a)) continue;
            if (!a->Has(sfCRC1Done)) CalculateCRC1(*a);
            if (!usable(a)) continue;
            std::vector<TSFolder *> *group = nullptr;
            for (size_t j = i + 1; j < count; ++j) {
                if (Stopped()) {
                    stopped = true;
                    break;
                }
                TSFolder *b = folders[j];
                if (!usable(b)) continue;
                if (!b->Has(sfCRC1Done)) CalculateCRC1(*b);
                // Hashing b can flag a: when b lies below a, b's read error climbs to a, which
                // then can no longer match.
                if (!readable(a)) break;
                if (!usable(b) || a->CRC1 != b->CRC1) continue;
                // CRC2 is computed only for pairs whose CRC1 values agree.
                if (!a->Has(sfCRC2Done)) CalculateCRC2(*a);
                if (!readable(a)) break;
                if (!b->Has(sfCRC2Done)) CalculateCRC2(*b);
                if (!usable(b) || !a->Has(sfCRC2Done) || !b->Has(sfCRC2Done) || a->CRC2 != b->CRC2)
                    continue;
                // A stop while hashing leaves parts unknown: such a match is not trusted.
                if (Stopped()) {
                    stopped = true;
                    break;
                }
                a->Flags |= sfJoined;
                b->Flags |= sfJoined;
                if (group) {
                    group->push_back(b);
                } else {
                    Found.push_back({a, b});
                    // The pointer stays valid because Found grows only when no group is open for
                    // this a.
                    group = &Found.back();
                }
            }
        }
        if (stopped || Stopped()) {
            stopped = true;
            break;
        }
    }
    if (!stopped) {
        // Whatever became known later: a folder with an error never stays in a group.
        for (auto &list : Found)
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](const TSFolder *f) { return !readable(f); }),
                       list.end());
        Found.erase(std::remove_if(Found.begin(), Found.end(),
                                   [](const auto &list) { return list.size() < 2; }),
                    Found.end());
        // Groups whose folders all lie inside a larger group's folders are removed.
        RemoveNestedGroups(Found);
    }
    // After a stop nothing is handed over, not even groups already complete.
    if (stopped || Stopped()) Found.clear();
    EndTick = TickMs();
    Duration = int64_t(EndTick - StartTick);
    // Folders left in Folders after empty ones were dropped.
    FolderCount = int64_t(Folders.size());
}

int32_t TDuplicateFolders::RemoveNestedGroups(std::vector<std::vector<TSFolder *>> &found) {
    const size_t before = found.size();
    // True when every folder of g lies below some folder of h: with h = {/a, /b}, g = {/a/x, /b/x}
    // is removed.
    auto inside = [](const std::vector<TSFolder *> &g, const std::vector<TSFolder *> &h) {
        for (const TSFolder *f : g) {
            const bool any = std::any_of(h.begin(), h.end(),
                                         [f](const TSFolder *x) { return LiesBelow(*f, *x); });
            if (!any) return false;
        }
        return true;
    };
    size_t index = 0;
    while (index < found.size()) {
        bool removed = false;
        for (size_t h = 0; h < found.size(); ++h) {
            if (h == index || !inside(found[index], found[h])) continue;
            // After an erase the same index is tried again, since it now holds the next group.
            found.erase(found.begin() + ptrdiff_t(index));
            removed = true;
            break;
        }
        if (!removed) ++index;
        // A stop returns 0 with found partly pruned; Search then clears Found anyway.
        if (Stopped()) return 0;
    }
    return int32_t(before - found.size());
}

TScanItem *TDuplicateFolders::MakeFolderItem(TSFolder &folder) {
    TFindData fd = folder.Info;
    if (fd.Attributes & platform::FA_REPARSE_POINT) fd.Size = 0;
    TFoundFile found;
    // The path without its last component and the separator ("/x" lies in "", which the item
    // joins back to "/x"); the root itself keeps its whole path and no name.
    found.Folder =
        fd.Name.isEmpty()
            ? folder.Path
            : folder.Path.left(std::max<qsizetype>(folder.Path.size() - fd.Name.size() - 1, 0));
    // Points at the local copy, which lives until AddFile returns.
    found.FindData = &fd;
    found.Size = fd.Size;
    // A folder has no type card of its own, whatever its name looks like.
    found.NoExtensionCard = true;
    return Share->AddFile(found);
}

void TDuplicateFolders::HandGroupsToScan() {
    if (!Share || !Pool) {
        GroupsHanded = true;
        return;
    }
    // Owned here until OnGroups receives it; the receiver then frees it.
    auto *batch = new TGroupChanges;
    batch->Init(uint8_t(Pool->PoolIndex));
    int64_t made = 0;
    for (const auto &list : Found) {
        for (TSFolder *f : list)
            if (!f->Item) {
                f->Item = MakeFolderItem(*f);
                ++made;
            }
        // Each list has at least two folders after the pruning in Search.
        nsScan::TGroupItems *g = Pool->AddGroup(list[0]->Item, list[1]->Item, 2);
        for (size_t n = 2; n < list.size(); ++n) g->AddItem(list[n]->Item);
        Groups.push_back(g);
        batch->AddNewGroup(g);
        nsScan::TGroupStats stats;
        g->GetStats(stats);
        // Each member beyond the first counts as a duplicate: a group of three adds 2.
        DuplicateCount += g->Count() - 1;
        DuplicateVolume += stats.DuplicateVolume;
    }
    GroupCount = int64_t(Groups.size());
    {
        // The folder items are grouped from birth: no worker hands them out.
        std::lock_guard<std::mutex> lock(Share->Lock);
        Share->Position = int32_t(Share->Items.size()) - 1;
        Share->State = 2;
    }
    Pool->ItemCount = -1;
    Pool->Books.Grouped += made;
    GroupsHanded = true;
    // An empty batch, or one with no receiver, is freed here.
    if (Pool->OnGroups && !batch->IsEmpty()) {
        Pool->OnGroups(batch);
    } else {
        batch->Free();
        delete batch;
    }
    if (OnSummary) OnSummary(*this);
}

void TDuplicateFolders::RunOnWorker(TScanFileX *pool, TScanFileXTh *worker) {
    // Null when there is no worker, so only the fields the caller sets can stop the run.
    const std::atomic<bool> *stop = worker ? worker->StopFlag() : nullptr;
    Attach(pool, worker, stop);
    // In fast mode the folders were already added through AddFolder, so the walk is skipped.
    if (!FastMode) BuildFolders(Paths, stop);
    if (!Stopped()) Search(pool, worker, stop);
    // Groups are handed over through platform::Synchronize, and only when no stop was requested.
    if (!Stopped()) platform::Synchronize([this] { HandGroupsToScan(); });
    ReleaseWork();
}

void TDuplicateFolders::GetProgress(int64_t *done, int64_t *total) const {
    int64_t d = 0, t = 0;
    if (FastMode) {
        t = CandidateCount;
        d = CandidatesVisited;
    } else {
        // Walk mode counts each folder twice: walking fills the first half, and the search then
        // counts visited buckets from t - CandidateCount. With 500 folders and 300 buckets, 100
        // buckets visited give 100 + 1000 - 300 = 800 of 1000.
        t = 2 * int64_t(IdentifiedFolderCount);
        const int64_t visited = CandidatesVisited;
        d = visited == 0 ? int64_t(FoldersWalked) : visited + t - CandidateCount;
    }
    *done = std::clamp<int64_t>(d, 0, t);
    *total = t;
}

// Empty after a stop or after ReleaseWork.
std::vector<QStringList> TDuplicateFolders::FoundPaths() const {
    std::vector<QStringList> out;
    for (const auto &list : Found) {
        QStringList paths;
        for (const TSFolder *f : list) paths << f->Path;
        out.push_back(paths);
    }
    return out;
}

void TDuplicateFolders::ReleaseWork() {
    // Lists that hold pointers into Folders are cleared first; Heap is released last, after every
    // list drawn from it has been destroyed.
    Candidates.clear();
    Found.clear();
    Folders.clear();
    visited_.clear();
    std::vector<uint64_t>().swap(Values);
    Groups.clear();
    Heap.release();
}
