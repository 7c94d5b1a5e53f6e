/*
 * Tests the control helpers on plain offscreen widgets. One part collects a panel's children
 * filtered by class, name pattern and rectangle, then sorts them by position, tag or focus chain.
 * Other parts check list reversal, positions relative to the top window, switching redraw off and
 * on, and the key-state table fed by sent events. The last parts copy properties between widgets
 * and copy tab-widget layouts. Grid gives each child a fixed rectangle and a Tag that falls in
 * reading order, so sorting by tag yields the reverse of reading order.
 */
#include "ui/Controls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Keeps list order, so comparing name lists also checks the order of collection.
QStringList Names(const QList<QWidget *> &list) {
    QStringList names;
    for (const QWidget *w : list) names << w->objectName();
    return names;
}

// A container 200 x 200 with four buttons in a square and a label.
struct Grid {
    QWidget form;
    QWidget *panel = new QWidget(&form);
    QPushButton *tl = new QPushButton(panel);
    QPushButton *tr = new QPushButton(panel);
    QPushButton *bl = new QPushButton(panel);
    QPushButton *br = new QPushButton(panel);
    QLabel *label = new QLabel(panel);
    // Every child is 50x30, with columns at x 10 and 100, rows at y 10 and 100, and the label at y
    // 150; Tags run 4, 3, 2, 1, 0 in reading order.
    Grid() {
        panel->setGeometry(0, 0, 200, 200);
        const struct {
            QWidget *w;
            const char *name;
            int x, y, tag;
        } layout[] = {{tl, "btTopLeft", 10, 10, 4},
                      {tr, "btTopRight", 100, 10, 3},
                      {bl, "btBottomLeft", 10, 100, 2},
                      {br, "btBottomRight", 100, 100, 1},
                      {label, "lbNote", 10, 150, 0}};
        for (const auto &l : layout) {
            l.w->setObjectName(l.name);
            l.w->setGeometry(l.x, l.y, 50, 30);
            l.w->setProperty("Tag", l.tag);
        }
    }
};

} // namespace

