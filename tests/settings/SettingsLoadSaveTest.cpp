// The settings record against a real store file: first and second start, exit saves, damaged
// values and keys, version changes, an unwritable store, and a save killed half-way.
#include "SettingsTestSupport.h"

#include "core/Logs.h"
#include "settings/Sregistry.h"

#include <QDateTime>
#include <QDir>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace settingstest;
using platform::TRegistry;
using platform::TRegistryStore;

namespace {

// Shorthand used throughout for keys given relative to the settings root.
QString Abs(const QString &key) {
    return RegistryAbsoluteKey(key);
}

// The value as stored, as text, with its registry type; "" and -1 when missing.
QString StoredText(const TSettingDef &def, int64_t *type) {
    TRegistry reg(platform::KEY_READ);
    *type = -1;
    // An unopenable subkey leaves type at -1; a missing value falls to the default branch and
    // yields empty text.
    if (!reg.OpenKeyReadOnly(Abs(QString::fromLatin1(def.Key)))) return QString();
    const QString name = QString::fromLatin1(def.Name);
    *type = reg.GetValueType(name);
    switch (*type) {
    case platform::REG_DWORD:
        // A Byte setting lives in a dword and only its low 8 bits are kept, so a stored 0x1FF
        // reads as "255".
        return def.Type == eSettingType::Byte ? QString::number(reg.ReadInteger(name) & 0xFF)
                                              : QString::number(reg.ReadInteger(name));
    case platform::REG_QWORD: return QString::number(reg.ReadUInt64(name));
    case platform::REG_SZ: return reg.ReadString(name);
    default: return QString();
    }
}

// Integer and Byte map to REG_DWORD, UInt64 to REG_QWORD, and every other type to REG_SZ; the
// first-start test checks each stored value against this.
int64_t ExpectedRegType(eSettingType t) {
    switch (t) {
    case eSettingType::Integer:
    case eSettingType::Byte: return platform::REG_DWORD;
    case eSettingType::UInt64: return platform::REG_QWORD;
    default: return platform::REG_SZ;
    }
}

// Writes one value under each of three keys outside SettingsSubKeys, so later checks can show that
// loads, saves and resets leave other subsystems' data alone; an ASSERT failing here returns only
// from this helper.
void WriteOtherSubsystemsKeys() {
    TRegistry reg(platform::KEY_ALL_ACCESS);
    ASSERT_TRUE(reg.OpenKey(Abs(QStringLiteral("Profiles\\Holiday")), true));
    reg.WriteInteger(QStringLiteral("cbCritFileName"), 1);
    ASSERT_TRUE(reg.OpenKey(Abs(QStringLiteral("Controls")), true));
    reg.WriteString(QStringLiteral("eFilter"), QStringLiteral("*.jpg"));
    ASSERT_TRUE(reg.OpenKey(Abs(QStringLiteral("IdCards\\Ext\\.jpg")), true));
    reg.WriteInteger(QStringLiteral("Excluded"), 3);
}

// Reads back the three values written by WriteOtherSubsystemsKeys.
void ExpectOtherSubsystemsKeysKept() {
    TRegistry reg(platform::KEY_READ);
    ASSERT_TRUE(reg.OpenKeyReadOnly(Abs(QStringLiteral("Profiles\\Holiday"))));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("cbCritFileName")), 1);
    ASSERT_TRUE(reg.OpenKeyReadOnly(Abs(QStringLiteral("Controls"))));
    EXPECT_EQ(reg.ReadString(QStringLiteral("eFilter")), QStringLiteral("*.jpg"));
    ASSERT_TRUE(reg.OpenKeyReadOnly(Abs(QStringLiteral("IdCards\\Ext\\.jpg"))));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Excluded")), 3);
}

} // namespace

namespace {
// Every row except Version is scrambled, and Version is then set to kSettingsVersion, so a later
// load does not take the scrambled state for a version change, which the version test shows resets
// everything.
void ScrambleAll(int seed) {
    for (const TSettingDef &def : SettingsCatalogue())
        if (qstrcmp(def.Name, "Version") != 0) SettingsFixture::Scramble(def, seed);
    GlobalSettings.Version = QString::fromUtf16(kSettingsVersion);
}
} // namespace

class SettingsStore : public SettingsFixture {};

