/*
 * Gathers facts about the running system, or about one mounted under a root folder, by reading
 * procfs, sysfs, udev links, os-release and dpkg files with small bounded reads. Every reader
 * joins its root with UnderRoot; an empty root or "/" means the live system, where some facts come
 * from system calls instead (uname, sched_getaffinity, statvfs). The Parse functions take text,
 * and the Read functions feed them file contents. Missing or unreadable files give empty strings,
 * zeros or -1 and an Ok flag rather than errors. Block-device facts follow a partition through
 * device-mapper and RAID slaves down to its physical disks, and disk numbers are cached per root.
 */
#include "platform/SystemFacts.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace platform {

// Joins a root prefix and an absolute path, trailing slashes of the root cut first: root
// "/mnt/sys/" with "/etc/os-release" gives "/mnt/sys/etc/os-release"; an empty root or "/" leaves
// the path as it is.
QString UnderRoot(const QString &root, const QString &absolutePath) {
    if (root.isEmpty() || root == QLatin1String("/")) return absolutePath;
    QString r = root;
    while (r.size() > 1 && r.endsWith(u'/')) r.chop(1);
    return r + absolutePath;
}

// Reads at most maxBytes into data, cleared first; true at end of file or at the cap, where the
// rest is left unread with no signal; false when the file cannot be opened or a read fails, data
// then holding what was read so far.
bool ReadSmallFile(const QString &path, QByteArray &data, qsizetype maxBytes) {
    data.clear();
    // The system's calls themselves: a scan's start reads a few dozen of these files, and a
    // file object costs several times the reading of one.
    const QByteArray name = NameToBytes(path);
    int fd;
    // Open and read are both retried on EINTR, so a signal during a scan does not look like a
    // missing file.
    do {
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    // procfs and sysfs report size 0 or 4096: read in pieces until the end.
    char buffer[8192];
    bool ok = true;
    // Each read asks for no more than the room left below maxBytes, so data never passes the cap;
    // with maxBytes 0 nothing is read and the result is true with empty data.
    while (data.size() < maxBytes) {
        const ssize_t n =
            ::read(fd, buffer, size_t(std::min<qsizetype>(sizeof buffer, maxBytes - data.size())));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        data.append(buffer, qsizetype(n));
    }
    ::close(fd);
    return ok;
}

namespace {

// Characters below code 33 cut from both ends, as device texts are cleaned.
QString TrimControl(const QString &s) {
    // Example: "  Model X\n" becomes "Model X"; code 32 is the space, so spaces, tabs and newlines
    // go at both ends while those inside stay.
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() < 33) ++b;
    while (e > b && s[e - 1].unicode() < 33) --e;
    return s.mid(b, e - b);
}

QString Attr(const QString &path) {
    return ReadAttribute(path);
}

// value is set only when the attribute text parses as a decimal integer; an empty or unreadable
// attribute leaves it untouched and returns false.
bool AttrInt64(const QString &path, int64_t &value) {
    bool ok = false;
    const qlonglong v = Attr(path).toLongLong(&ok, 10);
    if (ok) value = v;
    return ok;
}

// lstat, so a dangling link still counts as present; the kind of entry is not checked.
bool Exists(const QString &path) {
    struct stat st {};
    return ::lstat(NameToBytes(path).constData(), &st) == 0;
}

// Resolves every link; Qt gives an empty string when the path does not exist, which callers here
// take as not found.
QString Canonical(const QString &path) {
    return QFileInfo(path).canonicalFilePath();
}

QString FileNameOf(const QString &path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// Text before the last slash; a path with no slash or only a leading one gives "/", so "/sys" and
// "sda" both give "/".
QString ParentOf(const QString &path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Names of a folder in byte order ("." and ".." left out); empty when it cannot be read.
QStringList FolderNames(const QString &folder) {
    // Names are kept as raw bytes and sorted before conversion, so the order is byte order and the
    // same on every run whatever order readdir returns.
    QList<QByteArray> raw;
    const QByteArray path = NameToBytes(folder);
    // A missing or unreadable folder gives an empty list, which callers cannot tell from an empty
    // folder.
    DIR *d = ::opendir(path.constData());
    if (!d) return {};
    while (const dirent *e = ::readdir(d)) {
        const QByteArray n(e->d_name);
        if (n != "." && n != "..") raw.append(n);
    }
    ::closedir(d);
    std::sort(raw.begin(), raw.end());
    QStringList names;
    for (const QByteArray &n : raw) names.append(NameFromBytes(n));
    return names;
}

} // namespace

// Reads an attribute of up to 64 KiB as UTF-8, trimmed of spaces and control characters at the
// ends; empty when unreadable, which looks the same as an empty attribute.
QString ReadAttribute(const QString &path) {
    QByteArray data;
    if (!ReadSmallFile(path, data, 64 * 1024)) return QString();
    return TrimControl(QString::fromUtf8(data));
}

// ---- Distribution and kernel ----

QMap<QString, QString> ParseOsRelease(const QByteArray &text) {
    // Parses shell-style KEY=value lines: blank lines, comments and lines with nothing before the
    // '=' are skipped, and a repeated key keeps its last value.
    QMap<QString, QString> values;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) continue;
        const QString key = line.left(eq);
        QString v = line.mid(eq + 1);
        QString value;
        QChar quote;
        // An opening quote is dropped and its match ends the value, text after it being ignored;
        // an unquoted value runs to the end of the trimmed line.
        if (!v.isEmpty() && (v[0] == u'"' || v[0] == u'\'')) {
            quote = v[0];
            v = v.mid(1);
        }
        for (qsizetype i = 0; i < v.size(); ++i) {
            const QChar c = v[i];
            if (!quote.isNull() && c == quote) break;
            // A backslash takes the next character literally except inside single quotes: NAME="A
            // \"B\"" gives A "B", while 'a\b' stays a\b. A backslash at the very end is kept.
            if (c == u'\\' && quote != u'\'' && i + 1 < v.size()) {
                value.append(v[++i]);
                continue;
            }
            value.append(c);
        }
        values[key] = value;
    }
    return values;
}

