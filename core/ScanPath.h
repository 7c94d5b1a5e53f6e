// One location to scan: a path (no trailing separator) and whether its sub-folders are scanned
// too. The location tree produces them for its checked nodes, profiles store them, the
// identification dialog owns the list of a scan, and the folder walk makes one per sub-folder.
#pragma once

#include <QString>

struct TScanPath {
    QString Path;
    bool WithSubFolders = false;
    bool operator==(const TScanPath &) const = default;
};
