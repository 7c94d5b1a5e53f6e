// qbtool cmdline and folders: the parsed command-line record and the program's folders, as the
// program would see them in this environment.
#include "Command.h"

#include "settings/RegistryRoot.h"
#include "startup/CommandLine.h"
#include "startup/Folders.h"
#include "startup/InitExe.h"
#include "startup/Lang.h"

namespace {

// The arguments are joined by BuildCommandLine and parsed back, so the output is the record the
// program would build from the same argv. Any number of arguments is accepted, including none.
int RunCmdline(const QStringList &args) {
    // The text is rebuilt exactly as the program rebuilds its own argv.
    TCommandLineOptions options;
    ParseCommandLine(options, BuildCommandLine(args));
    qbtool::out() << CommandLineOptionsText(options);
    return 0;
}

int RunFolders(const QStringList &args) {
    if (!args.isEmpty()) {
        qbtool::err() << "folders takes no arguments\n";
        return 2;
    }
    // Every value is computed once, in table order, when the array is built. LangFolder and
    // LangLibPath take the working and install folders from fresh calls.
    const struct {
        const char *label;
        QString value;
    } rows[] = {
        {"WorkingFolder", GetWorkingFolder()},
        {"InstallFolder", GetInstallFolder()},
        {"TempFolder", GetTempFolder()},
        {"StorageFolder", GetStorageFolder()},
        {"CacheFolder", GetCacheFolder()},
        {"VersionFolder", GetVersionFolder()},
        {"LangFolder", GetLangFolder(GetWorkingFolder())},
        {"Misc1Folder", GetMisc1Folder()},
        {"Misc2Folder", GetMisc2Folder()},
        {"ThemesFolder", GetThemesFolder()},
        {"ExtraLibFolder", GetExtraLibFolder()},
        {"7zExePath", Get7zExePath()},
        {"LangLibPath", GetLangLibPath(GetInstallFolder())},
        {"Misc0LibPath", GetMisc0LibPath()},
        {"Misc1LibPath", GetMisc1LibPath()},
        {"InstallStamp", GetInstallStampPath()},
        {"StartFile", GetStartFilePath()},
        {"StartFileSection", GetStartFileSectionName()},
        {"RegistryRoot", QStringLiteral("HKEY_CURRENT_USER\\") + GetRegistryRoot()},
        {"SingleInstanceLock", SingleInstanceLockPath()},
    };
    // One "label=value" line per row, in table order; the RegistryRoot value carries the
    // "HKEY_CURRENT_USER\" prefix added above.
    for (const auto &row : rows) qbtool::out() << row.label << '=' << row.value << '\n';
    return 0;
}

} // namespace

QB_COMMAND("cmdline", "cmdline ARG...   (the parsed command-line record)", RunCmdline);
QB_COMMAND("folders", "folders   (the program's folders in this environment)", RunFolders);
