// System version, memory, user, processor and board facts.
#include "startup/SysInfo.h"

#include "core/Logs.h"
#include "core/NumText.h"
#include "core/SysFunctions.h"
#include "platform/FileSystem.h"
#include "platform/ScreenScale.h"
#include "platform/SystemFacts.h"

#include <QCoreApplication>

#include <atomic>
#include <mutex>

namespace {

// gRootLock guards gRoot alone; the processor counts are atomics and the profile texts have their
// own lock, so a reader of one never waits on the others.
std::mutex gRootLock;
QString gRoot;

// A count of 0 means "not read yet". A read that yields 0 falls back to the platform processor
// count, so once filled a count stays non-zero until ResetSysInfoCaches.
std::atomic<int32_t> gLogicalCount{0};
std::atomic<int32_t> gCoreCount{0};

// Guards both profile texts. An empty text means "not read yet", so a home folder that reads as
// empty is asked for again at each call.
std::mutex gProfileLock;
QString gProfileFolder;
QString gProfileSubFolder;

// Nothing is logged while gLogs is null, so these getters also work before the log exists.
void LogSysInfo(int32_t line, const QString &method, const QString &description, uint32_t level,
                const QString &dump = QString()) {
    if (gLogs) gLogs->Log(QStringLiteral("SysInfo"), line, method, description, level, dump);
}

} // namespace

// The lock's scope ends before the caches are reset. The reset is needed because counts and
// profile texts read under the old root would otherwise keep being served.
void SetSysInfoRoot(const QString &root) {
    {
        std::lock_guard<std::mutex> guard(gRootLock);
        gRoot = root;
    }
    ResetSysInfoCaches();
}

// Returns a copy taken under the lock, so a caller gets one whole root even while another thread
// sets a new one.
QString SysInfoRoot() {
    std::lock_guard<std::mutex> guard(gRootLock);
    return gRoot;
}

// Puts the counts back to 0 and the profile texts back to empty, so the next getter of each reads
// it afresh.
void ResetSysInfoCaches() {
    gLogicalCount = 0;
    gCoreCount = 0;
    std::lock_guard<std::mutex> guard(gProfileLock);
    gProfileFolder.clear();
    gProfileSubFolder.clear();
}

// ---- System version, memory and user facts ----

// Already "10 or later" before the start-up sets it, so no reader takes an old system's path.
uint32_t WindowsVersionCode = kWindows10Code;

// Always returns kWindows10Code, whatever the global WindowsVersionCode holds.
uint32_t GetWindowsVersionCode() {
    return kWindows10Code;
}

// Reads up to three dot-separated numbers from the front of the release and stops at the first
// other character. For "6.1.76-1-amd64" the parts are 6, 1 and 76, the loop stops at '-', and the
// result is 60000 + 100 + 76 = 60176.
uint32_t GetWindowsBuildNumber() {
    const platform::KernelFacts k = platform::ReadKernelFacts(SysInfoRoot());
    // "6.1.76-1-amd64": the leading numbers only.
    uint32_t parts[3] = {0, 0, 0};
    int index = 0;
    bool any = false;
    for (const QChar c : k.Release) {
        if (c.isDigit()) {
            // Each part is capped at 99999 while its digits accumulate, so a long digit run cannot
            // overflow, and parts[0] * 10000 stays below 10^9.
            parts[index] = std::min<uint32_t>(parts[index] * 10 + uint32_t(c.digitValue()), 99999);
            any = true;
        } else if (c == u'.' && index < 2) {
            ++index;
        } else {
            break;
        }
    }
    // any turns true on the first digit anywhere in the parsed prefix, so ".5" yields minor 5 and
    // returns 500 rather than 0. Only an empty release, or one starting with a non-digit that is
    // not a dot, is logged.
    if (!any) {
        LogSysInfo(__LINE__, QStringLiteral("GetWindowsBuildNumber"),
                   QStringLiteral("Kernel release unreadable"), llWarning);
        return 0;
    }
    // Minor and patch are capped at 99 so each stays within its two decimal places: 4.150.3 gives
    // 40000 + 9900 + 3 = 49903.
    return parts[0] * 10000 + std::min<uint32_t>(parts[1], 99) * 100 +
           std::min<uint32_t>(parts[2], 99);
}

