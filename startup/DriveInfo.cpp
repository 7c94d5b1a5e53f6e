// Drive facts of one mounted volume and the drive report.
#include "startup/SysInfo.h"

#include "core/Logs.h"
#include "core/NumText.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/SystemFacts.h"

#include <sys/stat.h>

namespace {

// A network or fuse file system may hang: its space is asked on a helper thread with this limit.
constexpr int kSpaceTimeoutMs = 3000;

// Logs under "SysInfo" only when the log exists; a null letter adds no volume text.
void LogDrive(int32_t line, const QString &method, const QString &description, uint32_t level,
              const QString &letter, int32_t code) {
    if (gLogs)
        gLogs->Log(QStringLiteral("SysInfo"), line, method, description, level,
                   letter.isNull() ? QString() : QStringLiteral("Volume=") + letter, code);
}

QList<platform::MountEntry> ReadMounts() {
    return platform::ReadMountInfo(
        platform::UnderRoot(SysInfoRoot(), QStringLiteral("/proc/self/mountinfo")));
}

// The search runs from the end, so when two mounts share one mount point, the later one, which
// hides the earlier, is the one used.
int LastMountAt(const QList<platform::MountEntry> &mounts, const QString &mountPoint) {
    for (int i = int(mounts.size()) - 1; i >= 0; --i)
        if (platform::SamePath(mounts[i].MountPoint, mountPoint)) return i;
    return -1;
}

// True when reaching mountPoint passes through a network mount (whose server may be dead).
bool BelowNetworkMount(const QList<platform::MountEntry> &mounts, const QString &mountPoint) {
    // The mount point itself does not count: a network mount at "/net" places "/net/usb" below it,
    // but not "/net" itself.
    for (const platform::MountEntry &m : mounts)
        if (m.Network && !platform::SamePath(m.MountPoint, mountPoint) &&
            platform::PathIsInFolder(mountPoint, m.MountPoint))
            return true;
    return false;
}

bool IsRamFileSystem(const QString &fs) {
    return fs == QLatin1String("tmpfs") || fs == QLatin1String("ramfs");
}

} // namespace

TDriveInfo::TDriveInfo(const QString &path, bool withSerial) {
    Init(path, withSerial);
}

void RetrieveDriveShellInfo(TDriveInfo &info, const QString &path) {
    info.Init(path);
}

// Every field is reset first, so nothing of an earlier path stays. Letter becomes the mount point
// that holds the path, or the path itself when the table has none. The same table read feeds
// RetrieveData, so both steps see one state of the mounts.
void TDriveInfo::Init(const QString &path, bool withSerial) {
    *this = TDriveInfo();
    // One reading of the mount table for the mount point and its facts.
    const QList<platform::MountEntry> mounts = ReadMounts();
    const int i = platform::IndexOfMountForPath(mounts, path);
    Letter = i >= 0 ? mounts[i].MountPoint : path;
    RetrieveData(mounts, withSerial);
}

uint32_t TDriveInfo::RetrieveData(bool withSerial) {
    return RetrieveData(ReadMounts(), withSerial);
}

