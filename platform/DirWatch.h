// Folder-change watches for the location tree: one inotify descriptor per watched folder,
// watching the folder itself (not its sub-tree) for names created, deleted or moved, and for
// the folder's own removal. The descriptor becomes readable on a change, so a handle waiter can
// poll it beside other descriptors; draining it re-arms the watch.
#pragma once

#include <QString>

#include <cstdint>

namespace platform {

// What a drained watch saw.
struct DirWatchEvents {
    bool folders = false; // a sub-folder appeared, vanished or was renamed
    bool files = false;   // a file (anything but a folder) did
    bool self = false;    // the watched folder itself was deleted or moved
};

// A watch on path; -1 with a Windows error code on failure.
int OpenDirWatch(const QString &path, uint32_t *error);
// Reads every pending event without blocking and tells what they were about.
DirWatchEvents DrainDirWatch(int fd);
void CloseDirWatch(int fd);

} // namespace platform
