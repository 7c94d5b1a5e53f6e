// Deleting files and folder trees, permanently or into the Trash, for the file jobs, the
// start-up clean-ups, the cache purge and the temporary folders; and the protected-folder test
// that keeps the program's own clean-up and file identification away from system folders.
// No deletion follows a symbolic link or leaves the tree it was given: walks hold each folder
// open and reach children relative to it without following links; a link is removed, never
// entered. Results are Windows error codes (0 success) unless said otherwise.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// mode 0: path equals folder; 1: equal or inside; 2: strictly inside. Inside means folder
// followed by the separator. An empty folder equals only an empty path and holds every path
// that begins with the separator.
bool CompareTextMode(const QString &folder, const QString &path, int mode, bool caseSensitive);

// True for system folders (/bin, /boot, /dev, /etc, /lib*, /proc, /run, /sbin, /sys, /usr,
// /opt, /var but not /var/tmp, the root itself), other users' homes, /root and the users root
// (/home), and the user's own settings and data folders ($XDG_CONFIG_HOME, $XDG_DATA_HOME).
// The temporary folders and the rest of the own home are not protected.
bool IsProtectedSystemPath(const QString &path);

// True for folders no tree deletion may remove whatever the caller asks: the root, the system
// folders, the own home and its parents, other users' homes, the XDG base folders and the
// temporary folder themselves, and mount points. Judged on the real location of the folder
// (links in the parent path resolved on the exact bytes of the names); a path whose parent cannot
// be resolved is forbidden.
bool IsDeletionForbidden(const QString &path);

bool IsUncPath(const QString &path);
uint32_t DeleteFileLong(const QString &path);
// Removes an empty folder, or a symbolic link standing for one.
uint32_t RemoveDirLong(const QString &path);
// Up to retryCount more tries after the first, each after retryCount * pauseMs milliseconds.
uint32_t DeleteFileRetry(const QString &path, int retryCount, int pauseMs);

constexpr int FOF_SILENT = 0x4;
constexpr int FOF_NOCONFIRMATION = 0x10;
constexpr int FOF_ALLOWUNDO = 0x40;

// Deletes the listed paths, into the Trash with toTrash. Every path that was not deleted or
// trashed goes to notDeleted (when given) and is logged; the result is 0 only when every path
// was handled, else the code of the first failure. A file that cannot be trashed stays.
uint32_t ShellDeleteFiles(const QStringList &paths, bool toTrash, int flags,
                          QStringList *notDeleted = nullptr);

// Deletes the folder tree dir. With toTrash its files go to the Trash one folder level at a time
// and the emptied folders are removed. A folder that is itself a symbolic link is unlinked, its
// target untouched; a link inside is removed, never entered; another file system mounted inside
// stops the deletion (5). A forbidden folder (IsDeletionForbidden) gives 5 and nothing happens.
// 3 when dir does not exist. Stops at the first failure.
uint32_t DeleteDir(const QString &dir, bool toTrash);

// Deletes the files of dir (with deleteFiles) and its sub-folders (with subFolders). Goes on
// after a failure, logs each, and returns true when something failed.
bool DeleteDirContent(const QString &dir, bool subFolders, bool deleteFiles);

// Deletes the files of dir whose size is below (smaller) or above sizeLimit, or else whose
// last-write time is before (older) or after dateLimit; with recursive also in sub-folders.
// Symbolic links are neither deleted nor entered. True when something failed.
bool DeleteFilesFromDir(const QString &dir, int64_t sizeLimit, uint64_t dateLimit, bool smaller,
                        bool older, bool recursive);

// Removes the empty folders below dir (dir itself stays); protected folders are skipped unless
// alsoProtected; symbolic links are skipped. The number removed, or -1 on a failure.
int32_t RemoveEmptyDirs(const QString &dir, bool alsoProtected);
