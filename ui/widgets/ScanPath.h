// One location to scan as the folder tree lists it and profiles store it: a path and whether
// everything below it is scanned too. A list of them is a plain value list.
#pragma once

#include <QList>
#include <QString>

struct TScanPath {
    QString Path;
    bool WithSubFolders = false;
    bool operator==(const TScanPath &) const = default;
};

inline TScanPath NewScanPathEntry(const QString &path, bool withSubFolders) {
    return TScanPath{path, withSubFolders};
}
