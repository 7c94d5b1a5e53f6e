/*
 * Installs the password-protected 7-Zip packages the program needs into their folders, and
 * separately reports a missing extractor or package file. InstallLibs goes through the language,
 * Misc1 and Themes packages in that order, skips any whose folder already has content, and stops
 * at the first one InstallLib cannot install. InstallLib copies the package to a temporary file,
 * lists its members with 7zz to reject unsuitable names, extracts into a hidden staging folder
 * beside the target and then moves the result into the target, so 7zz never writes into the target
 * itself. Failures are logged, and a system error code, when one is known, is handed back for the
 * user's message.
 */
#include "startup/Packages.h"

#include "core/CharCrypt.h"
#include "core/DeleteUtils.h"
#include "core/FileUtils.h"
#include "core/Logs.h"
#include "platform/FileSystem.h"
#include "platform/ErrorCodes.h"
#include "platform/Process.h"
#include "platform/SystemFacts.h"
#include "startup/Lang.h"
#include "startup/PackageKey.h"

#include <QRandomGenerator>
#include <QStringList>

#include <vector>

namespace {

// Free space below which a failed extraction is taken for one that filled the disk.
constexpr uint64_t kNearlyFullBytes = 64 * 1024;

// Every record goes to "LibSpec" at error level; a code of -1 means no error code is known.
void LogInstallLib(int line, const QString &text, const QString &dump, int32_t code = -1) {
    if (gLogs) gLogs->Log("LibSpec", line, "InstallLib", text, llError, dump, code);
}

QString FileNameOf(const QString &path) {
    // The last path segment: "/a/b/Lang_x32.lib" gives "Lang_x32.lib".
    return path.section(u'/', -1);
}

// The command line as one text, for the log: each argument quoted where it holds a blank.
QString CommandLineText(const QStringList &args) {
    QStringList parts;
    // Empty arguments are quoted as well, so they stay visible: x, "a b" and an empty one give x
    // "a b" "".
    for (const QString &a : args) parts << (a.contains(u' ') || a.isEmpty() ? u'"' + a + u'"' : a);
    return parts.join(u' ');
}

int ExitCodeOf(const platform::ProcessResult &r) {
    // A process that did not exit normally is mapped to one of the k7z codes, so it is logged as
    // an exit code like any other.
    switch (r.status) {
    case platform::ProcessStatus::Exited: return r.exitCode;
    case platform::ProcessStatus::NotFound: return k7zNotFound;
    case platform::ProcessStatus::NotExecutable: return k7zNotExecutable;
    case platform::ProcessStatus::TimedOut: return k7zTimedOut;
    case platform::ProcessStatus::Signalled: return k7zSignalled;
    default: return k7zStartFailed;
    }
}

// A member name that stays inside the folder it is extracted to: relative, no "..", no name
// that 7zz could take for a switch, no link.
bool IsSafeMember(const QString &path, const QString &attributes) {
    // A leading '/' or '-' is refused, as is any segment that is exactly "..", e.g. "a/../b";
    // "a..b" passes.
    if (path.isEmpty() || path.startsWith(u'/') || path.startsWith(u'-')) return false;
    for (const QString &part : path.split(u'/'))
        if (part == QLatin1String("..")) return false;
    // Unix mode after the Windows attribute letters, e.g. "A -rw-r--r--" or "D drwxr-xr-x".
    const qsizetype blank = attributes.indexOf(u' ');
    // A link is recognised by the 'l' starting the Unix mode; attributes with no blank (Windows
    // letters only) pass.
    return !(blank >= 0 && attributes.mid(blank + 1).startsWith(u'l'));
}

// Runs 7zz with the time limit; the exit code as InstallLib logs it.
int Run7z(const TPackageFolders &folders, const QStringList &args, QByteArray *output = nullptr) {
    platform::ProcessOptions options;
    options.program = folders.SevenZip;
    options.args = args;
    options.timeoutMs = folders.TimeoutMs;
    // Without an output pointer the process's standard output is discarded.
    options.output = output ? platform::OutputMode::Capture : platform::OutputMode::Discard;
    const platform::ProcessResult r = platform::RunProcess(options);
    if (output) *output = r.stdOut;
    return ExitCodeOf(r);
}

// Removes staging folders an interrupted extraction left beside the target.
void RemoveStaleStaging(const QString &parent, const QString &name) {
    uint32_t error = 0;
    const platform::DirHandle dir = platform::DirHandle::Open(parent, false, &error);
    std::vector<platform::DirEntry> entries;
    // Failing to open or read the parent only leaves stale folders in place; it does not fail the
    // install.
    if (!dir.IsValid() || dir.ReadAll(entries) != 0) return;
    // Matches the names InstallLib gives its staging folders: ".<name>.partial-<number>".
    const QString prefix = u'.' + name + QStringLiteral(".partial-");
    for (const platform::DirEntry &e : entries)
        if (e.type == platform::EntryType::Dir && e.name.startsWith(prefix))
            DeleteDir(parent + u'/' + e.name, false);
}

// Moves what the staging folder holds into target: the whole folder when target is empty,
// else entry by entry, never replacing anything. 0 or a Windows error code.
uint32_t MoveIntoPlace(const QString &staging, const QString &target) {
    // An existing empty target is removed first because RenameNoReplace does not replace it; the
    // staging folder then becomes the target in one rename.
    if (IsDirEmptyOrMissing(target)) {
        if (platform::IsExistingDir(target)) {
            if (const uint32_t code = platform::RemoveEmptyDir(target)) return code;
        }
        return platform::RenameNoReplace(staging, target);
    }
    uint32_t error = 0;
    const platform::DirHandle dir = platform::DirHandle::Open(staging, false, &error);
    std::vector<platform::DirEntry> entries;
    if (!dir.IsValid()) return error;
    dir.ReadAll(entries);
    uint32_t result = 0;
    // In a non-empty target each entry is renamed on its own; the first nonzero code is kept and
    // returned, while the remaining entries are still tried.
    for (const platform::DirEntry &e : entries)
        if (const uint32_t code =
                platform::RenameNoReplace(staging + u'/' + e.name, target + u'/' + e.name);
            code && !result)
            result = code;
    return result;
}

struct TPackageInfo {
    QString fileName;
    QString source;
    QString target;
};

} // namespace

