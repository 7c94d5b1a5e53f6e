#include "startup/WorkingFolders.h"

#include "core/DeleteUtils.h"
#include "core/FileUtils.h"
#include "core/Logs.h"
#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"
#include "startup/Folders.h"
#include "startup/StartupMessages.h"

#include <QFile>
#include <QFileInfo>

namespace {

// 0 when the folder exists afterwards (made with its parents when missing), else the error code.
uint32_t MakeFolder(const QString &folder) {
    if (platform::IsExistingDir(folder)) return 0;
    const uint32_t error = platform::CreateDirChain(folder);
    if (error == 0 && platform::IsExistingDir(folder)) return 0;
    return error ? error : 3;
}

// The temporary folder may sit in a shared /tmp: it must be a real folder of this user, closed
// to others, or another user could read or plant the program's temporary files.
uint32_t CheckOwnPrivateFolder(const QString &folder) {
    const QFileInfo info(folder);
    if (info.isSymLink() || !info.isDir() || info.ownerId() != platform::UserId()) return 5;
    const QFileDevice::Permissions own =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if ((info.permissions() &
         ~(own | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser)) != 0 &&
        !QFile::setPermissions(folder, own))
        return 5;
    return 0;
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
    const uint32_t error = MakeFolder(w);
    if (error == 0) return 0;
    ShowStartupMessage(
        eStartupMessageKind::Error,
        QStringLiteral("The folder \"") + w + QStringLiteral("\" cannot be created.\r\nError=") +
            QString::number(error) + QStringLiteral("\r\n\r\nDeeper existing path: \"") +
            ExistingParentDir(w) + u'"');
    return 1;
}

int32_t PrepareWorkingDirectoryStep2() {
    const QString t = GetTempFolder();
    DeleteDir(t, false); // failures ignored: what stays is checked below
    uint32_t error = MakeFolder(t);
    if (error == 0) error = CheckOwnPrivateFolder(t);
    if (error != 0) {
        LogFolderFailure("PrepareWorkingDirectoryStep2", QStringLiteral("Cannot create folder"), t,
                         error, llError);
        return 1;
    }
    const QString m = GetMisc2Folder();
    error = MakeFolder(m);
    if (error != 0) {
        LogFolderFailure("PrepareWorkingDirectoryStep2", QStringLiteral("Cannot create folder"), m,
                         error, llError);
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
