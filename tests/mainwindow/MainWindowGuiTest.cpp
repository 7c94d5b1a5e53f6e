// The real main window, offscreen: its controls and menus under their names, the creation's
// order-dependent results (thread-count list, forced-dissimilarity dump, storage folder, window
// state, saved placement), its texts from the language tables (tab blanks, lists that keep their
// choice across a language change), its look (relative tab fonts over theme changes, a damaged
// theme), drops onto the location tree, and the progress tick while a scan runs.
#include "MainWindowHarness.h"

#include "mainwindow/FormParts.h"
#include "mainwindow/SensibilitySlider.h"
#include "platform/Registry.h"
#include "scan/ForceSimilarity.h"
#include "startup/Folders.h"
#include "startup/SysInfo.h"
#include "ui/theme/ThemeValues.h"
#include "ui/widgets/TreeEx.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QThread>
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

using qbtest::MainWindowHarness;

namespace {

// True when one record's text contains both a and b. b defaults to an empty string, which every
// QString contains, so a call with one text matches on a alone.
bool HasRecord(const std::vector<TLogRecordText> &records, const QString &a, const QString &b = {}) {
    for (const TLogRecordText &r : records)
        if (r.Text.contains(a) && r.Text.contains(b)) return true;
    return false;
}

// A null box gives an empty list because the loop condition tests the pointer before calling
// count().
QStringList ComboItems(QComboBox *box) {
    QStringList out;
    for (int i = 0; box && i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// The page is found by its index in the named tab widget. A page that is not in that widget gives
// index -1, and tabText(-1) returns an empty string rather than failing.
QString TabText(TfMain &w, const char *pc, const char *page) {
    QTabWidget *tabs = w.PageControl(pc);
    return tabs->tabText(tabs->indexOf(w.Ctl(page)));
}

} // namespace

// Each name gets its own EXPECT, so one run reports every missing control instead of stopping at
// the first.
TEST(MainWindowGui, EveryNamedControlAndTheEightMenusExist) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    MainWindowHarness h;
    TfMain &w = h.W();
    for (const char *name :
         {"pcMain", "tsScanConfig", "tsScanResult", "tsParams", "tsHelp", "tsAbout", "tsDebug",
          "pcConfig", "pcCriteria", "pcFilters", "pcParams", "pcParamsExpert", "tsParamsExpert0",
          "tsParamsExpert4", "pSelectDirs", "sbDirs", "pbDirs", "sgFiles", "pRibbon", "imgRibbon",
          "lReady4Release", "pMode", "imFond", "sbImages", "sbVideos", "sbAudios",
          "sSensibilityVert", "sSensibilityCursor", "lSensibilityRollover", "pbTipOnStarting1",
          "bStart", "bClearCacheAll", "mExcludedFiles", "bClearExcludedFiles",
          "bRefreshExcludedFiles", "bExcludedFilesAdd2BlackList", "cbCrashMode", "mConfigIssues",
          "sbHelp", "llHelpUserGuide", "llBestPractices", "imAboutQbk", "lVersionAppli",
          "lVersionLang", "llBlabla", "bDependencies", "leDebugNumberA", "leDebugNumberB",
          "bDebugXOR", "bDebugAND", "bDebugMemLeak", "mDebugDivers", "bHide_tsDebug",
          "sgDebugAdmin", "sgDebugMETA", "eTrash", "cbMaxThreads", "cbDateFormat", "cbLang",
          "cbThemes", "lNumFiles2ScanRef", "sbPauseContinueRef", "pScanResultTabs", "sbClouds"})
        EXPECT_NE(w.Ctl(name), nullptr) << name;
    // The menus are compared as an ordered list, so both the count of eight and the order
    // PopupMenus returns must match.
    QStringList menus;
    for (QMenu *m : w.PopupMenus()) menus << m->objectName();
    EXPECT_EQ(menus, (QStringList{"pmFiles", "pmDirs", "pmRibbon", "pmLogs", "pmClearExcludedFiles",
                                  "pmSelectParams", "pmClearCaches", "pmPathWildcards"}));
    for (const char *item : {"miFilesOpen", "miHideRibbon", "miProfilesManage",
                             "miClearCacheDbLite", "miPathWildcardsAddFolders"})
        EXPECT_NE(w.MenuItem(item), nullptr) << item;
    // Pages at creation: the Search page, the General tab; the expert and debug tabs hidden.
    EXPECT_EQ(w.PageControl("pcMain")->currentWidget(), w.Ctl("tsScanConfig"));
    EXPECT_EQ(w.PageControl("pcParams")->currentWidget(), w.Ctl("tsParamsGeneral"));
    // isTabVisible takes an index, so each page is first looked up with indexOf; tsDebug and
    // tsParamsExpert exist but start with their tabs hidden.
    EXPECT_FALSE(w.PageControl("pcMain")->isTabVisible(w.PageControl("pcMain")->indexOf(w.Ctl("tsDebug"))));
    EXPECT_FALSE(w.PageControl("pcParams")->isTabVisible(w.PageControl("pcParams")->indexOf(w.Ctl("tsParamsExpert"))));
    // The window must accept drops for DropsOnTheLocationTree to reach the tree.
    EXPECT_TRUE(w.acceptDrops());
}

TEST(MainWindowGui, CreationOrderResults) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    // The expected list is built from the real core count, so the test holds on any machine. For
    // example, 8 cores with a setting of 24 gives "0" to "8", which is nine items.
    const int cores = GetPhysicalCoreCount();
    // The thread list runs from "0" to the smaller of the cores and the setting.
    const struct {
        int setting;
        // A last of -1 makes the loop at the expectation add nothing. So a setting of -1 must
        // leave the thread list empty.
        int last; // -1: empty list
    } cases[] = {{24, std::min(cores, 24)}, {2, std::min(cores, 2)}, {-1, -1}};
    for (const auto &c : cases) {
        // A fresh harness per case sets the setting in its setup callback, because the expectation
        // needs it in place when the list is filled.
        MainWindowHarness h(QStringLiteral("QBK Blue"), [&](MainWindowHarness &) {
            GlobalSettings.Misc.NumMaxThreadsX32 = c.setting;
        });
        QStringList expected;
        for (int i = 0; i <= c.last; ++i) expected << QString::number(i);
        EXPECT_EQ(ComboItems(h.W().Ctl<QComboBox>("cbMaxThreads")), expected) << c.setting;
    }
    // An empty storage folder box gets the default; a restored one stays.
    {
        MainWindowHarness h;
        // An empty box is filled with GetStorageFolder()'s value during creation.
        EXPECT_EQ(h.W().Ctl<QLineEdit>("eTrash")->text(), GetStorageFolder());
        const auto records = h.Records();
        // With no stored pairs, the force-similarity dump still logs its heading with "Empty
        // list". The next check shows that creation reached its final step.
        EXPECT_TRUE(HasRecord(records, "Desc: Force similarity", "Empty list"));
        EXPECT_TRUE(HasRecord(records, "Begin/End Step (All steps finished)"));
    }
    {
        MainWindowHarness h(QStringLiteral("QBK Blue"), [](MainWindowHarness &) {
            // The hook fills the box with a path that does not exist. The text survives, so the
            // default replaces only an empty box, not a missing folder.
            MainHooks().RegistryLoadStep2 = [](TfMain &w) {
                w.Ctl<QLineEdit>("eTrash")->setText("/not/there");
            };
        });
        EXPECT_EQ(h.W().Ctl<QLineEdit>("eTrash")->text(), "/not/there");
    }
    // The user's "not similar" pairs are listed, one line each.
    {
        MainWindowHarness h(QStringLiteral("QBK Blue"), [](MainWindowHarness &) {
            // Two values are written under the force-similarity key of the current user. The
            // leading backslash opens the path from the root key. The ASSERT inside the lambda
            // returns only from the lambda.
            TForceSimilarity force(false);
            platform::TRegistry reg;
            reg.SetRootKey(platform::HKEY_CURRENT_USER);
            ASSERT_TRUE(reg.OpenKey("\\" + force.KeyPath(), true));
            reg.WriteString("a", "");
            reg.WriteString("b", "");
        });
        const auto records = h.Records();
        // Each stored name is listed as KeyNNNN:name with a four-digit counter from 0000 and a
        // CRLF after each line.
        EXPECT_TRUE(HasRecord(records, "Desc: Force similarity", "Key0000:a\r\nKey0001:b\r\n"));
        // The pairs are cleared afterwards, because the block above expects "Empty list" on its
        // next run.
        TForceSimilarity(false).Clear();
    }
}

