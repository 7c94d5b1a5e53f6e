/*
 * Runs the archive program to list an archive or extract one member, each run holding one of two
 * slots shared by the whole process. The listing parser reads the technical listing line by line
 * after the dashed separator. A Path line opens a new member, and a blank line or the next Path
 * line closes it. Dates become file-time values through the platform system-time conversion, with
 * any fraction added in 100 ns units.
 */
#include "scan/archive/SevenZip.h"

#include "platform/FileTime.h"
#include "platform/Process.h"
#include "platform/SystemTime.h"

#include <QList>

#include <semaphore>

namespace {

// Caps the members kept from one listing; the parse loop also stops reading once this many are
// stored.
constexpr size_t kMaxMembers = 1000000;
// Longest path kept, in UTF-16 characters; a raw value over four times this many bytes is skipped
// whole, leaving Path empty so that flush drops the member.
constexpr qsizetype kMaxPath = 32767;

// Two archive programs at most at a time, for the whole process.
std::counting_semaphore<2> gSevenZipRuns(2);

// Holds one semaphore slot for its lifetime: the constructor blocks until one of the two is free,
// and the destructor gives it back on every way out of the enclosing scope.
class RunSlot {
public:
    RunSlot() { gSevenZipRuns.acquire(); }
    ~RunSlot() { gSevenZipRuns.release(); }
};

// "2024-05-01 13:45:10" with an optional fraction; 0 when the text is not such a time.
uint64_t ParseTime(const QByteArray &t) {
    // The fixed separator positions are checked first, so every index the digit reader touches (0
    // to 18) lies inside the text.
    if (t.size() < 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':')
        return 0;
    // Reads len characters as a decimal number ("05" gives 5); a non-digit clears ok but the loop
    // still finishes, and the ok check below then discards the result.
    auto num = [&](int from, int len, bool &ok) {
        int v = 0;
        for (int i = from; i < from + len; ++i) {
            if (t[i] < '0' || t[i] > '9') ok = false;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    bool ok = true;
    platform::SYSTEMTIME st;
    st.wYear = uint16_t(num(0, 4, ok));
    st.wMonth = uint16_t(num(5, 2, ok));
    st.wDay = uint16_t(num(8, 2, ok));
    st.wHour = uint16_t(num(11, 2, ok));
    st.wMinute = uint16_t(num(14, 2, ok));
    st.wSecond = uint16_t(num(17, 2, ok));
    uint64_t ft = 0;
    // Fields are not range-checked here; any out-of-range field is left to the conversion, and its
    // false return also gives 0.
    if (!ok || !platform::SystemTimeToFileTime(st, ft)) return 0;
    // Up to seven digits of fraction are 100 ns units.
    if (t.size() > 20 && t[19] == '.') {
        uint64_t frac = 0;
        int digits = 0;
        for (qsizetype i = 20; i < t.size() && digits < 7 && t[i] >= '0' && t[i] <= '9';
             ++i, ++digits)
            frac = frac * 10 + uint64_t(t[i] - '0');
        // Pads the fraction to seven digits: ".25" reads as 25, then becomes 2,500,000, a quarter
        // second in 100 ns units; digits past the seventh are ignored.
        for (; digits < 7; ++digits) frac *= 10;
        ft += frac;
    }
    return ft;
}

} // namespace

bool ParseSevenZipListing(const QByteArray &text, std::vector<TArchiveMember> &members) {
    // Cleared first, so a false return always leaves the vector empty.
    members.clear();
    const qsizetype start = text.indexOf("\n----------");
    if (start < 0) return false;
    TArchiveMember current;
    bool inBlock = false;
    // Stores the open block only if a Path line started it and the path survived the length check,
    // then resets for the next block.
    auto flush = [&] {
        if (inBlock && !current.Path.isEmpty() && members.size() < kMaxMembers)
            members.push_back(current);
        current = TArchiveMember();
        inBlock = false;
    };
    qsizetype pos = text.indexOf('\n', start + 1);
    // Each pass takes the text between pos and the next newline; when no newline follows, the rest
    // of the text is the last line and pos becomes -1, ending the loop.
    while (pos >= 0 && pos < text.size()) {
        const qsizetype end = text.indexOf('\n', pos + 1);
        QByteArray line = text.mid(pos + 1, (end < 0 ? text.size() : end) - pos - 1);
        if (line.endsWith('\r')) line.chop(1);
        pos = end;
        if (line.isEmpty()) {
            flush();
            continue;
        }
        const qsizetype eq = line.indexOf(" = ");
        // Lines without " = ", or with it at the very start, are skipped; the key ends at the
        // first " = ", so a path containing " = " stays whole in value.
        if (eq <= 0) continue;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 3);
        if (key == "Path") {
            // A Path line closes the previous block even without a blank line in between.
            flush();
            inBlock = true;
            if (value.size() <= kMaxPath * 4)
                current.Path = QString::fromUtf8(value).left(kMaxPath);
        } else if (key == "Size") {
            bool ok = false;
            const qlonglong v = value.toLongLong(&ok);
            // A missing, malformed or negative size becomes -1, distinct from an empty member's 0.
            current.Size = ok && v >= 0 ? v : -1;
        } else if (key == "Modified") {
            current.Time = ParseTime(value);
        } else if (key == "Folder") {
            // Folder sets the flag either way, while Attributes can only set it; when they
            // disagree, the one later in the block wins.
            current.IsFolder = value == "+";
        } else if (key == "Attributes") {
            if (value.startsWith('D')) current.IsFolder = true;
        }
        // Once the cap is reached reading stops, and flush below then stores nothing more.
        if (members.size() >= kMaxMembers) break;
    }
    flush();
    // True whenever the separator was present, even if no member was found.
    return true;
}

TSevenZipArchives::TSevenZipArchives(const QString &program) : program_(program) {}

bool TSevenZipArchives::List(const QString &archive, std::vector<TArchiveMember> &members) {
    platform::ProcessOptions o;
    o.program = program_;
    // -sccUTF-8 asks for UTF-8 console output, which the parser decodes with fromUtf8; "--" ends
    // the switches so an archive name starting with '-' is read as a name.
    o.args = {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-sccUTF-8"),
              QStringLiteral("--"), archive};
    o.timeoutMs = 120000;
    o.environment = {QStringLiteral("LC_ALL=C.UTF-8")};
    // Taken before counting and running, so a third caller waits here while two runs are active.
    RunSlot slot;
    ++runs_;
    const platform::ProcessResult r = platform::RunProcess(o);
    // On a failed run, members is returned unchanged.
    if (!r.Succeeded()) return false;
    return ParseSevenZipListing(r.stdOut, members);
}

int32_t TSevenZipArchives::ExtractAndWait(const QString &archive, const QString &memberPath,
                                          const QString &outFolder) {
    platform::ProcessOptions o;
    o.program = program_;
    // "e" drops the member's folders, so nothing is written outside outFolder; -spd takes the
    // member name literally (no wildcards); -aoa replaces what an earlier run left there.
    o.args = {QStringLiteral("e"),
              QStringLiteral("-y"),
              QStringLiteral("-spd"),
              QStringLiteral("-aoa"),
              QStringLiteral("-sccUTF-8"),
              QStringLiteral("-o") + outFolder,
              QStringLiteral("--"),
              archive,
              memberPath};
    o.timeoutMs = 600000;
    o.environment = {QStringLiteral("LC_ALL=C.UTF-8")};
    RunSlot slot;
    ++runs_;
    const platform::ProcessResult r = platform::RunProcess(o);
    // A run that did not exit normally returns the platform error, or 1 when there is none, so
    // each such case is nonzero; a normal exit passes the program's own exit code through.
    if (r.status != platform::ProcessStatus::Exited) return r.error ? int32_t(r.error) : 1;
    return r.exitCode;
}

// One instance for the process, built on first use with the default program name; C++ makes that
// first construction thread-safe.
TSevenZipArchives &DefaultArchiveAccess() {
    static TSevenZipArchives access;
    return access;
}
