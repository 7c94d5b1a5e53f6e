// The tip dialog: which boxes show, the layout rules, what closing does to the caller's counter
// and check box, and which links are opened.
#include "ui/Tip.h"
#include "ui/UiTexts.h"
#include "ui/theme/Theme.h"

#include <QCheckBox>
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

TEST(TipGuiTest, FirstShowingLaysTheTextOut) {
    TfTip tip(nullptr, -1, nullptr, nullptr, "[b]Short[/b] tip.");
    tip.show();
    auto *text = Child<QTextBrowser>(tip, "reMsg");
    auto *top = Child<QWidget>(tip, "pTop");
    EXPECT_EQ(text->width(), 686 - 16 - 15); // no picture: up to 15 pixels from the right edge
    EXPECT_EQ(top->height(), 232);           // a short text never shrinks it
    EXPECT_EQ(text->y(), (232 - text->height()) / 2);
    EXPECT_EQ(text->toPlainText(), "\nShort tip.");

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
    EXPECT_GT(tallTop->height(), 232);
    EXPECT_EQ(tallTop->height() - tallText->height(), 27 + 20); // 20 pixels stay below the text
    EXPECT_EQ(tall.height() - tallTop->height(), 294 - 232);
    EXPECT_EQ(Child<QPushButton>(tall, "bOk")->y(), 247 + tallTop->height() - 232);
}

TEST(TipGuiTest, ClosingWritesTheCallersCounterAndBox) {
    QCheckBox hints;
    hints.setChecked(false);
    int32_t counter = 10;
    {
        TfTip tip(nullptr, 0, &hints, &counter, "Tip");
        tip.done(QDialog::Accepted);
    }
    EXPECT_EQ(counter, 10);
    EXPECT_TRUE(hints.isChecked()); // both unticked: hints stay on
    {
        TfTip tip(nullptr, 0, &hints, &counter, "Tip");
        Child<QCheckBox>(tip, "cbDoNotShowThisTipAgain")->setChecked(true);
        Child<QCheckBox>(tip, "cbShowDoNotShowAnyHintAgain")->setChecked(true);
        tip.done(QDialog::Accepted);
    }
    EXPECT_EQ(counter, -1);
    EXPECT_FALSE(hints.isChecked());
}

TEST(TipGuiTest, OnlyWebLinksAreOpened) {
    QList<QUrl> opened;
    SetUrlOpener([&opened](const QUrl &url) { opened.append(url); });
    TfTip tip(nullptr, -1, nullptr, nullptr, "See https://example.org/help for more.");
    tip.show();
    auto *text = Child<QTextBrowser>(tip, "reMsg");
    // The address written plainly became a link.
    EXPECT_TRUE(text->toHtml().contains("href=\"https://example.org/help\""));
    EXPECT_TRUE(OpenTipLink(QUrl("https://example.org/help")));
    EXPECT_TRUE(OpenTipLink(QUrl("mailto:team@example.org")));
    EXPECT_FALSE(OpenTipLink(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(OpenTipLink(QUrl("/usr/bin/xterm")));
    EXPECT_EQ(opened.size(), 2);
    SetUrlOpener(nullptr);
}

} // namespace