// Names must be unique ignoring letter case, and FindSetting must find each row from its
// lower-cased name.
TEST_F(SettingsStore, CatalogueHoldsEveryValueOnceInFifteenSubkeys) {
    EXPECT_EQ(SettingsCatalogue().size(), 129u);
    QStringList names;
    for (const TSettingDef &def : SettingsCatalogue()) {
        const QString name = QString::fromLatin1(def.Name);
        EXPECT_FALSE(names.contains(name, Qt::CaseInsensitive)) << def.Name;
        names << name;
        EXPECT_EQ(FindSetting(name.toLower()), &def);
    }
    EXPECT_EQ(SettingsSubKeys(),
              QStringList({"DBLite", "Extensions", "Misc", "Misc\\WinCharReplacement", "CRC2",
                           "CRC3", "Viewer", "Criteria", "Tips", "Scan\\Video", "Scan\\CellHint",
                           "Scan", "Enable", "Stats", "NetServ"}));
    // Every row binds its own field: scrambling one row changes exactly one value.
    ScrambleAll(0);
    // For each row, scrambling it with seed 5 must change exactly one snapshot entry, which proves
    // the row is bound to its own field; seed 0 then restores it so the next row starts from the
    // same baseline.
    for (const TSettingDef &def : SettingsCatalogue()) {
        const QStringList before = SettingsFixture::Snapshot();
        SettingsFixture::Scramble(def, 5);
        const QStringList after = SettingsFixture::Snapshot();
        int changed = 0;
        // Snapshot holds one entry per catalogue row in catalogue order, so index i is row i.
        for (qsizetype i = 0; i < after.size(); ++i) changed += after[i] != before[i];
        EXPECT_EQ(changed, 1) << def.Name;
        SettingsFixture::Scramble(def, 0);
    }
}

TEST_F(SettingsStore, FirstStartWritesEveryDefaultWithItsTypeInAPrivateFile) {
    RegistryLoadStep1();
    EXPECT_TRUE(GlobalSettings.DefaultsApplied.load());
    for (const TSettingDef &def : SettingsCatalogue()) {
        int64_t type = 0;
        const QString stored = StoredText(def, &type);
        EXPECT_EQ(type, ExpectedRegType(def.Type)) << def.Name;
        // This default comes from the clock, so it is only required to lie within 60 seconds of
        // now.
        if (def.Computed == eComputedDefault::FRD) {
            EXPECT_NEAR(stored.toLongLong(), QDateTime::currentSecsSinceEpoch(), 60);
        } else {
            EXPECT_EQ(stored, SettingDefaultText(def)) << def.Name;
        }
        // Every comparison uses the false form; the default form gives "(hidden)" for the proxy
        // password, as the password test shows.
        EXPECT_EQ(SettingValueText(def, GlobalSettings, false), stored) << def.Name;
    }
    EXPECT_EQ(GlobalSettings.Misc.Theme.Get(), QStringLiteral("QBK Blue"));
    EXPECT_EQ(GlobalSettings.WinCharReplacement.Slash.Get(), QString(QChar(0x2013)));
    EXPECT_EQ(GlobalSettings.STP.load(), 1);

    struct stat st {};
    ASSERT_EQ(::stat(TRegistryStore::Default().FilePath().toLocal8Bit().constData(), &st), 0);
    // Only the owner may read or write the store file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::vector<TRecord> records = CloseLog();
    EXPECT_EQ(StepRecords(records),
              QStringList({"Begin Step 1", "Begin Step 2", "End Step 2", "End Step 2"}));
    EXPECT_TRUE(WithLevel(records, "Warning").empty());
    EXPECT_TRUE(WithLevel(records, "Error").empty());
}

