#include "results/FileJob.h"

#include "results/SubfolderNames.h"

#include "core/DeleteUtils.h"
#include "core/FileUtils.h"
#include "core/Logs.h"
#include "core/ShellOps.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/FileRead.h"
#include "platform/FileSystem.h"
#include "platform/SetAside.h"
#include "platform/TempJournal.h"
#include "platform/TermSignal.h"
#include "platform/Trash.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"
#include "startup/Folders.h"
#include "startup/Lang.h"

#include <cerrno>
#include <cstring>
#include <thread>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr uint32_t kCrossDevice = 17; // ERROR_NOT_SAME_DEVICE
constexpr size_t kParallelFrom = 64;  // files from which a job works on several at once
constexpr unsigned kMaxWorkers = 8;
constexpr uint32_t kNotSupported = 50;
const char *const kLogFile = "ScanGrid2";

// The physical file behind a path, links followed; false when it is not a present regular file.
struct Identity {
    uint64_t device = 0, inode = 0;
    bool operator==(const Identity &o) const { return device == o.device && inode == o.inode; }
};

bool RegularIdentity(const QString &path, Identity &id, platform::FileFacts *factsOut = nullptr) {
    platform::FileFacts f;
    if (platform::GetFileFacts(path, f, true) != 0 || !f.isRegular) return false;
    id = {f.device, f.inode};
    if (factsOut) *factsOut = f;
    return true;
}

// What a comparison read: the facts of the copy and of the kept file, from the descriptors it
// read them through, once the last byte was read.
struct TCompared {
    platform::TFileStamp Copy, Kept;
};

// Byte-for-byte comparison of two regular files: 0 equal, jobcode::kDiffers, kSameFile when both
// paths open one physical file, or the system code of a failure (FIFOs and devices are refused
// without blocking). read receives what was read when equal.
uint32_t CompareContent(const QString &copy, const QString &kept, TCompared *read = nullptr) {
    platform::TReadFile a, b;
    if (!a.Open(copy, false, true)) return platform::GetLastError();
    if (!b.Open(kept, false, true)) return platform::GetLastError();
    platform::TFileStamp sa, sb;
    if (!a.Stamp(sa) || !b.Stamp(sb)) return platform::GetLastError();
    if (sa.Device == sb.Device && sa.Inode == sb.Inode) return jobcode::kSameFile;
    if (sa.Size != sb.Size) return jobcode::kDiffers;
    a.AdviseSequential();
    b.AdviseSequential();
    constexpr size_t kChunk = 1 << 20;
    static thread_local std::vector<char> bufA(kChunk), bufB(kChunk);
    uint64_t offset = 0;
    for (;;) {
        const int64_t na = a.ReadAt(offset, bufA.data(), kChunk);
        if (na < 0) return platform::GetLastError();
        const int64_t nb = b.ReadAt(offset, bufB.data(), kChunk);
        if (nb < 0) return platform::GetLastError();
        if (na != nb || std::memcmp(bufA.data(), bufB.data(), size_t(na)) != 0)
            return jobcode::kDiffers;
        if (na == 0) break;
        offset += uint64_t(na);
    }
    // A file written to while it was read is not the file that was compared. (The kept file's
    // record may change: a hard-link job gives it new names meanwhile.)
    platform::TFileStamp a2, b2;
    if (!a.Stamp(a2) || !a2.Unchanged(sa) || !b.Stamp(b2) || !b2.SameFile(sb))
        return jobcode::kDiffers;
    if (read) *read = {a2, b2};
    return 0;
}

QString ParentOf(const QString &path) {
    QString parent, name;
    platform::SplitParent(path, parent, name);
    return parent;
}

QString NameOf(const QString &path) {
    QString parent, name;
    platform::SplitParent(path, parent, name);
    return name;
}

// A free name beside target: target itself, else "base (n).ext".
QString FreeTarget(const QString &target) {
    if (!platform::PathExistsNoFollow(target)) return target;
    return UniqueFileName(target, true);
}

// Under folder (or equal to it): whole components, exact case.
bool Below(const QString &path, const QString &folder) {
    return CompareTextMode(folder, path, 1, true);
}

// Copies source into a part file beside target (".NAME" + suffix, or the next free name) that
// this call creates exclusively, lists in the journal while it exists and writes to the disk
// before it returns: 0 with part set, or the code of the failure with nothing of the job left.
// A name taken meanwhile by another file (another job, the user) is passed over, never removed.
uint32_t MakePartCopy(const QString &source, const QString &target, const QString &suffix,
                      QString &part, platform::TJournalEntry &journal) {
    const QString base = ParentOf(target) + QStringLiteral("/.") + NameOf(target) + suffix;
    uint32_t rc = 183;
    for (int attempt = 0; rc == 183 && attempt < 8; ++attempt) {
        part = FreeTarget(base);
        journal = platform::TJournalEntry(platform::eJournalKind::TempFile,
                                          platform::NameToBytes(part));
        // Removes what it made itself when it fails.
        rc = platform::CopyRegularFile(source, part, true);
    }
    if (rc == 0) {
        platform::TReadFile f;
        if (!f.Open(part, false, false) || !f.Sync()) {
            rc = platform::GetLastError();
            platform::DeleteFileNoFollow(part);
        }
    }
    if (rc != 0) {
        journal.Done();
        part.clear();
    }
    return rc;
}

// Puts a finished part file under the first free name from target on, without replacing
// anything, and writes the folder's new entry to the disk. 0 with target set to the name.
uint32_t PlacePart(const QString &part, const QString &wanted, QString &target) {
    uint32_t rc = 183;
    for (int attempt = 0; rc == 183 && attempt < 8; ++attempt) {
        target = FreeTarget(wanted);
        rc = platform::RenameNoReplace(part, target);
    }
    if (rc == 0) platform::SyncFolder(ParentOf(target));
    return rc;
}

