#include "core/LogReader.h"
#include "core/Logs.h"
#include "support/TestEnv.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TLogContent ReadArchive(const QString &folder) {
    QByteArray bytes;
    QString error;
    EXPECT_TRUE(ReadLogBytes(folder + QStringLiteral("/Logs.zip"), bytes, error))
        << error.toStdString();
    return ParseLog(bytes);
}

} // namespace

TEST(LogsThreaded, EightThreadsOfTenThousandRecordsComeBackCompleteOnceEachInIdOrder) {
    constexpr int kThreads = 8;
    constexpr int kRecords = 10000;
    qbtest::TempDir dir;
    auto *log = new TLogs(2, true, dir.path());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([log, t] {
            for (int i = 0; i < kRecords; ++i)
                log->Log("Worker", 12, "Run", QStringLiteral("T%1 R%2").arg(t).arg(i), llInfo);
        });
    }
    for (std::thread &th : threads) th.join();
    delete log;

    const TLogContent content = ReadArchive(dir.path());
    ASSERT_EQ(content.Records.size(), size_t(kThreads * kRecords + 3));
    EXPECT_EQ(content.TrailingUnits, 0);
    std::vector<std::vector<int>> seen(kThreads);
    static const QRegularExpression desc(QStringLiteral("\r\nDesc: T(\\d+) R(\\d+)\r\n"));
    for (size_t i = 0; i < content.Records.size(); ++i) {
        const TLogRecordText &r = content.Records[i];
        ASSERT_EQ(r.Id, int64_t(i));
        if (i < 2 || i + 1 == content.Records.size()) continue;
        const QRegularExpressionMatch m = desc.match(r.Text);
        ASSERT_TRUE(m.hasMatch()) << r.Text.toStdString();
        seen[size_t(m.captured(1).toInt())].push_back(m.captured(2).toInt());
    }
    // Each thread's records appear once each, in the order it wrote them.
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[size_t(t)].size(), size_t(kRecords)) << t;
        for (int i = 0; i < kRecords; ++i) ASSERT_EQ(seen[size_t(t)][size_t(i)], i) << t;
    }
    EXPECT_TRUE(content.Records.back().Text.contains(QStringLiteral("Desc: <End of log>")));
}

// Threads keep logging through gLogs while the log is closed, in each of the ways the program
// and its tests close it. A call that is inside the log when the closing starts holds the
// closing until it returns, and its record lands in the file before the end record; calls made
// afterwards write nothing. Each thread's records are therefore a complete prefix of what it
// logged, and the file ends with the end record.
TEST(LogsThreaded, LoggingThroughTheGlobalReferenceWhileTheLogClosesIsSafe) {
    const struct {
        const char *name;
        void (*close)();
    } forms[] = {
        // The program's shut-down form.
        {"delete gLogs", [] { delete static_cast<TLogs *>(gLogs); }},
        {"take, clear, delete",
         [] {
             TLogs *log = gLogs;
             gLogs = nullptr;
             delete log;
         }},
    };
    for (const auto &form : forms) {
        SCOPED_TRACE(form.name);
        qbtest::TempDir dir;
        gLogs = new TLogs(2, true, dir.path());
        std::atomic<bool> stop{false};
        std::atomic<int> calls{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; !stop.load(); ++i) {
                    if (gLogs)
                        gLogs->Log("Worker", 3, "Run", QStringLiteral("T%1 R%2").arg(t).arg(i),
                                   llInfo);
                    if (gLogs && (gLogs->LevelMask & llVerbose))
                        ADD_FAILURE() << "Verbose is not in the mask at index 2";
                    calls.fetch_add(1);
                }
            });
        }
        // One call held inside the log: `gLogs->` is taken before the arguments are worked out,
        // so the call is in progress while Held() waits.
        std::atomic<bool> entered{false}, release{false};
        auto held = [&] {
            entered = true;
            while (!release.load()) std::this_thread::yield();
            return QStringLiteral("held call");
        };
        std::thread holder([&] { gLogs->Log("Holder", 4, "Run", held(), llInfo); });
        while (calls.load() < 2000 || !entered.load()) std::this_thread::yield();

        std::atomic<bool> closed{false};
        std::thread closer([&] {
            form.close();
            closed = true;
        });
        while (gLogs) std::this_thread::yield(); // taken away at once...
        const int atClose = calls.load();
        while (calls.load() < atClose + 2000) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(closed.load()); // ...but closed only after the call inside it returns
        release = true;
        holder.join();
        closer.join();
        stop = true;
        for (std::thread &th : threads) th.join();
        EXPECT_TRUE(closed.load());
        EXPECT_FALSE(gLogs);

        const TLogContent content = ReadArchive(dir.path());
        ASSERT_GE(content.Records.size(), 4u);
        EXPECT_EQ(content.TrailingUnits, 0);
        static const QRegularExpression desc(QStringLiteral("\r\nDesc: T(\\d+) R(\\d+)\r\n"));
        std::vector<int> next(4, 0);
        int heldRecords = 0, workerRecords = 0;
        for (size_t i = 0; i < content.Records.size(); ++i) {
            const QString &text = content.Records[i].Text;
            ASSERT_EQ(content.Records[i].Id, int64_t(i));
            if (text.contains(QStringLiteral("Desc: held call"))) ++heldRecords;
            const QRegularExpressionMatch m = desc.match(text);
            if (!m.hasMatch()) continue;
            const size_t t = size_t(m.captured(1).toInt());
            EXPECT_EQ(m.captured(2).toInt(), next[t]) << text.toStdString();
            next[t] = m.captured(2).toInt() + 1;
            ++workerRecords;
        }
        EXPECT_EQ(heldRecords, 1);
        EXPECT_GT(workerRecords, 0);
        EXPECT_TRUE(content.Records.back().Text.contains(QStringLiteral("Desc: <End of log>")));
    }
}
