/*
 * Wraps platform queries for screen scale, firmware folders, the executable's path, running
 * programs, mounts and Trash folders, and adds text helpers: a shell-like argument split,
 * forbidden-name-character checks and replacements, and a case-insensitive compare. The only
 * shared state is the replacement set: SetWinCharReplacement writes it under gReplacementLock, and
 * ReplaceForbiddenChars copies it under the same lock, so a reader never sees a half-written set.
 * ShellExecuteAndWait splits its text with SplitParameters and passes the list to
 * ShellExecuteAndWaitArgs, which maps each platform process outcome onto the exit code or a kRun
 * value.
 */
#include "core/SysFunctions.h"

#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/ScreenScale.h"
#include "platform/Trash.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>
#include <mutex>

int32_t GetScaleFactorForPrimaryDevice() {
    // The scale is rounded to whole percent, so 1.25 gives 125 and 1.004 gives 100.
    return static_cast<int32_t>(std::lround(platform::PrimaryScreenScale() * 100.0));
}

int32_t GetFirmwareTypeOpt(const QString &sysRoot) {
    // No firmware folder gives -1; otherwise an efi subfolder decides between 2 and 1.
    if (!platform::IsExistingDir(sysRoot + QStringLiteral("/firmware"))) return -1;
    return platform::IsExistingDir(sysRoot + QStringLiteral("/firmware/efi")) ? 2 : 1;
}

QString GetExeName() {
    QString name = platform::ExecutablePath();
    // The Qt path is used only when the platform gives an empty one.
    if (name.isEmpty()) name = QCoreApplication::applicationFilePath();
    // The kernel marks a replaced or deleted executable so.
    if (name.endsWith(QLatin1String(" (deleted)"))) name.chop(10);
    return name;
}

QString GetExeDir() {
    const QString name = GetExeName();
    const qsizetype slash = name.lastIndexOf('/');
    if (slash < 0) return QString();
    // "/usr/bin/app" gives "/usr/bin", "/app" gives "/", and a name without a slash gives an empty
    // text.
    return slash == 0 ? QStringLiteral("/") : name.left(slash);
}

int32_t IsFileSigned(const QString &path) {
    // Only existence is tested: any existing path gives 0.
    return platform::PathExists(path) ? 0 : -1;
}

QStringList SplitParameters(const QString &parameters) {
    QStringList args;
    QString current;
    bool inWord = false;
    QChar quote;
    for (qsizetype i = 0; i < parameters.size(); ++i) {
        const QChar c = parameters[i];
        if (quote.isNull()) {
            // inWord rather than a non-empty current decides whether a word ends here, so a quoted
            // empty text such as "" still gives an empty argument.
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                if (inWord) args << current;
                current.clear();
                inWord = false;
            } else if (c == '\'' || c == '"') {
                quote = c;
                inWord = true;
            } else if (c == '\\' && i + 1 < parameters.size()) {
                current += parameters[++i];
                inWord = true;
            } else {
                current += c;
                inWord = true;
            }
        } else if (c == quote) {
            quote = QChar();
        } else if (quote == '"' && c == '\\' && i + 1 < parameters.size() &&
                   (parameters[i + 1] == '"' || parameters[i + 1] == '\\')) {
            current += parameters[++i];
        } else {
            current += c;
        }
    }
    // An unclosed quote still yields the text gathered so far as the last argument.
    if (inWord) args << current;
    return args;
}

int32_t ShellExecuteAndWaitArgs(const QString &file, const QStringList &args, bool wait,
                                int32_t timeoutMs) {
    platform::ProcessOptions o;
    o.program = file;
    o.args = args;
    o.output = platform::OutputMode::Discard;
    o.timeoutMs = timeoutMs;
    const platform::ProcessResult r =
        wait ? platform::RunProcess(o) : platform::StartProcessDetached(o);
    switch (r.status) {
    // A detached start never learns the exit code, so it reports 0.
    case platform::ProcessStatus::Exited: return wait ? r.exitCode : 0;
    case platform::ProcessStatus::NotFound: return kRunNotFound;
    case platform::ProcessStatus::NotExecutable: return kRunNotExecutable;
    case platform::ProcessStatus::TimedOut: return kRunTimedOut;
    case platform::ProcessStatus::Signalled: return kRunSignalled;
    case platform::ProcessStatus::StartFailed: return kRunStartFailed;
    }
    // Reached only for a status value that none of the cases names.
    return kRunStartFailed;
}

int32_t ShellExecuteAndWait(const QString &file, const QString &parameters, bool wait,
                            int32_t timeoutMs) {
    return ShellExecuteAndWaitArgs(file, SplitParameters(parameters), wait, timeoutMs);
}

