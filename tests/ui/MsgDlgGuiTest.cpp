// The message box: remembered answers, buttons and defaults, keys, the "Always answer" list and
// the layout rules; and the hover hint's timing, placement and fading.
#include "ui/Hint.h"
#include "ui/Msgdlg.h"
#include "ui/theme/Theme.h"

#include "support/TestEnv.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>

namespace {

template <typename T>
T *Child(QWidget *form, const char *name) {
    T *child = form->findChild<T *>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

QComboBox *RememberList(int tag, int index, QWidget *owner) {
    auto *combo = new QComboBox(owner);
    combo->addItems({"ask", "one", "two"});
    combo->setProperty("Tag", tag);
    combo->setCurrentIndex(index);
    return combo;
}

void KeyClick(QWidget *w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs action on the modal dialog once it is shown.
void OnModal(std::function<void(TfMsgDlg *)> action) {
    QTimer::singleShot(0, [action] {
        auto *dialog = qobject_cast<TfMsgDlg *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        action(dialog);
    });
}

TEST(MsgDlgGuiTest, RememberedAnswersShowNothing) {
    QWidget owner;
    struct Case {
        int tag, index, result;
    } cases[] = {{2, 1, 6}, {1, 1, 7}, {0, 1, 7}, {0, 2, 6}, {5, 1, 0}};
    const int before = QApplication::topLevelWidgets().size();
    for (const Case &c : cases)
        EXPECT_EQ(ShowMsgDlg("q", Confirmation, -1, -1, RememberList(c.tag, c.index, &owner)),
                  c.result)
            << c.tag << " " << c.index;
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
}

TEST(MsgDlgGuiTest, ButtonSetsAndDefaults) {
    {
        TfMsgDlg d(nullptr, nullptr, -1, -1, Confirmation, "Sure?");
        EXPECT_TRUE(Child<QPushButton>(&d, "bYes")->isVisibleTo(&d));
        EXPECT_TRUE(Child<QPushButton>(&d, "bNo")->isVisibleTo(&d));
        EXPECT_FALSE(Child<QPushButton>(&d, "bOk")->isVisibleTo(&d));
        EXPECT_TRUE(Child<QPushButton>(&d, "bYes")->isDefault());
        // Two buttons 100 pixels apart, centred.
        const int yes = Child<QPushButton>(&d, "bYes")->x(),
                  no = Child<QPushButton>(&d, "bNo")->x();
        EXPECT_EQ(no, yes + 89 + 100);
        EXPECT_EQ(yes, (d.width() - 2 * 89 - 100) / 2);
        EXPECT_EQ(d.windowTitle(), "Question");
    }
    for (eMsgKind kind : {Warning, Error, Information}) {
        TfMsgDlg d(nullptr, nullptr, -1, -1, kind, "Note");
        auto *ok = Child<QPushButton>(&d, "bOk");
        EXPECT_TRUE(ok->isVisibleTo(&d));
        EXPECT_FALSE(Child<QPushButton>(&d, "bYes")->isVisibleTo(&d));
        EXPECT_EQ(ok->x(), (d.width() - 89) / 2);
    }
    TfMsgDlg three(nullptr, nullptr, -1, mbCancelRetryIgnore, Warning, "Disk?");
    EXPECT_TRUE(Child<QPushButton>(&three, "bRetry")->isDefault());
    EXPECT_EQ(Child<QPushButton>(&three, "bRetry")->x(),
              Child<QPushButton>(&three, "bCancel")->x() + 89 + 40);
    EXPECT_EQ(Child<QPushButton>(&three, "bIgnore")->text(), "Ignore");
}

TEST(MsgDlgGuiTest, EnterPressesTheDefaultAndEscapeDoesNothing) {
    OnModal([](TfMsgDlg *d) {
        KeyClick(d, Qt::Key_Escape);
        EXPECT_TRUE(d->isVisible());
        KeyClick(d, Qt::Key_Return);
    });
    EXPECT_EQ(ShowMsgDlg("Continue?", Confirmation), mrYes);
    OnModal([](TfMsgDlg *d) { Child<QPushButton>(d, "bNo")->click(); });
    EXPECT_EQ(ShowMsgDlg("Continue?", Confirmation), mrNo);
}

TEST(MsgDlgGuiTest, AlwaysAnswerYesIsRememberedInTheCallersList) {
    QWidget owner;
    for (int tag : {2, 0}) {
        QComboBox *remember = RememberList(tag, 0, &owner);
        OnModal([tag](TfMsgDlg *d) {
            auto *list = Child<QComboBox>(d, "cbQuestionAlways");
            EXPECT_TRUE(list->isVisible());
            EXPECT_EQ(list->count(), tag == 2 ? 2 : 3);
            EXPECT_EQ(list->itemText(list->count() - 1), "Always answer: Yes");
            list->setCurrentIndex(list->count() - 1);
            EXPECT_FALSE(Child<QPushButton>(d, "bNo")->isEnabled());
            EXPECT_TRUE(Child<QPushButton>(d, "bYes")->isEnabled());
            Child<QPushButton>(d, "bYes")->click();
        });
        EXPECT_EQ(ShowMsgDlg("Delete?", Confirmation, -1, -1, remember), mrYes);
        EXPECT_EQ(remember->currentIndex(), tag == 2 ? 1 : 2);
        EXPECT_EQ(ShowMsgDlg("Delete?", Confirmation, -1, -1, remember), mrYes); // no dialog now
    }
    // Tag 1: "Always answer: No" disables Yes.
    QComboBox *no = RememberList(1, 0, &owner);
    TfMsgDlg d(nullptr, no, -1, -1, Confirmation, "Replace?");
    Child<QComboBox>(&d, "cbQuestionAlways")->setCurrentIndex(1);
    EXPECT_FALSE(Child<QPushButton>(&d, "bYes")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(&d, "bNo")->isEnabled());
}

TEST(MsgDlgGuiTest, TheLayoutFollowsTheText) {
    TfMsgDlg one(nullptr, nullptr, -1, -1, Information, "One line.");
    auto *label = Child<QLabel>(&one, "lMessage");
    auto *top = Child<QWidget>(&one, "pTop");
    EXPECT_EQ(top->height(), 78);
    EXPECT_EQ(one.height(), 136);
    // A short text is centred on the 50-pixel icon at 13.
    EXPECT_EQ(label->y(), 13 + (50 - label->height()) / 2);
    EXPECT_EQ(Child<QPushButton>(&one, "bOk")->y(), 78 + 12);

    QStringList lines;
    for (int i = 0; i < 10; ++i) lines << QString("Line %1").arg(i);
    TfMsgDlg ten(nullptr, nullptr, -1, -1, Information, lines.join('\n'));
    auto *tenTop = Child<QWidget>(&ten, "pTop");
    auto *tenLabel = Child<QLabel>(&ten, "lMessage");
    EXPECT_EQ(tenLabel->y(), 20);
    EXPECT_EQ(tenTop->height(), 78 + 20 + tenLabel->height() - 13 - 50);
    EXPECT_EQ(ten.height() - one.height(), tenTop->height() - 78);
    EXPECT_EQ(Child<QPushButton>(&ten, "bOk")->y(), tenTop->height() + 12);

    QWidget owner;
    TfMsgDlg remembered(nullptr, RememberList(2, 0, &owner), -1, -1, Confirmation, "One line.");
    EXPECT_EQ(remembered.height(), one.height() + 20);
    EXPECT_EQ(Child<QComboBox>(&remembered, "cbQuestionAlways")->currentIndex(), 0);

    TfMsgDlg wide(nullptr, nullptr, 600, -1, Information, "Wide.");
    EXPECT_EQ(wide.width(), 600);
    EXPECT_EQ(Child<QLabel>(&wide, "lMessage")->width(), 600 - 110);
}

TEST(MsgDlgGuiTest, ThemeColoursOnlyWhenTheBandsDiffer) {
    const TThemeData saved = Theme;
    Theme.ColorMsgBoxTopBack = Theme.ColorMsgBoxBottomBack = 0x0000FF;
    Theme.ColorMsgBoxTopFont = 0x00FF00;
    {
        TfMsgDlg d(nullptr, nullptr, -1, -1, Information, "x");
        EXPECT_EQ(Child<QWidget>(&d, "pTop")->palette().color(QPalette::Window),
                  QApplication::palette().color(QPalette::Base));
    }
    Theme.ColorMsgBoxTopBack = 0x302010;
    {
        TfMsgDlg d(nullptr, nullptr, -1, -1, Information, "x");
        EXPECT_EQ(Child<QWidget>(&d, "pTop")->palette().color(QPalette::Window),
                  QColor(0x10, 0x20, 0x30));
        EXPECT_EQ(d.palette().color(QPalette::Window), QColor(255, 0, 0));
        EXPECT_EQ(Child<QLabel>(&d, "lMessage")->palette().color(QPalette::WindowText),
                  QColor(0, 255, 0));
    }
    Theme = saved;
}

TEST(MsgDlgGuiTest, ConfirmReplaceFile) {
    qbtest::TempDir dir;
    EXPECT_TRUE(ConfirmReplaceFile(dir.file("missing.txt")));
    qbtest::WriteFile(dir.file("there.txt"), "x");
    OnModal([](TfMsgDlg *d) {
        EXPECT_TRUE(Child<QLabel>(d, "lMessage")->text().contains("already exists"));
        Child<QPushButton>(d, "bNo")->click();
    });
    EXPECT_FALSE(ConfirmReplaceFile(dir.file("there.txt")));
    OnModal([](TfMsgDlg *d) { Child<QPushButton>(d, "bYes")->click(); });
    EXPECT_TRUE(ConfirmReplaceFile(dir.file("there.txt")));
}

// ---- hint window ----

TEST(HintGuiTest, StopWithinTheDelayNeverShows) {
    TfHint hint;
    hint.CursorPosition = [] { return QPoint(300, 300); };
    hint.ShowText("hint", QRect(), -35, 30, 20000, false);
    hint.StopTimer();
    Wait(80);
    EXPECT_FALSE(hint.isVisible());
}

TEST(HintGuiTest, PlacementStaysInsideTheBounds) {
    TfHint hint;
    hint.ShowText("A hint text", QRect(QPoint(115, 0), QSize(870, 700)), -35, 1000, 20000, false);
    const int w = hint.width(), h = hint.height();
    hint.CursorPosition = [] { return QPoint(980, 300); }; // near the right edge
    hint.tShowHideTimer();
    EXPECT_TRUE(hint.isVisible());
    EXPECT_EQ(hint.x() + w, 985); // window right - 15
    EXPECT_EQ(hint.y(), 300 - 35);
    hint.hide();
    // Empty bounds: at the pointer, centred, no limit.
    hint.ShowText("A hint text", QRect(), 20, 1000, 20000, false);
    hint.CursorPosition = [] { return QPoint(5, 5); };
    hint.tShowHideTimer();
    EXPECT_EQ(hint.pos(), QPoint(5 - w / 2, 25));
    // Above the top edge: moved down to it.
    hint.hide();
    hint.ShowText("A hint text", QRect(QPoint(0, 100), QSize(500, 500)), -35, 1000, 20000, false);
    hint.CursorPosition = [] { return QPoint(250, 110); };
    hint.tShowHideTimer();
    EXPECT_EQ(hint.y(), 100);
    EXPECT_EQ(h, hint.height());
}

TEST(HintGuiTest, FadingInAndOut) {
    TfHint hint;
    hint.CursorPosition = [] { return QPoint(200, 200); };
    hint.ShowText("fading", QRect(), -35, 1000, 20000, true);
    hint.FadingTimer()->stop(); // driven tick by tick below
    hint.tShowHideTimer();
    EXPECT_TRUE(hint.AlphaBlend);
    EXPECT_EQ(hint.AlphaBlendValue, 150);
    EXPECT_EQ(hint.ShowHideTimer()->interval(), 20000);
    int ticks = 0;
    while (hint.AlphaBlendValue < 255 && ticks < 100) hint.tFaddingTimer(), ++ticks;
    EXPECT_EQ(ticks, 27);
    hint.FadingTimer()->stop();
    hint.tShowHideTimer(); // the display time is over
    EXPECT_EQ(hint.AlphaBlendValue, 200);
    EXPECT_EQ(hint.FadeStep(), -7);
    EXPECT_TRUE(hint.ShowHideTimer()->isActive()); // comes back one period later
    hint.FadingTimer()->stop();
    ticks = 0;
    while (hint.isVisible() && ticks < 100) hint.tFaddingTimer(), ++ticks;
    EXPECT_EQ(ticks, 25);
    EXPECT_EQ(hint.AlphaBlendValue, 30);
}

TEST(HintGuiTest, WithoutFadeItGoesAtOnce) {
    TfHint hint;
    hint.CursorPosition = [] { return QPoint(200, 200); };
    hint.ShowText("x", QRect(), 0, 1000, 20000, false);
    EXPECT_FALSE(hint.AlphaBlend);
    hint.tShowHideTimer();
    EXPECT_TRUE(hint.isVisible());
    hint.lTextMouseLeave();
    EXPECT_FALSE(hint.isVisible());
    EXPECT_FALSE(hint.ShowHideTimer()->isActive());
}

TEST(HintGuiTest, SizeDragAndBorders) {
    TfHint hint;
    hint.ShowText("one\nlonger second line\nthree", QRect(), 0, 1000, 20000, false);
    auto *label = Child<QLabel>(&hint, "lText");
    EXPECT_EQ(hint.width(), label->width() + 20);
    EXPECT_EQ(hint.height(), label->height() + 20);
    EXPECT_EQ(label->pos(), QPoint(10, 10));
    EXPECT_GT(label->height(), 2 * label->fontMetrics().height());
    // Dragging moves the window by the pointer's offset and restarts the display countdown.
    hint.CursorPosition = [] { return QPoint(400, 400); };
    hint.tShowHideTimer();
    const QPoint at = hint.pos();
    hint.lTextMouseDown(QPoint(12, 14));
    hint.pTextMouseMove(QPoint(22, 19), true);
    EXPECT_EQ(hint.pos(), at + QPoint(10, 5));
    EXPECT_TRUE(hint.ShowHideTimer()->isActive());
    QFrame panel;
    TfHint::SetBorderStyle(&panel, 4);
    EXPECT_EQ(panel.frameShape(), QFrame::Box);
    for (int style : {0, 7}) {
        TfHint::SetBorderStyle(&panel, style);
        EXPECT_EQ(panel.frameShape(), QFrame::NoFrame);
    }
    TfHint::SetBorderStyle(&panel, 2);
    EXPECT_EQ(panel.frameShadow(), QFrame::Sunken);
}

} // namespace
