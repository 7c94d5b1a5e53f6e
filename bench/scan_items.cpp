// Scan items of a generated tree of 200,000 files (200 folders, realistic names): items built per
// second and bytes of memory per item, in three runs, each in a process of its own so that its
// peak RSS is its own:
//   plain   walk, facts, items (no signature cache)
//   create  the same with a cache: each item looks its row up and inserts it
//   reuse   a second scan over the same cache: each item reads its TF row back
// The peer is `find DIR -type f -printf '%s %T@ %p\n'`, which walks and stats the same tree.
// Usage: bench_scan_items [FILES] (default 200000); the tree is made in $TMPDIR and removed.
#include "scan/Scan.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"

#include "database/DBLiteDatabase.h"
#include "filetypes/IdCards.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "settings/GlobalSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

class NoSystemTypes : public IPerceivedTypes {
public:
    QList<TPerceivedTypeEntry> Enumerate() const override { return {}; }
};

long RssKiB(const char *field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(strlen(field))).trimmed().split(' ')[0].toLong();
    return 0;
}

const char *const kExt[] = {".jpg", ".JPG", ".png", ".mp4", ".mp3", ".flac", ".pdf", ".txt"};

bool MakeTree(const QString &root, int count) {
    for (int i = 0; i < count; ++i) {
        const QString dir = root + QStringLiteral("/Album %1/Sub").arg(i / 1000, 3, 10, QChar('0'));
        if (i % 1000 == 0 && !QDir().mkpath(dir)) return false;
        const QString path =
            dir + QStringLiteral("/IMG_%1 holiday%2").arg(i, 6, 10, QChar('0')).arg(kExt[i % 8]);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write("x", i % 3); // 0 to 2 bytes: the walk and the items are measured, not the disk
    }
    return true;
}

void ForEachFile(
    const QString &root,
    const std::function<void(const QString &, const platform::FileFacts &, const QString &)> &fn) {
    uint32_t error = 0;
    platform::DirHandle dir = platform::DirHandle::Open(root, true, &error);
    if (!dir.IsValid()) return;
    std::vector<platform::DirEntry> entries;
    dir.ReadAll(entries);
    for (const platform::DirEntry &e : entries) {
        if (e.type == platform::EntryType::Dir) {
            ForEachFile(root + '/' + e.name, fn);
        } else if (e.type == platform::EntryType::File) {
            platform::FileFacts facts;
            if (dir.ChildFacts(e.name, facts) == 0) fn(root, facts, e.name);
        }
    }
}

// One run in a child process; prints its figures.
void RunPhase(const char *name, const QString &tree, const QString &work, bool withDb,
              bool createRows) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid != 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        return;
    }
    std::unique_ptr<TDBLiteDatabase> db;
    if (withDb) {
        QDir().mkpath(work + "/DB");
        QDir().mkpath(work + "/DB_BCK");
        db = std::make_unique<TDBLiteDatabase>(work + "/DB");
        if (db->Open(0, false) != 0 || db->WaitOpened() != 0) _exit(1);
        DbLite = db.get();
        db->RegisterThread();
    }
    const long startRss = RssKiB("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    TScan scan;
    TGroupPool pool(&scan, 0, 0);
    TGroopPoolDevice share(&pool, true);
    share.Items.reserve(250000);
    int64_t reused = 0;
    ForEachFile(tree, [&](const QString &folder, const platform::FileFacts &facts,
                          const QString &fileName) {
        const TFindData fd = MakeFindData(facts, fileName);
        TFoundFile found;
        found.Folder = folder;
        found.FindData = &fd;
        TScanItem *item = share.Adopt(std::make_unique<TScanItem>(&share, found));
        if (item->RowId != 0)
            ++reused;
        else if (createRows)
            item->CreateDbRow(false, false);
    });
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const size_t n = share.Items.size();
    const long peak = RssKiB("VmHWM:");
    std::printf("%-7s %7zu items  %6.3f s  %9.0f items/s  rows read back %7lld  "
                "%5.0f bytes/item (RSS growth)  %5.0f bytes/item (peak RSS)\n",
                name, n, seconds, double(n) / seconds, (long long)reused,
                double(peak - startRss) * 1024.0 / double(n), double(peak) * 1024.0 / double(n));
    std::fflush(stdout);
    if (db) {
        share.Items.clear();
        db->UnregisterThread();
        DbLite = nullptr;
        db.reset();
    }
    _exit(0);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 200000;
    const QString root = qEnvironmentVariable("TMPDIR", QDir::tempPath()) +
                         QStringLiteral("/qb-bench-scan-items-%1").arg(getpid());
    const QString tree = root + "/tree", work = root + "/work";
    RegistryDefaults(true);
    NoSystemTypes types;
    QDir().mkpath(root);
    platform::TRegistryStore store(root + "/settings.reg");
    TExtIdCards cards(TExtIdCardsSettings(), &types, &store);
    gExtIdCards = &cards;
    std::printf("making %d files in %s\n", count, qPrintable(tree));
    if (!MakeTree(tree, count)) {
        std::fprintf(stderr, "cannot make the tree\n");
        return 1;
    }
    // Warm the folder cache once so every run starts alike.
    ForEachFile(tree, [](const QString &, const platform::FileFacts &, const QString &) {});

    platform::ProcessOptions find;
    find.program = QStringLiteral("find");
    find.args = {tree, "-type", "f", "-printf", "%s %T@ %p\n"};
    find.output = platform::OutputMode::Discard;
    QElapsedTimer t;
    t.start();
    const platform::ProcessResult r = platform::RunProcess(find);
    const double findSeconds = double(t.nsecsElapsed()) / 1e9;
    if (r.Succeeded())
        std::printf("peer    find -printf %7d files  %6.3f s  %9.0f files/s\n", count, findSeconds,
                    count / findSeconds);

    RunPhase("plain", tree, work, false, false);
    RunPhase("create", tree, work, true, true);
    RunPhase("reuse", tree, work, true, false);
    QDir(root).removeRecursively();
    return 0;
}