QMap<QString, QString> ReadOsRelease(const QString &root) {
    QByteArray data;
    // /etc/os-release first, /usr/lib/os-release only when that cannot be read; when neither can,
    // the map is empty.
    if (ReadSmallFile(UnderRoot(root, QStringLiteral("/etc/os-release")), data) ||
        ReadSmallFile(UnderRoot(root, QStringLiteral("/usr/lib/os-release")), data))
        return ParseOsRelease(data);
    return {};
}

KernelFacts ReadKernelFacts(const QString &root) {
    KernelFacts k;
    // The live system answers through uname; a mounted root cannot, so the same facts are read
    // from files under its /proc/sys/kernel.
    if (root.isEmpty() || root == QLatin1String("/")) {
        struct utsname u {};
        if (::uname(&u) != 0) return k;
        k.SysName = QString::fromUtf8(u.sysname);
        k.NodeName = QString::fromUtf8(u.nodename);
        k.Release = QString::fromUtf8(u.release);
        k.Version = QString::fromUtf8(u.version);
        k.Machine = QString::fromUtf8(u.machine);
        k.Ok = true;
        return k;
    }
    const QString base = UnderRoot(root, QStringLiteral("/proc/sys/kernel/"));
    k.SysName = Attr(base + QLatin1String("ostype"));
    k.NodeName = Attr(base + QLatin1String("hostname"));
    k.Release = Attr(base + QLatin1String("osrelease"));
    k.Version = Attr(base + QLatin1String("version"));
    k.Machine = Attr(base + QLatin1String("arch"));
    // Ok rests on the release alone; the other fields may still be empty.
    k.Ok = !k.Release.isEmpty();
    return k;
}

// Exact, case-sensitive match of a machine name; any name in neither list, such as "armv7" without
// its suffix, gives 0.
int32_t MachineBitness(const QString &machine) {
    static const char *const k64[] = {"x86_64",      "aarch64", "arm64",   "ppc64",
                                      "ppc64le",     "s390x",   "riscv64", "mips64",
                                      "loongarch64", "sparc64", "alpha",   "ia64"};
    static const char *const k32[] = {"i386",    "i486",   "i586",  "i686", "armv6l",
                                      "armv7l",  "armv8l", "arm",   "ppc",  "s390",
                                      "riscv32", "mips",   "sparc", "m68k"};
    for (const char *m : k64)
        if (machine == QLatin1String(m)) return 64;
    for (const char *m : k32)
        if (machine == QLatin1String(m)) return 32;
    return 0;
}

// ---- Memory ----

QMap<QString, uint64_t> ParseKeyValueNumbers(const QByteArray &text) {
    // Reads "Key: number unit" lines such as "MemTotal:  16318412 kB" into MemTotal = 16318412,
    // the unit dropped and not applied. Lines without a key or whose first word is not a decimal
    // number are skipped; a repeated key keeps its last value.
    QMap<QString, uint64_t> values;
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QList<QByteArray> parts = line.mid(colon + 1).simplified().split(' ');
        if (parts.isEmpty()) continue;
        bool ok = false;
        const qulonglong v = parts[0].toULongLong(&ok, 10);
        if (ok) values[QString::fromLatin1(line.left(colon).trimmed())] = v;
    }
    return values;
}

MemoryFacts ReadMemoryFacts(const QString &root) {
    MemoryFacts m;
    QByteArray data;
    // Values stay in the units the file gives; a missing key reads as 0, so SystemOk tells whether
    // MemTotal was really present.
    if (ReadSmallFile(UnderRoot(root, QStringLiteral("/proc/meminfo")), data)) {
        const auto v = ParseKeyValueNumbers(data);
        m.MemTotal = v.value(QStringLiteral("MemTotal"));
        // Kernels before 3.14 have no MemAvailable: free memory is the nearest figure.
        m.MemAvailable = v.contains(QStringLiteral("MemAvailable"))
                             ? v.value(QStringLiteral("MemAvailable"))
                             : v.value(QStringLiteral("MemFree"));
        m.SwapTotal = v.value(QStringLiteral("SwapTotal"));
        m.SwapFree = v.value(QStringLiteral("SwapFree"));
        m.CommittedAS = v.value(QStringLiteral("Committed_AS"));
        m.CommitLimit = v.value(QStringLiteral("CommitLimit"));
        m.SystemOk = v.contains(QStringLiteral("MemTotal"));
    }
    // The per-process figures come through the same parser; ProcessOk is set only when VmSize was
    // found, the others defaulting to 0.
    if (ReadSmallFile(UnderRoot(root, QStringLiteral("/proc/self/status")), data)) {
        const auto v = ParseKeyValueNumbers(data);
        m.VmPeak = v.value(QStringLiteral("VmPeak"));
        m.VmSize = v.value(QStringLiteral("VmSize"));
        m.VmRSS = v.value(QStringLiteral("VmRSS"));
        m.VmData = v.value(QStringLiteral("VmData"));
        m.VmSwap = v.value(QStringLiteral("VmSwap"));
        m.ProcessOk = v.contains(QStringLiteral("VmSize"));
    }
    return m;
}

// Falls back to 4096 when sysconf reports no page size.
uint32_t PageSizeBytes() {
    const long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? uint32_t(p) : 4096u;
}

// ---- Processors ----

