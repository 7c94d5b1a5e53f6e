// The tip dialog: which boxes show, the layout rules, what closing does to the caller's counter
// and check box, and which links are opened.
#include "ui/Bbcode2richedit.h"
#include "ui/Tip.h"
#include "ui/UiTexts.h"
#include "ui/theme/Theme.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>

#include <cmath>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

template <typename T>
T *Child(QWidget &form, const char *name) {
    T *child = form.findChild<T *>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

TEST(TipGuiTest, BoxesFollowTheCallersOptions) {
    TfTip plain(nullptr, -1, nullptr, nullptr, "Tip");
    EXPECT_FALSE(Child<QCheckBox>(plain, "cbDoNotShowThisTipAgain")->isVisibleTo(&plain));
    EXPECT_FALSE(Child<QCheckBox>(plain, "cbShowDoNotShowAnyHintAgain")->isVisibleTo(&plain));
    int32_t counter = 3;
    TfTip counted(nullptr, -1, nullptr, &counter, "Tip");
    EXPECT_TRUE(Child<QCheckBox>(counted, "cbDoNotShowThisTipAgain")->isVisibleTo(&counted));
    EXPECT_FALSE(Child<QCheckBox>(counted, "cbShowDoNotShowAnyHintAgain")->isVisibleTo(&counted));
    EXPECT_EQ(Child<QCheckBox>(counted, "cbDoNotShowThisTipAgain")->text(), "Hide the tooltips");
    EXPECT_EQ(counted.windowTitle(), "Tips");
}

// The layout is read only after show(), because the sizes asserted here are set when the dialog is
// first shown. With no picture the text is 686 - 16 - 15 = 655 pixels wide.
TEST(TipGuiTest, FirstShowingLaysTheTextOut) {
    TfTip tip(nullptr, -1, nullptr, nullptr, "[b]Short[/b] tip.");
    tip.show();
    auto *text = Child<QTextBrowser>(tip, "reMsg");
    auto *top = Child<QWidget>(tip, "pTop");
    EXPECT_EQ(text->width(), 686 - 16 - 15); // no picture: up to 15 pixels from the right edge
    EXPECT_EQ(top->height(), 232);           // a short text never shrinks it
    // The text is centred vertically in the 232-pixel panel with integer division: a text 101
    // pixels high gives y = (232 - 101) / 2 = 65.
    EXPECT_EQ(text->y(), (232 - text->height()) / 2);
    // The BBCode converter puts a newline before the text, and the bold tags leave no trace in the
    // plain text.
    EXPECT_EQ(text->toPlainText(), "\nShort tip.");

    // A picture index of 4 shows the picture and narrows the text to 454 - 16 - 15 = 423 pixels.
    // Then R = 439, and the picture is centred in what is left: int((686 - 439 - 210) * 0.5) + 439
    // = int(18.5) + 439 = 457.
    TfTip pictured(nullptr, 4, nullptr, nullptr, "With a picture.");
    pictured.show();
    auto *picture = Child<QLabel>(pictured, "imTip");
    EXPECT_TRUE(picture->isVisible());
    EXPECT_EQ(Child<QTextBrowser>(pictured, "reMsg")->width(), 454 - 16 - 15);
    const int R = 16 + Child<QTextBrowser>(pictured, "reMsg")->width();
    EXPECT_EQ(picture->x(), int((686 - R - 210) * 0.5) + R);

    QStringList lines;
    for (int i = 0; i < 30; ++i) lines << QString("Line %1 of a long tip").arg(i);
    TfTip tall(nullptr, -1, nullptr, nullptr, lines.join('\n'));
    tall.show();
    auto *tallText = Child<QTextBrowser>(tall, "reMsg");
    auto *tallTop = Child<QWidget>(tall, "pTop");
    // A text taller than the panel grows it, always keeping 47 pixels more than the text. The
    // window keeps its 62 pixels below the panel, and the OK button moves down from 247 by the
    // same growth.
    EXPECT_GT(tallTop->height(), 232);
    EXPECT_EQ(tallTop->height() - tallText->height(), 27 + 20); // 20 pixels stay below the text
    EXPECT_EQ(tall.height() - tallTop->height(), 294 - 232);
    EXPECT_EQ(Child<QPushButton>(tall, "bOk")->y(), 247 + tallTop->height() - 232);
}

TEST(TipGuiTest, NamesInATipAreShownAsWritten) {
    // A name holding markup, BBCode, a right-to-left override and a byte that is not UTF-8,
    // put into a tip's BBCode text.
    const QString name = QString("/home/ada/<b>x</b>[b]bold[/b][color=#FF0000]red") +
                         QChar(0x202E) + "gpj.exe" + QChar(0xDCE9);
    TfTip tip(nullptr, -1, nullptr, nullptr, "[b]Kept:[/b] " + BBCodeLiteral(name));
    tip.show();
    auto *text = Child<QTextBrowser>(tip, "reMsg");
    EXPECT_EQ(text->toPlainText(),
              "\nKept: /home/ada/<b>x</b>[b]bold[/b][color=#FF0000]red\\u202Egpj.exe\\xE9");
    // Only "Kept:" is bold: the name's own tags did nothing.
    QTextCursor c(text->document());
    // The cursor is placed one character into the word, because charFormat reports the format of
    // the character just before the cursor.
    c.setPosition(text->toPlainText().indexOf("bold") + 1);
    EXPECT_NE(c.charFormat().fontWeight(), QFont::Bold);
    c.setPosition(text->toPlainText().indexOf("Kept") + 1);
    EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
}

TEST(TipGuiTest, LinksAreReadableOnADarkTheme) {
    // Theme is global, so a copy is taken here and written back at the end. The checks before that
    // point are non-fatal, so the copy is restored even when one of them fails.
    const TThemeData saved = Theme;
    Theme.DefaultFont = ParseThemeFont("(DejaVu Sans, 9, 0x00, 0xD7DCE2)");
    Theme.ColorMsgBoxTopBack = WebToPlatformColor(0x2B2F36);
    Theme.ColorMsgBoxTopFont = WebToPlatformColor(0xD7DCE2);
    Theme.ColorMsgBoxBottomBack = WebToPlatformColor(0x22252B);
    Theme.ColorMsgBoxBottomFont = WebToPlatformColor(0xD7DCE2);
    TfTip tip(nullptr, -1, nullptr, nullptr, "See https://example.invalid/help for more.");
    tip.show();
    auto *text = Child<QTextBrowser>(tip, "reMsg");
    QTextCursor c(text->document());
    c.setPosition(text->toPlainText().indexOf("example") + 1);
    const QColor link = c.charFormat().foreground().color();
    const QColor back(0x2B, 0x2F, 0x36);
    // Contrast ratio of the link on the panel: at least 4.5 (readable text).
    auto luminance = [](const QColor &k) {
        auto channel = [](double v) {
            // This turns an sRGB channel in 0..1 into linear light: small values are divided by
            // 12.92, and larger ones go through the 2.4 power curve.
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(k.redF()) + 0.7152 * channel(k.greenF()) +
               0.0722 * channel(k.blueF());
    };
    // This is the contrast ratio of the lighter colour over the darker one. For example, white on
    // black gives (1 + 0.05) / (0 + 0.05) = 21.
    const double ratio = (luminance(link) + 0.05) / (luminance(back) + 0.05);
    EXPECT_GE(ratio, 4.5) << link.name().toStdString();
    Theme = saved;
}

TEST(TipGuiTest, ATipTallerThanTheScreenScrolls) {
    // availableGeometry is the primary screen's area without the space reserved by the desktop,
    // such as panels.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QStringList lines;
    for (int i = 0; i < 200; ++i) lines << QString("Line %1 of a very long tip").arg(i);
    TfTip tip(nullptr, -1, nullptr, nullptr, lines.join('\n'));
    tip.show();
    EXPECT_LE(tip.height(), screen.height());
    auto *text = Child<QTextBrowser>(tip, "reMsg");
    // A scroll bar maximum above zero means the text is taller than its box and must be scrolled.
    EXPECT_GT(text->verticalScrollBar()->maximum(), 0);
    EXPECT_LE(Child<QPushButton>(tip, "bOk")->geometry().bottom(), tip.height());
}

// done() is called on a dialog that was never shown, so only its closing work runs. Each block
// ends before the checks, so the dialog is destroyed first.
TEST(TipGuiTest, ClosingWritesTheCallersCounterAndBox) {
    QCheckBox hints;
    hints.setChecked(false);
    int32_t counter = 10;
    {
        TfTip tip(nullptr, 0, &hints, &counter, "Tip");
        tip.done(QDialog::Accepted);
    }
    // When neither box is ticked, the counter keeps its 10 and the caller's box is set to ticked.
    EXPECT_EQ(counter, 10);
    EXPECT_TRUE(hints.isChecked()); // both unticked: hints stay on
    {
        TfTip tip(nullptr, 0, &hints, &counter, "Tip");
        Child<QCheckBox>(tip, "cbDoNotShowThisTipAgain")->setChecked(true);
        Child<QCheckBox>(tip, "cbShowDoNotShowAnyHintAgain")->setChecked(true);
        tip.done(QDialog::Accepted);
    }
    // When both boxes are ticked, the counter becomes -1 and the caller's box is cleared.
    EXPECT_EQ(counter, -1);
    EXPECT_FALSE(hints.isChecked());
}

TEST(TipGuiTest, OnlyWebLinksAreOpened) {
    QList<QUrl> opened;
    // The opener is swapped for a lambda that records each URL it is given, so nothing is
    // launched. It is reset to null at the end.
    SetUrlOpener([&opened](const QUrl &url) { opened.append(url); });
    TfTip tip(nullptr, -1, nullptr, nullptr, "See https://example.org/help for more.");
    tip.show();
    auto *text = Child<QTextBrowser>(tip, "reMsg");
    // The address written plainly became a link.
    EXPECT_TRUE(text->toHtml().contains("href=\"https://example.org/help\""));
    EXPECT_TRUE(OpenTipLink(QUrl("https://example.org/help")));
    EXPECT_TRUE(OpenTipLink(QUrl("mailto:team@example.org")));
    // A file URL and a bare path are refused, so only the https and mailto links reach the opener,
    // giving a count of 2.
    EXPECT_FALSE(OpenTipLink(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(OpenTipLink(QUrl("/usr/bin/xterm")));
    EXPECT_EQ(opened.size(), 2);
    SetUrlOpener(nullptr);
}

} // namespace