QString GetDriveRemoteName(const QByteArray &drive) {
    const QString path = platform::NameFromBytes(drive);
    // Only absolute paths can lie on a mount; anything else gives an empty text.
    if (!path.startsWith('/')) return QString();
    const QList<platform::MountEntry> mounts = platform::ReadMountInfo();
    const int i = platform::IndexOfMountForPath(mounts, path);
    // A path whose mount is not a network one gives an empty text, as does a path with no mount
    // found.
    if (i < 0 || !mounts[i].Network) return QString();
    return mounts[i].Source;
}

QString &ReplaceInvalidNameChars(QString &text, QChar replacement, bool includeBackslash) {
    QChar *p = text.data(); // detaches: the text is made unique before it is changed
    for (qsizetype i = 0; i < text.size(); ++i) {
        switch (p[i].unicode()) {
        case '/':
        case ':':
        case '*':
        case '?':
        case '<':
        case '>':
        case '|':
        case '"':
        // U+0000 is always replaced; backslash is replaced only when includeBackslash is set.
        case 0: p[i] = replacement; break;
        case '\\':
            if (includeBackslash) p[i] = replacement;
            break;
        default: break;
        }
    }
    return text;
}

namespace {
std::mutex gReplacementLock;
TWinCharReplacement gReplacement = DefaultWinCharReplacement();
} // namespace

TWinCharReplacement DefaultWinCharReplacement() {
    // The Windows-1252 readings of the default bytes 0x96 0x95 0xA1 0xA6 0xA4 0xBF 0x93 0x9B 0x8B.
    return TWinCharReplacement{QChar(0x2013), QChar(0x2022), QChar(0x00A1),
                               QChar(0x00A6), QChar(0x00A4), QChar(0x00BF),
                               QChar(0x201C), QChar(0x203A), QChar(0x2039)};
}

void SetWinCharReplacement(const TWinCharReplacement &chars) {
    std::lock_guard<std::mutex> lock(gReplacementLock);
    gReplacement = chars;
}

QString ReplaceForbiddenChars(const QString &text) {
    // The set is copied under the lock and the text is then changed without it, so a long text
    // never holds up SetWinCharReplacement.
    TWinCharReplacement r;
    {
        std::lock_guard<std::mutex> lock(gReplacementLock);
        r = gReplacement;
    }
    QString s = text;
    // Only the copy s is changed; a substitute of U+0000 is written as it stands, and U+0000 in
    // the text is left alone.
    for (QChar &c : s) {
        switch (c.unicode()) {
        case '/': c = r.Slash; break;
        case '\\': c = r.BackSlash; break;
        case ':': c = r.Colon; break;
        case '|': c = r.Pipe; break;
        case '*': c = r.Star; break;
        case '?': c = r.QuestionMark; break;
        case '"': c = r.DoubleQuote; break;
        case '>': c = r.Sup; break;
        case '<': c = r.Inf; break;
        default: break;
        }
    }
    return s;
}

int32_t HasForbiddenNameChars(const QString &text) {
    // The index of the first forbidden character is returned, so "a:b" gives 1, and a text without
    // one gives -1.
    for (qsizetype i = 0; i < text.size(); ++i) {
        switch (text[i].unicode()) {
        case 0:
        case '"':
        case '*':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '|': return static_cast<int32_t>(i);
        default: break;
        }
    }
    return -1;
}

namespace {
// A folder path as given, without trailing separators ("/" stays).
QString Trimmed(const QString &path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith('/')) p.chop(1);
    return p;
}
} // namespace

bool IsRecycleBinPath(const QString &path) {
    // A trailing separator makes it a different text, as on Windows.
    if (path.size() < 2 || !path.startsWith('/') || path.endsWith('/')) return false;
    if (path == platform::HomeTrashFolder()) return true;
    QString parent, name;
    platform::SplitParent(path, parent, name);
    // Only a Trash name directly under a mount root counts; deeper folders of the same name do
    // not.
    return platform::IsTopTrashName(name) && platform::IsMountRoot(parent);
}

bool IsRecycleBinFolder(const QString &parent, const QString &child) {
    if (!parent.startsWith('/')) return false;
    const QString p = Trimmed(parent);
    if (child == QLatin1String("Trash") && p == platform::HomeTrashParent()) return true;
    return platform::IsTopTrashName(child) && platform::IsMountRoot(p);
}

int32_t CompareTextNoCase(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Each UTF-16 unit is lower-cased alone, with no multi-unit case folding.
        const char16_t ca = a[i].toLower().unicode(), cb = b[i].toLower().unicode();
        if (ca != cb) return static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
    }
    if (a.size() == b.size()) return 0;
    // One text ends first: its terminating zero is the smaller character.
    return a.size() < b.size() ? -static_cast<int32_t>(b[n].toLower().unicode())
                               : static_cast<int32_t>(a[n].toLower().unicode());
}
