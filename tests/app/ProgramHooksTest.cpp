// The links the program makes between its libraries: the dialogs of the widget library get their
// texts from the loaded language table, with the tables' rule for arguments.
#include "Program.h"

#include "startup/Lang.h"
#include "support/TestEnv.h"
#include "ui/UiTexts.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

TEST(WholeProgramHooks, DialogTextsComeFromTheLoadedLanguageTable) {
    InstallProgramHooks();
    qbtest::TempDir dir;
    const QString built = QCoreApplication::applicationDirPath() + "/../lang/LangFRx32.lang";
    ASSERT_TRUE(QFile::copy(built, dir.file("LangFRx32.lang"))) << built.toStdString();
    TLangSettings settings{"LangFR", 4, 0};
    PrepareLang(settings, dir.path());
    ASSERT_EQ(GetLangString(11260), QStringLiteral("Recherche…"));
    // A text the French table holds, and one it does not (the built-in English).
    EXPECT_EQ(UiLangString(11260, QStringLiteral("Searching…")), QStringLiteral("Recherche…"));
    EXPECT_EQ(UiLangStringArgs(12152, QString(), {"Quellbrook", "13.004"}),
              GetLangStringArgList(12152, {"Quellbrook", "13.004"}));
    EXPECT_EQ(UiLangStringArgs(12152, QString(), {"Quellbrook", "13.004"}),
              QStringLiteral("A new version of Quellbrook (13.004) is available."));
    FreeLang();
    SetUiTextLookup(nullptr);
}
