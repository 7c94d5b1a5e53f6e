/*
 * Drives the add-server-name dialog with key events and clicks. Add is enabled only while the box
 * holds any text, including spaces. Add closes the dialog with result 1 and passes the text back
 * exactly as typed. Cancel and close give result 2 and leave the caller's string alone. It then
 * checks which typed names NormalizeServerName accepts, and that AddHostByName stores only a name
 * that added a new node.
 */
#include "mainwindow/AddServerName.h"

#include "mainwindow/DiskView.h"
#include "settings/GlobalSettings.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

// Only a press is sent, with no release. sendEvent delivers it synchronously, so the dialog has
// already reacted when Key returns.
void Key(QWidget *w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

} // namespace

TEST(AddServerNameGui, AddFollowsTheTextAndEscDoesNothing) {
    // The sentinel shows whether the dialog wrote to the caller's string at all.
    QString result = "untouched";
    TfAddServerName form(nullptr, &result);
    form.open();
    EXPECT_EQ(form.size(), QSize(368, 137));
    EXPECT_EQ(form.pTop->height(), 73);
    EXPECT_EQ(form.leServerName->geometry(), QRect(24, 27, 321, 21));
    EXPECT_FALSE(form.bAdd->isEnabled());
    Key(&form, Qt::Key_Return); // Add disabled: nothing happens
    EXPECT_TRUE(form.isVisible());
    Key(&form, Qt::Key_Escape); // no button reacts to Esc
    EXPECT_TRUE(form.isVisible());
    form.leServerName->setText("x");
    EXPECT_TRUE(form.bAdd->isEnabled());
    form.leServerName->clear();
    EXPECT_FALSE(form.bAdd->isEnabled());
    // Spaces alone still enable Add: the button looks only at emptiness, and trimming happens
    // later in NormalizeServerName.
    form.leServerName->setText("  ");
    EXPECT_TRUE(form.bAdd->isEnabled());
    form.bAdd->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), 1);
    EXPECT_EQ(result, "  "); // returned as typed
}

TEST(AddServerNameGui, CancelAndCloseReturnTwo) {
    QString result = "untouched";
    {
        TfAddServerName form(nullptr, &result);
        form.open();
        form.leServerName->setText("\\\\nas");
        form.bCancel->click();
        EXPECT_EQ(form.result(), 2);
    }
    {
        TfAddServerName form(nullptr, &result);
        form.open();
        form.close();
        EXPECT_EQ(form.result(), 2);
    }
    // Both dialogs shared one string, and neither Cancel, even with text typed, nor close wrote to
    // it.
    EXPECT_EQ(result, "untouched");
}

TEST(AddServerNameGui, TypedNamesAreCheckedBeforeUse) {
    const struct {
        const char *typed, *host;
    } cases[] = {{"nas", "nas"},    {"  nas  ", "nas"}, {"\\\\nas", "nas"}, {"//nas", "nas"},
                 {"   ", ""},       {"", ""},           {"\\\\", ""},       {"a b", ""},
                 {"nas/share", ""}, {"x\ty", ""}};
    for (const auto &c : cases) {
        QString host = "old";
        // The expected return is whether the case's host is non-empty. For example, "  nas  "
        // gives true and "nas", while "a b" gives false. Since host starts as "old", a rejected
        // name must also set it to "".
        EXPECT_EQ(NormalizeServerName(c.typed, host), *c.host != 0) << c.typed;
        EXPECT_EQ(host, c.host) << c.typed;
    }
    // Only a name that made a node is stored, with its leading "\\".
    GlobalSettings.EnumManualHostNames.SetText(QString());
    TTreeEx tree(nullptr, nullptr);
    QTableWidget grid(0, 3);
    TDiskViewEnvironment env;
    env.Drives = [] { return std::vector<TPlace>(); };
    env.LibraryFolders = [] { return std::vector<TPlace>(); };
    env.CloudFolders = [](bool) { return std::vector<TPlace>(); };
    qbtest::TempDir none;
    env.Wpd = nullptr;
    TDiskView view;
    // The view is declared after the tree, so it is destroyed first; the callback is cleared at
    // the end so the tree never calls a dead view.
    tree.SetEventCallback([&](TTreeExNode *n, int e) { view.OnTreeEvent(n, e); });
    wpd::SetBackendFactory(nullptr);
    view.Init(&tree, &grid, 0, true, env);
    EXPECT_FALSE(AddHostByName(view, "   "));
    EXPECT_TRUE(AddHostByName(view, " \\\\nas "));
    // "NAS" differs from the stored "nas" only in case, so it is refused and no second entry is
    // saved.
    EXPECT_FALSE(AddHostByName(view, "NAS"));
    EXPECT_EQ(GlobalSettings.EnumManualHostNames.Items(), QStringList{"\\\\nas"});
    tree.SetEventCallback(nullptr);
}
