// Soak run of the signature database (not part of CI): child processes open the database and
// write, delete and re-read "TF" rows from 8 threads until they are killed with SIGKILL at a
// random moment (or, now and then, end and close normally); after every child the database is
// reopened here, and every row that survived must be readable through its key with the content
// derived from that key, and the tables must pass their check.
//
//   bench_db_soak [TOTAL_OPS=1000000] [FOLDER]      (a temporary folder when none is given)
#include "database/DBLiteDatabase.h"
#include "database/DBLiteDesc.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;

// The row of a key: every field that the check reads back is derived from it.
void RowOf(uint64_t key, uint8_t *data) {
    std::memset(data, 0, 120);
    std::memcpy(data, &key, 8);
    const uint64_t hi = key * 0x9E3779B97F4A7C15ull;
    std::memcpy(data + 8, &hi, 8);
    const int64_t size = static_cast<int64_t>(key % 1000003);
    std::memcpy(data + 16, &size, 8);
    const int64_t h2 = static_cast<int64_t>(key % 977);
    std::memcpy(data + 40, &h2, 8);
}

TDBLiteKey128 KeyOf(uint64_t key) {
    TDBLiteKey128 k;
    k.Lo = key;
    k.Hi = key * 0x9E3779B97F4A7C15ull;
    return k;
}

bool RowMatches(TDBLiteTable &t, uint8_t *row, uint64_t key) {
    uint8_t expected[120], actual[120];
    RowOf(key, expected);
    t.ReadRowData(row, actual, 120);
    // The file id (bytes 92..95) is the table's own; the rest must be as written.
    return std::memcmp(expected, actual, 92) == 0 &&
           std::memcmp(expected + 96, actual + 96, 24) == 0;
}

int RunChild(const QString &db, uint64_t seed, int64_t ops) {
    TDBLiteDatabase d(db);
    if (d.Open(0, false) != oeSuccess || d.WaitOpened() != 0) {
        std::printf("E open\n");
        return 1;
    }
    std::atomic<int64_t> done{0};
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            d.RegisterThread();
            std::mt19937_64 rng(seed * 31 + static_cast<uint64_t>(t));
            // Keys of this child and thread: never met by another writer.
            const uint64_t base = ((seed & 0xFFFFF) << 40) | (static_cast<uint64_t>(t) << 32);
            uint64_t next = 1;
            uint8_t data[120];
            while (done.fetch_add(1) < ops) {
                const uint64_t key = base | next++;
                RowOf(key, data);
                d.pTF->BeginWrite();
                d.pTF->InsertRow(data, 120, false);
                if (next % 4 == 0) {
                    // Every fourth row drops an earlier one of this thread.
                    const uint64_t old = base | (1 + rng() % (next - 1));
                    if (uint8_t *row = d.pTF->FindRowByKey128(0, KeyOf(old))) {
                        d.pTF->RemoveRowKeys(row, -1);
                        d.pTF->DeleteRow(row);
                    }
                }
                d.pTF->EndWrite();
                const uint64_t probe = base | (1 + rng() % (next - 1));
                d.pTF->BeginRead();
                if (uint8_t *row = d.pTF->FindRowByKey128(0, KeyOf(probe)))
                    if (!RowMatches(*d.pTF, row, probe)) ++bad;
                d.pTF->EndRead();
            }
            d.UnregisterThread();
        });
    // Progress for the parent, which counts what a killed child had done.
    while (done.load() < ops) {
        std::printf("P %lld\n", static_cast<long long>(done.load()));
        std::fflush(stdout);
        QThread::msleep(20);
    }
    for (auto &th : threads) th.join();
    std::printf("P %lld\nB %d\n", static_cast<long long>(ops), bad.load());
    std::fflush(stdout);
    return bad.load() == 0 ? 0 : 1;
}

// Reopens the database and checks every row of "TF"; returns the number of rows, -1 on a fault.
int64_t Verify(const QString &db, QString &why) {
    TDBLiteDatabase d(db);
    if (d.Open(0, false) != oeSuccess) {
        why = "TA did not open";
        return -1;
    }
    if (d.WaitOpened() != 0) {
        why = "open state " + QString::number(d.GetOpenState());
        return -1;
    }
    TDBLiteTable &t = *d.pTF;
    int64_t rows = 0;
    t.BeginRead();
    if (t.Map->pHeader->tFirstRowID != 0) {
        for (uint8_t *row = t.RowFromId(t.Map->pHeader->tFirstRowID); row;
             row = t.Map->NextRow(row, true)) {
            if (TDBLiteTable::Hdr(row)->Status != kRowNormal) continue;
            uint64_t key;
            std::memcpy(&key, row + 16, 8);
            uint8_t *found = t.FindRowByKey128(0, KeyOf(key));
            if (found != row || !RowMatches(t, row, key)) {
                why = QStringLiteral("row 0x%1 not readable through its key")
                          .arg(t.IdFromRow(row), 0, 16);
                t.EndRead();
                return -1;
            }
            ++rows;
        }
    }
    const bool countOk = static_cast<uint64_t>(rows) == t.Map->pHeader->iRowCount;
    t.EndRead();
    if (!countOk) {
        why = "row count differs";
        return -1;
    }
    return rows;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 5 && args[1] == "--child")
        return RunChild(args[2], args[3].toULongLong(), args[4].toLongLong());
    const int64_t total = args.size() > 1 ? args[1].toLongLong() : 1000000;
    QTemporaryDir temp;
    const QString root = args.size() > 2 ? args[2] : temp.path();
    const QString db = root + "/DB";
    QDir().mkpath(db);
    QDir().mkpath(root + "/DB_BCK");
    std::mt19937_64 rng(20261212);
    int64_t written = 0;
    int cycles = 0, kills = 0, faults = 0;
    while (written < total) {
        ++cycles;
        const int64_t ops = std::min<int64_t>(total - written, 150000);
        const bool kill = rng() % 4 != 0;
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--child", db, QString::number(rng()), QString::number(ops)});
        if (!child.waitForStarted()) {
            std::fprintf(stderr, "child did not start\n");
            return 1;
        }
        const int killAfterMs = 200 + static_cast<int>(rng() % 3000);
        const bool ended = child.waitForFinished(kill ? killAfterMs : -1);
        if (!ended) {
            child.kill();
            child.waitForFinished(-1);
            ++kills;
        }
        int64_t progress = 0;
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            if (line.startsWith("P ")) progress = line.mid(2).toLongLong();
            if (line.startsWith("B ") && line.mid(2).toInt() != 0) ++faults;
        }
        written += progress;
        // A killed child's file locks go with its last mapping, a moment after it is reaped.
        for (const char *name : {"TA", "TF", "TISH", "TVSH", "TASH", "TM"}) {
            auto t = MakeCacheTable(db, name);
            while (t->OpenTable(1) == oeInUse) QThread::msleep(2);
        }
        QString why;
        const int64_t rows = Verify(db, why);
        std::printf("cycle %d: %s after %lld ops (total %lld); %s\n", cycles,
                    ended ? "ended" : "killed", static_cast<long long>(progress),
                    static_cast<long long>(written),
                    rows < 0 ? qPrintable("FAULT: " + why)
                             : qPrintable(QString::number(rows) + " rows sound"));
        std::fflush(stdout);
        if (rows < 0) ++faults;
    }
    std::printf("soak: %lld operations, %d cycles, %d kills, %d faults\n",
                static_cast<long long>(written), cycles, kills, faults);
    return faults == 0 ? 0 : 1;
}
