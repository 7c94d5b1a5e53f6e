// The parameters pages of the real main window laid out as a settings dialog, in both themes:
// the fields of a page or group start at one x, the memos line up with their buttons, a button
// of one sign stays small, the Cloud page's headings sit over their columns and its rows inside
// the box, and ticking "Show Expert tab" opens that tab. The About page's version reads on its
// panel in both themes, also after a switch.
#include "MainWindowHarness.h"

#include "mainwindow/FormParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

using qbtest::MainWindowHarness;

namespace {

int LeftIn(QWidget *w, QWidget *page) {
    return w->mapTo(page, QPoint(0, 0)).x();
}

void ShowPage(TfMain &w, const char *params, const char *expert = nullptr) {
    w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsParams"));
    w.PageControl("pcParams")->setCurrentWidget(w.Ctl(params));
    if (expert) w.PageControl("pcParamsExpert")->setCurrentWidget(w.Ctl(expert));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST(ParamsLayoutGui, TheFieldsOfAPageStartAtOneX) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    const struct {
        const char *page, *expert;
        QStringList fields;
    } pages[] = {
        {"tsParamsGeneral", nullptr, {"cbLang", "cbDateFormat", "cbThemes"}},
        {"tsParamsAdvanced",
         nullptr,
         {"cmbMediaSimilarContentSearchMode", "leCsvSeparator", "leJockerEscape"}},
        {"tsParamsExpert",
         "tsParamsExpert0",
         {"cbMaxThreads", "leArchivesSizeMax", "leArchivesFileSizeMax"}},
        {"tsParamsExpert",
         "tsParamsExpert2",
         {"cbConfirmRemoveDupl", "cbConfirmRemoveAllDupl", "cbConfirmRemoveSystemFiles",
          "cbConfirmMasterFileReplacement", "cbConfirmMove2StorageFolder", "leImageMargin100Value",
          "cmbVideoAnalysisMode", "leSelectionOpenMaxFiles"}},
        {"tsParamsExpert",
         "tsParamsExpert3",
         {"cbItemDateType", "leAutoPurgeCacheFileSize", "leAutoPurgeCacheFileDays"}},
    };
    for (const char *theme : {"QBK Blue", "QBK Dark"}) {
        MainWindowHarness h(QString::fromLatin1(theme));
        TfMain &w = h.W();
        w.resize(1280, 800);
        w.show();
        w.Ctl<QCheckBox>("cbShowParamsExpert")->click();
        for (const auto &p : pages) {
            ShowPage(w, p.page, p.expert);
            QWidget *page = w.Ctl(p.expert ? p.expert : p.page);
            const int x = LeftIn(w.Ctl(p.fields.front().toLatin1().constData()), page);
            for (const QString &f : p.fields) {
                QWidget *field = w.Ctl(f.toLatin1().constData());
                ASSERT_TRUE(field) << f.toStdString();
                EXPECT_EQ(LeftIn(field, page), x) << theme << " " << f.toStdString();
            }
        }
        // The memos start where their group's buttons start, the storage folder's button of
        // one sign is small.
        ShowPage(w, "tsParamsAdvanced");
        QWidget *page = w.Ctl("tsParamsAdvanced");
        EXPECT_EQ(LeftIn(w.Ctl("mExcludedFiles"), page), LeftIn(w.Ctl("bClearExcludedFiles"), page))
            << theme;
        EXPECT_EQ(LeftIn(w.Ctl("mConfigIssues"), page), LeftIn(w.Ctl("mExcludedFiles"), page))
            << theme;
        auto *browse = w.Ctl<QPushButton>("btTrash");
        EXPECT_LE(browse->width(), 3 * browse->fontMetrics().height()) << theme;
        EXPECT_GE(browse->width(), browse->fontMetrics().horizontalAdvance(browse->text()))
            << theme;
        // The Cloud page: each heading over its column, every row inside the box.
        ShowPage(w, "tsParamsClouds");
        QWidget *clouds = w.Ctl("tsParamsClouds");
        for (const auto &[heading, column] :
             {std::pair{"lCloudName", "leCloudName0"}, {"lCloudPath", "leCloudPath0"}}) {
            QWidget *l = w.Ctl(heading), *c = w.Ctl(column);
            ASSERT_TRUE(l && c) << heading;
            EXPECT_TRUE(l->isVisible()) << heading;
            EXPECT_EQ(LeftIn(l, clouds), LeftIn(c, clouds)) << theme << " " << heading;
            EXPECT_LT(l->mapTo(clouds, QPoint(0, l->height())).y(),
                      c->mapTo(clouds, QPoint(0, 0)).y() + 1);
        }
        auto *box = w.Ctl<QScrollArea>("sbClouds");
        QLineEdit *last = nullptr;
        for (QLineEdit *e : box->findChildren<QLineEdit *>())
            if (e->objectName().startsWith("leCloudPath") && (!last || e->y() > last->y()))
                last = e;
        ASSERT_TRUE(last);
        EXPECT_LE(last->mapTo(box->viewport(), QPoint(0, last->height())).y(),
                  box->viewport()->height())
            << theme;
    }
}

TEST(ParamsLayoutGui, TickingShowExpertTabOpensIt) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    MainWindowHarness h;
    TfMain &w = h.W();
    w.show();
    ShowPage(w, "tsParamsAdvanced");
    auto *show = w.Ctl<QCheckBox>("cbShowParamsExpert");
    TPageControl *pc = w.PageControl("pcParams");
    show->click();
    EXPECT_TRUE(pc->isTabVisible(pc->indexOf(w.Ctl("tsParamsExpert"))));
    EXPECT_EQ(pc->currentWidget(), w.Ctl("tsParamsExpert"));
    // Unticked from the Advanced page again: the tab goes, the page stays.
    pc->setCurrentWidget(w.Ctl("tsParamsAdvanced"));
    show->click();
    EXPECT_FALSE(pc->isTabVisible(pc->indexOf(w.Ctl("tsParamsExpert"))));
    EXPECT_EQ(pc->currentWidget(), w.Ctl("tsParamsAdvanced"));
}

TEST(ParamsLayoutGui, TheVersionReadsOnTheAboutPanel) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    auto luma = [](const QColor &c) {
        return (299 * c.red() + 587 * c.green() + 114 * c.blue()) / 1000;
    };
    MainWindowHarness h(QStringLiteral("QBK Blue"));
    TfMain &w = h.W();
    w.resize(1280, 800);
    w.show();
    w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsAbout"));
    auto *skins = w.Ctl<QComboBox>("cbThemes");
    for (const char *theme : {"QBK Blue", "QBK Dark", "QBK Blue"}) {
        skins->setCurrentIndex(skins->findText(QString::fromLatin1(theme)));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        auto *version = w.Ctl<QLabel>("lVersionAppli");
        ASSERT_TRUE(version);
        // The panel beside the text, as drawn.
        QWidget *panel = version->parentWidget();
        const QImage shot = panel->grab().toImage();
        const QPoint beside = version->geometry().topRight() + QPoint(-1, 1);
        const QColor back = shot.pixelColor(int(beside.x() * shot.devicePixelRatio()),
                                            int(beside.y() * shot.devicePixelRatio()));
        const QColor ink = version->palette().color(QPalette::WindowText);
        EXPECT_GE(std::abs(luma(ink) - luma(back)), 90) << theme;
    }
}

} // namespace
