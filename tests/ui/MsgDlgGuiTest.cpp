// The message box: remembered answers, buttons and defaults, keys, the "Always answer" list and
// the layout rules; and the hover hint's timing, placement and fading.
#include "ui/Hint.h"
#include "ui/Msgdlg.h"
#include "ui/VisibleText.h"
#include "ui/theme/Theme.h"

#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "startup/CommandLine.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QLabel>
#include <QPushButton>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>

namespace {

// Finds a descendant by type and object name from a widget pointer. A missing one records a
// non-fatal failure naming it and returns null.
template <typename T>
T *Child(QWidget *form, const char *name) {
    T *child = form->findChild<T *>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Builds a caller-side remember list with three items, tagged with the Tag property and set to
// index. The owner parents it, so it is deleted with the owner. The remembered-answer cases show
// what each tag and index pair returns.
QComboBox *RememberList(int tag, int index, QWidget *owner) {
    auto *combo = new QComboBox(owner);
    combo->addItems({"ask", "one", "two"});
    combo->setProperty("Tag", tag);
    combo->setCurrentIndex(index);
    return combo;
}

// Sends press and release synchronously, so the dialog's key handling has run before this returns.
// The widget needs no focus.
void KeyClick(QWidget *w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Spins a local event loop for ms milliseconds so that pending timers, such as the hint's, get a
// chance to fire.
void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs action on the modal dialog once it is shown.
void OnModal(std::function<void(TfMsgDlg *)> action) {
    // The zero-delay timer fires once the caller's modal call is running its loop, when the dialog
    // is the active modal widget. The action must end the dialog, or that call never returns.
    QTimer::singleShot(0, [action] {
        auto *dialog = qobject_cast<TfMsgDlg *>(QApplication::activeModalWidget());
        // An ASSERT here leaves only this lambda, and the failure is still recorded against the
        // test.
        ASSERT_NE(dialog, nullptr);
        action(dialog);
    });
}

// A remembered answer returns without building any window, so the count of top-level widgets is
// unchanged after all five calls.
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
        // Width and button set are left at -1, which gives a confirmation the Yes and No buttons
        // with Yes as the default.
        TfMsgDlg d(nullptr, nullptr, -1, -1, Confirmation, "Sure?");
        EXPECT_TRUE(Child<QPushButton>(&d, "bYes")->isVisibleTo(&d));
        EXPECT_TRUE(Child<QPushButton>(&d, "bNo")->isVisibleTo(&d));
        EXPECT_FALSE(Child<QPushButton>(&d, "bOk")->isVisibleTo(&d));
        EXPECT_TRUE(Child<QPushButton>(&d, "bYes")->isDefault());
        // Two buttons 100 pixels apart, centred.
        const int yes = Child<QPushButton>(&d, "bYes")->x(),
                  no = Child<QPushButton>(&d, "bNo")->x();
        // Buttons are 89 wide. Yes ends at x + 89 and No starts 100 further on. Centring gives yes
        // = (width - 278) / 2, so a 488-wide dialog puts Yes at 105.
        EXPECT_EQ(no, yes + 89 + 100);
        EXPECT_EQ(yes, (d.width() - 2 * 89 - 100) / 2);
        EXPECT_EQ(d.windowTitle(), "Question");
    }
    // Each single-button kind shows only OK, centred at (width - 89) / 2.
    for (eMsgKind kind : {Warning, Error, Information}) {
        TfMsgDlg d(nullptr, nullptr, -1, -1, kind, "Note");
        auto *ok = Child<QPushButton>(&d, "bOk");
        EXPECT_TRUE(ok->isVisibleTo(&d));
        EXPECT_FALSE(Child<QPushButton>(&d, "bYes")->isVisibleTo(&d));
        EXPECT_EQ(ok->x(), (d.width() - 89) / 2);
    }
    // The fourth argument picks the button set. With Cancel, Retry and Ignore, Retry is the
    // default and starts 40 pixels after Cancel's right edge.
    TfMsgDlg three(nullptr, nullptr, -1, mbCancelRetryIgnore, Warning, "Disk?");
    EXPECT_TRUE(Child<QPushButton>(&three, "bRetry")->isDefault());
    EXPECT_EQ(Child<QPushButton>(&three, "bRetry")->x(),
              Child<QPushButton>(&three, "bCancel")->x() + 89 + 40);
    EXPECT_EQ(Child<QPushButton>(&three, "bIgnore")->text(), "Ignore");
}

TEST(MsgDlgGuiTest, EnterPressesTheDefault) {
    OnModal([](TfMsgDlg *d) { KeyClick(d, Qt::Key_Return); });
    EXPECT_EQ(ShowMsgDlg("Continue?", Confirmation), mrYes);
    OnModal([](TfMsgDlg *d) { Child<QPushButton>(d, "bNo")->click(); });
    EXPECT_EQ(ShowMsgDlg("Continue?", Confirmation), mrNo);
}

// Escape gives each set its least committing answer: No where there is no Cancel, Cancel where
// there is one, and OK when OK stands alone.
TEST(MsgDlgGuiTest, EscapeAndTheCloseButtonGiveTheCautiousAnswer) {
    struct Case {
        int buttons, result;
    } cases[] = {{mbYesNo, mrNo},       {mbYesNoCancel, mrCancel}, {mbOk, mrOk},
                 {mbOkCancel, mrCancel}, {mbRetryCancel, mrCancel}, {mbCancelRetryIgnore, mrCancel}};
    for (const Case &c : cases) {
        OnModal([](TfMsgDlg *d) { KeyClick(d, Qt::Key_Escape); });
        EXPECT_EQ(ShowMsgDlg("Delete?", Confirmation, c.buttons), c.result) << c.buttons;
    }
    // Closing through the window's close path gives the same answer as Escape, No for the default
    // confirmation.
    OnModal([](TfMsgDlg *d) {
        EXPECT_TRUE(d->windowFlags() & Qt::WindowCloseButtonHint);
        d->close();
    });
    EXPECT_EQ(ShowMsgDlg("Delete?", Confirmation), mrNo);
    // An answer by Escape remembers nothing, even with "Always answer: Yes" chosen.
    QWidget owner;
    QComboBox *remember = RememberList(0, 0, &owner);
    // For tag 0 the dialog's own list has three items, and index 2 is "Always answer: Yes".
    OnModal([](TfMsgDlg *d) {
        Child<QComboBox>(d, "cbQuestionAlways")->setCurrentIndex(2);
        KeyClick(d, Qt::Key_Escape);
    });
    EXPECT_EQ(ShowMsgDlg("Delete?", Confirmation, -1, -1, remember), mrNo);
    // The caller's list stays at 0, so the next call will ask again.
    EXPECT_EQ(remember->currentIndex(), 0);
}

// A run started to work alone (AutoStart=yes AutoClose=yes) has nobody to answer: no box shows,
// and every question gets the answer Escape would give, so a destructive one is never agreed to.
TEST(MsgDlgGuiTest, AnUnattendedRunShowsNoBoxAndTakesTheCautiousAnswer) {
    // Command-line options are global, so a copy is taken and restored at the end of the test.
    const TCommandLineOptions saved = CommandLineOptions;
    ParseCommandLine(CommandLineOptions, "Profile=\"p\" AutoStart=yes AutoClose=yes");
    bool shown = false;
    // Every 20 ms, any modal widget found is noted and closed. A box that does show therefore
    // fails the test without hanging it.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&shown] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            shown = true;
            modal->close();
        }
    });
    watch.start(20);
    struct Case {
        eMsgKind kind;
        int buttons, result;
    } cases[] = {{Confirmation, mbDefault, mrNo},         {Confirmation, mbYesNo, mrNo},
                 {Confirmation, mbYesNoCancel, mrCancel}, {Error, mbDefault, mrOk},
                 {Warning, mbOkCancel, mrCancel},         {Information, mbRetryCancel, mrCancel}};
    // mbDefault takes the kind's own set: a confirmation answers No, an error answers OK.
    for (const Case &c : cases)
        EXPECT_EQ(ShowMsgDlg("Delete?", c.kind, c.buttons), c.result) << c.kind << ' ' << c.buttons;
    qbtest::TempDir dir;
    qbtest::WriteFile(dir.file("there.txt"), "x");
    // The file exists, so a replace question would normally be asked. Unattended, the call returns
    // false instead.
    EXPECT_FALSE(ConfirmReplaceFile(dir.file("there.txt")));
    EXPECT_FALSE(shown);
    CommandLineOptions = saved;
}

