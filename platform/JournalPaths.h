// The path forms of the journal's records and of the places its clean-up acts on, as bytes:
// shared by the journal and the steps that record themselves in it.
#pragma once

#include <QByteArray>

#include <sys/stat.h>

namespace platform::journalpaths {

inline QByteArray BaseName(const QByteArray &path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

inline QByteArray ParentOf(const QByteArray &path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// A folder itself, not a link to one.
inline bool IsRealFolder(const QByteArray &path) {
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An absolute path without empty, "." or ".." components: the form the program records.
inline bool IsCleanPath(const QByteArray &path) {
    if (!path.startsWith('/') || path.size() < 2 || path.endsWith('/') || path.contains('\0'))
        return false;
    for (const QByteArray &part : path.mid(1).split('/'))
        if (part.isEmpty() || part == "." || part == "..") return false;
    return true;
}

} // namespace platform::journalpaths
