/*
 * Controls the location tree and the file grid beside it: CreateRootTeDirs builds the fixed root
 * nodes, and OnTreeEvent turns the tree's expand, select and delete events into calls to
 * FillNodeChildren. FillNodeChildren picks the lister by where the node sits: LocalDisks,
 * Libraries and DevicePortable for the top places; ExpandNetworkNode and ShareEnum for the
 * network; FillFolderNode or FillDeviceFolderNode for folders. Selecting a node records it in
 * shown_ and arms its files watcher. Expanding a node arms its sub-folder watcher. Those watchers
 * call back into OnWatcherSignal, which refills the grid or refreshes sub-folders. Init must run
 * first, because every method uses the tree, the environment and the watchers it sets up.
 */
#include "mainwindow/DiskView.h"

#include "core/DateTimeText.h"
#include "core/Logs.h"
#include "core/NetServers.h"
#include "core/NumText.h"
#include "core/SysFunctions.h"
#include "platform/FileSystem.h"
#include "platform/NetProbe.h"
#include "platform/NetShares.h"
#include "platform/SystemTime.h"
#include "platform/Trash.h"
#include "settings/GlobalSettings.h"
#include "sources/NetworkServers.h"
#include "startup/Lang.h"
#include "startup/SysInfo.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>
#include <map>