QByteArray PackageKey() {
    return QByteArray(reinterpret_cast<const char *>(kPackageKey), qsizetype(kPackageKeyLength));
}

QString PackagePassword() {
    return QString::fromLatin1(kPackagePassword);
}

int InstallLib(const QString &source, const QString &target, const QByteArray &key,
               const QString &password, const QString &members, const QString &command,
               const QString &extraSwitches, const TPackageFolders &folders, uint32_t *reason) {
    // why collects the system error code; Tell's destructor copies it to *reason on every return
    // path, so each early return only needs to set why.
    uint32_t why = 0;
    struct Tell {
        uint32_t &why;
        uint32_t *reason;
        ~Tell() {
            if (reason) *reason = why;
        }
    } tell{why, reason};
    QString dump = source + QStringLiteral(" => ") + target;
    // The temporary copy is named after the package plus a random number below 65000, e.g.
    // "Misc1.lib_1234.tmp".
    const QString temp = folders.TempFolder + u'/' + FileNameOf(source) + u'_' +
                         QString::number(QRandomGenerator::global()->bounded(65000)) +
                         QStringLiteral(".tmp");
    // A failed creation, or a target that exists but is not a folder, ends the install; an
    // already-exists code is not passed on as the reason.
    if (const uint32_t made = platform::CreateDirChain(target);
        made != 0 || !platform::IsExistingDir(target)) {
        why = made == platform::ERROR_ALREADY_EXISTS_CODE ? 0 : made;
        LogInstallLib(__LINE__,
                      QStringLiteral("InstallLib failed! (cannot create destination folder)"),
                      dump);
        return 1;
    }
    if (const uint32_t code = CopyFileForce(source, temp, false); code != 0) {
        why = code;
        LogInstallLib(__LINE__, QStringLiteral("InstallLib failed!"), dump, int32_t(code));
        // A partly written temporary copy is deleted before returning.
        platform::DeleteFileNoFollow(temp);
        return 1;
    }
    int result = 0;
    CharCryptBuffer buffer;
    CharCrypt::BufferInit(buffer);
    // A failure here marks the result, but the listing and extraction below still run; with result
    // 1 their output is discarded instead of moved.
    if (CharCrypt::LoadFileXored(buffer, temp, key) != 0) {
        LogInstallLib(__LINE__, QStringLiteral("InstallLib failed!"), dump);
        result = 1;
    }
    CharCrypt::BufferFree(buffer);

    QString parent, name;
    platform::SplitParent(target, parent, name);
    // Staging folders left by an earlier interrupted install of the same target are removed before
    // a new one is named.
    RemoveStaleStaging(parent, name);
    const QString staging = parent + u'/' + u'.' + name + QStringLiteral(".partial-") +
                            QString::number(QRandomGenerator::global()->bounded(1u << 30));
    const QStringList memberList = members.split(u' ', Qt::SkipEmptyParts);
    const QString passwordSwitch = QStringLiteral("-p") + password;

    // Every member name is checked before 7zz turns it into a path.
    QByteArray listing;
    QStringList listArgs{QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"),
                         passwordSwitch, temp};
    // "l -slt -ba" lists each member as "Key = value" lines without headers, with Path before
    // Attributes, so each Attributes line is checked against the path just read.
    int exitCode = Run7z(folders, listArgs, &listing);
    if (exitCode == 0) {
        QString path;
        for (const QString &line : QString::fromUtf8(listing).split(u'\n')) {
            const QString l = line.trimmed();
            if (l.startsWith(QLatin1String("Path = ")))
                path = l.mid(7);
            else if (l.startsWith(QLatin1String("Attributes = ")) && !IsSafeMember(path, l.mid(13)))
                exitCode = k7zUnsafeMember;
        }
    }
    QStringList args;
    // Made beforehand so that an archive without members still gives a folder to move.
    if (exitCode == 0 && platform::CreateDir(staging) != 0) exitCode = k7zStartFailed;
    if (exitCode == 0) {
        // "-aoa" overwrites without asking inside the staging folder; with an empty member list
        // 7zz extracts every member.
        args << command << temp << memberList << QStringLiteral("-o") + staging << passwordSwitch
             << QStringLiteral("-aoa");
        if (!extraSwitches.isEmpty()) args << extraSwitches.split(u' ', Qt::SkipEmptyParts);
        exitCode = Run7z(folders, args);
    } else {
        // When the listing or the staging folder failed, the listing command is what gets logged.
        args = listArgs;
    }
    if (exitCode != 0) {
        // 7zz gives no reason of its own: a disk it filled, or one that is read-only, is named
        // (looked at before the staging folder's removal gives the space back).
        platform::SpaceFacts space;
        // No disk check is made for a rejected member; when ReadSpace fails, why stays 0 and the
        // log records code -1.
        if (exitCode != k7zUnsafeMember && platform::ReadSpace(parent, space) == 0) {
            if (space.ReadOnly)
                why = platform::ERROR_WRITE_PROTECT_CODE;
            else if (space.AvailableBytes < kNearlyFullBytes)
                why = platform::ERROR_DISK_FULL_CODE;
        }
        LogInstallLib(__LINE__, QStringLiteral("InstallLib failed!"),
                      dump + QStringLiteral("\r\nError=") + QString::number(exitCode) +
                          QStringLiteral("\r\nCommandLine=") + CommandLineText(args),
                      why != 0 ? int32_t(why) : -1);
        result = 1;
    } else if (result == 0) {
        // Reached only when extraction succeeded and no earlier step marked a failure.
        if (const uint32_t code = MoveIntoPlace(staging, target); code != 0) {
            why = code;
            LogInstallLib(__LINE__, QStringLiteral("InstallLib failed! (cannot move into place)"),
                          dump, int32_t(code));
            result = 1;
        }
    }
    // The staging folder is removed on every path, including after a partial move, and the
    // temporary copy as well.
    if (platform::PathExistsNoFollow(staging)) DeleteDir(staging, false);
    platform::DeleteFileNoFollow(temp);
    return result;
}