bool ParseCpuList(const QString &text, std::vector<int> &cpus) {
    // Expands a kernel CPU list such as "0-3,8,2" into 0,1,2,3,8, sorted with duplicates dropped;
    // empty text is valid and gives no CPUs.
    cpus.clear();
    const QString t = text.trimmed();
    if (t.isEmpty()) return true;
    for (const QString &part : t.split(u',')) {
        const qsizetype dash = part.indexOf(u'-');
        bool ok1 = false, ok2 = true;
        const int first = (dash < 0 ? part : part.left(dash)).toInt(&ok1);
        const int last = dash < 0 ? first : part.mid(dash + 1).toInt(&ok2);
        // A part that does not parse, a negative or reversed range like "5-2", or a list that
        // would pass about 65536 entries empties the result and returns false, so a malformed file
        // cannot make the vector huge.
        if (!ok1 || !ok2 || first < 0 || last < first || last - first > 65536 ||
            cpus.size() + size_t(last - first) > 65536) {
            cpus.clear();
            return false;
        }
        for (int c = first; c <= last; ++c) cpus.push_back(c);
    }
    std::sort(cpus.begin(), cpus.end());
    cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
    return true;
}

namespace {

// An empty root or "/" is the running system, where system calls can stand in for file reads.
bool LiveRoot(const QString &root) {
    return root.isEmpty() || root == QLatin1String("/");
}

std::vector<int> AffinityCpus(const QString &root) {
    std::vector<int> cpus;
    // On the live system the calling thread's affinity mask is asked directly; only CPUs below
    // CPU_SETSIZE can be reported this way.
    if (LiveRoot(root)) {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) == 0)
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET(c, &set)) cpus.push_back(c);
        return cpus;
    }
    QByteArray data;
    // Under a mounted root the Cpus_allowed_list line of its proc status file serves; the 18
    // skipped characters are the key and its colon. Empty on any failure, which the caller takes
    // as no restriction.
    if (!ReadSmallFile(UnderRoot(root, QStringLiteral("/proc/self/status")), data)) return cpus;
    for (const QByteArray &line : data.split('\n'))
        if (line.startsWith("Cpus_allowed_list:")) {
            ParseCpuList(QString::fromLatin1(line.mid(18)), cpus);
            break;
        }
    return cpus;
}

// The first value of a "key : value" field of /proc/cpuinfo.
QString CpuInfoField(const QByteArray &cpuinfo, const char *key) {
    // The first line whose trimmed key equals key exactly wins; where the file lists several
    // processors that is the first one's entry.
    for (const QByteArray &line : cpuinfo.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed() == key)
            return TrimControl(QString::fromUtf8(line.mid(colon + 1)));
    }
    return QString();
}

} // namespace

CpuFacts ReadCpuFacts(const QString &root, bool withName) {
    CpuFacts f;
    const QString base = UnderRoot(root, QStringLiteral("/sys/devices/system/cpu"));
    std::vector<int> online;
    // When the online list is missing, malformed or empty, every cpuN folder counts as online;
    // names like cpufreq or cpuidle fail the number parse and are skipped.
    if (!ParseCpuList(Attr(base + QLatin1String("/online")), online) || online.empty()) {
        online.clear();
        for (const QString &n : FolderNames(base)) {
            bool ok = false;
            const int c = n.startsWith(QLatin1String("cpu")) ? n.mid(3).toInt(&ok) : -1;
            if (ok && c >= 0) online.push_back(c);
        }
        std::sort(online.begin(), online.end());
    }
    std::vector<int> usable;
    const std::vector<int> affinity = AffinityCpus(root);
    // set_intersection needs both lists sorted: the online list is sorted on either path, and the
    // affinity list comes sorted from ParseCpuList or from the ascending mask loop. No affinity
    // data leaves every online CPU usable.
    if (affinity.empty())
        usable = online;
    else
        std::set_intersection(online.begin(), online.end(), affinity.begin(), affinity.end(),
                              std::back_inserter(usable));
    // Cores and packages are counted as distinct texts over the usable CPUs only, so a process
    // confined to CPUs 0 and 1 that share a core reports 2 logical and 1 core.
    std::set<QString> cores, packages;
    for (const int c : usable) {
        const QString topo = base + QStringLiteral("/cpu%1/topology/").arg(c);
        const QString package = Attr(topo + QLatin1String("physical_package_id"));
        // The siblings list names one core uniquely, also where core ids repeat across dies.
        QString core = Attr(topo + QLatin1String("core_cpus_list"));
        if (core.isEmpty()) core = Attr(topo + QLatin1String("thread_siblings_list"));
        // Last resort: package and core id joined ("0:3"), or the CPU number alone, so that each
        // CPU counts as its own core when even the id is missing.
        if (core.isEmpty()) {
            const QString id = Attr(topo + QLatin1String("core_id"));
            core = id.isEmpty() ? QString::number(c) : package + u':' + id;
        }
        cores.insert(core);
        packages.insert(package);
    }
    f.Logical = int32_t(usable.size());
    f.Cores = int32_t(cores.size());
    f.Packages = int32_t(packages.size());
    f.TopologyOk = f.Logical > 0;
    // Name and clock need /proc/cpuinfo and further sysfs reads; callers that want only counts
    // stop here.
    if (!withName) return f;

    QByteArray cpuinfo;
    ReadSmallFile(UnderRoot(root, QStringLiteral("/proc/cpuinfo")), cpuinfo);
    // Architectures label the model differently; the keys are tried in this order and the first
    // non-empty value is taken.
    for (const char *key : {"model name", "Processor", "cpu model", "cpu"}) {
        f.ModelName = CpuInfoField(cpuinfo, key);
        if (!f.ModelName.isEmpty()) break;
    }
    f.NameOk = !f.ModelName.isEmpty();

    // The clock is read for the first usable CPU, or CPU 0 when none is usable.
    const int first = usable.empty() ? 0 : usable.front();
    const QString freq = base + QStringLiteral("/cpu%1/cpufreq/").arg(first);
    int64_t khz = 0;
    // The sysfs values are in kHz: base_frequency 3600000 gives 3600 MHz, capped at UINT32_MAX.
    // Only when both are missing or 0 does the "cpu MHz" text serve, rounded to the nearest MHz
    // (2893.6 gives 2894) and ignored outside 0 to 1e6.
    if ((AttrInt64(freq + QLatin1String("base_frequency"), khz) && khz > 0) ||
        (AttrInt64(freq + QLatin1String("cpuinfo_max_freq"), khz) && khz > 0)) {
        f.ClockMHz = uint32_t(std::min<int64_t>(khz / 1000, UINT32_MAX));
    } else {
        bool ok = false;
        const double mhz = CpuInfoField(cpuinfo, "cpu MHz").toDouble(&ok);
        if (ok && mhz > 0 && mhz < 1e6) f.ClockMHz = uint32_t(mhz + 0.5);
    }
    return f;
}