namespace {

// Logs at init level, and only when the global logger exists; __LINE__ records this helper's line,
// not the caller's.
void LogStep(const char *method, const QString &text) {
    if (gLogs)
        gLogs->Log(QStringLiteral("DiskView"), __LINE__, QString::fromLatin1(method), text, llInit);
}

// A place named by a text of the interface's language; its path stands for %0% there.
QString PlaceCaption(int id, const QString &path) {
    return GetLangStringArg(id, path);
}

// Listings nest: the first one shows the busy cursor, the last one to end restores it.
int gBusyCursor = 0;
class TBusyCursor {
public:
    TBusyCursor() {
        // The counter moves even when the application is not a QApplication, so the count stays
        // balanced; only the cursor calls are skipped then.
        if (gBusyCursor++ == 0 && qobject_cast<QApplication *>(QCoreApplication::instance()))
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TBusyCursor() {
        if (--gBusyCursor == 0 && qobject_cast<QApplication *>(QCoreApplication::instance()))
            QApplication::restoreOverrideCursor();
    }
};

// The arguments fill TTreeExNodeFlags in its declaration order, so reordering the struct's fields
// would silently change what every caller sets.
TTreeExNodeFlags Flags(uint8_t visible, uint8_t sorted, uint8_t expandable, uint8_t spare,
                       uint8_t freeChildren, uint8_t pathRoot, uint8_t refill) {
    return TTreeExNodeFlags{visible, sorted, expandable, spare, freeChildren, pathRoot, refill};
}
// First listings hand over names already ordered, with sorted 0; kFolderAdded, with sorted 1, is
// for the single folders AddNewSubfolders adds to an existing list.
const TTreeExNodeFlags kFolderFirstListing = Flags(1, 0, 1, 1, 1, 0, 0);
const TTreeExNodeFlags kFolderAdded = Flags(1, 1, 1, 1, 1, 0, 0);

// The list must already be in this same order, which holds because only this function inserts and
// Init clears. The exact-text tie-break makes the order total. For example, inserting "a.txt" into
// ["A.txt", "b"] lands after "A.txt" ('A' sorts before 'a') and before "b", so it is added.
// Inserting "A.txt" lands on the existing "A.txt" and is dropped.
void InsertSortedUnique(QStringList &list, const QString &path) {
    // Shown without regard to case, but two paths are the same file only when equal exactly:
    // "a.txt" and "A.txt" are two files on Linux.
    auto less = [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    };
    auto at = std::lower_bound(list.begin(), list.end(), path, less);
    if (at != list.end() && *at == path) return;
    list.insert(at, path);
}

} // namespace

QString GridSizeText(int64_t size) {
    return SizeToStr(size, 0, QStringLiteral(" ")) + u'B';
}

// Only the date text is asked for; the time output is passed as null.
QString GridDateText(uint64_t fileTime, int32_t order) {
    QString text;
    FileTimeToDateParts(platform::FileTimeRecord(fileTime), &text, nullptr, order);
    return text;
}

TDiskView::TDiskView() = default;

// Freeing in the destructor stops the watchers' thread before it can call OnWatcherSignal on a
// dead object; the tree and the grid are not touched.
TDiskView::~TDiskView() {
    Free();
}

// Init may run again. Assigning watchers_ destroys the previous controller and its watchers.
// ClearRootNodes only forgets node pointers; it does not empty the tree.
void TDiskView::Init(TTreeEx *tree, QTableWidget *grid, int32_t dateFormat, bool listReparsePoints,
                     TDiskViewEnvironment env) {
    tree_ = tree;
    grid_ = grid;
    dateFormat_ = dateFormat;
    listReparsePoints_ = listReparsePoints;
    env_ = std::move(env);
    searchList_.clear();
    compareList_.clear();
    // The callback captures this, which stays valid because the class cannot be copied and Free
    // drops the watchers before destruction.
    watchers_ = std::make_unique<TDiskWatchers>(
        [this](void *node, int32_t kind) { OnWatcherSignal(node, kind); });
    ClearRootNodes();
    wpd_.reset();
    CreateRootTeDirs();
}

// Root pointers and tree nodes are kept. After Free, Watchers() must not be called, because it
// dereferences the now null controller.
void TDiskView::Free() {
    searchList_.clear();
    compareList_.clear();
    watchers_.reset(); // closes every watcher and stops the waiter thread
    wpd_.reset();
}

// Only forgets pointers; the nodes stay in the tree unless the caller clears it, as Rebuild does
// first. placeCaptions_ is refilled by LocalDisks and Libraries.
void TDiskView::ClearRootNodes() {
    Root = ThisPc = Network = QuickAccess = ExternalDevices = Desktop = Documents = Pictures =
        Movies = Music = Downloads = SearchFiles = CompareFiles = nullptr;
    shown_ = nullptr;
    placeCaptions_.clear();
}

void TDiskView::SetListOptions(int32_t dateFormat, bool listReparsePoints) {
    dateFormat_ = dateFormat;
    listReparsePoints_ = listReparsePoints;
}

// Children of Root appear in the order added here. Quick access, External devices and This PC are
// filled at once. While they fill, Network is still null, and Below(node, nullptr) is false, so no
// network branch is taken.
void TDiskView::CreateRootTeDirs() {
    wpd_ = std::make_unique<TWpd>(env_.Wpd);
    LogStep("CreateRootTeDirs", QStringLiteral("Begin Step CreateRootTeDirs"));
    const TTreeExNodeFlags rootFlags = Flags(1, 0, 1, 1, 0, 0, 0);
    const TTreeExNodeFlags listFlags = Flags(1, 0, 0, 1, 0, 0, 0);
    const TTreeExNodeFlags topFlags = Flags(1, 0, 1, 0, 0, 0, 0);
    Root = tree_->AddNode(nullptr, tenRoot, QString(), QString(), QString(), &rootFlags);
    SearchFiles = tree_->AddNode(Root, tenSearchFiles, QString(), QString(), QString(), &listFlags);
    CompareFiles =
        tree_->AddNode(Root, tenCompareFiles, QString(), QString(), QString(), &listFlags);
    LogStep("CreateRootTeDirs", QStringLiteral("Begin Step tenLibraries"));
    QuickAccess = tree_->AddNode(Root, tenLibraries, QString(), QString(), QString(), &topFlags);
    // Not expanding and not selecting, so this reaches Libraries and arms no watcher.
    FillNodeChildren(QuickAccess, false, false);
    // Open: the home is the first place most users look for.
    if (QuickAccess->GetChildCount() > 0 && !QuickAccess->Row.Expanded) QuickAccess->ToggleExpand();
    LogStep("CreateRootTeDirs", QStringLiteral("End Step tenLibraries"));
    LogStep("CreateRootTeDirs", QStringLiteral("Begin Step tenDevicesPortable"));
    ExternalDevices =
        tree_->AddNode(Root, tenDevicesPortable, QString(), QString(), QString(), &topFlags);
    FillNodeChildren(ExternalDevices, false, false);
    LogStep("CreateRootTeDirs", QStringLiteral("End Step tenDevicesPortable"));
    LogStep("CreateRootTeDirs", QStringLiteral("Begin Step tenComputer"));
    ThisPc = tree_->AddNode(Root, tenComputer, QString(), QString(), QString(), &topFlags);
    FillNodeChildren(ThisPc, false, false);
    LogStep("CreateRootTeDirs", QStringLiteral("End Step tenComputer"));
    // Network gets no children here; servers are listed only when it is first expanded
    // (ExpandNetworkNode).
    const TTreeExNodeFlags networkFlags = Flags(1, 0, 1, 0, 0, 0, 1);
    // Its servers' paths are "//host".
    Network =
        tree_->AddNode(Root, tenNetwork, QString(), QStringLiteral("//"), QString(), &networkFlags);
    LogStep("CreateRootTeDirs", QStringLiteral("End Step CreateRootTeDirs"));
}

// Null roots are skipped. A place whose path has no stored id gets 0 from value() and keeps its
// caption. Only the direct children of QuickAccess and ThisPc are looked at.
void TDiskView::SetRootCaptions() {
    const std::pair<TTreeExNode *, int> captions[] = {
        {Root, 11030},        {ThisPc, 11001},      {Network, 11002},      {ExternalDevices, 11005},
        {QuickAccess, 11004}, {SearchFiles, 11006}, {CompareFiles, 11008}};
    for (const auto &[node, id] : captions)
        if (node) node->SetCaption(GetLangString(id));
    // The places named by a text (the home, the system disk); the user's folders and the other
    // disks keep their names.
    for (TTreeExNode *parent : {QuickAccess, ThisPc})
        for (int i = 0; parent && i < parent->GetChildCount(); ++i) {
            TTreeExNode *n = parent->GetChild(i);
            if (const int id = placeCaptions_.value(n->PathComponent))
                n->SetCaption(PlaceCaption(id, n->PathComponent));
        }
}

// The tree is emptied before the pointers are forgotten, so no stale pointer outlives its node.
// Reparse points are listed again whatever the previous option was.
void TDiskView::Rebuild(int32_t dateFormat) {
    tree_->Clear();
    ClearRootNodes();
    SetListOptions(dateFormat, true);
    CreateRootTeDirs();
    SetRootCaptions();
    tree_->Repaint(true);
    if (grid_) grid_->setRowCount(0);
}

// Strict descent: a positive LevelsBelow is required, and either pointer being null gives false.
bool TDiskView::Below(const TTreeExNode *node, const TTreeExNode *ancestor) const {
    return node && ancestor && node->LevelsBelow(ancestor) > 0;
}

// The slot is freed in OnTreeEvent's teDeleting case.
TNodeWatchers *TDiskView::WatcherPair(TTreeExNode *node) {
    if (!node->Watcher) node->Watcher = new TNodeWatchers;
    return static_cast<TNodeWatchers *>(node->Watcher);
}

// Callers pass 2 for the files watcher (selection change) and 1 when a node's children are
// dropped.
void TDiskView::CloseWatchers(TTreeExNode *node, uint8_t flags) {
    if (watchers_ && node)
        watchers_->CloseNodeWatchers(static_cast<TNodeWatchers *>(node->Watcher), flags);
}

// Returns 1 for the Network node, ShareEnum's result for a server node, and 0 otherwise. Expanding
// lists sub-folders into the tree; selecting fills the grid.
int32_t TDiskView::FillNodeChildren(TTreeExNode *node, bool expanding, bool selecting) {
    if (!node) return 0;
    // Sub-folder watcher: a drive or folder below This PC, a share or folder inside a share.
    const bool inShare = Below(node, Network) && node->Depth - Network->Depth >= 2;
    // SetWatcher replaces whatever watcher the slot held.
    if (expanding && node->Row.Expanded && (Below(node, ThisPc) || inShare)) {
        watchers_->SetWatcher(WatcherPair(node)->SubFolders,
                              watchers_->CreateWatcher(node->GetFullPath(), dwkSubFolders, node));
    }
    if (!selecting) {
        if (node == Network) {
            ExpandNetworkNode();
            return 1;
        }
        // The Network test keeps Root, whose parent is null, from matching while Network is still
        // null.
        if (node->Parent == Network && Network) return ShareEnum(node);
    }
    // The top places were added with an empty path component, so they get no files watcher;
    // neither do devices, Network or servers.
    if (selecting && !Below(node, ExternalDevices) && node != Network && node->Parent != Network &&
        !node->PathComponent.isEmpty()) {
        watchers_->SetWatcher(WatcherPair(node)->Files,
                              watchers_->CreateWatcher(node->GetFullPath(), dwkFiles, node));
    }
    // Selecting This PC, Quick access or External devices matches no branch, so the grid stays as
    // teSelected left it, empty.
    if (node == SearchFiles) {
        ShowFileList(searchList_);
    } else if (node == CompareFiles) {
        ShowFileList(compareList_);
    } else if (!selecting && node == ThisPc) {
        LocalDisks();
    } else if (!selecting && node == QuickAccess) {
        Libraries();
    } else if (!selecting && node == ExternalDevices) {
        DevicePortable();
    } else if (Below(node, ExternalDevices)) {
        FillDeviceFolderNode(node, expanding, selecting);
    } else if (Below(node, ThisPc) || Below(node, Network) || Below(node, QuickAccess)) {
        FillFolderNode(node, expanding, selecting);
    }
    return 0;
}

// Relies on the drive kinds being the contiguous values 3 to 7 of eTreeExNodeKind.
bool TDiskView::IsDriveRoot(const TTreeExNode *node) const {
    return node->Parent == ThisPc && node->Kind >= tenDriveSystem && node->Kind <= tenDriveCdRom;
}

bool TDiskView::KeepSubFolder(const TTreeExNode *node, const QString &folder, const QString &name,
                              bool hidden, bool isLink) const {
    // The trash folders at a drive's root (and the home trash) are never listed.
    if (IsDriveRoot(node) && platform::IsTopTrashName(name)) return false;
    if (IsRecycleBinFolder(folder, name)) return false;
    // Callers count a name starting with '.' as hidden.
    if (hidden && GlobalSettings.SkipHiddenDir.load() != 0) return false;
    if (isLink && !listReparsePoints_) return false;
    return true;
}

// Repaints are held off while the cells are set. Emptying the rows first discards the previous
// items. Column 1 holds the size and is right-aligned. The grid takes the new items.
void TDiskView::FillGrid(const std::vector<std::array<QString, 3>> &rows) {
    if (!grid_) return;
    grid_->setUpdatesEnabled(false);
    grid_->setRowCount(0);
    grid_->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < 3; ++c) {
            auto *item = new QTableWidgetItem(rows[size_t(r)][size_t(c)]);
            if (c == 1) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid_->setItem(r, c, item);
        }
    grid_->setUpdatesEnabled(true);
}

