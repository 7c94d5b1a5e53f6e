// Folder watchers of the location tree: while a folder node is expanded its sub-folders are
// followed, while it is selected its files are. Each watcher is an inotify watch (see
// platform/DirWatch.h) registered with one TWaitForObjects thread; a change reaches the owner's
// signal function on the UI thread with the watched node, which then lists the folder again.
//
// The node is opaque here (the tree's node); a report whose watcher has been closed in the
// meantime, or whose descriptor now belongs to another node, is dropped, so a deleted node is
// never touched.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <map>

#include "core/WaitForObjects.h"

enum eDirWatcherKind : int32_t { dwkFiles = 0, dwkSubFolders = 1 };

struct TDirWatcher {
    int32_t Kind = dwkFiles;
    int Fd = -1;
    void *Node = nullptr;
    QString Path;
};

// The watcher pair of a tree node.
struct TNodeWatchers {
    TDirWatcher *SubFolders = nullptr;
    TDirWatcher *Files = nullptr;
};

class TDiskWatchers {
public:
    // Called on the UI thread for a change that concerns the watcher's kind.
    using TSignal = std::function<void(void *node, int32_t kind)>;
    explicit TDiskWatchers(TSignal onSignal);
    ~TDiskWatchers();
    TDiskWatchers(const TDiskWatchers &) = delete;
    TDiskWatchers &operator=(const TDiskWatchers &) = delete;

    // Null on any failure (logged, file "DiskWatcher"), also when 62 watchers exist.
    TDirWatcher *CreateWatcher(const QString &path, int32_t kind, void *node);
    void CloseWatcher(TDirWatcher *watcher);
    // Stores a new watcher in a slot, closing the one it held: no watcher is left registered
    // without a slot that owns it.
    void SetWatcher(TDirWatcher *&slot, TDirWatcher *watcher);
    // flags bit 0 (1): the sub-folder watcher; bit 1 (2): the files watcher.
    void CloseNodeWatchers(TNodeWatchers *pair, uint8_t flags);
    // Closes both watchers and frees the pair.
    void RemoveNodeWatchers(TNodeWatchers *&pair);
    void StopWatching();
    int WatcherCount() const { return int(live_.size()); }

    static constexpr int kMaxWatchers = 62;

private:
    void OnWatcherSignalled(int fd, void *node);
    bool EnsureWaiter();
    TSignal onSignal_;
    // Owned here alone: the waiter never frees itself under this pointer, also when its thread
    // ended on a failed wait (then the next new watcher starts a fresh one).
    TWaitForObjects::TOwned wait_;
    std::map<int, TDirWatcher *> live_;
};