// Online processors of the whole machine, not the affinity-limited count of ReadCpuFacts; at least
// 1 even when sysconf fails.
int32_t PlatformProcessorCount() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int32_t(std::min<long>(n, INT32_MAX)) : 1;
}

// ---- Board and firmware ----

DmiFacts ReadDmiFacts(const QString &root) {
    // Ok only says the DMI folder exists; each field is read on its own and is empty when its file
    // is absent or unreadable.
    DmiFacts d;
    const QString base = UnderRoot(root, QStringLiteral("/sys/class/dmi/id/"));
    d.Ok = Exists(base);
    d.SysVendor = Attr(base + QLatin1String("sys_vendor"));
    d.ProductName = Attr(base + QLatin1String("product_name"));
    d.BoardVendor = Attr(base + QLatin1String("board_vendor"));
    d.BoardName = Attr(base + QLatin1String("board_name"));
    d.BoardVersion = Attr(base + QLatin1String("board_version"));
    d.BiosVendor = Attr(base + QLatin1String("bios_vendor"));
    d.BiosVersion = Attr(base + QLatin1String("bios_version"));
    d.BiosDate = Attr(base + QLatin1String("bios_date"));
    return d;
}

// ---- Block devices ----

namespace {

// The physical disks under a disk folder: itself, or the disks its "slaves" lead to.
void PhysicalDisks(const QString &diskDir, int depth, QStringList &out) {
    // Follows slaves links downward: dm-0 whose slave is the partition sda2 resolves to sda2's
    // folder, is lifted to its disk sda, and sda has no slaves, so sda is recorded.
    const QStringList slaves = FolderNames(diskDir + QLatin1String("/slaves"));
    // A folder with no slaves is a physical disk; past depth 8 the current folder is recorded as
    // it stands, which bounds a cycle of links. A disk reached twice, as with a RAID on two
    // partitions of one disk, is listed once.
    if (slaves.isEmpty() || depth > 8) {
        if (!out.contains(diskDir)) out.append(diskDir);
        return;
    }
    for (const QString &s : slaves) {
        QString p = Canonical(diskDir + QLatin1String("/slaves/") + s);
        // A slave link that cannot be resolved is skipped; if all fail, nothing is added and the
        // caller falls back to the volume itself.
        if (p.isEmpty()) continue;
        if (Exists(p + QLatin1String("/partition"))) p = ParentOf(p);
        PhysicalDisks(p, depth + 1, out);
    }
}

// Classifies by substrings of the device path in a fixed order, first match winning: a USB or ATA
// disk path also holds /host and /target, and is classed as such only because those tests come
// before the SCSI one, which therefore sits last.
uint32_t BusOfDevicePath(const QString &rel, const QString &diskName) {
    if (rel.contains(QLatin1String("/nvme")) || diskName.startsWith(QLatin1String("nvme")))
        return kBusNvme;
    if (rel.contains(QLatin1String("/usb"))) return kBusUsb;
    if (rel.contains(QLatin1String("/mmc_host/")) || diskName.startsWith(QLatin1String("mmcblk")))
        return kBusSd; // refined from device/type by the caller
    if (rel.contains(QLatin1String("/virtio")) || rel.contains(QLatin1String("/vbd-")))
        return kBusVirtual;
    if (rel.contains(QLatin1String("/ata"))) return kBusSata;
    if (rel.contains(QLatin1String("/sas_")) || rel.contains(QLatin1String("/end_device-")))
        return kBusSas;
    if (rel.contains(QLatin1String("/session")) && rel.contains(QLatin1String("/target")))
        return kBusIscsi;
    if (rel.contains(QLatin1String("/fw")) && rel.contains(QLatin1String("firewire")))
        return kBus1394;
    if (rel.contains(QLatin1String("/devices/virtual/block/loop"))) return kBusFileBackedVirtual;
    if (rel.contains(QLatin1String("/devices/virtual/block/md"))) return kBusRaid;
    if (rel.contains(QLatin1String("/devices/virtual/block/"))) return kBusVirtual;
    if (rel.contains(QLatin1String("/host")) && rel.contains(QLatin1String("/target")))
        return kBusScsi;
    return kBusUnknown;
}

// SCSI page 0x80 holds the unit serial number after a 4-byte header.
QString SerialFromVpd80(const QString &path) {
    QByteArray data;
    if (!ReadSmallFile(path, data, 4096) || data.size() < 4) return QString();
    // Byte 3 gives the serial's length; it is clamped to the bytes actually read, so a short file
    // gives a shorter serial rather than a read past the data.
    const int length = std::min<int>(uchar(data[3]), int(data.size()) - 4);
    return TrimControl(QString::fromLatin1(data.mid(4, length)));
}

} // namespace