TEST(MainWindowGui, WindowStateAndSavedPlacement) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    {
        MainWindowHarness h(QStringLiteral("QBK Blue"), [](MainWindowHarness &) {
            // WindowState 1 opens the window maximized; the next block shows that -1 opens it
            // minimized.
            CommandLineOptions.WindowState = 1;
        });
        EXPECT_TRUE(h.W().windowState() & Qt::WindowMaximized);
    }
    {
        MainWindowHarness h(QStringLiteral("QBK Blue"), [](MainWindowHarness &) {
            CommandLineOptions.WindowState = -1;
        });
        EXPECT_TRUE(h.W().windowState() & Qt::WindowMinimized);
    }
    // The saved inner size comes back with the frame's share: 800 x 600 gives 814 x 607.
    {
        MainWindowHarness h(QStringLiteral("QBK Blue"), [](MainWindowHarness &) {
            // The stored size is the inner size. With the offscreen frame the window grows by 14
            // pixels wide and 7 tall: 800 x 600 becomes 814 x 607, while the position stays 10,
            // 20.
            GlobalSettings.Misc.AppliWidth = 800;
            GlobalSettings.Misc.AppliHeight = 600;
            GlobalSettings.Misc.AppliLeft = 10;
            GlobalSettings.Misc.AppliTop = 20;
        });
        EXPECT_EQ(h.W().width(), 814);
        EXPECT_EQ(h.W().height(), 607);
        EXPECT_EQ(h.W().pos(), QPoint(10, 20));
        EXPECT_FALSE(h.W().windowState() & Qt::WindowMaximized);
    }
    // A placement off every screen (a monitor that is gone) is brought back and logged.
    {
        MainWindowHarness h(QStringLiteral("QBK Blue"), [](MainWindowHarness &) {
            // These coordinates lie outside every screen. The window must end up overlapping the
            // primary screen's available area and log "off every screen".
            GlobalSettings.Misc.AppliLeft = 50000;
            GlobalSettings.Misc.AppliTop = -40000;
            GlobalSettings.Misc.AppliWidth = 900;
            GlobalSettings.Misc.AppliHeight = 700;
        });
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(screen.intersects(QRect(h.W().pos(), h.W().size())));
        EXPECT_TRUE(HasRecord(h.Records(), "off every screen"));
    }
}

