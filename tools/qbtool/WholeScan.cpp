// The whole scan of qbtool scan: the scan is made and listed as the main window does, file
// identification runs one thread per disk into the scan's pools, the identification's end goes to
// the scan messages' handler, and the scan runs its pools through its status machine until it
// ends. Status changes go to stderr; the groups and the summary to stdout. Only engine code below
// the media pools is called here: the front program links this file too.
#include "WholeScan.h"

#include "Command.h"
#include "SearchEnvironment.h"

#include "scan/MemorySteps.h"
#include "scan/Scan.h"
#include "scan/ScanCriteriaText.h"
#include "scan/ScanDispatcher.h"
#include "scan/ScanItem.h"
#include "scan/ScanList.h"
#include "scan/WindowlessScan.h"
#include "scan/identify/IdentifyThread.h"
#include "scan/pools/ContentHash.h"
#include "scan/pools/ScanFileX.h"
#include "scan/pools/ScanGroup.h"

#include "filetypes/IdCards.h"
#include "platform/FileNames.h"
#include "platform/Thread.h"
#include "settings/GlobalSettings.h"
#include "sources/Zip.h"
#include "startup/SysInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <unordered_map>

namespace qbtool {

const char kScanUsage[] =
    "scan PATH... [--mode identical|folders|similar] [--threads N] [--walkers N] [--data WORKDIR]\n"
    "     [--hidden] [--stp 0..6] [--sens N] [--images --videos --audio] [--rot --sym --neg]\n"
    "     [--export FILE]... [--automation 'Profile=\"p\" Export0=\"FILE\" ...']\n"
    "     [--select all|all-1 --job trash|delete|hardlink|symlink|shortcut|copy=DIR|move=DIR]\n"
    "     [--margin PERCENT] [--margin-mode 0|1|2] [--thorough] [--duration]\n"
    "     [--exif-thumbnails] [--video-mode 0|1]\n"
    "     (a whole scan: status changes on stderr, then the groups as qbtool identical prints\n"
    "      them and the summary line; in similar mode the groups per kind. --export writes every\n"
    "      item of the groups to FILE (.csv .html .xml .json); --automation runs the end-of-scan\n"
    "      automation of that command line. With --job, the marked files of the identical-content\n"
    "      groups then go through that file job, inline and without questions, and a line\n"
    "      \"job: ...\" tells what it did. --walkers: threads that walk one disk together, by\n"
    "      default as many as --threads, 0 automatic; --stp: the workers' priority setting,\n"
    "      0 idle .. 3 normal, by default the program's. --automation takes the words as a shell\n"
    "      user types them (Profile=My\\ scans, Profile=\"My scans\") and needs a Profile. Exit\n"
    "      code 2 when the job failed or left a marked file in place, or the automation text is\n"
    "      not one; 3 when the scan did not end, 4 when a step failed, 5 when a location does\n"
    "      not exist)";

namespace {

// The scan's window in the developer tool: its warnings go to the error stream, its questions
// are answered Yes.
class ConsoleWindow : public TWindowlessScan {
public:
    ConsoleWindow() : TWindowlessScan(QStringLiteral("qbtool scan"), 6) {}
    void ShowWarning(const QString &text) override { err() << text << '\n'; }
};

// The identification's side of the scan: accepted files go to the scan's pools.
class ScanHost : public identify::IdentifyHost {
public:
    explicit ScanHost(TScan *scan) : scan_(scan) {}
    void AddFile(int32_t kind, int32_t disk, const identify::FoundFile &file) override {
        scan_->AddFoundFile(kind, disk, file);
    }
    bool PreparesConcurrently() const override { return true; }
    void *PrepareFile(int32_t kind, int32_t disk, const identify::FoundFile &file) override {
        return scan_->PrepareFoundFile(kind, disk, file);
    }
    void CommitFile(int32_t kind, int32_t disk, void *prepared) override {
        scan_->CommitFoundFile(kind, disk, static_cast<TScanItem *>(prepared));
    }
    // The card of the extension decides the pool (media kinds 1 to 3).
    void FileType(const QString &ext, int8_t &excluded, int8_t &kind) override {
        const ExtIdCard *card = gExtIdCards ? gExtIdCards->Find(ext) : nullptr;
        excluded = card ? card->Excluded : 0;
        kind = card && card->FT >= 1 && card->FT <= 3 ? card->FT : 0;
    }
    int32_t ArchiveKind(const QString &fullName) override { return GetArchiveKind(fullName); }
    bool ListArchive(const QString &path, std::vector<identify::ArchiveMember> &members) override {
        return ListArchiveMembers(path, members);
    }

private:
    TScan *scan_;
};

class NoPhase : public IPendingIdentification {
public:
    void Destroy() override {}
};

int64_t PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

bool ParseScanOptions(const QStringList &args, ScanOptions &o) {
    // The options of the similar search; given in identical mode they are accepted and unused.
    static const QStringList mediaOptions = {
        "--sens",      "--images", "--videos",      "--audio",    "--rot",      "--sym",
        "--neg",       "--margin", "--margin-mode", "--thorough", "--duration", "--exif-thumbnails",
        "--video-mode"};
    nsScan::TSimilarScanOptions &similar = o.similar;
    TScanParams &params = o.params;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (mediaOptions.contains(a)) o.mediaOptions = true;
        if (a == "--sens" && i + 1 < args.size()) {
            similar.Sensibility = args[++i].toInt();
        } else if (a == "--images" || a == "--videos" || a == "--audio" || a == "--rot" ||
                   a == "--sym" || a == "--neg") {
            bool &flag = a == "--images"   ? similar.Images
                         : a == "--videos" ? similar.Videos
                         : a == "--audio"  ? similar.Audio
                         : a == "--rot"    ? similar.IncludeRot
                         : a == "--sym"    ? similar.IncludeSym
                                           : similar.IncludeNegative;
            flag = true;
        } else if (a == "--margin" && i + 1 < args.size()) {
            params.ImageMargin100Value = args[++i].toInt();
        } else if (a == "--margin-mode" && i + 1 < args.size()) {
            params.ImageMargin100Mode = args[++i].toInt();
        } else if (a == "--thorough") {
            params.SimilarContentSearchDefault = false;
        } else if (a == "--duration") {
            params.bCompareDurationAudio = params.bCompareDurationVideo = true;
        } else if (a == "--exif-thumbnails") {
            params.bExifThumbnailHash = true;
        } else if (a == "--video-mode" && i + 1 < args.size()) {
            params.VideoAnalysisMode = args[++i].toInt();
        } else if (a == "--threads" && i + 1 < args.size()) {
            o.threads = args[++i].toInt();
        } else if (a == "--stp" && i + 1 < args.size()) {
            o.stp = args[++i].toInt();
        } else if (a == "--walkers" && i + 1 < args.size()) {
            o.walkers = args[++i].toInt();
        } else if (a == "--data" && i + 1 < args.size()) {
            o.work = args[++i];
        } else if (a == "--mode" && i + 1 < args.size()) {
            o.mode = args[++i];
        } else if (a == "--export" && i + 1 < args.size()) {
            o.exports << QDir(args[++i]).absolutePath();
        } else if (a == "--automation" && i + 1 < args.size()) {
            o.automation = args[++i];
        } else if (a == "--hidden") {
            o.hidden = true;
        } else if (a == "--select" && i + 1 < args.size()) {
            o.select = args[++i];
        } else if (a == "--job" && i + 1 < args.size()) {
            o.job = args[++i];
        } else if (a.startsWith("--")) {
            return false;
        } else {
            o.paths << QDir(a).absolutePath();
        }
    }
    return !(o.paths.isEmpty() || o.threads < 0 || o.threads > 256 || o.walkers > 256 ||
             o.stp > 6 || (o.mode != "identical" && o.mode != "folders" && o.mode != "similar") ||
             similar.Sensibility < 0 || similar.Sensibility > 6 || params.ImageMargin100Value < 0 ||
             params.ImageMargin100Value > 49 || params.ImageMargin100Mode < 0 ||
             params.ImageMargin100Mode > 2 || params.VideoAnalysisMode < 0 ||
             params.VideoAnalysisMode > 1);
}

bool NeedsOnlyIdenticalSearch(const ScanOptions &o) {
    return o.mode == "identical" && !o.mediaOptions && o.exports.isEmpty() &&
           o.automation.isEmpty() && o.select.isEmpty() && o.job.isEmpty();
}

int RunWholeScan(const ScanOptions &o, const ScanExtras &extras) {
    const QString &mode = o.mode, &work = o.work;
    const int threads = o.threads;
    const auto started = std::chrono::steady_clock::now();
    qbtool::SearchEnvironment env;
    // The cache goes on opening while an identical-content search walks (see below).
    if (!env.Open("scan", work, 3, mode != "identical")) return 1;
    if (o.stp >= 0) GlobalSettings.STP = uint8_t(o.stp);

    TScanCriteria criteria;
    QString error;
    if (mode == "similar") {
        if (!extras.SimilarCriteria) {
            err() << "qbtool scan: mode similar is not available in this program\n";
            return 2;
        }
        extras.SimilarCriteria(o, criteria);
    } else {
        BuildCriteria(criteria, {QStringLiteral("content=1")}, &error);
    }
    TScanParams params = o.params;
    params.SearchId = 1;
    params.NumMaxThread = threads;

    // One share per disk in each pool, with the disk's thread budget for that pool.
    TDiskList disks;
    for (const QString &drive : GetLogicalDriveList()) AddLocalDisks(disks, TDriveInfo(drive));
    std::vector<std::vector<TShareDesc>> shares(4);
    for (int32_t slot = 0; slot < 4; ++slot)
        shares[size_t(slot)] = DriveShares(disks, slot, threads);

    int exitCode = 0;
    {
        ConsoleWindow window; // outlives the list, which reads it when it closes
        TScanList list(nullptr);
        TScanMessageHandler handler(&list);
        NoPhase phase;
        auto owned =
            std::make_unique<TScan>(&window, &handler, params, criteria, o.paths, true, shares);
        TScan *scan = list.AddScan(&phase, std::move(owned));
        scan->LogTap = [](const QString &description, const QString &detail) {
            if (description == "Scan Change Status")
                err() << "status " << QString(detail).remove(QStringLiteral("Scan Status: "))
                      << '\n';
            else if (description == "Ending Scan." || description == "Aborting Scan.")
                err() << description << ' ' << QString(detail).replace("\r\n", "; ") << '\n';
        };
        if (mode == "folders" && !scan->HasDuplicateFolders) {
            err() << "qbtool scan: mode folders is not available in this build\n";
            return 2;
        }
        gHashCounters.Reset();
        // Items whose rows are copied after the walk need no cache while it runs: when it is
        // not open yet, the walk goes without it, and the items look their rows up once it has
        // opened (TScan::CopyLookedUpRows). Otherwise the walk waits for it.
        if (!env.PublishDatabase("scan", !scan->RowCopiesDeferred())) return 1;

        identify::IdentifyParams ip;
        static_cast<TScanParams &>(ip) = scan->Params;
        ip.FilterFileSizeMax = UINT64_MAX;
        ip.FilterFileDateMax = UINT64_MAX;
        ip.ScanHiddenFiles = ip.ScanHiddenFolders = o.hidden;
        if (mode == "similar") {
            ip.CriteriaMode = criteria.iMode;
            for (int32_t kind = 0; kind < 4; ++kind)
                ip.KindEnabled[kind] = kind != 0 && criteria.IsMediaEnabled(kind);
        }
        ip.WalkThreads = o.walkers >= 0 ? o.walkers : threads; // 0: automatic
        for (int32_t d = 0; d < disks.GetCount(); ++d)
            ip.SeekingDisks.push_back(IsSeekingDisk(disks.GetItem(d)) ? 1 : 0);
        ip.WorkingFolder = work.isEmpty() ? QString() : QDir(work).absolutePath();
        std::vector<identify::ScanPath> locations;
        for (const QString &p : o.paths) locations.push_back({p, true});
        ScanHost host(scan);
        const identify::IdentifyResult found = identify::RunIdentification(
            ip, locations, {}, disks.GetCount(),
            [&disks](const QString &path) { return disks.IndexOfPath(path); }, &host);
        if (!env.PublishDatabase("scan", true)) return 1;
        scan->FoldersFound = found.FoldersDone;
        scan->FoldersSkipped = found.FoldersSkipped;
        scan->LocationsMissing = found.MissingLocations;
        for (const QString &missing : found.MissingLocations)
            err() << "qbtool scan: location not found: " << qbtool::PathText(missing) << '\n';
        if (found.FoldersSkipped > 0)
            err() << "qbtool scan: " << found.FoldersSkipped
                  << " folders could not be walked; the search is partial\n";
        err() << "identification: " << found.FilesFound << " files, " << found.FoldersDone
              << " folders, " << found.MostWalkers << " walking threads\n";

        // The identification's end, as the dialog posts it.
        platform::PostMessage(&handler, scanmsg::kIdentificationEnded, uintptr_t(&phase), 0);
        auto runUntilEnded = [&] {
            // Waits for events (a short timer wakes it for the workers' synchronous calls)
            // instead of spinning.
            while (!scan->IsEnded(true) || scan->DuplicateFoldersPhase) {
                platform::CheckSynchronize();
                QEventLoop loop;
                QTimer::singleShot(2, &loop, &QEventLoop::quit);
                loop.exec();
            }
        };
        runUntilEnded();
        // Folders: the duplicate-folders button is clicked at the end, as the automation does.
        if (mode == "folders" && scan->Status == gpsEnded) {
            platform::PostMessage(scan->Dispatcher.get(), scanmsg::kAutoDuplicateFolders, 0, 0);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            runUntilEnded();
        }
        if (auto *x = dynamic_cast<TScanFileX *>(scan->Pools[0].get())) x->WaitForWorkers();
        if (extras.WaitForMediaPools) extras.WaitForMediaPools(*scan);
        platform::CheckSynchronize();
        // What the comparison read of the files' contents (none where the cache had it).
        err() << "content read: files " << gHashCounters.FilesOpened.load() << ", bytes "
              << gHashCounters.BytesRead.load() << '\n';

        // The groups of each pool, sorted (each name converted to bytes once, each folder once
        // for all its files); in similar mode each kind under its own heading.
        std::unordered_map<TPooledText, QByteArray> folderBytes;
        auto pathBytes = [&folderBytes](const TScanItem &item) {
            if (item.Name.IsEmpty()) return platform::NameToBytes(item.FolderText());
            auto [it, added] = folderBytes.try_emplace(item.Folder);
            if (added) it->second = platform::NameToBytes(item.FolderText()) + '/';
            return it->second + platform::NameToBytes(TUtf16Of(item.NameView()).View());
        };
        // Two items' paths in the byte order of pathBytes, compared without making them (a copy
        // of each group's first path took more memory than anything else the scan held here).
        auto comparePaths = [](const TScanItem &a, const TScanItem &b) {
            const TUtf16Of wideA(a.NameView()), wideB(b.NameView());
            const QStringView nameA = wideA.View(), nameB = wideB.View();
            if (!nameA.isEmpty() && !nameB.isEmpty() && a.FolderView() == b.FolderView())
                return platform::CompareNameBytes({nameA}, {nameB});
            const QStringView slashA = nameA.isEmpty() ? QStringView() : QStringView(u"/");
            const QStringView slashB = nameB.isEmpty() ? QStringView() : QStringView(u"/");
            return platform::CompareNameBytes({a.FolderView(), slashA, nameA},
                                              {b.FolderView(), slashB, nameB});
        };
        const size_t firstSlot = mode == "similar" ? 1 : 0, lastSlot = mode == "similar" ? 3 : 0;
        static const char *const kinds[4] = {"", "images", "videos", "audio"};
        size_t groupCount = 0;
        out().flush();
        for (size_t slot = firstSlot; slot <= lastSlot && slot < scan->Pools.size(); ++slot) {
            TGroupPool &pool = *scan->Pools[slot];
            // Each group's paths in byte order, made when the group is written, so that the list
            // never holds every grouped path at once.
            auto groupPaths = [&](size_t g) {
                std::vector<QByteArray> names;
                names.reserve(size_t(pool.Group(g)->Count()));
                for (TScanItem *item : *pool.Group(g)) names.push_back(pathBytes(*item));
                std::sort(names.begin(), names.end());
                return names;
            };
            // The groups in the order of their first paths (equal ones in the pool's order): the
            // item with the first path of each group, and the group.
            std::vector<std::pair<const TScanItem *, size_t>> groups;
            groups.reserve(pool.GroupCount());
            for (size_t g = 0; g < pool.GroupCount(); ++g) {
                const nsScan::TGroupItems &group = *pool.Group(g);
                // Mode folders lists the folder groups alone, mode identical the file groups.
                if (slot == 0 && (mode == "folders") != (group.Kind == 2)) continue;
                if (group.Count() == 0) continue;
                const TScanItem *first = group[0];
                for (const TScanItem *item : group)
                    if (comparePaths(*item, *first) < 0) first = item;
                groups.emplace_back(first, g);
            }
            std::sort(groups.begin(), groups.end(), [&comparePaths](const auto &x, const auto &y) {
                const int c = comparePaths(*x.first, *y.first);
                return c != 0 ? c < 0 : x.second < y.second;
            });
            if (groups.empty()) continue;
            if (groupCount) std::cout.put('\n');
            if (slot != 0) std::cout << "== " << kinds[slot] << '\n';
            for (size_t g = 0; g < groups.size(); ++g) {
                if (g) std::cout.put('\n');
                // Escaped as ls prints names: a newline in a name never splits its line.
                for (const QByteArray &p : groupPaths(groups[g].second)) {
                    const QByteArray text = qbtool::PathBytesText(p);
                    std::cout.write(text.constData(), text.size()).put('\n');
                }
            }
            groupCount += groups.size();
        }
        std::cout.flush();
        nsScan::NoteMemoryStep("groups written");
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (groupCount) out() << '\n';
        out() << "files found " << found.FilesFound << ", items " << scan->FilesToScan
              << ", groups " << groupCount << ", seconds " << QString::number(seconds, 'f', 2)
              << ", peak memory " << PeakRssKiB() << " KiB\n";
        if (mode == "similar" && extras.SimilarSummary) extras.SimilarSummary(*scan);
        if (scan->Status != gpsEnded) exitCode = 3;
        if (extras.AfterGroups) {
            const int code = extras.AfterGroups(*scan, o);
            if (code != 0) exitCode = code;
        }
        // The groups of the locations that exist were given; the missing ones are an error.
        if (exitCode == 0 && !found.MissingLocations.isEmpty()) exitCode = 5;
        list.DeleteAllScans(false, true);
    }
    return exitCode;
}

} // namespace qbtool
