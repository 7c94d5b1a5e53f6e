// qbtool identical: the identical-content search over folders, through the pool and its workers,
// with a signature cache in a data folder when one is given. A thin driver in place of the scan
// object: it walks the folders with several threads (no link followed), fills one drive share,
// starts the pool and waits for its end, running the workers' hand-overs meanwhile. Commands on
// stdin (with --control): pause, resume, stop.
#include "Command.h"
#include "SearchEnvironment.h"

#include "scan/Scan.h"
#include "scan/ScanCriteriaText.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanFileX.h"

#include "core/Logs.h"
#include "database/DBLiteDatabase.h"
#include "filetypes/IdCards.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "platform/Thread.h"
#include "settings/GlobalSettings.h"
#include "startup/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

using qbtool::err;
using qbtool::out;

const char kIdenticalUsage[] =
    "identical DIR... [--threads N] [--db WORKDIR] [--hash-algo 1-4] [--control]\n"
    "     (groups of identical files, one path per line, a blank line between groups; then the\n"
    "      summary; --control reads pause / resume / stop lines from stdin)";

// The items of the regular files below the roots (no link followed), listed by up to `threads`
// threads that take one folder at a time; handed to the share once all are listed.
void ListInParallel(const QStringList &roots, int threads, TGroopPoolDevice *share,
                    const TOwnFolders &programFolders) {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<QString> folders;
    // The program's own folders (data, settings, cache, storage) hold no file of the user's.
    for (const QString &r : roots)
        if (!programFolders.Holds(r)) folders.push_back(r);
    // A root given as a symbolic link to a folder is searched, as the scan command does; links
    // met inside the tree are not followed.
    const std::set<QString> rootSet(roots.begin(), roots.end());
    int busy = 0;
    std::set<std::pair<uint64_t, uint64_t>> visited;
    std::vector<std::vector<std::unique_ptr<TScanItem>>> made(size_t(std::max(threads, 1)));
    auto lister = [&](std::vector<std::unique_ptr<TScanItem>> &items, bool registering) {
        if (DbLite && registering) DbLite->RegisterThread();
        std::vector<platform::DirEntry> entries;
        std::vector<QString> found;
        for (;;) {
            QString folder;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return !folders.empty() || busy == 0; });
                if (folders.empty()) break;
                folder = std::move(folders.front());
                folders.pop_front();
                ++busy;
            }
            found.clear();
            uint32_t error = 0;
            platform::DirHandle dir =
                platform::DirHandle::Open(folder, rootSet.count(folder) != 0, &error);
            // A folder reached again (roots that overlap, a bind mount) is listed once.
            bool again = false;
            platform::FileFacts own;
            if (dir.IsValid() && dir.Facts(own) == 0) {
                std::lock_guard<std::mutex> lock(mutex);
                again = !visited.insert({own.device, own.inode}).second ||
                        programFolders.IsOwn(own.device, own.inode);
            }
            if (dir.IsValid() && !again) {
                dir.ReadAll(entries);
                for (const platform::DirEntry &e : entries) {
                    if (e.type == platform::EntryType::Dir) {
                        found.push_back(folder + '/' + e.name);
                    } else if (e.type == platform::EntryType::File) {
                        platform::FileFacts facts;
                        if (dir.ChildFacts(e.name, facts) != 0) continue;
                        const TFindData fd = MakeFindData(facts, e.name);
                        TFoundFile record;
                        record.Folder = folder;
                        record.FindData = &fd;
                        record.DeferRowCopy = true;
                        items.push_back(std::make_unique<TScanItem>(share, record));
                    }
                }
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!dir.IsValid()) err() << "qbtool identical: cannot list " << folder << '\n';
                for (QString &f : found) folders.push_back(std::move(f));
                --busy;
            }
            wake.notify_all();
        }
        if (DbLite && registering) DbLite->UnregisterThread();
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < made.size(); ++t) pool.emplace_back(lister, std::ref(made[t]), true);
    // The calling thread lists too (it is registered with the database already).
    lister(made[0], false);
    for (std::thread &t : pool) t.join();
    for (auto &items : made)
        for (auto &item : items) share->Adopt(std::move(item));
    CopyLookedUpRows({share}, threads);
}