// Names as the file system gives them: markup, a right-to-left override, bytes that are not
// UTF-8 (NameFromBytes keeps them as U+DC80 + byte), a line break.
TEST(MsgDlgGuiTest, NamesAreShownExactlyAsPlainText) {
    struct Case {
        QString name, shown;
    } cases[] = {
        {"/home/ada/<b>draft</b>/copy.jpg", "/home/ada/<b>draft</b>/copy.jpg"},
        {"/home/ada/<img src=x>&amp;.jpg", "/home/ada/<img src=x>&amp;.jpg"},
        {QString("/tmp/photo") + QChar(0x202E) + "gpj.exe", "/tmp/photo\\u202Egpj.exe"},
        {QString("/tmp/caf") + QChar(0xDCE9) + ".jpg", "/tmp/caf\\xE9.jpg"},
        {QString("/tmp/a") + QChar(0x2066) + "b" + QChar(0x200B) + "c", "/tmp/a\\u2066b\\u200Bc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        TfMsgDlg d(nullptr, nullptr, -1, -1, Confirmation, "Delete " + c.name + " ?");
        auto *label = Child<QLabel>(&d, "lMessage");
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), "Delete " + c.shown + " ?");
        // VisibleName, the function applied to names, must give the same escaped form on its own.
        EXPECT_EQ(VisibleName(c.name), c.shown);
    }
    // A name keeps no line break; a whole message does.
    EXPECT_EQ(VisibleName("a\nb\tc"), "a\\x0Ab\\x09c");
    EXPECT_EQ(VisibleText("line 1\nline 2"), "line 1\nline 2");
    // Letters of any script, and pairs of surrogates (emoji), stay as they are.
    const QString letters = QString::fromUtf8("Ελληνικά/עברית/日本語/😀.jpg");
    EXPECT_EQ(VisibleName(letters), letters);
}

