// The freedesktop Trash, over exact file-name bytes: $XDG_DATA_HOME/Trash for the file system
// of the user's data folder, $topdir/.Trash/$uid (a shared sticky .Trash) or $topdir/.Trash-$uid
// on other file systems, each with files/ and info/<name>.trashinfo holding the percent-encoded
// original bytes, so trash-restore and the desktop's file manager put the file back.
// A move into the Trash never replaces anything and never leaves its file system; a file that
// cannot be trashed stays where it was and is reported, never deleted instead.
#pragma once

#include "platform/FileStamp.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace platform {

class DirHandle;

// A file a job compared before it trashes it: the move checks the name against Compared (every
// fact, the change time too) just before it, and the entry in the Trash's files/ (device, inode,
// size, modification time) and KeptUnchanged, when given, just after. A file that is not the
// compared one goes back to its place and its .trashinfo goes: the call gives
// kChangedSinceCompared. When its place was taken meanwhile, it stays in the Trash (trashedPath
// set), listed for the next start, with that code too.
struct TTrashCheck {
    TFileStamp Compared;
    std::function<bool()> KeptUnchanged;
};

// Moves one file, link or folder to the Trash with its .trashinfo. 0, or 2/3 when the path is
// missing, else the Windows code of the failure (5 when no Trash can take it). trashedPath
// receives the file's place in the Trash.
uint32_t MoveToTrash(const QString &path, QString *trashedPath = nullptr,
                     const TTrashCheck *check = nullptr);
// The same for an entry of an open folder: the entry is reached through the folder handle, never
// through a path that a link could redirect.
uint32_t MoveToTrashAt(const DirHandle &dir, const QString &name, QString *trashedPath = nullptr,
                       const TTrashCheck *check = nullptr);

// $XDG_DATA_HOME/Trash (default ~/.local/share/Trash).
QString HomeTrashFolder();

// The folder that holds the home Trash ($XDG_DATA_HOME).
QString HomeTrashParent();

// The name of a top-level Trash folder on a mounted file system: ".Trash-<uid>" of any user, or
// ".Trash" (the shared one with per-user sub-folders).
bool IsTopTrashName(const QString &name);

// Whether folder (an absolute path) is a Trash this user's files go to, compared by real paths:
// the home Trash (HomeTrashFolder), or the Trash of a mounted file system at its top folder,
// $topdir/.Trash/$uid where $topdir/.Trash is a sticky folder and not a link, or
// $topdir/.Trash-$uid, $uid being this user's. A folder only named like one is not.
bool IsUserTrashFolder(const QByteArray &folder);

// The .trashinfo form of a path's bytes: every byte outside A-Z a-z 0-9 - _ . ~ / as %XX.
QByteArray TrashInfoPathText(const QByteArray &pathBytes);

} // namespace platform
