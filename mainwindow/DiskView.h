// The location tree's controller: builds the fixed root nodes (Search for files, Compare
// files, Quick access, External devices, This PC, Network), fills a node's children when it
// is expanded and the file grid sgFiles when it is selected, keeps the two hand-built file
// lists, lists network servers and their shares, and arms the folder watchers so the tree and
// the grid follow changes on disk. UI thread only.
//
// Where the places come from is injected (TDiskViewEnvironment): the demo window and the tests
// give a fake mount table, a folder-backed portable device and a loopback-only discovery.
#pragma once

#include "sources/DiskWatcher.h"
#include "sources/Places.h"
#include "sources/Wpd.h"
#include "ui/widgets/TreeEx.h"

#include <QHash>
#include <QStringList>

#include <array>

#include <functional>
#include <memory>

class QTableWidget;
class TDiskList;
namespace NetServNS {
class TNetworkServers;
}
namespace platform {
class INetProvider;
class MessageReceiver;
} // namespace platform

enum eTreeExNodeKind : int32_t {
    tenRoot = 0,
    tenComputer = 1,
    tenNetwork = 2,
    tenDriveSystem = 3,
    tenDriveFixed = 4,
    tenDriveRemovable = 5,
    tenDriveRemote = 6,
    tenDriveCdRom = 7,
    tenFolder = 8,
    tenServer = 9,
    tenDevicesPortable = 10,
    tenLibraries = 11,
    tenDocuments = 12,
    tenPictures = 13,
    tenMovies = 14,
    tenMusic = 15,
    tenDownloads = 16,
    tenDesktop = 17,
    tenDevice = 18,
    tenCloudFirst = 19,
    tenCloudUser = 32,
    tenSearchFiles = 33,
    tenCompareFiles = 34,
};

struct TDiskViewEnvironment {
    std::function<std::vector<TPlace>()> Drives;           // empty: the mount table
    std::function<std::vector<TPlace>()> LibraryFolders;   // empty: the XDG user folders
    std::function<std::vector<TPlace>(bool)> CloudFolders; // empty: the stored cloud rows
    std::shared_ptr<wpd::IWpdBackend> Wpd;                 // null: the libmtp backend
    NetServNS::TNetworkServers *Discovery = nullptr;       // null: no discovery
    std::shared_ptr<platform::INetProvider> NetProvider;   // share listing; null: none
    platform::MessageReceiver *Window = nullptr;           // receives 0x449
    std::function<bool()> ShowHiddenShares;                // cbShowHiddenShares
    std::function<bool()> CloudCheckVolumeName;            // cbCloudCheckVolumeName
    TDiskList *DiskList = nullptr;
};

class TDiskView {
public:
    TDiskView();
    ~TDiskView();
    TDiskView(const TDiskView &) = delete;
    TDiskView &operator=(const TDiskView &) = delete;

    void Init(TTreeEx *tree, QTableWidget *grid, int32_t dateFormat, bool listReparsePoints,
              TDiskViewEnvironment env = TDiskViewEnvironment());
    void Free();
    void ClearRootNodes();
    void SetListOptions(int32_t dateFormat, bool listReparsePoints);
    void CreateRootTeDirs();
    void SetRootCaptions();
    // The rebuild command: empty the tree and build the roots again.
    void Rebuild(int32_t dateFormat);
    int32_t FillNodeChildren(TTreeExNode *node, bool expanding, bool selecting);
    int32_t FillFolderNode(TTreeExNode *node, bool addSubFolders, bool fillGrid);
    int32_t FillDeviceFolderNode(TTreeExNode *node, bool addSubFolders, bool fillGrid);
    void ShowFileList(const QStringList &list);
    void ShowSearchFilesList();
    void ShowCompareFilesList();
    // The hand-built lists: sorted without regard to case, each path (exact text) once.
    void AddToSearchList(const QString &path);
    void AddToCompareList(const QString &path);
    // Empties the list of the node (Search for files or Compare files) and, when the node is
    // shown, the file grid.
    void ClearFilesList(TTreeExNode *node);
    // True while a network discovery runs.
    bool DiscoveryRunning() const;

    int32_t Libraries();
    int32_t LocalDisks();
    int32_t DevicePortable();
    bool ExpandNetworkNode();
    bool NetworkDiscovery(bool askedByUser);
    void RefreshNetworkServers();
    bool SyncServerNodes();
    TTreeExNode *AddServerNode(const QString &hostName);
    // The server node of a host name, without regard to case (host names are not
    // case-sensitive); null when there is none.
    TTreeExNode *FindServerNode(const QString &hostName) const;
    int32_t ShareEnum(TTreeExNode *server);

    void RefreshSubfolders(TTreeExNode *node);
    void AddNewSubfolders(TTreeExNode *node);
    void RemoveVanishedSubfolders(TTreeExNode *node);

    // The main window's handler of the tree's events (the tree's callback).
    void OnTreeEvent(TTreeExNode *node, int event);

    TDiskWatchers &Watchers() { return *watchers_; }
    TWpd *PortableDevices() const { return wpd_.get(); }
    const QStringList &SearchList() const { return searchList_; }
    const QStringList &CompareList() const { return compareList_; }

    TTreeExNode *Root = nullptr, *ThisPc = nullptr, *Network = nullptr, *QuickAccess = nullptr,
                *ExternalDevices = nullptr, *Desktop = nullptr, *Documents = nullptr,
                *Pictures = nullptr, *Movies = nullptr, *Music = nullptr, *Downloads = nullptr,
                *SearchFiles = nullptr, *CompareFiles = nullptr;

private:
    // The text ids of the places named by a text (the home, the system disk), by their paths.
    QHash<QString, int> placeCaptions_;
    void FillGrid(const std::vector<std::array<QString, 3>> &rows);
    bool Below(const TTreeExNode *node, const TTreeExNode *ancestor) const;
    bool IsDriveRoot(const TTreeExNode *node) const;
    bool KeepSubFolder(const TTreeExNode *node, const QString &folder, const QString &name,
                       bool hidden, bool isLink) const;
    void OnWatcherSignal(void *node, int32_t kind);
    // The node's watcher pair, made on first use.
    TNodeWatchers *WatcherPair(TTreeExNode *node);
    void CloseWatchers(TTreeExNode *node, uint8_t flags);

    TTreeEx *tree_ = nullptr;
    QTableWidget *grid_ = nullptr;
    int32_t dateFormat_ = 0;
    bool listReparsePoints_ = true;
    TDiskViewEnvironment env_;
    std::unique_ptr<TWpd> wpd_;
    std::unique_ptr<TDiskWatchers> watchers_;
    QStringList searchList_, compareList_;
    // The node whose files the grid shows (its files watcher is armed), or null.
    TTreeExNode *shown_ = nullptr;
};

// The size text of the file grid ("512 B", "13 KB", "0 KB").
QString GridSizeText(int64_t size);
// The date text of the file grid (local date, order 0 d/m/y, 1 y/m/d, 2 m/d/y).
QString GridDateText(uint64_t fileTime, int32_t order);
