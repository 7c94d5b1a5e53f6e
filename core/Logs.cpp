// Record layout, as written (CR LF line ends):
//   [Level]  Id:N (hh:nn:ss.zzz +Ss)  Th:0xHEX(DEC)  File:"unit"  Ln:L  Fct:"method"
//   Desc: description
//   GetLastError()=0xCODE: system text          (when a code is given)
//   Dump: [dump]   or   Dump: [ CR LF dump CR LF ]   (when a dump is given)
//   (an empty line)
// A scrambled log writes each record as the tag 8D1A 6DDC 9788, the scrambler's log form of the
// record, and the tag reversed; nothing stands between two frames.
#include "core/Logs.h"

#include "core/CharCrypt.h"
#include "core/ExceptionEx.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/FileRead.h"
#include "platform/FileSystem.h"
#include "platform/Messages.h"
#include "platform/ThreadId.h"
#include "platform/WriteFile.h"

#include <QDateTime>
#include <QTime>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <span>
#include <thread>
#include <vector>

TLogsRef gLogs;

namespace {

constexpr uint32_t kLevelMasks[4] = {0x00, 0x31, 0x37, 0x77};
// Mask of a log opened with an index outside 0..3: everything but Debug, as at index 3.
constexpr uint32_t kMaskOutOfRange = 0x77;
constexpr char16_t kFrameOpen[3] = {0x1A8D, 0xDC6D, 0x8897};
constexpr char16_t kFrameClose[3] = {0x8897, 0xDC6D, 0x1A8D};
// A scrambled record longer than the scrambler takes is cut to this many units plus kCutSign.
constexpr qsizetype kCutUnits = 65528;
const QString kCutSign = QStringLiteral(u"[\u2026]\r\n\r\n");
const QString kCrLf = QStringLiteral("\r\n");

uint64_t NowFileTime() {
    using namespace std::chrono;
    const auto since1970 =
        duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return uint64_t(since1970) * 10 + 116444736000000000ULL;
}

// Taken when the program's static data is set up, which is as near the process start as a
// library can see; start-up installs the true start time through TLogs::SetFacts.
const uint64_t gLoadTime = NowFileTime();

// Packs the log file into a zip archive of one entry, written beside the target and
// renamed over it once complete. Written here with zlib rather than through an archive library:
// a general one seeds a cryptographic random generator for its temporary name, which cost more
// than the whole packing of a short log. False (the archive as it was) when the log cannot be
// read, is too large for a zip without its 64-bit extension, or the archive cannot be written.
bool PackLogFile(const QString &logPath, const QString &archivePath, const QByteArray &entry) {
    platform::TReadFile in;
    if (!in.Open(logPath, false, false)) return false;
    // A run's log is a few dozen KiB, which is stored as it is: setting the compressor up and
    // packing such a text cost more than all the rest of the archive's writing. A longer one
    // is deflated, with a window and tables kept below what the C library maps afresh for each
    // allocation (a 16 KiB window, 8 KiB of hash heads: some 100 KiB in all, against more than
    // 256 KiB at zlib's defaults) at the fastest level, whose archive is about a fifth larger
    // than the default level's, packed in a sixth of the time. The buffers are sized to the
    // log; one that grew after it was opened is read to its end.
    constexpr uint64_t kStoredAtMost = 64 << 10;
    constexpr size_t kChunk = 256 << 10;
    constexpr uint32_t kStored = 0, kDeflated = 8;
    const uint64_t expected = uint64_t(std::max<int64_t>(in.SizeWhenOpened(), 0));
    QByteArray packed;
    uint64_t size = 0;
    uLong crc = crc32(0, nullptr, 0);
    const uint32_t method = expected <= kStoredAtMost ? kStored : kDeflated;
    if (method == kStored) {
        for (bool last = false; !last;) {
            const size_t want = size_t(expected > size ? expected - size : 0) + 4096;
            const qsizetype at = packed.size();
            packed.resize(at + qsizetype(want));
            const int64_t n = in.ReadAt(size, packed.data() + at, want);
            if (n < 0) return false;
            packed.resize(at + qsizetype(n));
            last = size_t(n) < want;
            size += uint64_t(n);
            if (size > 0xFFFFFFFFu) return false;
        }
        crc = crc32(crc, reinterpret_cast<const Bytef *>(packed.constData()), uInt(size));
    } else {
        z_stream z{};
        if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -14, 6, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        struct End {
            z_stream *z;
            ~End() { deflateEnd(z); }
        } end{&z};
        const size_t chunkSize = size_t(std::min<uint64_t>(expected + 1, kChunk));
        const size_t outSize =
            size_t(std::min<uint64_t>(deflateBound(&z, uLong(chunkSize)) + 64, kChunk));
        const std::unique_ptr<uint8_t[]> chunkData(new uint8_t[chunkSize]),
            outData(new uint8_t[outSize]);
        const std::span<uint8_t> chunk(chunkData.get(), chunkSize),
            outChunk(outData.get(), outSize);
        for (bool last = false; !last;) {
            const int64_t n = in.ReadAt(size, chunk.data(), chunk.size());
            if (n < 0) return false;
            last = size_t(n) < chunk.size();
            size += uint64_t(n);
            if (size > 0xFFFFFFFFu) return false;
            crc = crc32(crc, chunk.data(), uInt(n));
            z.next_in = chunk.data();
            z.avail_in = uInt(n);
            int rc = Z_OK;
            do {
                z.next_out = outChunk.data();
                z.avail_out = uInt(outChunk.size());
                rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
                if (rc == Z_STREAM_ERROR) return false;
                packed.append(reinterpret_cast<const char *>(outChunk.data()),
                              qsizetype(outChunk.size() - z.avail_out));
            } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
        }
    }
    if (uint64_t(packed.size()) > 0xFFFFFFFFu) return false;

    // The local header before the data; the central directory and its end after it. Fields are
    // little-endian.
    auto u16 = [](QByteArray &b, uint32_t v) {
        b.append(char(v & 0xFF)).append(char(v >> 8 & 0xFF));
    };
    auto u32 = [&u16](QByteArray &b, uint32_t v) {
        u16(b, v & 0xFFFF);
        u16(b, v >> 16);
    };
    const QDateTime now = QDateTime::currentDateTime();
    const uint32_t dosTime =
        uint32_t(now.time().hour() << 11 | now.time().minute() << 5 | now.time().second() / 2);
    const uint32_t dosDate = uint32_t(std::max(now.date().year() - 1980, 0) << 9 |
                                      now.date().month() << 5 | now.date().day());
    constexpr uint32_t kVersion = 20, kUtf8Name = 0x0800;
    auto common = [&](QByteArray &b) {
        u16(b, kVersion);
        u16(b, kUtf8Name);
        u16(b, method);
        u16(b, dosTime);
        u16(b, dosDate);
        u32(b, uint32_t(crc));
        u32(b, uint32_t(packed.size()));
        u32(b, uint32_t(size));
        u16(b, uint32_t(entry.size()));
        u16(b, 0); // extra field length
    };
    QByteArray head, tail;
    u32(head, 0x04034b50);
    common(head);
    head += entry;
    u32(tail, 0x02014b50);
    u16(tail, 0x0300 | kVersion); // made on Unix
    common(tail);
    u16(tail, 0);                       // comment length
    u16(tail, 0);                       // disk
    u16(tail, 0);                       // internal attributes
    u32(tail, uint32_t(0100644) << 16); // a regular file, rw-r--r--
    u32(tail, 0);                       // offset of the local header
    tail += entry;
    const uint32_t directorySize = uint32_t(tail.size());
    const uint32_t directoryOffset = uint32_t(head.size() + packed.size());
    u32(tail, 0x06054b50);
    u16(tail, 0); // this disk
    u16(tail, 0); // the directory's disk
    u16(tail, 1); // entries on this disk
    u16(tail, 1); // entries
    u32(tail, directorySize);
    u32(tail, directoryOffset);
    u16(tail, 0); // comment length

    platform::TAtomicWriteFile file;
    if (file.Begin(archivePath) != 0) return false;
    file.Write(head);
    file.Write(packed);
    file.Write(tail);
    // No flush to disk: every program run ends here, and a log archive lost in a power cut is
    // not worth the wait (a running system sees the old archive or the whole new one; after a
    // power cut the new one may be empty, as the library that packed it before left it too).
    return file.Commit(false) == 0;
}

QString DefaultVersionText() {
    return QStringLiteral("QBK v13.003");
}
uint64_t DefaultProcessStart() {
    return gLoadTime;
}
QString DefaultMemoryText() {
    return QString();
}

std::mutex gFactsLock;
TLogsFacts gFacts{DefaultVersionText, DefaultProcessStart, DefaultMemoryText};

TLogsFacts CurrentFacts() {
    std::lock_guard<std::mutex> lock(gFactsLock);
    return gFacts;
}

uint64_t SteadyMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

QString FileTimeText(uint64_t fileTime) {
    // year/month/day hour:minute:second:ms (filetime), no leading zeros anywhere.
    const int64_t msSince1970 = int64_t((fileTime - 116444736000000000ULL) / 10000);
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(msSince1970, Qt::UTC);
    const QDate date = t.date();
    const QTime time = t.time();
    return QStringLiteral("%1/%2/%3 %4:%5:%6:%7 (%8)")
        .arg(date.year())
        .arg(date.month())
        .arg(date.day())
        .arg(time.hour())
        .arg(time.minute())
        .arg(time.second())
        .arg(time.msec())
        .arg(fileTime);
}

void AppendDigits(QString &s, int value, int width) {
    char buf[8];
    for (int i = width - 1; i >= 0; --i) {
        buf[i] = char('0' + value % 10);
        value /= 10;
    }
    s.append(QLatin1StringView(buf, width));
}

// The English text the platform gives a code; "" when it has none.
QString EnglishErrorText(uint32_t code) {
    QString text = platform::WinErrorText(code);
    if (text.startsWith(QLatin1StringView("Unknown error"))) return QString();
    if (text.endsWith(kCrLf)) text.chop(2);
    return text;
}

// A record posted to the post window, owned by its message until delivered or dropped.
struct TTransit;
struct TPostedLogRecord {
    QString File;
    int32_t Line = 0;
    QString Method;
    QString Description;
    uint32_t Level = 0;
    QString Dump;
    int32_t Code = -1;
    bool Deferred = false;
    // Set once the record's text reached a log: by its delivery, its drop, or the log's close.
    bool Taken = false;
    uint64_t Seq = 0; // order of posting, for the records the close writes
    std::shared_ptr<TTransit> Transit;
};

// The records one log has in transit. Outlives the log while records still point to it; once the
// log is closed Owner is null and every record in it has been written.
struct TTransit {
    std::mutex Lock;
    TLogs *Owner = nullptr;
    uint64_t NextSeq = 0;
    std::set<TPostedLogRecord *> Records;
};

void PostedRecordDropped(uint32_t, uintptr_t wParam, intptr_t) {
    TLogs::DropPostedRecord(wParam);
}

} // namespace