// Starts are counted by the exit save: each run loads, increments NumStarts, then saves, so run n
// loads n - 1.
TEST_F(SettingsStore, SecondStartReadsBackUnchangedAndEveryNormalExitCountsOneStart) {
    RegistryLoadStep1(); // first start
    ++GlobalSettings.NumStarts;
    ScrambleAll(3);
    // Set after ScrambleAll, which would otherwise overwrite it; 1 is the count stored by this
    // first exit.
    GlobalSettings.NumStarts = 1;
    ASSERT_TRUE(RegistrySaveStep1()); // exit
    const QStringList saved = SettingsFixture::Snapshot();
    const QByteArray fileAfterExit = qbtest::ReadFile(TRegistryStore::Default().FilePath());

    for (int run = 2; run <= 3; ++run) {
        ScrambleAll(0);
        // Cleared as a new process would find it, so DefaultsApplied staying false proves the load
        // used stored values.
        GlobalSettings.DefaultsApplied = false; // a new process
        RegistryLoadStep1();
        EXPECT_FALSE(GlobalSettings.DefaultsApplied.load());
        EXPECT_EQ(GlobalSettings.NumStarts.load(), run - 1);
        if (run == 2) {
            EXPECT_EQ(SettingsFixture::Snapshot(), saved);
            // Loading writes nothing.
            EXPECT_EQ(qbtest::ReadFile(TRegistryStore::Default().FilePath()), fileAfterExit);
        }
        // Run 2 loads 1 and saves 2; run 3 loads 2 and saves 3.
        ++GlobalSettings.NumStarts;
        ASSERT_TRUE(RegistrySaveStep1());
    }
    // A run that ends without the exit save is not counted.
    RegistryLoadStep1();
    ++GlobalSettings.NumStarts;
    ScrambleAll(0);
    RegistryLoadStep1();
    // The increment to 4 was never saved, so reloading brings back the 3 stored by run 3.
    EXPECT_EQ(GlobalSettings.NumStarts.load(), 3);

    const std::vector<TRecord> records = CloseLog();
    EXPECT_TRUE(WithLevel(records, "Warning").empty());
}

// Each case damages one stored value and expects only that setting to revert to its default, with
// exactly one warning naming it and every other value, including the foreign keys, left as saved.
TEST_F(SettingsStore, DamagedValueTakesItsDefaultWithOneWarningAndNothingElseChanges) {
    struct Case {
        const char *key;
        const char *name;
        const char *damage; // "delete", "string", "qword", "dword"
    };
    const Case cases[] = {
        {"CRC3", "BlockSize", "delete"},
        {"CRC3", "BlockSize", "string"},
        {"Stats", "NumStarts", "qword"},
        {"Misc", "InstallTS", "delete"},
        {"Misc", "InstallTS", "dword"},
        {"Misc", "ETDMM", "dword"},
        {"NetServ", "EnumManualHostNames", "dword"},
        {"Enable", "STP", "string"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.damage);
        // TearDown and SetUp give each case a fresh store and log inside a single test.
        TearDown();
        SetUp();
        ScrambleAll(7);
        ASSERT_TRUE(RegistrySaveStep1());
        WriteOtherSubsystemsKeys();
        {
            TRegistry reg(platform::KEY_ALL_ACCESS);
            ASSERT_TRUE(reg.OpenKey(Abs(QString::fromLatin1(c.key)), false));
            const QString name = QString::fromLatin1(c.name);
            const QString damage = QString::fromLatin1(c.damage);
            // The value is always removed first; the string, qword and dword cases then put back,
            // under the same name, a value of another type than the one saved.
            reg.DeleteValue(name);
            if (damage == "string")
                reg.WriteString(name, QStringLiteral("12"));
            else if (damage == "qword")
                reg.WriteUInt64(name, 5);
            else if (damage == "dword")
                reg.WriteInteger(name, 5);
        }
        // Taken before ScrambleAll(0), so it holds the seed-7 values that were saved to the file.
        const QStringList stored = SettingsFixture::Snapshot();
        ScrambleAll(0);
        RegistryLoadStep1();

        const TSettingDef *damaged = FindSetting(QString::fromLatin1(c.name));
        const QStringList loaded = SettingsFixture::Snapshot();
        for (qsizetype i = 0; i < loaded.size(); ++i) {
            const TSettingDef &def = SettingsCatalogue()[size_t(i)];
            if (&def == damaged) {
                EXPECT_EQ(SettingValueText(def, GlobalSettings, false), SettingDefaultText(def));
            } else {
                EXPECT_EQ(loaded[i], stored[i]);
            }
        }
        ExpectOtherSubsystemsKeysKept();
        const std::vector<TRecord> records = CloseLog();
        const std::vector<TRecord> warnings = WithLevel(records, "Warning");
        // ASSERT rather than EXPECT, so warnings[0] is only read when it exists.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_TRUE(warnings[0].Text.contains(QStringLiteral("'%1\\%2'").arg(c.key, c.name)))
            << warnings[0].Text.toStdString();
        TearDown();
    }
}

