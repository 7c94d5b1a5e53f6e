// Installing the program's packages at start-up. Each package beside the program ("Lang_x32.lib",
// "Misc1.lib", "Themes.lib", "ProgressCell.lib") is a 7-Zip archive with the package password,
// combined byte by byte with the package key (PackageKey.h). A package is unpacked with 7zz into
// its version folder below the working folder when that folder is missing or empty.
//
// An extraction goes into a staging folder beside the target and is renamed into place only when
// 7zz has finished with success, so a failed or interrupted one leaves no half-filled target and
// is tried again at the next start. 7zz runs with a time limit; a 7zz that cannot be started is
// a failure. The codec packages of other systems (FFmpeg, HEIF) are not needed: those libraries
// come from the system.
#pragma once

#include "startup/Lang.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// Where the packages come from and go to. The start-up fills it from the program's folders;
// tests and qbtool name their own.
struct TPackageFolders {
    QString InstallFolder; // the folder holding the package files (the program's folder)
    QString WorkingFolder; // the version folders are below it: Exe/13.003/...
    QString TempFolder;    // the deciphered copy of a package lives here while 7zz runs
    QString SevenZip = QStringLiteral("7zz"); // a path, or a name looked up on PATH
    int TimeoutMs = 10 * 60 * 1000;           // limit of one 7zz run

    QString VersionFolder() const { return WorkingFolder + QStringLiteral("/Exe/13.003"); }
    QString LangFolder() const { return GetLangFolder(WorkingFolder); }
    QString Misc1Folder() const { return VersionFolder() + QStringLiteral("/Misc1"); }
    QString ThemesFolder() const { return VersionFolder() + QStringLiteral("/Themes"); }
    QString ProgressCellFolder() const { return ThemesFolder() + QStringLiteral("/ProgressCell"); }
    QString LangLibPath() const { return GetLangLibPath(InstallFolder); }
    QString Misc1LibPath() const { return InstallFolder + QStringLiteral("/Misc1.lib"); }
    QString ThemesLibPath() const { return InstallFolder + QStringLiteral("/Themes.lib"); }
    QString ProgressCellLibPath() const {
        return InstallFolder + QStringLiteral("/ProgressCell.lib");
    }
};

// Exit codes InstallLib logs for a 7zz that did not run to its end.
constexpr int k7zNotFound = -1;
constexpr int k7zNotExecutable = -2;
constexpr int k7zStartFailed = -3; // also: the staging folder could not be made
constexpr int k7zTimedOut = -4;
constexpr int k7zSignalled = -5;
// Exit code logged when the archive names a member that would leave the target folder.
constexpr int k7zUnsafeMember = -6;

// The package key as bytes and the password.
QByteArray PackageKey();
QString PackagePassword();

// Unpacks one package into target (created with its parents). command is "x" (with folders) or
// "e" (without); members a blank-separated list of names or masks (empty: all). Returns 0 on
// success, 1 on failure (logged with the file "LibSpec", the method "InstallLib"). reason, when
// given, receives the system's code of a failure when one is known (a folder that cannot be
// made, a copy that fails, a full or read-only disk under the target), else 0.
int InstallLib(const QString &source, const QString &target, const QByteArray &key,
               const QString &password, const QString &members, const QString &command,
               const QString &extraSwitches, const TPackageFolders &folders,
               uint32_t *reason = nullptr);

// Start-up step: unpacks the Lang, Misc1 and Themes packages whose folder is missing or empty.
// True when the start must stop (a package failed: its failure text, with the system's reason
// when one is known, was shown and logged).
bool InstallLibs(const TPackageFolders &folders, const TShowMessage &showMessage = {});
// The themes' progress animation, installed when its folder is missing or empty; 0 or 1.
int InstallProgressCellLib(const TPackageFolders &folders);

// Start-up step: true when 7zz or a package file is missing ("Missing file:" shown and logged).
bool CheckInstallRequiredFiles(const TPackageFolders &folders,
                               const TShowMessage &showMessage = {});
