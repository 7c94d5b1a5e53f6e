// The disk list: one entry per physical disk, network server and portable device, with the
// thread budget of each pool kind.
#include "startup/SysInfo.h"

#include "platform/SystemFacts.h"

#include <algorithm>
#include <stdexcept>

namespace {

bool IsServerText(const QString &text) {
    return text.startsWith(QLatin1String("//"));
}

// "//nas/photos/x" gives "//nas"; "//nas" stays.
QString ServerKey(const QString &path) {
    // The search starts past the leading "//", so the server text's own separators do not end its
    // name.
    const qsizetype slash = path.indexOf(platform::kPathSeparator, 2);
    return slash < 0 ? path : path.left(slash);
}

bool VolumeMatches(const TDevice *device, const QString &volume, const QString &key) {
    // Host names carry no case; mount points and device names are exact.
    if (device->Kind == eDeviceKind::NetworkServer && IsServerText(volume))
        return volume.compare(key, Qt::CaseInsensitive) == 0;
    return volume == key;
}

} // namespace

TDiskList::TDiskList() = default;
TDiskList::~TDiskList() = default;

int32_t TDiskList::GetCount() const {
    return int32_t(items_.size());
}

TDevice *TDiskList::GetItem(int32_t index) const {
    if (index < 0 || size_t(index) >= items_.size())
        throw std::out_of_range("TDiskList::GetItem: list index out of bounds");
    return items_[size_t(index)].get();
}

void TDiskList::SetMountTable(const QList<platform::MountEntry> &mounts) {
    mounts_ = mounts;
}

// PathKey works from the table stored by the last call to this or to SetMountTable.
void TDiskList::RefreshMountTable() {
    mounts_ = platform::ReadMountInfo(
        platform::UnderRoot(SysInfoRoot(), QStringLiteral("/proc/self/mountinfo")));
}

TDevice *TDiskList::Append(std::unique_ptr<TDevice> device) {
    items_.push_back(std::move(device));
    return items_.back().get();
}

// Reduces a path to the text that a device's volumes are compared with. A portable path keeps its
// part before the first separator, a server path keeps "//server", and any other absolute path
// becomes the longest mount point that holds it. An empty result matches no volume.
QString TDiskList::PathKey(eDeviceKind kind, const QString &path) const {
    if (kind == eDeviceKind::Portable) {
        const qsizetype slash = path.indexOf(platform::kPathSeparator);
        return slash < 0 ? path : path.left(slash);
    }
    if (kind == eDeviceKind::NetworkServer && IsServerText(path)) return ServerKey(path);
    // A relative path, or a server text asked for under a kind that is not a server, has no mount
    // point.
    if (!path.startsWith(platform::kPathSeparator) || IsServerText(path)) return QString();
    // The longest mount point holding the path, among the mount table and the list's own
    // mount-point volumes (so a list works without a table, as in a test).
    QString best;
    auto consider = [&](const QString &mountPoint) {
        const QString mp = platform::WithoutTrailingSeparator(mountPoint);
        // Example: with "/data" and "/data/usb" both mounted, "/data/usb/x" keeps "/data/usb", the
        // longer one that holds it.
        if (mp.size() > best.size() && platform::PathIsInFolder(path, mp)) best = mp;
    };
    for (const platform::MountEntry &m : mounts_) consider(m.MountPoint);
    // Portable volumes are device paths and server volumes are "//" texts, not mount points, so
    // neither is a candidate.
    for (const auto &device : items_)
        if (device->Kind != eDeviceKind::Portable)
            for (const QString &v : device->Volumes)
                if (v.startsWith(platform::kPathSeparator) && !IsServerText(v)) consider(v);
    return best;
}

// True when one of the device's volumes, without its trailing separator, equals the path's key for
// that device's kind; a path without a key is held by no device.
bool TDiskList::Holds(const TDevice *device, const QString &path) const {
    const QString key = PathKey(device->Kind, path);
    if (key.isEmpty()) return false;
    for (const QString &v : device->Volumes)
        if (VolumeMatches(device, platform::WithoutTrailingSeparator(v), key)) return true;
    return false;
}

int32_t TDiskList::IndexOf(eDeviceKind kind, const QString &path) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        const TDevice *d = items_[i].get();
        if (d->Kind != kind) continue;
        // A local entry also takes a path on the same physical disk, so a second partition of one
        // disk finds the entry of the first.
        if ((kind == eDeviceKind::Local && IsSamePhysicalDisk(d, path)) || Holds(d, path))
            return int32_t(i);
    }
    return -1;
}