// Fills the fields step by step from the last mount entry at Letter and returns 0, or the code of
// the step that stopped it. A network volume, an automount point and a failed space query each end
// early and leave the later fields untouched.
uint32_t TDriveInfo::RetrieveData(const QList<platform::MountEntry> &mounts, bool withSerial) {
    const QString root = SysInfoRoot();
    const int index = LastMountAt(mounts, Letter);
    // With no entry at Letter, the drive counts as having no root and as not mounted.
    if (index < 0) {
        DriveType = DRIVE_TYPE_NO_ROOT_DIR;
        Mounted = 0;
        LogDrive(__LINE__, QStringLiteral("RetrieveData"),
                 QStringLiteral("Error Getting Disk Info."), llWarning, Letter,
                 platform::ERROR_PATH_NOT_FOUND_CODE);
        return platform::ERROR_PATH_NOT_FOUND_CODE;
    }
    const platform::MountEntry &mount = mounts[index];
    Source = mount.Source;

    // 1. Drive type, from the file system and the device behind it.
    platform::BlockDeviceFacts device;
    // Network and automount entries keep this not-found code because their device is never read,
    // so every later device step is skipped for them.
    uint32_t deviceCode = platform::ERROR_FILE_NOT_FOUND_CODE;
    if (!mount.Network && !mount.AutoMount)
        deviceCode =
            platform::ReadBlockDevice(root, mount.Major, mount.Minor, mount.Source, device,
                                      withSerial);
    // The first match wins, in this order; a local file system that is not a RAM file system and
    // whose device could not be read ends as FIXED.
    if (mount.Network)
        DriveType = DRIVE_TYPE_REMOTE;
    else if (mount.AutoMount)
        DriveType = DRIVE_TYPE_UNKNOWN;
    else if (IsRamFileSystem(mount.FileSystem))
        DriveType = DRIVE_TYPE_RAMDISK;
    else if (deviceCode == 0 && device.Optical)
        DriveType = DRIVE_TYPE_CDROM;
    else if (deviceCode == 0 && (device.Removable || device.Bus == platform::kBusSd))
        DriveType = DRIVE_TYPE_REMOVABLE;
    else
        DriveType = DRIVE_TYPE_FIXED;

    // 2. Display name: the volume's label, else the mount point's last component.
    if (deviceCode == 0) DisplayName = platform::VolumeLabelOf(root, device.PartitionName);
    if (DisplayName.isEmpty()) {
        const QString mp = platform::WithoutTrailingSeparator(Letter);
        // Example: "/media/usb" gives "usb", and the root "/" keeps "/".
        DisplayName =
            mp == QLatin1String("/") ? mp : mp.mid(mp.lastIndexOf(platform::kPathSeparator) + 1);
    }

    // 3. A network volume stops here: no device or volume query (a dead server would block).
    if (DriveType == DRIVE_TYPE_REMOTE) return 0;
    // An automount point that nothing is mounted on yet: asking it would mount it.
    if (mount.AutoMount) {
        Mounted = 0;
        LogDrive(__LINE__, QStringLiteral("RetrieveData"),
                 QStringLiteral("Automount point not queried"), llVerbose, Letter, 0);
        return 0;
    }

    // 4-5. The device: descriptor, disk number, TRIM.
    if (deviceCode != 0) {
        if (DriveType != DRIVE_TYPE_RAMDISK)
            LogDrive(__LINE__, QStringLiteral("RetrieveData"),
                     QStringLiteral("Error Getting Disk Info."), llVerbose, Letter,
                     int32_t(deviceCode));
    } else {
        DeviceName = device.DiskName;
        Rotational = device.Rotational;
        // RetriveStorageDevice
        RemovableMedia = device.Removable ? 1 : 0;
        // Queueing counts as present only for a queue deeper than one command.
        CommandQueueing = device.QueueDepth > 1 ? 1 : 0;
        BusType = device.Bus;
        VendorId = device.Vendor;
        ProductId = device.Model;
        ProductRevision = device.Revision;
        SerialNumber = device.Serial;
        // RetrivePhysicalDrive: a volume over several disks has no single disk number.
        if (device.DiskCount == 1) {
            DiskExtentCount = 1;
            DiskNumber = platform::DiskNumberOf(root, device.DiskName);
        } else {
            // -1 keeps this volume from joining any disk's entry in the disk list, whose disk
            // match refuses -1.
            DiskExtentCount = -1;
            DiskNumber = -1;
            LogDrive(__LINE__, QStringLiteral("RetrivePhysicalDrive"),
                     QStringLiteral("Error Getting Disk Info!"), llWarning, Letter,
                     platform::ERROR_NOT_SUPPORTED_CODE);
        }
        // RetriveTrim: a USB bridge passes no TRIM, and its rotational flag is the kernel's
        // default rather than a fact, so the query counts as failed there unless discard works.
        if (DriveType == DRIVE_TYPE_REMOVABLE || DriveType == DRIVE_TYPE_FIXED) {
            // Discard support gives 1, and no discard gives 0 except on USB. A USB drive without
            // discard, or a negative discard size, leaves TrimState as it was and is logged.
            if (device.DiscardMaxBytes > 0)
                TrimState = 1;
            else if (device.DiscardMaxBytes == 0 && device.Bus != platform::kBusUsb)
                TrimState = 0;
            else
                LogDrive(__LINE__, QStringLiteral("RetriveTrim"),
                         QStringLiteral("Error Getting Disk Info. RetriveTrim Method 1"), llVerbose,
                         Letter, platform::ERROR_NOT_SUPPORTED_CODE);
        }
    }

    // 6. Volume information.
    const QString folder = platform::UnderRoot(root, mount.MountPoint);
    platform::SpaceFacts space;
    // The space query runs with the timeout where no device was read (outside a RAM disk) or the
    // mount lies below a network mount; elsewhere it runs directly.
    const bool direct = (deviceCode == 0 || DriveType == DRIVE_TYPE_RAMDISK) &&
                        !BelowNetworkMount(mounts, mount.MountPoint);
    const uint32_t spaceCode = direct
                                   ? platform::ReadSpace(folder, space)
                                   : platform::ReadSpaceWithTimeout(folder, space, kSpaceTimeoutMs);
    // A failed query marks the volume as not mounted, so GetDriveSsdState answers 0 for it.
    if (spaceCode != 0) {
        Mounted = 0;
        LogDrive(__LINE__, QStringLiteral("RetrieveVolumeInformation"),
                 QStringLiteral("Error Getting Disk Info."), llWarning, Letter, int32_t(spaceCode));
        return spaceCode;
    }
    FileSystemName = mount.FileSystem;
    // The volume is read-only when either the mount options or the space query say so.
    ReadOnlyVolume = (mount.ReadOnly || space.ReadOnly) ? 1 : 0;
    if (deviceCode == 0) VolumeSerialNumber = platform::VolumeSerialOf(root, device.PartitionName);

    // 7. Cluster geometry and space.
    BytesPerSector = device.LogicalBlockSize ? device.LogicalBlockSize : 512;
    // Example: a 4096-byte block on 512-byte sectors gives 8 sectors per cluster, and a block
    // smaller than a sector still gives 1.
    SectorsPerCluster = uint32_t(std::max<uint64_t>(space.BlockSize / BytesPerSector, 1));
    // Block counts above the 32-bit range are clamped to UINT32_MAX.
    FreeClusters = uint32_t(std::min<uint64_t>(space.AvailableBlocks, UINT32_MAX));
    TotalClusters = uint32_t(std::min<uint64_t>(space.TotalBlocks, UINT32_MAX));
    // Both byte counts pass WorkaroundISSUE20250124, which turns a negative value positive.
    TotalBytes = WorkaroundISSUE20250124(int64_t(space.TotalBytes));
    FreeBytes = WorkaroundISSUE20250124(int64_t(space.FreeBytes));
    return 0;
}

