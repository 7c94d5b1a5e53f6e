// Tips of the main window: their counters in the settings, the show-hints switch and the
// dialog's "do not show again".
#include "MainWindowHarness.h"

#include "mainwindow/MainMessages.h"
#include "mainwindow/MainTips.h"

#include <QCheckBox>

#include <gtest/gtest.h>

using qbtest::MainWindowHarness;

namespace {

struct TipRecorder {
    std::vector<int> shown;
    int32_t answer = 10; // what the dialog leaves in the counter (-1: hidden for good)
    TipRecorder() {
        TipDialogSeam() = [this](const QString &text, int32_t *counter, QCheckBox *, int picture) {
            EXPECT_FALSE(text.isEmpty());
            EXPECT_EQ(*counter, 10);
            shown.push_back(picture);
            *counter = answer;
        };
    }
    ~TipRecorder() { TipDialogSeam() = nullptr; }
};

std::unique_ptr<MainWindowHarness> Window() {
    return std::make_unique<MainWindowHarness>(QStringLiteral("QBK Blue"),
                                               [](MainWindowHarness &) { InstallTipHooks(); });
}

} // namespace

TEST(MainTipsGui, FirstGroupsShowTipOneOnceAndItsCounterBecomesTen) {
    auto h = Window();
    ResetTipsSettings(true);
    TipRecorder tips;
    // What a result grid posts when it receives its first groups.
    MainHooks().ShowTip(h->W(), 1);
    EXPECT_EQ(tips.shown, std::vector<int>{1});
    EXPECT_EQ(GlobalSettings.TipOn1stDoublon.load(), 10);
    for (int i = 0; i < 9; ++i) MainHooks().ShowTip(h->W(), 1);
    EXPECT_EQ(tips.shown.size(), 1u);
    MainHooks().ShowTip(h->W(), 1); // the tenth next request
    EXPECT_EQ(tips.shown.size(), 2u);
}

TEST(MainTipsGui, CountersDecideAndHintsOffStopsEveryTip) {
    auto h = Window();
    ResetTipsSettings(true);
    TipRecorder tips;
    // Ended scans request tips 2, 4 and 5: the 7th, 10th and 15th show them.
    for (int scan = 1; scan <= 15; ++scan)
        for (int tip : {2, 4, 5}) MainHooks().ShowTip(h->W(), tip);
    EXPECT_EQ(tips.shown, (std::vector<int>{2, 4, 5}));
    // Numbers without a tip show nothing.
    for (int tip : {3, 6, -1, 99}) EXPECT_FALSE(OnShowTip(h->W(), tip));
    // Hidden for good from the dialog.
    GlobalSettings.TipOnStarting1 = 1;
    tips.answer = -1;
    EXPECT_TRUE(OnShowTip(h->W(), 0));
    EXPECT_EQ(GlobalSettings.TipOnStarting1.load(), -1);
    EXPECT_FALSE(OnShowTip(h->W(), 0));
    EXPECT_EQ(GlobalSettings.TipOnStarting1.load(), -1);
    // A counter of 0 never shows and does not change.
    GlobalSettings.TipMoveCell = 0;
    EXPECT_FALSE(OnShowTip(h->W(), 5));
    EXPECT_EQ(GlobalSettings.TipMoveCell.load(), 0);
    // Hints off: requests leave the counters alone.
    h->W().Ctl<QCheckBox>("cbShowHint")->setChecked(false);
    GlobalSettings.TipOn1stDoublon = 1;
    EXPECT_FALSE(OnShowTip(h->W(), 1));
    EXPECT_EQ(GlobalSettings.TipOn1stDoublon.load(), 1);
    EXPECT_EQ(tips.shown.size(), 4u);
}
