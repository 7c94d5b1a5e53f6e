// The links the program makes between its libraries: the dialogs of the widget library get their
// texts from the loaded language table, with the tables' rule for arguments; scans get the
// archive access of the sources and the media pools.
#include "Program.h"

#include "scan/Scan.h"
#include "scan/ScanSources.h"
#include "startup/Lang.h"
#include "support/TestEnv.h"
#include "ui/NewVersionDialog.h"
#include "ui/ProxyDialog.h"
#include "ui/UiTexts.h"

#include <QLabel>
#include <QPushButton>

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

TEST(WholeProgramHooks, DialogTextsComeFromTheLoadedLanguageTable) {
    InstallProgramHooks();
    qbtest::TempDir dir;
    const QString built = QCoreApplication::applicationDirPath() + "/../testlang/LangFRx32.lang";
    ASSERT_TRUE(QFile::copy(built, dir.file("LangFRx32.lang"))) << built.toStdString();
    TLangSettings settings{"LangFR", 4, 0};
    PrepareLang(settings, dir.path());
    ASSERT_EQ(GetLangString(11260), QStringLiteral("Recherche…"));
    {
        // The dialogs themselves: French where the table has the text (arguments put in by the
        // tables' rule), the built-in English where it has not.
        TfNewVersion newVersion(nullptr, QStringLiteral("13.004"), QStringLiteral("https://x/d"),
                                QStringLiteral("https://x/r"));
        EXPECT_EQ(newVersion.windowTitle(), QStringLiteral("Nouvelle version de Quellbrook"));
        auto *label = newVersion.findChild<QLabel *>(QStringLiteral("lNewVersion"));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(),
                  QStringLiteral("Une nouvelle version de Quellbrook (13.004) est disponible."));
        auto *url = newVersion.findChild<QLabel *>(QStringLiteral("llURL"));
        ASSERT_TRUE(url);
        EXPECT_TRUE(url->text().startsWith(QStringLiteral("You can download by going to page ")))
            << url->text().toStdString();
        TProxySettings proxySettings;
        TfProxy proxy(nullptr, proxySettings);
        auto *cancel = proxy.findChild<QPushButton *>(QStringLiteral("bCancel"));
        ASSERT_TRUE(cancel);
        EXPECT_EQ(cancel->text(), QStringLiteral("Annuler"));
        EXPECT_EQ(proxy.windowTitle(), QStringLiteral("Configure a proxy"));
    }
    // The look-up itself follows the same table.
    EXPECT_EQ(UiLangString(11260, QStringLiteral("Searching…")), QStringLiteral("Recherche…"));
    EXPECT_EQ(UiLangStringArgs(12152, QString(), {"Quellbrook", "13.004"}),
              GetLangStringArgList(12152, {"Quellbrook", "13.004"}));
    FreeLang();
    SetUiTextLookup(nullptr);
}

TEST(WholeProgramHooks, ScansGetTheArchiveAccessAndTheMediaPools) {
    gMediaPoolFactory = nullptr;
    InstallProgramHooks();
    EXPECT_TRUE(DefaultArchiveAccess());
    ASSERT_TRUE(gMediaPoolFactory);
}