// Returns 1 only for a null node; a folder that cannot be opened still returns 0.
int32_t TDiskView::FillFolderNode(TTreeExNode *node, bool addSubFolders, bool fillGrid) {
    if (!node) return 1;
    TBusyCursor busy;
    const QString folder = node->GetFullPath();
    uint32_t error = 0;
    const platform::DirHandle dir = platform::DirHandle::Open(folder, true, &error);
    if (!dir.IsValid()) return 0; // nothing listed, the grid left as it is
    QStringList folders;
    std::map<QString, std::array<QString, 3>> files; // code-unit order of the names
    dir.ForEach([&](const platform::DirEntry &e) {
        platform::FileFacts facts;
        bool isDir = e.type == platform::EntryType::Dir;
        const bool isLink = e.type == platform::EntryType::Link;
        // A link whose target cannot be read is not a folder, so it becomes a file row with
        // default facts.
        if (isLink) {
            // A link to a folder lists as a folder (reparse point); others as files.
            isDir = platform::GetFileFacts(folder + u'/' + e.name, facts, true) == 0 && facts.isDir;
        }
        if (isDir) {
            if (addSubFolders &&
                KeepSubFolder(node, folder, e.name, e.name.startsWith(u'.'), isLink))
                folders.append(e.name);
        } else if (fillGrid) {
            // For a link, facts were already filled by GetFileFacts above.
            if (!isLink) dir.ChildFacts(e.name, facts);
            files[e.name] = {e.name, GridSizeText(facts.size),
                             GridDateText(facts.lastWriteTime, dateFormat_)};
        }
        return true;
    });
    if (fillGrid) {
        std::vector<std::array<QString, 3>> rows;
        rows.reserve(files.size());
        // The map gives code-unit order: "Z.txt" (0x5A) comes before "b.txt" (0x62), while the
        // tree's folders are sorted without regard to case.
        for (auto &[name, row] : files) rows.push_back(row);
        FillGrid(rows);
    }
    if (addSubFolders) {
        // std::sort is not stable, so "Photos" and "photos" come out in an unspecified relative
        // order.
        std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        for (const QString &name : folders)
            tree_->AddNode(node, tenFolder, name, name, QString(), &kFolderFirstListing);
    }
    return 0;
}