// Every entry is asked in list order, whatever its kind, and the first that holds the path wins;
// -1 when none does.
int32_t TDiskList::IndexOfPath(const QString &path) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (Holds(items_[i].get(), path)) return int32_t(i);
    return -1;
}

TDevice *TDiskList::FindByPath(const QString &path) const {
    const int32_t i = IndexOfPath(path);
    return i < 0 ? nullptr : items_[size_t(i)].get();
}

bool IsSamePhysicalDisk(const TDevice *entry, const QString &path) {
    // An entry without a single disk number (-1) never matches; the path's drive facts are read
    // afresh, without the serial, to compare disk numbers.
    if (!entry || entry->Kind != eDeviceKind::Local || entry->DiskNumber == -1) return false;
    const TDriveInfo info(path, false);
    return (info.DriveType == DRIVE_TYPE_REMOVABLE || info.DriveType == DRIVE_TYPE_FIXED) &&
           info.DiskNumber != -1 && info.DiskNumber == entry->DiskNumber;
}

void AddDeviceVolume(TDevice *entry, const QString &text) {
    if (!entry) return;
    // Volumes stays sorted and without duplicates as long as it grows only here; a text already
    // present is not added again.
    const auto it = std::lower_bound(entry->Volumes.begin(), entry->Volumes.end(), text);
    if (it == entry->Volumes.end() || *it != text) entry->Volumes.insert(it, text);
}

TDevice *AddLocalDisks(TDiskList &list, const TDriveInfo &driveInfo) {
    // The table is read first so that IndexOf below sees the mounts as they are now.
    list.RefreshMountTable();
    const QString volume = platform::WithoutTrailingSeparator(driveInfo.Letter);
    // A network mount belongs to its server's entry: every share of one server shares its budget.
    if (driveInfo.DriveType == DRIVE_TYPE_REMOTE) {
        const QString host = platform::ServerOfNetworkSource(driveInfo.Source);
        // A source without a host ("/srv/share", ":/export", "[]:/x") names no server: it is
        // an entry of its own, named by the source with its separators made plain, so the name
        // is one server text that finds that entry again.
        QString name = host;
        if (name.isEmpty()) {
            // Example: the source "/srv/share" gives "_srv_share", and the entry's server text is
            // then "//_srv_share".
            name = driveInfo.Source;
            name.replace(QLatin1Char('/'), QLatin1Char('_'))
                .replace(QLatin1Char('\\'), QLatin1Char('_'));
        }
        const QString server = QLatin1String("//") + name;
        AddShareDisks(list, server);
        // AddShareDisks adds an entry only when no server entry holds this text yet, so a server
        // keeps one entry however many of its shares are mounted.
        const int32_t at = list.IndexOf(eDeviceKind::NetworkServer, server);
        if (at < 0) return nullptr; // disk facts never throw
        TDevice *entry = list.GetItem(at);
        AddDeviceVolume(entry, volume);
        return entry;
    }
    eMediaKind media = eMediaKind::Other;
    switch (driveInfo.DriveType) {
    case DRIVE_TYPE_FIXED:
        media = GetDriveSsdState(driveInfo) == 1 ? eMediaKind::Ssd : eMediaKind::HardDisk;
        break;
    case DRIVE_TYPE_CDROM: media = eMediaKind::OpticalDisc; break;
    case DRIVE_TYPE_RAMDISK: media = eMediaKind::RamDisk; break;
    case DRIVE_TYPE_REMOVABLE: media = eMediaKind::Removable; break;
    default: break;
    }
    // A mount point already held, or one on a disk that an entry already has, joins that entry
    // instead of starting a new one.
    const int32_t found = list.IndexOf(eDeviceKind::Local, volume);
    if (found >= 0) {
        TDevice *entry = list.GetItem(found);
        AddDeviceVolume(entry, volume);
        return entry;
    }
    auto entry = std::make_unique<TDevice>();
    entry->Kind = eDeviceKind::Local;
    const bool disk =
        driveInfo.DriveType == DRIVE_TYPE_REMOVABLE || driveInfo.DriveType == DRIVE_TYPE_FIXED;
    // Only removable and fixed drives keep their disk number; the others get -1, so no later drive
    // can join them by disk number.
    entry->DiskNumber = disk ? driveInfo.DiskNumber : -1;
    entry->MediaKind = media;
    entry->BusType = driveInfo.BusType;
    // Kind, MediaKind and BusType must be set before this call, because it chooses the pool counts
    // from them.
    SetDeviceThreadCounts(entry.get());
    TDevice *added = list.Append(std::move(entry));
    AddDeviceVolume(added, volume);
    return added;
}

