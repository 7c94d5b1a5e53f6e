// Pictures of the real program in German (the longest texts) and Japanese, as a user on such a
// desktop meets it: started under Xvfb with that locale, in both shipped themes at the scale of
// this run: the search page, the parameters page, a result tab after a real scan and the Trash
// question of a file job. Then every page of the main window in those languages, the language
// picked on the Configuration page as a user picks it. Written to build/screenshots as
// lang-<code>-<picture>-<theme>-<scale>.
#include "XvfbProgram.h"
#include "mainwindow/FormParts.h"
#include "mainwindow/MainWindowHarness.h"
#include "platform/FileSystem.h"
#include "support/Shots.h"
#include "support/TestEnv.h"
#include "support/XvfbRun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace languageshots {

// code goes into picture names and the home folder, and locale becomes the child's LANG.
struct TLanguage {
    const char *code, *locale;
};

// A separate home for each language, so the settings written on the first start are found again by
// every later run of that language.
QString Home(const TLanguage &l) {
    return qbtest::SandboxRoot() + "/language-shots-" + l.code;
}

// Starts from this process's environment. Variables that would override LANG (LANGUAGE, LC_ALL,
// LC_MESSAGES) are dropped, as are the platform and scale, so the child's locale and scale come
// only from what is set here and in RunIn.
QProcessEnvironment Environment(const TLanguage &l) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         {"QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        env.remove(name);
    env.insert("LANG", l.locale);
    const QString home = Home(l);
    // HOME and the three XDG folders all lie under the language's home, so the settings end up in
    // <home>/.config/..., the path the test edits later.
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    return env;
}

// Runs the test-hook build under xvfb-run on a 1600x1000 screen scaled by the run's scale (scale
// "2" gives 3200x2000) and returns its stderr, which callers search for log lines.
QString RunIn(const TLanguage &l, const QString &scale, const QStringList &args,
              const QMap<QString, QString> &vars) {
    QProcessEnvironment env = Environment(l);
    // QT_SCALE_FACTOR is set only when the scale differs from 1, so scale-1 runs carry no scale
    // variable.
    if (scale != "1") env.insert("QT_SCALE_FACTOR", scale);
    for (auto it = vars.begin(); it != vars.end(); ++it) env.insert(it.key(), it.value());
    const double s = scale.toDouble();
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStandardPaths::findExecutable("xvfb-run"),
            qbtest::XvfbRunArgs(int(1600 * s), int(1000 * s)) +
                QStringList{qbtest::BuiltProgram("quellbrook_testhooks")} + args);
    // Waits up to 120 s; a run that takes longer fails the expectation but still returns whatever
    // stderr it has.
    EXPECT_TRUE(p.waitForFinished(120000));
    return QString::fromUtf8(p.readAllStandardError());
}

// Copies of a few kinds of files, so the result tab has groups and its charts have bars.
void MakeTree(const QString &root) {
    // Eight distinct contents, two for each extension, each written into "folder 0" and "folder
    // 1", so a search for identical files finds eight pairs. For n=3 the data is "3" followed by
    // 17000 'd' bytes, saved as "file 3.mp3".
    const char *exts[] = {"jpg", "mp3", "pdf", "txt"};
    int n = 0;
    for (const char *ext : exts)
        for (int g = 0; g < 2; ++g, ++n) {
            const QByteArray data =
                QByteArray::number(n) + QByteArray(2000 + 5000 * n, char('a' + n));
            for (int c = 0; c < 2; ++c) {
                const QString folder = root + QStringLiteral("/folder %1").arg(c);
                ASSERT_EQ(platform::CreateDirChain(folder), 0u);
                ASSERT_EQ(platform::WriteNewFile(
                              folder + QStringLiteral("/file %1.%2").arg(n).arg(ext), data),
                          0u);
            }
        }
}

