/*
 * Runs an external archive program (Get7zExePath, unless a test set another path) as a child
 * process, to list an archive and to extract single members into a folder. List parses the
 * program's fixed-column listing into members, which GetMember and FindMember then serve.
 * ExtractAndWait clears the target, extracts through ExtractRetry and Extract, and checks that a
 * regular file appeared. Process-wide globals hold the extraction slots that cap concurrent
 * extractions, the counter behind temporary output names, the time limit and the test seams. Every
 * run has a time limit and gives its output in UTF-8.
 */
#include "sources/Zip.h"

#include "scan/identify/IdentifyThread.h"

#include "core/DeleteUtils.h"
#include "core/Logs.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/SystemFacts.h"
#include "platform/SystemTime.h"
#include "platform/ThreadId.h"
#include "startup/Folders.h"
#include "startup/SysInfo.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

const QString kLogFile = QStringLiteral("Zip");

void Log(int line, const char *method, const QString &description, uint32_t level,
         const QString &dump = QString(), int32_t code = -1) {
    // Logging is skipped while gLogs is unset.
    if (gLogs)
        gLogs->Log(kLogFile, line, QString::fromLatin1(method), description, level, dump, code);
}

// Process-wide state: the extraction slots, the output-name counter and the test seams. The
// slots are a process-local counter, so a crashed program leaves nothing behind to block the
// next one (the program is single-instance).
struct TZipGlobals {
    std::mutex lock;
    std::condition_variable freed;
    // Slots taken by Extract, held against ZipExtractLimit.
    int32_t slotsInUse = 0;
    uint32_t outputCounter = 0;
    QString programPath;
    // Ten minutes. This is both each run's kill limit and the longest wait for a free extraction
    // slot.
    int timeLimitMs = 10 * 60 * 1000;
    // Test seam: when set, its answer replaces the free-space reading in IsCacheDriveFull.
    std::function<int64_t()> freeSpaceProbe;
    // running counts live runs, peak the most seen at once and started every run begun; they are
    // read by tests.
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::atomic<int> started{0};
};

TZipGlobals &Globals() {
    static TZipGlobals g;
    return g;
}

// One extraction slot, freed on every path out of the scope that took it.
class TExtractSlot {
public:
    // Waits up to timeoutMs for a slot below the limit, which is read again at each wait. On
    // timeout Held() is false and nothing is taken.
    explicit TExtractSlot(int timeoutMs) {
        TZipGlobals &g = Globals();
        std::unique_lock<std::mutex> guard(g.lock);
        const int32_t limit = ZipExtractLimit();
        held_ = g.freed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                 [&] { return g.slotsInUse < limit; });
        if (held_) ++g.slotsInUse;
    }
    // Only a held slot is given back; one waiter is woken, since one slot was freed.
    ~TExtractSlot() {
        if (!held_) return;
        TZipGlobals &g = Globals();
        {
            std::lock_guard<std::mutex> guard(g.lock);
            --g.slotsInUse;
        }
        g.freed.notify_one();
    }
    bool Held() const { return held_; }

private:
    bool held_ = false;
};

// from is 1-based: ReadNumber(line, 27, 12, v) reads characters 27 to 38. Blanks around the digits
// are trimmed, so "  1234" gives 1234; "12a4", a sign or an all-blank field returns false.
bool ReadNumber(const QString &line, int from, int count, int64_t &value) {
    // Columns from 1; leading blanks allowed, nothing else.
    const QString part = line.mid(from - 1, count).trimmed();
    if (part.isEmpty()) return false;
    for (QChar c : part)
        if (c < u'0' || c > u'9') return false;
    bool ok = false;
    value = part.toLongLong(&ok);
    return ok;
}

QString QuoteForLog(const QString &arg) {
    // Quoting is only for the logged command line; the arguments go to the process one by one.
    return arg.contains(u' ') || arg.isEmpty() ? u'"' + arg + u'"' : arg;
}

} // namespace

int32_t ZipExtractLimit() {
    // One processor is left free and at most 12 may run: 8 processors allow 7, 1 or 2 allow 1, and
    // 32 allow 12.
    const int32_t p = GetLogicalProcessorCount();
    return std::min(std::max(1, p - 1), 12);
}

