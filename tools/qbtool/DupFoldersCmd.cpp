// qbtool dupfolders: the duplicate-folder search over folders, run as the identical-content
// pool's folder phase (one worker walks, compares and hands the groups over on the main thread),
// with a signature cache in a data folder when one is given. Commands on stdin (with --control):
// pause, resume, stop.
#include "Command.h"
#include "SearchEnvironment.h"

#include "scan/Scan.h"
#include "scan/ScanCriteriaText.h"
#include "scan/ScanItem.h"
#include "scan/folders/DuplicateFolders.h"
#include "scan/pools/ScanFileX.h"

#include "core/Logs.h"
#include "database/DBLiteDatabase.h"
#include "filetypes/IdCards.h"
#include "platform/FileSystem.h"
#include "platform/FileNames.h"
#include "platform/Registry.h"
#include "platform/Thread.h"

#include <QDir>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

using qbtool::err;
using qbtool::out;

// This is registered as the command's usage. It is also printed for an unknown option, when no
// folder is given, or when the thread count is outside 1..256.
const char kDupFoldersUsage[] =
    "dupfolders DIR... [--threads N] [--db WORKDIR] [--hash-algo 1-4] [--follow] [--control]\n"
    "     (groups of duplicate folders, one path per line, a blank line between groups; then the\n"
    "      summary; --follow enters links to folders, each folder once; --control reads pause /\n"
    "      resume / stop lines from stdin; the search itself runs on one worker)";

// Collects stdin lines on a background thread so that the main loop can poll for control commands
// without blocking.
class StdinLines {
public:
    // The reader thread is detached and blocks in getline until stdin ends. Each line is queued
    // under the mutex.
    void Start() {
        std::thread([this] {
            std::string line;
            while (std::getline(std::cin, line)) {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(line);
            }
        }).detach();
    }
    // Returns false at once when no line is waiting; otherwise it hands over the oldest line.
    bool Take(std::string &line) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (lines_.empty()) return false;
        line = lines_.front();
        lines_.pop_front();
        return true;
    }

private:
    std::mutex mutex_;
    std::deque<std::string> lines_;
};

