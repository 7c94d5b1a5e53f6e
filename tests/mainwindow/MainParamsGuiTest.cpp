// The main window's stored parameters: the first start writes both tables whole, a restart brings
// the controls back, and a value lost from the store falls back alone with one warning.
#include "MainWindowHarness.h"

#include "mainwindow/MainParams.h"
#include "platform/Registry.h"
#include "settings/RegistryRoot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

using qbtest::MainWindowHarness;

namespace {

// A start of the program: the settings were found (no defaults flag) unless firstStart.
std::unique_ptr<MainWindowHarness> Start(bool firstStart) {
    // The callback installs the parameter hooks and sets DefaultsApplied to firstStart, which
    // makes the window treat the start as first or as a restart.
    return std::make_unique<MainWindowHarness>(QStringLiteral("QBK Blue"), [&](MainWindowHarness &) {
        InstallParamsHooks();
        GlobalSettings.DefaultsApplied = firstStart;
    });
}

QStringList StoredNames(const char *key) {
    platform::TRegistry reg(platform::KEY_READ);
    // An empty list when the key cannot be opened.
    if (!reg.OpenKeyReadOnly(RegistryAbsoluteKey(QString::fromLatin1(key)))) return {};
    return reg.GetValueNames();
}

int StoredInt(const char *key, const char *name) {
    platform::TRegistry reg(platform::KEY_READ);
    if (!reg.OpenKeyReadOnly(RegistryAbsoluteKey(QString::fromLatin1(key)))) return -999;
    // -999 when the key or the value is missing.
    return reg.ValueExists(QString::fromLatin1(name)) ? reg.ReadInteger(QString::fromLatin1(name)) : -999;
}

int Warnings(const std::vector<TLogRecordText> &records, const QString &method) {
    int n = 0;
    for (const auto &r : records)
        if (r.Level.contains(QStringLiteral("Warning"), Qt::CaseInsensitive) && r.Text.contains(method)) ++n;
    return n;
}

// Deletes both parameter keys, so each test starts with nothing stored and does not depend on the
// one before.
void ForgetStoredParams() {
    platform::TRegistry reg;
    reg.DeleteKey(RegistryAbsoluteKey(QString::fromLatin1(kParamsControlsKey)));
    reg.DeleteKey(RegistryAbsoluteKey(QString::fromLatin1(kParamsExpertKey)));
}

} // namespace

TEST(MainParamsGui, FirstStartWritesEveryValueOfBothTablesWithoutWarning) {
    ForgetStoredParams();
    auto h = Start(true);
    // The window cleared the flag once it had applied the defaults.
    EXPECT_FALSE(GlobalSettings.DefaultsApplied.load()) << "the window took the defaults";
    for (const auto &[key, table] : {std::pair{kParamsControlsKey, &ParamsControlsTable()},
                                     std::pair{kParamsExpertKey, &ParamsExpertTable()}}) {
        const QStringList names = StoredNames(key);
        for (const TParamDef &d : *table) {
            // Every entry of each table must be stored under its Value name, compared without
            // case.
            EXPECT_TRUE(names.contains(QString::fromLatin1(d.Value), Qt::CaseInsensitive)) << key << " " << d.Value;
            // Entries of kind 'S' are only checked to exist; every other entry must hold its
            // Default as an integer.
            if (d.Kind != 'S') {
                EXPECT_EQ(StoredInt(key, d.Value), d.Default) << d.Value;
            }
        }
    }
    EXPECT_EQ(Warnings(h->Records(), "RegistryLoadStep2"), 0);
}

TEST(MainParamsGui, RestartRestoresTheControlsAsTheyWereClosed) {
    ForgetStoredParams();
    {
        auto h = Start(true);
        ASSERT_TRUE(h->W().Ctl<QCheckBox>("cbShowHint")->isChecked());
        h->W().Ctl<QCheckBox>("cbShowHint")->setChecked(false);
        h->W().Ctl<QCheckBox>("cbScanArchives")->setChecked(true);
        h->W().Ctl<QComboBox>("cbItemDateType")->setCurrentIndex(0);
        h->W().Ctl<QLineEdit>("leArchivesSizeMax")->setText(QStringLiteral("250"));
        h->W().Ctl<QLineEdit>("leCsvSeparator")->setText(QStringLiteral(";"));
        // Closing stores the edited values that the restart must find.
        h->W().close();
    }
    auto h = Start(false);
    TfMain &w = h->W();
    EXPECT_FALSE(w.Ctl<QCheckBox>("cbShowHint")->isChecked());
    EXPECT_TRUE(w.Ctl<QCheckBox>("cbScanArchives")->isChecked());
    EXPECT_EQ(w.Ctl<QComboBox>("cbItemDateType")->currentIndex(), 0);
    EXPECT_EQ(w.Ctl<QLineEdit>("leArchivesSizeMax")->text(), QStringLiteral("250"));
    EXPECT_EQ(w.Ctl<QLineEdit>("leCsvSeparator")->text(), QStringLiteral(";"));
    EXPECT_EQ(Warnings(h->Records(), "RegistryLoadStep2"), 0);
}

