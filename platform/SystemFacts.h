// Raw facts about the machine, read from /proc, /sys, /etc, /dev and /var/lib/dpkg, statvfs and
// uname. Every reader takes a root folder: "" reads the live system, a test passes a fixture
// tree laid out like the real one (root + "/sys/block/sda/queue/rotational"). Readers never
// throw; a fact that cannot be read keeps its reset value and the reader says so in its result.
// The start-up's system texts and the disk list (startup/SysInfo.h) are built on these.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace platform {

// root + an absolute path ("" root: the path itself).
QString UnderRoot(const QString &root, const QString &absolutePath);
// Reads a small file whole (at most maxBytes); false when it cannot be read.
bool ReadSmallFile(const QString &path, QByteArray &data, qsizetype maxBytes = 4 << 20);
// The trimmed text of a one-line sysfs or procfs attribute; empty when it cannot be read.
QString ReadAttribute(const QString &path);

// ---- Distribution and kernel ----

// KEY=value lines of os-release, with shell quoting and backslash escapes removed.
QMap<QString, QString> ParseOsRelease(const QByteArray &text);
// root/etc/os-release, else root/usr/lib/os-release; empty when neither can be read.
QMap<QString, QString> ReadOsRelease(const QString &root);

struct KernelFacts {
    QString SysName;  // "Linux"
    QString NodeName; // host name
    QString Release;  // "6.1.0-18-amd64"
    QString Version;  // "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)"
    QString Machine;  // "x86_64"
    bool Ok = false;
};
// The live system through uname(2); a fixture root through root/proc/sys/kernel/{ostype,
// hostname, osrelease, version, arch}.
KernelFacts ReadKernelFacts(const QString &root);
// 64 or 32 for a known machine name, 0 for an unknown one.
int32_t MachineBitness(const QString &machine);

// ---- Memory ----

// "Name:   value [kB]" lines (meminfo, status); values as written (kB where the file says so).
QMap<QString, uint64_t> ParseKeyValueNumbers(const QByteArray &text);

struct MemoryFacts {
    // From root/proc/meminfo, in kB.
    uint64_t MemTotal = 0, MemAvailable = 0, SwapTotal = 0, SwapFree = 0;
    uint64_t CommittedAS = 0, CommitLimit = 0;
    bool SystemOk = false;
    // From root/proc/self/status, in kB.
    uint64_t VmPeak = 0, VmSize = 0, VmRSS = 0, VmData = 0, VmSwap = 0;
    bool ProcessOk = false;
};
MemoryFacts ReadMemoryFacts(const QString &root);
// The memory page size in bytes.
uint32_t PageSizeBytes();

// ---- Processors ----

// A kernel CPU list such as "0-3,8,10-11"; false for malformed text. Ranges are capped at
// 65536 entries so a damaged file cannot make a huge list.
bool ParseCpuList(const QString &text, std::vector<int> &cpus);

struct CpuFacts {
    int32_t Logical = 0; // usable logical processors: online and in the affinity mask
    int32_t Cores = 0;   // distinct physical cores among them
    int32_t Packages = 0;
    QString ModelName;     // /proc/cpuinfo "model name" (or the architecture's twin)
    uint32_t ClockMHz = 0; // nominal clock: cpufreq base_frequency, else cpuinfo_max_freq,
                           // else cpuinfo "cpu MHz"
    bool TopologyOk = false;
    bool NameOk = false;
};
// Topology from root/sys/devices/system/cpu; the affinity mask from sched_getaffinity on the
// live system, from root/proc/self/status "Cpus_allowed_list" in a fixture. Without withName the
// name and the clock are not read (the counts alone: /proc/cpuinfo is long on a large machine).
CpuFacts ReadCpuFacts(const QString &root, bool withName = true);
// The platform's own processor count (sysconf), at least 1.
int32_t PlatformProcessorCount();

// ---- Board and firmware ----

struct DmiFacts {
    QString SysVendor, ProductName, BoardVendor, BoardName, BoardVersion;
    QString BiosVendor, BiosVersion, BiosDate;
    bool Ok = false; // root/sys/class/dmi/id exists
};
DmiFacts ReadDmiFacts(const QString &root);

// ---- Block devices ----

// Storage bus codes, in the values the program's tables use.
enum StorageBus : uint32_t {
    kBusUnknown = 0,
    kBusScsi = 1,
    kBusAtapi = 2,
    kBusAta = 3,
    kBus1394 = 4,
    kBusSsa = 5,
    kBusFibre = 6,
    kBusUsb = 7,
    kBusRaid = 8,
    kBusIscsi = 9,
    kBusSas = 10,
    kBusSata = 11,
    kBusSd = 12,
    kBusMmc = 13,
    kBusVirtual = 14,
    kBusFileBackedVirtual = 15,
    kBusSpaces = 16,
    kBusNvme = 17,
};

