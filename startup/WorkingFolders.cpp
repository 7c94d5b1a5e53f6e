#include "startup/WorkingFolders.h"

#include "core/DeleteUtils.h"
#include "core/FileUtils.h"
#include "core/Logs.h"
#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"
#include "startup/Folders.h"
#include "startup/StartupMessages.h"

#include "platform/FileNames.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// 0 when the folder exists afterwards (made with its parents when missing), else the error code.
uint32_t MakeFolder(const QString &folder) {
    if (platform::IsExistingDir(folder)) return 0;
    const uint32_t error = platform::CreateDirChain(folder);
    if (error == 0 && platform::IsExistingDir(folder)) return 0;
    return error ? error : 3;
}

// A folder of the program must be a real folder of this user that no one else may change, or
// another user could read, plant or replace the program's files. Write rights of others are
// taken away (the folder is the user's own); a link, a folder of someone else or one whose mode
// cannot be mended is refused (5). closed: read rights of others go too.
uint32_t CheckOwnPrivateFolder(const QString &folder, bool followLink, bool closed) {
    platform::FileFacts f;
    if (const uint32_t e = platform::GetFileFacts(folder, f, followLink)) return e;
    struct stat st;
    const QByteArray bytes = platform::NameToBytes(folder);
    if (f.isLink || !f.isDir ||
        (followLink ? ::stat(bytes.constData(), &st) : ::lstat(bytes.constData(), &st)) != 0 ||
        st.st_uid != ::geteuid())
        return 5;
    const mode_t unwanted = closed ? 077 : 022;
    if ((st.st_mode & unwanted) != 0 &&
        ::chmod(bytes.constData(), st.st_mode & 07777 & ~unwanted) != 0)
        return 5;
    return 0;
}

void ShowFolderError(const QString &folder, uint32_t error) {
    ShowStartupMessage(
        eStartupMessageKind::Error,
        QStringLiteral("The folder \"") + folder +
            QStringLiteral("\" cannot be created.\r\nError=") + QString::number(error) +
            QStringLiteral("\r\n\r\nDeeper existing path: \"") + ExistingParentDir(folder) + u'"');
}

void LogFolderFailure(const char *method, const QString &description, const QString &folder,
                      uint32_t error, uint32_t level) {
    if (gLogs)
        gLogs->Log(QStringLiteral("InitExe"), __LINE__, QLatin1String(method), description, level,
                   folder, int32_t(error));
}

} // namespace

int32_t PrepareWorkingDirectoryStep1() {
    const QString w = GetWorkingFolder();
    uint32_t error = MakeFolder(w);
    // The user may have linked the folder elsewhere: where it leads must be the user's own.
    if (error == 0) error = CheckOwnPrivateFolder(w, true, false);
    if (error == 0) return 0;
    ShowFolderError(w, error);
    return 1;
}

int32_t PrepareWorkingDirectoryStep2() {
    const QString t = GetTempFolder();
    DeleteDir(t, false); // failures ignored: what stays is checked below
    uint32_t error = MakeFolder(t);
    if (error == 0) error = CheckOwnPrivateFolder(t, false, true);
    if (error != 0) {
        // The start stops here: logged, and said to the user.
        LogFolderFailure("PrepareWorkingDirectoryStep2", QStringLiteral("Cannot create folder"), t,
                         error, llError);
        ShowFolderError(t, error);
        return 1;
    }
    const QString m = GetMisc2Folder();
    error = MakeFolder(m);
    if (error != 0) {
        LogFolderFailure("PrepareWorkingDirectoryStep2", QStringLiteral("Cannot create folder"), m,
                         error, llError);
        ShowFolderError(m, error);
        return 1;
    }
    CreateAllCacheDirectories();
    return 0;
}

int32_t CreateAllCacheDirectories() {
    auto make = [](const QString &folder) {
        const uint32_t error = MakeFolder(folder);
        if (error != 0)
            LogFolderFailure("CreateAllCacheDirectories",
                             QStringLiteral("Cannot create cache folder"), folder, error,
                             llWarning);
        return error == 0;
    };
    if (!make(GetCacheFolder()) || !make(GetCacheFolder(QStringLiteral("THUMB")))) return 1;
    for (const char *kind : {"Image", "Video", "Audio"}) {
        const QString folder = GetCacheFolder(QStringLiteral("THUMB/") + QLatin1String(kind));
        if (!make(folder)) return 1;
        CreateHexSubfolders(folder, 2);
    }
    for (const char *name : {"WPD", "ZIP", "Player"})
        if (!make(GetCacheFolder(QLatin1String(name)))) return 1;
    return 0;
}
