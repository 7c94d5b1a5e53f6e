// Small system functions of the general library: the screen's scale factor and the firmware
// type (answering fixed values where the system cannot tell), the program's own path, running a
// helper program and waiting for it, name-character rules, the Trash folder tests and a
// case-insensitive comparison. None of them keeps state.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// The primary screen's scale in percent (100, 125, 150, ...); 0 without a screen.
int32_t GetScaleFactorForPrimaryDevice();
// 1 BIOS, 2 UEFI (sysRoot/firmware/efi present); -1 when sysRoot/firmware cannot be read,
// as for a system that cannot answer at all.
int32_t GetFirmwareTypeOpt(const QString &sysRoot = QStringLiteral("/sys"));

QString GetExeName();
QString GetExeDir();
// -1 when the file does not exist, else 0: executables carry no embedded signature here.
int32_t IsFileSigned(const QString &path);

// Results of ShellExecuteAndWait besides a program's own exit code (0..255).
constexpr int32_t kRunNotFound = -1;      // no such program
constexpr int32_t kRunNotExecutable = -2; // found but it cannot be run
constexpr int32_t kRunTimedOut = -3;      // killed at its time limit
constexpr int32_t kRunStartFailed = -4;   // any other failure to start
constexpr int32_t kRunSignalled = -5;     // ended by a signal
constexpr int32_t kRunDefaultTimeoutMs = 10 * 60 * 1000;

// Runs file with its parameters (one text, split into arguments like a shell without any
// expansion: blanks separate, quotes group, backslash escapes). With wait: the exit code, or one
// of the negative results above; without wait: 0 once started. The program runs with its
// output discarded; timeoutMs < 0 waits without limit.
int32_t ShellExecuteAndWait(const QString &file, const QString &parameters, bool wait,
                            int32_t timeoutMs = kRunDefaultTimeoutMs);
int32_t ShellExecuteAndWaitArgs(const QString &file, const QStringList &args, bool wait,
                                int32_t timeoutMs = kRunDefaultTimeoutMs);
// The argument split used by ShellExecuteAndWait.
QStringList SplitParameters(const QString &parameters);

// The network source (server and share, as "//server/share" or "server:/export") of the
// network mount holding path, or empty.
QString GetDriveRemoteName(const QByteArray &drive);

// Forbidden file-name characters: / : * ? < > | " \ and U+0000.
QString &ReplaceInvalidNameChars(QString &text, QChar replacement, bool includeBackslash);
QString ReplaceForbiddenChars(const QString &text);
int32_t HasForbiddenNameChars(const QString &text);

// The substitutes used by ReplaceForbiddenChars, in the order / \ : | * ? " > <. Settings set
// them at load; U+0000 stands for an empty setting.
struct TWinCharReplacement {
    QChar Slash, BackSlash, Colon, Pipe, Star, QuestionMark, DoubleQuote, Sup, Inf;
};
TWinCharReplacement DefaultWinCharReplacement();
void SetWinCharReplacement(const TWinCharReplacement &chars);

// Trash folders: the home Trash ($XDG_DATA_HOME/Trash) itself, or a .Trash / .Trash-<uid>
// folder at the root of a mounted file system. A path inside one is not a Trash path.
bool IsRecycleBinPath(const QString &path);
// parent is a mount root and child a top Trash name, or parent is $XDG_DATA_HOME and child
// "Trash".
bool IsRecycleBinFolder(const QString &parent, const QString &child);

// 0 when equal ignoring case, else the difference of the first unequal lower-cased UTF-16 units.
int32_t CompareTextNoCase(QStringView a, QStringView b);
inline int32_t CompareTextNoCase(const QString &a, const QString &b) {
    return CompareTextNoCase(QStringView(a), QStringView(b));
}
