// Scan profiles in the settings store, without any widget: the key "Profiles" under the program's
// root holds the string "DefaultProfile" and one sub-key per profile, named by the profile.
//
// A profile's sub-key holds the scan mode, the three media-kind buttons, the sensitivity index and
// the one-item-groups filter as DWORDs ("ScanMode", "sbImages", "sbVideos", "sbAudios",
// "tbSensibility", "DisplayGroupsWith1Item"), the checked locations as the string
// "LoadPathsList", the DWORD "LoadDirs" (whether loading also restores the locations) and one
// value per criterion or filter control (written by the window's controls mirror).
//
// "LoadPathsList": one line per location, a sign, the path and CR LF (the last line too); the
// sign is '>' for a location with its sub-folders and '|' for the folder's own files only.
//
// Both the main window's profile commands and "qbtool profile" write through these functions, so
// a profile saved from the shell is the profile the window would have saved.
#pragma once

#include "core/ScanPath.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace profiles {

// "<root>\Profiles" and "<root>\Profiles\<name>" (paths below HKEY_CURRENT_USER).
QString ProfilesKeyPath();
QString ProfileKeyPath(const QString &name);

// The name of the profile made when none exists.
inline const QString kFirstProfileName = QStringLiteral("Profile 0");

// The locations as "LoadPathsList" text, and back. Reading ends a line at CR LF, a lone CR or a
// lone LF; a final line break adds no empty line; '>' first means with sub-folders, any other
// first character the folder's own files; an empty line gives no location.
QString FormatLoadPathsList(const QList<TScanPath> &paths);
QList<TScanPath> ParseLoadPathsList(const QString &text);

// The sub-key names of "Profiles" (the key is created when missing), in the list order: the
// locale's order, ignoring letter case.
QStringList GetProfileNames();
QString GetFirstProfileName();
// "DefaultProfile" ("" when missing). With check set, a name that no profile has (compared
// without letter case) gives the first profile's name instead.
QString GetDefaultProfileName(bool check);
void SetDefaultProfile(const QString &name);
// True when a profile has exactly this name, letter case included.
bool ProfileExists(const QString &name);
// Deletes the profile's key with everything below it. True when the deletion FAILED.
bool DeleteProfileKey(const QString &name);

// The values of a profile that are not control values.
struct TProfileCore {
    int ScanMode = 0; // 0 identical content, 1 similar media, 2 media without their content
    bool Images = false, Videos = false, Audios = false;
    int Sensibility = 3; // slider index, 0 (top) .. 6 (bottom)
    bool DisplayGroupsWith1Item = false;
    QList<TScanPath> Paths;
    bool operator==(const TProfileCore &) const = default;
};

// Writes the six DWORDs and "LoadPathsList" into the profile's key (created when missing); other
// values of the key keep what they held. An empty name writes nothing. Throws
// platform::ERegistryException when the store refuses.
void WriteProfileCore(const QString &name, const TProfileCore &core);
// Reads them back; nothing when the key, a value, or a value of the right type is missing. The
// locations are read only when loadDirs is given and the profile's "LoadDirs" is not 0
// (*loadDirs tells which).
std::optional<TProfileCore> ReadProfileCore(const QString &name, bool *loadDirs = nullptr);
// Every value of a profile read on its own: a value that is missing or of another type stays
// empty and is named in Missing; nothing when the profile's key is missing. The locations are
// read only when "LoadDirs" is there and not 0.
struct TProfileValues {
    std::optional<int> ScanMode, Sensibility;
    std::optional<bool> Images, Videos, Audios, DisplayGroupsWith1Item, LoadDirs;
    std::optional<QList<TScanPath>> Paths;
    QStringList Missing;
};
std::optional<TProfileValues> ReadProfileValues(const QString &name);
// "LoadDirs" of the profile's key (created when missing).
void WriteLoadDirs(const QString &name, bool loadDirs);
// The stored "LoadDirs"; nothing when the key or the value is missing or not a DWORD.
std::optional<bool> ReadLoadDirs(const QString &name);

// Menu captions: the name, and for the first ten items "   [Ctrl+N]" with N the index.
QString ProfileCaption(const QString &name, int index);
// The name of a caption: the text before "[Ctrl+" without trailing blanks, or the caption.
QString StripProfileShortcut(const QString &caption);

// The profiles dialog's rules, as plain verdicts (the message text ids they show).
enum class TProfileVerdict {
    Go,                // do it (Create: save; Delete: ask 12030 first)
    AlreadyExists,     // 12016 "This profile already exists."
    DoesNotExist,      // 12028 "This profile does not exist."
    LastOneRemains,    // 12034 "At least one profile must remain."
    EmptyName,         // nothing to do: a profile needs a name
    BadName,           // 15000 "Error": a "\\" or "/" would make it a path of keys
};
TProfileVerdict CreateVerdict(const QString &name);
// listCount: the names in the dialog's list.
TProfileVerdict DeleteVerdict(const QString &name, int listCount);
TProfileVerdict UpdateVerdict(const QString &newName);
int VerdictTextId(TProfileVerdict verdict);

// Deletes a profile as the dialog does after the user's Yes: the key goes, and when it was the
// stored default the first remaining profile becomes the default. True when deleted.
bool DeleteProfile(const QString &name);

} // namespace profiles
