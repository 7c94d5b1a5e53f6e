// Sleep after a long scan with a fake power backend and a fast count-down: the rule that opens
// the dialog, the count-down to one sleep call, and no call on cancel. Nothing here ever reaches
// the machine's power management.
#include "mainwindow/SleepMode.h"

#include "platform/Power.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <vector>

using namespace sleepmode;

namespace {

class FakePower : public platform::TPowerBackend {
public:
    explicit FakePower(std::vector<int> *calls) : calls_(calls) {}
    void Act(platform::TPowerAction action) override { calls_->push_back(int(action)); }

private:
    std::vector<int> *calls_;
};

// Installs the fake for the test's life and refuses to go on without it.
class SleepModeGui : public ::testing::Test {
protected:
    void SetUp() override { platform::SetPowerBackend(std::make_unique<FakePower>(&calls)); }
    void TearDown() override { platform::SetPowerBackend(std::make_unique<FakePower>(&late)); }
    std::vector<int> calls, late;
};

TEST(SleepModeRule, OpensOnlyAfterTheLastScanEndedPastTheThreshold) {
    const int64_t start = 1000, min = 60000;
    struct Case {
        const char *threshold;
        int64_t start, now;
        int status;
        bool otherBusy;
        TSleepDecision want;
    } cases[] = {
        {"0", start, start + 100 * min, 7, false, TSleepDecision::NoDialog},  // off (default)
        {"", start, start + 100 * min, 7, false, TSleepDecision::NoDialog},   // empty: off
        {"10", start, start + 10 * min, 7, false, TSleepDecision::NoDialog},  // exactly: no
        {"10", start, start + 10 * min + 1, 7, false, TSleepDecision::Dialog},
        {"10", start, start + 50 * min, 5, false, TSleepDecision::NoDialog},  // stopped
        {"10", 0, start + 50 * min, 7, false, TSleepDecision::NoDialog},      // no start tick
        {"10", start, start + 50 * min, 7, true, TSleepDecision::Wait},       // another busy
        {"9999", start, start + 9999 * min + 1, 7, false, TSleepDecision::Dialog},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecideSleep({c.threshold, c.start, c.now, c.status, c.otherBusy}), c.want)
            << c.threshold << " " << c.now - c.start << " " << c.status;
    EXPECT_EQ(SleepMessage("In %0% s (%0%)", 42), "In 42 s (42)");
}

TEST_F(SleepModeGui, CountDownEndsInOneSleepCall) {
    QPointer<TfSleepMode> dialog = new TfSleepMode(nullptr, "Sleep in %0% seconds.", 2);
    dialog->show();
    EXPECT_EQ(dialog->lMessage->text(), "Sleep in 60 seconds.");
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    std::vector<int> seen;
    QObject::connect(dialog->tTimer, &QTimer::timeout, [&] {
        if (dialog) seen.push_back(dialog->Remaining());
    });
    ASSERT_TRUE(qbtest::PumpUntil([&] { return dialog.isNull(); }, std::chrono::seconds(20)));
    EXPECT_EQ(calls, std::vector<int>({platform::paSleep}));
    // 59 down to 1 shown, the sixtieth tick sleeps.
    ASSERT_GE(seen.size(), 59u);
    EXPECT_EQ(seen.front(), 59);
}

TEST_F(SleepModeGui, CancelOrCloseNeverSleeps) {
    for (bool viaCancel : {true, false}) {
        QPointer<TfSleepMode> dialog = new TfSleepMode(nullptr, "%0%", 2);
        dialog->show();
        qbtest::PumpUntil([&] { return dialog && dialog->Remaining() <= 30; });
        ASSERT_FALSE(dialog.isNull());
        if (viaCancel)
            dialog->bCancel->click();
        else
            dialog->close();
        qbtest::PumpUntil([&] { return dialog.isNull(); });
        EXPECT_TRUE(dialog.isNull());
        qbtest::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(calls.empty());
}

TEST(PowerActions, UnknownActionsDoNothing) {
    static std::vector<int> calls;
    platform::SetPowerBackend(std::make_unique<FakePower>(&calls));
    for (int action : {0, 4, -1, 3, 2, 1}) platform::ShutdownSystem(action);
    EXPECT_EQ(calls, std::vector<int>({3, 2, 1}));
    // The fake stays: nothing in this process may reach the real power management.
}

} // namespace

namespace {

TEST(ScanEndSound, PlaysOnlyWhileTheUserWorksElsewhereAndSoundsAreOn) {
    struct Case {
        bool active, noSounds, plays;
    } cases[] = {{true, false, false}, {false, false, true}, {false, true, false}, {true, true, false}};
    for (const Case &c : cases)
        EXPECT_EQ(ScanEndSoundWanted(c.active, c.noSounds), c.plays) << c.active << c.noSounds;
    EXPECT_TRUE(ScanEndSoundFile().endsWith("/ScanEnd.mp3"));
}

} // namespace
