// Version and system texts, the other installations, and the diagnostic texts of the log start.
#include "startup/SysInfo.h"

#include "core/Logs.h"
#include "core/SysFunctions.h"
#include "platform/SystemFacts.h"

#include <QDateTime>

namespace {

// The line ending every text in this file uses.
const QString kCrLf = QStringLiteral("\r\n");

// The bitness of this build, from the pointer size: 8 bytes give "64 bits" and 4 give "32 bits".
// It does not depend on the system's bitness from GetWindowsBitness.
QString BuildBitnessText() {
    return QStringLiteral("%1 bits").arg(int(sizeof(void *) * 8));
}

} // namespace

// Appends to text and returns the same reference, so calls can chain. Only bit 0 of flags is read.
// A kind other than 1 or 2 adds no name and no separator, so the text starts at "v". The version
// always follows the name's separator directly, with no separator of its own.
QString &GetAppVersionString(QString &text, int32_t kind, bool shortForm, const QString &separator,
                             uint32_t flags, bool withBits) {
    if (kind == 2)
        text += QLatin1String("Quellbrook") + separator;
    else if (kind == 1)
        text += QLatin1String("QBK") + separator;
    text += QLatin1String("v") + QLatin1String(kAppVersionNumber);
    if (flags & 1) text += separator + QLatin1String("INNO");
    if (withBits) {
        if (shortForm)
            text += separator + QLatin1String("x32"); // the stored tag, not read back as a bitness
        else
            text += separator + u'(' + BuildBitnessText() + u')';
    }
    return text;
}

QString GetWindowsDescription() {
    const QString root = SysInfoRoot();
    const QMap<QString, QString> os = platform::ReadOsRelease(root);
    const platform::KernelFacts kernel = platform::ReadKernelFacts(root);
    // Logged only when the whole os-release map is empty; a single missing key is not logged.
    if (os.isEmpty() && gLogs)
        gLogs->Log(QStringLiteral("SysInfo"), __LINE__, QStringLiteral("GetWindowsDescription"),
                   QStringLiteral("os-release unreadable"), llWarning);
    // The name falls back from PRETTY_NAME to NAME, then to the kernel's system name, and finally
    // to "Linux". Empty fields stay empty between the bars, so the text always has five
    // '|'-separated fields.
    QString name = os.value(QStringLiteral("PRETTY_NAME"));
    if (name.isEmpty()) name = os.value(QStringLiteral("NAME"));
    if (name.isEmpty()) name = kernel.SysName.isEmpty() ? QStringLiteral("Linux") : kernel.SysName;
    QString edition = os.value(QStringLiteral("ID"));
    const QString variant = os.value(QStringLiteral("VARIANT_ID"));
    if (!variant.isEmpty()) edition += u' ' + variant;
    return name + u'|' + kernel.Release + u'|' + edition + u'|' + kernel.Machine + u'|' +
           QString::number(GetWindowsBitness()) + QLatin1String(" bits");
}

// A birth time of 0 counts as unknown: it is logged, and dateText is set to empty rather than left
// with the caller's text. The date is formatted in UTC so it does not shift with the local time
// zone.
int64_t GetWindowsInstallDate(QString *dateText) {
    const int64_t seconds = platform::RootBirthTime(SysInfoRoot());
    if (!seconds && gLogs)
        gLogs->Log(QStringLiteral("SysInfo"), __LINE__, QStringLiteral("GetWindowsInstallDate"),
                   QStringLiteral("Birth time of / unknown"), llWarning);
    // An unknown date stays empty: 1970/01/01 would read as a fact.
    if (dateText)
        *dateText = seconds ? QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
                                  .toString(QStringLiteral("yyyy/MM/dd"))
                            : QString();
    return seconds;
}

QString GetServerSystemSummary(const TStatCounters &counters) {
    QString version;
    // Passes kind 1, the short form, a space separator and flags 3; of those flags only bit 0 is
    // used.
    GetAppVersionString(version, 1, true, QStringLiteral(" "), 3, true);
    QString text = QLatin1String("QBK:") + version + kCrLf;
    text += QLatin1String("Num Starts:") + QString::number(counters.NumStarts) + kCrLf;
    text += QLatin1String("Num appli crash:") + QString::number(counters.NumAppliCr) + kCrLf;
    text += QLatin1String("Num thread crash:") + QString::number(counters.NumThreadCr) + kCrLf;
    text += QLatin1String("Win:") + GetWindowsDescription() + kCrLf;
    text += QLatin1String("ComputerName:") + GetComputerNameText() + kCrLf;
    text += QLatin1String("MB:") + GetMotherboardText() + kCrLf;
    text += QLatin1String("Disks:\r\n");
    // AnalyseDisks appends its short-form lines to text in place, after the "Disks:" heading.
    AnalyseDisks(text, 1);
    return text;
}