QString GetWindowsVersionName(uint32_t code, uint8_t server) {
    static const struct {
        uint32_t code;
        const char *name;
    } kNames[] = {
        {0x100, "Windows XP"},        {0x101, "Windows XP SP1"}, {0x102, "Windows XP SP2"},
        {0x103, "Windows XP SP3"},    {0x200, "Windows Vista"},  {0x201, "Windows Vista SP1"},
        {0x202, "Windows Vista SP2"}, {0x400, "Windows 7"},      {0x401, "Windows 7 SP1"},
        {0x800, "Windows 8"},         {0x801, "Windows 8.1"},    {0x1000, "Windows 10"},
        {0x2000, "Windows 11"},       {0x4000, "Windows 12"},
    };
    QString name = QStringLiteral("Windows ???");
    for (const auto &n : kNames)
        if (n.code == code) name = QLatin1String(n.name);
    if (server) name += QLatin1String(" (Server)");
    return name;
}

// Uses the machine field of the kernel facts read under the current root.
int32_t GetWindowsBitness() {
    return platform::MachineBitness(platform::ReadKernelFacts(SysInfoRoot()).Machine);
}

namespace {

// A kB figure in whole pages, as the memory report states it: pages / 1024 (remainder
// dropped) times the page size, so the figure is a multiple of the page size in kB.
uint64_t PagesFigure(uint64_t kb, uint32_t pageSize) {
    // Rounds down to a multiple of the page size. With kb 16000000 and a 4096-byte page: pages =
    // 4000000, 4000000 / 1024 = 3906, and 3906 * 4096 = 15998976. pageSize must be non-zero, since
    // it divides.
    const uint64_t pages = kb * 1024 / pageSize;
    return pages / 1024 * pageSize;
}

} // namespace

QString GetMemoryStatusText() {
    const platform::MemoryFacts m = platform::ReadMemoryFacts(SysInfoRoot());
    // A failed read is logged, but the text is still built from whatever the read returned.
    if (!m.SystemOk)
        LogSysInfo(__LINE__, QStringLiteral("GetMemoryStatusText"),
                   QStringLiteral("meminfo unreadable"), llWarning);
    const uint32_t page = platform::PageSizeBytes();
    // The load is the used share in whole percent, rounded down. A total of 16000000 and 4000000
    // available give 12000000 * 100 / 16000000 = 75. std::min keeps "used" from going below zero
    // when available exceeds total. A zero total gives 0 instead of a division by zero.
    const uint64_t load =
        m.MemTotal ? (m.MemTotal - std::min(m.MemAvailable, m.MemTotal)) * 100 / m.MemTotal : 0;
    // The labels carry their own tab runs so the values line up. Only the first five values are
    // rounded to pages; the rest are raw kB sums.
    const struct {
        const char *label;
        uint64_t value;
        const char *unit;
    } lines[] = {
        {"CommitTotal=\t\t", PagesFigure(m.CommittedAS, page), " kB"},
        {"CommitLimit=\t\t", PagesFigure(m.CommitLimit, page), " kB"},
        // No system-wide commit peak on Linux: the committed figure stands in.
        {"CommitPeak=\t\t\t", PagesFigure(m.CommittedAS, page), " kB"},
        {"PhysicalTotal=\t\t", PagesFigure(m.MemTotal, page), " kB"},
        {"PhysicalAvailable=\t", PagesFigure(m.MemAvailable, page), " kB"},
        {"MemoryLoad=\t\t\t", load, " %"},
        {"TotalPhys=\t\t\t", m.MemTotal, " kB"},
        {"AvailPhys=\t\t\t", m.MemAvailable, " kB"},
        {"TotalPageFile=\t\t", m.MemTotal + m.SwapTotal, " kB"},
        {"AvailPageFile=\t\t", m.MemAvailable + m.SwapFree, " kB"},
        {"PagefileUsage=", m.VmData, " kB"},
    };
    // Every line, the last included, ends with CR LF.
    QString text;
    for (const auto &l : lines)
        text += QLatin1String(l.label) + QString::number(l.value) + QLatin1String(l.unit) +
                QLatin1String("\r\n");
    return text;
}

QString GetUserNameText() {
    const QString name = platform::CurrentUserName();
    return name.isEmpty() ? QStringLiteral("???") : name;
}

QString GetComputerNameText() {
    const QString root = SysInfoRoot();
    const QString name =
        root.isEmpty() ? platform::CurrentHostName() : platform::ReadKernelFacts(root).NodeName;
    if (name.isEmpty())
        LogSysInfo(__LINE__, QStringLiteral("GetComputerNameText"),
                   QStringLiteral("Host name unreadable"), llWarning);
    return name;
}

// Caches the first non-empty home folder for later calls.
QString GetUserProfileFolder() {
    std::lock_guard<std::mutex> guard(gProfileLock);
    if (gProfileFolder.isEmpty()) gProfileFolder = platform::HomeFolder();
    return gProfileFolder;
}

