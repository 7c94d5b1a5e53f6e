// The look of the real main window with the program's result tabs, offscreen: a theme chosen
// while a result tab is open gives what a start in that theme gives; the dark theme's menus
// draw their own surface; the progress percentage reads over both parts of its track; the
// Results page and a search without groups say so; the grid's hint goes when its menu opens.
#include "app/ResultWindow.h"

#include "mainwindow/ScanConfig.h"
#include "mainwindow/ScanResultTab.h"
#include "results/GridHover.h"
#include "results/ResultGrid.h"
#include "results/ResultSummaryPanel.h"
#include "results/ResultTabHandlers.h"
#include "results/ResultView.h"
#include "results/ScanDrawGrid.h"
#include "scan/Scan.h"
#include "scan/ScanList.h"
#include "startup/Lang.h"
#include "ui/OwnerDraw.h"
#include "ui/theme/ThemeValues.h"
#include "ui/widgets/TreeEx.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using qbtest::MainWindowHarness;

namespace {

QColor OpaqueInk(const QIcon &icon) {
    const QImage image = icon.pixmap(QSize(16, 16)).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() == 255) return image.pixelColor(x, y);
    return {};
}

int Luma(const QColor &c) {
    return (299 * c.red() + 587 * c.green() + 114 * c.blue()) / 1000;
}

// What a user sees of the theme in the places a live switch used to miss.
struct Look {
    QColor treeBack, treeViewportBack, statusBack, panelBack, statsBack, valueColour, tabInk, filterInk, headerBack, headerText;
    bool valueBold = false;
    int valuePixels = 0;
    QList<int> split;
};

Look Measure(qbtest::ResultWindow &lw, TScanResultTab &tab) {
    TfMain &w = lw.W();
    Look look;
    w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsScanConfig"));
    QCoreApplication::processEvents();
    const QImage tree = w.Tree()->viewport()->grab().toImage();
    // Below the rows, where only the tree's own back shows.
    look.treeBack = tree.pixelColor(tree.width() - 4, tree.height() - 4);
    // Below the last row, where the view's own back shows: drawn without its rows, since a
    // machine with many disks fills the view with them.
    {
        QWidget *viewport = w.Tree()->viewport();
        QImage own(viewport->size(), QImage::Format_ARGB32);
        own.fill(Qt::transparent);
        viewport->render(&own, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        look.treeViewportBack = own.pixelColor(own.width() - 4, own.height() - 4);
    }
    look.split = w.Ctl<QSplitter>("sSelectDirs")->sizes();
    w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsScanResult"));
    QCoreApplication::processEvents();
    // The status bar under the grid, beside its texts.
    if (auto *status = tab.pScanResult->findChild<QWidget *>(QStringLiteral("sbStatus"))) {
        const QImage s = status->grab().toImage();
        look.statusBack = s.pixelColor(s.width() - 2, s.height() / 2);
    }
    auto *panel = tab.pScanResult->findChild<TResultSummaryPanel *>();
    if (!panel) return look;
    const QImage p = panel->grab().toImage();
    look.panelBack = p.pixelColor(3, p.height() - 3);
    const QImage stats = panel->pcStats->currentWidget()->grab().toImage();
    look.statsBack = stats.pixelColor(stats.width() - 3, stats.height() - 3);
    const auto *value = panel->findChild<QLabel *>("lNumFiles2ScanValue");
    look.valueBold = value->font().bold();
    look.valuePixels = value->font().pixelSize();
    look.valueColour = value->palette().color(QPalette::WindowText);
    look.tabInk = OpaqueInk(panel->pcStats->tabIcon(1));
    look.filterInk = OpaqueInk(panel->sbFilterFiles->icon());
    // The result's header in the strip above the tab.
    if (tab.ScanTab) {
        const QImage header = tab.ScanTab->grab().toImage();
        look.headerBack = header.pixelColor(2, header.height() / 2);
        look.headerText = tab.ScanTab->lCaption->palette().color(QPalette::WindowText);
    }
    return look;
}

void ExpectSameLook(const Look &got, const Look &fresh, const std::string &what) {
    EXPECT_EQ(got.treeBack, fresh.treeBack) << what;
    EXPECT_EQ(got.treeViewportBack, fresh.treeViewportBack) << what;
    EXPECT_TRUE(got.statusBack.isValid()) << what;
    EXPECT_EQ(got.statusBack, fresh.statusBack) << what;
    EXPECT_EQ(got.panelBack, fresh.panelBack) << what;
    EXPECT_EQ(got.statsBack, fresh.statsBack) << what;
    EXPECT_EQ(got.valueColour, fresh.valueColour) << what;
    EXPECT_EQ(got.valueBold, fresh.valueBold) << what;
    EXPECT_EQ(got.valuePixels, fresh.valuePixels) << what;
    EXPECT_EQ(got.tabInk, fresh.tabInk) << what;
    EXPECT_EQ(got.filterInk, fresh.filterInk) << what;
    EXPECT_EQ(got.split, fresh.split) << what;
    EXPECT_EQ(got.headerBack, fresh.headerBack) << what;
    EXPECT_EQ(got.headerText, fresh.headerText) << what;
}

const QList<QByteArray> kOneGroup = {"same", "same", "other"};

TEST(WindowLookGui, ALiveThemeSwitchLooksLikeAStartInThatTheme) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    const struct {
        const char *from, *to;
    } cases[] = {{"QBK Blue", "QBK Dark"}, {"QBK Dark", "QBK Blue"}};
    for (const auto &c : cases) {
        const std::string what = std::string(c.from) + " -> " + c.to;
        Look fresh;
        {
            qbtest::ResultWindow lw(QString::fromLatin1(c.to));
            TScanResultTab *tab = lw.Search(kOneGroup);
            ASSERT_TRUE(tab) << what;
            fresh = Measure(lw, *tab);
            // The tree shows the theme's back, not the system's.
            EXPECT_EQ(fresh.treeBack, PlatformColor(Theme.ColorTreeExCaptionBack)) << what;
            EXPECT_EQ(fresh.treeViewportBack, PlatformColor(Theme.ColorTreeExCaptionBack)) << what;
        }
        qbtest::ResultWindow lw(QString::fromLatin1(c.from));
        TScanResultTab *tab = lw.Search(kOneGroup);
        ASSERT_TRUE(tab) << what;
        const Look before = Measure(lw, *tab);
        EXPECT_NE(before.panelBack, fresh.panelBack) << what;
        // The user picks the other theme on the General page.
        lw.W().PageControl("pcMain")->setCurrentWidget(lw.W().Ctl("tsParams"));
        auto *skins = lw.W().Ctl<QComboBox>("cbThemes");
        skins->setCurrentIndex(skins->findText(QString::fromLatin1(c.to)));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        ExpectSameLook(Measure(lw, *tab), fresh, what);
    }
}