// The processor counts come from the caches, but the description, computer name and motherboard
// text are read again inside GetServerSystemSummary, so each of those facts is gathered twice per
// call.
QString GetComputerSummary(const TStatCounters &counters) {
    QString text = GetProcessorNameText() + QLatin1String(", ") +
                   QString::number(GetPhysicalCoreCount()) + u'/' +
                   QString::number(GetLogicalProcessorCount()) +
                   QLatin1String(" cores (Physical/Logical)");
    text += QLatin1String("\r\nRAM: available ") + GetPhysicalMemoryText();
    text += QLatin1String("\r\nComputer name:") + GetComputerNameText();
    text += QLatin1String("\r\n\"") + GetUserNameText() + u'"' +
            (platform::CurrentUserIsAdministrator()
                 ? QLatin1String(" is an administrator or run as administrator.")
                 : QLatin1String(" is an user."));
    text += QLatin1String("\r\nExeName:") + GetExeName();
    text += QLatin1String("\r\nWin:") + GetWindowsDescription();
    text += QLatin1String("\r\nMotherboard:") + GetMotherboardText();
    text +=
        QLatin1String("\r\nPrimary/Sub language Identifier:") + GetUserUILanguage(nullptr, nullptr);
    text += QLatin1String("\r\n\r\nDisks\r\n=====\r\n");
    AnalyseDisks(text, 0);
    text += QLatin1String("\r\n\r\nComputer Summary\r\n================\r\n") +
            GetServerSystemSummary(counters);
    text += kCrLf;
    return text;
}

// ---- Other installations ----

namespace {

// IsSetup stays true for every entry built in this file.
struct TInstallInfo {
    bool IsSetup = true;
    QString KeyName, Version, Name, Location, Content;
};

// The folder a package installed the program into: a folder named after the program (not a
// documentation or data folder), else the folder of the installed program file.
QString InstallLocationOf(const QStringList &files) {
    // A path ending in "/<package name>" is taken unless it lies under /usr/share/ or contains
    // "/bin/", so "/opt/<package name>" wins over "/usr/share/doc/<package name>". Failing that,
    // "/usr/bin/<package name>" gives "/usr/bin". Otherwise the result is empty.
    const QString name = QLatin1String(kAppPackageName);
    for (const QString &f : files) {
        if (f.endsWith(u'/' + name) && !f.startsWith(QLatin1String("/usr/share/")) &&
            !f.contains(QLatin1String("/bin/")))
            return f;
    }
    for (const QString &f : files)
        if (f.endsWith(QLatin1String("/bin/") + name)) return f.left(f.lastIndexOf(u'/'));
    return QString();
}

} // namespace

// Keeps only entries whose status ends in " installed". "install ok installed" passes; "deinstall
// ok config-files" does not.
QString GetInstallationsText() {
    const QString root = SysInfoRoot();
    QList<TInstallInfo> installs;
    for (const platform::DpkgEntry &e :
         platform::ReadDpkgStatus(root, QLatin1String(kAppPackageName))) {
        // Only packages present on the machine: "config-files" and "not-installed" are gone.
        if (!e.Status.endsWith(QLatin1String(" installed"))) continue;
        TInstallInfo info;
        info.KeyName = e.Package;
        info.Version = e.Version;
        info.Name = e.Description;
        info.Location =
            InstallLocationOf(platform::ReadDpkgFileList(root, e.Package, e.Architecture));
        // The location is listed under the root, so a fixture tree is read in tests. Each name is
        // capped at 9999 characters and followed by ", ", the last one included. An empty location
        // leaves the content empty.
        if (!info.Location.isEmpty())
            for (const QString &n :
                 platform::ListTopLevelNames(platform::UnderRoot(root, info.Location)))
                info.Content += n.left(9999) + QLatin1String(", ");
        installs.append(info);
    }
    // The count is of the kept entries only; with none, the text is just the heading line and a
    // blank line.
    QString text = QString::number(installs.size()) +
                   QString::fromUtf8(" QBK installs d\xC3\xA9tected:\r\n\r\n");
    for (const TInstallInfo &i : installs) {
        text += i.IsSetup ? QLatin1String("Package: INNO") : QLatin1String("Package: MSS");
        text += QLatin1String("\r\nVersion: ") + i.Version;
        text += QLatin1String("\r\nName: ") + i.Name;
        text += QLatin1String("\r\nInstallLocation: ") + i.Location;
        text += QLatin1String("\r\nInstallDirContent: ") + i.Content;
        text += QLatin1String("\r\n\r\n");
    }
    return text;
}

// ---- Log start diagnostics ----

QString BuildApplicationInfo(const QString &productName, bool freshInstall) {
    // productName "P" gives "P Version:" + version + "  (64 bits) Date:" + build date. There are
    // two spaces before "(", because the ' ' is followed by " (".
    QString text = productName + QLatin1String(" Version:") + QLatin1String(kAppVersionNumber) +
                   u' ' + QLatin1String(" (") + BuildBitnessText() + u')' +
                   QLatin1String(" Date:") + QLatin1String(kAppBuildDate) + kCrLf;
    // freshInstall only picks the wording; nothing is deleted here.
    text += freshInstall ? QStringLiteral("Fresh Install Detected\t= true. WorkingDirectory and "
                                          "registry have been deleted.\r\n")
                         : QStringLiteral("Fresh Install Detected\t= false\r\n");
    return text;
}