// Deleting the CRC3 or Misc subkey gives one warning naming it and default values; deleting
// Extensions, Misc\WinCharReplacement or a single text value gives no warning and empty text.
TEST_F(SettingsStore, MissingSubkeysAndTextValues) {
    struct Case {
        const char *key; // subkey deleted, or key\value of a deleted text value
        bool valueOnly;
        int warnings;
    };
    const Case cases[] = {
        {"CRC3", false, 1},           {"Misc", false, 1},
        {"Extensions", false, 0},     {"Misc\\WinCharReplacement", false, 0},
        {"Misc\\ProxyHost", true, 0}, {"Misc\\Theme", true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        TearDown();
        SetUp();
        ScrambleAll(9);
        ASSERT_TRUE(RegistrySaveStep1());
        const QString path = QString::fromLatin1(c.key);
        {
            TRegistry reg(platform::KEY_ALL_ACCESS);
            if (c.valueOnly) {
                // For "Misc\ProxyHost" this opens "Misc" and deletes the value "ProxyHost".
                ASSERT_TRUE(reg.OpenKey(Abs(path.section('\\', 0, -2)), false));
                ASSERT_TRUE(reg.DeleteValue(path.section('\\', -1)));
            } else {
                ASSERT_TRUE(reg.DeleteKey(Abs(path)));
            }
        }
        const QStringList stored = SettingsFixture::Snapshot();
        ScrambleAll(0);
        RegistryLoadStep1();
        for (size_t i = 0; i < SettingsCatalogue().size(); ++i) {
            const TSettingDef &def = SettingsCatalogue()[i];
            // Deleting a subkey hits its own rows and every row below it, so deleting "Misc" also
            // hits the rows under "Misc\WinCharReplacement", which then expect empty text.
            const bool hit = c.valueOnly ? path == QString::fromLatin1(def.Key) + '\\' + def.Name
                                         : QString::fromLatin1(def.Key) == path ||
                                               QString::fromLatin1(def.Key).startsWith(path + '\\');
            const QString value = SettingValueText(def, GlobalSettings, false);
            if (!hit) {
                // Rows outside the deleted part must still match the saved snapshot entry,
                // formatted as Name=value.
                EXPECT_EQ(QString::fromLatin1(def.Name) + '=' + value, stored[qsizetype(i)]);
            } else if (c.valueOnly || qstrcmp(def.Key, "Extensions") == 0 ||
                       qstrcmp(def.Key, "Misc\\WinCharReplacement") == 0) {
                EXPECT_EQ(value, QString()) << def.Name; // a missing text reads as empty
            } else if (def.Computed != eComputedDefault::FRD) {
                EXPECT_EQ(value, SettingDefaultText(def)) << def.Name;
            }
        }
        const std::vector<TRecord> records = CloseLog();
        const std::vector<TRecord> warnings = WithLevel(records, "Warning");
        ASSERT_EQ(int(warnings.size()), c.warnings);
        if (c.warnings) {
            // Only read when one warning is expected; its text must quote the deleted path.
            EXPECT_TRUE(warnings[0].Text.contains(QStringLiteral("'%1'").arg(path)));
        }
        // The exit save puts the subkey back.
        if (!c.valueOnly) {
            // The save after the load must recreate the subkey that was deleted.
            ASSERT_TRUE(RegistrySaveStep1());
            TRegistry reg(platform::KEY_READ);
            EXPECT_TRUE(reg.KeyExists(Abs(path)));
        }
        TearDown();
    }
}

// Each of five stored forms of Version (another text, a differently cased text, empty text,
// missing, or a dword) must count as a changed version and reset every catalogue value to its
// default, both in memory and in the file.
TEST_F(SettingsStore, VersionChangeResetsOnlyTheSettingsSubkeysOnce) {
    struct Case {
        const char *label;
        int kind; // 0 string value, 1 missing, 2 dword
        const char16_t *text;
    };
    const Case cases[] = {{"x64 build", 0, u"13.003 (x64)"},
                          {"letter case", 0, u"13.003 (X32)"},
                          {"empty", 0, u""},
                          {"missing", 1, nullptr},
                          {"dword", 2, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        ScrambleAll(4);
        ASSERT_TRUE(RegistrySaveStep1());
        WriteOtherSubsystemsKeys();
        {
            TRegistry reg(platform::KEY_ALL_ACCESS);
            ASSERT_TRUE(reg.OpenKey(Abs(QStringLiteral("Tips")), false));
            // An unknown value under the Tips settings subkey is expected to be gone after the
            // reset, while ServerAddress under Misc is expected to survive.
            reg.WriteInteger(QStringLiteral("Leftover"), 1);
            ASSERT_TRUE(reg.OpenKey(Abs(QStringLiteral("Misc")), false));
            reg.WriteString(QStringLiteral("ServerAddress"), QStringLiteral("https://a.invalid/"));
            ASSERT_TRUE(reg.OpenKey(Abs(QString()), false));
            // Deleting first leaves Version missing for kind 1 and lets the other kinds replace it
            // with a new type.
            reg.DeleteValue(QStringLiteral("Version"));
            if (c.kind == 0)
                reg.WriteString(QStringLiteral("Version"), QString::fromUtf16(c.text));
            else if (c.kind == 2)
                reg.WriteInteger(QStringLiteral("Version"), 13003);
        }
        // With the counter at 4, the load's step records are numbered from 5; the first two step
        // records are left out of the comparison.
        StartupStepCounter = 4;
        RegistryLoadStep1();
        EXPECT_TRUE(GlobalSettings.DefaultsApplied.load());
        for (const TSettingDef &def : SettingsCatalogue()) {
            int64_t type = 0;
            const QString stored = StoredText(def, &type);
            if (def.Computed != eComputedDefault::FRD) {
                EXPECT_EQ(SettingValueText(def, GlobalSettings, false), SettingDefaultText(def))
                    << def.Name;
                EXPECT_EQ(stored, SettingDefaultText(def)) << def.Name;
            }
        }
        ExpectOtherSubsystemsKeysKept();
        {
            TRegistry reg(platform::KEY_READ);
            ASSERT_TRUE(reg.OpenKeyReadOnly(Abs(QStringLiteral("Tips"))));
            EXPECT_FALSE(reg.ValueExists(QStringLiteral("Leftover")));
            // The server address is no catalogue setting: it outlives the reset.
            ASSERT_TRUE(reg.OpenKeyReadOnly(Abs(QStringLiteral("Misc"))));
            EXPECT_EQ(reg.ReadString(QStringLiteral("ServerAddress")),
                      QStringLiteral("https://a.invalid/"));
        }
        const std::vector<TRecord> records = CloseLog();
        EXPECT_EQ(StepRecords(records).mid(2),
                  QStringList({"Begin Step 5", "Begin Step 6", "Begin Step 7", "End Step 7",
                               "End Step 7", "End Step 7"}));
        const std::vector<TRecord> infos = WithLevel(records, "Info");
        int reloads = 0;
        for (const TRecord &r : infos)
            reloads += r.Text.contains(QLatin1String("Reloading default registry"));
        // Exactly one reload message shows the reset happened once in this load.
        EXPECT_EQ(reloads, 1);
        EXPECT_TRUE(WithLevel(records, "Warning").empty());
        TearDown();
    }
}

// The exit save must rewrite catalogue values in their own types, keep unknown values, and
// recreate a deleted settings subkey.
TEST_F(SettingsStore, ExitSaveKeepsForeignValuesAndRetypesHandEditedOnes) {
    RegistryLoadStep1();
    {
        TRegistry reg(platform::KEY_ALL_ACCESS);
        ASSERT_TRUE(reg.OpenKey(Abs(QStringLiteral("Tips")), false));
        // The save writes the in-memory value back as a dword, so this text is replaced by 15, the
        // value loaded before the edit.
        reg.WriteString(QStringLiteral("TipMoveCell"), QStringLiteral("fifteen"));
        reg.WriteString(QStringLiteral("Extra"), QStringLiteral("kept"));
        ASSERT_TRUE(reg.DeleteKey(Abs(QStringLiteral("Viewer"))));
    }
    WriteOtherSubsystemsKeys();
    GlobalSettings.STP = 200;
    // Three names, two of which differ only in letter case, must be stored as "\\alpha" then
    // "\\NAS": sorted ignoring case, with the later "\\nas" dropped.
    GlobalSettings.EnumManualHostNames.SetText(QStringLiteral("\\\\NAS\r\n\\\\alpha\r\n\\\\nas"));
    ASSERT_TRUE(RegistrySaveStep1());

    TRegistry reg(platform::KEY_READ);
    ASSERT_TRUE(reg.OpenKeyReadOnly(Abs(QStringLiteral("Tips"))));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("TipMoveCell")), 15);
    EXPECT_EQ(reg.ReadString(QStringLiteral("Extra")), QStringLiteral("kept"));
    ASSERT_TRUE(reg.OpenKeyReadOnly(Abs(QStringLiteral("Viewer"))));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("CacheNumFilesMax")), 25);
    ASSERT_TRUE(reg.OpenKeyReadOnly(Abs(QStringLiteral("Enable"))));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("STP")), 200);
    ASSERT_TRUE(reg.OpenKeyReadOnly(Abs(QStringLiteral("NetServ"))));
    EXPECT_EQ(reg.ReadString(QStringLiteral("EnumManualHostNames")),
              QStringLiteral("\\\\alpha\r\n\\\\NAS\r\n"));
    ExpectOtherSubsystemsKeysKept();
}

