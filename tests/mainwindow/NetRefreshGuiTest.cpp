// The network refresh of the first activation on the real window: nothing without its settings
// or while the user forbids server contact, one refresh request 4 s after the start with
// ScanOnStart, and a repeating request every PeriodDiscov seconds; the window's tear-down ends
// the timer. The discovery itself is a recorder here (no network is probed).
#include "MainWindowHarness.h"

#include "core/TimerEx.h"
#include "mainwindow/Activation.h"
#include "settings/GlobalSettings.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <limits>

using namespace qbtest;

TEST(NetRefreshGui, RequestsFollowScanOnStartAndThePeriod) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    MainWindowHarness h;
    TfMain &w = h.W();
    int refreshes = 0;
    w.Messages().StartDiscovery = [&] { ++refreshes; };
    w.Messages().DiscoveryRunDuration = [] { return std::numeric_limits<uint32_t>::max(); };
    w.Messages().DiscoveryRunning = [] { return false; };

    // Off by default, and never while server contact is forbidden.
    GlobalSettings.ScanOnStart = 0;
    GlobalSettings.PeriodDiscov = 0;
    activation::PrepareNetServStep2(w);
    EXPECT_EQ(w.NetRefreshTimer, nullptr);
    GlobalSettings.AS2S = 0;
    GlobalSettings.PeriodDiscov = 1;
    activation::FirstActivation(w);
    EXPECT_EQ(w.NetRefreshTimer, nullptr);

    // ScanOnStart: one request after 4 s; the period: one each second.
    GlobalSettings.AS2S = 1;
    GlobalSettings.ScanOnStart = 1;
    activation::PrepareNetServStep2(w);
    ASSERT_NE(w.NetRefreshTimer, nullptr);
    EXPECT_EQ(w.NetRefreshTimer->Interval(), 1000);
    ASSERT_TRUE(PumpUntil([&] { return refreshes >= 1; }));
    // Made once: a second call keeps the one timer.
    TTimerEx *timer = w.NetRefreshTimer;
    activation::PrepareNetServStep2(w);
    EXPECT_EQ(w.NetRefreshTimer, timer);
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(PumpUntil([&] { return refreshes >= 6; }));
    EXPECT_GE(since.elapsed(), 3500) << "ticks come one period apart";
}