// Lines of stdin for the driver's loop.
class Commands {
public:
    void Start() {
        std::thread([this] {
            std::string line;
            while (std::getline(std::cin, line)) {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(line);
            }
        }).detach();
    }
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

int RunIdentical(const QStringList &args) {
    QStringList dirs;
    QString work;
    int threads = 1, algo = 0;
    bool control = false;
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
        } else if (a.startsWith("--")) {
            err() << "usage: qbtool " << kIdenticalUsage << '\n';
            return 2;
        } else {
            dirs << a;
        }
    }
    if (dirs.isEmpty() || threads < 1 || threads > 256) {
        err() << "usage: qbtool " << kIdenticalUsage << '\n';
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    qbtool::SearchEnvironment env;
    if (!env.Open("identical", work)) return 1;

    TScanCriteria criteria;
    QString error;
    BuildCriteria(criteria, {QStringLiteral("content=1")}, &error);
    int exitCode = 0;
    // A location that does not exist is an error, not an empty search; the others are searched.
    bool missing = false;
    for (const QString &d : dirs)
        if (!platform::PathExists(QDir(d).absolutePath())) {
            err() << "qbtool identical: location not found: " << qbtool::PathText(d) << '\n';
            missing = true;
        }
    {
        TScan scan(criteria, TScanParams());
        TScanFileX pool(&scan, 0);
        pool.NumThreads = threads;
        if (algo != 0) pool.HashSettings.HashAlgo = algo;
        pool.AddShares({TShareDesc{QStringLiteral("0-"), threads, true}});
        TGroopPoolDevice *share = pool.Shares.front().get();
        QStringList roots;
        for (const QString &d : dirs) roots << QDir(d).absolutePath();
        ListInParallel(
            roots, threads, share,
            TOwnFolders(work.isEmpty() ? QStringList() : QStringList{QDir(work).absolutePath()}));
        gHashCounters.Reset();
        const double listed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        // Told on a worker's thread: noted here, printed by the loop below.
        std::mutex mutex;
        bool ended = false, paused = false;
        pool.OnStatusChange = [&](TGroupPool *, int32_t status) {
            std::lock_guard<std::mutex> lock(mutex);
            if (status == gpsPause) paused = true;
            if (status == gpsEnded) ended = true;
        };
        pool.OnGroups = [](TGroupChanges *batch) {
            batch->Free();
            delete batch;
        };
        Commands commands;
        if (control) commands.Start();
        pool.StartScan();
        // The workers' hand-overs arrive as posted events and wake the loop at once; the timer
        // looks at stdin and the end now and then.
        QTimer tick;
        tick.start(5);
        for (;;) {
            // The workers' hand-overs and the pool's posted end.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            platform::CheckSynchronize();
            QCoreApplication::processEvents();
            std::string line;
            while (commands.Take(line)) {
                if (line == "pause")
                    err() << (pool.Pause() ? "pausing\n" : "not running\n") << Qt::flush;
                else if (line == "resume")
                    err() << (pool.Resume() ? "resumed\n" : "not paused\n") << Qt::flush;
                else if (line == "stop")
                    pool.Abort();
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (paused) {
                paused = false;
                err() << "paused\n" << Qt::flush;
            }
            if (ended) break;
        }
        pool.WaitForWorkers();
        const double compared =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        err() << "listed in " << QString::number(listed, 'f', 2) << " s, compared in "
              << QString::number(compared - listed, 'f', 2) << " s\n";

        // Sorted as bytes (names need not be UTF-8), each path converted once.
        std::vector<std::vector<QByteArray>> groups;
        int64_t redundant = 0;
        for (size_t g = 0; g < pool.GroupCount(); ++g) {
            std::vector<QByteArray> paths;
            for (TScanItem *item : *pool.Group(g))
                paths.push_back(platform::NameToBytes(item->FullPath()));
            std::sort(paths.begin(), paths.end());
            redundant += int64_t(paths.size()) - 1;
            groups.push_back(std::move(paths));
        }
        std::sort(groups.begin(), groups.end(),
                  [](const auto &x, const auto &y) { return x.front() < y.front(); });
        out().flush();
        for (size_t g = 0; g < groups.size(); ++g) {
            if (g) std::cout << '\n';
            // Escaped as ls prints names: a newline in a name never splits its line.
            for (const QByteArray &p : groups[g]) {
                const QByteArray text = qbtool::PathBytesText(p);
                std::cout.write(text.constData(), text.size()).put('\n');
            }
        }
        std::cout.flush();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!groups.empty()) out() << '\n';
        out() << "files " << pool.GetItemCount() << ", groups " << groups.size()
              << ", redundant files " << redundant << ", bytes read "
              << gHashCounters.BytesRead.load() << ", files opened "
              << gHashCounters.FilesOpened.load() << ", seconds "
              << QString::number(seconds, 'f', 2) << '\n';
        out() << "status " << GetGroupPoolStatusName(pool.Status) << ", grouped "
              << pool.Books.Grouped.load() << ", unique " << pool.Books.Unique.load() << ", failed "
              << pool.Books.Failed.load() << ", skipped " << pool.Books.Skipped.load()
              << (pool.CheckBooks(false) ? "" : " (books off)") << '\n';
        if (!pool.CheckBooks(false)) exitCode = 3;
    }
    return exitCode == 0 && missing ? 5 : exitCode;
}

} // namespace

QB_COMMAND("identical", kIdenticalUsage, RunIdentical);