// The device node sits at depth 2 and is found by its path component, which DevicePortable set to
// "#" plus the name. With no device, nothing is listed, but a requested grid is still emptied.
int32_t TDiskView::FillDeviceFolderNode(TTreeExNode *node, bool addSubFolders, bool fillGrid) {
    if (!node) return 1;
    TBusyCursor busy;
    std::vector<std::unique_ptr<TWpdObject>> folders, files;
    TTreeExNode *deviceNode = node->FindAncestorAtDepth(2);
    TWpdDevice *device = deviceNode && wpd_ ? wpd_->FindDevice(deviceNode->PathComponent) : nullptr;
    if (device) {
        // A device's own node lists the root object. Deeper folders list the object id stored as
        // AddNode's last argument in the loop below.
        const QString parentId = node == deviceNode ? wpd::RootObjectId() : node->ObjectId;
        device->EnumerateObjectContent(parentId, node->GetFullPath(),
                                       addSubFolders ? &folders : nullptr,
                                       fillGrid ? &files : nullptr);
    }
    // Keyed by the upper-cased name: of two names that differ only in case, the later wins.
    std::map<QString, std::pair<QString, QString>> folderKeys;
    for (const auto &f : folders) {
        if (f->bHidden && GlobalSettings.SkipHiddenDir.load() != 0) continue;
        const QString name = f->GetFileName();
        folderKeys[name.toUpper()] = {name, f->usObjectID};
    }
    folders.clear();
    // Tree order is the upper-cased order: "b" before "C" because "B" sorts before "C". The hidden
    // setting filters folders only, not files.
    for (const auto &[key, value] : folderKeys)
        tree_->AddNode(node, tenFolder, value.first, value.first, value.second,
                       &kFolderFirstListing);
    if (fillGrid) {
        std::map<QString, std::array<QString, 3>> rows;
        for (const auto &f : files) {
            const QString name = f->GetFileName();
            rows[name.toUpper()] = {name, GridSizeText(f->iObjectSize),
                                    GridDateText(f->ftDateModified, dateFormat_)};
        }
        files.clear();
        std::vector<std::array<QString, 3>> list;
        for (auto &[key, row] : rows) list.push_back(row);
        FillGrid(list);
    }
    return 0;
}

