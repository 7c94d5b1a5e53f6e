// Archive members as files a scan can read: one TZip per archive drives the system's 7-Zip
// console program (7zz) to list the members ("l") or extract one member ("e"). The program runs
// from an argument vector (never a shell), with stdin on /dev/null, a time limit, and at most
// ZipExtractLimit() extractions at once in the process. Member names are checked before they
// become paths: absolute names and ".." components are refused, and a member argument is never
// read as a switch or a wildcard.
//
// Users: file identification lists archives, the scan items extract a member into the cache
// folder before analysing it (ExtractAndWait). The member record (folder, name, size, date) is
// all a caller needs; it does not depend on the scan's own types.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace identify {
struct ArchiveMember;
}

// Output modes of a run: 0 pipe, 1 temporary file, 2 nothing captured. The pipe mode is the
// file mode's twin here (output streamed, no file); callers use 1 for listings, 2 for extraction.
enum eZipOutput : int32_t { zoPipe = 0, zoFile = 1, zoNone = 2 };

// Result codes of List, Extract, ExtractRetry and ExtractAndWait.
enum : int32_t {
    kZipOk = 0,
    kZipRetry = 2,       // 7zz exit code 2: ExtractRetry runs it again
    kZipCacheFull = 8,   // fewer than kZipMinFreeBytes (and the member's listed size) free in
                         // the destination's file system; nothing run
    kZipOwnFailure = 257 // not started, timed out, no file, or the output says it failed
};
constexpr int64_t kZipMinFreeBytes = 50000000;
// Bounds of a listing: members kept, and characters of one member path (a longer one is dropped).
constexpr size_t kZipMaxMembers = 1000000;
constexpr qsizetype kZipMaxMemberPath = 32767;

struct TZipMember {
    uint64_t Date = 0; // FILETIME as listed, no time-zone conversion; 0 when not a valid number
    int64_t Size = -1; // -1 when the size column is not a number
    QString Folder;    // components joined by '/', no trailing separator; empty at the top
    QString Name;
    // The member's path inside the archive ("folder/name").
    QString Path() const { return Folder.isEmpty() ? Name : Folder + u'/' + Name; }
};

class TZip {
public:
    explicit TZip(const QString &archivePath);
    ~TZip();
    TZip(const TZip &) = delete;
    TZip &operator=(const TZip &) = delete;

    void Close();
    int32_t List(int32_t outputMode);
    int32_t GetMemberCount() const;
    // Throws std::out_of_range for an index outside the list.
    const TZipMember *GetMember(int32_t index) const;
    // The first member whose folder and name equal the path's (exact case); null without a
    // listing or a match.
    const TZipMember *FindMember(const QString &path) const;
    int32_t Extract(const QString &memberPath, const QString &destFolder, int32_t outputMode);
    int32_t ExtractRetry(const QString &memberPath, const QString &destFolder, int32_t outputMode);
    // After 0 the extracted file is destFolder/<member's file name>, written by this run (an
    // earlier file of that name is removed first); 257 when it never appeared or is no regular
    // file. A failed run removes what it wrote there. listedSize (-1: the listing's size when
    // this archive was listed, else unknown) must fit the free space beside kZipMinFreeBytes.
    int32_t ExtractAndWait(const QString &memberPath, const QString &destFolder,
                           int64_t listedSize = -1);

    const QString &CommandLine() const { return commandLine_; }
    const QString &Output() const { return output_; }
    // The name the next run's output file would get ("…/ZipOutput_<n>_<kind><tid>.txt").
    QString MakeOutputFileName();

    // Parses a listing into members (without the unsafe ones, and without paths longer than
    // kZipMaxMemberPath; at most maxMembers); pure, for tests and the fuzzer.
    static std::vector<TZipMember> ParseListing(const QString &text,
                                                size_t maxMembers = kZipMaxMembers);
    // One member line; false for a folder line, a line too short, or an unsafe member path.
    static bool ParseListingLine(const QString &line, TZipMember &member);
    // Whether a member path may become a path below a folder: not absolute, no empty, "." or
    // ".." component, no NUL.
    static bool IsSafeMemberPath(const QString &path);
    // Splits a member path at its last '/'.
    static void SplitMemberPath(const QString &path, QString &folder, QString &name);

    // Test and tool seams (process-wide): the console program, the run time limit, the free-space
    // probe of the cache folder (bytes, -1 unknown), and a counter of running programs.
    static void SetProgramPath(const QString &path); // empty: Get7zExePath()
    static void SetTimeLimitMs(int ms);              // default 10 minutes
    static void SetFreeSpaceProbe(std::function<int64_t()> probe);
    static int RunningPeak();
    static void ResetRunningPeak();
    static int RunsStarted();

private:
    int32_t Run(const QStringList &args, int32_t outputMode);
    // Whether the folder's file system (the cache folder's when empty) has less free space than
    // kZipMinFreeBytes plus the bytes the next extraction will write.
    bool IsCacheDriveFull(const QString &folder);

    QString archivePath_;
    QString programPath_;
    QString commandLine_;
    QString outputKind_;
    QString output_;
    std::unique_ptr<std::vector<TZipMember>> members_;
    int64_t neededBytes_ = 0; // the member's listed size during an extraction
};

// 1 for .7z .tar .xz .wim .zip .cb7 .cbt .cbz; 2 for .ar .arj .gz .bz2 .cab .dmg .iso .lzh .lzma
// .msi .rar .cbr; 0 otherwise (the extension is sought after the last '/').
int32_t GetArchiveKind(const QString &fileName);
// An archive's files as the identification takes them (folder, name, size, date); false when the
// archive cannot be listed.
bool ListArchiveMembers(const QString &path, std::vector<identify::ArchiveMember> &members);
// The number of extractions that may run at once: min(max(1, processors - 1), 12).
int32_t ZipExtractLimit();