// The copy the file was compared with is still the file the comparison read; always true when
// there was none to compare with.
std::function<bool()> KeptStill(const platform::TFileStamp &kept, const QString &path) {
    if (path.isEmpty() || !kept.Known()) return {};
    return [stamp = kept, bytes = platform::NameToBytes(path)] {
        platform::TFileStamp now;
        return platform::StampOfTarget(bytes, now) && now.SameFile(stamp);
    };
}

// The file was not the one the scan judged any more: its size or last-write time changed.
bool ChangedSinceScan(const TJobEntry &e, const platform::FileFacts &now) {
    return uint64_t(std::max<int64_t>(now.size, 0)) != e.Size || now.lastWriteTime != e.LastWrite;
}

// The log's line of a file a step left in place: its path, why, and where it is when its name
// was taken meanwhile.
QString LeftInPlaceLine(const QString &source, uint32_t why, const QString &stillAt = {}) {
    QString line = source + u' ' + JobResultText(why);
    if (!stillAt.isEmpty()) line += QStringLiteral(" Its name was taken meanwhile; it is ") + stillAt;
    return line;
}

} // namespace

static_assert(jobcode::kChangedSinceCompared == platform::kChangedSinceCompared);

// What a job's check read of a file before it goes: the file itself (from the comparison's
// descriptor, or as the check found it when there was nothing to compare), and the kept copy
// it was compared with.
struct TRemovalCheck {
    platform::TFileStamp Copy, Kept;
    QString KeptPath;
};

QString JobResultText(uint32_t code) {
    // The loaded table's text; the English one where no table answers (the developer tool).
    auto text = [](int id, const char *english) {
        const QString t = GetLangString(id);
        return t.isEmpty() ? QString::fromUtf8(english) : t;
    };
    switch (code) {
    case jobcode::kChanged: return text(19678, "The file changed since the scan.");
    case jobcode::kDiffers:
        return text(19679, "The file's content differs from the copy its group keeps.");
    case jobcode::kLastCopy: return text(19680, "It is the last copy of its group.");
    case jobcode::kSameFile: return text(19681, "It is the same file as the copy its group keeps.");
    case jobcode::kNotIdentical:
        return text(19682, "Its group was not proved identical by content.");
    case jobcode::kNoRow: return text(19683, "It is not shown, so it has no sub-folder.");
    case jobcode::kUnsafeTarget:
        return text(19684, "Its target would lie outside the destination folder.");
    case jobcode::kFolderRefused:
        return text(19685, "The folder holds files that must stay, or may not be deleted.");
    case jobcode::kNotRegular: return text(19686, "It is not a regular file.");
    case jobcode::kLinkCheck:
        return text(19687, "The link did not reach the master file; nothing was changed.");
    case jobcode::kNoMaster: return text(19688, "Its group has no master file to link to.");
    case jobcode::kChangedSinceCompared:
        return text(19690, "The file changed since it was compared; it stays where it was.");
    case jobcode::kInArchive: return text(19725, "It lies inside an archive and stays there.");
    // The only step that meets another file system and cannot go on is a hard link's.
    case kCrossDevice: return text(19728, "A hard link cannot cross to another file system.");
    default: return SystemErrorReason(code);
    }
}

bool IsIdenticalContentGroup(const nsScan::TGroupItems &group) {
    if (group.Kind != 0 || !group.Owner || !group.Owner->Scan) return false;
    return group.Owner->Scan->Criteria.bCompareContentWithSameCRC2;
}

QString MakeJobTargetPath(const QString &dest, const QString &sourceFolder, const QString &name,
                          bool toStorageFolder, const QString *subFolderLine) {
    QString base = dest;
    while (base.size() > 1 && base.endsWith(u'/')) base.chop(1);
    if (!base.startsWith(u'/')) return QString();
    // The file's own name: one name as the disk gave it, never changed.
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') ||
        name.contains(QChar(0)))
        return QString();
    QStringList parts;
    if (toStorageFolder) {
        for (const QString &c : sourceFolder.split(u'/', Qt::SkipEmptyParts))
            parts << SafePathComponent(c);
    }
    if (subFolderLine) {
        for (const QString &c : subFolderLine->split(u'/', Qt::SkipEmptyParts)) {
            const QString safe = SafePathComponent(c);
            if (!safe.isEmpty()) parts << safe;
        }
    }
    parts << name;
    for (const QString &p : parts)
        if (p.isEmpty() || p == u"." || p == u"..") return QString();
    return (base == u"/" ? QString() : base) + u'/' + parts.join(u'/');
}

// ---- Preparation (UI thread) --------------------------------------------------------------------

