// qbtool sysreport: processor, memory, board, system description, the drive report and the disk
// list with each entry's thread counts, as the program sees this machine.
#include "Command.h"

#include "startup/SysInfo.h"

namespace {

// Any value not listed in the switch prints "?".
QString KindName(eDeviceKind kind) {
    switch (kind) {
    case eDeviceKind::Local: return QStringLiteral("Local");
    case eDeviceKind::NetworkServer: return QStringLiteral("NetworkServer");
    case eDeviceKind::Portable: return QStringLiteral("Portable");
    }
    return QStringLiteral("?");
}

// The names are indexed by the enum's integer value, so their order must match the enum. Values
// outside 0..6 print "?".
QString MediaName(eMediaKind media) {
    static const char *const kNames[] = {"Other",   "HardDisk",  "Ssd",         "OpticalDisc",
                                         "RamDisk", "Removable", "NetworkDrive"};
    const auto i = int(media);
    return i >= 0 && i < 7 ? QLatin1String(kNames[i]) : QStringLiteral("?");
}

int RunSysReport(const QStringList &args) {
    // Accepts no arguments or "--root FOLDER". A lone "--root" passes this check but sets no root,
    // because only two arguments reach SetSysInfoRoot.
    if (args.size() > 2 || (args.size() >= 1 && args[0] != QLatin1String("--root"))) {
        qbtool::err() << "usage: qbtool sysreport [--root FOLDER]\n";
        return 2;
    }
    if (args.size() == 2) SetSysInfoRoot(args[1]);
    QTextStream &out = qbtool::out();
    out << "Processor: " << GetProcessorNameText() << '\n';
    out << "Cores (physical/logical): " << GetPhysicalCoreCount() << '/'
        << GetLogicalProcessorCount() << '\n';
    out << "Memory: " << GetPhysicalMemoryText() << '\n';
    out << "Motherboard: " << GetMotherboardText() << '\n';
    out << "System: " << GetWindowsDescription() << '\n';
    QString installDate;
    // The install date is returned through the pointer rather than as a return value.
    GetWindowsInstallDate(&installDate);
    out << "Install date: " << installDate << '\n';
    out << "User: " << GetUserNameText() << " on " << GetComputerNameText() << ", language "
        << GetUserUILanguage(nullptr, nullptr) << '\n';
    // Carriage returns are stripped from the multi-line texts so they print as plain lines.
    out << "\nMemory status:\n" << QString(GetMemoryStatusText()).remove(u'\r');
    QString report;
    AnalyseDisks(report, 0);
    out << "\nDrives:\n" << report.remove(u'\r');

    TDiskList list;
    // A list is built from every logical drive's info, passed to AddLocalDisks.
    for (const QString &drive : GetLogicalDriveList()) AddLocalDisks(list, TDriveInfo(drive));
    out << "\nDisk list (identical content, images, videos, audio threads):\n";
    // The four thread counts use arguments 0 to 3, in the order the heading names them: identical
    // content, images, videos, audio.
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        const TDevice *d = list.GetItem(i);
        out << i << ": " << KindName(d->Kind) << ' ' << MediaName(d->MediaKind)
            << " disk=" << d->DiskNumber << " bus=" << d->BusType
            << " volumes=" << d->Volumes.join(u' ') << " threads=" << GetDiskThreadCount(d, 0)
            << ',' << GetDiskThreadCount(d, 1) << ',' << GetDiskThreadCount(d, 2) << ','
            << GetDiskThreadCount(d, 3) << " fast=" << GetDiskFastFlag(d) << '\n';
    }
    return 0;
}

} // namespace

QB_COMMAND("sysreport",
           "sysreport [--root FOLDER]   (processor, memory, drive report and disk list)",
           RunSysReport);