TEST(WindowLookGui, DarkMenusDrawTheirSurfaceApartFromThePage) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    for (const char *theme : {"QBK Dark", "QBK Blue"}) {
        qbtest::ResultWindow lw(QString::fromLatin1(theme));
        QWidget *pages = lw.W().Ctl("pcConfig");
        // A right click on the scan configuration's pages opens its menu.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(200, 120),
                                pages->mapToGlobal(QPoint(200, 120)));
        QApplication::sendEvent(pages, &click);
        QMenu *menu = nullptr;
        for (QMenu *m : lw.W().PopupMenus())
            if (m->objectName() == QLatin1String("pmSelectParams")) menu = m;
        ASSERT_TRUE(menu);
        ASSERT_TRUE(qbtest::PumpUntil([&] { return menu->isVisible(); }, std::chrono::seconds(5)))
            << theme;
        const QImage shot = menu->grab().toImage();
        menu->hide();
        const QColor page = PlatformColor(Theme.ColorPanelRightBack);
        const QColor back = shot.pixelColor(shot.width() - 4, shot.height() / 2);
        const QColor frame = shot.pixelColor(0, shot.height() / 2);
        EXPECT_EQ(back.rgb(), PlatformColor(Theme.MenuColorBack).rgb()) << theme;
        EXPECT_EQ(frame.rgb(), MenuFrameColour(Theme.MenuColorBack).rgb()) << theme;
        // The frame parts the menu from the page below it.
        EXPECT_GE(std::abs(Luma(frame) - Luma(page)), 25) << theme;
        EXPECT_GE(std::abs(Luma(frame) - Luma(back)), 25) << theme;
    }
}