void TFileJob::Prepare(eJobType type, const TJobParams &params) {
    type_ = type;
    counters_ = TJobCounters();
    destPath_ = params.DestPath;
    toRecycleBin_ = params.ToRecycleBin;
    alsoSystemDirs_ = params.AlsoDeleteEmptySystemDirs;
    toStorageFolder_ = params.ToStorageFolder;
    linkKind_ = params.LinkKind;
    folders_ = params.Folders;
    logTap_ = params.LogTap;
    entries_.clear();
    groups_.clear();

    std::unordered_set<const TScanItem *> inJob(params.Items.begin(), params.Items.end());
    // A copy that keeps its group's content is a file of the user's on a local disk: not a
    // member inside an archive, not a file of a portable device, and not a file in the
    // program's own folders (the extract of an archive member in the cache goes with the cache).
    const TOwnFolders own;
    std::map<QString, bool> ownFolder; // per folder text: most items share their folder
    auto inOwnFolder = [&](TScanItem *item) {
        const QString folder = item->FolderText();
        auto it = ownFolder.find(folder);
        if (it == ownFolder.end()) it = ownFolder.emplace(folder, own.Holds(folder)).first;
        return it->second;
    };
    auto keepsContent = [&](TScanItem *item) {
        return !item->DeviceObject() && !item->Archive() && !inOwnFolder(item);
    };
    std::map<const nsScan::TGroupItems *, int32_t> groupIndex;
    std::map<const nsScan::TGroupItems *, int32_t> rowOf;
    for (size_t r = 0; r < params.Rows.size(); ++r) rowOf.emplace(params.Rows[r], int32_t(r) + 1);

    auto groupOf = [&](nsScan::TGroupItems *g) -> int32_t {
        if (!g) return -1;
        auto it = groupIndex.find(g);
        if (it != groupIndex.end()) return it->second;
        TJobGroup jg;
        jg.Identical = IsIdenticalContentGroup(*g);
        jg.WholeConfirmed = params.WholeGroupsConfirmed.count(g) != 0;
        // The master of a link: the group's first shown item, when it is still where the scan
        // found it and is an ordinary local file.
        if (TScanItem *m = g->GetVisibleItem(0)) {
            const uint8_t s = m->Link ? m->Link->State : 0;
            if (s < 2 && keepsContent(m)) {
                jg.Master = m->FullPath();
                jg.MasterItem = m;
            }
        }
        for (TScanItem *it2 : *g) {
            const uint8_t s = it2->Link ? it2->Link->State : 0;
            if (s >= 2 || inJob.count(it2)) continue;
            if (keepsContent(it2))
                jg.Kept << it2->FullPath();
            else
                jg.LeftUnmarked = true;
        }
        jg.Items = g;
        const int32_t idx = int32_t(groups_.size());
        groups_.push_back(std::move(jg));
        groupIndex.emplace(g, idx);
        return idx;
    };

    std::unordered_set<const TScanItem *> seen;
    for (TScanItem *item : params.Items) {
        if (!item || !seen.insert(item).second) continue; // one entry per file
        TJobEntry e;
        e.Item = item;
        e.Source = item->FullPath();
        e.Size = item->Size;
        e.LastWrite = item->LastWrite;
        e.StartState = item->Link ? item->Link->State : 0;
        e.OnDevice = item->DeviceObject() != nullptr;
        e.InArchive = item->Archive() != nullptr;
        e.IsFolder = (item->Attributes & platform::FA_DIRECTORY) != 0;
        nsScan::TGroupItems *g = item->Link ? item->Link->Group : nullptr;
        e.Group = groupOf(g);
        if (e.InArchive && e.StartState < 2 && type != jtDeleteDirItem &&
            type != jtDeleteEmptyDir) {
            // A member stays inside its archive: the job leaves it as it is and counts it apart.
            e.Touched = true;
            e.State = e.StartState;
            e.Code = jobcode::kInArchive;
            entries_.push_back(std::move(e));
            continue;
        }
        if (type == jtCopy || type == jtMove) {
            const QString *line = nullptr;
            if (params.HasSubFolderNames) {
                auto r = rowOf.find(g);
                const int32_t row = r == rowOf.end() ? -1 : r->second;
                if (row < 1 || row > params.SubFolderNames.size()) {
                    Fail(e, jobcode::kNoRow);
                    entries_.push_back(std::move(e));
                    continue;
                }
                line = &params.SubFolderNames[row - 1];
            }
            // A move to the storage folder rebuilds the source folder below it (an archive
            // member: the archive file's own path).
            const QString sourceFolder =
                item->Archive() ? item->GetArchivePath() : item->FolderText();
            e.Target = MakeJobTargetPath(destPath_, sourceFolder, item->NameText(),
                                         type == jtMove && toStorageFolder_, line);
            if (e.Target.isEmpty() && e.StartState < 2) Fail(e, jobcode::kUnsafeTarget);
        }
        entries_.push_back(std::move(e));
    }

    if (type == jtDeleteFiles) {
        // A group whose unmarked copies cannot keep its content (column 1 is a member of an
        // archive, say) keeps a marked copy instead: of the marked copies that can, the last in
        // the group's order stays where it is, and the others are checked against it. Without
        // it every loose copy would go and the content would be left inside an archive only. A
        // group whose every copy is marked keeps them all, unless the user agreed to lose it.
        std::unordered_map<const TScanItem *, size_t> entryOf;
        for (size_t i = 0; i < entries_.size(); ++i) entryOf.emplace(entries_[i].Item, i);
        for (TJobGroup &g : groups_) {
            if (!g.Kept.isEmpty() || !g.LeftUnmarked || g.WholeConfirmed || !g.Items) continue;
            for (auto it = g.Items->end(); it != g.Items->begin();) {
                TScanItem *it2 = *--it;
                auto at = entryOf.find(it2);
                if (at == entryOf.end()) continue;
                TJobEntry &e = entries_[at->second];
                if (e.Touched || e.StartState >= 2 || e.IsFolder || !keepsContent(it2)) continue;
                Fail(e, jobcode::kLastCopy);
                g.Kept << e.Source;
                break;
            }
        }
    }

    if (type == jtDeleteDirItem) {
        // A folder goes only when every present file of the scan inside it is to go, and every
        // group keeps a present copy outside the folders (unless the user agreed to lose it).
        QStringList folders;
        for (const TJobEntry &e : entries_)
            if (!e.OnDevice && e.StartState < 2) folders << e.Item->FolderText();
        std::set<QString> refused;
        for (const QString &f : folders)
            if (IsDeletionForbidden(f) || IsProtectedSystemPath(f)) refused.insert(f);
        const std::vector<nsScan::TGroupItems *> &all =
            params.AllGroups.empty() ? params.Rows : params.AllGroups;
        for (const nsScan::TGroupItems *g : all) {
            bool keepsOutside = false;
            QStringList holding;
            for (TScanItem *it2 : *g) {
                const uint8_t s = it2->Link ? it2->Link->State : 0;
                if (s >= 2) continue;
                const QString path = it2->FullPath();
                bool inside = false;
                for (const QString &f : folders)
                    if (Below(path, f)) {
                        inside = true;
                        if (!inJob.count(it2)) refused.insert(f); // an unmarked file stays
                        else holding << f;
                    }
                if (!inside && keepsContent(it2)) keepsOutside = true;
            }
            if (!keepsOutside && !params.WholeGroupsConfirmed.count(g))
                for (const QString &f : holding) refused.insert(f);
        }
        for (TJobEntry &e : entries_)
            if (!e.OnDevice && e.StartState < 2 && refused.count(e.Item->FolderText()))
                Fail(e, jobcode::kFolderRefused);
    }
    total_.store(int32_t(type == jtDeleteEmptyDir ? folders_.size() : entries_.size()));
    done_.store(0);
}