TEST(MainParamsGui, OneLostValueFallsBackAloneWithOneWarning) {
    ForgetStoredParams();
    {
        auto h = Start(true);
        h->W().Ctl<QCheckBox>("cbShowHint")->setChecked(false);
        h->W().Ctl<QLineEdit>("leArchivesSizeMax")->setText(QStringLiteral("250"));
        h->W().close();
    }
    {
        platform::TRegistry reg;
        // The edits go straight to the stored Controls and ParamsExpert keys, after the first run
        // wrote them whole.
        ASSERT_TRUE(reg.OpenKey(RegistryAbsoluteKey(QStringLiteral("Controls")), false));
        ASSERT_TRUE(reg.DeleteValue(QStringLiteral("ShowHint")));
        // A check box stored as 5 by hand, and a number stored as text.
        reg.WriteInteger(QStringLiteral("ScanArchives"), 5);
        reg.CloseKey();
        ASSERT_TRUE(reg.OpenKey(RegistryAbsoluteKey(QStringLiteral("ParamsExpert")), false));
        reg.WriteString(QStringLiteral("SelectionOpenMaxFiles"), QStringLiteral("many"));
    }
    auto h = Start(false);
    TfMain &w = h->W();
    // The deleted ShowHint takes its default, checked.
    EXPECT_TRUE(w.Ctl<QCheckBox>("cbShowHint")->isChecked()) << "the lost value takes its default";
    EXPECT_EQ(w.Ctl<QLineEdit>("leArchivesSizeMax")->text(), QStringLiteral("250")) << "the others stay";
    // The 5 written by hand reads as checked and is written back as 1 below.
    EXPECT_TRUE(w.Ctl<QCheckBox>("cbScanArchives")->isChecked());
    // "many" is not a whole number, so the field shows its default, 20.
    EXPECT_EQ(w.Ctl<QLineEdit>("leSelectionOpenMaxFiles")->text(), QStringLiteral("20"));
    // Written again at once: the store is whole before the window closes.
    EXPECT_EQ(StoredInt("Controls", "ShowHint"), 1);
    EXPECT_EQ(StoredInt("Controls", "ScanArchives"), 1);
    EXPECT_EQ(StoredInt("ParamsExpert", "SelectionOpenMaxFiles"), 20);
    EXPECT_EQ(StoredInt("ParamsExpert", "ArchivesSizeMax"), 250);
    const auto records = h->Records();
    // The warnings name the two values that fell back, ShowHint and SelectionOpenMaxFiles, in one
    // record; ArchivesSizeMax loaded and is not named.
    EXPECT_EQ(Warnings(records, "RegistryLoadStep2"), 1);
    for (const auto &r : records)
        if (r.Level.contains(QStringLiteral("Warning"), Qt::CaseInsensitive) && r.Text.contains("RegistryLoadStep2")) {
            EXPECT_TRUE(r.Text.contains("Controls\\ShowHint"));
            EXPECT_TRUE(r.Text.contains("ParamsExpert\\SelectionOpenMaxFiles"));
            EXPECT_FALSE(r.Text.contains("ArchivesSizeMax"));
        }
}

TEST(MainParamsGui, NumberFieldsWriteTheirDefaultWhenNotAWholeNumber) {
    const struct {
        const char *text;
        int def, expected;
    } cases[] = {{"250", 100, 250}, {"", 100, 100}, {"  7 ", 30, 7}, {"abc", 20, 20}, {"0", 100, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(ParamNumberValue(QString::fromLatin1(c.text), c.def), c.expected) << c.text;
}