TEST_F(SettingsStore, StoreThatCannotBeWrittenRunsOnDefaultsWithOneError) {
    // A plain file where the settings folder belongs: no save can succeed, whoever runs the test.
    const QString folder = QFileInfo(TRegistryStore::Default().FilePath()).absolutePath();
    // The folder path is replaced by a plain file, so the store's folder cannot be created.
    QDir(folder).removeRecursively();
    qbtest::WriteFile(folder, "not a folder");

    RegistryLoadStep1();
    // The load falls back to defaults, for example BlockSize 1048576.
    EXPECT_EQ(GlobalSettings.BlockSize.load(), 1048576);
    EXPECT_EQ(GlobalSettings.Version.Get(), QString::fromUtf16(kSettingsVersion));
    // The counters still count in memory; the failed writes add no further Error.
    IncrementNumAppliCr();
    EXPECT_EQ(GlobalSettings.NumAppliCr.load(), 1);
    EXPECT_FALSE(RegistrySaveStep1());

    const std::vector<TRecord> records = CloseLog();
    int saveErrors = 0;
    for (const TRecord &r : WithLevel(records, "Error"))
        saveErrors += r.Text.contains(QLatin1String("could not be saved"));
    // Exactly one "could not be saved" error, although both the load and the save tried to write.
    EXPECT_EQ(saveErrors, 1);
    // The blocking file is left untouched and is then removed.
    EXPECT_EQ(qbtest::ReadFile(folder), QByteArray("not a folder"));
    QFile::remove(folder);
}

