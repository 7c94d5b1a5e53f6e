// What the program knows about the machine: system version, memory and user facts, processor
// and board facts, drive facts and the drive report, the disk list with its per-device thread
// budgets, the version and system texts of the log and crash reports, the other installations,
// and the diagnostic texts of the log start. Drive letters are mount points here; the raw
// readers live in platform/SystemFacts.h. Nothing here throws: a fact that cannot be read keeps
// its reset value and leaves a log line ("SysInfo").
#pragma once

#include "platform/Paths.h"
#include "settings/GlobalSettings.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

// ---- Where the facts come from ----

// Root folder under which /proc, /sys, /etc, /dev and /var are read ("" the live system). Tests
// point it at a fixture tree; mount points of the fixture's mountinfo lie below it as well.
void SetSysInfoRoot(const QString &root);
QString SysInfoRoot();
// Forgets the cached processor counts and profile texts (after a change of root).
void ResetSysInfoCaches();

// Program version texts.
inline constexpr char kAppVersionNumber[] = "13.003";
inline constexpr char kAppBuildDate[] = "2026/05/07";
inline constexpr char kAppPackageName[] = "quellbrook";

// ---- System version, memory and user facts ----

// The version code the program compares: 0x1000 means "Windows 10 or later", so the code paths
// for current systems are taken. On Linux it is always 0x1000.
extern uint32_t WindowsVersionCode;
constexpr uint32_t kWindows10Code = 0x1000;
uint32_t GetWindowsVersionCode();
// The kernel release as major * 10000 + minor * 100 + patch (6.1.76 gives 60176); 0 when unreadable.
uint32_t GetWindowsBuildNumber();
QString GetWindowsVersionName(uint32_t code, uint8_t server);
// 64 or 32 for the system's machine type, 0 when unknown.
int32_t GetWindowsBitness();
// Eleven lines "Label=\t...value kB\r\n" from /proc/meminfo and /proc/self/status.
QString GetMemoryStatusText();
QString GetUserNameText();         // "???" when unknown
QString GetComputerNameText();     // the host name
QString GetUserProfileFolder();    // HOME
QString GetUserProfileSubFolder(); // its last component
// The language id of the user's interface language as Windows numbers it (primary id in the
// low 10 bits, sub-language above; platform::UserUILanguageId): en_US gives primary 9, sub 1 and
// "0x09 0x01".
QString GetUserUILanguage(int32_t *primary, int32_t *sub);

// ---- Drive facts ----

constexpr uint32_t DRIVE_TYPE_UNKNOWN = 0;
constexpr uint32_t DRIVE_TYPE_NO_ROOT_DIR = 1;
constexpr uint32_t DRIVE_TYPE_REMOVABLE = 2;
constexpr uint32_t DRIVE_TYPE_FIXED = 3;
constexpr uint32_t DRIVE_TYPE_REMOTE = 4;
constexpr uint32_t DRIVE_TYPE_CDROM = 5;
constexpr uint32_t DRIVE_TYPE_RAMDISK = 6;

// The facts of one mounted volume. Letter is the volume's mount point (the drive letter's twin).
class TDriveInfo {
public:
    TDriveInfo() = default;
    // withSerial false: every fact but the disk's serial number (SerialNumber stays empty),
    // which some drivers ask the device for at each reading. For the disk lists of searches,
    // which never show it.
    explicit TDriveInfo(const QString &path, bool withSerial = true);
    // Resets every field, sets Letter to the mount point holding path and gathers the facts.
    void Init(const QString &path, bool withSerial = true);
    // Fills the record for Letter; 0 or the code of the volume query that failed.
    uint32_t RetrieveData(bool withSerial = true);