TEST(MainWindowGui, TextsFromTheLanguageTables) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    MainWindowHarness h;
    TfMain &w = h.W();
    // The shipped blue theme adds its own blanks; without trims the tabs hold the bare words.
    Theme.TabMainTrims = ThemePair{0, 0};
    Theme.TabParamsTrims = ThemePair{0, 0};
    w.ApplyTexts();
    const std::pair<const char *, const char *> mainTabs[] = {{"tsScanConfig", "Search"},
                                                              {"tsScanResult", "Results"},
                                                              {"tsParams", "Configuration"},
                                                              {"tsHelp", "Help"},
                                                              {"tsAbout", "About"}};
    for (const auto &[page, text] : mainTabs) EXPECT_EQ(TabText(w, "pcMain", page), text);
    // Even with zero trims the General tab keeps two trailing spaces, so those come from the text
    // itself.
    EXPECT_EQ(TabText(w, "pcParams", "tsParamsGeneral"), "General  ");
    EXPECT_EQ(TabText(w, "pcMain", "tsDebug"), "Debug");
    // The pair is leading and extra trailing blanks. With {2, 3}, "Search" becomes two spaces, the
    // word, then three spaces. With {1, 1}, "General  " gains one blank on each side.
    Theme.TabMainTrims = ThemePair{2, 3};
    Theme.TabParamsTrims = ThemePair{1, 1};
    w.ApplyTexts();
    EXPECT_EQ(TabText(w, "pcMain", "tsScanConfig"), "  Search   ");
    EXPECT_EQ(TabText(w, "pcParams", "tsParamsGeneral"), " General   ");
    // The About page's left label repeats the About tab's padded text.
    EXPECT_EQ(w.Ctl<QLabel>("lAboutLeft")->text(), TabText(w, "pcMain", "tsAbout"));
    // A negative count adds no blanks, so {-5, 0} gives the bare word.
    Theme.TabMainTrims = ThemePair{-5, 0};
    w.ApplyTexts();
    EXPECT_EQ(TabText(w, "pcMain", "tsScanConfig"), "Search");
    // Caption, archive lists, composed rows, grid headings, the Start button.
    QString longVersion;
    GetAppVersionString(longVersion, 2, false, "  ", 0, true);
    // The caption must equal the long version string exactly.
    EXPECT_EQ(w.windowTitle(), longVersion);
    // Hints whose texts the English table once lacked show words now.
    for (const char *name : {"cbShowParamsExpert", "cbCheckNewVersion", "cbKeepSystemAwake",
                             "cbAutoHideEmptyGroups", "cbCritFileName", "cbCritImageRot",
                             "cbCritVideoDimension", "eTrash", "bTrashEmpty", "cbThemes"})
        EXPECT_FALSE(w.Ctl(name)->toolTip().isEmpty()) << name;
    EXPECT_EQ(w.Ctl("cobFilenameWildcards")->toolTip(), "(wildcards: * ?)");
    // The About page gives the same true bitness as the title bar.
    EXPECT_EQ(w.Ctl<QLabel>("lVersionAppli")->text(),
              QStringLiteral("v13.003 (%1 bits)").arg(int(sizeof(void *) * 8)));
    EXPECT_EQ(w.Ctl<QLabel>("lArchivesScanRegularArchives")->text(),
              ".7Z .TAR .XZ .WIM .ZIP .CB7 .CBT .CBZ ");
    EXPECT_TRUE(w.Ctl<QLabel>("lArchivesScanUnalterableArchives")->text().endsWith(".CBR "));
    EXPECT_EQ(w.MenuItem("miProfilesManage")->text(), QString::fromUtf8("Manage profiles…  [Ctrl+P]"));
    EXPECT_EQ(w.MenuItem("miClearCacheDbLite")->text(), "Clear \"File data\" cache");
    EXPECT_EQ(w.Ctl<QAbstractButton>("cbCompareDurationVideo")->text(), "Video: Also compare duration");
    EXPECT_EQ(w.Ctl<QTableWidget>("sgFiles")->horizontalHeaderItem(2)->text(), "Modified on");
    EXPECT_TRUE(w.Ctl<QPushButton>("bStart")->text().endsWith("Start"));
    EXPECT_EQ(w.Ctl<QPushButton>("bStart")->toolTip(), "Start the search  [F4]");
    EXPECT_EQ(w.Ctl<QLabel>("lVersionLang")->text(), "v13.003 Rev.0  2026/05/07  (English)");
    // In the media modes the identical-files criteria tab has no tab: the third visible tab
    // is the video page's.
    w.SetScanMode(1);
    QStringList visible;
    QTabWidget *criteria = w.PageControl("pcCriteria");
    for (int i = 0; i < criteria->count(); ++i)
        if (criteria->isTabVisible(i)) visible << criteria->tabText(i).trimmed();
    EXPECT_EQ(visible, (QStringList{"Properties", "Image", "Video", "Audio"}));
    // Back in mode 0 the identical-files criteria tab shows again.
    w.SetScanMode(0);
    EXPECT_TRUE(criteria->isTabVisible(criteria->indexOf(w.Ctl("tsCritFileX"))));
    // Running again changes nothing: one item per language.
    const QStringList languages = ComboItems(w.Ctl<QComboBox>("cbLang"));
    // A second ApplyTexts must not append the languages again.
    w.ApplyTexts();
    EXPECT_EQ(ComboItems(w.Ctl<QComboBox>("cbLang")), languages);
}

