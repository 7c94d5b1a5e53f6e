// The program's folders and files: the working folder that holds the log, the signature database,
// the themes and the unpacked packages; the temporary and cache folders; the install folder with
// the packages; the maintenance start file. Every function returns a new text and touches nothing
// on disk, except CreateHexSubfolders. No path ends with a separator: callers add "/" before a name.
//
// Linux places (per user): working folder $XDG_DATA_HOME/Quellbrook, temporary folder
// <working>/Temp, cache folder $XDG_CACHE_HOME/Quellbrook, start file /etc/qbk.ini.
// Version-dependent data lives below <working>/Exe/13.003, so a new version finds it empty.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <set>
#include <utility>

// The version folder name of the data that depends on the program's version.
inline constexpr char kVersionFolderName[] = "13.003";

// $XDG_DATA_HOME (default ~/.local/share) + "/" + the program's stored name parts, with trailing
// blanks and control characters removed. Built on first use and cached for the process.
QString GetWorkingFolder();
// The folder of the program's executable.
QString GetInstallFolder();
// The temporary folder (working + "/Temp"); with a name, that name inside it. The folder part
// is cached.
QString GetTempFolder(const QString &name = QString());
// working + "/Storage", cached.
QString GetStorageFolder();
// The cache folder; with a name ("THUMB", "THUMB/Image"), that name inside it.
QString GetCacheFolder(const QString &name = QString());
// working + "/Exe/13.003" and the package folders below it.
QString GetVersionFolder();
QString GetMisc1Folder();
QString GetMisc2Folder();
QString GetThemesFolder();
// The folder of the unpacked media libraries (working + "/Exe/13.003/Extra/x32/w7+").
QString GetExtraLibFolder();
// Files beside the program.
QString Get7zExePath();
QString GetMisc0LibPath();
QString GetMisc1LibPath();
// The stamp file the install step writes beside the installed program; a build tree has none.
// The 7-Zip program: a copy in the install folder's "Zip" folder when there is one, else "7zz"
// from the system.
QString GetInstallStampPath();

// The maintenance start file, "/etc/qbk.ini". Only an administrator can write there; there is no
// fallback to a relative or user-writable place. Empty when the test hook names no folder.
QString GetStartFilePath();
// Six upper-case hexadecimal digits: the start of the MD5 digest of a salt stored in the program.
QString GetStartFileSectionName();

// Creates folder/00 .. folder/FF (digits 2) or folder/0 .. folder/F (digits 1), with missing
// parents. True when at least one could not be created; the others are still made.
bool CreateHexSubfolders(const QString &folder, int digits);
// True for the working folder itself (exact text) or a Trash folder: folder walks skip them.
bool IsWorkingOrRecycleFolder(const QString &path);
// The folder of the settings file (TRegistryStore::DefaultFilePath without its name).
QString GetConfigFolder();
// The storage folder the Parameters page saved in the settings ("Controls", "Trash"); empty
// when none was saved (the page then shows GetStorageFolder).
QString GetStorageFolderSetting();

// The program's own folders: the working (data) folder, the folder of the settings file, the
// cache folder, the storage folder saved in the settings, and the extra folders given (the
// storage folder the Parameters page shows now). They hold the program's files, never the
// user's: a scan never walks them, and a file job never counts a file in them as a copy that
// keeps a content. Each is known by its text, its real place (links resolved) and its identity
// on disk, so it is recognised under whatever name reaches it (an XDG variable, a link, a bind
// mount). A folder that is the root, the home or a folder above the home is left out (a stray
// setting must not hide the user's files). Reads the disk and the settings when made.
class TOwnFolders {
public:
    explicit TOwnFolders(const QStringList &extra = {});
    // The folder with this identity (of the opened folder) is one of them.
    bool IsOwn(uint64_t device, uint64_t inode) const { return ids_.count({device, inode}) != 0; }
    // The path is one of them or lies below one, by its text or its real place.
    bool Holds(const QString &path) const;
    // The folders' texts as given and as resolved, without a trailing separator.
    const QStringList &Texts() const { return texts_; }

private:
    void Add(const QString &folder);
    bool HoldsText(const QString &path) const;
    QStringList texts_;
    std::set<std::pair<uint64_t, uint64_t>> ids_;
};

// The desktop's thumbnail cache files ($XDG_CACHE_HOME/thumbnails/*/*.png) for the log: empty when
// there is none, else "Thumbnails cache location:" + folder + CR LF and one line per file with
// "\tDate=" dd/mm/yyyy hh:mm:ss (UTC) and "\tFilesize=" bytes. Lists at most 200 files.
QString ListThumbCacheFiles();

// ---- Test hooks ----
// Called only by tests (and by the test build of the program, which the whole-process tests
// start); the program itself never does, so nothing a user sets reaches them. Only an absolute
// path counts; an empty or relative text goes back to the default.
//   start file folder: the folder searched for qbk.ini instead of /etc
//   install stamp: the file that stands for the install stamp
void SetStartFileFolderForTests(const QString &folder);
void SetInstallStampForTests(const QString &path);
// Forgets the cached folder texts (after a test changed the XDG variables).
void ResetFolderCachesForTests();
