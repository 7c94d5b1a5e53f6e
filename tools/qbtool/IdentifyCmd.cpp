// qbtool identify: runs file identification over folders (or single files) with the filters of
// a scan and prints the files the pools would receive, then the counters and the end reports.
#include "Command.h"

#include "core/Logs.h"
#include "platform/FileTime.h"
#include "scan/identify/IdentifyThread.h"
#include "sources/Zip.h"
#include "startup/SysInfo.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <map>
#include <mutex>

using namespace identify;

namespace {

const char kUsage[] =
    "identify PATH... [--no-sub] [--hidden-files] [--hidden-folders] [--system] [--follow]\n"
    "    [--size-min N] [--size-max N] [--size-reject] [--date-min ISO] [--date-max ISO]\n"
    "    [--date-reject] [--name MASKS] [--name-reject] [--path MASKS] [--path-reject]\n"
    "    [--archives] [--archives-like-folder] [--search FILE]... [--compare] [--verbose]";

// ToolHost gathers the identification threads' output under one mutex and prints it after the run.
// Lines are keyed by full name, so they come out sorted, and a file reported twice keeps only its
// last line.
class ToolHost : public IdentifyHost {
public:
    void AddFile(int32_t kind, int32_t disk, const FoundFile &file) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The line format is kind, disk, size and path; for example "1 0 2048 /a/b.txt".
        QString line = QString::number(kind) + u' ' + QString::number(disk) + u' ' +
                       QString::number(file.Size) + u' ' + file.FullName();
        if (!file.LinkTarget.isEmpty()) line += QStringLiteral(" -> ") + file.LinkTarget;
        if (file.Reference) line += QStringLiteral(" [reference]");
        lines_[file.FullName()] = line;
    }
    int32_t ArchiveKind(const QString &fullName) override { return GetArchiveKind(fullName); }
    bool ListArchive(const QString &path, std::vector<ArchiveMember> &members) override {
        return ListArchiveMembers(path, members);
    }
    void Log(uint32_t level, const QString &method, const QString &description, const QString &dump,
             int32_t code) override {
        // The base Log runs at every level; only what is kept for printing is filtered.
        IdentifyHost::Log(level, method, description, dump, code);
        if (!verbose && level == llVerbose) return;
        std::lock_guard<std::mutex> lock(mutex_);
        // Each CRLF in the dump becomes a newline plus two spaces, so continuation lines stay
        // indented under "log:".
        logs_.append(description + u' ' + QString(dump).replace(QStringLiteral("\r\n"), QStringLiteral("\n  ")));
    }
    bool LogsVerbose() const override { return verbose; }
    void ThreadDone(TDevicePathsTh *t) override {
        // End reports are printed at once, so they appear before the logs and file lines that
        // Print writes.
        qbtool::out() << "end report: disk " << t->DiskIndex() << ", " << t->FilesFound()
                      << " files, " << t->FoldersDone() << " folders, " << t->ItemsAdded()
                      << " items"
                      << (t->Failure().isEmpty() ? QString() : ", failed: " + t->Failure()) << '\n';
    }
    void Print() {
        for (const QString &l : logs_) qbtool::out() << "log: " << l << '\n';
        for (const auto &[name, line] : lines_) qbtool::out() << line << '\n';
    }
    bool verbose = false;

private:
    std::mutex mutex_;
    std::map<QString, QString> lines_;
    QStringList logs_;
};

// ISO date and time; local time unless it carries a zone ("Z", "+02:00").
bool ParseDate(const QString &text, uint64_t &value) {
    // On invalid text the function returns false and leaves value unchanged.
    QDateTime t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid()) return false;
    // toSecsSinceEpoch drops the fraction of a second before the value is converted to file time.
    value = platform::FileTimeFromUnix(t.toSecsSinceEpoch());
    return true;
}

