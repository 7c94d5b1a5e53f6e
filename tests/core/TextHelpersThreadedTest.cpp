// The pure helpers are shared between worker threads: one mask list tested from several threads,
// local-time conversions and size texts running side by side.
#include "core/DateTimeText.h"
#include "core/Masks.h"
#include "core/NumText.h"
#include "platform/LocalTime.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// TZ is set and the zone reloaded before any thread starts. Under Berlin summer time the 10:00
// built here reads as 12:00:00.
TEST(TextHelpersThreaded, OneMaskListAndLocalTimeFromManyThreads) {
    qputenv("TZ", "Europe/Berlin");
    platform::ReloadTimeZone();
    TMaskList list{QChar(kNameMaskEscape)};
    // Masks are separated by |; img_[0-9]* needs a digit after img_, so img_x.raw fails.
    list.SetMasks(QStringLiteral("*.jpg|*.png|img_[0-9]*"), QStringLiteral("|"));
    const QStringList names = {"a.jpg", "b.gif", "img_7.raw", "c.png", "img_x.raw"};
    const bool expected[] = {true, false, true, true, false};
    platform::SYSTEMTIME st;
    st.wYear = 2024, st.wMonth = 7, st.wDay = 1, st.wHour = 10;
    uint64_t summer = 0;
    ASSERT_TRUE(platform::SystemTimeToFileTime(st, summer));

    // Threads count mismatches in an atomic instead of asserting, so a race shows as a nonzero
    // total checked after every join.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                const int k = i % 5;
                if (list.Matches(names[k], false) != expected[k]) ++wrong;
                if (i % 50 == 0) {
                    if (FileTimeHalvesToStr(uint32_t(summer), uint32_t(summer >> 32), false,
                                            true) != "12:00:00")
                        ++wrong;
                    // 1536 bytes is 1.5 K, shown with two decimals.
                    if (SizeToStr(1536, 2, " ") != "1.50 K") ++wrong;
                }
            }
        });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}
