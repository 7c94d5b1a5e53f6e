// qbtool packages: the start-up's package steps on a working folder of one's choice: the
// required-files check, then the Lang, Misc1 and Themes packages and the progress animation,
// each unpacked with 7zz when its version folder is missing or empty. Prints the messages the
// start-up would show and the package records of the log it writes (WORKDIR/Logs.zip).
#include "Command.h"

#include "core/LogReader.h"
#include "core/Logs.h"
#include "platform/FileSystem.h"
#include "startup/Packages.h"

namespace {

const char kUsage[] =
    "packages install WORKDIR [--install DIR] [--temp DIR] [--7z PROGRAM]\n"
    "      DIR holds the .lib files (default: the folder of qbtool, where the build puts them)";

int Usage();

int RunPackages(const QStringList &input) {
    QStringList args = input;
    if (args.size() < 2 || args[0] != QLatin1String("install")) return Usage();
    args.removeFirst();
    TPackageFolders folders;
    folders.WorkingFolder = args.takeFirst();
    folders.InstallFolder = platform::ExecutablePath().section(u'/', 0, -2);
    folders.TempFolder = folders.WorkingFolder + QStringLiteral("/Temp");
    while (args.size() >= 2) {
        const QString option = args.takeFirst();
        const QString value = args.takeFirst();
        if (option == QLatin1String("--install"))
            folders.InstallFolder = value;
        else if (option == QLatin1String("--temp"))
            folders.TempFolder = value;
        else if (option == QLatin1String("--7z"))
            folders.SevenZip = value;
        else
            return Usage();
    }
    if (!args.isEmpty()) return Usage();
    platform::CreateDirChain(folders.WorkingFolder);
    gLogs = new TLogs(2, false, folders.WorkingFolder);
    const TShowMessage show = [](int kind, const QString &text) {
        qbtool::out() << (kind == 0 ? "[Warning dialog] " : "[Error dialog] ")
                      << QString(text).replace("\r\n", "\n") << '\n';
    };
    bool stop = CheckInstallRequiredFiles(folders, show);
    if (!stop) stop = InstallLibs(folders, show);
    if (!stop && InstallProgressCellLib(folders) != 0)
        qbtool::out() << "ProgressCell.lib installation failed\n";
    delete gLogs;

    QByteArray bytes;
    QString error;
    if (ReadLogBytes(folders.WorkingFolder + QStringLiteral("/Logs.zip"), bytes, error)) {
        for (const TLogRecordText &r : ParseLog(bytes).Records)
            if (r.Text.contains(QLatin1String("InstallLib")) ||
                r.Text.contains(QLatin1String(".lib")) ||
                r.Text.contains(QLatin1String("Missing file")))
                qbtool::out() << "[log] " << QString(r.Text).replace("\r\n", "\n").trimmed()
                              << '\n';
    }
    qbtool::out() << (stop ? "The start stops here (exit code 0).\n" : "Packages ready.\n");
    return 0;
}

int Usage() {
    qbtool::err() << "usage: qbtool " << kUsage << '\n';
    return 2;
}

} // namespace

QB_COMMAND("packages", kUsage, RunPackages);