// Answers 1 for solid state, 0 for not, and -1 when undecided. Only mounted removable, fixed and
// network drives are judged, and the sources are tried in order: the rotational flag, then the
// TRIM state, then words in the product name, then words in the file system name.
int32_t GetDriveSsdState(const TDriveInfo &info) {
    if (!info.Mounted ||
        (info.DriveType != DRIVE_TYPE_REMOVABLE && info.DriveType != DRIVE_TYPE_FIXED &&
         info.DriveType != DRIVE_TYPE_REMOTE))
        return 0;
    // The kernel's rotational flag is the direct answer, except behind a USB bridge.
    if (info.Rotational != -1 && info.BusType != platform::kBusUsb)
        return info.Rotational == 0 ? 1 : 0;
    // A USB drive, or one without a rotational flag, falls back to the TRIM state when that state
    // is known.
    if (info.TrimState != -1) return info.TrimState;
    static const char *const kWords[] = {
        "SSD",       "NVME",    "OCZ",          "SPCC",     "PATRIOT", "SOLID", "SILICONHARDDISK",
        "PHOTOFAST", "STT_FTM", "SUPER TALENT", "KINGSTON", "SANDISK", "ADATA", "CORSAIR",
        "CRUCIAL",   "SKILL",   "INTEL",        "LITEONIT", "PNY",     "HYNIX"};
    // The product name is uppercased and a word anywhere in it counts, so the match ignores case.
    const QString product = info.ProductId.toUpper();
    for (const char *w : kWords)
        if (product.contains(QLatin1String(w))) return 1;
    if (info.FileSystemName.contains(QLatin1String("SSD")) ||
        info.FileSystemName.contains(QLatin1String("M.2")))
        return 1;
    // The drive report prints -1 as "[SSD undefined]".
    return -1;
}

