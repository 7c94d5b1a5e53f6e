// The meanings of the settings as pure rules, checked against worked examples and against the
// out-of-range values that must not crash or misbehave where they are used.
#include "settings/GlobalSettings.h"
#include "settings/SettingsRules.h"

#include <gtest/gtest.h>

// Each case is a file size and its expected gap on a curve whose first point is 52428800 bytes
// with a 10485760 gap and whose second is 1073741824 with 104857600. Sizes up to the first point
// get no gap, sizes past the second get its gap, and between them the gap grows with the size, as
// 60 MiB gives 11454464 and 200 MiB gives 25019392.
TEST(SettingsRules, SampleGapCurve) {
    struct Case {
        uint64_t size;
        uint64_t gap;
    };
    const Case cases[] = {
        {52428800, 0},               // the first point itself: no gap
        {52428801, 10485760},        // one byte more: the first point's gap
        {62914560, 11454464},        // the worked 60 MiB file
        {209715200, 25019392},       // 200 MiB
        {1073741824, 104857600},     // the second point
        {10737418240ull, 104857600}, // beyond: the second point's gap
        {1000, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SampleGap(c.size, 52428800, 10485760, 1073741824, 104857600), c.gap) << c.size;
    // Negative gap points count as 0; a negative first size never gaps; a reversed curve does not
    // divide by zero.
    EXPECT_EQ(SampleGap(62914560, 52428800, -5, 1073741824, -10), 0u);
    EXPECT_EQ(SampleGap(62914560, -1, 10485760, 1073741824, 104857600), 0u);
    // With both sizes at 1000, 62914560 lies past the second point, so the result is that point's
    // gap, 8192.
    EXPECT_EQ(SampleGap(62914560, 1000, 4096, 1000, 8192), 8192u);
    // A negative window length gives 0; a positive one comes back unchanged.
    EXPECT_EQ(SampleWindowLength(-4), 0u);
    EXPECT_EQ(SampleWindowLength(1048576), 1048576u);
    // Sampled comparison needs both a size strictly above the threshold and a nonzero switch:
    // exactly 52428800, or a switch of 0, gives false.
    EXPECT_TRUE(ComparedBySamples(52428801, 1, 52428800));
    EXPECT_FALSE(ComparedBySamples(52428800, 1, 52428800));
    EXPECT_FALSE(ComparedBySamples(52428801, 0, 52428800));
    // Hashes are reused only below the limit: 1048576 is not below 1048576, 1048575 is, and a
    // limit of 0 admits nothing.
    EXPECT_FALSE(ReuseHashesForSize(1048576, 1048576));
    EXPECT_TRUE(ReuseHashesForSize(1048575, 1048576));
    EXPECT_FALSE(ReuseHashesForSize(10, 0));
}

// Windows are (start, end) in milliseconds. Up to 95000 ms one window covers the whole video; past
// that every window is 95000 ms long, and the 140000 ms video's window ends 15000 ms before the
// end. From 494999 to 3600000 ms the first window stays at 305000 to 400000, and from 495000 ms a
// second window follows it, never starting before 400000.
TEST(SettingsRules, VideoSamplingWindows) {
    using W = std::vector<TVideoWindow>;
    struct Case {
        int64_t duration;
        W windows;
    };
    const Case cases[] = {
        {60000, {{0, 60000}}},
        {95000, {{0, 95000}}},
        {110000, {{15000, 110000}}},
        {110500, {{15000, 110500}}}, // start rounded down to a whole second under 120 s
        {140000, {{30000, 125000}}},
        {494999, {{305000, 400000}}},
        {495000, {{305000, 400000}, {400000, 495000}}},
        {500000, {{305000, 400000}, {400000, 495000}}},
        {600000, {{305000, 400000}, {475000, 570000}}},
        {3600000, {{305000, 400000}, {705000, 800000}}},
        {0, {{0, 0}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VideoSamplingWindows(c.duration, TVideoWindowSettings{}), c.windows)
            << c.duration;
    // Negative settings stay inside the video.
    TVideoWindowSettings odd;
    odd.S0ND = -5;
    odd.S0NME = -100;
    for (const TVideoWindow &w : VideoSamplingWindows(200000, odd)) {
        EXPECT_GE(w.Start, 0);
        EXPECT_LE(w.Start, w.End);
        EXPECT_LE(w.End, 200000);
    }
    // A zero argument still yields a frame spacing of 950, while the gap-fill spacing is 0 for
    // both 0 and -1.
    EXPECT_EQ(FrameSpacing(0), 950);
    EXPECT_EQ(GapFillSpacing(-1), 0);
    EXPECT_EQ(GapFillSpacing(0), 0);
    // 190 equals (95000 + 95000) / 1000, and a third argument of 0 or -1 leaves the same 190
    // entries.
    EXPECT_EQ(VideoPoolTableEntries(95000, 95000, 1000), 190);
    EXPECT_EQ(VideoPoolTableEntries(95000, 95000, 0), 190);
    EXPECT_EQ(VideoPoolTableEntries(95000, 95000, -1), 190);
}

TEST(SettingsRules, FitToScreenAndViewerCache) {
    // For 3000 by 2000 the height bound wins: 2000 scales to 1080, a factor of 0.54, so the width
    // becomes 1620. For 5000 by 2000 the width bound wins and the height comes out at 767.
    EXPECT_EQ(FitToScreen(QSize(3000, 2000), QSize(1920, 1080), 1), QSize(1620, 1080));
    EXPECT_EQ(FitToScreen(QSize(5000, 2000), QSize(1920, 1080), 1), QSize(1920, 767));
    // A third argument of 0 turns fitting off, a picture already inside the screen is not
    // enlarged, and a 0 by 0 screen leaves the size as it is.
    EXPECT_EQ(FitToScreen(QSize(5000, 2000), QSize(1920, 1080), 0), QSize(5000, 2000));
    EXPECT_EQ(FitToScreen(QSize(800, 600), QSize(1920, 1080), 1), QSize(800, 600));
    EXPECT_EQ(FitToScreen(QSize(800, 600), QSize(0, 0), 1), QSize(800, 600));

    // Each call takes pictures of 100, 200 and 300 pixels in turn and returns how many evictions a
    // count limit and a budget cause.
    const std::vector<uint64_t> three = {100, 200, 300};
    EXPECT_EQ(ViewerCacheEvictions(three, 0, 50000000), 3u);  // 0: emptied before each add
    EXPECT_EQ(ViewerCacheEvictions(three, -1, 50000000), 0u); // 4294967295: never by count
    EXPECT_EQ(ViewerCacheEvictions(three, 3, 50000000), 1u);
    EXPECT_EQ(ViewerCacheEvictions(three, 25, 1500), 2u); // 500-pixel budget: 300 left < 500
    EXPECT_EQ(ViewerCacheEvictions(three, 25, -3), 0u);   // a negative budget: the default
}

TEST(SettingsRules, ProbePlan) {
    const TProbeSettings d;
    struct Case {
        std::vector<int> prefixes;
        std::vector<TProbeNetworkPlan> plan; // prefix, threads, time-out
    };
    // Each case gives the prefixes of a run and the expected plan per network. The time-outs fit a
    // line from 250 ms at /16 to 400 ms at /24, 18.75 ms per prefix bit, so /20 gives 325 and /22
    // gives 362.5, kept as 362, while /30 stays at 400. A /24 beside a /22 gets 110 threads each,
    // and a /30 gets 2, its number of hosts.
    const Case cases[] = {
        {{24}, {{24, 127, 400}}}, {{16}, {{16, 500, 250}}},
        {{20}, {{20, 313, 325}}}, {{24, 22}, {{24, 110, 400}, {22, 110, 362}}},
        {{30}, {{30, 2, 400}}},
    };
    for (const Case &c : cases) {
        const std::vector<TProbeNetworkPlan> plan = ProbePlan(c.prefixes, d);
        ASSERT_EQ(plan.size(), c.plan.size());
        for (size_t i = 0; i < plan.size(); ++i) {
            EXPECT_EQ(plan[i].Prefix, c.plan[i].Prefix);
            EXPECT_EQ(plan[i].Threads, c.plan[i].Threads) << c.plan[i].Prefix;
            EXPECT_EQ(plan[i].TimeoutMs, c.plan[i].TimeoutMs) << c.plan[i].Prefix;
        }
    }
    // A /24 has 256 addresses; without the network and broadcast addresses 254 hosts remain.
    EXPECT_EQ(ProbeHostCount(24), 254);
    // Code 3 comes for a prefix of 31 or 8, 1 when the first flag is false, 2 when the second is
    // true, and 0 only for a /24 with the first flag set and the second clear.
    EXPECT_EQ(ProbeNetworkRejection(true, false, 31, d), 3);
    EXPECT_EQ(ProbeNetworkRejection(true, false, 8, d), 3);
    EXPECT_EQ(ProbeNetworkRejection(false, false, 24, d), 1);
    EXPECT_EQ(ProbeNetworkRejection(true, true, 24, d), 2);
    EXPECT_EQ(ProbeNetworkRejection(true, false, 24, d), 0);
    // Zero or negative thread and time-out settings still make at least one thread and wait 1 ms.
    TProbeSettings bad;
    bad.NumThMin = bad.NumThMax = 0;
    bad.TimeoutMin = bad.TimeoutMax = -5;
    const std::vector<TProbeNetworkPlan> plan = ProbePlan({24, 23, 22}, bad);
    for (const TProbeNetworkPlan &p : plan) {
        EXPECT_GE(p.Threads, 1);
        EXPECT_GE(p.TimeoutMs, 1);
    }
    // An elapsed time of -1 lets discovery start at once; otherwise more than 60 times 1000 ms
    // must have passed, so 60000 is too early and 60001 is due, and a false first flag blocks it.
    EXPECT_TRUE(DiscoveryMayStart(true, false, -1, 60));
    EXPECT_FALSE(DiscoveryMayStart(true, false, 60000, 60));
    EXPECT_TRUE(DiscoveryMayStart(true, false, 60001, 60));
    EXPECT_FALSE(DiscoveryMayStart(false, false, 60001, 60));
    // A negative period gives 0 ms, and a manual name gets two leading backslashes.
    EXPECT_EQ(DiscoveryPeriodMs(-3), 0);
    EXPECT_EQ(ManualHostName(QStringLiteral("nas")), QStringLiteral("\\\\nas"));
}

TEST(SettingsRules, TextNormalisation) {
    const QString text = QStringLiteral("\u00c9lan\r\nVITAL");
    // Mode 7 lowercases, drops the accent and turns the CR LF pair into one space; mode 4 only
    // lowercases; mode 0 returns the text unchanged.
    EXPECT_EQ(NormaliseText(text, 7), QStringLiteral("elan vital"));
    EXPECT_EQ(NormaliseText(text, 4), QStringLiteral("\u00e9lan\r\nvital"));
    EXPECT_EQ(NormaliseText(text, 0), text);
    // Mode 2 folds letters with strokes or marks to plain ones, such as Ł to L, Ø to O and dotless
    // ı to i, and keeps their case, while ß and æ, which are separate letters, stay.
    EXPECT_EQ(NormaliseText(QStringLiteral("\u0141\u00f3d\u017a \u00d8re \u0131\u00df\u00e6"), 2),
              QStringLiteral("Lodz Ore i\u00df\u00e6"));
}

TEST(SettingsRules, TipsScheduleAndLimits) {
    // Countdown: 1 shows at once and starts again at 10; 0 and -1 never count.
    EXPECT_EQ(TipEvent(1, true).Show, true);
    EXPECT_EQ(TipEvent(1, true).Value, 10);
    // Any other positive count steps down by one when the flag is set and stays put when it is
    // clear.
    EXPECT_EQ(TipEvent(7, true).Value, 6);
    EXPECT_EQ(TipEvent(7, false).Value, 7);
    EXPECT_EQ(TipEvent(0, true).Show, false);
    EXPECT_EQ(TipEvent(-1, true).Value, -1);

    // The five tip counters are global, and they are given a mix of off (-1), zero, small and
    // large values before each reset.
    GlobalSettings.TipOnStarting1 = -1;
    GlobalSettings.TipOn1stDoublon = 3;
    GlobalSettings.TipMinMaxPanels = 0;
    GlobalSettings.TipClicTabSearch = -1;
    GlobalSettings.TipMoveCell = 15;
    ResetTipsSettings(false);
    // With false, counters at -1 stay off, 3 drops to 1, 0 becomes 7 and 15 is kept.
    EXPECT_EQ(QList<int>({GlobalSettings.TipOnStarting1, GlobalSettings.TipOn1stDoublon,
                          GlobalSettings.TipMinMaxPanels, GlobalSettings.TipClicTabSearch,
                          GlobalSettings.TipMoveCell}),
              QList<int>({-1, 1, 7, -1, 15}));
    ResetTipsSettings(true);
    // With true the -1 counters restart too, the first at 1 and the tab-search one at 10.
    EXPECT_EQ(QList<int>({GlobalSettings.TipOnStarting1, GlobalSettings.TipOn1stDoublon,
                          GlobalSettings.TipMinMaxPanels, GlobalSettings.TipClicTabSearch,
                          GlobalSettings.TipMoveCell}),
              QList<int>({1, 1, 7, 10, 15}));

    // First start: no clean-up, next check 30 days on; a later start: due with the stored days.
    const uint32_t now = 1800000000u;
    TCacheCleanup first = CacheCleanupSchedule(0, now, 180);
    EXPECT_FALSE(first.Due);
    // 2592000 s is 30 times 86400.
    EXPECT_EQ(first.NextCheck, now + 2592000u);
    // A stored time one second before now is due: the 90 days are handed on and the next check
    // moves 2592000 s ahead.
    TCacheCleanup due = CacheCleanupSchedule(now - 1, now, 90);
    EXPECT_TRUE(due.Due);
    EXPECT_EQ(due.DaysHandedOn, 90);
    EXPECT_EQ(due.NextCheck, now + 2592000u);
    EXPECT_FALSE(CacheCleanupSchedule(now + 5, now, 90).Due); // clock set back

    // The choices run from 0 up to the second argument, so 0 gives only "0" and -1 gives none.
    EXPECT_EQ(ThreadCountChoices(8, 4), QStringList({"0", "1", "2", "3", "4"}));
    EXPECT_EQ(ThreadCountChoices(8, 0), QStringList({"0"}));
    EXPECT_TRUE(ThreadCountChoices(8, -1).isEmpty());
    // Both bounds are inclusive: 128 and 100000000 pass, and one byte outside either fails.
    EXPECT_TRUE(ImageFileSizeAccepted(128, 128, 100000000));
    EXPECT_TRUE(ImageFileSizeAccepted(100000000, 128, 100000000));
    EXPECT_FALSE(ImageFileSizeAccepted(127, 128, 100000000));
    EXPECT_FALSE(ImageFileSizeAccepted(100000001, 128, 100000000));
    // With both bounds at 0, even a file of 2^40 bytes is accepted.
    EXPECT_TRUE(PortableFileSizeAccepted(uint64_t(1) << 40, 0, 0));
    // Neither a 30 by 20 picture nor an 8000 by 7000 one, 56000000 pixels against the 50000000
    // given, is analysed.
    EXPECT_FALSE(ImageDimensionsAnalysed(30, 20, 8, 50000000));
    EXPECT_FALSE(ImageDimensionsAnalysed(8000, 7000, 8, 50000000));
    EXPECT_FALSE(
        ImageDimensionsAnalysed(70000, 70000, 8, 50000000)); // the product overflows 32 bits
    // A -1 second argument keeps the stored left of 10 while 5 replaces the top of 20; the width
    // and height come out 14 and 7 above the 1000 and 700 given.
    const TStartGeometry g = MainWindowStartGeometry({10, 20, 800, 600}, -1, 5, 1000, 700);
    EXPECT_EQ(g.Left, 10);
    EXPECT_EQ(g.Top, 5);
    EXPECT_EQ(g.Width, 1014);
    EXPECT_EQ(g.Height, 707);
    // A second argument of 2 is not yet due with a last check of 0; 3 is due, and so it stays when
    // the last check lies in the future.
    EXPECT_FALSE(UpdateCheckDue(true, 2, now, 0));
    EXPECT_TRUE(UpdateCheckDue(true, 3, now, 0));
    EXPECT_TRUE(UpdateCheckDue(true, 3, now, now + 100)); // clock set back
    // An empty text falls back to '_'; otherwise its first character is used.
    EXPECT_EQ(ReplacementChar(QString()), QLatin1Char('_'));
    EXPECT_EQ(ReplacementChar(QStringLiteral("\u2013x")), QChar(0x2013));

    // The internal player's length test in 64 bits: a 384 kHz stream still stops at 15 s.
    EXPECT_TRUE(PlayerExtractComplete(384000ull * 15, 384000, 15000));
    // One sample short of 384000 times 15 is not yet complete.
    EXPECT_FALSE(PlayerExtractComplete(384000ull * 15 - 1, 384000, 15000));
    // One byte over 5242880 counts as too large.
    EXPECT_TRUE(PlayerCacheFileTooLarge(5242881, 5242880));
}

TEST(SettingsRules, EnableSwitchesAndStripe) {
    // Only the exact value 1638 turns the mode on; its neighbours, 267 and 0 do not.
    EXPECT_TRUE(DeveloperModeOn(1638));
    for (int v : {267, 1637, 1639, 0}) EXPECT_FALSE(DeveloperModeOn(v)) << v;
    // 0, 4, 5 and -1 all give Xxh3, while 1 and 3 pick the other two algorithms.
    for (int v : {0, 4, 5, -1}) EXPECT_EQ(HashAlgoChoice(v), eHashAlgo::Xxh3) << v;
    EXPECT_EQ(HashAlgoChoice(1), eHashAlgo::Crc32);
    EXPECT_EQ(HashAlgoChoice(3), eHashAlgo::Murmur3);
    // 0, 1 and 4 never save, 3 saves whatever the flag, and 2 saves only when the flag is set.
    for (int v : {0, 1, 4}) EXPECT_FALSE(ThumbCacheSaves(v, true)) << v;
    EXPECT_TRUE(ThumbCacheSaves(3, false));
    EXPECT_TRUE(ThumbCacheSaves(2, true));
    EXPECT_FALSE(ThumbCacheSaves(2, false));
    EXPECT_EQ(WorkerPriority(3), 3);
    // A value of 200 falls back to priority 1.
    EXPECT_EQ(WorkerPriority(200), 1);

    // Window 0 of a two-window video holds at most VideoStripeNum / 2 frames.
    TStripeCandidate f;
    f.hasWindow1 = true;
    f.frameMs = 400000;
    f.lastTakenMs = 300000;
    f.subHash = 0xFFFFFFFF;
    // With three frames already in window 0 the candidate is refused; with two it still fits.
    EXPECT_FALSE(StripeAdmits(f, {0x0, 0x1, 0x3}, 6, 12));
    EXPECT_TRUE(StripeAdmits(f, {0x0, 0x1}, 6, 12));
    f.frameMs = 305000; // under 10 s after the last frame taken
    EXPECT_FALSE(StripeAdmits(f, {0x0}, 6, 12));
    f.hasWindow1 = false;
    f.subHash = 0xFFF; // 12 bits from 0: not more than 12
    EXPECT_FALSE(StripeAdmits(f, {0x0}, 6, 12));
    // 0x1FFF differs from 0 in 13 bits, more than 12, so the frame is admitted.
    f.subHash = 0x1FFF;
    EXPECT_TRUE(StripeAdmits(f, {0x0}, 6, 12));
    EXPECT_EQ(StripeFrameHeight(0), 60);
    // 75 percent of the width 100 is 75, wider than the height 60, so it is used; at 100 percent
    // the width stays 100.
    EXPECT_EQ(StripeDisplayWidth(100, 60, 75), 75);
    EXPECT_EQ(StripeDisplayWidth(100, 60, 100), 100);
    EXPECT_EQ(StripeDisplayWidth(50, 60, 75), 50); // 37.5 is not wider than its height
}

TEST(SettingsRules, CellHintTiming) {
    // TimerOn is 1200 ms and TimerOff 8000 ms; moving to another cell and then over the picture
    // arms the first wait.
    TCellHintState hint(1200, 8000);
    hint.MouseToOtherCell();
    hint.MouseOverPicture(true);
    EXPECT_EQ(hint.State(), TCellHintState::Waiting);
    EXPECT_EQ(hint.TimerInterval(), 1200);
    hint.MouseOverPicture(true); // waiting: nothing changes
    // The first firing with 0 shows the hint and rearms the timer with TimerOff.
    hint.TimerFired(0);
    EXPECT_TRUE(hint.HintVisible());
    EXPECT_EQ(hint.TimerInterval(), 8000);
    hint.MouseOverPicture(true); // shown: restarted with TimerOff
    EXPECT_EQ(hint.State(), TCellHintState::Shown);
    // The second firing hides the hint and stops the timer.
    hint.TimerFired(0);
    EXPECT_EQ(hint.State(), TCellHintState::Expired);
    EXPECT_FALSE(hint.HintVisible());
    EXPECT_FALSE(hint.TimerActive());

    // A deleted item shows nothing; TimerOn 0 never fires; TimerOff 0 keeps the hint up.
    TCellHintState deleted(1200, 8000);
    deleted.MouseOverPicture(true);
    // A firing with 3 instead of 0 leaves the hint hidden.
    deleted.TimerFired(3);
    EXPECT_FALSE(deleted.HintVisible());
    TCellHintState never(0, 8000);
    never.MouseOverPicture(true);
    EXPECT_FALSE(never.TimerActive());
    TCellHintState stays(1200, 0);
    stays.MouseOverPicture(true);
    stays.TimerFired(0);
    EXPECT_TRUE(stays.HintVisible());
    EXPECT_FALSE(stays.TimerActive());
    // With TimerOff 0, only moving the mouse elsewhere hides the hint.
    stays.MouseElsewhere();
    EXPECT_FALSE(stays.HintVisible());
}

TEST(SettingsRules, ManualHostNamesAreSortedWithoutCaseDuplicates) {
    THostNameList list;
    // Names compare without case: the lower-case nas duplicates NAS and is dropped, the first
    // spelling is kept, and the items are sorted.
    list.SetText(QStringLiteral("\\\\NAS\r\n\\\\alpha\r\n\\\\nas"));
    EXPECT_EQ(list.Items(), QStringList({"\\\\alpha", "\\\\NAS"}));
    // The text ends each item with CR LF, and an empty text gives an empty list.
    EXPECT_EQ(list.Text(), QStringLiteral("\\\\alpha\r\n\\\\NAS\r\n"));
    // Add refuses an entry that differs only in case, and Remove matches without regard to case.
    EXPECT_FALSE(list.Add(QStringLiteral("\\\\nas")));
    EXPECT_TRUE(list.Add(QStringLiteral("\\\\beta")));
    EXPECT_TRUE(list.Remove(QStringLiteral("\\\\ALPHA")));
    EXPECT_EQ(list.Items(), QStringList({"\\\\beta", "\\\\NAS"}));
    list.SetText(QString());
    EXPECT_EQ(list.Text(), QString());
}
