// Pictures of the main window for people to look at: every page drawn offscreen in both
// shipped themes (at the scale the program runs at), and the whole program under Xvfb on a
// 1600 x 1000 screen in both themes and at scales 1.5 and 2. Written to build/screenshots.
#include "mainwindow/MainWindowHarness.h"

#include "mainwindow/FormParts.h"
#include "XvfbProgram.h"
#include "support/Shots.h"
#include "ui/theme/ThemeValues.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

QString ThemeTag(const QString &theme) {
    return theme == QLatin1String("QBK Dark") ? QStringLiteral("dark") : QStringLiteral("blue");
}

} // namespace

TEST(MainWindowShotsGui, EveryPageInBothThemes) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    for (const QString &theme : {QStringLiteral("QBK Dark"), QStringLiteral("QBK Blue")}) {
        qbtest::MainWindowHarness h(theme);
        TfMain &w = h.W();
        w.resize(1280, 800);
        const struct {
            const char *form, *page, *inner, *innerPage;
        } shots[] = {
            {"main-search", "tsScanConfig", "pcConfig", "tsMode"},
            {"main-criteria", "tsScanConfig", "pcConfig", "tsCriteria"},
            {"main-filters", "tsScanConfig", "pcConfig", "tsFilters"},
            {"main-results", "tsScanResult", nullptr, nullptr},
            {"main-params", "tsParams", "pcParams", "tsParamsGeneral"},
            {"main-params-advanced", "tsParams", "pcParams", "tsParamsAdvanced"},
            {"main-params-search", "tsParams", "pcParams", "tsParamsSearch"},
            {"main-params-clouds", "tsParams", "pcParams", "tsParamsClouds"},
            {"main-help", "tsHelp", nullptr, nullptr},
            {"main-about", "tsAbout", nullptr, nullptr},
        };
        for (const auto &s : shots) {
            w.PageControl("pcMain")->setCurrentWidget(w.Ctl(s.page));
            if (s.inner) w.PageControl(s.inner)->setCurrentWidget(w.Ctl(s.innerPage));
            const QImage shot = qbtest::SaveShot(&w, s.form, ThemeTag(theme));
            ASSERT_FALSE(shot.isNull()) << s.form;
            // The theme reached the window: the ribbon has the theme's colour at its right end.
            const QColor ribbon = shot.pixelColor(shot.width() - 4, int(8 * shot.devicePixelRatio()));
            EXPECT_EQ(ribbon, PlatformColor(Theme.ColorRibbonBack)) << s.form;
        }
        // The expert tab, shown on request, with each of its five pages.
        w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsParams"));
        w.Ctl<QCheckBox>("cbShowParamsExpert")->setChecked(true);
        w.PageControl("pcParams")->setCurrentWidget(w.Ctl("tsParamsExpert"));
        for (int i = 0; i < 5; ++i) {
            const QString page = QStringLiteral("tsParamsExpert%1").arg(i);
            w.PageControl("pcParamsExpert")->setCurrentWidget(w.Ctl(page.toLatin1().constData()));
            const QImage shot = qbtest::SaveShot(&w, QStringLiteral("main-params-expert%1").arg(i), ThemeTag(theme));
            ASSERT_FALSE(shot.isNull()) << page.toStdString();
        }
        // The Debug page, shown by ticking debug mode on the Advanced page.
        w.PageControl("pcParams")->setCurrentWidget(w.Ctl("tsParamsAdvanced"));
        w.Ctl<QCheckBox>("cbDebugMode")->click();
        w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsDebug"));
        ASSERT_EQ(w.PageControl("pcMain")->currentWidget(), w.Ctl("tsDebug"));
        EXPECT_FALSE(qbtest::SaveShot(&w, "main-debug", ThemeTag(theme)).isNull());
        w.Ctl<QCheckBox>("cbDebugMode")->click();
    }
}

// The real program on a virtual X screen, as a user sees it: a first run writes the settings,
// then each picture is taken with the theme and a placement that fills the screen.
TEST(MainWindowShotsGui, WholeProgramUnderXvfb) {
    if (qbtest::ShotScale() != QLatin1String("1")) GTEST_SKIP() << "taken in the scale-1 run";
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty()) GTEST_SKIP() << "xvfb-run not installed";
    const QString settings = qbshots::ProgramSettingsPath();
    auto run = [&](const QString &scale, const QString &shot, const QString &page = QString()) {
        QMap<QString, QString> vars{{"QB_TEST_AUTOCLOSE_MS", shot.isEmpty() ? "300" : "2500"}};
        if (!shot.isEmpty()) vars.insert("QB_TEST_SHOT", shot);
        if (!page.isEmpty()) vars.insert("QB_TEST_PAGE", page);
        return qbshots::RunProgramUnderXvfb(xvfb, scale, vars, 90000);
    };
    ASSERT_TRUE(run("1", QString()).contains("MainWindow: shown"));
    ASSERT_TRUE(QFile::exists(settings));
    const struct {
        const char *theme;
        const char *scale;
        const char *page; // the page shown (empty: the one the program opens on)
    } runs[] = {{"QBK Blue", "1", ""},         {"QBK Dark", "1", ""},
                {"QBK Blue", "1.5", ""},       {"QBK Dark", "1.5", ""},
                {"QBK Blue", "1", "tsHelp"},   {"QBK Dark", "1", "tsHelp"},
                {"QBK Blue", "1", "tsAbout"},  {"QBK Dark", "1", "tsAbout"},
                {"QBK Blue", "1", "tsParams"}, {"QBK Dark", "1", "tsParams"},
                {"QBK Blue", "2", ""},         {"QBK Dark", "2", ""},
                {"QBK Blue", "2", "tsParams"}, {"QBK Dark", "2", "tsParams"}};
    for (const auto &r : runs) {
        ASSERT_TRUE(qbshots::SetThemeAndScreenPlacement(settings, r.theme,
                                                        QString(r.scale).toDouble()));
        const QString page = QString::fromLatin1(r.page);
        const QString form = page.isEmpty() ? QStringLiteral("program")
                                            : QStringLiteral("program-") + page.mid(2).toLower();
        const QString shot = qbtest::ShotFolder() + QStringLiteral("/%1-%2-%3.png")
                                                        .arg(form, ThemeTag(r.theme), r.scale);
        QFile::remove(shot);
        const QString err = run(r.scale, shot, page);
        ASSERT_TRUE(err.contains("MainWindow: shown")) << err.toStdString();
        const QImage image(shot);
        ASSERT_FALSE(image.isNull()) << shot.toStdString() << err.toStdString();
        EXPECT_EQ(image.size(), QSize(1600, 1000));
    }
}
