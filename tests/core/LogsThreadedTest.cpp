#include "core/LogReader.h"
#include "core/Logs.h"
#include "support/TestEnv.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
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

// Threads keep logging through gLogs while the log is destroyed: none of them may reach a freed
// log, and the file ends with the end record.
TEST(LogsThreaded, LoggingThroughTheGlobalReferenceWhileTheLogClosesIsSafe) {
    qbtest::TempDir dir;
    gLogs = new TLogs(2, true, dir.path());
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i) {
                if (gLogs)
                    gLogs->Log("Worker", 3, "Run", QStringLiteral("T%1 R%2").arg(t).arg(i), llInfo);
                if (gLogs && (gLogs->LevelMask & llVerbose))
                    ADD_FAILURE() << "Verbose is not in the mask at index 2";
                calls.fetch_add(1);
            }
        });
    }
    while (calls.load() < 2000) std::this_thread::yield();
    delete gLogs;
    const int atClose = calls.load();
    while (calls.load() < atClose + 2000) std::this_thread::yield();
    stop = true;
    for (std::thread &th : threads) th.join();
    EXPECT_FALSE(gLogs);

    const TLogContent content = ReadArchive(dir.path());
    ASSERT_GE(content.Records.size(), 3u);
    for (size_t i = 0; i < content.Records.size(); ++i)
        ASSERT_EQ(content.Records[i].Id, int64_t(i));
    EXPECT_TRUE(content.Records.back().Text.contains(QStringLiteral("Desc: <End of log>")));
}
