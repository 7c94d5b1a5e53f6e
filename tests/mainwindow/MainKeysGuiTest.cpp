// The scan page's keyboard shortcuts: the key table without widgets, and on the real window the
// profile keys through a stand-in profile list, the page rule and the full-screen cycle of F11.
#include "MainWindowHarness.h"

#include "mainwindow/FormParts.h"
#include "mainwindow/MainCache.h"
#include "mainwindow/MainKeys.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QToolButton>

#include <gtest/gtest.h>

using qbtest::MainWindowHarness;

namespace {

// Modifier sets for the cases below. kKeypadCtrl is Ctrl on a numeric keypad digit, which must act
// like the same digit on the top row.
const Qt::KeyboardModifiers kNone = Qt::NoModifier, kCtrl = Qt::ControlModifier,
                            kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier,
                            kKeypadCtrl = Qt::ControlModifier | Qt::KeypadModifier, kAlt = Qt::AltModifier;

// A profiles menu of three entries; records what the shortcuts asked for.
struct StandInProfiles {
    // Three names, so only indices 0 to 2 load: Ctrl+2 loads names[2], "Music".
    QStringList names{"Profile 0", "Photos", "Music"};
    // Every index the shortcut passed, in order, including the ones out of range that fail to
    // load.
    std::vector<int> asked;
    // Name of the last profile that loaded; a failed load leaves it as it was.
    QString loaded;
    // Counts of Ctrl+P openings of the profiles dialog and Ctrl+U saves.
    int dialogs = 0, saves = 0;
    // Thread count of each scan start; the test expects F3 to pass 1 and F4 to pass 0.
    std::vector<int> starts;
    void Install() {
        MainHooks().LoadProfileByIndex = [this](TfMain &, int i) {
            asked.push_back(i);
            // An out-of-range index is still recorded in asked but returns false and leaves loaded
            // unchanged.
            if (i < 0 || i >= names.size()) return false;
            loaded = names[i];
            return true;
        };
        MainHooks().OpenProfilesDialog = [this](TfMain &) { ++dialogs; };
        MainHooks().SaveCheckedProfile = [this](TfMain &) { ++saves; };
        MainHooks().StartScanQuery = [this](TfMain &, int threads) { starts.push_back(threads); };
    }
};

void Key(TfMain &w, int key, Qt::KeyboardModifiers mods) {
    // Pressed and released on a control of the page, as a user with the focus anywhere in the
    // window.
    QWidget *target = w.Ctl("cbLang") ? w.Ctl("cbLang") : static_cast<QWidget *>(&w);
    // sendEvent delivers at once, so each shortcut's effect can be checked as soon as Key returns.
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(target, &release);
}

void ShowPage(TfMain &w, const char *page) {
    // Switches the pcMain page control to the named tab; the shortcuts look at which page is
    // current.
    w.PageControl("pcMain")->setCurrentWidget(w.Ctl(page));
}

} // namespace

// Tests MainKeyAction without widgets: Ctrl+Shift still loads a profile but Alt or no modifier
// does not, Delete needs Ctrl, F3 acts with no modifier, and off the scan page every key maps to
// None.
TEST(MainKeyTable, EachKeyActsOnlyWithItsModifiersAndOnTheScanPage) {
    const struct {
        bool scanPage;
        int key;
        Qt::KeyboardModifiers mods;
        eMainKeyAction action;
        int digit;
    } cases[] = {
        {true, Qt::Key_0, kCtrl, eMainKeyAction::LoadProfile, 0},
        {true, Qt::Key_9, kKeypadCtrl, eMainKeyAction::LoadProfile, 9},
        {true, Qt::Key_2, kCtrlShift, eMainKeyAction::LoadProfile, 2},
        {true, Qt::Key_2, kNone, eMainKeyAction::None, -1},
        {true, Qt::Key_2, kAlt, eMainKeyAction::None, -1},
        {true, Qt::Key_Delete, kNone, eMainKeyAction::None, -1},
        {true, Qt::Key_Delete, kCtrl, eMainKeyAction::ClearCaches, -1},
        {true, Qt::Key_P, kNone, eMainKeyAction::None, -1},
        {true, Qt::Key_P, kCtrl, eMainKeyAction::ProfilesDialog, -1},
        {true, Qt::Key_U, kCtrl, eMainKeyAction::SaveProfile, -1},
        {true, Qt::Key_F3, kNone, eMainKeyAction::StartOneThread, -1},
        {true, Qt::Key_F4, kCtrl, eMainKeyAction::Start, -1},
        {true, Qt::Key_F5, kAlt, eMainKeyAction::ReloadTree, -1},
        {true, Qt::Key_F11, kCtrlShift, eMainKeyAction::FullScreen, -1},
        {true, Qt::Key_A, kCtrl, eMainKeyAction::None, -1},
        {false, Qt::Key_2, kCtrl, eMainKeyAction::None, -1},
        {false, Qt::Key_F11, kNone, eMainKeyAction::None, -1},
        {false, Qt::Key_F4, kNone, eMainKeyAction::None, -1},
    };
    for (const auto &c : cases) {
        // Reset before each call; it is compared only on LoadProfile rows, so its value after
        // other actions is not checked.
        int digit = -1;
        // Compared as ints; the streamed key and page flag show which row failed.
        EXPECT_EQ(int(MainKeyAction(c.scanPage, c.key, c.mods, &digit)), int(c.action))
            << c.key << " scan page " << c.scanPage;
        if (c.action == eMainKeyAction::LoadProfile) {
            EXPECT_EQ(digit, c.digit);
        }
    }
}