int32_t GetArchiveKind(const QString &fileName) {
    const qsizetype slash = fileName.lastIndexOf(u'/');
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot before the last slash belongs to a folder, so "a.d/file" has no extension and is kind
    // 0.
    if (dot < 0 || dot < slash) return 0;
    // The trailing '|' makes a match end where an entry ends, so ".gz|" can't match a longer
    // extension such as ".gzip".
    const QString ext = fileName.mid(dot).toLower() + u'|';
    if (ext == u"|") return 0;
    static const QString kClass1 = QStringLiteral(".7z|.tar|.xz|.wim|.zip|.cb7|.cbt|.cbz|");
    static const QString kClass2 =
        QStringLiteral(".ar|.arj|.gz|.bz2|.cab|.dmg|.iso|.lzh|.lzma|.msi|.rar|.cbr|");
    // Each class text holds ".ext|" entries; the extension must match a whole entry.
    auto holds = [&](const QString &table) {
        qsizetype at = 0;
        while ((at = table.indexOf(ext, at)) >= 0) {
            // A match must start the table or follow a '|'. For "x.ar", ".ar|" sits inside ".tar|"
            // in class 1 after a 't' and is skipped; it then matches at the start of class 2,
            // giving kind 2.
            if (at == 0 || table[at - 1] == u'|') return true;
            ++at;
        }
        return false;
    };
    if (holds(kClass1)) return 1;
    if (holds(kClass2)) return 2;
    return 0;
}

TZip::TZip(const QString &archivePath) : archivePath_(archivePath) {
    std::lock_guard<std::mutex> guard(Globals().lock);
    // The program path is fixed when the object is made; SetProgramPath affects only objects made
    // later.
    programPath_ = Globals().programPath.isEmpty() ? Get7zExePath() : Globals().programPath;
}

TZip::~TZip() {
    Close();
}

void TZip::Close() {
    members_.reset();
}

void TZip::SetProgramPath(const QString &path) {
    std::lock_guard<std::mutex> guard(Globals().lock);
    Globals().programPath = path;
}
void TZip::SetTimeLimitMs(int ms) {
    std::lock_guard<std::mutex> guard(Globals().lock);
    Globals().timeLimitMs = ms;
}
void TZip::SetFreeSpaceProbe(std::function<int64_t()> probe) {
    std::lock_guard<std::mutex> guard(Globals().lock);
    Globals().freeSpaceProbe = std::move(probe);
}
int TZip::RunningPeak() {
    return Globals().peak.load();
}
void TZip::ResetRunningPeak() {
    Globals().peak.store(0);
}
int TZip::RunsStarted() {
    return Globals().started.load();
}

QString TZip::MakeOutputFileName() {
    uint32_t n;
    {
        std::lock_guard<std::mutex> guard(Globals().lock);
        n = ++Globals().outputCounter;
    }
    // Counter 3, kind "LIST_" and thread 0x1A2B give "<temp>/ZipOutput_3_LIST_00001A2B.txt". The
    // counter keeps concurrent runs apart.
    return GetTempFolder() + QStringLiteral("/ZipOutput_") + QString::number(n) + u'_' +
           outputKind_ +
           QStringLiteral("%1")
               .arg(platform::CurrentThreadId(), 8, 16, QLatin1Char('0'))
               .toUpper() +
           QStringLiteral(".txt");
}

bool TZip::IsCacheDriveFull(const QString &folder) {
    std::function<int64_t()> probe;
    {
        std::lock_guard<std::mutex> guard(Globals().lock);
        probe = Globals().freeSpaceProbe;
    }
    // -1 stands for unknown free space.
    int64_t free = -1;
    if (probe) {
        free = probe();
    } else {
        platform::SpaceFacts space;
        // An empty folder means the cache folder. The reading gets 2000 ms, and a timeout or error
        // leaves the free space unknown.
        if (platform::ReadSpaceWithTimeout(folder.isEmpty() ? GetCacheFolder() : folder, space,
                                           2000) == 0)
            free = int64_t(std::min<uint64_t>(space.AvailableBytes, INT64_MAX));
    }
    // Unknown free space does not stop the extraction: a full disk then fails the run itself.
    // Listed sizes come from the archive: saturate rather than trust them in a sum.
    const int64_t need = neededBytes_ > INT64_MAX - kZipMinFreeBytes
                             ? INT64_MAX
                             : kZipMinFreeBytes + std::max<int64_t>(neededBytes_, 0);
    // Full only when free space is known and below kZipMinFreeBytes plus the listed size. With a
    // listed size of 1000, free space of kZipMinFreeBytes + 999 counts as full.
    return free >= 0 && free < need;
}