TEST(MainWindowGui, ASecondLanguageKeepsEveryListsChoice) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    const QString french = qbtest::BuiltTestLangFolder() + "/LangFRx32.lang";
    // The French test table is optional; without it the test is skipped, not failed.
    if (!QFileInfo::exists(french)) GTEST_SKIP() << "test language table not built";
    MainWindowHarness h(QStringLiteral("QBK Blue"), [&](MainWindowHarness &m) {
        // The French table is copied next to the English one and the folder is rescanned. English
        // is then selected so the window starts in English.
        QFile::copy(french, m.dir.file("lang/LangFRx32.lang"));
        m.lang->ScanFolder();
        m.lang->SelectByFileName("LangENx32.lang");
    });
    TfMain &w = h.W();
    auto *lang = w.Ctl<QComboBox>("cbLang");
    ASSERT_GE(lang->count(), 2);
    w.Ctl<QComboBox>("cbDateFormat")->setCurrentIndex(2);
    w.Ctl<QComboBox>("cmbFiltImageOrientation")->setCurrentIndex(1);
    w.Ctl<QComboBox>("cmbCritVideoDuration")->setCurrentIndex(3);
    // findText returns -1 when no item matches, which the ASSERT below catches.
    const int fr = lang->findText(QString::fromUtf8("Français"));
    ASSERT_GE(fr, 0);
    // After the switch, each list keeps its index while its item texts change language. Index 1 of
    // the image orientation list reads "Paysage".
    lang->setCurrentIndex(fr); // the selector's handler loads the table and re-texts
    EXPECT_EQ(h.lang->GetCurrentIndex(), fr);
    EXPECT_EQ(w.Ctl<QComboBox>("cbDateFormat")->currentIndex(), 2);
    EXPECT_EQ(w.Ctl<QComboBox>("cmbFiltImageOrientation")->currentIndex(), 1);
    EXPECT_EQ(w.Ctl<QComboBox>("cmbFiltImageOrientation")->currentText(), "Paysage");
    EXPECT_EQ(w.Ctl<QComboBox>("cmbFiltVideoOrientation")->itemText(2), QString::fromUtf8("Carré"));
    EXPECT_EQ(w.Ctl<QComboBox>("cmbCritVideoDuration")->currentIndex(), 3);
    EXPECT_EQ(w.Ctl<QComboBox>("cbLang")->count(), lang->count());
    // The setting keeps the base name "LangFR" from the file LangFRx32.lang.
    EXPECT_EQ(GlobalSettings.Misc.LangDll.Get(), "LangFR");
}