void TFileJob::Fail(TJobEntry &e, uint32_t code) {
    e.Touched = true;
    e.State = 1;
    e.Code = uint16_t(code > 0xFFFF ? 0xFFFF : code);
}

void TFileJob::ApplyResults() {
    for (TJobEntry &e : entries_) {
        if (!e.Touched || !e.Item || !e.Item->Link) continue;
        e.Item->Link->State = e.State;
        e.Item->Link->ResultCode = e.Code;
        if (!e.LinkTarget.isEmpty()) e.Item->SetLinkTarget(e.LinkTarget);
    }
}

// ---- Running (the job's thread) -----------------------------------------------------------------

void TFileJob::Log(const QString &method, const QString &description, const QString &dump,
                   uint32_t level, int32_t code) {
    if (gLogs) gLogs->Log(kLogFile, __LINE__, method, description, level, dump, code);
    if (logTap_) logTap_(method, description, dump);
}

QString TFileJob::ListFilesForLog() const {
    QString out;
    for (const TJobEntry &e : entries_) out += e.Source + QStringLiteral("\r\n");
    return out;
}

void TFileJob::Step(int32_t index) {
    done_.store(index, std::memory_order_relaxed);
    if (OnProgress) OnProgress(index, int32_t(entries_.size()));
}

void TFileJob::ForEachEntry(const std::function<void(TJobEntry &)> &fn) {
    // Files of a job are independent of each other (each is checked against copies the job does
    // not touch), so a large job works on several files at once: the waits of the disk (the
    // Trash's durable .trashinfo, renames, links) overlap instead of adding up.
    const size_t n = entries_.size();
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = n >= kParallelFrom ? std::min(kMaxWorkers, hw) : 1;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (;;) {
            if (StopAsked()) return;
            const size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n) return;
            fn(entries_[i]);
            const int32_t d = done_.fetch_add(1, std::memory_order_relaxed) + 1;
            if (OnProgress) OnProgress(d, int32_t(n));
            if (const auto &seam = FileJobAfterFileSeam()) seam();
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned w = 1; w < workers; ++w) helpers.emplace_back(work);
    work();
    for (std::thread &t : helpers) t.join();
}

bool TFileJob::StopAsked() {
    // A termination request from outside stops the job as a cancel does: after the file in
    // hand, whose journal entries are closed by then.
    if (!cancelRequested_.load(std::memory_order_acquire) && !platform::TerminationRequested())
        return false;
    cancelled_.store(true, std::memory_order_release);
    return true;
}

std::function<void()> &FileJobAfterFileSeam() {
    static std::function<void()> seam;
    return seam;
}

void TFileJob::Run() {
    // While the job runs, the process is not ended from outside in the middle of a file.
    const platform::TTerminationHold hold;
    if (!hold) {
        cancelled_.store(true, std::memory_order_release);
        return;
    }
    switch (type_) {
    case jtDeleteFiles: DeleteFiles(); break;
    case jtDeleteDirItem: DeleteDirItem(); break;
    case jtDeleteEmptyDir: DeleteEmptyDir(); break;
    case jtMove: Move(); break;
    case jtCopy: Copy(); break;
    case jtReplaceByLinks: ReplaceByLinks(); break;
    }
    done_.store(total_.load());
}

uint32_t TFileJob::CheckBeforeRemoval(TJobEntry &e, TRemovalCheck &check) {
    if (e.OnDevice || e.InArchive) return kNotSupported;
    // The file as the check finds it: what a step without a comparison must find again.
    if (!platform::StampOfPath(platform::NameToBytes(e.Source), check.Copy))
        return platform::SetLastErrorFromErrno(errno);
    platform::FileFacts self;
    const uint32_t rc = platform::GetFileFacts(e.Source, self, false);
    if (rc != 0) return rc;
    // Removing a symbolic link removes only the link: no content goes.
    if (self.isLink) return 0;
    if (!self.isRegular) return jobcode::kNotRegular;
    if (e.Group < 0) return jobcode::kLastCopy;
    const TJobGroup &g = groups_[size_t(e.Group)];
    // A kept copy present now that is another physical file; in a group proved identical, one
    // whose bytes equal this file's now (a kept copy that changed is passed over for the next).
    const Identity selfId{self.device, self.inode};
    uint32_t verdict = jobcode::kLastCopy;
    for (const QString &k : g.Kept) {
        Identity id;
        if (!RegularIdentity(k, id)) continue;
        if (id == selfId) continue; // the same file under another path: not another copy
        if (!g.Identical) {
            verdict = 0;
            break;
        }
        TCompared read;
        verdict = CompareContent(e.Source, k, &read);
        if (verdict == 0) {
            check.Copy = read.Copy;
            check.Kept = read.Kept;
            check.KeptPath = k;
            break;
        }
    }
    if (verdict == jobcode::kLastCopy && g.WholeConfirmed) return 0;
    if (verdict != 0 || g.Identical) return verdict;
    // Not proved identical: the file must still be the one the scan judged.
    return ChangedSinceScan(e, self) ? jobcode::kChanged : 0;
}