    QString Letter;
    uint32_t DriveType = 0;
    uint8_t Mounted = 1;
    int32_t DiskExtentCount = 0;
    // The physical disk number; -1 when it is not determined (no device behind the volume, or
    // a volume over several disks), so such a volume never joins another disk's entry.
    int32_t DiskNumber = -1;
    uint8_t ReadOnlyVolume = 0;
    uint8_t RemovableMedia = 0;
    uint8_t CommandQueueing = 0;
    uint32_t BusType = 0;
    QString VendorId, ProductId, ProductRevision, SerialNumber;
    uint32_t VolumeSerialNumber = 0;
    QString DisplayName;
    QString FileSystemName;
    int64_t TotalBytes = 0;
    int64_t FreeBytes = 0;
    uint32_t SectorsPerCluster = 0, BytesPerSector = 0, FreeClusters = 0, TotalClusters = 0;
    int32_t TrimState = -1;
    // Linux facts beside the record: the mount's source ("/dev/sda1", "//nas/photos"), the
    // disk's kernel name and its rotational flag (-1 unknown).
    QString Source;
    QString DeviceName;
    int32_t Rotational = -1;

private:
    uint32_t RetrieveData(const QList<platform::MountEntry> &mounts, bool withSerial);
};

// Initialises a record the caller holds, as the path constructor does.
void RetrieveDriveShellInfo(TDriveInfo &info, const QString &path);
// 1 solid-state, 0 not (or not applicable), -1 not determined.
int32_t GetDriveSsdState(const TDriveInfo &info);
QString GetDriveTypeName(uint32_t driveType);
QString GetBusTypeName(uint32_t busType);
// Negative byte counts (seen from some drivers) become positive, with a DebugRel record.
int64_t WorkaroundISSUE20250124(int64_t value);
// The real volumes of the machine (the logical drives' twin): mount points of the mount table
// that are not kernel, run-time or automount file systems, each once, in table order.
QStringList GetLogicalDriveList();

// ---- Drive report ----

// Appends one line per volume (detailed or short form) to result and returns it.
QString &AnalyseDisks(QString &result, uint8_t shortForm);

// ---- Disk list ----

enum class eDeviceKind : int32_t { Local = 0, NetworkServer = 1, Portable = 2 };
enum class eMediaKind : int32_t {
    Other = 0,
    HardDisk = 1,
    Ssd = 2,
    OpticalDisc = 3,
    RamDisk = 4,
    Removable = 5,
    NetworkDrive = 6
};

// Thread-count markers: the logical processor count and the physical core count, read when asked.
constexpr int32_t kThreadCountLogical = 0x7FFFFFFF;
constexpr int32_t kThreadCountPhysical = INT32_MIN;

struct TDevice {
    eDeviceKind Kind = eDeviceKind::Local;
    eMediaKind MediaKind = eMediaKind::Other;
    uint32_t BusType = 0;
    int32_t DiskNumber = -1;
    int32_t ThreadCount[4] = {0, 0, 0, 0}; // identical content, images, videos, audio
    QStringList Volumes;                   // sorted, no duplicates
};

// One entry per physical disk, network server and portable device. Local volume texts are mount
// points; a network mount joins the entry of its server ("//host", the mount points as volumes).
// A path belongs to the entry holding its key: the longest mount point that is a whole-component
// prefix of it, "//host" (host without case) for a server path, the device prefix for a device.
class TDiskList {
public:
    TDiskList();
    ~TDiskList();
    TDiskList(const TDiskList &) = delete;
    TDiskList &operator=(const TDiskList &) = delete;

    int32_t GetCount() const;
    // Throws std::out_of_range for a position outside the list.
    TDevice *GetItem(int32_t index) const;
    int32_t IndexOf(eDeviceKind kind, const QString &path) const;
    int32_t IndexOfPath(const QString &path) const;
    TDevice *FindByPath(const QString &path) const;

    // The mount table used for path keys (re-read from the system root by AddLocalDisks).
    void SetMountTable(const QList<platform::MountEntry> &mounts);
    void RefreshMountTable();
    TDevice *Append(std::unique_ptr<TDevice> device);
    // The key of a path under an entry kind; empty when none.
    QString PathKey(eDeviceKind kind, const QString &path) const;
    bool Holds(const TDevice *device, const QString &path) const;

private:
    std::vector<std::unique_ptr<TDevice>> items_;
    QList<platform::MountEntry> mounts_;
};

