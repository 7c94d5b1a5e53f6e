// File operations the program hands to the desktop's conventions: copying, moving, deleting and
// renaming paired lists of files, opening a file with its default program, link files
// (freedesktop Type=Link ".desktop" files stand for shortcuts), the symbolic-link test, error
// texts and the access-rights grant (not needed: every user's data folder is its own).
// Nothing here replaces an existing file.
#pragma once

#include "core/DeleteUtils.h" // FOF_ALLOWUNDO and the other operation flags

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

constexpr uint16_t FOF_MULTIDESTFILES = 0x1;
constexpr uint16_t FOF_NOCONFIRMMKDIR = 0x200;

// op 0 move, 1 copy, 2 delete, 3 rename. Sources pair with targets by index (with
// FOF_MULTIDESTFILES; otherwise a single target is the folder every source goes into).
// Missing target folders are created. A target that exists is never replaced: that pair fails
// with 183. A move leaves read-only sources where they are and reports them (5). A move to
// another file system copies, checks the copy's size and only then deletes the source.
// Result: 0 when every pair was done, 1 when any pair failed or was skipped, 1223 cancelled,
// 14 out of memory. itemResults (when given) gets one code per source (0 done).
int32_t ShellFileOperation(int op, const QStringList &sources, const QStringList &targets,
                           uint16_t flags, QList<uint32_t> *itemResults = nullptr);

// The program registered to open files of this extension ("jpg" or ".jpg"): the first word of
// the Exec line of the default application in mimeapps.list (or mimeinfo.cache), or empty.
QString GetAssociatedExe(const QString &extension);

// Opens a file through the desktop (QDesktopServices); tests put a recording opener in place.
using TFileOpener = std::function<bool(const QString &path)>;
void SetFileOpener(TFileOpener opener); // an empty function restores the desktop opener

// Opens path with its default program; with associated, starts the registered program with the
// path as its argument (or, when none is registered, logs "Default program not found!" and opens
// the file through the opener). An executable is never run directly. True when the start failed.
bool ExeDefaultProgramForFile(const QString &path, bool associated);

// Writes a freedesktop link file to target: link + ".desktop", or link with its extension
// replaced by ".desktop" when flags bit 0 is set. Never written over an existing file. 0 or 1;
// error, when given, receives the code of the failed write (0 on success).
int32_t CreateShortCut(const QString &link, const QString &target, int32_t flags,
                       uint32_t *error = nullptr);
// The link file name CreateShortCut writes.
QString ShortCutFileName(const QString &link, int32_t flags);
// The file a link file written by CreateShortCut points at, read back strictly as a Desktop
// Entry (one [Desktop Entry] group of Type=Link, its URL= a local file: URL); empty when the
// file is not such an entry.
QString ShortCutTarget(const QString &desktopFile);
// A Desktop Entry string value: backslash, line breaks and tabs escaped, a leading blank as
// "\s", other control characters and bytes that are not UTF-8 shown as U+FFFD.
QString DesktopEntryValue(const QString &text);

// 0 when a symbolic link can be made in folder (the probe link is removed again), else the
// error code; 1314 when the file system refuses links.
uint32_t CanCreateSymbolicLink(const QString &folder, int32_t linkFlags);
// Symbolic and hard links, never replacing an existing file (183).
uint32_t CreateSymbolicLinkTo(const QString &link, const QString &target);
uint32_t CreateHardLinkTo(const QString &link, const QString &existing);

QString GetThisPcName(bool parsingName);
// The English text of a code, empty when the code is unknown.
QString GetSystemErrorText(uint32_t code, int32_t languageId);
// Per-user data needs no extra rights: nothing is changed; false (no failure).
bool ExtendUsersGroupRights(const QString &path);
// Access lists are not changed on Linux: 87 without a name, else 50 (not supported), logged.
uint32_t AddAceToObjectsSecurityDescriptor(const QString &objectName, int32_t objectType,
                                           const QString &trustee, int32_t trusteeForm,
                                           int32_t trusteeType, uint32_t accessRights,
                                           int32_t accessMode, uint32_t inheritance);
