/*
 * Builds the disk list from the drives mounted now and reports whether any location's disk moves a
 * head.
 */
#include "scan/identify/SeekingDisks.h"

#include "startup/SysInfo.h"

namespace identify {

bool AnyOnSeekingDisk(const std::vector<TScanPath> &locations) {
    if (locations.empty()) return false;
    TDiskList disks;
    for (const QString &drive : GetLogicalDriveList()) AddLocalDisks(disks, TDriveInfo(drive, false));
    for (const TScanPath &location : locations) {
        const int32_t index = disks.IndexOfPath(location.Path);
        // A location on no listed disk (index below 0) counts as not seeking.
        if (index >= 0 && IsSeekingDisk(disks.GetItem(index))) return true;
    }
    return false;
}

} // namespace identify