TEST(MainKeysGui, CtrlDigitLoadsTheProfileAtThatPositionOfTheMenu) {
    StandInProfiles profiles;
    MainWindowHarness h(QStringLiteral("QBK Blue"), [&](MainWindowHarness &) { profiles.Install(); });
    TfMain &w = h.W();
    // The profile keys act only while the scan configuration page is current.
    ShowPage(w, "tsScanConfig");
    Key(w, Qt::Key_2, kCtrl);
    EXPECT_EQ(profiles.loaded, QStringLiteral("Music"));
    // Keypad Ctrl+0 reaches index 0, the same as the top-row 0.
    Key(w, Qt::Key_0, kKeypadCtrl);
    EXPECT_EQ(profiles.loaded, QStringLiteral("Profile 0"));
    Key(w, Qt::Key_5, kCtrl); // only three profiles
    EXPECT_EQ(profiles.loaded, QStringLiteral("Profile 0"));
    // A digit without Ctrl is never passed on, so asked keeps the three indices 2, 0 and 5.
    Key(w, Qt::Key_1, kNone);
    EXPECT_EQ(profiles.asked, (std::vector<int>{2, 0, 5}));
    Key(w, Qt::Key_P, kCtrl);
    Key(w, Qt::Key_U, kCtrl);
    Key(w, Qt::Key_F3, kNone);
    Key(w, Qt::Key_F4, kNone);
    EXPECT_EQ(profiles.dialogs, 1);
    EXPECT_EQ(profiles.saves, 1);
    // F3 started with 1 thread, then F4 with 0.
    EXPECT_EQ(profiles.starts, (std::vector<int>{1, 0}));

    // On the other two pages each key is sent with Ctrl, including Ctrl+F11, which cycles the
    // window on the scan page.
    for (const char *page : {"tsParams", "tsScanResult"}) {
        ShowPage(w, page);
        for (int key : {int(Qt::Key_1), int(Qt::Key_P), int(Qt::Key_U), int(Qt::Key_F4), int(Qt::Key_F11)})
            Key(w, key, kCtrl);
    }
    EXPECT_EQ(profiles.asked.size(), 3u) << "no shortcut acts outside the scan page";
    // One dialog, one save and two starts add up to 4, so none of the keys on the other pages
    // reached a hook.
    EXPECT_EQ(profiles.dialogs + profiles.saves + int(profiles.starts.size()), 4);
    EXPECT_FALSE(w.windowState().testFlag(Qt::WindowMaximized));
}

TEST(MainKeysGui, F11CyclesMaximizedFullScreenAndNormal) {
    MainWindowHarness h;
    TfMain &w = h.W();
    // Shown so that the isVisible checks below show the window stayed on screen through the state
    // changes.
    w.show();
    ShowPage(w, "tsScanConfig");
    QWidget *ribbon = w.Ctl("pRibbon");
    ASSERT_TRUE(ribbon);
    ASSERT_FALSE(w.windowState().testFlag(Qt::WindowMaximized));
    // From normal, F11 maximizes and hides the ribbon but keeps the frame.
    Key(w, Qt::Key_F11, kNone);
    EXPECT_TRUE(w.windowState().testFlag(Qt::WindowMaximized));
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(ribbon->isHidden());
    // From maximized, Ctrl+F11 is full screen: still maximized, now without a frame.
    Key(w, Qt::Key_F11, kCtrl);
    EXPECT_TRUE(w.windowState().testFlag(Qt::WindowMaximized));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(ribbon->isHidden());
    // Qt hides a widget whose window flags change, so this checks the window was shown again.
    EXPECT_TRUE(w.isVisible());
    // The next F11 returns to normal, with the frame and ribbon back.
    Key(w, Qt::Key_F11, kNone);
    EXPECT_FALSE(w.windowState().testFlag(Qt::WindowMaximized));
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(ribbon->isHidden());
    EXPECT_TRUE(w.isVisible());
}

TEST(MainKeysGui, CtrlDeleteClearsOnlyWhileTheButtonIsEnabledAndAsksFirst) {
    MainWindowHarness h;
    TfMain &w = h.W();
    ShowPage(w, "tsScanConfig");
    int questions = 0;
    // Only messages of kind 3 are counted as questions; each is answered 7 (No), so nothing is
    // cleared.
    MainMsgSeam() = [&](const QString &, int kind) {
        questions += kind == 3;
        return 7; // No
    };
    auto *button = w.Ctl<QToolButton>("bClearCacheAll");
    ASSERT_TRUE(button);
    // While the button is disabled, Ctrl+Delete does nothing and does not even ask.
    button->setEnabled(false); // a scan runs
    Key(w, Qt::Key_Delete, kCtrl);
    EXPECT_EQ(questions, 0);
    button->setEnabled(true);
    // Delete without Ctrl is ignored even with the button enabled.
    Key(w, Qt::Key_Delete, kNone);
    EXPECT_EQ(questions, 0);
    Key(w, Qt::Key_Delete, kCtrl);
    EXPECT_EQ(questions, 1) << "the user's similarity and black lists are not cleared unasked";
    // Cleared so later tests do not reach this lambda, which captures the local questions.
    MainMsgSeam() = nullptr;
}