int RunIdentify(const QStringList &args) {
    IdentifyParams p;
    ToolHost host;
    std::vector<ScanPath> paths;
    QStringList files;
    bool sub = true;
    // The maxima start at UINT64_MAX, so giving only a minimum bounds values from below.
    p.FilterFileSizeMax = UINT64_MAX;
    p.FilterFileDateMax = UINT64_MAX;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // next consumes the following argument. When none is left, the flag's branch fails and the
        // "--" check sets ok to false.
        auto next = [&](QString &v) {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        QString v;
        bool ok = true;
        if (a == "--no-sub")
            sub = false;
        else if (a == "--hidden-files")
            p.ScanHiddenFiles = true;
        else if (a == "--hidden-folders")
            p.ScanHiddenFolders = true;
        else if (a == "--system")
            p.ScanSystemFolders = true;
        else if (a == "--follow")
            p.FollowJunctionPoints = true;
        else if (a == "--archives")
            p.ScanArchives = true;
        else if (a == "--archives-like-folder")
            p.ScanArchives = p.ArchivesLikeFolder = true;
        else if (a == "--compare")
            p.CompareFilesMode = true;
        else if (a == "--verbose")
            host.verbose = true;
        else if (a == "--size-reject")
            p.FilterFileSizeMode = -1;
        else if (a == "--date-reject")
            p.FilterFileDateMode = -1;
        else if (a == "--name-reject")
            p.FilterFileNameMode = -1;
        else if (a == "--path-reject")
            p.FilterPathMode = -1;
        else if (a == "--size-min" && next(v)) {
            p.FilterFileSizeMin = v.toULongLong(&ok);
            // A minimum or maximum turns its filter on in mode 1 unless a mode is already set. A
            // reject flag always sets -1, so the result is -1 in either order.
            if (!p.FilterFileSizeMode) p.FilterFileSizeMode = 1;
        } else if (a == "--size-max" && next(v)) {
            // toULongLong fails on a negative number or on text, which gives the usage error.
            p.FilterFileSizeMax = v.toULongLong(&ok);
            if (!p.FilterFileSizeMode) p.FilterFileSizeMode = 1;
        } else if (a == "--date-min" && next(v)) {
            ok = ParseDate(v, p.FilterFileDateMin);
            if (!p.FilterFileDateMode) p.FilterFileDateMode = 1;
        } else if (a == "--date-max" && next(v)) {
            ok = ParseDate(v, p.FilterFileDateMax);
            if (!p.FilterFileDateMode) p.FilterFileDateMode = 1;
        } else if (a == "--name" && next(v)) {
            p.FilterFileNameMasks = v;
            if (!p.FilterFileNameMode) p.FilterFileNameMode = 1;
        } else if (a == "--path" && next(v)) {
            p.FilterPathMasks = v;
            if (!p.FilterPathMode) p.FilterPathMode = 1;
        } else if (a == "--search" && next(v)) {
            p.SearchFilesMode = true;
            p.SearchFiles.append(v);
        } else if (a.startsWith("--")) {
            ok = false;
        } else {
            files.append(a);
        }
        if (!ok) {
            qbtool::err() << "identify: bad argument " << a << "\nusage: " << kUsage << '\n';
            return 2;
        }
    }
    if (files.isEmpty() && p.SearchFiles.isEmpty()) {
        qbtool::err() << "usage: " << kUsage << '\n';
        return 2;
    }
    // "--no-sub" applies to every path, wherever it appears on the line.
    for (const QString &f : files) paths.push_back({f, sub});

    TDiskList disks;
    // The local disks of every logical drive are listed, and the lambda maps a path to its disk
    // index.
    for (const QString &drive : GetLogicalDriveList()) AddLocalDisks(disks, TDriveInfo(drive));
    QElapsedTimer timer;
    timer.start();
    const IdentifyResult r = RunIdentification(
        p, paths, files, disks.GetCount(),
        [&disks](const QString &path) { return disks.IndexOfPath(path); }, &host);
    // Print runs only after RunIdentification has returned.
    host.Print();
    qbtool::out() << "FilesFound=" << r.FilesFound << " FoldersDone=" << r.FoldersDone
                  << " ItemsAdded=" << r.ItemsAdded << " threads=" << r.ThreadsStarted
                  << " endReports=" << r.EndReports
                  << " seconds=" << QString::number(timer.elapsed() / 1000.0, 'f', 3) << '\n';
    // The exit code is 0 only when every started thread delivered its end report.
    return r.EndReports == r.ThreadsStarted ? 0 : 1;
}

} // namespace

// The usage text registered here is the same one that the error messages print.
QB_COMMAND("identify", kUsage, RunIdentify);