// A decorative tab face without the language's script gives way to a plain one when Japanese or
// Russian is picked; other languages keep the theme's face.
TEST(MainWindowGui, TabFontFollowsThePickedLanguage) {
    // Japanese and Russian switch the tabs to Arial, while German and Korean keep the theme's
    // Segoe Print.
    const QString built = qbtest::BuiltThemesFolder();
    if (built.isEmpty()) GTEST_SKIP() << "themes not built";
    qbtest::TempDir themes;
    // The copies use the external cp command. QProcess::execute returns its exit code, so anything
    // but 0, including a failure to start, stops the test.
    for (const char *name : {"QBK Blue", "__VclStyles"})
        ASSERT_EQ(QProcess::execute("cp", {"-r", built + "/" + name, themes.path() + "/"}), 0);
    ASSERT_EQ(QProcess::execute("cp", {"-r", built + "/QBK Blue", themes.path() + "/Script"}), 0);
    QFile ini(themes.path() + "/Script/Theme.ini");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(ini.readAll());
    ini.close();
    // Only the face, the text between "TabFont=(" and the first comma, is replaced; the size and
    // colours stay as shipped.
    text.replace(QRegularExpression("TabFont=\\([^,]*,"), "TabFont=(Segoe Print,");
    qbtest::WriteFile(themes.path() + "/Script/Theme.ini", text.toUtf8());
    const struct {
        const char *language, *face;
    } cases[] = {{"Deutsch", "Segoe Print"},
                 {"日本語", "Arial"},
                 {"Русский", "Arial"},
                 {"한국어", "Segoe Print"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        // Each language gets a fresh window, and the ASSERT below checks that it starts from the
        // theme's face before the switch.
        MainWindowHarness h(
            QStringLiteral("Script"),
            [](MainWindowHarness &m) {
                // Every shipped table is copied so the selector lists all four languages of the
                // cases.
                const QDir shipped(qbtest::BuiltLangFolder());
                for (const QString &file : shipped.entryList({"*.lang"}, QDir::Files))
                    QFile::copy(shipped.filePath(file), m.dir.file("lang/" + file));
                m.lang->ScanFolder();
                m.lang->SelectByFileName("LangENx32.lang");
            },
            themes.path());
        TfMain &w = h.W();
        ASSERT_EQ(w.Ctl("pcMain")->font().family(), "Segoe Print");
        auto *selector = w.Ctl<QComboBox>("cbLang");
        const int index = selector->findText(QString::fromUtf8(c.language));
        ASSERT_GE(index, 0);
        selector->setCurrentIndex(index);
        for (const char *n : {"pcMain", "pcConfig", "pcCriteria"})
            EXPECT_EQ(w.Ctl(n)->font().family(), c.face) << n;
    }
}

TEST(MainWindowGui, RelativeTabFontStaysOverThemeSwitches) {
    const QString built = qbtest::BuiltThemesFolder();
    if (built.isEmpty()) GTEST_SKIP() << "themes not built";
    qbtest::TempDir themes;
    // A copy of the blue theme whose tab font grows by 2 points, beside the shipped ones.
    for (const char *name : {"QBK Blue", "QBK Dark", "__VclStyles"})
        ASSERT_EQ(QProcess::execute("cp", {"-r", built + "/" + name, themes.path() + "/"}), 0);
    ASSERT_EQ(QProcess::execute("cp", {"-r", built + "/QBK Blue", themes.path() + "/Relative"}), 0);
    QFile ini(themes.path() + "/Relative/Theme.ini");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(ini.readAll());
    ini.close();
    // The whole parenthesised value is replaced, giving the tabs a relative size of +2 over the
    // base font.
    text.replace(QRegularExpression("TabFont=\\([^)]*\\)"), "TabFont=(DejaVu Sans, +2, 0x01, 0x1E2A38)");
    qbtest::WriteFile(themes.path() + "/Relative/Theme.ini", text.toUtf8());
    MainWindowHarness h(QStringLiteral("Relative"), {}, themes.path());
    TfMain &w = h.W();
    // The lambda collects the point sizes of six tab widgets, in a fixed order, for comparison.
    auto sizes = [&w] {
        QList<int> out;
        for (const char *n : {"pcMain", "pcConfig", "pcCriteria", "pcParams", "pcParamsExpert", "pcFilters"})
            out << w.Ctl(n)->font().pointSize();
        return out;
    };
    // The theme is applied once more before the baseline is taken. Switching away and back must
    // then give the same sizes, so the +2 is not added again on each application.
    w.ApplyThemeToControls();
    const QList<int> first = sizes();
    auto *selector = w.Ctl<QComboBox>("cbThemes");
    for (const char *name : {"QBK Dark", "Relative", "QBK Blue", "Relative"}) {
        selector->setCurrentIndex(selector->findText(name));
        // The loaded theme follows the selector at each step.
        EXPECT_EQ(Themes->Name, name);
    }
    EXPECT_EQ(sizes(), first);
    // The last theme picked is the one kept in the settings.
    EXPECT_EQ(GlobalSettings.Misc.Theme.Get(), "Relative");
}

TEST(MainWindowGui, DamagedThemeStillOpensTheWindow) {
    const QString built = qbtest::BuiltThemesFolder();
    if (built.isEmpty()) GTEST_SKIP() << "themes not built";
    qbtest::TempDir themes;
    // mkpath creates both Broken and its Common subfolder.
    QDir().mkpath(themes.path() + "/Broken/Common");
    // A number that is no number stops the theme's reading; a picture that is no picture.
    qbtest::WriteFile(themes.path() + "/Broken/Theme.ini",
                      "[Common]\nColorMainBack=0x102030\nPcMainTabHeight=tall\n");
    // The file has a .png name but holds plain text.
    qbtest::WriteFile(themes.path() + "/Broken/Common/Ribbon.png", "not a picture");
    // The third argument points the harness at the temporary themes folder instead of the built
    // one.
    MainWindowHarness h(QStringLiteral("Broken"), {}, themes.path());
    h.W().show();
    EXPECT_TRUE(h.W().isVisible());
    EXPECT_EQ(Themes->Name, "Broken");
    // The error is logged, yet the window still shows and keeps the damaged theme's name.
    EXPECT_TRUE(HasRecord(h.Records(), "[Error]", "Theme not fully applied: Broken"));
}

TEST(MainWindowGui, DropsOnTheLocationTree) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    MainWindowHarness h;
    TfMain &w = h.W();
    // The window is sized and shown so the tree rows have geometry and childAt can find widgets
    // under a point.
    w.resize(1200, 800);
    w.show();
    QCoreApplication::processEvents();
    const QString folder = h.dir.file("drive/photos");
    // One file sits in a subfolder, so the drop must collect files recursively.
    qbtest::WriteFile(folder + "/a.jpg", "1");
    qbtest::WriteFile(folder + "/deep/b.jpg", "22");
    TTreeEx *tree = w.Tree();
    TDiskView *view = w.DiskView();
    // With a null node the drop lands on the fallback point instead of a caption.
    auto drop = [&](const QStringList &paths, TTreeExNode *node, const QPoint &fallback = {}) {
        QPoint at = fallback;
        // The middle of the node's caption, in window coordinates.
        if (node) at = tree->widget()->mapTo(&w, node->Row.Caption.center());
        // The test owns the mime data and deletes it after both events. sendEvent delivers each
        // event synchronously, so neither refers to it afterwards.
        auto *mime = new QMimeData;
        QList<QUrl> urls;
        for (const QString &p : paths) urls << QUrl::fromLocalFile(p);
        mime->setUrls(urls);
        // As the desktop delivers a drop: entering, then dropping, on the widget under it.
        QWidget *target = w.childAt(at) ? w.childAt(at) : &w;
        const QPoint local = target->mapFrom(&w, at);
        QDragEnterEvent enter(local, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent event(QPointF(local), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        delete mime;
    };
    // Files (and a folder's files) dropped on "Search for files" join its list.
    drop({folder, h.dir.file("drive/photos/a.jpg")}, view->SearchFiles);
    QStringList list = view->SearchList();
    list.sort();
    EXPECT_EQ(list.join('|').toStdString(),
              QStringList({folder + "/a.jpg", folder + "/deep/b.jpg"}).join('|').toStdString());
    // The node dropped on becomes the selected one.
    EXPECT_EQ(tree->GetSelected(), view->SearchFiles);
    // A folder dropped elsewhere on the tree is added and checked with its sub-folders.
    drop({folder}, view->ThisPc);
    const QList<TScanPath> checked = tree->GetCheckedPaths();
    ASSERT_EQ(checked.size(), 1);
    EXPECT_EQ(checked[0].Path, folder);
    EXPECT_TRUE(checked[0].WithSubFolders);
    // A drop beside the tree changes nothing.
    drop({h.dir.file("drive")}, nullptr, w.Ctl("bStart")->mapTo(&w, QPoint(5, 5)));
    EXPECT_EQ(tree->GetCheckedPaths().size(), 1);
}

TEST(MainWindowGui, SensitivitySliderOnTheModePage) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    MainWindowHarness h;
    TfMain &w = h.W();
    TSensibilitySlider *s = w.Slider();
    auto *cursor = w.Ctl<TShape>("sSensibilityCursor");
    auto *track = w.Ctl<TShape>("sSensibilityVert");
    // The slider has 7 positions and starts in the middle, at index 3.
    ASSERT_EQ(s->PositionCount(), 7);
    EXPECT_EQ(s->Index(), 3);
    EXPECT_EQ(cursor->y(), SliderCursorTop(s->Positions()[3], cursor->height()));
    ASSERT_EQ(s->Ticks().size(), 14u);
    // Ticks come in pairs: the even one ends 8 pixels left of the track, the odd one starts 8
    // pixels right of it, and both sit 1 pixel below their position. With a track at x 100 and
    // width 10, the left tick's right() is 91 and the right tick's x is 118.
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(s->Ticks()[2 * i]->y(), s->Positions()[i] + 1);
        EXPECT_EQ(s->Ticks()[2 * i]->geometry().right() + 1, track->x() - 8);
        EXPECT_EQ(s->Ticks()[2 * i + 1]->x(), track->x() + track->width() + 8);
    }
    // The theme's colours: cursor and track as given, ticks the track darkened by 0.05.
    EXPECT_EQ(cursor->Brush, PlatformColor(Theme.ColorSensibilityCursor));
    EXPECT_EQ(track->Brush, PlatformColor(Theme.ColorSensibilityVert));
    // The page's background resets every highlight.
    auto *rollover = w.Ctl<QLabel>("lSensibilityRollover");
    // Entering a tick makes the rollover label opaque, and entering the page background clears it
    // again.
    s->TickMouseEnter();
    EXPECT_TRUE(RolloverOpaque(rollover));
    w.imFondMouseEnter();
    EXPECT_FALSE(RolloverOpaque(rollover));
    // The rollover boxes come from the theme.
    EXPECT_EQ(rollover->geometry().topLeft(),
              QPoint(Theme.SensibilityRollover.Left, Theme.SensibilityRollover.Top));
}