TEST(MsgDlgGuiTest, ALongNameWidensTheDialogUpToTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // 88 characters without a place to break the line.
    const QString name = "holiday_picture_from_the_beach_at_sunset_final_version_2_edited_copy_copy_copy_copy.jpg";
    TfMsgDlg d(nullptr, nullptr, -1, -1, Confirmation, "Delete " + name + " ?");
    auto *label = Child<QLabel>(&d, "lMessage");
    // Wider than at design (488) and wide enough for the whole name.
    EXPECT_GT(d.width(), 488);
    // The label must be at least as wide as the name's advance in its own font, so the unbreakable
    // name fits on one line.
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(name));
    // The label takes the dialog's width less 110 pixels of fixed space, matching the 600 - 110
    // case below.
    EXPECT_EQ(label->width(), d.width() - 110);
    EXPECT_LE(d.width(), screen.width());
    // Buttons stay centred in the wider form.
    EXPECT_EQ(Child<QPushButton>(&d, "bYes")->x(), (d.width() - 2 * 89 - 100) / 2);

    // A name wider than the screen: the form stops at the screen, the text scrolls sideways.
    const QString huge = "/" + QString(400, 'x') + ".jpg";
    // This name has 405 characters (1 + 400 + 4), far wider than the offscreen screen.
    TfMsgDlg wide(nullptr, nullptr, -1, -1, Confirmation, "Delete " + huge + " ?");
    EXPECT_LE(wide.width(), screen.width());
    // The label sits in the sbMessage scroll area. Its full width is kept, and the area scrolls
    // sideways instead.
    auto *scroll = Child<QScrollArea>(&wide, "sbMessage");
    ASSERT_NE(scroll, nullptr);
    EXPECT_GE(Child<QLabel>(&wide, "lMessage")->width(),
              Child<QLabel>(&wide, "lMessage")->fontMetrics().horizontalAdvance(huge));
}