uint32_t ReadBlockDevice(const QString &root, uint32_t major, uint32_t minor, const QString &source,
                         BlockDeviceFacts &facts, bool withSerial) {
    // facts is reset first, so a not-found result leaves defaults and never a previous device's
    // values.
    facts = BlockDeviceFacts();
    QString devDir;
    if (major != 0) // major 0 is an anonymous device (btrfs, overlay, tmpfs): no sysfs entry
        devDir = Canonical(
            UnderRoot(root, QStringLiteral("/sys/dev/block/%1:%2").arg(major).arg(minor)));
    // Without a sysfs entry by number, the /dev node named as the mount source is resolved through
    // its links and looked up by name under /sys/class/block.
    if (devDir.isEmpty() && source.startsWith(QLatin1String("/dev/"))) {
        const QString node = Canonical(UnderRoot(root, source)); // /dev/mapper/x -> /dev/dm-0
        const QString name = FileNameOf(node.isEmpty() ? source : node);
        if (!name.isEmpty())
            devDir = Canonical(UnderRoot(root, QLatin1String("/sys/class/block/") + name));
    }
    // A resolved folder counts as a block device only when it has a dev, queue or partition entry.
    if (devDir.isEmpty() ||
        (!Exists(devDir + QLatin1String("/dev")) && !Exists(devDir + QLatin1String("/queue")) &&
         !Exists(devDir + QLatin1String("/partition"))))
        return ERROR_FILE_NOT_FOUND_CODE;

    facts.PartitionName = FileNameOf(devDir);
    // A partition's facts come from its parent disk's folder.
    QString diskDir = Exists(devDir + QLatin1String("/partition")) ? ParentOf(devDir) : devDir;
    QStringList disks;
    PhysicalDisks(diskDir, 0, disks);
    if (disks.isEmpty()) // slaves that lead nowhere: the volume is its own disk
        disks.append(diskDir);
    facts.DiskCount = int32_t(disks.size());
    // With several physical disks under one volume, DiskCount records how many and the other facts
    // describe the first one found.
    if (!disks.isEmpty()) diskDir = disks.front();
    facts.DiskName = FileNameOf(diskDir);
    // For the live root the prefix is empty and DevicePath is the whole canonical folder; under a
    // mounted root the prefix is cut off, so the bus tests below see the same paths as on a live
    // system.
    const QString canonicalRoot = LiveRoot(root) ? QString() : Canonical(root);
    facts.DevicePath =
        diskDir.startsWith(canonicalRoot) ? diskDir.mid(canonicalRoot.size()) : diskDir;

    int64_t v = 0;
    // -1 marks an unknown rotational flag or discard size, kept apart from a real 0.
    facts.Rotational =
        AttrInt64(diskDir + QLatin1String("/queue/rotational"), v) ? int32_t(v != 0) : -1;
    facts.DiscardMaxBytes =
        AttrInt64(diskDir + QLatin1String("/queue/discard_max_bytes"), v) ? v : -1;
    facts.Removable = Attr(diskDir + QLatin1String("/removable")) == QLatin1String("1");
    if (AttrInt64(diskDir + QLatin1String("/queue/logical_block_size"), v) && v > 0 &&
        v <= UINT32_MAX)
        facts.LogicalBlockSize = uint32_t(v);
    const QString dev = diskDir + QLatin1String("/device/");
    facts.Optical = facts.DiskName.startsWith(QLatin1String("sr")) ||
                    Attr(dev + QLatin1String("type")) == QLatin1String("5");
    facts.Bus = BusOfDevicePath(facts.DevicePath, facts.DiskName);
    // SD and MMC cards both sit under mmc_host; the card's type text tells them apart.
    if (facts.Bus == kBusSd) {
        facts.MmcType = Attr(dev + QLatin1String("type"));
        if (facts.MmcType == QLatin1String("MMC")) facts.Bus = kBusMmc;
    }
    if (facts.Bus == kBusNvme)
        facts.QueueDepth = 1024; // NVMe queues commands by design
    else if (AttrInt64(dev + QLatin1String("queue_depth"), v) && v > 0)
        facts.QueueDepth = int32_t(std::min<int64_t>(v, INT32_MAX));

    facts.Vendor = Attr(dev + QLatin1String("vendor"));
    if (facts.Vendor.startsWith(QLatin1String("0x"))) // a PCI id (virtio), not a maker's name
        facts.Vendor.clear();
    // For SD and MMC cards the card's OEM id replaces any vendor text.
    if (facts.Bus == kBusSd || facts.Bus == kBusMmc)
        facts.Vendor = Attr(dev + QLatin1String("oemid"));
    facts.Model = Attr(dev + QLatin1String("model"));
    if (facts.Model.isEmpty()) facts.Model = Attr(dev + QLatin1String("name"));
    // Revision takes the first non-empty of three attribute names, since drivers publish it under
    // different ones.
    for (const char *rev : {"rev", "firmware_rev", "fwrev"}) {
        if (!facts.Revision.isEmpty()) break;
        facts.Revision = Attr(dev + QLatin1String(rev));
    }
    // Serial reads are optional; without them the call ends here with 0.
    if (!withSerial) return 0;
    // Tried in order: the device's serial, the disk folder's own serial, then the SCSI unit serial
    // page.
    facts.Serial = Attr(dev + QLatin1String("serial"));
    if (facts.Serial.isEmpty()) facts.Serial = Attr(diskDir + QLatin1String("/serial"));
    if (facts.Serial.isEmpty()) facts.Serial = SerialFromVpd80(dev + QLatin1String("vpd_pg80"));
    if (facts.Serial.isEmpty() && facts.Bus == kBusUsb) {
        // The USB device's own serial sits in the first parent folder that names a USB device.
        QString up = diskDir;
        // Climbs at most 12 folders, never to or above the root prefix (for the live root it stops
        // once "/" is reached), and takes the serial of the first folder with an idVendor entry.
        for (int i = 0; i < 12 && up.size() > canonicalRoot.size() + 1; ++i) {
            up = ParentOf(up);
            if (Exists(up + QLatin1String("/idVendor"))) {
                facts.Serial = Attr(up + QLatin1String("/serial"));
                break;
            }
        }
    }
    return 0;
}

