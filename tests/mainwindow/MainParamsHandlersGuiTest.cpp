// Handlers of the parameters pages on the real window: the date pickers follow the date order,
// hints follow their box and a release on it lets every tip show again, the ribbon picture hides
// the ribbon, the storage folder opens only when it is a folder, the cache age takes whole
// numbers only, empty groups follow their box, the clouds page's help buttons, the proxy dialog.
#include "MainWindowHarness.h"

#include "core/DateTimeText.h"
#include "mainwindow/MainHelp.h"
#include "mainwindow/MainParamsActions.h"
#include "scan/ScanItem.h"
#include "settings/GlobalSettings.h"
#include "ui/ProxyDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <utility>
#include <vector>

using namespace qbtest;
using namespace paramsactions;

namespace {

void Pump() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

void SendMouse(QWidget *w, QEvent::Type type) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

TEST(MainParamsHandlersGui, DatePickersFollowTheDateOrder) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    MainWindowHarness h;
    TfMain &w = h.W();
    auto *order = w.Ctl<QComboBox>("cbDateFormat");
    auto *from = w.Ctl<QDateTimeEdit>("dtpFileDateMin");
    ASSERT_TRUE(order && from);
    for (int i : {1, 2, 0}) {
        order->setCurrentIndex(i);
        EXPECT_EQ(from->displayFormat(), DateFormatString(i, 2)) << i;
        EXPECT_EQ(w.Ctl<QDateTimeEdit>("dtpFileDateMax")->displayFormat(), DateFormatString(i, 2));
    }
    EXPECT_NE(DateFormatString(1, 2), DateFormatString(0, 2));
}

TEST(MainParamsHandlersGui, HintsTipsAndRibbon) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    MainWindowHarness h;
    TfMain &w = h.W();
    auto *hints = w.Ctl<QCheckBox>("cbShowHint");
    ASSERT_TRUE(hints->isChecked());
    hints->click();
    EXPECT_FALSE(w.property("showHints").toBool());
    hints->click();
    EXPECT_TRUE(w.property("showHints").toBool());

    // A release on the ticked box brings back every tip, hidden ones included; on the unticked
    // box it changes nothing.
    GlobalSettings.TipOnStarting1 = -1;
    GlobalSettings.TipMoveCell = -1;
    w.Ctl("pbTipOnStarting1")->setProperty("Tag", 7);
    hints->setChecked(false);
    SendMouse(hints, QEvent::MouseButtonRelease);
    Pump();
    EXPECT_EQ(GlobalSettings.TipOnStarting1.load(), -1);
    hints->setChecked(true);
    SendMouse(hints, QEvent::MouseButtonRelease);
    Pump();
    EXPECT_EQ(GlobalSettings.TipOnStarting1.load(), 1);
    EXPECT_EQ(GlobalSettings.TipMoveCell.load(), 15);
    EXPECT_EQ(w.Ctl("pbTipOnStarting1")->property("Tag").toInt(), 0);

    // A double click on the ribbon's picture hides it through the box, so the choice is saved.
    SendMouse(w.Ctl("imgRibbon"), QEvent::MouseButtonDblClick);
    EXPECT_FALSE(w.Ctl<QCheckBox>("cbRibbonVisible")->isChecked());
    EXPECT_TRUE(w.Ctl("pRibbon")->isHidden());
}

TEST(MainParamsHandlersGui, StorageFolderOpensOnlyAnExistingFolder) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    MainWindowHarness h;
    TfMain &w = h.W();
    std::vector<QString> opened;
    FolderOpener() = [&](const QString &folder) { opened.push_back(folder); };
    const QString folder = h.dir.file("store");
    WriteFile(folder + "/keep.txt", "x");
    const struct {
        QString text;
        bool opens;
    } cases[] = {{folder, true},
                 {folder + "/keep.txt", false},
                 {QString(), false},
                 {QStringLiteral("store"), false},
                 {h.dir.file("gone"), false}};
    for (const auto &c : cases) {
        opened.clear();
        w.Ctl<QLineEdit>("eTrash")->setText(c.text);
        w.Ctl<QPushButton>("bTrashOpenExplorer")->click();
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.text.toStdString();
    }
    FolderOpener() = nullptr;
}

TEST(MainParamsHandlersGui, CacheAgeEmptyGroupsCloudHelpAndProxy) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    MainWindowHarness h;
    TfMain &w = h.W();
    auto *age = w.Ctl<QLineEdit>("leDeleteCacheTooOldDays");
    const struct {
        const char *typed;
        int setting;
    } ages[] = {{"12", 12}, {"", 12}, {"x", 12}, {"-3", 12}, {"0", 0}};
    for (const auto &a : ages) {
        age->setText(a.typed);
        emit age->textEdited(a.typed);
        EXPECT_EQ(GlobalSettings.DeleteCacheTooOldDays.load(), a.setting) << a.typed;
    }

    auto *autoHide = w.Ctl<QCheckBox>("cbAutoHideEmptyGroups");
    autoHide->setChecked(true);
    EXPECT_TRUE(gAutoHideEmptyGroups.load());
    autoHide->setChecked(false);
    EXPECT_FALSE(gAutoHideEmptyGroups.load());

    std::vector<std::pair<QString, int>> tips;
    MainTipSeam() = [&](const QString &text, int picture) { tips.emplace_back(text, picture); };
    w.Ctl<QPushButton>("bCloudHelp")->click();
    w.Ctl<QPushButton>("bCloudCheckVolumeName")->click();
    MainTipSeam() = nullptr;
    ASSERT_EQ(tips.size(), 2u);
    EXPECT_EQ(tips[0], std::make_pair(CloudHelpText(), 12));
    EXPECT_TRUE(tips[0].first.contains("[b]" + GetLangString(10000) + "[/b]"));
    EXPECT_TRUE(tips[0].first.contains("[i]Google Drive, DropBox, pCloud, \u2026[/i]"));
    EXPECT_EQ(tips[1].second, 12);
    EXPECT_TRUE(tips[1].first.contains(GetLangString(213) + "\r\n\r\n\u2611 " + GetLangString(10855)));

    // The proxy dialog opens modally on the window.
    bool seen = false;
    QTimer::singleShot(0, [&] {
        if (auto *d = qobject_cast<TfProxy *>(QApplication::activeModalWidget())) {
            seen = true;
            d->reject();
        }
    });
    w.Ctl<QPushButton>("bProxy")->click();
    EXPECT_TRUE(seen);
}
