// The crash counters and the root deletion against the real store, with threads racing.
#include "SettingsTestSupport.h"

#include "settings/Sregistry.h"

#include <thread>

using namespace settingstest;
using platform::TRegistry;

namespace {

// Reads through a separate TRegistryStore opened on the default store's file, so the result is
// what the file holds rather than any in-memory state; -1 means the Stats subkey could not be
// opened.
int32_t StoredCounter(const QString &name) {
    platform::TRegistryStore fresh(
        platform::TRegistryStore::Default().FilePath()); // what the file holds
    TRegistry reg(platform::KEY_READ, fresh);
    if (!reg.OpenKeyReadOnly(RegistryAbsoluteKey(QStringLiteral("Stats")))) return -1;
    return reg.ReadInteger(name);
}

} // namespace

class CrashCountersThreaded : public SettingsFixture {};

// Eight threads each call IncrementNumThreadCr 50 times, so both the in-memory counter and the
// stored value must reach 8 × 50 = 400; no RegistrySaveStep1 runs, so the stored figure can only
// come from the increments themselves.
TEST_F(CrashCountersThreaded, ConcurrentThreadCrashesAreAllCountedAndStored) {
    RegistryLoadStep1();
    constexpr int kThreads = 8, kCalls = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kCalls; ++i) IncrementNumThreadCr();
        });
    // Every thread is joined before either count is checked, so all 400 increments have finished.
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(GlobalSettings.NumThreadCr.load(), kThreads * kCalls);
    // Stored at once, without an exit save, and never an older count over a newer one.
    EXPECT_EQ(StoredCounter(QStringLiteral("NumThreadCr")), kThreads * kCalls);
}

// The Stats subkey is removed first, so the increment has to create it again for the stored read
// to return 5 rather than -1.
TEST_F(CrashCountersThreaded, AppCrashCounterCreatesStatsAndSurvivesAMissingExitSave) {
    RegistryLoadStep1();
    {
        TRegistry reg(platform::KEY_ALL_ACCESS);
        ASSERT_TRUE(reg.DeleteKey(RegistryAbsoluteKey(QStringLiteral("Stats"))));
    }
    GlobalSettings.NumAppliCr = 4;
    IncrementNumAppliCr();
    EXPECT_EQ(GlobalSettings.NumAppliCr.load(), 5);
    EXPECT_EQ(StoredCounter(QStringLiteral("NumAppliCr")), 5);
    // The next start (the run "crashed": no exit save) sees it.
    GlobalSettings.NumAppliCr = 0;
    // The in-memory count was zeroed just before, so a 5 after this load can only have come from
    // the store.
    RegistryLoadStep1();
    EXPECT_EQ(GlobalSettings.NumAppliCr.load(), 5);
}

TEST_F(CrashCountersThreaded, DeleteRegistryRoot) {
    EXPECT_FALSE(DeleteRegistryRoot()); // no root: false, nothing changes
    RegistryLoadStep1();
    // Gives the root a nested subkey, so the deletion has to remove more than an empty root.
    WriteRegistryInteger(RegistrySubKeyPath(QStringLiteral("Profiles\\x")), QStringLiteral("v"), 1);
    EXPECT_FALSE(DeleteRegistryRoot());
    TRegistry reg(platform::KEY_READ);
    EXPECT_FALSE(reg.KeyExists(RegistryAbsoluteKey(QString())));
    // -1 from a fresh store shows the Stats subkey is gone from the file as well.
    EXPECT_EQ(StoredCounter(QStringLiteral("NumAppliCr")), -1);
}

// A reader thread sums numeric, text and list fields while this thread writes the same fields 2000
// times and resets the defaults at i = 0, 500, 1000 and 1500.
TEST_F(CrashCountersThreaded, SettingsReadWhileTheUiThreadWrites) {
    RegistryLoadStep1();
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        int64_t sum = 0;
        // do-while runs at least one pass, so the sum is taken even if stop is already set.
        do {
            sum += GlobalSettings.ModeNFDV + GlobalSettings.BlockSize;
            sum +=
                GlobalSettings.Misc.ETDMM.Get().size() + GlobalSettings.EnumManualHostNames.Count();
        } while (!stop.load());
        EXPECT_GT(sum, 0);
    });
    for (int i = 0; i < 2000; ++i) {
        GlobalSettings.ModeNFDV = i & 1;
        GlobalSettings.Misc.ETDMM = QStringLiteral("Maker:Model%1|").arg(i);
        GlobalSettings.EnumManualHostNames.Add(QStringLiteral("\\\\h%1").arg(i));
        if (i % 500 == 0) RegistryDefaults(false);
    }
    stop = true;
    reader.join();
}