// Rows keep the list's order; column 0 shows the whole path.
void TDiskView::ShowFileList(const QStringList &list) {
    std::vector<std::array<QString, 3>> rows;
    for (const QString &path : list) {
        platform::FileFacts facts;
        // A file gone since it was added shows its path with empty size and date.
        if (platform::GetFileFacts(path, facts, true) == 0)
            rows.push_back(
                {path, GridSizeText(facts.size), GridDateText(facts.lastWriteTime, dateFormat_)});
        else
            rows.push_back({path, QString(), QString()});
    }
    FillGrid(rows);
}

void TDiskView::ShowSearchFilesList() {
    // The null check stops a null selection from matching a null SearchFiles before the roots
    // exist.
    if (tree_->GetSelected() == SearchFiles && SearchFiles) ShowFileList(searchList_);
}

void TDiskView::ShowCompareFilesList() {
    if (tree_->GetSelected() == CompareFiles && CompareFiles) ShowFileList(compareList_);
}

void TDiskView::AddToSearchList(const QString &path) {
    InsertSortedUnique(searchList_, path);
}
void TDiskView::AddToCompareList(const QString &path) {
    InsertSortedUnique(compareList_, path);
}

void TDiskView::ClearFilesList(TTreeExNode *node) {
    if (!node || (node != SearchFiles && node != CompareFiles)) return;
    (node == SearchFiles ? searchList_ : compareList_).clear();
    // An empty list gives FillGrid zero rows, which empties the grid.
    if (tree_->GetSelected() == node) ShowFileList(QStringList());
}

bool TDiskView::DiscoveryRunning() const {
    return env_.Discovery && env_.Discovery->IsRunning();
}