int32_t TZip::Run(const QStringList &args, int32_t outputMode) {
    TZipGlobals &g = Globals();
    int timeLimit;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        timeLimit = g.timeLimitMs;
    }
    commandLine_ = programPath_;
    // Built only for the logs.
    for (const QString &a : args) commandLine_ += u' ' + QuoteForLog(a);

    platform::ProcessOptions options;
    options.program = programPath_;
    options.args = args;
    options.timeoutMs = timeLimit; // a stuck program is killed, never waited on for ever
    // Names and messages in UTF-8 whatever the user's locale; the output checks read English.
    options.environment = {QStringLiteral("LC_ALL=C.UTF-8")};
    QFile outputFile;
    QString outputName;
    // zoFile streams the output into a temporary file, zoPipe keeps it in memory, and any other
    // mode discards it.
    if (outputMode == zoFile) {
        outputName = MakeOutputFileName();
        QDir().mkpath(GetTempFolder());
        outputFile.setFileName(outputName);
        // A failed create is logged and the run still goes ahead; the chunks are then dropped and
        // output_ is not loaded.
        if (!outputFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            Log(__LINE__, "Begin", QStringLiteral("Create output zip file failed!"), llError,
                outputName, int32_t(outputFile.error()));
        options.output = platform::OutputMode::Stream;
        options.onOutput = [&outputFile](const QByteArray &chunk, bool) {
            if (outputFile.isOpen()) outputFile.write(chunk);
        };
    } else if (outputMode == zoPipe) {
        options.output = platform::OutputMode::Capture;
    } else {
        options.output = platform::OutputMode::Discard;
    }

    // peak is raised only when this run pushes the count above it; the loop retries when another
    // thread changed peak meanwhile.
    const int now = ++g.running;
    int peak = g.peak.load();
    while (now > peak && !g.peak.compare_exchange_weak(peak, now)) {
    }
    ++g.started;
    const platform::ProcessResult result = platform::RunProcess(options);
    --g.running;

    int32_t code;
    // The exit code stands on a normal exit; a kill, a time-out or a failed start becomes
    // kZipOwnFailure.
    switch (result.status) {
    case platform::ProcessStatus::Exited: code = result.exitCode; break;
    case platform::ProcessStatus::Signalled:
    case platform::ProcessStatus::TimedOut: code = kZipOwnFailure; break;
    default: // the program did not start
        code = kZipOwnFailure;
        break;
    }
    const bool started = result.status == platform::ProcessStatus::Exited ||
                         result.status == platform::ProcessStatus::Signalled ||
                         result.status == platform::ProcessStatus::TimedOut;

    if (outputMode == zoFile) {
        outputFile.close();
        // Output is loaded only after a clean exit, so a failed run leaves output_ as the caller
        // left it; List and Extract clear it first.
        if (started && code == 0) {
            // LoadOutputFile: the bytes written, decoded as UTF-8.
            QFile in(outputName);
            if (!in.open(QIODevice::ReadOnly)) {
                Log(__LINE__, "LoadOutputFile", QStringLiteral("Open output zip file failed!"),
                    llError, outputName, int32_t(in.error()));
            } else {
                QByteArray bytes;
                char block[4096];
                for (;;) {
                    const qint64 n = in.read(block, sizeof block);
                    if (n <= 0) break;
                    bytes.append(block, n);
                }
                output_ = QString::fromUtf8(bytes);
            }
        }
        // The temporary file is removed after every zoFile run, success or not. A failure is
        // logged only if the file is still there.
        const uint32_t error = DeleteFileRetry(outputName, 2, 100);
        if (error != 0 && platform::PathExistsNoFollow(outputName))
            Log(__LINE__, "End", QStringLiteral("File temp deletion failed!!"), llWarning,
                outputName, int32_t(error));
    } else if (outputMode == zoPipe && started) {
        // stdout and stderr are joined, stderr last, so the message checks in Extract see text
        // from either.
        output_ = QString::fromUtf8(result.stdOut + result.stdErr);
    }
    // A run that never started returns kZipOwnFailure and logs nothing here.
    if (!started) return kZipOwnFailure;
    if (code != 0) {
        QString dump = commandLine_ + QStringLiteral("\r\nExitCode=") + QString::number(code);
        if (result.status == platform::ProcessStatus::TimedOut)
            dump += QStringLiteral(" (time limit)");
        Log(__LINE__, "End", QStringLiteral("Zip.exe Exit code error!"), llError, dump);
    }
    return code;
}