TEST(MsgDlgGuiTest, ATallMessageScrollsAndTheButtonsStayOnTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QStringList lines;
    for (int i = 0; i < 200; ++i) lines << QString("/home/ada/file %1.jpg").arg(i);
    QWidget owner;
    // A remember list is added, so its combo box must also fit below the buttons within the screen
    // height.
    TfMsgDlg d(nullptr, RememberList(0, 0, &owner), -1, -1, Confirmation,
               "Delete these files?\n" + lines.join('\n'));
    EXPECT_LE(d.height(), screen.height());
    auto *scroll = Child<QScrollArea>(&d, "sbMessage");
    ASSERT_NE(scroll, nullptr);
    // The label is taller than the scroll area, so only scrolling reaches the text's end.
    EXPECT_GT(Child<QLabel>(&d, "lMessage")->height(), scroll->height());
    for (const char *b : {"bYes", "bNo"})
        EXPECT_LE(Child<QPushButton>(&d, b)->geometry().bottom(), d.height()) << b;
    EXPECT_LE(Child<QComboBox>(&d, "cbQuestionAlways")->geometry().bottom(), d.height());
    // The text can be read to its end by scrolling, on the panel's own colour.
    d.show();
    // The probe lies 4 pixels inside the viewport's top-right corner, away from the short lines
    // and the scroll bar. It must show pTop's window colour, not a separate background.
    const QImage shot = d.grab().toImage();
    const QWidget *top = Child<QWidget>(&d, "pTop");
    EXPECT_EQ(shot.pixelColor(scroll->x() + scroll->viewport()->width() - 4, scroll->y() + 4),
              top->palette().color(QPalette::Window));
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    // A positive maximum confirms there is something to scroll through.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

// For tag 2 the dialog's list has two items, and for tag 0 it has three. The last item is "Always
// answer: Yes" in both, and choosing it disables No. After Yes, the caller's list holds index 1
// for tag 2 and 2 for tag 0.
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
    // One line: pTop is 78 high and the dialog 136, leaving 58 for the button band, with OK placed
    // 12 below pTop.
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
    // Ten lines are taller than the icon, so the label starts at 20 instead of being centred. pTop
    // grows by whatever the label extends past 13 + 50, plus 20: a 150-pixel label gives 78 + 20 +
    // 150 - 63 = 185.
    EXPECT_EQ(tenLabel->y(), 20);
    EXPECT_EQ(tenTop->height(), 78 + 20 + tenLabel->height() - 13 - 50);
    // The whole dialog grows by exactly pTop's growth, so the button band keeps its height.
    EXPECT_EQ(ten.height() - one.height(), tenTop->height() - 78);
    EXPECT_EQ(Child<QPushButton>(&ten, "bOk")->y(), tenTop->height() + 12);

    QWidget owner;
    TfMsgDlg remembered(nullptr, RememberList(2, 0, &owner), -1, -1, Confirmation, "One line.");
    // The list goes below the buttons, in the dialog's margins: the dialog grows by its height.
    const QRect list = Child<QComboBox>(&remembered, "cbQuestionAlways")->geometry();
    // The list adds at least 20 pixels. height - 1 is the last row, so at least 8 pixels stay
    // below the list.
    EXPECT_GE(remembered.height(), one.height() + 20);
    EXPECT_GT(list.top(), Child<QPushButton>(&remembered, "bYes")->geometry().bottom());
    EXPECT_GE(remembered.height() - 1 - list.bottom(), 8);
    EXPECT_EQ(Child<QComboBox>(&remembered, "cbQuestionAlways")->currentIndex(), 0);

    // An explicit width of 600 is kept as given, leaving the label 490.
    TfMsgDlg wide(nullptr, nullptr, 600, -1, Information, "Wide.");
    EXPECT_EQ(wide.width(), 600);
    EXPECT_EQ(Child<QLabel>(&wide, "lMessage")->width(), 600 - 110);
}