QString GetUserProfileSubFolder() {
    // Taken before gProfileLock is locked, because GetUserProfileFolder locks that same
    // non-recursive mutex itself.
    const QString folder = platform::WithoutTrailingSeparator(GetUserProfileFolder());
    std::lock_guard<std::mutex> guard(gProfileLock);
    if (gProfileSubFolder.isEmpty())
        gProfileSubFolder = folder.mid(folder.lastIndexOf(platform::kPathSeparator) + 1).left(9999);
    return gProfileSubFolder;
}

// Both ids are printed in upper-case hex padded to at least two digits: primary 0x1A with sub 2
// gives "0x1A 0x02". Either pointer may be null.
QString GetUserUILanguage(int32_t *primary, int32_t *sub) {
    int32_t s = 0;
    const int32_t p = platform::UserUILanguageId(&s);
    if (primary) *primary = p;
    if (sub) *sub = s;
    return QStringLiteral("0x%1 0x%2")
        .arg(QString::number(p, 16).toUpper().rightJustified(2, u'0'))
        .arg(QString::number(s, 16).toUpper().rightJustified(2, u'0'));
}

// ---- Processor and hardware facts ----

int32_t GetLogicalProcessorInformation(int32_t *logicalCount, int32_t *coreCount) {
    // Zeroed first, so a failed topology read leaves both outputs at 0.
    if (logicalCount) *logicalCount = 0;
    if (coreCount) *coreCount = 0;
    const platform::CpuFacts f = platform::ReadCpuFacts(SysInfoRoot(), false);
    if (!f.TopologyOk) {
        LogSysInfo(__LINE__, QStringLiteral("GetLogicalProcessorInformation"),
                   QStringLiteral("Processor topology unreadable"), llWarning);
        return 1;
    }
    if (logicalCount) *logicalCount = f.Logical;
    if (coreCount) *coreCount = f.Cores;
    return 0;
}

// The first call pays for one processor-facts read; later calls return the cached count. The other
// count is stored only while still 0, so a value already cached by GetLogicalProcessorCount is
// kept.
int32_t GetPhysicalCoreCount() {
    int32_t cached = gCoreCount.load();
    if (cached) return cached;
    // Both counts come from one reading of the processor facts: the other is kept too.
    int32_t cores = 0, logical = 0;
    GetLogicalProcessorInformation(&logical, &cores);
    // When the topology is unreadable, the counts are 0 and both fall back to the platform count.
    // With 8 processors, that gives 8 cores and 8 logical processors.
    cached = cores ? cores : platform::PlatformProcessorCount();
    gCoreCount = cached;
    if (!gLogicalCount.load())
        gLogicalCount = logical ? logical : platform::PlatformProcessorCount();
    return cached;
}

// Mirrors GetPhysicalCoreCount with the two counts' roles swapped.
int32_t GetLogicalProcessorCount() {
    int32_t cached = gLogicalCount.load();
    if (cached) return cached;
    int32_t logical = 0, cores = 0;
    GetLogicalProcessorInformation(&logical, &cores);
    cached = logical ? logical : platform::PlatformProcessorCount();
    gLogicalCount = cached;
    if (!gCoreCount.load()) gCoreCount = cores ? cores : platform::PlatformProcessorCount();
    return cached;
}

// A missing name or clock is logged, but the text is still built; a clock of 0 becomes the SI text
// of 0 Hz. ClockMHz is widened to int64_t before the multiplication, so 3190 * 1000000 does not
// overflow 32 bits.
QString GetProcessorNameText() {
    const platform::CpuFacts f = platform::ReadCpuFacts(SysInfoRoot());
    if (!f.NameOk)
        LogSysInfo(__LINE__, QStringLiteral("GetProcessorNameText"),
                   QStringLiteral("Processor name unreadable"), llWarning);
    if (!f.ClockMHz)
        LogSysInfo(__LINE__, QStringLiteral("GetProcessorNameText"),
                   QStringLiteral("Processor clock unreadable"), llWarning);
    return f.ModelName + QLatin1String(", ") +
           SizeToStrSI(int64_t(f.ClockMHz) * 1000000, 2, QStringLiteral(" ")) + QLatin1String("Hz");
}