int32_t TZip::List(int32_t outputMode) {
    // A listing must keep its output to be parsed, so zoNone is refused.
    if (outputMode == zoNone) return kZipOwnFailure;
    Log(__LINE__, "List", QStringLiteral("TZip::List enter"), llVerbose, archivePath_);
    output_.clear();
    outputKind_ = QStringLiteral("LIST_");
    // Cleared before the run, so a failed listing leaves no members from an earlier one.
    members_.reset();
    // "--" ends the switches: an archive name beginning with '-' stays a name.
    const int32_t result =
        Run({QStringLiteral("l"), QStringLiteral("-sccUTF-8"), QStringLiteral("-bd"),
             QStringLiteral("-p"), QStringLiteral("--"), archivePath_},
            outputMode);
    // Members exist only after exit 0; otherwise GetMemberCount reports 0.
    if (result == 0) members_ = std::make_unique<std::vector<TZipMember>>(ParseListing(output_));
    Log(__LINE__, "List", QStringLiteral("TZip::List exit"), llVerbose, archivePath_);
    return result;
}

int32_t TZip::GetMemberCount() const {
    return members_ ? int32_t(members_->size()) : 0;
}

const TZipMember *TZip::GetMember(int32_t index) const {
    // Throws instead of returning null, also when no listing succeeded.
    if (!members_ || index < 0 || size_t(index) >= members_->size())
        throw std::out_of_range("List index out of bounds");
    return &(*members_)[size_t(index)];
}

const TZipMember *TZip::FindMember(const QString &path) const {
    if (!members_) return nullptr;
    QString folder, name;
    // Linear search for the exact folder and name.
    SplitMemberPath(path, folder, name);
    // Names on Linux are case-sensitive: "A.jpg" and "a.jpg" are two members.
    for (const TZipMember &m : *members_)
        if (m.Name == name && m.Folder == folder) return &m;
    return nullptr;
}

void TZip::SplitMemberPath(const QString &path, QString &folder, QString &name) {
    // "a/b/c.jpg" gives folder "a/b" and name "c.jpg"; "c.jpg" gives an empty folder.
    const qsizetype at = path.lastIndexOf(u'/');
    if (at < 0) {
        folder.clear();
        name = path;
    } else {
        folder = path.left(at);
        name = path.mid(at + 1);
    }
}

bool TZip::IsSafeMemberPath(const QString &path) {
    // A path must be relative and NUL-free, and split into non-empty parts none of which is "." or
    // "..". "a/b.jpg" passes; "/a", "a//b", "a/" and "a/../b" fail.
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(QChar(0))) return false;
    for (const QString &part : path.split(u'/')) {
        if (part.isEmpty() || part == u"." || part == u"..") return false;
    }
    return true;
}

bool TZip::ParseListingLine(const QString &line, TZipMember &member) {
    // A member line has at least 54 characters, since the path starts at column 54. Column 21
    // holds 'D' for folders, which are skipped.
    if (line.size() < 54) return false;
    if (line.size() >= 21 && line[20] == u'D') return false;
    member = TZipMember();
    int64_t y, mo, d, h, mi, s;
    platform::SYSTEMTIME st;
    // Fixed columns 1-4, 6-7, 9-10, 12-13, 15-16 and 18-19 hold year, month, day, hour, minute and
    // second. Any unreadable field leaves Date at its default.
    if (ReadNumber(line, 1, 4, y) && ReadNumber(line, 6, 2, mo) && ReadNumber(line, 9, 2, d) &&
        ReadNumber(line, 12, 2, h) && ReadNumber(line, 15, 2, mi) && ReadNumber(line, 18, 2, s)) {
        st.wYear = uint16_t(y);
        st.wMonth = uint16_t(mo);
        st.wDay = uint16_t(d);
        st.wHour = uint16_t(h);
        st.wMinute = uint16_t(mi);
        st.wSecond = uint16_t(s);
        uint64_t ft = 0;
        // A date that is no calendar time (month 13, 31 February) gives 0 as a blank one does.
        if (platform::SystemTimeToFileTime(st, ft)) member.Date = ft;
    }
    int64_t size = -1;
    // The size sits in columns 27-38; a blank field leaves Size as TZipMember sets it.
    if (ReadNumber(line, 27, 12, size)) member.Size = size;
    const QString path = line.mid(53);
    // An over-long or unsafe path drops the whole line, so that member is never listed.
    if (path.size() > kZipMaxMemberPath || !IsSafeMemberPath(path)) return false;
    SplitMemberPath(path, member.Folder, member.Name);
    return true;
}