QString GetDriveTypeName(uint32_t driveType) {
    switch (driveType) {
    case 0: return QStringLiteral("??? (Type 0)");
    case 1: return QStringLiteral("??? (Type 1)");
    case 2: return QStringLiteral("REMOVABLE");
    case 3: return QStringLiteral("FIXED");
    case 4: return QStringLiteral("REMOTE");
    case 5: return QStringLiteral("CDROM");
    case 6: return QStringLiteral("RAMDISK");
    default: return QStringLiteral("??? (Type ?)");
    }
}

QString GetBusTypeName(uint32_t busType) {
    static const char *const kNames[] = {
        nullptr,         "SCSI bus",  "ATAPI bus",   "FIXED bus",
        "IEEE-1394 bus", "SSA bus",   "Fibre bus",   "USB bus",
        "RAID bus",      "iSCSI bus", "SAS bus",     "SATA bus",
        "SD bus",        "MMC bus",   "Virtual bus", "File Backed Virtual bus",
        "Spaces bus",    "Nvme bus"};
    // Index 0 of the table has no name and is refused by the range check below. Values 1 to 17
    // index the table, 21 has its own name, and any other value is "Unknown bus".
    if (busType == 21) return QStringLiteral("Max bus");
    if (busType >= 1 && busType < sizeof kNames / sizeof kNames[0])
        return QLatin1String(kNames[busType]);
    return QStringLiteral("Unknown bus");
}

int64_t WorkaroundISSUE20250124(int64_t value) {
    if (value >= 0) return value;
    // INT64_MIN has no positive twin: the largest value stands for it.
    const int64_t negated = value == INT64_MIN ? INT64_MAX : -value;
    if (gLogs)
        gLogs->Log(QStringLiteral("SysInfo"), __LINE__, QStringLiteral("WorkaroundISSUE20250124"),
                   QStringLiteral("ISSUE20250124"), llDebugRel,
                   QStringLiteral("WorkaroundISSUE20250124") + QString::number(uint64_t(value)) +
                       QLatin1String("=>") + QString::number(negated));
    return negated;
}

