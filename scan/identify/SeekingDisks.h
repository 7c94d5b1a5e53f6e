// Which locations lie on a disk that moves a head (a hard disk, an optical disc), for the walk's
// thread budget: on such a disk the identification walks with a few threads when the folders
// come off the disk itself (see TDevicePathsTh::Seeking).
#pragma once

#include "core/ScanPath.h"

#include <vector>

namespace identify {

// True when at least one of the locations lies on a local disk that moves a head, by the
// program's disk list built from the mounted drives now.
bool AnyOnSeekingDisk(const std::vector<TScanPath> &locations);

} // namespace identify