// Numbers a disk by its place in a list built once per root and kept for the life of the process
// under a static mutex: with sda, sdb and loop0, sda is 0, sdb 1 and loop0 2; a disk not in the
// list, such as one attached later, is appended and keeps that new number.
int32_t DiskNumberOf(const QString &root, const QString &diskName) {
    static std::mutex lock;
    static std::map<QString, QStringList> known;
    std::lock_guard<std::mutex> guard(lock);
    auto it = known.find(root);
    if (it == known.end()) {
        // Disks with a device behind them first (as physical drives are numbered), then the
        // virtual ones (loop, ram, zram, dm, md), each group in name order.
        const QString block = UnderRoot(root, QStringLiteral("/sys/block/"));
        QStringList physical, virtualDisks;
        for (const QString &n : FolderNames(block))
            (Exists(block + n + QLatin1String("/device")) ? physical : virtualDisks).append(n);
        it = known.emplace(root, physical + virtualDisks).first;
    }
    qsizetype i = it->second.indexOf(diskName);
    if (i < 0) {
        it->second.append(diskName);
        i = it->second.size() - 1;
    }
    return int32_t(i);
}

namespace {

// Names in /dev/disk/by-* escape bytes as \xHH.
QString UnescapeUdevName(const QString &name) {
    QByteArray out;
    const QByteArray in = NameToBytes(name);
    for (qsizetype i = 0; i < in.size(); ++i) {
        // An escape needs all four characters present: "My\x20Disk" becomes "My Disk"; a malformed
        // or cut-off escape is copied as plain bytes.
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            bool ok = false;
            const int v = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(v));
                i += 3;
                continue;
            }
        }
        out.append(in[i]);
    }
    // Bytes are gathered first and converted once, so an escaped multi-byte UTF-8 sequence decodes
    // as a whole.
    return NameFromBytes(out);
}

// Name of the first link, in byte order, whose target's last part is the device name, such as DATA
// pointing to ../../sdb1 for sdb1; empty when none matches or the folder cannot be read.
QString LinkNameFor(const QString &root, const QString &folder, const QString &deviceName) {
    const QString dir = UnderRoot(root, folder);
    for (const QString &n : FolderNames(dir)) {
        const QString target = QFileInfo(dir + u'/' + n).symLinkTarget();
        if (!target.isEmpty() && FileNameOf(target) == deviceName) return n;
    }
    return QString();
}

} // namespace

QString VolumeLabelOf(const QString &root, const QString &deviceName) {
    return UnescapeUdevName(LinkNameFor(root, QStringLiteral("/dev/disk/by-label"), deviceName));
}

// Takes up to the first 8 hex digits of the UUID link name, dashes skipped: "1234-ABCD" gives
// 0x1234ABCD; 0 when the device has no UUID link or the name has no hex digits.
uint32_t VolumeSerialOf(const QString &root, const QString &deviceName) {
    const QString uuid = LinkNameFor(root, QStringLiteral("/dev/disk/by-uuid"), deviceName);
    QString hex;
    for (const QChar c : uuid) {
        if (hex.size() == 8) break;
        if (c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f')) hex.append(c);
    }
    bool ok = false;
    const uint32_t v = hex.toUInt(&ok, 16);
    return ok ? v : 0;
}

// ---- Space ----

uint32_t ReadSpace(const QString &path, SpaceFacts &space) {
    // space is reset first, so it holds zeros on failure, and the failure is also recorded as the
    // last error.
    space = SpaceFacts();
    struct statvfs st {};
    if (::statvfs(NameToBytes(path).constData(), &st) != 0) return SetLastErrorFromErrno(errno);
    // Block counts are in fragment-size units; f_bsize serves only when the file system reports no
    // fragment size.
    const uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    space.BlockSize = unit;
    space.TotalBlocks = st.f_blocks;
    space.FreeBlocks = st.f_bfree;
    space.AvailableBlocks = st.f_bavail;
    space.TotalBytes = uint64_t(st.f_blocks) * unit;
    space.FreeBytes = uint64_t(st.f_bfree) * unit;
    // AvailableBytes counts only the blocks an unprivileged user may take, which can be fewer than
    // FreeBytes.
    space.AvailableBytes = uint64_t(st.f_bavail) * unit;
    space.ReadOnly = (st.f_flag & ST_RDONLY) != 0;
    return 0;
}

// statvfs can block on an unreachable network mount, so it runs on a detached thread and the
// caller waits at most timeoutMs, a negative value counting as 0.
uint32_t ReadSpaceWithTimeout(const QString &path, SpaceFacts &space, int timeoutMs) {
    struct Shared {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        uint32_t code = 0;
        SpaceFacts space;
    };
    // Both sides hold the shared pointer, so a thread that finishes after the caller has given up
    // writes into state it still keeps alive.
    auto shared = std::make_shared<Shared>();
    try {
        std::thread([shared, path] {
            SpaceFacts s;
            const uint32_t code = ReadSpace(path, s);
            std::lock_guard<std::mutex> guard(shared->lock);
            shared->space = s;
            shared->code = code;
            shared->finished = true;
            shared->done.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        // A thread that cannot be started is reported as lack of memory, with nothing read.
        space = SpaceFacts();
        return ERROR_NOT_ENOUGH_MEMORY_CODE;
    }
    std::unique_lock<std::mutex> guard(shared->lock);
    // The predicate guards against spurious wake-ups and covers a thread that finished before the
    // wait began.
    if (!shared->done.wait_for(guard, std::chrono::milliseconds(std::max(0, timeoutMs)),
                               [&] { return shared->finished; })) {
        // On timeout the thread keeps running and its late result is dropped.
        space = SpaceFacts();
        SetLastError(ERROR_TIMEOUT_CODE);
        return ERROR_TIMEOUT_CODE;
    }
    space = shared->space;
    if (shared->code) SetLastError(shared->code);
    return shared->code;
}

// ---- User and machine ----

QString CurrentUserName() {
    // Name of the effective user from the user database, read into a 16 KiB buffer; when no entry
    // is found the USER variable serves.
    struct passwd pw {};
    struct passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
        pw.pw_name)
        return NameFromBytes(QByteArray(pw.pw_name));
    return qEnvironmentVariable("USER");
}

QString CurrentHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // One byte is held back so the name stays terminated even when gethostname cuts it short.
    if (::gethostname(name, sizeof name - 1) != 0) return QString();
    return QString::fromUtf8(name);
}

// Only the effective root user counts.
bool CurrentUserIsAdministrator() {
    return ::geteuid() == 0;
}

// First non-empty of LANGUAGE's first entry, LC_ALL, LC_MESSAGES and LANG, with codeset and
// modifier cut: "de_DE.UTF-8" gives de_DE and "sr_RS@latin" gives sr_RS; C and POSIX give an empty
// tag.
QString UserLanguageTag() {
    // LANGUAGE lists the message languages by preference (gettext); its first entry wins.
    QString v = qEnvironmentVariable("LANGUAGE").section(u':', 0, 0);
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (!v.isEmpty()) break;
        v = qEnvironmentVariable(var);
    }
    for (const QChar stop : {u'.', u'@'}) {
        const qsizetype i = v.indexOf(stop);
        if (i >= 0) v = v.left(i);
    }
    if (v == QLatin1String("C") || v == QLatin1String("POSIX")) return QString();
    return v;
}

