// One location to scan as the folder tree lists it and profiles store it: a path and whether
// everything below it is scanned too. A list of them is a plain value list.
#pragma once

#include "core/ScanPath.h"

#include <QList>
#include <QString>

inline TScanPath NewScanPathEntry(const QString &path, bool withSubFolders) {
    return TScanPath{path, withSubFolders};
}