void TFileJob::DeleteFiles() {
    Log("DeleteFiles", "Files deletion Begin",
        QStringLiteral("Num items:%1. %2\r\n\r\nFiles to delete:\r\n")
                .arg(entries_.size())
                .arg(toRecycleBin_ ? "To recycle bin." : "Not to recycle bin.") +
            ListFilesForLog());
    std::atomic<uint64_t> freed{0};
    ForEachEntry([&](TJobEntry &e) {
        if (e.StartState >= 2 || e.Touched) return;
        if (e.IsFolder) {
            Fail(e, jobcode::kNotRegular);
            return;
        }
        TRemovalCheck check;
        const uint32_t verdict = CheckBeforeRemoval(e, check);
        if (verdict != 0) {
            Fail(e, verdict);
            Log("DeleteFiles", "File left in place", LeftInPlaceLine(e.Source, verdict), 2,
                int32_t(verdict));
            return;
        }
        platform::StepMoment(platform::eStepMoment::Compared, platform::NameToBytes(e.Source));
        // The step keeps the entry (in the Trash, or aside) until it proves to be the file the
        // check read; only then is it final.
        uint32_t rc;
        QString trashed;
        if (toRecycleBin_) {
            const platform::TTrashCheck trashCheck{check.Copy, KeptStill(check.Kept, check.KeptPath)};
            rc = platform::MoveToTrash(e.Source, &trashed, &trashCheck);
        } else {
            platform::TSetAside aside;
            rc = aside.Take(e.Source, check.Copy, KeptStill(check.Kept, check.KeptPath));
            if (rc == 0) {
                rc = aside.Remove();
                if (rc != 0) aside.PutBack();
            } else if (aside.IsAside()) {
                trashed = aside.AsidePath();
            }
        }
        if (rc != 0) {
            Fail(e, rc);
            if (rc == jobcode::kChangedSinceCompared)
                Log("DeleteFiles", "File left in place", LeftInPlaceLine(e.Source, rc, trashed), 2,
                    int32_t(rc));
            return;
        }
        e.Touched = true;
        e.State = 3;
        e.Code = 0;
        freed.fetch_add(e.Size, std::memory_order_relaxed);
    });
    counters_.BytesFreed += freed.load();
    Log("DeleteFiles", "Files deletion End",
        Cancelled() ? QStringLiteral(" Job has been canceled by user.") : QString());
}

void TFileJob::DeleteDirItem() {
    Log("DeleteDirItem", "Folder deletion Begin",
        QStringLiteral("Num items:%1. %2\r\n\r\nFiles to delete:\r\n")
                .arg(entries_.size())
                .arg(toRecycleBin_ ? "To recycle bin." : "Not to recycle bin.") +
            ListFilesForLog());
    for (size_t i = 0; i < entries_.size(); ++i) {
        Step(int32_t(i));
        if (StopAsked()) break;
        TJobEntry &e = entries_[i];
        if (e.Touched || e.StartState >= 2) continue;
        if (e.OnDevice) {
            Fail(e, jobcode::kOnDevice);
            continue;
        }
        const QString folder = e.Item ? ParentOf(e.Source) : QString();
        const uint64_t before = GetDirSize(folder, true);
        const uint32_t rc = DeleteDir(folder, toRecycleBin_);
        const uint64_t after = platform::PathExistsNoFollow(folder) ? GetDirSize(folder, true) : 0;
        if (rc != 0 && rc != 3) Fail(e, rc);
        if (before > after) counters_.BytesFreed += before - after;
    }
    Log("DeleteDirItem", "Folder deletion End",
        Cancelled() ? QStringLiteral(" Job has been canceled by user.") : QString());
}

void TFileJob::DeleteEmptyDir() {
    Log("DeleteEmptyDir", "Empty folder deletion Begin", QString());
    for (qsizetype i = 0; i < folders_.size(); ++i) {
        done_.store(int32_t(i), std::memory_order_relaxed);
        if (StopAsked()) break;
        const int32_t r = RemoveEmptyDirs(folders_[i], alsoSystemDirs_);
        if (r != -1) counters_.FoldersDeleted += r;
    }
    Log("DeleteEmptyDir", "Empty folder deletion End", QString());
}

void TFileJob::Copy() {
    Log("Copy", "Files copy Begin",
        QStringLiteral("Num items:%1. To %2\r\n\r\nFiles to copy:\r\n")
                .arg(entries_.size())
                .arg(destPath_) +
            ListFilesForLog());
    for (size_t i = 0; i < entries_.size(); ++i) {
        Step(int32_t(i));
        if (StopAsked()) break;
        TJobEntry &e = entries_[i];
        if (e.Touched || e.StartState >= 2) continue;
        if (e.OnDevice || e.InArchive) {
            Fail(e, kNotSupported);
            continue;
        }
        if (e.IsFolder) {
            Fail(e, jobcode::kNotRegular);
            continue;
        }
        uint32_t rc = platform::CreateDirChain(ParentOf(e.Target));
        if (rc == 0 || rc == 183) {
            // Written under a hidden name beside the target and put in place whole, so a run
            // killed in the middle never leaves a cut copy under the file's name, nor a power
            // loss (the part is on the disk before its rename, and the rename after it); the
            // part file is listed meanwhile, and the next start removes it.
            QString part, target;
            platform::TJournalEntry journal;
            rc = MakePartCopy(e.Source, e.Target, QStringLiteral(".qbcopy"), part, journal);
            // Never over an existing file: the next free " (n)" name instead.
            if (rc == 0) {
                rc = PlacePart(part, e.Target, target);
                if (rc != 0) platform::DeleteFileNoFollow(part); // this job's own part file
            }
            if (rc == 0) {
                e.Touched = true; // a copy leaves its item as it was
                e.State = e.StartState;
                e.Code = 0;
                e.NewPath = target;
            }
        }
        if (rc != 0) Fail(e, rc);
    }
    Log("Copy", "Files copy End",
        Cancelled() ? QStringLiteral(" Job has been canceled by user.") : QString());
}

