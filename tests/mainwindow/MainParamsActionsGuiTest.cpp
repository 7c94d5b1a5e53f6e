// Actions of the parameters pages on the real window: options that invalidate the signature
// cache ask only on a real change by the user and are undone on No; the default-parameters
// button; hiding the ribbon from its menu.
#include "MainWindowHarness.h"

#include "mainwindow/MainCache.h"
#include "mainwindow/MainParams.h"
#include "scan/Scan.h"
#include "scan/ScanList.h"
#include "scan/pools/ScanGroup.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

using qbtest::MainWindowHarness;

namespace {

// Answers questions from a script (6 Yes, 7 No) and counts them.
struct ScriptedAnswers {
    // Answers are taken from the front; once the script is empty every further question is
    // answered 7 (No).
    std::deque<int> answers;
    int questions = 0;
    ScriptedAnswers() {
        // Messages of any kind but 3 are answered 1 and not counted.
        MainMsgSeam() = [this](const QString &, int kind) {
            if (kind != 3) return 1;
            ++questions;
            if (answers.empty()) return 7;
            const int a = answers.front();
            answers.pop_front();
            return a;
        };
    }
    // Removing the seam here keeps it from calling into a destroyed object, so the script lives
    // exactly as long as its scope.
    ~ScriptedAnswers() { MainMsgSeam() = nullptr; }
};

void Type(QLineEdit *e, const QString &text) {
    e->setText(text);
    // setText alone does not emit textEdited. Emitting it as well is what makes this a user edit,
    // unlike the plain setText at the end of the first test.
    emit e->textEdited(text);
}

} // namespace

TEST(MainParamsActionsGui, ImageMarginAsksOnEachRealChangeAndNoRestores) {
    MainWindowHarness h;
    auto *margin = h.W().Ctl<QLineEdit>("leImageMargin100Value");
    ASSERT_EQ(margin->text(), "0");
    ScriptedAnswers script;
    // Yes for the first question and No for the second; the third finds the script empty and gets
    // No.
    script.answers = {6, 7};
    Type(margin, "9"); // asked, Yes
    EXPECT_EQ(margin->text(), "9");
    Type(margin, "99"); // shown as 25, asked, No: back to 9
    EXPECT_EQ(script.questions, 2);
    EXPECT_EQ(margin->text(), "9");
    Type(margin, ""); // 0 differs from 9: asked, No (script empty)
    EXPECT_EQ(margin->text(), "9");
    EXPECT_EQ(script.questions, 3);
    Type(margin, "09"); // the same number: nothing asked
    EXPECT_EQ(script.questions, 3);
    margin->setText("12"); // set by the program: nothing asked
    EXPECT_EQ(script.questions, 3);
}

TEST(MainParamsActionsGui, SpeedBoxAndListsAskOnlyOnARealToggle) {
    MainWindowHarness h;
    ScriptedAnswers script;
    auto *speed = h.W().Ctl<QCheckBox>("cbSpeedVsAccuracyImgAlt");
    // The test does not rely on the box's default state and works from whichever state it has.
    const bool before = speed->isChecked();
    speed->setChecked(!before); // by the program (a restore): no question
    speed->setChecked(before);
    EXPECT_EQ(script.questions, 0);
    speed->click(); // the user: asked, No puts it back
    EXPECT_EQ(script.questions, 1);
    EXPECT_EQ(speed->isChecked(), before);
    script.answers = {6};
    speed->click();
    EXPECT_EQ(script.questions, 2);
    EXPECT_EQ(speed->isChecked(), !before);

    auto *video = h.W().Ctl<QComboBox>("cmbVideoAnalysisMode");
    ASSERT_EQ(video->currentIndex(), 0);
    // Choosing the current mode again asks nothing.
    emit video->activated(0); // the same mode again
    EXPECT_EQ(script.questions, 2);
    // Setting the index by program asks nothing; the question comes with activated.
    video->setCurrentIndex(1);
    emit video->activated(1); // No
    EXPECT_EQ(script.questions, 3);
    // The No answer put the mode back to 0.
    EXPECT_EQ(video->currentIndex(), 0);
}

TEST(MainParamsActionsGui, CacheOptionsAreRefusedWhileAScanRuns) {
    MainWindowHarness h;
    TfMain &w = h.W();
    // A scan in the window's own list, marked running, makes CountBusyScans report 1.
    TScan *scan = w.ScanList()->AddScan(
        nullptr, std::make_unique<TScan>(nullptr, w.Receiver(), TScanParams(), TScanCriteria(),
                                         QStringList{h.dir.path()}, false,
                                         std::vector<std::vector<TShareDesc>>{}));
    scan->Status = gpsRun;
    ASSERT_EQ(w.ScanList()->CountBusyScans(), 1);
    QStringList shown;
    // Every message is recorded and answered 6 (Yes), so the options staying unchanged shows the
    // refusal does not depend on the answer.
    MainMsgSeam() = [&](const QString &text, int) {
        shown << text;
        return 6;
    };
    auto *speed = w.Ctl<QCheckBox>("cbSpeedVsAccuracyImgAlt");
    const bool before = speed->isChecked();
    speed->click();
    EXPECT_EQ(speed->isChecked(), before) << "the cache stays, so the option does too";
    auto *margin = w.Ctl<QLineEdit>("leImageMargin100Value");
    Type(margin, "7");
    EXPECT_EQ(margin->text(), "0");
    // Each of the two refusals shows the same text, two language strings separated by a blank
    // line, and no question.
    EXPECT_EQ(shown, QStringList(2, GetLangString(11498) + "\r\n\r\n" + GetLangString(11499)))
        << "refused without the question";
    MainMsgSeam() = nullptr;
    // Left running, the scan would still count as busy when the harness is torn down.
    scan->Status = gpsEnded;
}

TEST(MainParamsActionsGui, DefaultParametersOnlyOnYesAndRibbonMenu) {
    MainWindowHarness h;
    TfMain &w = h.W();
    auto *hints = w.Ctl<QCheckBox>("cbShowHint");
    // Both values are moved away from their defaults (hints on, 100) so the reset can be seen.
    hints->setChecked(false);
    w.Ctl<QLineEdit>("leArchivesSizeMax")->setText("250");
    {
        // An empty script, so the one question is answered No.
        ScriptedAnswers no;
        w.Ctl<QPushButton>("bParamsDefault")->click();
        EXPECT_EQ(no.questions, 1);
        EXPECT_FALSE(hints->isChecked()) << "No changes nothing";
        EXPECT_EQ(w.Ctl<QLineEdit>("leArchivesSizeMax")->text(), "250");
    }
    {
        ScriptedAnswers yes;
        yes.answers = {6};
        w.Ctl<QPushButton>("bParamsDefault")->click();
        EXPECT_TRUE(hints->isChecked());
        EXPECT_EQ(w.Ctl<QLineEdit>("leArchivesSizeMax")->text(), "100");
        // The expert-parameters box is off after the reset.
        EXPECT_FALSE(w.Ctl<QCheckBox>("cbShowParamsExpert")->isChecked());
    }
    auto *ribbonBox = w.Ctl<QCheckBox>("cbRibbonVisible");
    ASSERT_TRUE(ribbonBox->isChecked());
    // The menu item also unchecks cbRibbonVisible, besides hiding pRibbon.
    w.MenuItem("miHideRibbon")->trigger();
    EXPECT_FALSE(ribbonBox->isChecked()) << "the choice is kept in the box, so it is saved";
    EXPECT_TRUE(w.Ctl("pRibbon")->isHidden());
}