// RegistryDefaults(false) must keep the first list's values, reset the second list's, and mark
// DefaultsApplied; rows in neither list are not checked.
TEST_F(SettingsStore, UnforcedDefaultsKeepWhatOnlyStartUpMayReset) {
    ScrambleAll(6);
    GlobalSettings.DefaultsApplied = false;
    const QStringList before = SettingsFixture::Snapshot();
    RegistryDefaults(false);
    EXPECT_TRUE(GlobalSettings.DefaultsApplied.load());
    const QStringList kept = {"Version",
                              "SNDFUS",
                              "NumStarts",
                              "NumAppliCr",
                              "NumThreadCr",
                              "Port",
                              "PeriodDiscov",
                              "EnumManualHostNames",
                              "RecopyVideo",
                              "BlockSize",
                              "BlockGapP1y",
                              "CacheBytesMax",
                              "SameRate100",
                              "Slash",
                              "Inf",
                              "LangDll",
                              "LangSource_F",
                              "WPDRetryDurationOnBusy",
                              "DbgCode",
                              "ImagePixelSizeMin",
                              "ImageResolutionMax",
                              "ImageFileSizeMax",
                              "ImageFileSizeMin",
                              "VideoFileSizeMin",
                              "AudioFileSizeMin"};
    const QStringList reset = {"HashAlgo",      "STP",          "Theme",
                               "ETDMM",         "ImageDarkExt", "NextCheckDeleteCacheTooOld",
                               "S0ND",          "TimerOn",      "ModeNFDV",
                               "StrDistFilter", "TipMoveCell",  "SkipHiddenDir",
                               "AppliWidth",    "ProxyPort",    "InstallTS"};
    const QStringList after = SettingsFixture::Snapshot();
    for (qsizetype i = 0; i < after.size(); ++i) {
        const TSettingDef &def = SettingsCatalogue()[size_t(i)];
        const QString name = QString::fromLatin1(def.Name);
        if (kept.contains(name)) {
            EXPECT_EQ(after[i], before[i]);
        } else if (reset.contains(name)) {
            EXPECT_EQ(SettingValueText(def, GlobalSettings, false), SettingDefaultText(def))
                << def.Name;
        }
    }
}

