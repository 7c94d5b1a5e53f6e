// The shut-down path the program takes (ShutdownCleanup) with other threads still logging: the
// log is freed only after every call that reached it has returned, and calls after that write
// nothing (no use of a freed log; ThreadSanitizer and AddressSanitizer judge the stress run).
#include "core/Logs.h"
#include "startup/Quellbrook.h"
#include "support/TestEnv.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(ShutdownThreaded, CleanupWaitsForACallStillInsideTheLog) {
    qbtest::TempDir dir;
    gLogs = new TLogs(2, false, dir.path());
    std::atomic<bool> inside{false}, leave{false}, done{false};
    std::thread caller([&] {
        TLogsRef::TUse use(gLogs); // a call through gLogs-> that has not returned yet
        inside = true;
        while (!leave) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        use->Log("Test", 1, "Caller", "last record of a late caller", llInfo);
    });
    while (!inside) std::this_thread::yield();
    std::thread shutdown([&] {
        ShutdownCleanup(nullptr);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done) << "the log was freed while a call was still inside it";
    EXPECT_FALSE(QFileInfo::exists(dir.file("Logs.zip")));
    leave = true;
    caller.join();
    shutdown.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(gLogs);
    EXPECT_TRUE(QFileInfo::exists(dir.file("Logs.zip")));
}

TEST(ShutdownThreaded, FourThreadsLoggingThroughTheShutdown) {
    for (int round = 0; round < 40; ++round) {
        qbtest::TempDir dir;
        gLogs = new TLogs(2, false, dir.path());
        std::atomic<bool> stop{false};
        std::atomic<int> calls{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                while (!stop) {
                    if (gLogs)
                        gLogs->Log("Test", t, "Worker", "record from a worker", llInfo,
                                   QString(64, QChar('x')));
                    ++calls;
                }
            });
        while (calls < 50) std::this_thread::yield();
        ShutdownCleanup(nullptr);
        EXPECT_FALSE(gLogs);
        const int after = calls;
        while (calls < after + 50) std::this_thread::yield(); // calls after the close: no effect
        stop = true;
        for (std::thread &th : threads) th.join();
        ASSERT_TRUE(QFileInfo::exists(dir.file("Logs.zip"))) << round;
    }
}

} // namespace