std::vector<TZipMember> TZip::ParseListing(const QString &text, size_t maxMembers) {
    std::vector<TZipMember> members;
    // Members sit between the first two lines that start with 19 dashes: lines before the first
    // are headers, and from the second on come totals.
    const QStringList lines = text.split(u'\n');
    static const QString kDashes(19, u'-');
    bool inside = false;
    for (QString line : lines) {
        // The output may use CRLF, and the '\r' would otherwise end up in the path.
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.startsWith(kDashes)) {
            if (inside) break;
            inside = true;
            continue;
        }
        if (!inside) continue;
        // Stops at maxMembers and ignores the rest of the listing.
        if (members.size() >= maxMembers) break;
        TZipMember m;
        if (ParseListingLine(line, m)) members.push_back(std::move(m));
    }
    return members;
}

int32_t TZip::Extract(const QString &memberPath, const QString &destFolder, int32_t outputMode) {
    output_.clear();
    Log(__LINE__, "Extract", QStringLiteral("TZip::Extract enter"), llVerbose, memberPath);
    // The space check comes first and uses neededBytes_, which ExtractAndWait sets; a direct call
    // checks only kZipMinFreeBytes.
    if (IsCacheDriveFull(destFolder)) {
        Log(__LINE__, "Extract", QStringLiteral("TZip::Extract failed! NotEnoughMemory!"),
            llWarning, memberPath + " ListedSize=" + QString::number(neededBytes_));
        return kZipCacheFull;
    }
    outputKind_ = QStringLiteral("EXTRACT_");
    // An unsafe name is refused before any process runs.
    if (!IsSafeMemberPath(memberPath)) {
        Log(__LINE__, "Extract", QStringLiteral("TZip::Extract refused an unsafe member name!"),
            llWarning, memberPath);
        return kZipOwnFailure;
    }
    // "e" drops the member's folders, so nothing lands outside destFolder; -spd: the member is a
    // name, not a wildcard; -p: an encrypted archive fails instead of asking for a password;
    // -aoa: an earlier copy is replaced; "--": nothing after it is a switch.
    QStringList args{QStringLiteral("e"),         QStringLiteral("-y"),   QStringLiteral("-bd"),
                     QStringLiteral("-spd"),      QStringLiteral("-p"),   QStringLiteral("-aoa"),
                     QStringLiteral("-sccUTF-8")};
    if (!destFolder.isEmpty()) args << QStringLiteral("-o") + destFolder;
    args << QStringLiteral("--") << archivePath_ << memberPath;
    int32_t result;
    {
        int timeLimit;
        {
            std::lock_guard<std::mutex> guard(Globals().lock);
            timeLimit = Globals().timeLimitMs;
        }
        // The slot is held only for the run in this block, and its destructor frees it on every
        // exit. The wait for it lasts up to the run time limit.
        TExtractSlot slot(timeLimit);
        if (!slot.Held()) {
            Log(__LINE__, "Extract", QStringLiteral("TZip::Extract failed! No free slot!"), llError,
                memberPath);
            return kZipOwnFailure;
        }
        result = Run(args, outputMode);
        // When output is kept, exit 0 counts only if the output says "Everything is Ok" and not
        // "No files to process". With zoNone the exit code alone decides.
        if (result == 0 && outputMode != zoNone) {
            if (output_.contains(QStringLiteral("No files to process")))
                result = kZipOwnFailure;
            else if (!output_.contains(QStringLiteral("Everything is Ok")))
                result = kZipOwnFailure;
        }
    }
    Log(__LINE__, "Extract", QStringLiteral("TZip::Extract exit"), llVerbose, memberPath);
    return result;
}