QString GetPhysicalMemoryText() {
    const platform::MemoryFacts m = platform::ReadMemoryFacts(SysInfoRoot());
    if (!m.SystemOk)
        LogSysInfo(__LINE__, QStringLiteral("GetPhysicalMemoryText"),
                   QStringLiteral("meminfo unreadable"), llWarning);
    // The meminfo figures are kB and are turned into bytes before SizeToStr formats them with 0
    // decimals.
    return SizeToStr(int64_t(m.MemAvailable * 1024), 0, QStringLiteral(" ")) +
           QLatin1String("Bytes.") + QLatin1String(" / ") +
           SizeToStr(int64_t(m.MemTotal * 1024), 0, QStringLiteral(" ")) + QLatin1String("Bytes.");
}

// A scale of 0 or below gives 1.0, so callers always scale by a positive factor.
float GetScreenScaleFactor() {
    const double scale = platform::PrimaryScreenLayoutScale();
    return scale > 0 ? float(scale) : 1.0f;
}

bool GetHardwareInformation(QString &result, QMap<QString, QString> *map, const QString &className,
                            const QStringList &properties) {
    const platform::DmiFacts d = platform::ReadDmiFacts(SysInfoRoot());
    // On a failed read, neither result nor map is touched.
    if (!d.Ok) return false;
    // The firmware-table fields that answer the management classes' properties.
    const QMap<QString, QString> known = {
        {QStringLiteral("Win32_BaseBoard::Manufacturer"), d.BoardVendor},
        {QStringLiteral("Win32_BaseBoard::Product"), d.BoardName},
        {QStringLiteral("Win32_BaseBoard::Version"), d.BoardVersion},
        {QStringLiteral("Win32_BIOS::Name"), d.BiosVersion},
        {QStringLiteral("Win32_BIOS::Manufacturer"), d.BiosVendor},
        {QStringLiteral("Win32_BIOS::Version"), d.BiosVersion},
        {QStringLiteral("Win32_BIOS::SMBIOSBIOSVersion"), d.BiosVersion},
        {QStringLiteral("Win32_BIOS::ReleaseDate"), d.BiosDate},
        {QStringLiteral("Win32_ComputerSystem::Manufacturer"), d.SysVendor},
        {QStringLiteral("Win32_ComputerSystem::Model"), d.ProductName},
    };
    // Each key is className + "::" + property. A property that is unknown, or whose field is
    // empty, writes nothing. result changes only when the first property yields a value; otherwise
    // it keeps the caller's text. The call returns true even when no property matched.
    for (qsizetype i = 0; i < properties.size(); ++i) {
        const QString key = className + QLatin1String("::") + properties[i];
        const auto it = known.find(key);
        if (it == known.end() || it->isEmpty())
            continue; // a property that is absent or empty is skipped, as an unreadable one
        if (map) (*map)[key] = *it;
        if (i == 0) result = *it;
    }
    return true;
}

QString GetMotherboardText() {
    QString text;
    // The firmware type is read under the root's /sys: 1 prints BIOS, 2 prints UEFI, anything else
    // prints "(?)".
    switch (GetFirmwareTypeOpt(platform::UnderRoot(SysInfoRoot(), QStringLiteral("/sys")))) {
    case 1: text += QLatin1String("(BIOS);"); break;
    case 2: text += QLatin1String("(UEFI);"); break;
    default: text += QLatin1String("(?);"); break;
    }
    QMap<QString, QString> values;
    QString ignored;
    // The || short-circuits, so the board lookup is skipped when the BIOS lookup fails, and one
    // log line covers both. Values never found print as empty fields: a missing board maker gives
    // "MB=[;product;version]".
    if (!GetHardwareInformation(ignored, &values, QStringLiteral("Win32_BIOS"),
                                {QStringLiteral("Name")}) ||
        !GetHardwareInformation(
            ignored, &values, QStringLiteral("Win32_BaseBoard"),
            {QStringLiteral("Manufacturer"), QStringLiteral("Product"), QStringLiteral("Version")}))
        LogSysInfo(__LINE__, QStringLiteral("GetHardwareInformation"),
                   QStringLiteral("Firmware tables unreadable (/sys/class/dmi/id)"), llWarning);
    // The release date comes from its own firmware read rather than from the lookup map, so an
    // unreadable table gives "BIOS=[;]".
    const platform::DmiFacts d = platform::ReadDmiFacts(SysInfoRoot());
    text += QLatin1String("MB=[") + values.value(QStringLiteral("Win32_BaseBoard::Manufacturer")) +
            u';' + values.value(QStringLiteral("Win32_BaseBoard::Product")) + u';' +
            values.value(QStringLiteral("Win32_BaseBoard::Version")) + u']';
    text += QLatin1String("BIOS=[") + d.BiosDate + u';' +
            values.value(QStringLiteral("Win32_BIOS::Name")) + u']';
    return text;
}