TEST_F(SettingsStore, FailedExitSaveKeepsThePreviousFileAndTheNextSaveCatchesUp) {
    RegistryLoadStep1();
    const QString file = TRegistryStore::Default().FilePath();
    const QByteArray before = qbtest::ReadFile(file);
    // The temporary file of the atomic replace cannot be made: a folder holds its name.
    ASSERT_TRUE(QDir().mkdir(file + QStringLiteral(".tmp")));
    GlobalSettings.BlockSize = 4096;
    // Both saves fail while the folder blocks the temporary name, and the store file keeps its
    // previous bytes.
    EXPECT_FALSE(RegistrySaveStep1());
    EXPECT_FALSE(RegistrySaveStep1());
    EXPECT_EQ(qbtest::ReadFile(file), before);

    ASSERT_TRUE(QDir().rmdir(file + QStringLiteral(".tmp")));
    EXPECT_TRUE(RegistrySaveStep1());
    // A fresh store reads what the file now holds, so 4096 proves the catching-up save reached
    // disk.
    TRegistryStore fresh(file);
    TRegistry reg(platform::KEY_READ, fresh);
    ASSERT_TRUE(reg.OpenKeyReadOnly(Abs(QStringLiteral("CRC3"))));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("BlockSize")), 4096);

    int saveErrors = 0;
    for (const TRecord &r : WithLevel(CloseLog(), "Error"))
        saveErrors += r.Text.contains(QLatin1String("could not be saved"));
    // One error for two failed saves: a repeated failure is not logged again.
    EXPECT_EQ(saveErrors, 1);
}

TEST_F(SettingsStore, ProxyPasswordNeverReachesTheLog) {
    RegistryLoadStep1();
    GlobalSettings.Misc.ProxyPassword = QStringLiteral("s3cr3t-pw");
    for (const TSettingDef &def : SettingsCatalogue())
        if (qstrcmp(def.Name, "ProxyPassword") == 0) {
            // The default form of SettingValueText hides the password text.
            EXPECT_EQ(SettingValueText(def, GlobalSettings), QStringLiteral("(hidden)"));
        }
    RegistrySaveStep1();
    {
        TRegistry reg(platform::KEY_ALL_ACCESS);
        ASSERT_TRUE(reg.OpenKey(Abs(QStringLiteral("Misc")), false));
        // ProxyPort is damaged with the password as its text, so a warning that quotes the stored
        // text of a damaged value would carry the password; no log record may contain it.
        reg.WriteString(QStringLiteral("ProxyPort"),
                        QStringLiteral("s3cr3t-pw")); // damaged next to it
    }
    RegistryLoadStep1();
    // The password itself must still load intact from the store.
    EXPECT_EQ(GlobalSettings.Misc.ProxyPassword.Get(), QStringLiteral("s3cr3t-pw"));
    for (const TRecord &r : CloseLog())
        EXPECT_FALSE(r.Text.contains(QLatin1String("s3cr3t-pw"))) << r.Text.toStdString();
}

TEST_F(SettingsStore, KilledExitSaveLeavesALoadableStore) {
    RegistryLoadStep1();
    ASSERT_TRUE(RegistrySaveStep1());
    delete static_cast<TLogs *>(gLogs); // the child must not write into the parent's log
    // A long host list makes every save take a while, so the kills land inside saves.
    QString hosts;
    // 20000 lines give a long host list.
    for (int i = 0; i < 20000; ++i) hosts += QStringLiteral("\\\\host-%1\r\n").arg(i);
    GlobalSettings.EnumManualHostNames.SetText(hosts);

    const QByteArray file = TRegistryStore::Default().FilePath().toLocal8Bit();
    // Each round forks a child that saves in an endless loop and writes one byte to the pipe after
    // each finished save; the parent waits for 1, 2 or 3 bytes (round % 3 + 1) and then kills it.
    for (int round = 0; round < 12; ++round) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child closes the read end; if the write fails it leaves with _exit(1) and never
        // returns into the test.
        if (pid == 0) {
            ::close(pipeFds[0]);
            for (int i = 0;; ++i) {
                // NumStarts changes on every pass, so each save has different content to write.
                GlobalSettings.NumStarts = i;
                RegistrySaveStep1();
                const char beat = 1;
                if (::write(pipeFds[1], &beat, 1) != 1) ::_exit(1);
            }
        }
        ::close(pipeFds[1]);
        // Wait for round % 3 + 1 finished saves, then kill during a following one.
        for (int k = 0; k < round % 3 + 1; ++k) {
            char beat = 0;
            // The parent closed its write end, so this read returns 0 and fails the assert if the
            // child dies early, instead of blocking.
            ASSERT_EQ(::read(pipeFds[0], &beat, 1), 1);
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(pipeFds[0]);
        // WIFSIGNALED confirms the child ended by the kill and not by _exit.
        EXPECT_TRUE(WIFSIGNALED(status));

        TRegistryStore reader(QString::fromLocal8Bit(file));
        TRegistry reg(platform::KEY_READ, reader);
        ASSERT_TRUE(reg.OpenKeyReadOnly(Abs(QString())));
        EXPECT_EQ(reg.ReadString(QStringLiteral("Version")), QString::fromUtf16(kSettingsVersion));
        ASSERT_TRUE(reg.OpenKeyReadOnly(Abs(QStringLiteral("NetServ"))));
        EXPECT_EQ(reg.ReadString(QStringLiteral("EnumManualHostNames")).size(), hosts.size());
        // After every kill the file must still parse with no load problems and hold the full
        // Version and host list.
        EXPECT_TRUE(reader.LoadProblems().isEmpty());
    }
    // And the program's own load finds every value.
    TRegistryStore::Default().Refresh();
    logDir_ = std::make_unique<qbtest::TempDir>();
    // A new log in a new temporary folder replaces the one deleted before forking.
    gLogs = new TLogs(3, false, logDir_->path());
    RegistryLoadStep1();
    // NumStarts is whatever the last finished save stored, so only a non-negative value is
    // required.
    EXPECT_GE(GlobalSettings.NumStarts.load(), 0);
    const std::vector<TRecord> records = CloseLog();
    EXPECT_TRUE(WithLevel(records, "Warning").empty());
    EXPECT_TRUE(StepRecords(records).size() == 2);
}