bool InstallLibs(const TPackageFolders &folders, const TShowMessage &showMessage) {
    const TPackageInfo packages[] = {
        {QStringLiteral("Lang_x32.lib"), folders.LangLibPath(), folders.LangFolder()},
        {QStringLiteral("Misc1.lib"), folders.Misc1LibPath(), folders.Misc1Folder()},
        {QStringLiteral("Themes.lib"), folders.ThemesLibPath(), folders.ThemesFolder()},
    };
    for (const TPackageInfo &p : packages) {
        // A target with any content counts as installed, so a partly filled folder is not
        // installed again here.
        if (!IsDirEmptyOrMissing(p.target)) {
            if (gLogs)
                gLogs->Log("InitExe", __LINE__, "InstallLibs",
                           p.fileName + QStringLiteral(" already installed"), llInit, p.target);
            continue;
        }
        uint32_t why = 0;
        if (InstallLib(p.source, p.target, PackageKey(), PackagePassword(), QString(),
                       QStringLiteral("x"), QString(), folders, &why) != 0) {
            QString text = p.fileName + QStringLiteral(" installation failed!");
            // The reason follows in the interface's language only when a system code is known.
            if (why != 0) text += u' ' + SystemErrorReason(why);
            if (showMessage) showMessage(1, text);
            if (gLogs) gLogs->Log("InitExe", __LINE__, "InstallLibs", text, llError);
            // true reports a failure; packages after this one are not tried.
            return true;
        }
        if (gLogs)
            gLogs->Log("InitExe", __LINE__, "InstallLibs",
                       p.fileName + QStringLiteral(" installation succeed"), llInit, p.target);
    }
    return false;
}

