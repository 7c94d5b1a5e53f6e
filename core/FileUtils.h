// File facts, folder listings, folder sizes and simple copies for the whole program: the crash
// guard, the database and the log (facts of their files), the start-up (listings, clean-up),
// file identification, the file jobs and the scan items' cache copies. Results are Windows
// error codes (0 success). Listings never follow a symbolic link to a folder.
#pragma once

#include "platform/SystemTime.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// The attribute facts of a file (WIN32_FILE_ATTRIBUTE_DATA).
struct WIN32_FILE_ATTRIBUTE_DATA {
    uint32_t dwFileAttributes = 0;
    platform::FILETIME ftCreationTime;
    platform::FILETIME ftLastAccessTime;
    platform::FILETIME ftLastWriteTime;
    uint32_t nFileSizeHigh = 0;
    uint32_t nFileSizeLow = 0;
};

// The facts of an open file (BY_HANDLE_FILE_INFORMATION): the volume serial number is the
// device number, the file index the inode number.
struct BY_HANDLE_FILE_INFORMATION {
    uint32_t dwFileAttributes = 0;
    platform::FILETIME ftCreationTime;
    platform::FILETIME ftLastAccessTime;
    platform::FILETIME ftLastWriteTime;
    uint32_t dwVolumeSerialNumber = 0;
    uint32_t nFileSizeHigh = 0;
    uint32_t nFileSizeLow = 0;
    uint32_t nNumberOfLinks = 0;
    uint32_t nFileIndexHigh = 0;
    uint32_t nFileIndexLow = 0;
};

// One folder entry (WIN32_FIND_DATAW); the name holds at most 260 UTF-16 units.
struct WIN32_FIND_DATAW {
    uint32_t dwFileAttributes = 0;
    platform::FILETIME ftCreationTime;
    platform::FILETIME ftLastAccessTime;
    platform::FILETIME ftLastWriteTime;
    uint32_t nFileSizeHigh = 0;
    uint32_t nFileSizeLow = 0;
    uint32_t dwReserved0 = 0;
    uint32_t dwReserved1 = 0;
    QString cFileName;
    QString cAlternateFileName;
};

constexpr int kMaxFindName = 260;

// The file's size, or -1 on failure (error gets the code: 2 missing, 3 folder missing). Handle
// facts need a file: asking them of a folder fails with 5.
int64_t GetFileInfo(const QString &path, WIN32_FILE_ATTRIBUTE_DATA *facts = nullptr,
                    BY_HANDLE_FILE_INFORMATION *handleFacts = nullptr,
                    platform::FILETIME *creation = nullptr, platform::FILETIME *lastWrite = nullptr,
                    platform::FILETIME *lastAccess = nullptr, uint32_t *error = nullptr);

// Lists dir: files and folders as dir + "/" + name, recursing depth levels (negative: no limit,
// 0: this folder only). The mask (FindFirstFile style, "*.*" matches every name) applies to
// folders too. A folder whose full path is in excluded (sorted) is listed but not entered.
// Symbolic links to folders are neither listed nor entered; a link to a file is a file.
void ListDirContent(const QString &dir, QStringList *files, QStringList *folders, int depth,
                    const QString &mask = QStringLiteral("*"),
                    const QStringList *excluded = nullptr);

uint64_t GetDirSize(const QString &dir, bool recursive);
QString ExistingParentDir(const QString &path);
QString ExtractParentDir(const QString &path, int count);
// Extends every line (a path) by separator + its size, or separator + "Error=" + the code.
void FilesReport(QStringList &lines, const QString &separator);
void InitFindData(WIN32_FIND_DATAW &out, const WIN32_FILE_ATTRIBUTE_DATA &facts,
                  const QString &name = QString());
// Null times stay unchanged; a creation time cannot be set on Linux and is ignored.
uint32_t SetFileTimes(const QString &path, const platform::FILETIME *creation,
                      const platform::FILETIME *lastAccess, const platform::FILETIME *lastWrite);
bool IsDirEmptyOrMissing(const QString &dir);
// base + " (n)" + extension for n = 2, 3, ... until no file (or link) of that name exists.
QString UniqueFileName(const QString &path, bool fullPath);
uint32_t ForceDirectoriesErr(const QString &dir);
// Copies source to target, creating target's folder when it is missing. With failIfExists an
// existing target gives 183; without it the target is replaced only by a complete copy.
uint32_t CopyFileForce(const QString &source, const QString &target, bool failIfExists);