namespace {

// Whether the facts s tell the file checked: with unchanged, every fact of it, the change time
// too; else the same file, whose record a rename changes. A folder's or a link's own facts change
// with what happens inside or to it (regular false): the physical entry is what tells there.
bool IsChecked(const platform::TFileStamp &s, const platform::TFileStamp &checked, bool regular,
               bool unchanged) {
    if (!regular) return s.Device == checked.Device && s.Inode == checked.Inode;
    return unchanged ? s.Unchanged(checked) : s.SameFile(checked);
}

// The step of a move on one file system and of a link job's temporary name, once the name was
// found to hold the file checked: source renamed to wanted, or with freeName to the first free
// name from it, never over anything; then the entry that arrived must be the file checked (and
// keptStill, when given, must hold), else it goes back under its name. 0 with target set;
// kChangedSinceCompared, with stillAt set where the file stays when it could not go back; else
// the rename's code, nothing moved.
uint32_t RenameChecked(const QString &source, const QString &wanted, bool freeName,
                       const platform::TFileStamp &checked, bool regular,
                       const std::function<bool()> &keptStill, QString &target, QString &stillAt) {
    const QByteArray bytes = platform::NameToBytes(source);
    platform::StepMoment(platform::eStepMoment::BeforeStep, bytes);
    uint32_t rc = 183;
    for (int attempt = 0; rc == 183 && attempt < (freeName ? 8 : 1); ++attempt) {
        target = freeName ? FreeTarget(wanted) : wanted;
        rc = platform::RenameNoReplace(source, target);
    }
    if (rc != 0) return rc;
    platform::StepMoment(platform::eStepMoment::AfterStep, bytes);
    platform::TFileStamp moved;
    if (platform::StampOfPath(platform::NameToBytes(target), moved) &&
        IsChecked(moved, checked, regular, false) && (!keptStill || keptStill()))
        return 0;
    if (platform::RenameNoReplace(target, source) != 0) stillAt = target;
    return jobcode::kChangedSinceCompared;
}

// A move on one file system: source renamed to the first free name from wanted when it is still
// the file checked, and put back when what the rename took is not that file. 0 with target set,
// or why not; stillAt receives where the file stays when it could not go back.
uint32_t MoveWithin(const QString &source, const QString &wanted,
                    const platform::TFileStamp &checked, bool regular, QString &target,
                    QString &stillAt) {
    const QByteArray bytes = platform::NameToBytes(source);
    platform::StepMoment(platform::eStepMoment::Compared, bytes);
    platform::TFileStamp now;
    if (!platform::StampOfPath(bytes, now)) return platform::SetLastErrorFromErrno(errno);
    if (!IsChecked(now, checked, regular, true)) return jobcode::kChangedSinceCompared;
    return RenameChecked(source, wanted, true, checked, regular, {}, target, stillAt);
}

// A move to another file system: a part file beside the target, made durable and compared with
// the source; the source set aside while it proves to be the file compared; the part put in
// place without replacing anything; only then the source removed. A failure at any step removes
// only what this job made, and the source stays under its name. 0 with target set, or why not;
// stillAt receives where the source stays when it is not back under its name.
uint32_t MoveAcross(const QString &source, const QString &wanted, QString &target,
                    QString &stillAt) {
    // Listed while it exists: a run killed before it is in place leaves a part file that the
    // next start removes (the source is still whole then, or aside and put back).
    QString part;
    platform::TJournalEntry journal;
    uint32_t rc = MakePartCopy(source, wanted, QStringLiteral(".qbmove"), part, journal);
    if (rc != 0) return rc;
    TCompared read;
    rc = CompareContent(source, part, &read);
    bool placed = false;
    if (rc == 0) {
        platform::StepMoment(platform::eStepMoment::Compared, platform::NameToBytes(source));
        platform::TSetAside aside;
        rc = aside.Take(source, read.Copy, KeptStill(read.Kept, part));
        if (rc == 0) {
            // The copy's name is on the disk before the source goes.
            rc = PlacePart(part, wanted, target);
            placed = rc == 0;
            if (rc != 0) {
                if (aside.PutBack() != 0) stillAt = aside.AsidePath();
            } else if (const uint32_t removed = aside.Remove(); removed != 0) {
                // Both copies stay: nothing is lost (a source that cannot go back under its name
                // stays aside, listed for the next start).
                aside.PutBack();
                stillAt = target;
                rc = removed;
            }
        } else if (aside.IsAside()) {
            stillAt = aside.AsidePath();
        }
    }
    if (!placed) platform::DeleteFileNoFollow(part); // this job's own part file
    return rc;
}

} // namespace

void TFileJob::Move() {
    Log("Move", "Files move Begin",
        QStringLiteral("Num items:%1. To %2\r\n\r\nFiles to delete:\r\n")
                .arg(entries_.size())
                .arg(destPath_) +
            ListFilesForLog());
    for (size_t i = 0; i < entries_.size(); ++i) {
        Step(int32_t(i));
        if (StopAsked()) break;
        TJobEntry &e = entries_[i];
        if (e.Touched || e.StartState >= 2) continue;
        if (e.OnDevice || e.InArchive) {
            Fail(e, kNotSupported);
            continue;
        }
        // The file as the check finds it, first: a change after it shows at the step.
        platform::TFileStamp checked;
        platform::FileFacts self;
        uint32_t rc = platform::StampOfPath(platform::NameToBytes(e.Source), checked)
                          ? platform::GetFileFacts(e.Source, self, false)
                          : platform::SetLastErrorFromErrno(errno);
        if (rc == 0 && !self.isRegular && !self.isLink && !self.isDir) rc = jobcode::kNotRegular;
        // A move takes the file the scan found, as a delete does: not one changed since.
        if (rc == 0 && self.isRegular && ChangedSinceScan(e, self)) rc = jobcode::kChanged;
        if (rc == 0) {
            rc = platform::CreateDirChain(ParentOf(e.Target));
            if (rc == 183) rc = 0;
        }
        QString target, stillAt;
        platform::FileFacts destination;
        const bool otherDisk = rc == 0 &&
                               platform::GetFileFacts(ParentOf(e.Target), destination, true) == 0 &&
                               destination.device != self.device;
        if (rc == 0 && !otherDisk)
            rc = MoveWithin(e.Source, e.Target, checked, self.isRegular, target, stillAt);
        if (rc == kCrossDevice || (rc == 0 && otherDisk))
            rc = self.isRegular ? MoveAcross(e.Source, e.Target, target, stillAt)
                                : uint32_t(jobcode::kNotRegular);
        if (rc != 0) {
            Fail(e, rc);
            e.NewPath = stillAt;
            if (rc == jobcode::kChanged || rc == jobcode::kChangedSinceCompared)
                Log("Move", "File left in place", LeftInPlaceLine(e.Source, rc, stillAt), 2,
                    int32_t(rc));
            continue;
        }
        e.Touched = true;
        e.State = 4;
        e.Code = 0;
        e.NewPath = target;
    }
    Log("Move", "Files move End", QString());
}

