// Closing the main window: whether it may close, and what the cache trimming at close keeps.
#include "mainwindow/Closing.h"

#include "core/DateTimeText.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

using namespace closing;

namespace {

TEST(CloseRules, FileJobsAndScansRefuseTheCloseUnlessStartedWithAProfile) {
    struct Case {
        TCloseState state;
        TCloseVerdict want;
    } cases[] = {
        {{false, 0, 0, 0, true}, TCloseVerdict::Close},
        {{false, 1, 0, 1, false}, TCloseVerdict::RefuseTask},   // a file job runs
        {{false, 1, 1, 2, true}, TCloseVerdict::RefuseTask},    // the job is named first
        {{false, 0, 1, 1, false}, TCloseVerdict::RefuseScans},
        {{false, 0, 0, 2, true}, TCloseVerdict::Ask},
        {{false, 0, 0, 2, false}, TCloseVerdict::Close},
        {{true, 0, 1, 2, true}, TCloseVerdict::Close},          // a profile: no question
        {{true, 1, 1, 2, true, false, true}, TCloseVerdict::WaitForTask}, // a job is never cut off
        {{true, 1, 0, 1, true, false, false}, TCloseVerdict::RefuseTask}, // the user is there: words
        // A termination request: no question and no refusal, a file job still ends first.
        {{false, 0, 1, 2, true, true}, TCloseVerdict::Close},
        {{false, 0, 0, 2, true, true}, TCloseVerdict::Close},
        {{false, 1, 1, 2, true, true}, TCloseVerdict::WaitForTask},
        {{true, 1, 1, 2, true, true, false}, TCloseVerdict::WaitForTask},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecideClose(c.state), c.want)
            << c.state.ProfileOnCommandLine << c.state.BusyGrids << c.state.BusyScans
            << c.state.AutoClose;
}

TEST(CloseRules, SizeLimitAndStepsOfTheCacheTrimming) {
    EXPECT_EQ(PurgeSizeLimit("100", 1), 102400);
    EXPECT_EQ(PurgeSizeLimit("2", 2), 2 * 1024 * 1024);
    EXPECT_EQ(PurgeSizeLimit("7", 0), 7);
    EXPECT_EQ(PurgeSizeLimit("", 1), 0);
    QStringList folders;
    for (const TPurgeStep &s : PurgeSteps(10, 0, 20)) folders << s.Folder;
    EXPECT_EQ(folders, QStringList({"THUMB/Image", "THUMB/Audio", "Player"}));
    folders.clear();
    for (const TPurgeStep &s : PurgeSteps(10, 3, 20)) folders << s.Folder;
    EXPECT_EQ(folders, QStringList({"THUMB/Image", "THUMB/Audio", "ZIP", "WPD", "Player"}));
    // The days count whole days.
    const uint64_t now = GetNowFileTime(true);
    EXPECT_EQ(now - PurgeCutOff(now, 2), uint64_t(SecondsToFileTimeUnits(2 * 86400)));
    EXPECT_EQ(PurgeCutOff(now, 0), 0u);
}

void Make(const QString &path, qsizetype size, int ageHours) {
    qbtest::WriteFile(path, QByteArray(size, 'x'));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600LL * ageHours),
                              QFileDevice::FileModificationTime));
}