TEST(WindowLookGui, TheProgressPercentageReadsOverBothPartsOfTheTrack) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    for (const char *theme : {"QBK Blue", "QBK Dark"}) {
        qbtest::ResultWindow lw(QString::fromLatin1(theme));
        TScanResultTab *tab = lw.Search(kOneGroup);
        ASSERT_TRUE(tab);
        auto *panel = tab->pScanResult->findChild<TResultSummaryPanel *>();
        ASSERT_TRUE(panel);
        for (float percent : {10.0f, 30.0f, 50.0f, 80.0f, 95.0f}) {
            // As the scan's progress display shows it.
            tab->ShowProgress(percent, QString::number(double(percent), 'f', 1) + u'%');
            const QImage strip = panel->pProgress->grab().toImage();
            const int fill = panel->sProgress->width();
            const QColor fillColour = strip.pixelColor(1, 1);
            const QColor trackColour = strip.pixelColor(strip.width() - 2, 1);
            // Pixels of the digits: far from the part of the track they lie on.
            int readable = 0;
            for (int y = 0; y < strip.height(); ++y)
                for (int x = 0; x < strip.width(); ++x) {
                    const QColor under = x < fill ? fillColour : trackColour;
                    if (std::abs(Luma(strip.pixelColor(x, y)) - Luma(under)) > 60) ++readable;
                }
            EXPECT_GE(readable, 20) << theme << " at " << percent << "%";
        }
    }
}

TEST(WindowLookGui, EmptyResultsSaySoInsteadOfABlankPage) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    qbtest::ResultWindow lw(QStringLiteral("QBK Blue"));
    TfMain &w = lw.W();
    w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsScanResult"));
    QCoreApplication::processEvents();
    auto *note = w.Ctl<QLabel>("lScanResultEmpty");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), GetLangString(19800));
    EXPECT_FALSE(note->text().isEmpty());
    // A search whose files all differ: its grid says that nothing was found, without the
    // heading of columns that hold nothing.
    TScanResultTab *tab = lw.Search({"one", "two", "three"});
    ASSERT_TRUE(tab);
    EXPECT_TRUE(note->isHidden());
    TScanDrawGrid *grid = ScanDrawGridOf(tab->Grid());
    ASSERT_TRUE(grid);
    EXPECT_TRUE(grid->VisibleGroups.empty());
    const QImage shot = grid->viewport()->grab().toImage();
    const QColor back = PlatformColor(Theme.ColorCellBack);
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, 4), back);
    EXPECT_EQ(shot.pixelColor(4, 4), back);
    int ink = 0;
    for (int y = 20; y < 80 && y < shot.height(); ++y)
        for (int x = 20; x < 400 && x < shot.width(); ++x)
            if (shot.pixelColor(x, y) != back) ++ink;
    EXPECT_GT(ink, 50); // the line of text
    // Closing the tab brings the page's note back (the window may show another page then).
    tab->Scan()->RequestDelete();
    ASSERT_TRUE(qbtest::PumpUntil([&] { return w.ScanList()->GetCount(true) == 0; },
                                  std::chrono::seconds(10)));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(note->isHidden());
}

TEST(WindowLookGui, TheCellHintGoesWhenTheGridsMenuOpens) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    const int before = GlobalSettings.TimerOn;
    GlobalSettings.TimerOn = 50;
    qbtest::ResultWindow lw(QStringLiteral("QBK Blue"));
    TScanResultTab *tab = lw.Search(kOneGroup);
    ASSERT_TRUE(tab);
    TScanDrawGrid *grid = ScanDrawGridOf(tab->Grid());
    ASSERT_TRUE(grid);
    auto *hint = tab->pScanResult->window()->findChild<TResultCellHint *>();
    ASSERT_TRUE(hint);
    const QRect zone = grid->HintZone(1, 1);
    ASSERT_FALSE(zone.isEmpty());
    QWidget *view = grid->viewport();
    for (const QPoint at : {zone.center() - QPoint(2, 0), zone.center()}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), view->mapToGlobal(QPointF(at)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    }
    ASSERT_TRUE(qbtest::PumpUntil([&] { return hint->isVisible(); }, std::chrono::seconds(5)));
    QContextMenuEvent click(QContextMenuEvent::Mouse, zone.center(),
                            view->mapToGlobal(zone.center()));
    QApplication::sendEvent(view, &click);
    QMenu *menu = nullptr;
    ASSERT_TRUE(qbtest::PumpUntil(
        [&] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu != nullptr;
        },
        std::chrono::seconds(5)));
    EXPECT_FALSE(hint->isVisible());
    // The hint's timer does not bring it back under the open menu.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    EXPECT_FALSE(hint->isVisible());
    menu->hide();
    GlobalSettings.TimerOn = before;
}

} // namespace
