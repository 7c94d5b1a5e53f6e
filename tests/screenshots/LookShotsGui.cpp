// Pictures of the real main window with a result tab, in both shipped themes and at the scale
// of the run: a start in the theme, the tab's progress at 30 % and 80 %, the scan page's popup
// menu, and the same window after a live switch to the other theme (to be set beside the start
// in that theme). Written to build/screenshots as look-*.png.
#include "app/ResultWindow.h"

#include "results/ResultSummaryPanel.h"
#include "support/Shots.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

QString LookTag(const QString &theme) {
    return theme == QLatin1String("QBK Dark") ? QStringLiteral("dark") : QStringLiteral("blue");
}

const QList<QByteArray> kLookGroups = {"alpha", "alpha", "alpha", "beta", "beta", "gamma", "delta"};

TEST(LookShotsGui, ResultTabMenusProgressAndLiveSwitches) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    for (const QString &theme : {QStringLiteral("QBK Blue"), QStringLiteral("QBK Dark")}) {
        const QString other = theme == QLatin1String("QBK Blue") ? QStringLiteral("QBK Dark")
                                                                 : QStringLiteral("QBK Blue");
        qbtest::ResultWindow lw(theme);
        TfMain &w = lw.W();
        TScanResultTab *tab = lw.Search(kLookGroups);
        ASSERT_TRUE(tab);
        ASSERT_FALSE(qbtest::SaveShot(&w, "look-result", LookTag(theme)).isNull());
        for (float percent : {30.0f, 80.0f}) {
            tab->ShowProgress(percent, QString::number(double(percent), 'f', 1) + u'%');
            ASSERT_FALSE(qbtest::SaveShot(&w, QStringLiteral("look-progress-%1").arg(int(percent)),
                                          LookTag(theme))
                             .isNull());
        }
        // The scan page's menu over the window, where it opens.
        w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsScanConfig"));
        QWidget *pages = w.Ctl("pcConfig");
        const QPoint at(160, 120);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, pages->mapToGlobal(at));
        QApplication::sendEvent(pages, &click);
        QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_TRUE(qbtest::PumpUntil(
            [&] {
                menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                return menu != nullptr;
            },
            std::chrono::seconds(5)));
        QImage picture = w.grab().toImage();
        {
            QPainter p(&picture);
            p.drawImage(QRectF(QPointF(w.mapFromGlobal(menu->pos())), QSizeF(menu->size())),
                        menu->grab().toImage());
        }
        menu->hide();
        ASSERT_TRUE(picture.save(qbtest::ShotPath("look-menu", LookTag(theme))));
        // The user picks the other theme on the General page, then looks at the tab again.
        w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsParams"));
        auto *skins = w.Ctl<QComboBox>("cbThemes");
        skins->setCurrentIndex(skins->findText(other));
        w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsScanResult"));
        ASSERT_FALSE(
            qbtest::SaveShot(&w, "look-result-switched", LookTag(theme) + "-to-" + LookTag(other))
                .isNull());
        w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsScanConfig"));
        ASSERT_FALSE(
            qbtest::SaveShot(&w, "look-search-switched", LookTag(theme) + "-to-" + LookTag(other))
                .isNull());
    }
}

} // namespace