int RunDupFolders(const QStringList &args) {
    QStringList dirs;
    QString work;
    int threads = 1, algo = 0;
    bool control = false, follow = false;
    // An option that needs a value but comes last has nothing to take, so it falls to the "--"
    // branch and the usage. Numbers that do not parse become 0: for --threads that fails the range
    // check, and for --hash-algo it keeps the pool's own setting.
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == "--threads" && i + 1 < args.size()) {
            threads = args[++i].toInt();
        } else if (a == "--db" && i + 1 < args.size()) {
            work = args[++i];
        } else if (a == "--hash-algo" && i + 1 < args.size()) {
            algo = args[++i].toInt();
        } else if (a == "--control") {
            control = true;
        } else if (a == "--follow") {
            follow = true;
        } else if (a.startsWith("--")) {
            err() << "usage: qbtool " << kDupFoldersUsage << '\n';
            return 2;
        } else {
            dirs << a;
        }
    }
    if (dirs.isEmpty() || threads < 1 || threads > 256) {
        err() << "usage: qbtool " << kDupFoldersUsage << '\n';
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    qbtool::SearchEnvironment env;
    if (!env.Open("dupfolders", work)) return 1;

    TScanCriteria criteria;
    QString error;
    // The criteria are built from the single text "content=1", and the error text is not read.
    BuildCriteria(criteria, {QStringLiteral("content=1")}, &error);
    int exitCode = 0;
    // A location that does not exist is an error, not an empty search; the others are searched.
    bool missing = false;
    // Every location is checked before the search. A missing one is reported, and the others are
    // still searched, but it later turns an otherwise successful exit code into 5.
    for (const QString &d : dirs)
        if (!platform::PathExists(QDir(d).absolutePath())) {
            err() << "qbtool dupfolders: location not found: " << qbtool::PathText(d) << '\n';
            missing = true;
        }
    {
        // The scan, pool and search live in this block, so they are destroyed before the exit code
        // is returned.
        TScan scan(criteria, TScanParams());
        auto owned = std::make_unique<TScanFileX>(&scan, 0);
        TScanFileX &pool = *owned;
        pool.NumThreads = threads;
        if (algo != 0) pool.HashSettings.HashAlgo = algo;
        pool.AddShares({TShareDesc{QStringLiteral("0-"), threads, true}});
        TDuplicateFolders search(&scan, false);
        search.Paths = dirs;
        search.FollowJunctionPoints = follow;
        if (!work.isEmpty()) search.WorkingFolder = QDir(work).absolutePath();
        pool.DuplicateFoldersPhase = true;
        // With the folder phase set, this callback is how the whole search runs on a pool worker.
        pool.DuplicateFolderSearch = [&](TScanFileXTh &worker) {
            search.RunOnWorker(&pool, &worker);
        };
        // The hash counters are reset so that the summary's bytes read and files opened count this
        // run only.
        gHashCounters.Reset();

        std::mutex mutex;
        std::condition_variable cv;
        bool ended = false;
        // On the end status, the ended flag is set under the mutex and signalled so that the main
        // loop's wait returns at once.
        pool.OnStatusChange = [&](TGroupPool *, int32_t status) {
            if (status == gpsPause) err() << "paused\n";
            if (status != gpsEnded) return;
            std::lock_guard<std::mutex> lock(mutex);
            ended = true;
            cv.notify_all();
        };
        // Each handed-over batch is freed as it arrives, because the groups printed below are read
        // from the pool after the search ends.
        pool.OnGroups = [](TGroupChanges *batch) {
            batch->Free();
            delete batch;
        };
        StdinLines commands;
        if (control) commands.Start();
        pool.StartScan();
        // A resume that comes while the pause is still being reached waits for it.
        bool resumeAsked = false;
        // Each pass calls CheckSynchronize, applies the queued commands and waits up to 5 ms for
        // the end, so a command takes effect within about one pass.
        for (;;) {
            platform::CheckSynchronize();
            std::string line;
            while (commands.Take(line)) {
                if (line == "pause") {
                    resumeAsked = false;
                    err() << (pool.Pause() ? "pausing\n" : "not running\n");
                } else if (line == "resume") {
                    // A resume that fails while the pool is still pausing is remembered and
                    // retried once the status leaves pausing. A later pause or stop cancels it.
                    if (pool.Resume())
                        err() << "resumed\n";
                    else if (pool.Status == gpsPausing)
                        resumeAsked = true;
                    else
                        err() << "not paused\n";
                } else if (line == "stop") {
                    resumeAsked = false;
                    // stop only asks for an abort; the loop keeps running until the pool reports
                    // that it has ended.
                    pool.Abort();
                }
            }
            if (resumeAsked && pool.Status != gpsPausing) {
                resumeAsked = false;
                if (pool.Resume()) err() << "resumed\n";
            }
            std::unique_lock<std::mutex> lock(mutex);
            if (cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return ended; })) break;
        }
        // The workers are waited for before the groups are read.
        pool.WaitForWorkers();

        std::vector<QStringList> groups;
        for (size_t g = 0; g < pool.GroupCount(); ++g) {
            // Only groups of kind 2 are listed. Paths within a group are sorted by their on-disk
            // bytes, and groups by their first path, so the listing does not depend on the order
            // in which the worker found them.
            if (pool.Group(g)->Kind != 2) continue;
            QStringList paths;
            for (TScanItem *item : *pool.Group(g)) paths << item->FullPath();
            std::sort(paths.begin(), paths.end(), [](const QString &x, const QString &y) {
                return platform::NameToBytes(x) < platform::NameToBytes(y);
            });
            groups.push_back(paths);
        }
        std::sort(groups.begin(), groups.end(), [](const QStringList &x, const QStringList &y) {
            return platform::NameToBytes(x.front()) < platform::NameToBytes(y.front());
        });
        // The Qt stream is flushed before the groups are written straight to std::cout, which
        // keeps the two outputs in order.
        out().flush();
        for (size_t g = 0; g < groups.size(); ++g) {
            if (g) std::cout << '\n';
            // Escaped as ls prints names: a newline in a name never splits its line.
            for (const QString &p : groups[g]) {
                const QByteArray text = qbtool::PathText(p).toUtf8();
                std::cout.write(text.constData(), text.size()).put('\n');
            }
        }
        std::cout.flush();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!groups.empty()) out() << '\n';
        out() << "folders " << search.FolderCount << ", groups " << search.GroupCount
              << ", duplicate folders " << search.DuplicateCount << ", duplicate bytes "
              << qulonglong(search.DuplicateVolume) << ", unreadable files " << search.ReadErrors
              << ", bytes read " << gHashCounters.BytesRead.load() << ", files opened "
              << gHashCounters.FilesOpened.load() << ", seconds "
              << QString::number(seconds, 'f', 2) << '\n';
        out() << "status " << GetGroupPoolStatusName(pool.Status) << ", handed "
              << (search.GroupsHanded ? "yes" : "no") << ", search ms " << search.Duration
              << ", books " << (pool.CheckBooks(false) ? "balance" : "off") << '\n';
        // Books that do not balance make the exit code 3, and 3 wins over the 5 for a missing
        // location.
        if (!pool.CheckBooks(false)) exitCode = 3;
    }
    return exitCode == 0 && missing ? 5 : exitCode;
}

} // namespace

QB_COMMAND("dupfolders", kDupFoldersUsage, RunDupFolders);
