// The top-level places of the location tree, without widgets: the drives of This PC (mount
// points of the mount table with their kinds), the library folders of Quick access (the XDG
// user folders), and the cloud folders (thirteen rows kept in the settings store under
// "Cloud\000".."012", each a name and a folder that may hold "<UserAccount>").
#pragma once

#include "platform/Paths.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Node kinds of the places (the location tree's eTreeExNodeKind values).
enum ePlaceKind : int32_t {
    pkDriveSystem = 3,
    pkDriveFixed = 4,
    pkDriveRemovable = 5,
    pkDriveRemote = 6,
    pkDriveCdRom = 7,
    pkFolder = 8,
    pkDocuments = 12,
    pkPictures = 13,
    pkMovies = 14,
    pkMusic = 15,
    pkDownloads = 16,
    pkDesktop = 17,
};

struct TPlace {
    int32_t Kind = 0;
    QString Caption;
    QString Path;
    // Interface text id of the caption in the user's language (the home, the system disk; %0%
    // stands for the path), 0 when Caption is the name to show.
    int32_t CaptionId = 0;
};

// ---- Drives ----

struct TDriveFacts {
    std::function<bool(const platform::MountEntry &)> Removable; // default: sysfs "removable"
    std::function<bool(const QString &)> Readable;               // default: a readable folder
};
// The drives of a mount table in table order: kind 3 for the volume holding "/", 6 for a
// network file system, 7 for an optical disc (iso9660, udf, /dev/sr*), 5 for a removable disk,
// 4 otherwise. An unreadable drive is left out unless optical. Logs the "LocalDisks" steps.
std::vector<TPlace> LocalDisks(const QList<platform::MountEntry> &mounts,
                               const TDriveFacts &facts = TDriveFacts());
// The same over /proc/self/mountinfo.
std::vector<TPlace> LocalDisks();

// ---- Libraries ----

// The home folder (caption text 11036), then the user's folders that exist, each by its own name
// (the desktop made them in the user's language): Desktop, Documents, Pictures, Videos, Music,
// Downloads, Templates and Public as $XDG_CONFIG_HOME/user-dirs.dirs names them, else the
// usual English names in the home. A folder that is the home itself, or is named twice, is left
// out; so is every folder when there is no home folder.
std::vector<TPlace> Libraries();

// ---- Cloud folders ----

struct TCloudProvider {
    int32_t Kind;
    QString Name;
    QString DefaultPath;
};
constexpr int kCloudRows = 13;
const std::vector<TCloudProvider> &CloudProviders();
// "<registry root>\Cloud\NNN".
QString GetCloudFolderKey(int row);
// Whether the row's key exists; when it does, name and path receive its values.
bool ReadCloudFolder(int row, QString &name, QString &path);
void WriteCloudFolder(int row, const QString &name, const QString &path);
// The row's texts: stored ones, else the provider's defaults.
void LoadCloudRow(int row, QString &name, QString &path);
// Every "<UserAccount>" (exact case) replaced by the profile folder's name.
QString ExpandUserAccount(const QString &text);
// The rows that become tree nodes: name and expanded path not empty, the folder exists. A row
// whose volume-name check fails (a bare "X:" path only) is skipped alone; the later rows go on.
std::vector<TPlace> CloudPlaces(const std::vector<std::pair<QString, QString>> &rows,
                                bool checkVolumeName);
// The same from the settings store.
std::vector<TPlace> CloudPlaces(bool checkVolumeName);