struct BlockDeviceFacts {
    QString DiskName;      // whole disk kernel name ("sda", "nvme0n1")
    QString PartitionName; // the mounted block device ("sda1"; the disk itself when unpartitioned)
    QString DevicePath;    // resolved sysfs path of the disk
    int32_t DiskCount = 0; // physical disks under the volume (more than 1 for a spanning dm/md)
    int32_t Rotational = -1;      // queue/rotational: 1, 0, or -1 unreadable
    int64_t DiscardMaxBytes = -1; // queue/discard_max_bytes, -1 unreadable
    bool Removable = false;
    bool Optical = false;
    int32_t QueueDepth = 0; // device/queue_depth (NVMe: its queues)
    uint32_t Bus = kBusUnknown;
    QString Vendor, Model, Revision, Serial;
    uint32_t LogicalBlockSize = 0;
    QString MmcType; // "SD", "MMC", "SDIO" for mmc devices
};
// The disk behind a mounted device: root/sys/dev/block/MAJ:MIN, else the source path under
// root/dev resolved to its name in root/sys/class/block. Device mapper and md volumes are
// followed through their "slaves" to the physical disks. 0, or 2 when no device is found.
// withSerial false leaves the serial number out: some drivers (virtio) ask the device itself for
// it at every reading, a wait of a millisecond or more.
uint32_t ReadBlockDevice(const QString &root, uint32_t major, uint32_t minor, const QString &source,
                         BlockDeviceFacts &facts, bool withSerial = true);
// A process-wide number for a whole disk: its place among root/sys/block's names when first
// asked (disks with a device first, then virtual ones, each in name order), later disks numbered
// after them. Stable for the whole run.
int32_t DiskNumberOf(const QString &root, const QString &diskName);
// The label and the 32-bit serial (folded from the UUID) of a block device, from the
// root/dev/disk/by-label and by-uuid links; empty and 0 when there is none.
QString VolumeLabelOf(const QString &root, const QString &deviceName);
uint32_t VolumeSerialOf(const QString &root, const QString &deviceName);

// ---- Space ----

struct SpaceFacts {
    uint64_t TotalBytes = 0, FreeBytes = 0, AvailableBytes = 0;
    uint64_t BlockSize = 0, TotalBlocks = 0, FreeBlocks = 0, AvailableBlocks = 0;
    bool ReadOnly = false;
};
// statvfs of a folder; 0 or a Windows code.
uint32_t ReadSpace(const QString &path, SpaceFacts &space);
// The same on a helper thread, given up after timeoutMs (code 1460, time-out): a dead network
// server or an automount never blocks the caller. A late answer is dropped.
uint32_t ReadSpaceWithTimeout(const QString &path, SpaceFacts &space, int timeoutMs);

// ---- User and machine ----

QString CurrentUserName();         // the effective user's login name; empty when unknown
QString CurrentHostName();         // gethostname; empty on failure
bool CurrentUserIsAdministrator(); // effective user id 0
// The user's interface language: the first entry of LANGUAGE, else LC_ALL, LC_MESSAGES or LANG
// (the first one set; "fr_CA.UTF-8" gives "fr_CA"); empty for C, POSIX or nothing set.
QString UserLanguageTag();
// A locale tag such as "fr_CA" as a Windows language id: primary (fr 12) and sub-language
// (CA 3); an empty tag counts as en_US (9, 1), an unknown language gives 0 and 0.
void LanguageIdFromTag(const QString &tag, int32_t &primary, int32_t &sub);
// The one rule for the user's interface language everywhere in the program (the LangDll
// default, the system report, the already-running message): LanguageIdFromTag of
// UserLanguageTag. Returns the primary id; the sub-language goes to *sub when given.
int32_t UserUILanguageId(int32_t *sub = nullptr);
// Birth time of root + "/" in seconds since 1970 (the system's install date); 0 when the file
// system keeps no birth time or it cannot be read.
int64_t RootBirthTime(const QString &root);

// ---- Installed packages ----

struct DpkgEntry {
    QString Package, Status, Version, Architecture, Description;
};
// The stanzas of a dpkg status file whose package name is name or begins with name + "-".
QList<DpkgEntry> ParseDpkgStatus(const QByteArray &text, const QString &name);
QList<DpkgEntry> ReadDpkgStatus(const QString &root, const QString &name);
// The paths a package installed (root/var/lib/dpkg/info/<package>[:arch].list).
QStringList ReadDpkgFileList(const QString &root, const QString &package,
                             const QString &architecture);

// ---- File reports ----

struct ReportFile {
    QString Path;
    int64_t Size = 0;
    uint32_t Error = 0; // Windows code when the file's facts could not be read
};
// Every file below folder at any depth (symbolic links to folders are listed as files, never
// entered), names in byte order within a folder, a folder's files before its sub-folders.
// Folders in excluded (exact paths) are not walked. A folder that cannot be read adds nothing.
QList<ReportFile> ListFilesBelow(const QString &folder, const QStringList &excluded = {});
// The direct sub-folders of folder as full paths, in byte order (links not followed).
QStringList ListSubFolders(const QString &folder);
// The names at the top level of folder, in byte order; "." and ".." and links to folders left out.
QStringList ListTopLevelNames(const QString &folder);

} // namespace platform
