/*
 * Keeps the crash guard's three lists in the settings store: files a scan crashed on, files in
 * hand, and a black list of files with their sizes. Each entry is stored as an escaped value name
 * whose integer is a local-time stamp. The constructor creates the keys, loads the lists into an
 * exclusion set and two report texts, and reads the ScanRunning flag; a set flag means the last
 * run died during a scan and starts crash mode for kCrashModeSeconds. Entries in hand are written
 * and deleted only in crash mode or when forced. Crash and black-list entries also go into the
 * exclusion set, which IsExcluded reads under a shared lock.
 */
#include "scan/Crashfiles.h"

#include "core/DateWord.h"
#include "core/FileUtils.h"
#include "core/Logs.h"
#include "platform/LocalTime.h"
#include "platform/SystemTime.h"
#include "settings/RegistryRoot.h"

#include <mutex>

using platform::ERegistryException;
using platform::TRegistry;
using platform::TRegistryStore;

TCrashFiles *gCrashFiles = nullptr;

namespace {

const QString kScanRunning = QStringLiteral("ScanRunning");
const QString kLastScanParams = QStringLiteral("LastScanParams");
const QString kCrashModeUntil = QStringLiteral("CrashModeUntil");

void LogWarning(int32_t line, const QString &method, const QString &text) {
    if (gLogs) gLogs->Log("Crashfiles", line, method, text, llWarning);
}

// Turns a file time into Unix seconds. A time at or before the epoch gives 0 rather than wrapping.
// For example, kUnixEpochFileTime + 3 * kFileTimePerSecond gives 3.
uint32_t SecondsOf(uint64_t fileTime) {
    if (fileTime <= platform::kUnixEpochFileTime) return 0;
    return uint32_t((fileTime - platform::kUnixEpochFileTime) / platform::kFileTimePerSecond);
}

// Opens a key from the root of the store; writes through it reach the disk before they return.
std::unique_ptr<TRegistry> OpenDurable(TRegistryStore &store, const QString &path, bool create,
                                       uint32_t access = platform::KEY_ALL_ACCESS) {
    auto reg = std::make_unique<TRegistry>(access, store);
    reg->SetLazyWrite(false);
    const QString full = QLatin1Char('\\') + path;
    // A read-only open never creates the key, so create only counts with write access. A key that
    // cannot be opened gives null, and store exceptions reach the caller.
    const bool ok =
        access == platform::KEY_READ ? reg->OpenKeyReadOnly(full) : reg->OpenKey(full, create);
    if (!ok) return nullptr;
    return reg;
}

// '%' is escaped so a literal percent is never read back as an escape. Any character that changes
// under case folding or lowercasing is escaped, so two entries that differ only in case never
// become names that differ only in case.
bool MustEscape(char32_t c) {
    if (c == U'%') return true;
    const QString one = QString::fromUcs4(&c, 1);
    return one.toCaseFolded() != one || one.toLower() != one;
}

// Only digits and upper-case A-F are accepted, which matches the encoder's output. A lower-case
// digit gives -1, and that sequence is then kept literally.
int HexValue(QChar c) {
    if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
    if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
    return -1;
}

} // namespace

uint32_t TCrashClock::Utc() const {
    return UtcNow ? UtcNow() : SecondsOf(platform::NowFileTime());
}

uint32_t TCrashClock::Local() const {
    if (LocalNow) return LocalNow();
    uint64_t local = 0;
    if (!platform::FileTimeToLocalFileTime(platform::NowFileTime(), local)) return Utc();
    return SecondsOf(local);
}