TEST(LanguageShotsGui, GermanAndJapaneseProgramInBothThemes) {
    // The test skips when xvfb-run, the command-line tool or the language package has not been
    // built.
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty() ||
        !QFile::exists(qbtest::BuiltProgram("qbtool")) ||
        !QFile::exists(qbtest::BuiltProgram("Lang_x32.lib")))
        GTEST_SKIP() << "no xvfb-run, qbtool or language package";
    const QString scale = qbtest::ShotScale();
    for (const TLanguage &l : {TLanguage{"de", "de_DE.UTF-8"}, TLanguage{"ja", "ja_JP.UTF-8"}}) {
        SCOPED_TRACE(l.code);
        // A first start writes the settings in the desktop's language and installs the tables.
        ASSERT_TRUE(
            RunIn(l, scale, {}, {{"QB_TEST_AUTOCLOSE_MS", "300"}}).contains("MainWindow: shown"));
        const QString settings = Home(l) + "/.config/Quellbrook/settings.reg";
        for (const char *theme : {"QBK Blue", "QBK Dark"}) {
            const QString tag = QString(theme) == "QBK Dark" ? "dark" : "blue";
            // The settings always get scale 1.0; the run's own scale reaches the program only
            // through QT_SCALE_FACTOR in RunIn.
            ASSERT_TRUE(qbshots::SetThemeAndScreenPlacement(settings, theme, 1.0));
            // For example, German, "result", blue at scale 1 gives lang-de-result-blue-1.png in
            // the shots folder.
            auto name = [&](const QString &picture) {
                return qbtest::ShotFolder() +
                       QStringLiteral("/lang-%1-%2-%3-%4.png").arg(l.code, picture, tag, scale);
            };
            for (const char *page : {"tsScanConfig", "tsParams"}) {
                // "tsScanConfig" becomes "scanconfig" and "tsParams" becomes "params".
                const QString shot = name(QString(page).mid(2).toLower());
                // An old picture is deleted first, so only a picture written by this run can pass
                // the null check.
                QFile::remove(shot);
                const QString err = RunIn(l, scale, {},
                                          {{"QB_TEST_AUTOCLOSE_MS", "2500"},
                                           {"QB_TEST_SHOT", shot},
                                           {"QB_TEST_PAGE", page}});
                EXPECT_FALSE(QImage(shot).isNull()) << shot.toStdString() << err.toStdString();
            }
            // A real scan to its result tab, then a user's file job up to the Trash question.
            qbtest::TempDir dir;
            MakeTree(dir.file("tree"));
            QProcess tool;
            // The tool runs with the language's environment, so the "Shots" profile it saves lands
            // in the same home the program reads.
            tool.setProcessEnvironment(Environment(l));
            tool.start(qbtest::BuiltProgram("qbtool"),
                       {"profile", "save", "Shots", dir.file("tree"), "--mode", "identical"});
            ASSERT_TRUE(tool.waitForFinished(60000));
            ASSERT_EQ(tool.exitCode(), 0);
            const QString result = name("result");
            QFile::remove(result);
            QString err =
                RunIn(l, scale, {"Profile=Shots", "AutoStart=yes"},
                      {{"QB_TEST_AUTOCLOSE_MS", "60000"}, {"QB_TEST_RESULT_SHOT", result}});
            EXPECT_FALSE(QImage(result).isNull()) << err.toStdString();
            // %1 is left in the name for the program to fill in; the test checks only the
            // "question" picture.
            const QString pattern = name("filejob%1");
            err = RunIn(l, scale, {"Profile=Shots", "AutoStart=yes"},
                        {{"QB_TEST_FILEJOB_SHOTS", pattern}});
            EXPECT_FALSE(QImage(pattern.arg("question")).isNull()) << err.toStdString();
        }
    }
}

TEST(LanguageShotsGui, EveryPageInGermanAndJapanese) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    for (const QString &theme : {QStringLiteral("QBK Blue"), QStringLiteral("QBK Dark")}) {
        const QString tag = theme == QLatin1String("QBK Dark") ? "dark" : "blue";
        for (const auto &[code, name] : {std::pair{"de", "Deutsch"}, std::pair{"ja", "日本語"}}) {
            // The built .lang files are copied into the harness's lang folder and English is
            // selected first, so the combo box below is what switches the language, as a user
            // switches it.
            qbtest::MainWindowHarness h(theme, [](qbtest::MainWindowHarness &m) {
                const QDir built(qbtest::BuiltLangFolder());
                for (const QString &file : built.entryList({"*.lang"}, QDir::Files))
                    QFile::copy(built.filePath(file), m.dir.file("lang/" + file));
                m.lang->ScanFolder();
                m.lang->SelectByFileName("LangENx32.lang");
            });
            TfMain &w = h.W();
            w.resize(1280, 800);
            auto *selector = w.Ctl<QComboBox>("cbLang");
            ASSERT_TRUE(selector);
            // The language is found by its own name as listed in the combo box; the ASSERT stops
            // the test if it is not listed.
            selector->setCurrentIndex(selector->findText(QString::fromUtf8(name)));
            ASSERT_EQ(selector->currentText(), QString::fromUtf8(name));
            w.Ctl<QCheckBox>("cbShowParamsExpert")->setChecked(true);
            // Each entry gives the picture name, the main page and, for pages with their own tabs,
            // the inner page control and tab; nullptr means there is no inner tab to choose.
            const struct {
                const char *form, *page, *inner, *innerPage;
            } shots[] = {
                {"criteria", "tsScanConfig", "pcConfig", "tsCriteria"},
                {"filters", "tsScanConfig", "pcConfig", "tsFilters"},
                {"params-search", "tsParams", "pcParams", "tsParamsSearch"},
                {"params-advanced", "tsParams", "pcParams", "tsParamsAdvanced"},
                {"params-clouds", "tsParams", "pcParams", "tsParamsClouds"},
                {"params-expert", "tsParams", "pcParams", "tsParamsExpert"},
                {"help", "tsHelp", nullptr, nullptr},
                {"about", "tsAbout", nullptr, nullptr},
            };
            for (const auto &s : shots) {
                w.PageControl("pcMain")->setCurrentWidget(w.Ctl(s.page));
                if (s.inner) w.PageControl(s.inner)->setCurrentWidget(w.Ctl(s.innerPage));
                const QString form = QStringLiteral("lang-%1-%2").arg(code, s.form);
                EXPECT_FALSE(qbtest::SaveShot(&w, form, tag).isNull()) << s.form;
            }
            // The Expert tab's other pages hold its longest captions.
            w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsParams"));
            w.PageControl("pcParams")->setCurrentWidget(w.Ctl("tsParamsExpert"));
            // Expert pages 1 to 4 are reached as tsParamsExpert1 to tsParamsExpert4, inside
            // pcParamsExpert.
            for (int i = 1; i < 5; ++i) {
                const QByteArray page = "tsParamsExpert" + QByteArray::number(i);
                w.PageControl("pcParamsExpert")->setCurrentWidget(w.Ctl(page.constData()));
                const QString form = QStringLiteral("lang-%1-params-expert%2").arg(code).arg(i);
                EXPECT_FALSE(qbtest::SaveShot(&w, form, tag).isNull()) << form.toStdString();
            }
        }
    }
}

} // namespace languageshots
