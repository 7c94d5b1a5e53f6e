// Two early start-up steps that decide whether stored state is wiped before anything is created:
// the fresh-install test (the install stamp beside the program is newer than the one the
// settings remember) and the maintenance start file, an INI file only an administrator can
// write (/etc/qbk.ini) whose one valid section sets the log level, plain logging, the main
// window's debug and crash modes, and can delete the settings root, the working folder or the
// media library folder at every start. Neither step logs: the log does not exist yet.
#pragma once

#include <QString>

#include <cstdint>

// Set by DetectFreshInstall.
extern bool IsFreshInstall;

struct TStartFile {
    bool StartFileFound = false;
    bool ValidSection = false;
    QString FileContent;
    bool RegistryDelete = false; // key 7196
    bool PgmDataDelete = false;  // key 7263
    bool AppDataDelete = false;  // key 7319
    bool LogNoCrypt = false;     // key 3960
    int32_t LogLevel = -1;       // key 3483
    bool DebugMode = false;      // key 5397
    bool CrashMode = false;      // key 9620
};

extern TStartFile StartFile;

// Largest start file read; a larger file counts as present without the valid section.
inline constexpr int64_t kMaxStartFileBytes = 1024 * 1024;

// The last-write time (FILETIME) of the install stamp (GetInstallStampPath); 0 when there is none.
uint64_t GetUninstallerTimestamp();
// IsFreshInstall = a stamp exists and the settings' "Misc" value InstallTS is missing or differs.
void DetectFreshInstall();

// Reads the start file into record (no file: record unchanged). With applyDeletes, acts on the
// three delete keys. The program-wide form reads into StartFile and applies them.
void ReadStartFile(TStartFile &record, bool applyDeletes);
void ReadStartFile();

// The start file's record as the log shows it.
QString GetStartFileText(const TStartFile &record);

// Decodes an INI text (UTF-16LE with its byte-order mark, UTF-8 with or without one, else Latin-1)
// and looks a key up in a section (names without case, as the platform's INI reader does; first
// occurrence). Null text when missing.
QString DecodeIniText(const QByteArray &bytes);
bool IniHasSection(const QString &text, const QString &section);
QString IniReadValue(const QString &text, const QString &section, const QString &key);