void TFileJob::ReplaceByLinks() {
    Log("ReplaceByLinks", "ReplaceByLinks Begin",
        QStringLiteral("Num items:%1\r\n\r\nFiles to delete:\r\n").arg(entries_.size()) +
            ListFilesForLog());
    std::atomic<uint64_t> freed{0};
    ForEachEntry([&](TJobEntry &e) {
        if (e.Touched || e.StartState >= 2) return;
        auto refuse = [&](uint32_t code, uint32_t level) {
            Fail(e, code);
            if (level)
                Log("ReplaceByLinks", "Link creation failed!",
                    e.Source + u' ' + JobResultText(code), level, int32_t(code));
        };
        if (e.OnDevice) {
            refuse(jobcode::kLinkOnDevice, 2);
            return;
        }
        if (e.InArchive || e.IsFolder) {
            refuse(kNotSupported, 2);
            return;
        }
        const TJobGroup *g = e.Group >= 0 ? &groups_[size_t(e.Group)] : nullptr;
        if (!g || g->Master.isEmpty() || g->MasterItem == e.Item) {
            refuse(jobcode::kNoMaster, 0);
            return;
        }
        if (!g->Identical) {
            refuse(jobcode::kNotIdentical, 2);
            return;
        }
        platform::FileFacts self;
        uint32_t rc = platform::GetFileFacts(e.Source, self, false);
        if (rc != 0) {
            refuse(rc, 2);
            return;
        }
        if (!self.isRegular) {
            refuse(jobcode::kNotRegular, 2);
            return;
        }
        platform::FileFacts master;
        Identity masterId;
        if (!RegularIdentity(g->Master, masterId, &master)) {
            refuse(jobcode::kNoMaster, 2);
            return;
        }
        if (masterId == Identity{self.device, self.inode}) {
            refuse(jobcode::kSameFile, 2);
            return;
        }
        if (linkKind_ == lkHard && master.device != self.device) {
            refuse(kCrossDevice, 2);
            return;
        }
        TCompared read;
        rc = CompareContent(e.Source, g->Master, &read);
        if (rc != 0) {
            refuse(rc, 2);
            return;
        }
        const QByteArray sourceBytes = platform::NameToBytes(e.Source);
        platform::StepMoment(platform::eStepMoment::Compared, sourceBytes);
        // Still the file the comparison read: not one put in its place, nor one written into
        // with its time put back.
        platform::TFileStamp now;
        if (!platform::StampOfPath(sourceBytes, now) || !now.Unchanged(read.Copy)) {
            refuse(jobcode::kChangedSinceCompared, 2);
            return;
        }
        const QString temp = e.Source + QStringLiteral(".TMP_LINK_QBK");
        const QString shortcut =
            linkKind_ == lkShortcut ? ShortCutFileName(e.Source, 0) : e.Source;
        // Listed while the copy is under its temporary name: the next start after a kill gives
        // it its name back, or removes it when the link already stands in its place.
        const char kind = linkKind_ == lkSymbolic ? 's' : linkKind_ == lkHard ? 'h' : 'c';
        platform::TJournalEntry journal(
            platform::eJournalKind::LinkTemp, platform::NameToBytes(temp),
            platform::NameToBytes(e.Source),
            {platform::NameToBytes(g->Master), platform::NameToBytes(shortcut), QByteArray(1, kind),
             read.Copy.IdentityText()});
        // Whatever stands under the temporary name from now on and cannot go back under its
        // name stays listed, so that the next start finishes it.
        auto keepListed = [&] {
            journal.Keep();
            Log("ReplaceByLinks", "The copy cannot take its name back",
                temp + QStringLiteral(" ") + platform::WinErrorText(platform::GetLastError()), 4);
        };
        auto giveNameBack = [&] {
            if (platform::RenameNoReplace(temp, e.Source) == 0) return true;
            keepListed();
            return false;
        };
        // What the rename took must be the compared file, and the master still the file read.
        QString renamed, stuck;
        rc = RenameChecked(e.Source, temp, false, read.Copy, true, KeptStill(read.Kept, g->Master),
                           renamed, stuck);
        if (rc == jobcode::kChangedSinceCompared) {
            if (!stuck.isEmpty()) keepListed();
            refuse(rc, 2);
            return;
        }
        if (rc != 0) {
            Fail(e, rc);
            Log("ReplaceByLinks", "Link creation failed!",
                "MoveFile error. can not rename temporarily source file.", 4, int32_t(rc));
            return;
        }
        platform::TFileStamp moved;
        QString made; // what this job put at the item's place
        switch (linkKind_) {
        case lkSymbolic: rc = platform::CreateSymLink(g->Master, e.Source); made = e.Source; break;
        case lkHard: rc = platform::CreateHardLink(g->Master, e.Source); made = e.Source; break;
        case lkShortcut: {
            uint32_t written = 0;
            rc = CreateShortCut(e.Source, g->Master, 0, &written) == 0 ? 0
                 : written != 0                                         ? written
                                                                        : uint32_t(kNotSupported);
            made = shortcut;
            break;
        }
        }
        bool ok = rc == 0;
        if (ok) {
            // The link must reach the master before the copy goes.
            Identity now;
            platform::FileFacts lf;
            switch (linkKind_) {
            case lkSymbolic:
                ok = platform::GetFileFacts(e.Source, lf, false) == 0 && lf.isLink &&
                     RegularIdentity(e.Source, now) && now == masterId;
                break;
            case lkHard:
                ok = platform::GetFileFacts(e.Source, lf, false) == 0 && lf.isRegular &&
                     Identity{lf.device, lf.inode} == masterId;
                break;
            case lkShortcut: {
                // Read back as a file manager reads it: its URL must lead to the master itself.
                const QString target = ShortCutTarget(made);
                ok = !target.isEmpty() && RegularIdentity(target, now) && now == masterId;
                break;
            }
            }
            if (!ok) platform::DeleteFileNoFollow(made);
        }
        if (!ok) {
            giveNameBack();
            // The file stays with the reason the link or shortcut could not be made.
            Fail(e, rc == 0 ? jobcode::kLinkCheck : rc);
            const char *what = linkKind_ == lkSymbolic ? "Symbolic link creation failed!"
                               : linkKind_ == lkHard   ? "Hard link creation failed!"
                                                       : "Shortcut creation failed!";
            Log("ReplaceByLinks", what,
                g->Master + QStringLiteral(" <-- ") + e.Source + u' ' +
                    JobResultText(rc == 0 ? jobcode::kLinkCheck : rc),
                4, int32_t(rc));
            return;
        }
        // Only the compared file goes; anything else under the temporary name stays listed.
        bool gone = false;
        if (platform::StampOfPath(platform::NameToBytes(temp), moved) && moved.SameFile(read.Copy))
            gone = platform::DeleteFileNoFollow(temp) == 0;
        if (!gone) {
            journal.Keep();
            Log("ReplaceByLinks", "The copy under its temporary name stays", temp, 4);
        }
        e.Touched = true;
        e.State = 0;
        e.Code = 0;
        if (linkKind_ == lkSymbolic) e.LinkTarget = g->Master;
        if (gone) freed.fetch_add(e.Size, std::memory_order_relaxed);
    });
    counters_.BytesFreed += freed.load();
    Log("ReplaceByLinks", "ReplaceByLinks End", QString());
}