bool IsSamePhysicalDisk(const TDevice *entry, const QString &path);
TDevice *AddLocalDisks(TDiskList &list, const TDriveInfo &driveInfo);
void AddShareDisks(TDiskList &list, const QString &serverPath);
void AddPortableDisks(TDiskList &list, const QString &devicePath, int32_t number);
void AddDeviceVolume(TDevice *entry, const QString &text);
QString GetDiskVolumesText(const TDevice *entry);
void SetDeviceThreadCounts(TDevice *entry);
int32_t GetDiskThreadCount(const TDevice *entry, int32_t poolIndex);
int32_t GetDiskFastFlag(const TDevice *entry);
// A local disk that moves a head to read (a hard disk, an optical disc).
bool IsSeekingDisk(const TDevice *entry);

// ---- Processor and hardware facts ----

// 0 and both counts, or 1 when the topology cannot be read (counts 0).
int32_t GetLogicalProcessorInformation(int32_t *logicalCount, int32_t *coreCount);
int32_t GetPhysicalCoreCount();
int32_t GetLogicalProcessorCount();
// "name, 3.19 GHz".
QString GetProcessorNameText();
// "9 GBytes. / 16 GBytes." (available / total).
QString GetPhysicalMemoryText();
float GetScreenScaleFactor();
// Board and BIOS facts under the names the reports use ("Win32_BaseBoard::Product", ...):
// each known property of className is written to map (when given); result becomes the first
// property's value. False when the firmware tables cannot be read (nothing is written).
bool GetHardwareInformation(QString &result, QMap<QString, QString> *map, const QString &className,
                            const QStringList &properties);
// "(UEFI);MB=[maker;board;version]BIOS=[release date;BIOS name]".
QString GetMotherboardText();

// ---- Version and system texts ----

// Start and crash counters of the settings ("Stats"). A default-built record copies them from
// GlobalSettings at that moment; tests set other values.
struct TStatCounters {
    int32_t NumStarts = GlobalSettings.NumStarts.load();
    int32_t NumAppliCr = GlobalSettings.NumAppliCr.load();
    int32_t NumThreadCr = GlobalSettings.NumThreadCr.load();
};

// kind 0 none, 1 "QBK", 2 "Quellbrook"; flags bit 0 adds "INNO". The short form keeps the
// stored tag "x32"; the long form shows the true bitness of the build ("(64 bits)").
QString &GetAppVersionString(QString &text, int32_t kind, bool shortForm, const QString &separator,
                             uint32_t flags, bool withBits);
// "Debian GNU/Linux 12 (bookworm)|6.1.0-18-amd64|debian|x86_64|64 bits": distribution, kernel
// release, distribution id (and variant), machine, bitness.
QString GetWindowsDescription();
// The system's install time (birth time of "/") in seconds since 1970; 0 when unknown.
// dateText receives "2019/05/14" (UTC) when given, or nothing when the date is unknown.
int64_t GetWindowsInstallDate(QString *dateText = nullptr);
QString GetServerSystemSummary(const TStatCounters &counters = TStatCounters());
QString GetComputerSummary(const TStatCounters &counters = TStatCounters());

// ---- Other installations ----

QString GetInstallationsText();

// ---- Log start diagnostics ----

// Folders the diagnostic text names; the start-up passes its folder getters' results.
struct TDiagnosticFolders {
    QString InstallDir, WorkingDir, AvcodecDir, RegistryKey, CacheDir, ThemesDir, ProfileDir;
};
QString BuildApplicationInfo(const QString &productName, bool freshInstall);
QString BuildComputerInfo(const QString &systemDescription, const QString &userName,
                          bool administrator, const QString &installDateText);
// The same with the live facts.
QString BuildComputerInfo();
QString BuildMainDirectories(const TDiagnosticFolders &folders);
// Every file below folder, one per line: "…relative/path\tsize", or "…relative/path\tError=code"
// when its facts cannot be read (the folder and its separator shown as one ellipsis).
QString FileReportText(const QString &folder, const QStringList &excluded = {});
// The dump of the first step record.
QString BuildStartupDiagnostics(const QString &applicationInfo, const QString &computerInfo,
                                const QString &mainDirectories);
