// The freedesktop Trash: $XDG_DATA_HOME/Trash for the home file system, $topdir/.Trash-$uid
// (or $topdir/.Trash/$uid) on other file systems, each with files/ and info/*.trashinfo.
// A file that cannot be trashed is reported, never deleted instead.
#pragma once

#include <QString>

#include <cstdint>

namespace platform {

// Moves one file, link or folder to the Trash with its .trashinfo. 0, or 2/3 when the path is
// missing, else the Windows code of the failure (5 when the Trash refused it).
uint32_t MoveToTrash(const QString &path, QString *trashedPath = nullptr);

// $XDG_DATA_HOME/Trash (default ~/.local/share/Trash).
QString HomeTrashFolder();

// The folder that holds the home Trash ($XDG_DATA_HOME).
QString HomeTrashParent();

// The name of a top-level Trash folder on a mounted file system: ".Trash-<uid>" of any user, or
// ".Trash" (the shared one with per-user sub-folders).
bool IsTopTrashName(const QString &name);

} // namespace platform