bool RecoverInterruptedLink(const QByteArray &tempBytes, const QByteArray &nameBytes,
                            const QList<QByteArray> &more) {
    if (more.size() < 4 || more[2].size() != 1) return true; // not an entry of this job
    const QString temp = platform::NameFromBytes(tempBytes);
    const QString name = platform::NameFromBytes(nameBytes);
    const QString master = platform::NameFromBytes(more[0]);
    const QString made = platform::NameFromBytes(more[1]);
    const char kind = more[2][0];
    auto log = [&](const char *what) {
        if (gLogs)
            gLogs->Log(kLogFile, __LINE__, "RecoverInterruptedLink", QString::fromLatin1(what),
                       llWarning, temp);
    };
    platform::FileFacts facts;
    const uint32_t rc = platform::GetFileFacts(temp, facts, false);
    if (rc == 3) return false; // its folder is out of reach
    if (rc != 0) return true;  // nothing under the temporary name: the step had ended
    // Only the copy the job renamed, unchanged since.
    if (!facts.isRegular || !platform::HasFileIdentity(tempBytes, more[3])) {
        log("Not the file the link job renamed: left as it is");
        return true;
    }
    // Does the link or shortcut that took the copy's place reach the master?
    bool reaches = false;
    Identity masterId, now;
    platform::FileFacts lf;
    if (RegularIdentity(master, masterId)) {
        switch (kind) {
        case 's':
            reaches = made == name && platform::GetFileFacts(name, lf, false) == 0 && lf.isLink &&
                      RegularIdentity(name, now) && now == masterId;
            break;
        case 'h':
            reaches = made == name && platform::GetFileFacts(name, lf, false) == 0 &&
                      lf.isRegular && Identity{lf.device, lf.inode} == masterId;
            break;
        case 'c':
            if (ParentOf(made) == ParentOf(name) && made != name) {
                const QString target = ShortCutTarget(made);
                reaches = !target.isEmpty() && RegularIdentity(target, now) && now == masterId;
            }
            break;
        default: return true;
        }
    }
    if (reaches && CompareContent(temp, master) == 0) {
        if (platform::DeleteFileNoFollow(temp) == 0) log("Copy removed: its link stands in its place");
        return true;
    }
    if (!platform::PathExistsNoFollow(name)) {
        if (platform::RenameNoReplace(temp, name) == 0) log("Copy given its name back");
        return true;
    }
    log("Its name is taken by another file: the copy is left under its temporary name");
    return true;
}

// ---- The thread ---------------------------------------------------------------------------------

namespace {
// Raised when a job thread is made, lowered after its end report.
std::atomic<int32_t> gRunningJobs{0};
} // namespace

int32_t TJobTh::RunningCount() { return gRunningJobs.load(); }

TJobTh *TJobTh::CreateAndStart(eJobType type, const TJobParams &params, EndHandler onEnded,
                               const std::function<void()> &onStarted) {
    ++gRunningJobs;
    auto *th = new TJobTh();
    th->job_.Prepare(type, params);
    th->onEnded_ = std::move(onEnded);
    th->SetFreeOnTerminate(true);
    th->SetName("QbFileJob");
    if (onStarted) onStarted();
    th->Start();
    return th;
}

TJobCounters TJobTh::RunInline(eJobType type, const TJobParams &params,
                               std::vector<TJobEntry> *entries, bool *cancelled) {
    TFileJob job;
    job.Prepare(type, params);
    job.Run();
    job.ApplyResults();
    if (entries) *entries = job.Entries();
    if (cancelled) *cancelled = job.Cancelled();
    return job.Counters();
}

void TJobTh::Execute() {
    try {
        job_.Run();
    } catch (const std::exception &ex) {
        if (gLogs) gLogs->Log(kLogFile, __LINE__, "Execute", QString::fromUtf8(ex.what()), llError);
    } catch (...) {
        if (gLogs) gLogs->Log(kLogFile, __LINE__, "Execute", "Generic exception ...!", llError);
    }
    // The end report: on the UI thread while this thread waits.
    Synchronize([this] {
        if (!dropResults_.load()) job_.ApplyResults();
        // Lowered before the handler: it may close the window, which asks whether a job runs.
        --gRunningJobs;
        if (onEnded_) onEnded_(job_);
    });
}