// The pointers to the special folders are set from each place's kind; if two places share a kind,
// the later one wins. Places with a caption id are remembered so SetRootCaptions can name them
// again.
int32_t TDiskView::Libraries() {
    LogStep("Libraries", QStringLiteral("Begin Step"));
    const TTreeExNodeFlags flags = Flags(0, 0, 1, 1, 0, 1, 0);
    const std::vector<TPlace> libs = env_.LibraryFolders ? env_.LibraryFolders() : ::Libraries();
    for (const TPlace &p : libs) {
        if (p.CaptionId) placeCaptions_.insert(p.Path, p.CaptionId);
        TTreeExNode *n = tree_->AddNode(QuickAccess, p.Kind,
                                        p.CaptionId ? PlaceCaption(p.CaptionId, p.Path) : p.Caption,
                                        p.Path, QString(), &flags);
        switch (p.Kind) {
        case tenDesktop: Desktop = n; break;
        case tenDocuments: Documents = n; break;
        case tenPictures: Pictures = n; break;
        case tenMovies: Movies = n; break;
        case tenMusic: Music = n; break;
        case tenDownloads: Downloads = n; break;
        default: break;
        }
    }
    // Both the callback's presence and its result must be true for the volume-name check to apply
    // to the cloud places.
    const bool check = env_.CloudCheckVolumeName && env_.CloudCheckVolumeName();
    const std::vector<TPlace> clouds =
        env_.CloudFolders ? env_.CloudFolders(check) : CloudPlaces(check);
    for (const TPlace &p : clouds)
        tree_->AddNode(QuickAccess, p.Kind, p.Caption, p.Path, QString(), &flags);
    LogStep("Libraries", QStringLiteral("End Step"));
    return 0;
}

// Every drive except remote ones is also handed to the disk list, when one was given.
int32_t TDiskView::LocalDisks() {
    const TTreeExNodeFlags flags = Flags(0, 0, 1, 1, 1, 0, 0);
    const std::vector<TPlace> drives = env_.Drives ? env_.Drives() : ::LocalDisks();
    for (const TPlace &p : drives) {
        if (p.CaptionId) placeCaptions_.insert(p.Path, p.CaptionId);
        tree_->AddNode(ThisPc, p.Kind, p.CaptionId ? PlaceCaption(p.CaptionId, p.Path) : p.Caption,
                       p.Path, QString(), &flags);
        if (env_.DiskList && p.Kind != tenDriveRemote) {
            TDriveInfo info;
            RetrieveDriveShellInfo(info, p.Path);
            AddLocalDisks(*env_.DiskList, info);
        }
    }
    return 0;
}

int32_t TDiskView::DevicePortable() {
    LogStep("DevicePortable", QStringLiteral("Begin Step"));
    const TTreeExNodeFlags flags = Flags(0, 1, 1, 1, 0, 0, 0);
    // Devices are read by index until GetDevice returns null. The same index goes to
    // AddPortableDisks.
    for (int i = 0; wpd_ && wpd_->GetDevice(i); ++i) {
        TWpdDevice *d = wpd_->GetDevice(i);
        tree_->AddNode(ExternalDevices, tenDevice, d->DeviceName, u'#' + d->DeviceName, d->DeviceID,
                       &flags);
        if (env_.DiskList) AddPortableDisks(*env_.DiskList, u'#' + d->DeviceName, i);
    }
    LogStep("DevicePortable", QStringLiteral("End Step"));
    return 0;
}

bool TDiskView::ExpandNetworkNode() {
    // Acts only on the first expansion, while Network is open; every call returns true.
    if (!Network || !Network->Row.Expanded || Network->ExpansionCount != 1) return true;
    // In states 2 and 3 the found servers are shown at once. In state 1 only the wait mark is
    // added. Any other state, including 0 when there is no discovery, starts a scan.
    const int state = env_.Discovery ? env_.Discovery->GetState() : 0;
    if (state == 2 || state == 3)
        SyncServerNodes();
    else if (state == 1)
        Network->SetCaptionSuffix(QStringLiteral(" (\u23F3)"));
    else
        NetworkDiscovery(true);
    return true;
}

// Returns whether a scan started. When none did and the user asked, the nodes are still synced, so
// manually entered hosts appear.
bool TDiskView::NetworkDiscovery(bool askedByUser) {
    const bool started =
        env_.Discovery &&
        env_.Discovery->Scan(env_.Window, 0x449, GlobalSettings.EnumNetEnabled.load() != 0,
                             GlobalSettings.EnumIpScanEnabled.load() != 0);
    if (started) {
        if (askedByUser && Network) Network->SetCaptionSuffix(QStringLiteral(" (\u23F3)"));
        if (gLogs)
            gLogs->Log(QStringLiteral("DiskView"), __LINE__, QStringLiteral("NetworkDiscovery"),
                       QStringLiteral("Network discovery started"), llInfo,
                       askedByUser ? QStringLiteral("Discovery Asked By User")
                                   : QStringLiteral("Discovery Not Asked By User"));
        return true;
    }
    if (askedByUser) SyncServerNodes();
    return false;
}