// A damaged file is named once in the log with what was not understood; a value of another type
// is named with its stored text; the file as it was is kept (numbered copies, the newest in
// ".bad") before the defaults are written over it.
TEST_F(SettingsStore, DamagedFileIsLoggedOnceAndEveryDamagedCopyIsKept) {
    // The saved file is damaged twice: first Theme is turned into a dword and a junk line is
    // added, then only a junk line is added to the saved defaults.
    RegistryLoadStep1();
    ASSERT_TRUE(RegistrySaveStep1());
    const QString file = TRegistryStore::Default().FilePath();
    QByteArray text = qbtest::ReadFile(file);
    const qsizetype theme = text.indexOf("\"Theme\"=");
    // Requires "Theme" to be found, so the replacement below has a line to work on.
    ASSERT_GT(theme, 0);
    // Replaces the Theme line up to, but not including, its newline.
    text.replace(theme, text.indexOf('\n', theme) - theme, "\"Theme\"=dword:00000007");
    const QByteArray first = text + "junk line one\n";
    qbtest::WriteFile(file, first);
    ScrambleAll(0);
    // Cleared as a new process would find it before the load.
    GlobalSettings.DefaultsApplied = false;
    RegistryLoadStep1();
    EXPECT_EQ(GlobalSettings.Misc.Theme.Get(), QStringLiteral("QBK Blue"));
    ASSERT_TRUE(RegistrySaveStep1());
    // The save after the damaged load keeps the damaged file as ".bad".
    EXPECT_EQ(qbtest::ReadFile(file + ".bad"), first);

    const QByteArray second = qbtest::ReadFile(file) + "junk line two\n";
    qbtest::WriteFile(file, second);
    RegistryLoadStep1();
    ASSERT_TRUE(RegistrySaveStep1());
    EXPECT_EQ(qbtest::ReadFile(file + ".bad"), second);
    // The second damage takes ".bad", and the first copy moves to ".bad.1".
    EXPECT_EQ(qbtest::ReadFile(file + ".bad.1"), first);

    const std::vector<TRecord> warnings = WithLevel(CloseLog(), "Warning");
    int damagedFile = 0, typed = 0;
    for (const TRecord &r : warnings) {
        if (r.Text.contains("The settings file is damaged")) {
            ++damagedFile;
            EXPECT_TRUE(r.Text.contains(file + ".bad")) << r.Text.toStdString();
            EXPECT_TRUE(r.Text.contains(": not understood")) << r.Text.toStdString();
        }
        if (r.Text.contains("'Misc\\Theme'")) {
            ++typed;
            EXPECT_TRUE(r.Text.contains("Stored as dword; kept in \"" + file + ".bad\""))
                << r.Text.toStdString();
        }
    }
    EXPECT_EQ(damagedFile, 2); // once per start that found damage
    // Only the first damaged file held Theme as a dword; the second was the saved defaults plus a
    // junk line.
    EXPECT_EQ(typed, 1);
}