TEST(CloseRules, TrimmingKeepsVideoThumbnailsAndCountsDays) {
    qbtest::TempDir cache;
    const auto f = [&](const char *p) { return cache.file(p); };
    Make(f("THUMB/Image/big.jpg"), 200 * 1024, 0);
    Make(f("THUMB/Image/small.jpg"), 10, 0);
    Make(f("THUMB/Image/sub/big2.jpg"), 200 * 1024, 0);
    Make(f("THUMB/Audio/big.png"), 200 * 1024, 0);
    Make(f("THUMB/Video/big.jpg"), 200 * 1024, 0);
    Make(f("ZIP/two-days.bin"), 300 * 1024, 48);
    Make(f("ZIP/five-days.bin"), 10, 120);
    Make(f("WPD/five-days.bin"), 10, 120);
    Make(f("Player/a.wav"), 5000, 0);
    Make(f("Player/b.wav"), 50, 0);
    Make(f("THUMB/Image/old-small.jpg"), 10, 120);
    EXPECT_FALSE(PurgeFilesInCache(cache.path(), 100 * 1024, 3, 1000, GetNowFileTime(true)));
    const auto there = [&](const char *p) { return QFileInfo::exists(f(p)); };
    EXPECT_FALSE(there("THUMB/Image/big.jpg"));
    EXPECT_FALSE(there("THUMB/Image/sub/big2.jpg"));
    EXPECT_TRUE(there("THUMB/Image/small.jpg"));
    EXPECT_FALSE(there("THUMB/Image/old-small.jpg"));
    EXPECT_FALSE(there("THUMB/Audio/big.png"));
    EXPECT_TRUE(there("THUMB/Video/big.jpg"));
    // Three days: a two-day-old file stays, whatever its size; five days go.
    EXPECT_TRUE(there("ZIP/two-days.bin"));
    EXPECT_FALSE(there("ZIP/five-days.bin"));
    EXPECT_FALSE(there("WPD/five-days.bin"));
    EXPECT_FALSE(there("Player/a.wav"));
    EXPECT_TRUE(there("Player/b.wav"));

    // Days 0: ZIP and WPD are left alone, old or not.
    Make(f("ZIP/old.bin"), 10, 24 * 400);
    EXPECT_FALSE(PurgeFilesInCache(cache.path(), 100 * 1024, 0, 1000, GetNowFileTime(true)));
    EXPECT_TRUE(there("ZIP/old.bin"));
    EXPECT_TRUE(there("ZIP/two-days.bin"));
}

} // namespace

#include "MainWindowHarness.h"

#include "filetypes/IdCards.h"

#include <memory>

namespace {

TEST(ClosingGui, TearDownOrderInTheLog) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    qbtest::MainWindowHarness h;
    h.window.reset();
    QStringList order;
    for (const auto &r : h.Records()) {
        const qsizetype at = r.Text.indexOf("Desc: Free ");
        if (at >= 0) order << r.Text.mid(at + 11).section(QLatin1Char('\n'), 0, 0).trimmed();
    }
    EXPECT_EQ(order, QStringList({"ScanList", "ProgressTimer", "ThemeFonts", "MediaPlayer",
                                  "DiskView", "CloudFolders", "DiskList", "FileTypeTables"}))
        << order.join(' ').toStdString();
}

// File-type tables a program installed before its window was made are the program's: the window
// uses them and leaves them be when it goes (freeing them would leave the program with a dangling
// table and free it twice). Tables the window built itself go with it.
TEST(ClosingGui, FileTypeTablesGoWithWhoeverMadeThem) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    {
        auto ext = std::make_unique<TExtIdCards>();
        auto codec = std::make_unique<TCodecIdCards>();
        gExtIdCards = ext.get();
        gCodecIdCards = codec.get();
        {
            qbtest::MainWindowHarness h;
            h.window->WaitFileTypeTables();
            EXPECT_EQ(gExtIdCards, ext.get());
            EXPECT_EQ(gCodecIdCards, codec.get());
            h.window.reset();
            for (const auto &r : h.Records())
                EXPECT_FALSE(r.Text.contains("Free FileTypeTables")) << r.Text.toStdString();
        }
        EXPECT_EQ(gExtIdCards, ext.get());
        EXPECT_EQ(gCodecIdCards, codec.get());
        bool found = false;
        EXPECT_TRUE(gExtIdCards->Find(QStringLiteral("a.jpg"), &found));
        EXPECT_TRUE(found);
        gExtIdCards = nullptr;
        gCodecIdCards = nullptr;
    }
    qbtest::MainWindowHarness h;
    h.window->WaitFileTypeTables();
    ASSERT_TRUE(gExtIdCards);
    ASSERT_TRUE(gCodecIdCards);
    h.window.reset();
    EXPECT_EQ(gExtIdCards, nullptr);
    EXPECT_EQ(gCodecIdCards, nullptr);
}

} // namespace