// Each escaped code point becomes '%' and six upper-case hex digits, enough for any code point up
// to 0x10FFFF. For example, 'A' becomes "%000041" and '%' becomes "%000025"; every other character
// is copied.
QString EncodeCrashEntryName(const QString &entry) {
    QString out;
    out.reserve(entry.size());
    const QList<uint> points = entry.toUcs4();
    for (uint p : points) {
        const char32_t c = char32_t(p);
        if (MustEscape(c))
            out += QLatin1Char('%') +
                   QStringLiteral("%1").arg(uint(c), 6, 16, QLatin1Char('0')).toUpper();
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

QString DecodeCrashEntryName(const QString &name) {
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        // Six characters must follow the '%'. A '%' too near the end, or followed by a non-hex
        // digit, or giving a value above 0x10FFFF, is copied as it stands.
        if (name[i] == u'%' && i + 6 < name.size()) {
            uint32_t v = 0;
            bool ok = true;
            for (int k = 1; k <= 6 && ok; ++k) {
                const int h = HexValue(name[i + k]);
                ok = h >= 0;
                v = v * 16 + uint32_t(h);
            }
            if (ok && v <= 0x10FFFF) {
                const char32_t c = v;
                out += QString::fromUcs4(&c, 1);
                // This skips the six digits; the loop's ++i then steps past them.
                i += 6;
                continue;
            }
        }
        out += name[i];
    }
    return out;
}

// Returns the text before the first tab. Black-list entries carry "\tsize=..." after the path, so
// the exclusion set holds bare paths.
QString EntryPathPart(const QString &entry) {
    const qsizetype tab = entry.indexOf(u'\t');
    return tab < 0 ? entry : entry.left(tab);
}

// Returns the file name after the last '\', '/' or ':' plus any tab suffix. For example,
// "C:\a\b.jpg\tsize=10" gives "b.jpg\tsize=10". With no separator, cut stays -1 and the whole path
// is kept.
QString EntryShortText(const QString &entry) {
    const QString path = EntryPathPart(entry);
    qsizetype cut = -1;
    for (QChar sep : {u'\\', u'/', u':'}) cut = std::max(cut, path.lastIndexOf(sep));
    return path.mid(cut + 1) + entry.mid(path.size());
}

// ---- Key paths and store steps ----

QString TCrashFiles::GetCrashKeyPath() {
    return RegistrySubKeyPath(QStringLiteral("Crash"));
}
QString TCrashFiles::GetCrashFilesKeyPath() {
    return GetCrashKeyPath() + QStringLiteral("\\CrashFiles");
}
QString TCrashFiles::GetProcessingFilesKeyPath() {
    return GetCrashKeyPath() + QStringLiteral("\\ProcessingFiles");
}
QString TCrashFiles::GetBlackListKeyPath() {
    return GetCrashKeyPath() + QStringLiteral("\\BlackList");
}

// A missing Crash key starts CrashModeUntil at 0 and clears ScanRunning. Existing keys and their
// entries are left untouched, and any missing list key is created empty. Store errors are only
// logged.
void TCrashFiles::CreateKeys(TRegistryStore &store) {
    try {
        TRegistry reg(platform::KEY_ALL_ACCESS, store);
        reg.SetLazyWrite(false);
        if (!reg.KeyExists(QLatin1Char('\\') + GetCrashKeyPath())) {
            if (reg.OpenKey(QLatin1Char('\\') + GetCrashKeyPath(), true)) {
                reg.WriteInteger(kCrashModeUntil, 0);
                reg.CloseKey();
            }
            ClearScanRunning(store);
        }
        for (const QString &path :
             {GetCrashFilesKeyPath(), GetProcessingFilesKeyPath(), GetBlackListKeyPath()})
            if (!reg.KeyExists(QLatin1Char('\\') + path)) reg.CreateKey(QLatin1Char('\\') + path);
    } catch (const ERegistryException &e) {
        LogWarning(__LINE__, QStringLiteral("CreateKeys"), e.Message());
    }
}

void TCrashFiles::WriteCrashModeUntil(TRegistryStore &store, uint32_t seconds) {
    try {
        if (auto reg = OpenDurable(store, GetCrashKeyPath(), true))
            reg->WriteInteger(kCrashModeUntil, int32_t(seconds));
    } catch (const ERegistryException &e) {
        LogWarning(__LINE__, QStringLiteral("WriteCrashModeUntil"), e.Message());
    }
}

// Gives 0 when the key or value cannot be read. With 0, no current time is below the deadline, so
// crash mode stays off.
uint32_t TCrashFiles::ReadCrashModeUntil(TRegistryStore &store) {
    try {
        if (auto reg = OpenDurable(store, GetCrashKeyPath(), false, platform::KEY_READ))
            return uint32_t(reg->ReadInteger(kCrashModeUntil));
    } catch (const ERegistryException &) {
    }
    return 0;
}

// Gives false when nothing can be read.
bool TCrashFiles::ReadScanRunning(TRegistryStore &store) {
    try {
        if (auto reg = OpenDurable(store, GetCrashKeyPath(), false, platform::KEY_READ))
            return reg->ReadInteger(kScanRunning) != 0;
    } catch (const ERegistryException &) {
    }
    return false;
}

void TCrashFiles::ClearScanRunning(TRegistryStore &store) {
    try {
        if (auto reg = OpenDurable(store, GetCrashKeyPath(), true)) {
            reg->SetLazyWrite(true); // both values in one save, at the flush below
            reg->WriteInteger(kScanRunning, 0);
            reg->WriteString(kLastScanParams, QString());
            reg->Flush();
        }
    } catch (const ERegistryException &e) {
        LogWarning(__LINE__, QStringLiteral("ClearScanRunning"), e.Message());
    }
}

// ---- The guard ----

TCrashFiles::TCrashFiles(TRegistryStore &store, TCrashClock clock)
    : store_(store), clock_(std::move(clock)) {
    // Stamps entries written before the first SetScanRunning.
    entryTime_ = clock_.Local();
    CreateKeys(store_);
    Reload();
    // CrashModeUntil holds UTC seconds, so it is compared with UTC, not local, time.
    const uint32_t now = clock_.Utc();
    crashDetected_ = ReadScanRunning(store_);
    if (crashDetected_) {
        // The last run died during a scan: record the files in hand for the next two hours.
        // "LastScanParams" stays for the start-up crash report.
        crashMode_ = true;
        // The deadline is stored, so a restart before it passes still enters crash mode through
        // the check below.
        WriteCrashModeUntil(store_, now + kCrashModeSeconds);
        try {
            // Only the flag is cleared, so the next start does not see the same crash again.
            if (auto reg = OpenDurable(store_, GetCrashKeyPath(), true))
                reg->WriteInteger(kScanRunning, 0);
        } catch (const ERegistryException &e) {
            LogWarning(__LINE__, QStringLiteral("TCrashFiles"), e.Message());
        }
    }
    // Crash mode also stays on while an earlier detection's deadline has not yet passed.
    if (now < ReadCrashModeUntil(store_)) crashMode_ = true;
    // The lists are opened after CreateKeys has made sure they exist. A null key makes later adds
    // and removes of that list return false.
    crashFilesKey_ = OpenList(GetCrashFilesKeyPath());
    processingFilesKey_ = OpenList(GetProcessingFilesKeyPath());
    blackListKey_ = OpenList(GetBlackListKeyPath());
}

TCrashFiles::~TCrashFiles() {
    // The global is cleared only when it points at this guard.
    if (gCrashFiles == this) gCrashFiles = nullptr;
}

std::unique_ptr<TRegistry> TCrashFiles::OpenList(const QString &path) {
    try {
        return OpenDurable(store_, path, true);
    } catch (const ERegistryException &e) {
        LogWarning(__LINE__, QStringLiteral("OpenList"), e.Message());
        return nullptr;
    }
}

void TCrashFiles::SetScanRunning(const QString &params) {
    // Every entry written during this scan carries the scan's start in local time.
    entryTime_ = clock_.Local();
    try {
        if (auto reg = OpenDurable(store_, GetCrashKeyPath(), true)) {
            // The parameters first: a death between the two saves never leaves the flag set
            // with the parameters of an older scan.
            reg->WriteString(kLastScanParams, params);
            reg->WriteInteger(kScanRunning, 1);
        }
    } catch (const ERegistryException &e) {
        LogWarning(__LINE__, QStringLiteral("SetScanRunning"), e.Message());
    }
}

void TCrashFiles::ClearScanRunning() {
    ClearScanRunning(store_);
}

QString TCrashFiles::GetLastScanParams() {
    try {
        if (auto reg = OpenDurable(store_, GetCrashKeyPath(), false, platform::KEY_READ))
            return reg->ReadString(kLastScanParams);
    } catch (const ERegistryException &) {
    }
    return QString();
}

// Switching off stores deadline 0, so the next start does not re-enter crash mode. Switching on
// stores nothing and lasts for this run only.
void TCrashFiles::SetCrashMode(bool on) {
    crashMode_ = on;
    if (!on) WriteCrashModeUntil(store_, 0);
}

bool TCrashFiles::WriteEntry(TRegistry &key, const QString &entry) {
    try {
        // The stamp is narrowed to int32. Writing the same entry again replaces its time.
        key.WriteInteger(EncodeCrashEntryName(entry), int32_t(entryTime_.load()));
        return true;
    } catch (const ERegistryException &e) {
        LogWarning(__LINE__, QStringLiteral("WriteEntry"), e.Message());
        return false;
    }
}

bool TCrashFiles::DeleteEntry(TRegistry &key, const QString &entry) {
    try {
        key.DeleteValue(EncodeCrashEntryName(entry));
        return true;
    } catch (const ERegistryException &e) {
        LogWarning(__LINE__, QStringLiteral("DeleteEntry"), e.Message());
        return false;
    }
}

bool TCrashFiles::AddProcessingFile(const QString &path, bool force) {
    // Outside crash mode and without force, nothing is written and the call reports success.
    if (!crashMode_.load() && !force) return true;
    return processingFilesKey_ && WriteEntry(*processingFilesKey_, path);
}

bool TCrashFiles::RemoveProcessingFile(const QString &path, bool force) {
    if (!crashMode_.load() && !force) return true;
    return processingFilesKey_ && DeleteEntry(*processingFilesKey_, path);
}

bool TCrashFiles::AddCrashFile(const QString &path) {
    const bool stored = crashFilesKey_ && WriteEntry(*crashFilesKey_, path);
    // The path is excluded for this run even when the store write failed.
    AddExcluded(path);
    return stored;
}

bool TCrashFiles::AddToBlackList(const QString &path) {
    // A file GetFileInfo reports as -1 is neither stored nor excluded.
    const int64_t size = GetFileInfo(path);
    if (size == -1) return false;
    const QString entry = path + QStringLiteral("\tsize=") + QString::number(size);
    const bool stored = blackListKey_ && WriteEntry(*blackListKey_, entry);
    AddExcluded(entry);
    return stored;
}

void TCrashFiles::AddExcluded(const QString &entry) {
    std::unique_lock lock(excludedLock_);
    excluded_.insert(EntryPathPart(entry));
    anyExcluded_.store(true, std::memory_order_release);
}

bool TCrashFiles::IsExcluded(const QString &path) const {
    // When nothing is excluded, the check returns without taking the lock; the release stores pair
    // with this acquire load.
    if (!anyExcluded_.load(std::memory_order_acquire)) return false;
    std::shared_lock lock(excludedLock_);
    // Matches only the exact path string, with no case folding.
    return excluded_.count(path) != 0;
}

QString TCrashFiles::GetReport(bool rebuild, bool shortForm) {
    if (rebuild) Reload();
    std::shared_lock lock(excludedLock_);
    return shortForm ? shortReport_ : report_;
}

// flags: bit 1 is crash files, 2 is files in hand, 4 is the black list; for example, 5 clears the
// first and the last. The set and reports are emptied for all lists, then Reload rebuilds them
// from the lists kept.
void TCrashFiles::Clear(int32_t flags) {
    {
        std::unique_lock lock(excludedLock_);
        excluded_.clear();
        anyExcluded_.store(false, std::memory_order_release);
        report_.clear();
        shortReport_.clear();
    }
    struct List {
        int32_t bit;
        std::unique_ptr<TRegistry> *key;
        QString path;
    };
    const List lists[] = {{1, &crashFilesKey_, GetCrashFilesKeyPath()},
                          {2, &processingFilesKey_, GetProcessingFilesKeyPath()},
                          {4, &blackListKey_, GetBlackListKeyPath()}};
    for (const List &l : lists) {
        if (!(flags & l.bit)) continue;
        // The open key is released before its key is deleted.
        l.key->reset();
        try {
            TRegistry reg(platform::KEY_ALL_ACCESS, store_);
            reg.SetLazyWrite(false);
            reg.DeleteKey(QLatin1Char('\\') + l.path);
            reg.Flush();
        } catch (const ERegistryException &e) {
            LogWarning(__LINE__, QStringLiteral("Clear"), e.Message());
        }
        // Recreates the deleted list key empty so it can be reopened.
        CreateKeys(store_);
        *l.key = OpenList(l.path);
    }
    Reload();
}

void TCrashFiles::Reload() {
    // Everything is built in locals without the lock, then swapped in under the exclusive lock, so
    // readers see either the old or the new state whole.
    std::set<QString> excluded;
    QString report, shortReport;
    struct List {
        QString path;
        const char *heading;
        const char *rule;
    };
    const List lists[] = {
        {GetCrashFilesKeyPath(), "CrashFiles:\r\n", "==========\r\n"},
        {GetProcessingFilesKeyPath(), "\r\nProcessingFiles:\r\n", "===============\r\n"},
        {GetBlackListKeyPath(), "\r\nBlackList:\r\n", "==========\r\n"}};
    for (const List &l : lists) {
        QStringList names;
        std::unique_ptr<TRegistry> reg;
        try {
            reg = OpenDurable(store_, l.path, false, platform::KEY_READ);
            if (reg) reg->GetValueNames(names);
        } catch (const ERegistryException &) {
        }
        report += QLatin1String(l.heading) + QLatin1String(l.rule);
        shortReport += QLatin1String(l.heading);
        for (const QString &stored : names) {
            const QString entry = DecodeCrashEntryName(stored);
            excluded.insert(EntryPathPart(entry));
            uint32_t t = 0;
            try {
                // names is non-empty only when reg opened. An unreadable time stays 0.
                t = uint32_t(reg->ReadInteger(stored));
            } catch (const ERegistryException &) {
            }
            const QString date = UnixTimeToStr(&t, 1, true);
            // The full report starts each entry with an arrow character and shows the full entry;
            // the short report shows only its file name and suffix.
            report += QChar(0x21D2) + entry + QLatin1Char('\t') + date + QStringLiteral("\r\n");
            shortReport +=
                EntryShortText(entry) + QLatin1Char('\t') + date + QStringLiteral("\r\n");
        }
    }
    std::unique_lock lock(excludedLock_);
    excluded_.swap(excluded);
    anyExcluded_.store(!excluded_.empty(), std::memory_order_release);
    report_.swap(report);
    shortReport_.swap(shortReport);
}