// With equal top and bottom backs, pTop keeps the application's Base colour. Once they differ, the
// theme colours apply. They are in the platform's byte order: 0x302010 gives red 0x10, green 0x20,
// blue 0x30, and 0x0000FF gives pure red.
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
    // A missing file needs no question, so the call answers true at once.
    EXPECT_TRUE(ConfirmReplaceFile(dir.file("missing.txt")));
    qbtest::WriteFile(dir.file("there.txt"), "x");
    OnModal([](TfMsgDlg *d) {
        EXPECT_TRUE(Child<QLabel>(d, "lMessage")->text().contains("already exists"));
        Child<QPushButton>(d, "bNo")->click();
    });
    EXPECT_FALSE(ConfirmReplaceFile(dir.file("there.txt")));
    OnModal([](TfMsgDlg *d) { Child<QPushButton>(d, "bYes")->click(); });
    EXPECT_TRUE(ConfirmReplaceFile(dir.file("there.txt")));
    // A name that is not UTF-8 is looked up by its own bytes, not as Qt would encode it.
    const QString odd = dir.file(platform::NameFromBytes(QByteArray("caf\xE9.txt")));
    ASSERT_EQ(platform::WriteNewFile(odd, "x"), 0u);
    bool asked = false;
    OnModal([&asked](TfMsgDlg *d) {
        asked = true;
        Child<QPushButton>(d, "bNo")->click();
    });
    // The file exists only under its own bytes. Being asked at all shows the look-up found it.
    EXPECT_FALSE(ConfirmReplaceFile(odd));
    EXPECT_TRUE(asked);
}

// ---- hint window ----

TEST(HintGuiTest, StopWithinTheDelayNeverShows) {
    // The pointer position comes from a replaceable function, so tests can fix it.
    TfHint hint;
    hint.CursorPosition = [] { return QPoint(300, 300); };
    // The hint uses a 30 ms delay and is stopped at once. Waiting 80 ms, well past the delay,
    // shows that stopping cancels the pending show.
    hint.ShowText("hint", QRect(), -35, 30, 20000, false);
    hint.StopTimer();
    Wait(80);
    EXPECT_FALSE(hint.isVisible());
}

TEST(HintGuiTest, PlacementStaysInsideTheBounds) {
    TfHint hint;
    // The 1000 ms delay is never waited for. Calling tShowHideTimer directly runs the show step.
    hint.ShowText("A hint text", QRect(QPoint(115, 0), QSize(870, 700)), -35, 1000, 20000, false);
    const int w = hint.width(), h = hint.height();
    hint.CursorPosition = [] { return QPoint(980, 300); }; // near the right edge
    hint.tShowHideTimer();
    EXPECT_TRUE(hint.isVisible());
    // 985 is also 115 + 870, where the bounds end. Centred on a pointer at 980, the hint would
    // pass that edge, so it is pulled back.
    EXPECT_EQ(hint.x() + w, 985); // window right - 15
    // An offset of -35 places the hint 35 pixels above the pointer.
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
    // 110 - 35 gives 75, above the bounds' top at 100, so y is raised to 100. The height is
    // unchanged by the move.
    EXPECT_EQ(hint.y(), 100);
    EXPECT_EQ(h, hint.height());
}

TEST(HintGuiTest, FadingInAndOut) {
    TfHint hint;
    hint.CursorPosition = [] { return QPoint(200, 200); };
    hint.ShowText("fading", QRect(), -35, 1000, 20000, true);
    hint.FadingTimer()->stop(); // driven tick by tick below
    // Showing with fade on starts at alpha 150. The display timer then runs for the full 20000 ms
    // display time.
    hint.tShowHideTimer();
    EXPECT_TRUE(hint.AlphaBlend);
    EXPECT_EQ(hint.AlphaBlendValue, 150);
    EXPECT_EQ(hint.ShowHideTimer()->interval(), 20000);
    int ticks = 0;
    while (hint.AlphaBlendValue < 255 && ticks < 100) hint.tFaddingTimer(), ++ticks;
    // 27 ticks take alpha from 150 to full opacity.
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
    // The fade-out from 200 hides the window after 25 ticks, with the value left at 30.
    EXPECT_EQ(hint.AlphaBlendValue, 30);
}