// Lists mount points in mount-table order, each once. It leaves out pseudo and automount entries,
// mounts hidden by a later one at the same point, anything below a pseudo mount other than "/",
// and local mounts that are not directories.
QStringList GetLogicalDriveList() {
    const QString root = SysInfoRoot();
    const QList<platform::MountEntry> mounts = ReadMounts();
    QStringList drives;
    for (int i = 0; i < mounts.size(); ++i) {
        const platform::MountEntry &m = mounts[i];
        if (m.Pseudo || m.AutoMount || LastMountAt(mounts, m.MountPoint) != i) continue;
        bool belowPseudo = false;
        for (const platform::MountEntry &p : mounts)
            if (p.Pseudo && p.MountPoint != QLatin1String("/") &&
                platform::PathIsInFolder(m.MountPoint, p.MountPoint))
                belowPseudo = true;
        if (belowPseudo || drives.contains(m.MountPoint)) continue;
        // A bind-mounted file (a container's /etc/hosts) is no volume. Network mounts are not
        // looked at: a dead server would block.
        if (!m.Network && !BelowNetworkMount(mounts, m.MountPoint)) {
            struct stat st {};
            const QByteArray path = platform::NameToBytes(platform::UnderRoot(root, m.MountPoint));
            // lstat does not follow a symbolic link, so a link at the mount point is left out, as
            // is a bind-mounted file.
            if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        }
        drives.append(m.MountPoint);
    }
    return drives;
}

// Appends one line per listed drive to result and returns result, reading each drive's facts again
// through Init. The short form keeps the type, SSD state, total size and identity. The long form
// first logs the drive list, then adds the disk number, queueing, bus, mount state, space and
// cluster size.
QString &AnalyseDisks(QString &result, uint8_t shortForm) {
    const QStringList drives = GetLogicalDriveList();
    if (!shortForm && gLogs) {
        QString dump = QStringLiteral("# drives=%1 Drives=").arg(drives.size());
        for (const QString &d : drives) dump += d + u' ';
        gLogs->Log(QStringLiteral("SysInfo"), __LINE__, QStringLiteral("AnalyseDisks"),
                   QStringLiteral("Local drives"), llInit, dump);
    }
    const QString blank = QStringLiteral(" ");
    for (const QString &drive : drives) {
        TDriveInfo info;
        info.Init(drive);
        QString line = info.Letter + QLatin1String(": ") + GetDriveTypeName(info.DriveType);
        if (info.DriveType == DRIVE_TYPE_REMOTE) line += u'(' + info.Source + u')';
        if (!shortForm) {
            const bool disk =
                info.DriveType == DRIVE_TYPE_REMOVABLE || info.DriveType == DRIVE_TYPE_FIXED;
            // Drive types without a disk number print -1, whatever DiskNumber holds.
            line += QStringLiteral("[DiskNumber=%1]").arg(disk ? info.DiskNumber : -1);
        }
        switch (GetDriveSsdState(info)) {
        case 1: line += QLatin1String("[SSD]"); break;
        case 0: line += QLatin1String("[No SSD]"); break;
        case -1: line += QLatin1String("[SSD undefined]"); break;
        default: line += QLatin1String("[Unexpected case!!!]"); break;
        }
        if (!shortForm) {
            if (info.CommandQueueing) line += QLatin1String("[NCQ]");
            line += u'[' + GetBusTypeName(info.BusType) + u']';
            line += u'[' +
                    (info.Mounted ? QStringLiteral("Mounted-") : QStringLiteral("Not_Mounted")) +
                    info.FileSystemName + QLatin1String("][HD space=") +
                    SizeToStr(info.FreeBytes, 0, blank) + QLatin1String("B/") +
                    SizeToStr(info.TotalBytes, 0, blank) + QLatin1String("B]");
            // Example: 8 sectors of 512 bytes print 4096; the product is taken in 64 bits.
            line += QStringLiteral("[Cluster size=%1 bytes]")
                        .arg(uint64_t(info.SectorsPerCluster) * uint64_t(info.BytesPerSector));
            line += QLatin1String("\t\t\t\t");
        } else {
            line += u'[' + SizeToStr(info.TotalBytes, 0, blank) + QLatin1String("B]");
        }
        // Every line, short or long, ends with the identity fields and a CR LF.
        line += u'[' + info.VendorId + u'|' + info.ProductId + u'|' + info.ProductRevision + u'|' +
                info.SerialNumber + QLatin1String("]\r\n");
        result += line;
    }
    return result;
}
