// The debug page's 64-bit calculator (exact lines, as a table) and the debug switches on the
// real window.
#include "MainWindowHarness.h"

#include "mainwindow/MainCache.h"
#include "mainwindow/FormParts.h"
#include "mainwindow/MainDebug.h"
#include "scan/Crashfiles.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using qbtest::MainWindowHarness;

namespace {
// Heading of the calculator: "Hex" after 11 spaces, then 40 spaces to "Bin" and 37 to "BitSet";
// kRule is 102 dashes.
const QString kHeading = QStringLiteral("           Hex") + QString(40, ' ') + "Bin" + QString(37, ' ') + "BitSet";
const QString kRule(102, '-');
// Left-pads with zeros to 64 digits: Bin("1111") is 60 zeros then 1111.
QString Bin(const QString &ones, int width = 64) {
    return ones.rightJustified(width, '0');
}
} // namespace

// Each line is label, 16 hex digits, tab, 64 binary digits, tab and the count of set bits; A and B
// keep the case they were typed in while the result is upper case, e.g. ff XOR f = F0 with 4 bits.
TEST(DebugBitCalculator, LinesAreExact) {
    const struct {
        QString a, b;
        bool isXor;
        QStringList lines;
    } cases[] = {
        {"ff", "0x0f", true,
         {kHeading, "A:   00000000000000ff\t" + Bin("11111111") + "\t8",
          "B:   000000000000000f\t" + Bin("1111") + "\t4", kRule,
          "XOR :00000000000000F0\t" + Bin("11110000") + "\t4"}},
        {QString(16, 'F'), "1", false,
         {kHeading, "A:   FFFFFFFFFFFFFFFF\t" + QString(64, '1') + "\t64",
          "B:   0000000000000001\t" + Bin("0001") + "\t1", kRule,
          "AND :0000000000000001\t" + Bin("1") + "\t1"}},
        // Seventeen typed digits whose first is 0 convert; the first sixteen are shown.
        {"0123456789abcdef0", "0", true,
         {kHeading, "A:   0123456789abcdef\t" + Bin("0000000100100011010001010110011110001001101010111100110111101111") + "\t32",
          "B:   0000000000000000\t" + Bin("0000") + "\t0", kRule,
          "XOR :123456789ABCDEF0\t" + Bin("1001000110100010101100111100010011010101111001101111011110000") + "\t32"}},
    };
    // Lines must match exactly; on failure the whole output is printed for comparison.
    for (const auto &c : cases) {
        QStringList lines;
        QString error;
        ASSERT_TRUE(DebugBitLines(c.a, c.b, c.isXor, lines, error)) << c.a.toStdString();
        EXPECT_EQ(lines, c.lines) << c.a.toStdString() << "\n" << lines.join('\n').toStdString();
    }
}

// Refused: empty, a bare "0x", the upper-case "0X" prefix, a sign, a space, non-hex digits and
// seventeen digits not starting with 0.
TEST(DebugBitCalculator, RefusesWhatIsNotA64BitHexNumber) {
    for (const QString &bad : {QString(), QStringLiteral("0x"), QStringLiteral("0X1f"), QStringLiteral("-1"),
                               QStringLiteral("1 2"), QStringLiteral("zz"), QString(17, '1')}) {
        // A refusal must fill error and leave the output list as it was.
        QStringList lines{"untouched"};
        QString error;
        EXPECT_FALSE(DebugBitLines("1", bad, true, lines, error)) << bad.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(lines, QStringList{"untouched"});
    }
}

// The same input as the first table case, through the widgets, must give the same result line in
// the memo.
TEST(MainDebugGui, CalculatorAndSwitchesOnTheWindow) {
    MainWindowHarness h;
    TfMain &w = h.W();
    w.Ctl<QLineEdit>("leDebugNumberA")->setText("ff");
    w.Ctl<QLineEdit>("leDebugNumberB")->setText("0x0f");
    w.Ctl<QPushButton>("bDebugXOR")->click();
    const QStringList lines = w.Ctl<QPlainTextEdit>("mDebugDivers")->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[4], "XOR :00000000000000F0\t" + Bin("11110000") + "\t4");
    // An empty B: an error box, the memo unchanged.
    std::vector<int> kinds;
    // The seam is cleared before the checks, so a failing expectation cannot leave it set for
    // later tests.
    MainMsgSeam() = [&](const QString &, int kind) { kinds.push_back(kind); return 1; };
    w.Ctl<QLineEdit>("leDebugNumberB")->clear();
    w.Ctl<QPushButton>("bDebugAND")->click();
    MainMsgSeam() = nullptr;
    EXPECT_EQ(kinds, std::vector<int>{1});
    EXPECT_EQ(w.Ctl<QPlainTextEdit>("mDebugDivers")->toPlainText().split('\n'), lines);

    // Ticking debug mode turns crash mode on as well; crash mode is then ticked by hand to show
    // that unticking debug clears it.
    auto *debug = w.Ctl<QCheckBox>("cbDebugMode");
    debug->setChecked(true);
    EXPECT_TRUE(w.DebugMode);
    ASSERT_TRUE(gCrashFiles);
    EXPECT_TRUE(gCrashFiles->CrashMode());
    w.Ctl<QCheckBox>("cbCrashMode")->setChecked(true);
    debug->setChecked(false);
    EXPECT_FALSE(w.DebugMode);
    EXPECT_FALSE(gCrashFiles->CrashMode()) << "leaving debug mode also leaves crash mode";
}

// Hidden at start, shown by ticking debug mode, hidden by its own button while debug is still on,
// and after that following each tick and untick.
TEST(MainDebugGui, TheDebugPageShowsWhileDebugModeIsOn) {
    MainWindowHarness h;
    TfMain &w = h.W();
    w.show();
    TPageControl *pages = w.PageControl("pcMain");
    ASSERT_TRUE(pages);
    const int debugTab = pages->indexOf(w.Ctl("tsDebug"));
    ASSERT_GE(debugTab, 0);
    auto shown = [&] { return pages->isTabVisible(debugTab); };
    EXPECT_FALSE(shown()) << "hidden at the start";
    // Configuration > Advanced > Debug mode, ticked and unticked by the user.
    auto *debug = w.Ctl<QCheckBox>("cbDebugMode");
    debug->click();
    EXPECT_TRUE(shown());
    pages->setCurrentIndex(debugTab);
    EXPECT_EQ(pages->currentWidget(), w.Ctl("tsDebug"));
    w.Ctl<QPushButton>("bHide_tsDebug")->click();
    EXPECT_FALSE(shown()) << "its own button hides it";
    debug->click();
    EXPECT_FALSE(shown());
    debug->click();
    EXPECT_TRUE(shown());
    debug->click();
    EXPECT_FALSE(shown());
}