TEST(MainWindowTimingGui, ProgressTickEvery800msWhileAScanRuns) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    std::vector<qint64> ticks;
    QElapsedTimer clock;
    MainWindowHarness h(QStringLiteral("QBK Blue"), [&](MainWindowHarness &) {
        // The hook records the time of each tick as it is delivered.
        MainHooks().OnProgressTick = [&](TfMain &) { ticks.push_back(clock.elapsed()); };
    });
    // Stopped after creation: no tick.
    qbtest::PumpUntil([] { return false; }, std::chrono::milliseconds(1000));
    EXPECT_TRUE(ticks.empty());
    clock.start();
    h.W().OnScanStarted();
    qbtest::PumpUntil([&] { return ticks.size() >= 3; }, std::chrono::milliseconds(4000));
    h.W().OnScanEnded();
    ASSERT_GE(ticks.size(), 3u);
    // The first tick is due after about 800 ms. The first and third ticks are two periods apart,
    // about 1600 ms.
    EXPECT_NEAR(ticks[0], 800, 250);
    EXPECT_NEAR(ticks[2] - ticks[0], 1600, 400);
    const size_t count = ticks.size();
    qbtest::PumpUntil([] { return false; }, std::chrono::milliseconds(1200));
    // After the scan ends, one tick already queued may still arrive, but no more.
    EXPECT_LE(ticks.size(), count + 1); // at most one tick already on its way
}
