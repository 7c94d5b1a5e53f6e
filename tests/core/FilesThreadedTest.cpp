#include "core/DeleteUtils.h"
#include "core/SysFunctions.h"
#include "platform/Process.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// Identification threads ask the protected-folder test at the same moment on first use.
TEST(FilesThreaded, ProtectedFolderListBuiltOnceUnderContention) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                if (!IsProtectedSystemPath("/usr/lib") || IsProtectedSystemPath("/var/tmp/x"))
                    ++wrong;
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Children started at once from several threads each see only their own pipes: every capture
// ends with its own child, none waits for another thread's child to close a leaked pipe end.
TEST(FilesThreaded, ConcurrentProgramsKeepTheirOwnOutput) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                platform::ProcessOptions o;
                o.program = "sh";
                o.args =
                    QStringList{"-c", QStringLiteral("echo %1; exit %2").arg(t * 100 + i).arg(i)};
                o.timeoutMs = 60000;
                const platform::ProcessResult r = platform::RunProcess(o);
                if (r.exitCode != i || r.stdOut != QByteArray::number(t * 100 + i) + '\n') ++wrong;
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    TWinCharReplacement r = DefaultWinCharReplacement();
    std::thread writer([&] {
        for (int i = 0; i < 100; ++i) SetWinCharReplacement(r);
    });
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(ReplaceForbiddenChars("a/b"), QString::fromUtf16(u"a\u2013b"));
    writer.join();
}
