// The UTC-to-local conversion of file times remembers zone offsets per thread and per hour; it
// must give what the C library gives for every instant, across changes of offset, after a zone
// switch and on several threads at once.
#include "platform/LocalTime.h"
#include "platform/SystemTime.h"

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr int64_t kPerSecond = int64_t(platform::kFileTimePerSecond);
constexpr int64_t kEpoch = int64_t(platform::kUnixEpochFileTime);

uint64_t FileTimeOf(int64_t unixSeconds, int64_t rest = 0) {
    return uint64_t(kEpoch + unixSeconds * kPerSecond + rest);
}

// What the C library says, instant by instant.
uint64_t Expected(int64_t unixSeconds, int64_t rest = 0) {
    const time_t t = time_t(unixSeconds);
    tm fields{};
    EXPECT_TRUE(::localtime_r(&t, &fields));
    return uint64_t(kEpoch + (unixSeconds + fields.tm_gmtoff) * kPerSecond + rest);
}

class ZoneGuard {
public:
    explicit ZoneGuard(const char *zone) : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ")) {
        Use(zone);
    }
    ~ZoneGuard() {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        platform::ReloadTimeZone();
    }
    static void Use(const char *zone) {
        qputenv("TZ", zone);
        platform::ReloadTimeZone();
    }

private:
    bool had_;
    QByteArray old_;
};

// Each second around an instant, in an order that fills the remembered hour before the change.
void CheckAround(int64_t at, const char *zone) {
    for (int64_t s = at - 3 * 3600; s <= at + 3 * 3600; s += 1 + (s % 7 == 0 ? 0 : 10)) {
        uint64_t local = 0;
        ASSERT_TRUE(platform::FileTimeToLocalFileTime(FileTimeOf(s, 1234), local));
        ASSERT_EQ(local, Expected(s, 1234)) << zone << " at " << s;
    }
    for (int64_t s = at - 2; s <= at + 2; ++s) {
        uint64_t local = 0;
        ASSERT_TRUE(platform::FileTimeToLocalFileTime(FileTimeOf(s), local));
        ASSERT_EQ(local, Expected(s)) << zone << " at " << s;
    }
}

} // namespace

TEST(LocalTimeThreaded, EveryInstantAgreesWithTheLibraryAcrossOffsetChanges) {
    // Changes of offset: summer time in Berlin (01:00 UTC), New York (07:00 and 06:00 UTC), Lord
    // Howe's half-hour summer time, Amsterdam's summer offset of +01:19:32 that became +01:20
    // at a second that is no whole minute, and a zone without any change.
    const struct {
        const char *zone;
        int64_t change; // Unix seconds of one change of offset in that zone
    } cases[] = {
        {"Europe/Berlin", 1616893200},      // 2021-03-28 01:00 UTC
        {"Europe/Berlin", 1635642000},      // 2021-10-31 01:00 UTC
        {"America/New_York", 1615705200},   // 2021-03-14 07:00 UTC
        {"America/New_York", 1636264800},   // 2021-11-07 06:00 UTC
        {"Australia/Lord_Howe", 1617462000}, // 2021-04-03 15:00 UTC (+11 to +10:30)
        {"Europe/Amsterdam", -1025745572},  // 1937-06-30 22:40:28 UTC
        {"UTC", 1616893200},
    };
    for (const auto &c : cases) {
        ZoneGuard zone(c.zone);
        CheckAround(c.change, c.zone);
        // And over a whole year, every 17 minutes, which visits every remembered slot.
        for (int64_t s = c.change - 200 * 86400; s < c.change + 165 * 86400; s += 17 * 60 + 13) {
            uint64_t local = 0;
            ASSERT_TRUE(platform::FileTimeToLocalFileTime(FileTimeOf(s), local));
            ASSERT_EQ(local, Expected(s)) << c.zone << " at " << s;
        }
    }
}

TEST(LocalTimeThreaded, AZoneSwitchIsSeenAtOnce) {
    const int64_t summer = 1625140800; // 2021-07-01 12:00 UTC
    ZoneGuard zone("Europe/Berlin");
    uint64_t berlin = 0, tokyo = 0;
    ASSERT_TRUE(platform::FileTimeToLocalFileTime(FileTimeOf(summer), berlin));
    EXPECT_EQ(berlin, FileTimeOf(summer + 2 * 3600));
    ZoneGuard::Use("Asia/Tokyo");
    ASSERT_TRUE(platform::FileTimeToLocalFileTime(FileTimeOf(summer), tokyo));
    EXPECT_EQ(tokyo, FileTimeOf(summer + 9 * 3600));
}

TEST(LocalTimeThreaded, SeveralThreadsConvertAtOnce) {
    ZoneGuard zone("Europe/Berlin");
    const int64_t from = 1616893200 - 86400;
    std::vector<uint64_t> expected;
    for (int64_t s = from; s < from + 2 * 86400; s += 61) expected.push_back(Expected(s));
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < mismatches.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (size_t i = 0; i < expected.size(); ++i) {
                    const size_t k = (i * 7 + t * 131) % expected.size();
                    uint64_t local = 0;
                    if (!platform::FileTimeToLocalFileTime(FileTimeOf(from + int64_t(k) * 61), local) ||
                        local != expected[k])
                        ++mismatches[t];
                }
        });
    for (std::thread &t : threads) t.join();
    for (size_t t = 0; t < mismatches.size(); ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

TEST(LocalTimeThreaded, TimesOutsideTheRangeFail) {
    uint64_t local = 0;
    EXPECT_FALSE(platform::FileTimeToLocalFileTime(uint64_t(1) << 63, local));
    ZoneGuard zone("America/New_York");
    // A time at the very start of the range moved west leaves it.
    EXPECT_FALSE(platform::FileTimeToLocalFileTime(0, local));
}