int InstallProgressCellLib(const TPackageFolders &folders) {
    // Gives 0 both when the folder already has content and when installation succeeds, with no
    // message and no reason.
    if (!IsDirEmptyOrMissing(folders.ProgressCellFolder())) return 0;
    return InstallLib(folders.ProgressCellLibPath(), folders.ProgressCellFolder(), PackageKey(),
                      PackagePassword(), QString(), QStringLiteral("x"), QString(), folders);
}

bool CheckInstallRequiredFiles(const TPackageFolders &folders, const TShowMessage &showMessage) {
    // The hint is appended only when a Quellbrook.map file exists in the install folder.
    const QString hint =
        platform::PathExists(folders.InstallFolder + QStringLiteral("/Quellbrook.map"))
            ? QStringLiteral("\r\n\r\nRun QBK in Debug mode first to automatically create the "
                             "necessary links.")
            : QString();
    QString sevenZip;
    const bool haveSevenZip =
        platform::ResolveProgram(folders.SevenZip, &sevenZip) == platform::ProcessStatus::Exited;
    QString missing;
    // 7zz is checked first; when it is missing the package files are not examined, so the message
    // names only 7zz.
    if (!haveSevenZip)
        missing = folders.SevenZip;
    else
        for (const QString &path :
             {folders.LangLibPath(), folders.Misc1LibPath(), folders.ThemesLibPath()})
            if (!platform::PathExists(path)) {
                missing = path;
                break;
            }
    // false means nothing is missing; true follows the message and the log, which name only the
    // first missing file.
    if (missing.isEmpty()) return false;
    if (showMessage) showMessage(1, QStringLiteral("Missing file:\r\n") + missing + hint);
    if (gLogs)
        gLogs->Log("InitExe", __LINE__, "CheckInstallRequiredFiles",
                   "Missing file in install folder!", llError, missing);
    return true;
}