// Only formats the values it is given, so tests can pass fixed facts. An empty installDateText
// leaves "Windows install Date:" with nothing after it.
QString BuildComputerInfo(const QString &systemDescription, const QString &userName,
                          bool administrator, const QString &installDateText) {
    QString text = systemDescription + kCrLf;
    text +=
        u'"' + userName + u'"' +
        (administrator ? QLatin1String(" account is an administrator or run as administrator.\r\n")
                       : QLatin1String(" account is an user.\r\n"));
    text += QLatin1String("Windows install Date:") + installDateText + kCrLf;
    return text;
}

QString BuildComputerInfo() {
    QString date;
    // The date text is empty when the birth time is unknown; the returned seconds are not used.
    GetWindowsInstallDate(&date);
    return BuildComputerInfo(GetWindowsDescription(), GetUserNameText(),
                             platform::CurrentUserIsAdministrator(), date);
}

// For "/opt/app/", head is "/opt/app" and prefix is "/opt/app/". A 1200-byte "/opt/app/lib/x.so"
// then shows as "…lib/x.so\t1200". For "/", the prefix stays "/" so it is not doubled. A path
// outside the prefix is shown whole, and a non-zero Error replaces the size.
QString FileReportText(const QString &folder, const QStringList &excluded) {
    const QString head = platform::WithoutTrailingSeparator(folder);
    const QString prefix = head == QLatin1String("/") ? head : head + platform::kPathSeparator;
    QString text;
    for (const platform::ReportFile &f : platform::ListFilesBelow(head, excluded)) {
        const QString shown =
            f.Path.startsWith(prefix) ? QString(QChar(0x2026)) + f.Path.mid(prefix.size()) : f.Path;
        text += shown + u'\t' +
                (f.Error ? QLatin1String("Error=") + QString::number(f.Error)
                         : QString::number(f.Size)) +
                kCrLf;
    }
    return text;
}

QString BuildMainDirectories(const TDiagnosticFolders &folders) {
    QString text;
    text += QLatin1String("InstallDir=") + folders.InstallDir + kCrLf;
    text += QLatin1String("WorkingDir=") + folders.WorkingDir + kCrLf;
    text += QLatin1String("AvcodecDir=") + folders.AvcodecDir + kCrLf;
    text += QLatin1String("RegistryKey=") + folders.RegistryKey + QLatin1String("\r\n\r\n");
    text += QLatin1String("InstallDirContent (") + folders.InstallDir + QLatin1String("):\r\n") +
            FileReportText(folders.InstallDir) + kCrLf;
    QStringList excluded;
    // The excluded folders lose their trailing separators so they compare with the listed paths.
    // They are left out of the working folder's listing only, and an empty folder is not excluded
    // at all.
    for (const QString &f : {folders.CacheDir, folders.ThemesDir})
        if (!f.isEmpty()) excluded.append(platform::WithoutTrailingSeparator(f));
    text += QLatin1String("WorkingDirContent (") + folders.WorkingDir + QLatin1String("):\r\n") +
            FileReportText(folders.WorkingDir, excluded) + kCrLf;
    text += QLatin1String(
        "<The contents of the current theme folder will be listed later in PrepareLogsStep2().>");
    text += QLatin1String("\r\nForbidden Folder (Not scanned):");
    // Both folders are printed even when empty; an empty one gives a bare "\t- " line.
    for (const QString &f : {folders.CacheDir, folders.ThemesDir})
        text += QLatin1String("\r\n\t- ") + f;
    text += QLatin1String("\r\n\r\n");
    text += QLatin1String("AvCodecDefaultDirContent (") + folders.AvcodecDir +
            QLatin1String("):\r\n") + FileReportText(folders.AvcodecDir) + kCrLf;
    text += QLatin1String("Users\\<UserAccount> (") + folders.ProfileDir + QLatin1String("):\r\n");
    // Only the profile's direct subfolder names are listed, one per line. An empty profile folder
    // leaves only the heading.
    if (!folders.ProfileDir.isEmpty())
        for (const QString &sub :
             platform::ListSubFolders(platform::WithoutTrailingSeparator(folders.ProfileDir)))
            text += sub + kCrLf;
    text += kCrLf;
    return text;
}

QString BuildStartupDiagnostics(const QString &applicationInfo, const QString &computerInfo,
                                const QString &mainDirectories) {
    // Joins three ready texts under their section headings; no facts are read here.
    return QLatin1String("ApplicationInfo:\r\n") + applicationInfo +
           QLatin1String("\r\nComputerInfo (Lite):\r\n") + computerInfo +
           QLatin1String("\r\nMainDirectories:\r\n") + mainDirectories;
}