// Drops the wait mark before showing the current server list.
void TDiskView::RefreshNetworkServers() {
    if (Network) Network->SetCaptionSuffix(QString());
    SyncServerNodes();
    tree_->Repaint(true);
}

// Returns true when any server node was removed or added.
bool TDiskView::SyncServerNodes() {
    if (!Network) return false;
    QStringList list;
    if (env_.Discovery) env_.Discovery->GetServers(list, false);
    for (QString host : GlobalSettings.EnumManualHostNames.Items()) {
        while (host.startsWith(u'\\') || host.startsWith(u'/')) host.remove(0, 1);
        if (!host.trimmed().isEmpty() && !list.contains(host, Qt::CaseInsensitive))
            list.append(host);
    }
    bool changed = false;
    // Every vanished server goes, neighbours included (the index stays on a removal).
    for (int i = 0; i < Network->GetChildCount();) {
        TTreeExNode *child = Network->GetChild(i);
        if (!list.contains(child->PathComponent, Qt::CaseInsensitive)) {
            tree_->DeleteNode(child);
            changed = true;
        } else {
            ++i;
        }
    }
    for (const QString &name : list)
        if (!FindServerNode(name)) changed |= AddServerNode(name) != nullptr;
    return changed;
}

TTreeExNode *TDiskView::AddServerNode(const QString &hostName) {
    if (!Network || FindServerNode(hostName)) return nullptr;
    // A new server is visible only while Network is expanded.
    const TTreeExNodeFlags flags = Flags(Network->Row.Expanded ? 1 : 0, 1, 1, 0, 1, 0, 0);
    return tree_->AddNode(Network, tenServer, hostName, hostName, QString(), &flags);
}

TTreeExNode *TDiskView::FindServerNode(const QString &hostName) const {
    if (!Network) return nullptr;
    for (int i = 0; i < Network->GetChildCount(); ++i) {
        TTreeExNode *child = Network->GetChild(i);
        if (child->PathComponent.compare(hostName, Qt::CaseInsensitive) == 0) return child;
    }
    return nullptr;
}

// Only algorithm settings 1 and 2 list shares; any other value lists nothing and returns 0. An
// enumeration failure returns 1.
int32_t TDiskView::ShareEnum(TTreeExNode *server) {
    const int algo = GlobalSettings.NetEnumAlgo.load();
    if (algo != 1 && algo != 2) return 0;
    // Both methods list through the network provider (libsmbclient): disk shares only.
    if (!env_.NetProvider) return 0;
    const bool showHidden = env_.ShowHiddenShares && env_.ShowHiddenShares();
    platform::TNetResource start{platform::netDisplayServer, platform::netUsageContainer,
                                 QStringLiteral("//") + server->PathComponent};
    QStringList shares;
    if (!WNetServerEnum(*env_.NetProvider, &start, shares, wnShares, showHidden)) {
        if (gLogs)
            gLogs->Log(QStringLiteral("DiskView"), __LINE__, QStringLiteral("ShareEnum"),
                       QStringLiteral("NetShareEnum error"), llWarning);
        return 1;
    }
    const TTreeExNodeFlags flags = Flags(1, 0, 1, 1, 0, 0, 0);
    for (const QString &share : shares) {
        if (gLogs)
            gLogs->Log(QStringLiteral("DiskView"), __LINE__, QStringLiteral("ShareEnum"),
                       QStringLiteral("NetShareEnum"), llVerbose,
                       QStringLiteral("WNetServerEnum found:") + share);
        tree_->AddNode(server, tenDriveRemote, share, share, QString(), &flags);
        if (env_.DiskList)
            AddShareDisks(*env_.DiskList, QStringLiteral("//") + server->PathComponent);
    }
    return 0;
}

// New folders are added before vanished ones are removed. The method recurses into children that
// are open or were ever expanded, so a collapsed but filled branch stays current; never-expanded
// children have no listing to refresh.
void TDiskView::RefreshSubfolders(TTreeExNode *node) {
    if (!node) return;
    AddNewSubfolders(node);
    RemoveVanishedSubfolders(node);
    for (int i = 0; i < node->GetChildCount(); ++i) {
        TTreeExNode *child = node->GetChild(i);
        if (child->Row.Expanded || child->ExpansionCount != 0) RefreshSubfolders(child);
    }
}