struct TLogs::Impl {
    std::mutex Lock;
    uint64_t StartTick = 0;
    QString LogPath;
    QString ArchivePath;
    platform::TWriteFile File;
    std::atomic<int32_t> LevelIndex{0};
    QStringList Pending;
    bool Scramble = false;
    int32_t Counter = 0;
    std::atomic<platform::MessageReceiver *> Window{nullptr};
    std::shared_ptr<TTransit> Transit = std::make_shared<TTransit>();
};

// ---- gLogs ----

TLogsRef::TUse::TUse(const TLogsRef &ref) {
    const uint32_t epoch = ref.epoch_.load();
    slot_ = &ref.users_[epoch & 1];
    slot_->fetch_add(1);
    log_ = ref.ptr_.load();
    if (!log_) {
        // Cleared between the caller's test and its call: nothing to keep alive.
        slot_->fetch_sub(1);
        slot_ = nullptr;
        log_ = TLogs::Closed();
    }
}

TLogsRef::TUse::~TUse() {
    if (slot_) slot_->fetch_sub(1);
}

namespace {
std::mutex &WithdrawLock() {
    static std::mutex lock; // one withdrawal at a time keeps the two slots apart
    return lock;
}
} // namespace

void TLogsRef::Withdraw(TLogs *log) {
    std::lock_guard<std::mutex> lock(WithdrawLock());
    TLogs *expected = log;
    if (!ptr_.compare_exchange_strong(expected, nullptr)) return;
    Drain();
}