// Maps a tag such as "de_AT" to a primary id from its language part and a sub id from the whole
// tag; both stay 0 for a language not in the table.
void LanguageIdFromTag(const QString &tag, int32_t &primary, int32_t &sub) {
    static const struct {
        const char *language;
        int32_t primary;
    } kPrimary[] = {
        {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
        {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
        {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
        {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"nn", 0x14}, {"pl", 0x15}, {"pt", 0x16},
        {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sr", 0x1A}, {"bs", 0x1A}, {"sk", 0x1B},
        {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F}, {"ur", 0x20}, {"id", 0x21},
        {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27},
        {"fa", 0x29}, {"vi", 0x2A}, {"hy", 0x2B}, {"az", 0x2C}, {"eu", 0x2D}, {"mk", 0x2F},
        {"af", 0x36}, {"ka", 0x37}, {"hi", 0x39}, {"ms", 0x3E}, {"kk", 0x3F}, {"sw", 0x41},
        {"uz", 0x43}, {"bn", 0x45}, {"ta", 0x49}, {"te", 0x4A}, {"gl", 0x56},
    };
    // Countries whose sub-language is not the default 1.
    static const struct {
        const char *tag;
        int32_t sub;
    } kSub[] = {
        {"en_GB", 2},  {"en_AU", 3}, {"en_CA", 4}, {"en_NZ", 5}, {"en_IE", 6}, {"en_ZA", 7},
        {"en_IN", 16}, {"fr_BE", 2}, {"fr_CA", 3}, {"fr_CH", 4}, {"fr_LU", 5}, {"de_CH", 2},
        {"de_AT", 3},  {"de_LU", 4}, {"de_LI", 5}, {"es_MX", 2}, {"es_ES", 3}, {"es_AR", 11},
        {"pt_PT", 2},  {"zh_CN", 2}, {"zh_HK", 3}, {"zh_SG", 4}, {"it_CH", 2}, {"nl_BE", 2},
        {"sv_FI", 2},  {"nn_NO", 2}, {"sr_RS", 9},
    };
    primary = 0;
    sub = 0;
    // No locale (C, POSIX): the program's own language.
    const QString t = tag.isEmpty() ? QStringLiteral("en_US") : tag;
    // With no underscore indexOf gives -1 and left takes the whole tag, so "en" also finds its
    // language; the language is lower-cased but the country match below is exact.
    const QString language = t.left(t.indexOf(u'_')).toLower();
    for (const auto &p : kPrimary)
        if (language == QLatin1String(p.language)) primary = p.primary;
    if (!primary) return;
    // A known language with no listed country, such as "pt_BR", gets sub 1.
    sub = 1;
    for (const auto &s : kSub)
        if (t == QLatin1String(s.tag)) sub = s.sub;
}

// sub may be null when only the primary id is wanted.
int32_t UserUILanguageId(int32_t *sub) {
    int32_t p = 0, s = 0;
    LanguageIdFromTag(UserLanguageTag(), p, s);
    if (sub) *sub = s;
    return p;
}

// Creation time in seconds of the root folder (the prefix when given); 0 when statx fails or the
// file system does not report it.
int64_t RootBirthTime(const QString &root) {
    const QByteArray path = NameToBytes(UnderRoot(root, QStringLiteral("/")));
    struct statx st {};
    if (::statx(AT_FDCWD, path.constData(), AT_STATX_SYNC_AS_STAT, STATX_BTIME, &st) != 0 ||
        !(st.stx_mask & STATX_BTIME))
        return 0;
    return st.stx_btime.tv_sec;
}

// ---- Installed packages ----

QList<DpkgEntry> ParseDpkgStatus(const QByteArray &text, const QString &name) {
    // Stanzas are separated by blank lines; one is kept when its Package equals name or starts
    // with name and a dash, so "foo" keeps foo and foo-data but not foobar.
    QList<DpkgEntry> entries;
    DpkgEntry current;
    QString lastKey;
    auto finish = [&] {
        if (current.Package == name || current.Package.startsWith(name + u'-'))
            entries.append(current);
        current = DpkgEntry();
        lastKey.clear();
    };
    for (const QByteArray &rawLine : text.split('\n')) {
        if (rawLine.trimmed().isEmpty()) {
            finish();
            continue;
        }
        if (rawLine.startsWith(' ') || rawLine.startsWith('\t'))
            continue; // continuation of a multi-line field (the long description)
        const qsizetype colon = rawLine.indexOf(':');
        if (colon <= 0) continue;
        const QString key = QString::fromUtf8(rawLine.left(colon));
        const QString value = QString::fromUtf8(rawLine.mid(colon + 1)).trimmed();
        // Only the first line of Description is kept, continuation lines being skipped above; a
        // repeated field overwrites the earlier one.
        if (key == QLatin1String("Package"))
            current.Package = value;
        else if (key == QLatin1String("Status"))
            current.Status = value;
        else if (key == QLatin1String("Version"))
            current.Version = value;
        else if (key == QLatin1String("Architecture"))
            current.Architecture = value;
        else if (key == QLatin1String("Description"))
            current.Description = value;
    }
    // Closes the last stanza when the text does not end with a blank line.
    finish();
    return entries;
}

QList<DpkgEntry> ReadDpkgStatus(const QString &root, const QString &name) {
    QByteArray data;
    // The status file can be large, so the cap here is 256 MiB; an unreadable file gives no
    // entries.
    if (!ReadSmallFile(UnderRoot(root, QStringLiteral("/var/lib/dpkg/status")), data, 256 << 20))
        return {};
    return ParseDpkgStatus(data, name);
}

QStringList ReadDpkgFileList(const QString &root, const QString &package,
                             const QString &architecture) {
    const QString info = UnderRoot(root, QStringLiteral("/var/lib/dpkg/info/"));
    QByteArray data;
    // The plain list name is tried first, then the multiarch name "package:architecture.list",
    // each capped at 64 MiB; every non-empty line is one path.
    if (!ReadSmallFile(info + package + QLatin1String(".list"), data, 64 << 20) &&
        !ReadSmallFile(info + package + u':' + architecture + QLatin1String(".list"), data,
                       64 << 20))
        return {};
    QStringList paths;
    for (const QByteArray &line : data.split('\n'))
        if (!line.isEmpty()) paths.append(NameFromBytes(line));
    return paths;
}

// ---- File reports ----

namespace {

// Lists every non-folder entry below folder with its size, in byte order within each folder and
// before that folder's sub-folders; recursion stops past depth 256.
void WalkFiles(const QString &folder, const QStringList &excluded, int depth,
               QList<ReportFile> &out) {
    if (depth > 256) return;
    const QByteArray folderBytes = NameToBytes(folder);
    // O_NOFOLLOW keeps a link to a folder from being entered, and names are then examined relative
    // to this descriptor without following links.
    const int dirFd =
        ::open(folderBytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return;
    QStringList subFolders;
    for (const QString &name : FolderNames(folder)) {
        const QString path = folder + u'/' + name;
        struct stat st {};
        if (::fstatat(dirFd, NameToBytes(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that cannot be examined is still reported, with size 0 and its error code.
            out.append(ReportFile{path, 0, WinErrorFromErrno(errno)});
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // excluded is matched against the whole path, so an excluded folder and all below it
            // are skipped; files are never compared with it.
            if (!excluded.contains(path)) subFolders.append(path);
            continue;
        }
        out.append(ReportFile{path, int64_t(st.st_size), 0});
    }
    ::close(dirFd);
    // Sub-folders are walked after the descriptor is closed, so only one folder descriptor is open
    // at a time however deep the tree.
    for (const QString &sub : subFolders) WalkFiles(sub, excluded, depth + 1, out);
}

} // namespace

QList<ReportFile> ListFilesBelow(const QString &folder, const QStringList &excluded) {
    QList<ReportFile> out;
    // Trailing slashes are cut before joining ("/data/" walks as "/data"); an empty argument lists
    // nothing.
    QString f = folder;
    while (f.size() > 1 && f.endsWith(u'/')) f.chop(1);
    if (!f.isEmpty()) WalkFiles(f, excluded, 0, out);
    return out;
}

QStringList ListSubFolders(const QString &folder) {
    QStringList out;
    for (const QString &name : FolderNames(folder)) {
        const QString path = folder + u'/' + name;
        struct stat st {};
        // lstat, so a link to a folder is not listed as a sub-folder, and entries that cannot be
        // examined are left out.
        if (::lstat(NameToBytes(path).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            out.append(path);
    }
    return out;
}

QStringList ListTopLevelNames(const QString &folder) {
    QStringList out;
    for (const QString &name : FolderNames(folder)) {
        struct stat st {};
        const QByteArray path = NameToBytes(folder + u'/' + name);
        // A link to a folder is a reparse point: left out, as the folder listing does.
        if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            struct stat target {};
            // Only links that resolve to folders are dropped; links to files and dangling links
            // keep their names.
            if (::stat(path.constData(), &target) == 0 && S_ISDIR(target.st_mode)) continue;
        }
        out.append(name);
    }
    return out;
}

} // namespace platform