void TDiskView::AddNewSubfolders(TTreeExNode *node) {
    if (!node) return;
    const QString folder = node->GetFullPath();
    uint32_t error = 0;
    const platform::DirHandle dir = platform::DirHandle::Open(folder, true, &error);
    if (!dir.IsValid()) return;
    TTreeExNodeFlags flags = kFolderAdded;
    flags.Visible = node->Row.Expanded ? 1 : 0;
    dir.ForEach([&](const platform::DirEntry &e) {
        bool isDir = e.type == platform::EntryType::Dir;
        const bool isLink = e.type == platform::EntryType::Link;
        if (isLink) {
            platform::FileFacts facts;
            isDir = platform::GetFileFacts(folder + u'/' + e.name, facts, true) == 0 && facts.isDir;
        }
        // Same filter as FillFolderNode, with links treated the same way.
        if (!isDir || !KeepSubFolder(node, folder, e.name, e.name.startsWith(u'.'), isLink))
            return true;
        // Names are compared exactly: "Photos" beside "photos" is a folder of its own.
        for (int i = 0; i < node->GetChildCount(); ++i)
            if (node->GetChild(i)->PathComponent == e.name) return true;
        // Visible only when the parent is expanded, and sorted into the existing children.
        tree_->AddNode(node, tenFolder, e.name, e.name, QString(), &flags);
        return true;
    });
}

// Every child, of any kind, is tested as a folder on disk. The index advances only when the child
// is kept, because deleting shifts the next child into place.
void TDiskView::RemoveVanishedSubfolders(TTreeExNode *node) {
    if (!node) return;
    for (int i = 0; i < node->GetChildCount();) {
        TTreeExNode *child = node->GetChild(i);
        if (platform::IsExistingDir(child->GetFullPath()))
            ++i;
        else
            tree_->DeleteNode(child);
    }
}

// The node pointer must still be alive. teDeleting removes a node's watchers so no signal names a
// deleted node.
void TDiskView::OnWatcherSignal(void *nodePtr, int32_t kind) {
    auto *node = static_cast<TTreeExNode *>(nodePtr);
    if (kind == dwkFiles) {
        // Only the node the grid shows may refill it.
        if (node == shown_) FillFolderNode(node, false, true);
    } else {
        RefreshSubfolders(node);
        tree_->Repaint(true);
    }
}

void TDiskView::OnTreeEvent(TTreeExNode *node, int event) {
    switch (event) {
    case teRepaint:
    case teCheckedFolderOnly: tree_->Repaint(true); break;
    case teExpandedNeedsFill:
        FillNodeChildren(node, true, false);
        tree_->Repaint(true);
        break;
    case teSelected:
        // The tree gives no event for the node that lost the selection: its files watcher
        // would go on refilling the grid with that node's files.
        if (shown_ && shown_ != node) CloseWatchers(shown_, 2);
        shown_ = node;
        // Emptied first, so a listing that cannot open its folder leaves an empty grid rather than
        // the previous node's files.
        if (grid_) grid_->setRowCount(0);
        FillNodeChildren(node, false, true);
        tree_->Repaint(true);
        break;
    case teSelectionCleared:
        if (node == shown_) shown_ = nullptr;
        if (grid_) grid_->setRowCount(0);
        CloseWatchers(node, 2);
        tree_->Repaint(true);
        break;
    case teChecked:
    case teUnchecked:
        // Checking and unchecking only switch the tree's compare mode for the node; the grid and
        // the watchers are untouched.
        tree_->SetCompareModeCheckable(node, event == teChecked);
        tree_->Repaint(true);
        break;
    case teDroppingChildren: CloseWatchers(node, 1); break;
    case teDeleting: {
        // Forgetting shown_ keeps a later files signal or selection change from reaching a deleted
        // node.
        if (node == shown_) shown_ = nullptr;
        auto *pair = static_cast<TNodeWatchers *>(node->Watcher);
        if (watchers_) {
            watchers_->RemoveNodeWatchers(pair);
        } else {
            delete pair; // the watchers themselves went with the controller's Free
            pair = nullptr;
        }
        node->Watcher = pair;
        break;
    }
    default: break;
    }
}