TEST(HintGuiTest, WithoutFadeItGoesAtOnce) {
    TfHint hint;
    hint.CursorPosition = [] { return QPoint(200, 200); };
    // Without fade, alpha blending stays off. Leaving the label hides the hint at once and stops
    // the show/hide timer.
    hint.ShowText("x", QRect(), 0, 1000, 20000, false);
    EXPECT_FALSE(hint.AlphaBlend);
    hint.tShowHideTimer();
    EXPECT_TRUE(hint.isVisible());
    hint.lTextMouseLeave();
    EXPECT_FALSE(hint.isVisible());
    EXPECT_FALSE(hint.ShowHideTimer()->isActive());
}

TEST(HintGuiTest, TheBorderIsDrawnAroundTheBackground) {
    const TThemeData saved = Theme;
    // Style 4 is the one that gives a Box frame, as SizeDragAndBorders checks. The back colour is
    // light and the font colour dark.
    Theme.FHintBorderStyle = 4;
    Theme.ColorFHintBack = WebToPlatformColor(0xFFFBE6);
    Theme.ColorFHintFont = WebToPlatformColor(0x202020);
    TfHint hint;
    hint.ShowText("A hint with a border", QRect(), 0, 1000, 20000, false);
    const QImage shot = hint.grab().toImage();
    // Every edge pixel is the border's colour, the inside the background's.
    for (const QPoint &p : {QPoint(0, shot.height() / 2), QPoint(shot.width() - 1, shot.height() / 2),
                            QPoint(shot.width() / 2, 0), QPoint(shot.width() / 2, shot.height() - 1)})
        EXPECT_LT(shot.pixelColor(p).lightnessF(), 0.3) << p.x() << "," << p.y();
    // (3, 3) lies inside the border and must be light, like the background.
    EXPECT_GT(shot.pixelColor(3, 3).lightnessF(), 0.85);
    Theme = saved;
}

TEST(HintGuiTest, TextsAreShownAsPlainTextWithHiddenCharactersVisible) {
    TfHint hint;
    // The text holds markup, a right-to-left override, a line break and a lone low surrogate
    // U+DCFF, which shows as \xFF. The line break itself is kept.
    hint.ShowText(QString("<i>x</i> one") + QChar(0x202E) + "gpj.exe\n" + QChar(0xDCFF), QRect(),
                  0, 1000, 20000, false);
    auto *label = Child<QLabel>(&hint, "lText");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), "<i>x</i> one\\u202Egpj.exe\n\\xFF");
}

TEST(HintGuiTest, SizeDragAndBorders) {
    TfHint hint;
    hint.ShowText("one\nlonger second line\nthree", QRect(), 0, 1000, 20000, false);
    auto *label = Child<QLabel>(&hint, "lText");
    // The label sits 10 pixels in from each edge, so the window is 20 larger in each direction.
    EXPECT_EQ(hint.width(), label->width() + 20);
    EXPECT_EQ(hint.height(), label->height() + 20);
    EXPECT_EQ(label->pos(), QPoint(10, 10));
    EXPECT_GT(label->height(), 2 * label->fontMetrics().height());
    // Dragging moves the window by the pointer's offset and restarts the display countdown.
    hint.CursorPosition = [] { return QPoint(400, 400); };
    hint.tShowHideTimer();
    const QPoint at = hint.pos();
    // A press at (12, 14) and a move to (22, 19) give an offset of (10, 5), and the window moves
    // by the same amount.
    hint.lTextMouseDown(QPoint(12, 14));
    hint.pTextMouseMove(QPoint(22, 19), true);
    EXPECT_EQ(hint.pos(), at + QPoint(10, 5));
    EXPECT_TRUE(hint.ShowHideTimer()->isActive());
    QFrame panel;
    // Style 4 gives a Box. Styles 0 and 7 give no frame, and style 2 gives a sunken shadow.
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
