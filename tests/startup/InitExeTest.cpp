// Pieces of the start-up that stand alone: the single-instance check, the cache-cleaning
// schedule, the fatal-error text and the web links.
#include "startup/InitExe.h"

#include "../support/TestEnv.h"
#include "platform/Registry.h"
#include "settings/GlobalSettings.h"
#include "settings/RegistryRoot.h"
#include "startup/Lang.h"
#include "startup/WebLinks.h"

#include <gtest/gtest.h>

namespace {

// CheckSingleInstance returns false for the first instance, which keeps the lock in its Mutex. It
// returns true, with no Mutex, while another state holds the lock. Once the lock is released, a
// new state can take it again.
TEST(InitExe, SecondInstanceSeesTheLockAndTheFirstKeepsIt) {
    TStartupState first;
    ASSERT_FALSE(CheckSingleInstance(first));
    ASSERT_TRUE(first.Mutex && first.Mutex->IsHeld());
    TStartupState second;
    EXPECT_TRUE(CheckSingleInstance(second));
    EXPECT_FALSE(second.Mutex);
    first.Mutex->Release();
    TStartupState third;
    EXPECT_FALSE(CheckSingleInstance(third));
    EXPECT_TRUE(third.Mutex && third.Mutex->IsHeld());
}

// A due time of 0 is only set to now plus kCacheCleaningPeriod. A due time before now triggers
// cleaning with the configured day count and moves the due time on. A due time equal to or after
// now changes nothing.
TEST(InitExe, CacheCleaningSchedule) {
    struct Case {
        int32_t due;
        uint32_t now;
        int32_t days; // the setting
        int32_t cleanDays;
        uint32_t newDue;
    };
    // This value still fits in int32_t, so the signed casts in the cases keep their order relative
    // to now.
    const uint32_t now = 1800000000u;
    const Case cases[] = {
        {0, now, 45, 0, now + kCacheCleaningPeriod},                 // never set: set, not due
        {int32_t(now - 1), now, 45, 45, now + kCacheCleaningPeriod}, // past: due, moved on
        {int32_t(now), now, 45, 0, now},                             // equal: not due
        {int32_t(now + 5), now, 45, 0, now + 5},
        // A negative day count is never handed on: the default 180 goes instead.
        {int32_t(now - 1), now, -3, 180, now + kCacheCleaningPeriod},
    };
    for (const Case &c : cases) {
        // The function reads and writes GlobalSettings directly, so each case sets both fields
        // before calling it.
        GlobalSettings.NextCheckDeleteCacheTooOld = c.due;
        GlobalSettings.DeleteCacheTooOldDays = c.days;
        TStartupState state;
        ApplyCacheCleaningSchedule(state, c.now);
        EXPECT_EQ(state.CacheCleanDays, c.cleanDays) << c.due;
        // The due time is stored signed and compared unsigned, matching the uint32_t now the
        // function receives.
        EXPECT_EQ(uint32_t(GlobalSettings.NextCheckDeleteCacheTooOld.load()), c.newDue) << c.due;
    }
}

// The fatal-error text is fixed English, so it can be shown even before any language strings are
// loaded.
TEST(InitExe, FatalTextBeforeTheLanguageStrings) {
    EXPECT_EQ(UnexpectedErrorText("Disk full"),
              QStringLiteral("An error occurred.\r\n\r\n\"Disk full\""));
}

// PrepareLang loads the built-in language table, which the link getters need, and FreeLang
// releases it at the end.
TEST(WebLinks, JoinKeepsExactlyOneSlash) {
    qbtest::TempDir langFolder;
    TLangSettings lang;
    PrepareLang(lang, langFolder.path());
    const char *const cases[][3] = {
        {"https://a.example", "/help.html", "https://a.example/help.html"},
        {"https://a.example/", "/help.html", "https://a.example/help.html"},
        {"https://a.example/", "help.html", "https://a.example/help.html"},
        {"https://a.example", "help.html", "https://a.example/help.html"},
        {"https://a.example/", "", "https://a.example/"},
    };
    // The cases show that a slash is added when neither side has one and removed when both do. An
    // empty second part keeps the base unchanged.
    for (const auto &c : cases)
        EXPECT_EQ(JoinUrlParts(c[0], c[1]), QString::fromLatin1(c[2])) << c[0] << " + " << c[1];
    const QString help = GetHelpLink(true);
    EXPECT_TRUE(help.endsWith("/help.html?ot=qbk")) << help.toStdString();
    EXPECT_FALSE(help.contains(".example//"));
    EXPECT_TRUE(GetHelpLink2(false).endsWith("/howto.html"));
    // With the second argument true, "?ot=qbk" is appended to the same site address.
    EXPECT_EQ(GetSiteLink(false, true), GetSiteLink(false, false) + "?ot=qbk");
    // Text 50 is empty in the built-in English table: the bare site address.
    EXPECT_EQ(GetSiteLink(true, false), GetSiteLink(false, false));
    FreeLang();
}

// The server address comes only from the two registry settings, so it is empty until they are
// written.
TEST(WebLinks, ServerAddressIsEmptyUntilSetAndEapihhChoosesTheForm) {
    EXPECT_TRUE(GetServerBase().isEmpty());
    {
        platform::TRegistry reg;
        // The registry object goes out of scope before GetServerBase reads the two values back.
        ASSERT_TRUE(reg.OpenKey(RegistryAbsoluteKey("Misc"), true));
        reg.WriteString(kServerAddressSetting, "http://127.0.0.1:1/new");
        reg.WriteString(kServerAddressOldSetting, "http://127.0.0.1:1/old");
    }
    // The first argument and the flag decide which of the two stored addresses is returned. With
    // no arguments, the new address is returned.
    EXPECT_EQ(GetServerBase(1, true), QStringLiteral("http://127.0.0.1:1/old"));
    EXPECT_EQ(GetServerBase(2, false), QStringLiteral("http://127.0.0.1:1/new"));
    EXPECT_EQ(GetServerBase(3, true), QStringLiteral("http://127.0.0.1:1/new"));
    EXPECT_EQ(GetServerBase(0, false), QStringLiteral("http://127.0.0.1:1/old"));
    EXPECT_EQ(GetServerBase(), QStringLiteral("http://127.0.0.1:1/new"));
}

} // namespace