void TLogsRef::Replace(TLogs *log) {
    std::lock_guard<std::mutex> lock(WithdrawLock());
    TLogs *old = ptr_.exchange(log);
    if (old && old != log) Drain();
}

void TLogsRef::Drain() {
    // Calls that start from now on find the new value. Those already counted may still use the
    // old log: switch new counts to the other slot and wait for the old one to drain.
    const uint32_t old = epoch_.fetch_add(1);
    std::atomic<int64_t> &slot = users_[old & 1];
    for (int spins = 0; slot.load() != 0; ++spins) {
        if (spins < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

// ---- TLogs ----

TLogs::TLogs(ClosedTag) : d(nullptr) {}

TLogs *TLogs::Closed() {
    static TLogs *const closed = new TLogs(ClosedTag{}); // never freed: late callers may reach it
    return closed;
}

TLogs::TLogs(int32_t levelIndex, bool scramble, const QString &folder) : d(nullptr) {
    auto impl = std::make_unique<Impl>();
    impl->LogPath = folder + '/' + LogFileName();
    impl->ArchivePath = folder + '/' + ArchiveFileName();
    impl->LevelIndex = levelIndex;
    LevelMask = uint32_t(levelIndex) < 4 ? kLevelMasks[levelIndex] : kMaskOutOfRange;
    impl->Scramble = scramble;
    impl->StartTick = SteadyMs();
    impl->Transit->Owner = this;

    // Only the last run's log is kept.
    platform::DeleteFileNoFollow(impl->ArchivePath);

    uint32_t code = platform::CreateDirChain(folder);
    if (code != 0) {
        throw ExceptionEx(QStringLiteral("Logs"), __LINE__, QStringLiteral("TLogs"),
                          QStringLiteral("Cannot create folder for logs: \"") + folder +
                              QStringLiteral("\"\r\nError=") + QString::number(int32_t(code)),
                          llError, folder, int32_t(code));
    }
    code = impl->File.CreateReplace(impl->LogPath);
    if (code != 0) {
        throw ExceptionEx(QStringLiteral("Logs"), __LINE__, QStringLiteral("TLogs"),
                          QStringLiteral("Cannot create the log file: \"") + impl->LogPath +
                              QStringLiteral("\"\r\nError=") + QString::number(int32_t(code)),
                          llError, folder, int32_t(code));
    }
    static const uint8_t kBom[2] = {0xFF, 0xFE};
    impl->File.WriteAll(kBom, sizeof kBom);
    d = impl.release();

    const TLogsFacts facts = CurrentFacts();
    Log(QStringLiteral("Logs"), __LINE__, QStringLiteral("TLogs"),
        QStringLiteral("<Beginning of log> [LogLevel:") + QString::number(levelIndex) +
            QStringLiteral("] [") + facts.VersionText() + QStringLiteral("]") +
            QStringLiteral(" Date (UTC): ") + FileTimeText(facts.ProcessStartTime()),
        llInit);
    Log(QStringLiteral("Logs"), __LINE__, QStringLiteral("TLogs"), QStringLiteral("Memory"), llInit,
        facts.MemoryStatusText());
}

TLogs::~TLogs() {
    if (!d) return;
    gLogs.Withdraw(this);

    // Records still travelling to the post window are written now; their messages only free
    // them later.
    std::vector<TPostedLogRecord> late;
    {
        std::lock_guard<std::mutex> lock(d->Transit->Lock);
        for (TPostedLogRecord *r : d->Transit->Records) {
            if (!r->Taken) {
                r->Taken = true;
                late.push_back(*r);
            }
        }
        d->Transit->Records.clear();
        d->Transit->Owner = nullptr;
    }
    std::sort(late.begin(), late.end(),
              [](const TPostedLogRecord &a, const TPostedLogRecord &b) { return a.Seq < b.Seq; });
    for (const TPostedLogRecord &r : late)
        Log(r.File, r.Line, r.Method, r.Description, r.Level, r.Dump, r.Code, r.Deferred);

    Flush();
    Log(QStringLiteral("Logs"), __LINE__, QStringLiteral("~TLogs"), QStringLiteral("<End of log>"),
        llInit, CurrentFacts().MemoryStatusText());

    {
        // Another thread may still hold this object directly; it finds the file closed.
        std::lock_guard<std::mutex> lock(d->Lock);
        d->File.Close();
    }
    if (platform::PathExists(d->LogPath)) {
        const bool packed = PackLogFile(d->LogPath, d->ArchivePath, LogFileName().toUtf8());
        // Logs.dat goes only once its archive is complete; otherwise it stays as it is.
        if (packed) platform::DeleteFileNoFollow(d->LogPath);
    }
    delete d;
    d = nullptr;
}

QString TLogs::BuildRecord(const QString &file, int32_t line, const QString &method,
                           const QString &description, uint32_t level, const QString &dump,
                           int32_t code) {
    QString body;
    body.reserve(description.size() + dump.size() + file.size() + method.size() + 96);
    if (line != 0) {
        const uint32_t tid = platform::CurrentThreadId();
        body += QStringLiteral("  Th:0x") + QString::number(tid, 16).toUpper() + '(' +
                QString::number(int32_t(tid)) + QStringLiteral(")  File:\"") + file +
                QStringLiteral("\"  Ln:") + QString::number(line) + QStringLiteral("  Fct:\"") +
                method + '"';
    }
    body += kCrLf;
    body += QStringLiteral("Desc: ") + description + kCrLf;
    if (code != -1) {
        const uint32_t ucode = uint32_t(code);
        const QString text =
            (ucode & 0x80070000u) ? GetErrorMessage(code) : EnglishErrorText(ucode);
        body += QStringLiteral("GetLastError()=0x") + QString::number(ucode, 16).toUpper() +
                QStringLiteral(": ") + text + kCrLf;
    }
    if (!dump.isEmpty()) {
        if (dump.contains(kCrLf))
            body += QStringLiteral("Dump: [") + kCrLf + dump + kCrLf + QStringLiteral("]") + kCrLf;
        else
            body += QStringLiteral("Dump: [") + dump + QStringLiteral("]") + kCrLf;
    }
    (void)level;
    return body;
}

void TLogs::Log(const QString &file, int32_t line, const QString &method,
                const QString &description, uint32_t level, const QString &dump, int32_t code,
                bool deferred) {
    if ((level & LevelMask.load(std::memory_order_relaxed)) == 0) return;
    // Everything but the number and the time is built before the lock is taken.
    const QString body = BuildRecord(file, line, method, description, level, dump, code);
    const QString name = GetLevelName(level);

    std::lock_guard<std::mutex> lock(d->Lock);
    const int32_t number = d->Counter++;
    const QTime now = QTime::currentTime();
    const uint64_t seconds = (SteadyMs() - d->StartTick) / 1000;
    QString text;
    text.reserve(body.size() + 64);
    text += '[';
    text += name;
    text += QStringLiteral("]  Id:");
    text += QString::number(number);
    text += QStringLiteral(" (");
    AppendDigits(text, now.hour(), 2);
    text += ':';
    AppendDigits(text, now.minute(), 2);
    text += ':';
    AppendDigits(text, now.second(), 2);
    text += '.';
    AppendDigits(text, now.msec(), 3);
    text += QStringLiteral(" +");
    text += QString::number(seconds);
    text += QStringLiteral("s)");
    text += body;
    if (deferred)
        d->Pending.append(text);
    else
        WriteRecord(text);
}

void TLogs::LogException(const QString &file, int32_t line, const QString &method,
                         const std::exception &e, uint32_t level, const QString &dump, int32_t code,
                         bool deferred) {
    if ((level & LevelMask.load(std::memory_order_relaxed)) == 0) return;
    Log(file, line, method, QString::fromLocal8Bit(e.what()), level, dump, code, deferred);
}

void TLogs::LogExceptionEx(const ExceptionEx &r, bool deferred) {
    Log(r.File, r.Line, r.Method, r.Description, r.Level, r.Dump, r.Code, deferred);
}

// Called with the lock held.
void TLogs::WriteRecord(const QString &text) {
    if (!d->File.IsOpen()) return;
    QString record = text + kCrLf;
    std::vector<char16_t> units;
    if (d->Scramble) {
        if (record.size() > CharCrypt::kMaxEncodeUnits) record = record.left(kCutUnits) + kCutSign;
        QString encoded;
        CharCrypt::EncodeText(encoded, record, true);
        units.reserve(size_t(encoded.size()) + 6);
        units.insert(units.end(), std::begin(kFrameOpen), std::end(kFrameOpen));
        const char16_t *p = reinterpret_cast<const char16_t *>(encoded.utf16());
        units.insert(units.end(), p, p + encoded.size());
        units.insert(units.end(), std::begin(kFrameClose), std::end(kFrameClose));
    } else {
        const char16_t *p = reinterpret_cast<const char16_t *>(record.utf16());
        units.assign(p, p + record.size());
    }
    for (char16_t &u : units) u = qToLittleEndian(u);
    d->File.WriteAll(units.data(),
                     units.size() * sizeof(char16_t)); // a failed write loses this record only
}

void TLogs::Flush() {
    if (!d) return;
    std::lock_guard<std::mutex> lock(d->Lock);
    for (const QString &text : std::as_const(d->Pending)) WriteRecord(text);
    d->Pending.clear();
}

void TLogs::PostLog(const QString &file, int32_t line, const QString &method,
                    const QString &description, uint32_t level, const QString &dump, int32_t code,
                    bool deferred, uint32_t delay) {
    if (!d || (level & LevelMask.load(std::memory_order_relaxed)) == 0) return;
    platform::MessageReceiver *window = d->Window.load();
    if (!window) {
        Log(file, line, method, description, level, dump, code, false);
        return;
    }
    auto *record = new TPostedLogRecord;
    record->File = file;
    record->Line = line;
    record->Method = method;
    record->Description = description;
    record->Level = level;
    record->Dump = dump;
    record->Code = code;
    record->Deferred = deferred;
    record->Transit = d->Transit;
    {
        std::lock_guard<std::mutex> lock(d->Transit->Lock);
        record->Seq = d->Transit->NextSeq++;
        d->Transit->Records.insert(record);
    }
    // On failure the drop function has already written and freed the record.
    if (delay == 0)
        platform::PostMessage(window, kLogPostMessage, uintptr_t(record), 0, PostedRecordDropped);
    else
        platform::PostMessageDelayed(window, kLogPostMessage, uintptr_t(record), 0, delay,
                                     PostedRecordDropped);
}

namespace {

// Takes a posted record out of transit and writes it to the log that posted it, unless that
// log's close already did; then frees it.
void FinishPostedRecord(uintptr_t wParam) {
    auto *record = reinterpret_cast<TPostedLogRecord *>(wParam);
    if (!record) return;
    {
        const std::shared_ptr<TTransit> transit = record->Transit;
        std::lock_guard<std::mutex> lock(transit->Lock);
        transit->Records.erase(record);
        // The owner cannot close while the transit lock is held: its destructor takes it first.
        if (!record->Taken && transit->Owner) {
            record->Taken = true;
            transit->Owner->Log(record->File, record->Line, record->Method, record->Description,
                                record->Level, record->Dump, record->Code, record->Deferred);
        }
    }
    delete record;
}

} // namespace

void TLogs::OnLogMessage(uintptr_t wParam) {
    FinishPostedRecord(wParam);
}

void TLogs::DropPostedRecord(uintptr_t wParam) {
    FinishPostedRecord(wParam);
}

void TLogs::SetLevel(int32_t index) {
    if (!d) return;
    d->LevelIndex = index;
    if (uint32_t(index) < 4) LevelMask = kLevelMasks[index];
}

void TLogs::SetWindowHandle(QObject *window) {
    if (!d) return;
    d->Window = qobject_cast<platform::MessageReceiver *>(window);
}

QString TLogs::GetLevelName(uint32_t level) {
    switch (level) {
    case llInfo: return QStringLiteral("Info");
    case llWarning: return QStringLiteral("Warning");
    case llError: return QStringLiteral("Error");
    case llDebug: return QStringLiteral("Debug");
    case llDebugRel: return QStringLiteral("DebugRel");
    case llInit: return QStringLiteral("Init");
    case llVerbose: return QStringLiteral("Verbose");
    default: return QStringLiteral("???");
    }
}

QString TLogs::GetErrorMessage(int32_t code) {
    const uint32_t ucode = uint32_t(code);
    if ((ucode & 0x80070000u) == 0) return QString();
    // The system's own texts end with CR LF, so an error line with one is followed by an empty line.
    struct Known {
        uint32_t code;
        const char *text;
    };
    static const Known kComTexts[] = {
        {0x80004001, "Not implemented"},
        {0x80004002, "No such interface supported"},
        {0x80004003, "Invalid pointer"},
        {0x80004004, "Operation aborted"},
        {0x80004005, "Unspecified error"},
        {0x8000FFFF, "Catastrophic failure"},
        {0x8007000E, "Not enough memory resources are available to complete this operation."},
    };
    for (const Known &k : kComTexts)
        if (k.code == ucode) return QString::fromLatin1(k.text) + kCrLf;
    if ((ucode & 0xFFFF0000u) == 0x80070000u) {
        const QString text = EnglishErrorText(ucode & 0xFFFFu);
        if (!text.isEmpty()) return text + kCrLf;
    }
    return QStringLiteral(u"Impossible de r\u00e9cup\u00e9rer le message d'erreur.");
}

void TLogs::SetFacts(const TLogsFacts &facts) {
    std::lock_guard<std::mutex> lock(gFactsLock);
    if (facts.VersionText) gFacts.VersionText = facts.VersionText;
    if (facts.ProcessStartTime) gFacts.ProcessStartTime = facts.ProcessStartTime;
    if (facts.MemoryStatusText) gFacts.MemoryStatusText = facts.MemoryStatusText;
}