TEST(ControlsGui, CollectControlsFiltersAndSorts) {
    Grid g;
    struct Case {
        int flags;
        const QMetaObject *cls;
        QString pattern;
        int x0, y0, x1, y1;
        QStringList expected;
    };
    // In these cases x0 = -1 sets no rectangle limit, as the first cases return every child; a
    // name pattern that fails to parse matches nothing.
    const Case cases[] = {
        {0,
         nullptr,
         "",
         -1,
         0,
         0,
         0,
         {"btTopLeft", "btTopRight", "btBottomLeft", "btBottomRight", "lbNote"}},
        {0,
         &QPushButton::staticMetaObject,
         "",
         -1,
         0,
         0,
         0,
         {"btTopLeft", "btTopRight", "btBottomLeft", "btBottomRight"}},
        {0, nullptr, "Right$", -1, 0, 0, 0, {"btTopRight", "btBottomRight"}},
        {0, nullptr, "(", -1, 0, 0, 0, {}}, // a pattern that is no expression matches nothing
        // Inside the rectangle only when left + width < x1: x1 = 60 touches the left column.
        {0, nullptr, "", 0, 0, 60, 200, {}},
        {0, nullptr, "", 0, 0, 61, 200, {"btTopLeft", "btBottomLeft", "lbNote"}},
        {ccReverse | ccSortByPosition,
         &QPushButton::staticMetaObject,
         "",
         -1,
         0,
         0,
         0,
         {"btBottomRight", "btBottomLeft", "btTopRight", "btTopLeft"}},
        {ccSortByTag,
         nullptr,
         "^bt",
         -1,
         0,
         0,
         0,
         {"btBottomRight", "btBottomLeft", "btTopRight", "btTopLeft"}},
    };
    for (const Case &c : cases) {
        QList<QWidget *> list;
        const int n =
            CollectControls(g.panel, &list, c.flags, c.cls, c.pattern, c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(Names(list), c.expected)
            << c.flags << " " << c.pattern.toStdString() << " " << c.x1;
        // The count returned equals the number of names found, and passing a null list still
        // returns that count.
        EXPECT_EQ(n, c.expected.size());
        EXPECT_EQ(
            CollectControls(g.panel, nullptr, c.flags, c.cls, c.pattern, c.x0, c.y0, c.x1, c.y1),
            n);
    }
    // Tab order follows the window's focus chain.
    QWidget::setTabOrder(g.br, g.tl);
    QWidget::setTabOrder(g.tl, g.bl);
    QWidget::setTabOrder(g.bl, g.tr);
    QList<QWidget *> list;
    CollectControls(g.panel, &list, ccSortByTabOrder, &QPushButton::staticMetaObject, "", -1, 0, 0,
                    0);
    QStringList chain; // the buttons in the window's focus chain
    // Starting at the form and stopping on return to it visits each widget in the chain once.
    for (QWidget *w = g.form.nextInFocusChain(); w != &g.form; w = w->nextInFocusChain())
        if (qobject_cast<QPushButton *>(w)) chain << w->objectName();
    ASSERT_NE(chain, (QStringList{"btTopLeft", "btTopRight", "btBottomLeft", "btBottomRight"}))
        << "order was changed";
    EXPECT_EQ(Names(list), chain);
}

TEST(ControlsGui, ReverseListTable) {
    // Sizes 0, 1, 2 and 5 cover an empty list, a single item, an even count and an odd count.
    for (int n : {0, 1, 2, 5}) {
        QList<int> list;
        for (int i = 0; i < n; ++i) list << i;
        ReverseList(list);
        for (int i = 0; i < n; ++i) EXPECT_EQ(list[i], n - 1 - i) << n;
    }
}

TEST(ControlsGui, PositionsInTheFormIgnoreTheWindowsOwnPosition) {
    QWidget form;
    form.move(300, 400);
    auto *panel = new QWidget(&form);
    panel->setGeometry(10, 20, 100, 100);
    auto *button = new QPushButton(panel);
    button->setGeometry(5, 6, 40, 20);
    // Panel offset (10, 20) plus button offset (5, 6) gives (15, 26); the form's own position
    // (300, 400) is not added.
    EXPECT_EQ(GetControlPosInForm(button), QPoint(15, 26));
    EXPECT_EQ(GetControlPosInForm(&form), QPoint(300, 400))
        << "a widget without a parent gives its own position";
    // The button covers x 15 to 15 + 40 - 1 = 54 and y 26 to 26 + 20 - 1 = 45; 55 and 46 lie one
    // past the edges, and 14 lies one before.
    EXPECT_TRUE(IsPointInControl(button, 15, 26));
    EXPECT_TRUE(IsPointInControl(button, 54, 45));
    EXPECT_FALSE(IsPointInControl(button, 55, 26));
    EXPECT_FALSE(IsPointInControl(button, 15, 46));
    EXPECT_FALSE(IsPointInControl(button, 14, 26));
}

TEST(ControlsGui, RedrawOffAndOnAndMetrics) {
    QWidget w;
    BeginUpdateRedraw(&w);
    EXPECT_FALSE(w.updatesEnabled());
    EndUpdateRedraw(&w);
    EXPECT_TRUE(w.updatesEnabled());
    EXPECT_GT(GetHScrollArrowWidth(), 0);
    EXPECT_GT(GetVScrollWidth(), 0);
}

TEST(ControlsGui, KeyStateFollowsTheEventsSeenAndIsReadableFromAnyThread) {
    // The tracker must be installed before any event is sent, or the presses below are never seen.
    InstallKeyStateTracker();
    QWidget w;
    const auto send = [&w](QEvent::Type type, int key, Qt::KeyboardModifiers mods) {
        QKeyEvent e(type, key, mods);
        QApplication::sendEvent(&w, &e);
    };
    EXPECT_FALSE(IsKeyDown('A'));
    send(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    EXPECT_TRUE(IsKeyDown('A'));
    std::atomic<bool> seenOnWorker{false};
    // join() completes before the flag is read, so the worker's read of the table has finished.
    std::thread([&] { seenOnWorker = IsKeyDown('A'); }).join();
    EXPECT_TRUE(seenOnWorker);
    send(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    EXPECT_FALSE(IsKeyDown('A'));

    send(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_TRUE(IsKeyDown(VK_SHIFT_CODE));
    send(QEvent::KeyPress, Qt::Key_F5, Qt::ShiftModifier);
    // F5 is F1 plus 4.
    EXPECT_TRUE(IsKeyDown(VK_F1_CODE + 4));
    // Releasing Shift clears it even though the release event still carries the Shift modifier.
    send(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_FALSE(IsKeyDown(VK_SHIFT_CODE));

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                      Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(&w, &press);
    EXPECT_TRUE(IsKeyDown(VK_LBUTTON_CODE));
    // No key event pressed Control here; the flag comes only from the mouse event's modifiers.
    EXPECT_TRUE(IsKeyDown(VK_CONTROL_CODE)) << "modifiers come with every input event";
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &release);
    EXPECT_FALSE(IsKeyDown(VK_LBUTTON_CODE));
    // The release carries no modifiers, so Control is cleared along with the button.
    EXPECT_FALSE(IsKeyDown(VK_CONTROL_CODE));
    // Codes outside the table (-1 and 300) read as not pressed.
    EXPECT_FALSE(IsKeyDown(-1));
    EXPECT_FALSE(IsKeyDown(300));
}

TEST(ControlsGui, CopyComponentCopiesPropertiesButNotTheName) {
    QWidget form;
    auto *source = new QLabel("Caption", &form);
    auto *dest = new QLabel("Other", &form);
    source->setObjectName("lbSource");
    dest->setObjectName("lbDest");
    QFont font("DejaVu Sans", 17);
    font.setBold(true);
    source->setFont(font);
    QPalette palette = source->palette();
    palette.setColor(QPalette::WindowText, QColor(200, 10, 30));
    source->setPalette(palette);
    source->setProperty("Tag", 42);
    // The text, font, palette and dynamic Tag are copied from source to dest, while both objects
    // keep their own names.
    CopyComponent(dest, source);
    EXPECT_EQ(dest->text(), "Caption");
    EXPECT_EQ(dest->font().pointSize(), 17);
    EXPECT_TRUE(dest->font().bold());
    EXPECT_EQ(dest->palette().color(QPalette::WindowText), QColor(200, 10, 30));
    EXPECT_EQ(dest->property("Tag").toInt(), 42);
    EXPECT_EQ(dest->objectName(), "lbDest");
    EXPECT_EQ(source->objectName(), "lbSource");

    // A destination that cannot take a property: the copy stops and nothing is thrown.
    auto *button = new QPushButton("Button", &form);
    button->setObjectName("btDest");
    // Copying a label onto a button: only the button's name is checked afterwards.
    CopyComponent(button, source);
    EXPECT_EQ(button->objectName(), "btDest");
}

TEST(ControlsGui, TabLayoutIsCopied) {
    QTabWidget source, dest;
    source.setTabPosition(QTabWidget::West);
    source.setTabShape(QTabWidget::Triangular);
    source.resize(321, 123);
    source.setIconSize(QSize(24, 24));
    // Position, shape, size and icon size are all taken from the source.
    CopyTabControlLayout(&dest, &source);
    EXPECT_EQ(dest.tabPosition(), QTabWidget::West);
    EXPECT_EQ(dest.tabShape(), QTabWidget::Triangular);
    EXPECT_EQ(dest.size(), QSize(321, 123));
    EXPECT_EQ(dest.iconSize(), QSize(24, 24));
}