int32_t TZip::ExtractRetry(const QString &memberPath, const QString &destFolder,
                           int32_t outputMode) {
    int32_t result = Extract(memberPath, destFolder, outputMode);
    // Only kZipRetry is retried, with three runs at most, after waits of 200 and then 400 ms.
    for (int attempt = 1; attempt < 3 && result == kZipRetry; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
        result = Extract(memberPath, destFolder, outputMode);
    }
    return result;
}

int32_t TZip::ExtractAndWait(const QString &memberPath, const QString &destFolder,
                             int64_t listedSize) {
    QString folder, name;
    SplitMemberPath(memberPath, folder, name);
    // "e" drops the member's folders, so the file lands as destFolder/name.
    const QString target = destFolder + u'/' + name;
    // A negative size means unknown: the size from an earlier List is used when the member is
    // listed, otherwise 0 below.
    if (listedSize < 0)
        if (const TZipMember *m = FindMember(memberPath)) listedSize = m->Size;
    // Resets neededBytes_ to 0 on every return, so a later direct Extract doesn't inherit this
    // size.
    struct NeededBytes {
        int64_t &field;
        ~NeededBytes() { field = 0; }
    } needed{neededBytes_};
    neededBytes_ = std::max<int64_t>(listedSize, 0);
    // What a failed run wrote (a partial file, a file whose CRC did not match) must not stay to
    // fill the disk or pass for a copy later; a link there is removed, never followed.
    auto removeTarget = [&] {
        // Only a non-folder is removed, and links are not followed.
        platform::FileFacts f;
        if (IsSafeMemberPath(memberPath) && platform::GetFileFacts(target, f, false) == 0 &&
            !f.isDir)
            platform::DeleteFileNoFollow(target);
    };
    // What an earlier run left there must not pass for this run's file, and a link there must
    // not be written through.
    if (IsSafeMemberPath(memberPath) && platform::PathExistsNoFollow(target) &&
        platform::DeleteFileNoFollow(target) != 0) {
        Log(__LINE__, "ExtractAndWait",
            QStringLiteral("TZip::ExtractAndWait failed! An earlier copy stays!"), llError, target);
        return kZipOwnFailure;
    }
    // Up to three extractions: whenever a run succeeds but the file is missing, it waits 200 and
    // then 400 ms and extracts again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Output is discarded, so success rests on the exit code and the file check below.
        const int32_t result = ExtractRetry(memberPath, destFolder, zoNone);
        if (result != 0) {
            removeTarget();
            return result;
        }
        platform::FileFacts facts;
        if (platform::GetFileFacts(target, facts, false) == 0) {
            // A member stored as a link would make the cache copy read whatever it points at.
            if (facts.isLink || !facts.isRegular) {
                // A link is removed while another non-regular entry is left in place; both count
                // as failures.
                if (facts.isLink) platform::DeleteFileNoFollow(target);
                Log(__LINE__, "ExtractAndWait",
                    QStringLiteral("TZip::ExtractAndWait failed! Not a regular file!"), llError,
                    target);
                return kZipOwnFailure;
            }
            return 0;
        }
        if (attempt < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(200 * (attempt + 1)));
    }
    // The program said it worked but no file is there: that is no success.
    Log(__LINE__, "ExtractAndWait", QStringLiteral("TZip::ExtractAndWait failed! No file!"),
        llError, target);
    return kZipOwnFailure;
}

bool ListArchiveMembers(const QString &path, std::vector<identify::ArchiveMember> &members) {
    members.clear();
    TZip zip(path);
    // Lists through a temporary file; on any failure it returns false with members empty.
    if (zip.List(zoFile) != kZipOk) return false;
    for (int32_t i = 0; i < zip.GetMemberCount(); ++i) {
        const TZipMember *m = zip.GetMember(i);
        // Fields go in identify::ArchiveMember's order: folder, name, size, date.
        members.push_back({m->Folder, m->Name, m->Size, m->Date});
    }
    return true;
}