void AddShareDisks(TDiskList &list, const QString &serverPath) {
    if (list.IndexOf(eDeviceKind::NetworkServer, serverPath) >= 0) return;
    auto entry = std::make_unique<TDevice>();
    entry->Kind = eDeviceKind::NetworkServer;
    entry->DiskNumber = 0;
    SetDeviceThreadCounts(entry.get());
    AddDeviceVolume(list.Append(std::move(entry)), serverPath);
}

// There is no search for an existing entry here: each call appends a new portable entry.
void AddPortableDisks(TDiskList &list, const QString &devicePath, int32_t number) {
    auto entry = std::make_unique<TDevice>();
    entry->Kind = eDeviceKind::Portable;
    entry->DiskNumber = number;
    SetDeviceThreadCounts(entry.get());
    AddDeviceVolume(list.Append(std::move(entry)), devicePath);
}

QString GetDiskVolumesText(const TDevice *entry) {
    // The volumes are joined with nothing between them: "/a" and "/b" give "/a/b".
    return entry ? entry->Volumes.join(QString()) : QString();
}

void SetDeviceThreadCounts(TDevice *entry) {
    // The four numbers are the thread counts of the four pool kinds. The two markers stand for the
    // logical processor count and the physical core count, and they are resolved only when
    // GetDiskThreadCount is called.
    constexpr int32_t L = kThreadCountLogical, P = kThreadCountPhysical;
    auto set = [entry](int32_t a, int32_t b, int32_t c, int32_t d) {
        entry->ThreadCount[0] = a;
        entry->ThreadCount[1] = b;
        entry->ThreadCount[2] = c;
        entry->ThreadCount[3] = d;
    };
    const uint32_t bus = entry->BusType;
    switch (entry->Kind) {
    case eDeviceKind::NetworkServer: return set(2, 8, 6, L);
    case eDeviceKind::Portable: return set(8, 4, 8, 12);
    case eDeviceKind::Local: break;
    }
    switch (entry->MediaKind) {
    case eMediaKind::HardDisk:
        // A hard disk on an unknown bus (0) or on USB gets 1, 6, 6 and 4; on any other bus its
        // last pool gets the physical core count.
        return bus == 0 || bus == platform::kBusUsb ? set(1, 6, 6, 4) : set(1, 8, 6, P);
    case eMediaKind::Ssd:
    case eMediaKind::RamDisk: return set(L, L, L, L);
    case eMediaKind::OpticalDisc: return set(1, 1, 1, 1);
    case eMediaKind::Removable:
        // Removable media on USB, SD or MMC gets the physical core count in every pool; any other
        // removable device gets one thread in each.
        return bus == platform::kBusUsb || bus == platform::kBusSd || bus == platform::kBusMmc
                   ? set(P, P, P, P)
                   : set(1, 1, 1, 1);
    case eMediaKind::NetworkDrive: return set(6, 8, 6, P);
    case eMediaKind::Other: return set(2, 6, 6, 6);
    }
}

int32_t GetDiskThreadCount(const TDevice *entry, int32_t poolIndex) {
    // A null entry or a pool index outside 0..3 gives 0. Example: a local SSD entry asked for pool
    // 2 returns the logical processor count.
    if (!entry || poolIndex < 0 || poolIndex > 3) return 0;
    const int32_t count = entry->ThreadCount[poolIndex];
    if (count == kThreadCountLogical) return GetLogicalProcessorCount();
    if (count == kThreadCountPhysical) return GetPhysicalCoreCount();
    return count;
}

bool IsSeekingDisk(const TDevice *entry) {
    return entry && entry->Kind == eDeviceKind::Local &&
           (entry->MediaKind == eMediaKind::HardDisk || entry->MediaKind == eMediaKind::OpticalDisc);
}

int32_t GetDiskFastFlag(const TDevice *entry) {
    if (!entry) return 0;
    switch (entry->Kind) {
    case eDeviceKind::NetworkServer: return 1;
    case eDeviceKind::Portable: return 0;
    case eDeviceKind::Local: break;
    }
    // Network servers and local optical, removable and network-drive entries give 1; portable
    // entries, null and every other local media kind give 0.
    return entry->MediaKind == eMediaKind::OpticalDisc ||
                   entry->MediaKind == eMediaKind::Removable ||
                   entry->MediaKind == eMediaKind::NetworkDrive
               ? 1
               : 0;
}
