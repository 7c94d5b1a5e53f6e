// The interface language a user meets: the program started on a German or Japanese desktop opens
// in that language (the shipped tables, installed from the language package, chosen by the
// locale), and the language list of the parameters page switches every window live, the result
// tab of a finished search included.
#include "support/ScannedTab.h"

#include "mainwindow/FormParts.h"
#include "mainwindow/ScanConfig.h"
#include "mainwindow/ScanResultTab.h"
#include "results/ResultGrid.h"
#include "results/ResultTabHandlers.h"
#include "results/ScanDrawGrid.h"
#include "scan/Scan.h"
#include "scan/ScanList.h"
#include "ui/widgets/TreeEx.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

// The captions of the main tabs and of the Start button of the program started with the given
// locale, on a fresh account.
QStringList StartedTexts(const qbtest::TempDir &home, const QString &locale) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QB_TEST_AUTOCLOSE_MS", "300");
    for (const char *name :
         {"QB_TEST_FAIL_STEP", "QB_TEST_SHOT", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        env.remove(name);
    env.insert("LANG", locale);
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.file("config"));
    env.insert("XDG_DATA_HOME", home.file("data"));
    env.insert("XDG_CACHE_HOME", home.file("cache"));
    env.insert("QB_TEST_TEXTS", home.file("texts.txt"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(qbtest::BuiltProgram("quellbrook_testhooks"), {});
    if (!p.waitForStarted(90000) || !p.waitForFinished(90000)) {
        p.kill();
        p.waitForFinished(5000);
        return {};
    }
    return QString::fromUtf8(qbtest::ReadFile(home.file("texts.txt"))).split(u'\n');
}

} // namespace

TEST(InterfaceLanguageStart, TheDesktopsLocaleChoosesTheLanguage) {
    if (!QFile::exists(qbtest::BuiltProgram("Lang_x32.lib")))
        GTEST_SKIP() << "no packages in this build (7zz was not found)";
    const struct {
        const char *locale;
        QStringList texts; // Search, Results, Configuration, Help, About, Start
    } cases[] = {
        {"de_DE.UTF-8", {"Suche", "Ergebnisse", "Einstellungen", "Hilfe", "Über", "Starten"}},
        {"ja_JP.UTF-8", {"検索", "結果", "設定", "ヘルプ", "バージョン情報", "開始"}},
        {"C", {"Search", "Results", "Configuration", "Help", "About", "Start"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        qbtest::TempDir home;
        QStringList texts = StartedTexts(home, QString::fromLatin1(c.locale));
        // The debug page's caption is not translated.
        texts.removeAll("Debug");
        EXPECT_EQ(texts, c.texts);
    }
}

namespace languageswitch {

class InterfaceLanguageGui : public ::testing::Test {
protected:
    // The scan page and the result tabs as the program wires them, and every shipped table, as
    // the language package installs them.
    InterfaceLanguageGui()
        : tab_(std::make_unique<qbtest::ScannedTab>(
              QStringLiteral("QBK Blue"),
              [](qbtest::MainWindowHarness &m) {
                  const QDir built(qbtest::BuiltLangFolder());
                  for (const QString &name : built.entryList({"*.lang"}, QDir::Files))
                      QFile::copy(built.filePath(name), m.dir.file("lang/" + name));
                  m.lang->ScanFolder();
                  m.lang->SelectByFileName("LangENx32.lang");
              })),
          box(tab_->box), now(tab_->Now()), refusals(tab_->refusals), harness(tab_->harness) {
        qbtest::WriteFile(box.file("tree/a.bin"), "same");
        qbtest::WriteFile(box.file("tree/b.bin"), "same");
    }
    TfMain &W() { return harness->W(); }

private:
    std::unique_ptr<qbtest::ScannedTab> tab_;

protected:
    qbtest::TempDir &box;
    uint32_t &now;
    QStringList &refusals;
    std::unique_ptr<qbtest::MainWindowHarness> &harness;
};

TEST_F(InterfaceLanguageGui, SwitchingReTextsTheTabsTheSearchPageAndAResultTab) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    W().Tree()->SetPathCheck(box.file("tree"), true);
    W().SetScanMode(0);
    W().Ctl<QAbstractButton>("bStart")->click();
    ASSERT_TRUE(refusals.isEmpty()) << refusals.join('\n').toStdString();
    ASSERT_EQ(1, W().ScanList()->GetCount(true));
    TScan *scan = W().ScanList()->GetScan(0);
    ASSERT_TRUE(qbtest::PumpUntil([&] { return scan->IsEnded(false); }));
    auto *tab = dynamic_cast<TScanResultTab *>(scan->Window);
    ASSERT_TRUE(tab && tab->TabBuilt() && tab->ScanTab);

    auto texts = [&] {
        QStringList out;
        TPageControl *pcMain = W().PageControl("pcMain");
        for (const char *name : {"tsScanConfig", "tsScanResult", "tsParams"})
            out << pcMain->tabText(pcMain->indexOf(W().Ctl(name))).trimmed();
        QTabWidget *pcConfig = W().PageControl("pcConfig");
        out << pcConfig->tabText(pcConfig->indexOf(W().Ctl("tsMode"))).trimmed();
        out << W().Ctl<QAbstractButton>("bStart")->text().trimmed();
        out << tab->ScanTab->lCaption->text().simplified();
        // The tab's summary panel (and the template later tabs copy).
        QStringList files;
        for (QLabel *l : W().findChildren<QLabel *>("lNumFiles2Scan")) files << l->text();
        files.removeDuplicates();
        out << files.join('|');
        // The results grid paints its own captions.
        TScanDrawGrid *grid = ScanDrawGridOf(tab->Grid());
        out << (grid ? grid->GroupFilesText(1) : QString());
        return out;
    };
    const QStringList english = {"Search", "Results",    "Configuration",    "Modes",
                                 "Start",  "Result [1]", "Files to analyze", "2 files"};
    const QStringList russian = {"Поиск",  "Результаты",    "Настройки",         "Режимы",
                                 "Начать", "Результат [1]", "Файлы для анализа", "Файлов: 2"};
    EXPECT_EQ(texts(), english);
    auto *selector = W().Ctl<QComboBox>("cbLang");
    ASSERT_TRUE(selector);
    for (const auto &[name, expected] : {std::pair{QStringLiteral("Русский"), russian},
                                         std::pair{QStringLiteral("English"), english}}) {
        SCOPED_TRACE(name.toStdString());
        const int index = selector->findText(name);
        ASSERT_GE(index, 0);
        selector->setCurrentIndex(index); // as the user picks it; the window's handler runs
        EXPECT_EQ(texts(), expected);
    }
    EXPECT_EQ(GlobalSettings.Misc.LangDll.Get(), "LangEN");
}

// The header's subtitle follows the language; it lies on the theme's picture, within it, and a
// double click on it still reaches the picture (which hides the header).
TEST_F(InterfaceLanguageGui, TheHeadersSubtitleReadsInTheUsersLanguage) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    auto *subtitle = W().Ctl<QLabel>("lRibbonSubtitle");
    auto *picture = W().Ctl<QLabel>("imgRibbon");
    ASSERT_TRUE(subtitle && picture);
    EXPECT_EQ(subtitle->text(), QStringLiteral("Duplicate files and similar media finder"));
    auto *selector = W().Ctl<QComboBox>("cbLang");
    selector->setCurrentIndex(selector->findText(QStringLiteral("Deutsch")));
    EXPECT_EQ(subtitle->text(), QStringLiteral("Findet doppelte Dateien und ähnliche Medien"));
    EXPECT_TRUE(subtitle->isVisible());
    EXPECT_EQ(subtitle->parentWidget(), picture);
    const QRect inside = picture->pixmap().isNull()
                             ? picture->rect()
                             : QRect(QPoint(), picture->pixmap().deviceIndependentSize().toSize());
    EXPECT_TRUE(inside.contains(subtitle->geometry())) << subtitle->geometry().width();
    EXPECT_TRUE(subtitle->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// The Start refused over a mask that cannot be used: in German the reason is German too, not an
// English phrase inside a German sentence.
TEST_F(InterfaceLanguageGui, AMaskTheStartRefusesIsExplainedInTheUsersLanguage) {
    auto *selector = W().Ctl<QComboBox>("cbLang");
    ASSERT_TRUE(selector);
    selector->setCurrentIndex(selector->findText(QStringLiteral("Deutsch")));
    W().Tree()->SetPathCheck(box.file("tree"), true);
    W().SetScanMode(0);
    const struct {
        const char *mask, *german;
    } cases[] = {{"*.[jp", "das nie geschlossen wird"}, {"abc/", "endet mit dem Escape-Zeichen"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mask);
        refusals.clear();
        W().Ctl<QAbstractButton>("tsFilenameWildcards")->setChecked(true);
        W().Ctl<QComboBox>("cobFilenameWildcards")->setCurrentText(QString::fromUtf8(c.mask));
        W().Ctl<QAbstractButton>("bStart")->click();
        now += 2000; // the next press is not the second half of a double click
        ASSERT_EQ(refusals.size(), 1);
        EXPECT_TRUE(refusals[0].contains(QStringLiteral("Dateinamenmaske"))) << refusals[0].toStdString();
        EXPECT_TRUE(refusals[0].contains(QString::fromUtf8(c.german))) << refusals[0].toStdString();
        EXPECT_FALSE(refusals[0].contains(QStringLiteral("escape character")) ||
                     refusals[0].contains(QStringLiteral("never closed")))
            << refusals[0].toStdString();
    }
    EXPECT_EQ(W().ScanList()->GetCount(true), 0);
}

} // namespace languageswitch

namespace languageswitch {

// Every caption of the parameters pages, the Expert tab's own tabs included: tab texts, labels,
// buttons, check boxes, group titles, hints and list items, each under the control that shows it.
QMap<QString, QString> ParamsPageTexts(TfMain &w) {
    QMap<QString, QString> out;
    QWidget *page = w.Ctl("tsParams");
    if (!page) return out;
    auto key = [](QObject *o, const QString &what) {
        QString path;
        for (QObject *p = o; p; p = p->parent()) path.prepend(p->objectName() + QLatin1Char('/'));
        return path + what;
    };
    for (QTabWidget *pc : page->findChildren<QTabWidget *>())
        for (int i = 0; i < pc->count(); ++i)
            out.insert(key(pc, QStringLiteral("tab%1").arg(i)), pc->tabText(i).trimmed());
    for (QLabel *l : page->findChildren<QLabel *>())
        if (!l->text().isEmpty()) out.insert(key(l, QString()), l->text());
    for (QAbstractButton *b : page->findChildren<QAbstractButton *>())
        if (!b->text().isEmpty()) out.insert(key(b, QString()), b->text());
    for (QGroupBox *g : page->findChildren<QGroupBox *>())
        if (!g->title().isEmpty()) out.insert(key(g, QStringLiteral("title")), g->title());
    for (QWidget *x : page->findChildren<QWidget *>())
        if (!x->toolTip().isEmpty()) out.insert(key(x, QStringLiteral("hint")), x->toolTip());
    for (QComboBox *c : page->findChildren<QComboBox *>()) {
        if (c->objectName() == QLatin1String("cbLang")) continue; // each language's own name
        for (int i = 0; i < c->count(); ++i)
            out.insert(key(c, QStringLiteral("item%1").arg(i)), c->itemText(i));
    }
    return out;
}

TEST_F(InterfaceLanguageGui, NoCaptionOfTheParametersPagesStaysEnglishInGerman) {
    const QMap<QString, QString> english = ParamsPageTexts(W());
    ASSERT_GT(english.size(), 60);
    auto *selector = W().Ctl<QComboBox>("cbLang");
    ASSERT_TRUE(selector);
    const int german = selector->findText(QStringLiteral("Deutsch"));
    ASSERT_GE(german, 0);
    selector->setCurrentIndex(german); // as the user picks it; the window's handler runs
    const QMap<QString, QString> translated = ParamsPageTexts(W());
    EXPECT_EQ(translated.keys(), english.keys());
    // Words German writes as English does, units, signs and file-name extensions.
    static const QRegularExpression same(QStringLiteral(
        R"(^(OK|Debug|Cache|Cloud|CSV|Proxy|Ctrl\+Del|Name|Export|B|KB|MB|GB|min|%|\?|…|\.\.\.|[^\p{L}]*|)"
        R"(DD/MM/YYYY|YYYY/MM/DD|MM/DD/YYYY|QBK .*|(\.[A-Z0-9]+ ?)+)$)"));
    QStringList stillEnglish;
    for (auto it = english.cbegin(); it != english.cend(); ++it)
        if (translated.value(it.key()) == it.value() && !same.match(it.value()).hasMatch())
            stillEnglish << it.key() + QStringLiteral(": ") + it.value();
    EXPECT_TRUE(stillEnglish.isEmpty()) << stillEnglish.join('\n').toStdString();

    selector->setCurrentIndex(selector->findText(QStringLiteral("English")));
    const QMap<QString, QString> back = ParamsPageTexts(W());
    for (auto it = english.cbegin(); it != english.cend(); ++it)
        EXPECT_EQ(back.value(it.key()), it.value()) << it.key().toStdString();
}

} // namespace languageswitch
