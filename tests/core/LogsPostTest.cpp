/*
 * Checks how records given to TLogs::PostLog through the global gLogs reach the file once a
 * TLogPostReceiver is set as the window handle. Without a window a record is written at once. With
 * one, a record waits for the event loop, the true flag holds it back until close, and a delay
 * sends it later. Closing the log or removing the window still writes each record once. Every test
 * reads Logs.dat, or Logs.zip after the close, back through ReadLogBytes and ParseLog.
 */
#include "core/LogPostReceiver.h"
#include "core/LogReader.h"
#include "core/Logs.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace logsposttest {

// Takes the text of each record's Desc line; a record without one gives an empty string.
QStringList Descriptions(const TLogContent &content) {
    QStringList list;
    static const QRegularExpression desc(QStringLiteral("\r\nDesc: ([^\r\n]*)\r\n"));
    for (const TLogRecordText &r : content.Records) list.append(desc.match(r.Text).captured(1));
    return list.mid(2); // without the opening records
}

// Descriptions in the open, readable Logs.dat.
QStringList OpenLogDescriptions(const QString &folder) {
    QByteArray bytes;
    QString error;
    EXPECT_TRUE(ReadLogBytes(folder + QStringLiteral("/Logs.dat"), bytes, error));
    return Descriptions(ParseLog(bytes));
}

QStringList ClosedLogDescriptions(const QString &folder) {
    QByteArray bytes;
    QString error;
    EXPECT_TRUE(ReadLogBytes(folder + QStringLiteral("/Logs.zip"), bytes, error))
        << error.toStdString();
    return Descriptions(ParseLog(bytes));
}

// Runs the event loop until the condition holds (or a generous limit passes).
bool ProcessUntil(const std::function<bool()> &done) {
    // Each pass processes events for at most 10 ms, so the 20 s limit bounds a test whose records
    // never come.
    QDeadlineTimer limit(20000);
    while (!done()) {
        if (limit.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class LogsPost : public ::testing::Test {
protected:
    // Each test starts from a new gLogs at level index 2, unscrambled, in its own temporary
    // folder, with a receiver that is not yet attached.
    void SetUp() override {
        gLogs = new TLogs(2, false, dir.path());
        receiver = std::make_unique<TLogPostReceiver>();
    }
    void TearDown() override {
        receiver.reset();
        delete gLogs;
    }
    qbtest::TempDir dir;
    std::unique_ptr<TLogPostReceiver> receiver;
};

TEST_F(LogsPost, WithoutAWindowTheRecordIsWrittenAtOnceAndNeverDeferred) {
    // Without a window, the true flag and the delay have no effect: "posted" is in the file before
    // "after" is logged.
    gLogs->PostLog("Http", 1, "Send", "posted", llInfo, QString(), -1, true, 2030);
    gLogs->Log("Http", 2, "Send", "after", llInfo);
    EXPECT_EQ(OpenLogDescriptions(dir.path()), (QStringList{"posted", "after"}));
}

TEST_F(LogsPost, PostedRecordIsWrittenWhenTheWindowHandlesIt) {
    gLogs->SetWindowHandle(receiver.get());
    gLogs->PostLog("Http", 1, "Send", "posted now", llInfo, QString(), -1, false, 0);
    // Nothing is written yet. The three records appear only as events are processed, in posting
    // order, even the one from the worker thread. The Verbose one never appears at level index 2.
    gLogs->PostLog("Http", 1, "Send", "posted from a thread", llInfo, QString(), -1, false, 0);
    std::thread([] {
        gLogs->PostLog("Http", 1, "Send", "from a worker", llWarning, QString(), -1, false, 0);
    }).join();
    gLogs->PostLog("Http", 1, "Send", "below the level", llVerbose, QString(), -1, false, 0);
    EXPECT_TRUE(OpenLogDescriptions(dir.path()).isEmpty());
    ASSERT_TRUE(ProcessUntil([&] { return OpenLogDescriptions(dir.path()).size() == 3; }));
    EXPECT_EQ(OpenLogDescriptions(dir.path()),
              (QStringList{"posted now", "posted from a thread", "from a worker"}));
}

TEST_F(LogsPost, DelayedAndDeferredRecordsArriveAndWaitForTheClose) {
    gLogs->SetWindowHandle(receiver.get());
    // After processing, only "delayed" is in the open log. "deferred" comes only at close, after
    // "written" and just before the End record.
    gLogs->PostLog("Http", 1, "Send", "deferred", llInfo, QString(), -1, true, 20);
    gLogs->PostLog("Http", 1, "Send", "delayed", llInfo, QString(), -1, false, 20);
    ASSERT_TRUE(ProcessUntil([&] { return OpenLogDescriptions(dir.path()).size() == 1; }));
    gLogs->Log("Http", 2, "Send", "written", llInfo);
    delete gLogs;
    EXPECT_EQ(ClosedLogDescriptions(dir.path()),
              (QStringList{"delayed", "written", "deferred", "<End of log>"}));
}

TEST_F(LogsPost, RecordForAWindowThatIsGoneIsStillWrittenAndFreed) {
    gLogs->SetWindowHandle(receiver.get());
    gLogs->PostLog("Http", 1, "Send", "queued", llInfo, QString(), -1, false, 0);
    gLogs->PostLog("Http", 1, "Send", "waiting", llInfo, QString(), -1, false, 50);
    // Once the receiver is reset, "queued" is already in the file, and a new post to the old
    // window goes straight to the file; the delayed one still arrives after its 50 ms.
    receiver.reset(); // its queued message and the delayed one can no longer be delivered
    gLogs->PostLog("Http", 1, "Send", "to the stale window", llInfo, QString(), -1, false, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(OpenLogDescriptions(dir.path()), (QStringList{"queued", "to the stale window"}));
    ASSERT_TRUE(ProcessUntil([&] { return OpenLogDescriptions(dir.path()).size() == 3; }));
    EXPECT_EQ(OpenLogDescriptions(dir.path()).last(), QStringLiteral("waiting"));
}

TEST_F(LogsPost, ClosingWithPostsUnderWayWritesThemOnceBeforeTheEnd) {
    gLogs->SetWindowHandle(receiver.get());
    // A 600000 ms delay cannot end within the test, so the close writes it, after the queued
    // record and before End.
    gLogs->PostLog("Http", 1, "Send", "still in its delay", llInfo, QString(), -1, true, 600000);
    gLogs->PostLog("Http", 1, "Send", "still queued", llInfo, QString(), -1, false, 0);
    delete gLogs;
    EXPECT_EQ(ClosedLogDescriptions(dir.path()),
              (QStringList{"still queued", "still in its delay", "<End of log>"}));
    // The queued message now reaches a closed log: freed, not written anywhere.
    qbtest::TempDir next;
    gLogs = new TLogs(2, false, next.path());
    // The message left in the first log's queue is delivered now, to a different log, and must
    // leave that log empty.
    QCoreApplication::processEvents();
    EXPECT_TRUE(OpenLogDescriptions(next.path()).isEmpty());
    delete gLogs;
}

} // namespace logsposttest
