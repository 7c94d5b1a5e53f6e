/*
 * Exercises the language-table layer: TLangResources scans a folder of table files and answers
 * text ids under a chosen source mode, TLangTable builds, parses and checks the binary image of
 * one table, and PrepareLang with GetLangString is the global path that start-up and other threads
 * use. Tables are written from clear texts through EncodeStored and Build into a TempDir, then
 * read back through the same code the program uses. PrepareLang leaves a process-wide
 * gLangResources in place until FreeLang, so the fixture frees it after each test. Tests that
 * check the log create gLogs first and close it through CloseLogAndRead before searching the
 * records.
 */
#include "core/LogReader.h"
#include "core/Logs.h"
#include "settings/GlobalSettings.h"
#include "startup/Lang.h"
#include "startup/LangTable.h"
#include "startup/SysInfo.h"
#include "platform/SystemFacts.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <map>

namespace langtest {

using Texts = std::map<uint16_t, QString>;

// A table file as the build writes it, from clear texts, stored under the given code page.
QByteArray TableImage(const Texts &texts, int codePage) {
    // Each text is turned into its stored form for the code page before Build packs the map into
    // one image; std::map hands the ids over in ascending order, and Parse refuses an image whose
    // second id is not above the first.
    Texts stored;
    for (const auto &[id, text] : texts)
        stored.emplace(id, TLangTable::EncodeStored(text, codePage));
    return TLangTable::Build(stored);
}

// These header ids are the ones the folder scan checks: 2 must equal the application tag given to
// TLangResources, 4 is the name the selector shows, and 8 and 10 must parse as numbers (code page
// and primary language); BadTableFilesAreSkippedWithAWarning breaks each of them in turn.
Texts Header(const QString &name, const QString &codePage, const QString &primary) {
    return {{1, "<LANGUAGE>"}, {2, "<Quellbrook>"}, {4, name},     {5, "13.003"},
            {6, "0"},          {7, "2026/05/07"},   {8, codePage}, {10, primary}};
}

// A partial table: 10654 is translated, 10133 carries a placeholder, 12214 is stored empty, and
// 10653 is left out so that the fall-back to English can be seen.
Texts French() {
    Texts t = Header(QStringLiteral("Français"), "1252", "12");
    t.insert({{10654, QStringLiteral("Paysage")},
              {10133, QStringLiteral("%0% va s'arrêter.")},
              {12214, QString()}});
    return t;
}

// Stored under code page 1251, so its Cyrillic name and text come out right only when the table is
// decoded with its own page.
Texts Russian() {
    Texts t = Header(QStringLiteral("Русский"), "1251", "25");
    t.insert({{10654, QStringLiteral("Пейзаж")}});
    return t;
}

void WriteTable(const QString &path, const Texts &texts, int codePage) {
    qbtest::WriteFile(path, TableImage(texts, codePage));
}

// Records of the log written while a test ran; the log is closed first.
QString CloseLogAndRead(const QString &folder) {
    // Deleting gLogs closes the log, so Logs.zip is complete before ReadLogBytes opens it; the
    // record texts are joined into one string that the tests search with contains.
    delete gLogs;
    QByteArray bytes;
    QString error;
    // An unreadable log gives an empty string, so every contains check that follows fails instead
    // of passing by accident.
    if (!ReadLogBytes(folder + "/Logs.zip", bytes, error)) return QString();
    QString all;
    for (const TLogRecordText &r : ParseLog(bytes).Records) all += r.Text;
    return all;
}

class LangResources : public ::testing::Test {
protected:
    // PrepareLang leaves a global object behind; freeing it here keeps one test's table from
    // answering the next test's lookups.
    void TearDown() override { FreeLang(); }
    qbtest::TempDir dir;
};

TEST_F(LangResources, SourceModesAndMissingIds) {
    WriteTable(dir.file("LangFRx32.lang"), French(), 1252);
    TLangResources lang(dir.path(), "<Quellbrook>");
    // The only table in the folder is listed at index 0.
    ASSERT_EQ(lang.SelectByFileName("LangFRx32.lang"), 0);
    // Mode 0, the state before any mode is set: every id is missing; it cannot be chosen.
    EXPECT_EQ(lang.Source(), 0);
    // A missing id comes back empty, unless ShowMissingIds is set, which turns it into the id
    // between question marks.
    EXPECT_EQ(lang.Lookup(10654), "");
    lang.ShowMissingIds = true;
    EXPECT_EQ(lang.Lookup(10654), "?10654?");
    // Mode 0 exists only as the initial state; SetSource refuses it, so none of the cases below
    // can return to it.
    EXPECT_FALSE(lang.SetSource(0));
    const QStringList args{"X"};
    // Taken together, the cases show the modes: 1 answers the id in angle brackets, 2 reads only
    // the loaded table, 3 reads only the built-in English table, and 4 reads the loaded table with
    // English for the ids it lacks. Each case sets both the mode and ShowMissingIds, so no case
    // depends on the one before it.
    struct Case {
        int mode;
        bool showMissing;
        int id;
        const QStringList *args;
        QString expected;
    } cases[] = {
        {1, false, 10653, nullptr, "<10653>"},
        {1, false, 10133, &args, "<10133>"}, // placeholders stay unfilled in mode 1
        {4, false, 10654, nullptr, "Paysage"},
        {4, false, 10653, nullptr, "Portrait"}, // the table lacks it: the built-in English text
        {4, false, 12214, nullptr, ""},         // stored empty: found, no fall-back
        {4, false, 10133, &args, "X va s'arrêter."},
        {2, false, 10653, nullptr, ""}, // mode 2 never falls back
        {2, true, 10653, nullptr, "?10653?"},
        {3, false, 10654, nullptr, "Landscape"},
        {3, false, 10133, &args, "X will stop."},
        {4, true, 12345, nullptr, "?12345?"},
        {4, false, 12345, nullptr, ""},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(lang.SetSource(c.mode)) << c.mode;
        lang.ShowMissingIds = c.showMissing;
        EXPECT_EQ(lang.Lookup(c.id, c.args), c.expected) << "mode " << c.mode << " id " << c.id;
    }
}

// SetSource checks that the mode's source exists: 2 needs a loaded table, 3 and 4 need the
// built-in English table, which IsOwnTableValid reports true for the tag <Quellbrook> and false
// for <Other>, and 1 needs neither.
TEST_F(LangResources, SetSourceNeedsWhatTheModeReads) {
    TLangResources lang(dir.path(), "<Quellbrook>");
    EXPECT_TRUE(lang.IsOwnTableValid());
    EXPECT_FALSE(lang.SetSource(2)); // no table loaded
    EXPECT_TRUE(lang.SetSource(3));
    EXPECT_FALSE(lang.SetSource(5));
    EXPECT_FALSE(lang.SetSource(-1));
    // The refused modes 5 and -1 left the last accepted mode, 3, in place.
    EXPECT_EQ(lang.Source(), 3);
    EXPECT_TRUE(lang.SetSource(4));
    EXPECT_TRUE(lang.SetSource(1));

    TLangResources other(dir.path(), "<Other>");
    EXPECT_FALSE(other.IsOwnTableValid());
    EXPECT_FALSE(other.SetSource(3));
    EXPECT_FALSE(other.SetSource(4));
}

// SubstituteArgs replaces %n% with args[n] one argument after another, which the cases trace:
// "%0%" with {"%1%", "Y"} becomes "%1%" on the first pass and "Y" on the second, and "%1%%0%" with
// {"a", "b"} becomes "%1%a", then "ba". A lone percent sign is never touched.
TEST_F(LangResources, ArgumentPlaceholders) {
    struct Case {
        QString text;
        QStringList args;
        QString expected;
    } cases[] = {
        {"%0% will stop.", {"X"}, "X will stop."},
        {"%0% and %0%", {"A"}, "A and A"},
        {"%0%", {"%1%", "Y"}, "Y"},  // a later pass fills what an earlier one inserted
        {"%0% %2%", {"A"}, "A %2%"}, // no argument: the placeholder stays
        {"%1%%0%", {"a", "b"}, "ba"},
        {"100%", {"x"}, "100%"},
    };
    for (Case &c : cases) {
        QString text = c.text;
        TLangResources::SubstituteArgs(text, c.args);
        EXPECT_EQ(text, c.expected) << c.text.toStdString();
    }
}

// Each table decodes with its own code page: loading or merely listing a table of another code
// page never garbles the built-in English texts.
TEST_F(LangResources, EachTableDecodesWithItsOwnCodePage) {
    WriteTable(dir.file("LangRUx32.lang"), Russian(), 1251);
    Texts japanese = Header(QStringLiteral("日本語"), "932", "17");
    WriteTable(dir.file("LangJPx32.lang"), japanese, 932);
    TLangResources lang(dir.path(), "<Quellbrook>");
    // Both files are valid, so both are listed, the Russian table first; this is why
    // SelectByFileName later finds it at 0.
    ASSERT_EQ(lang.GetCount(), 2);
    EXPECT_EQ(lang.GetName(0), QStringLiteral("Русский"));
    EXPECT_EQ(lang.GetName(1), QStringLiteral("日本語"));
    // No table is selected yet, so mode 4 answers from the built-in English table, and the
    // ellipsis must come through intact after tables of two other code pages were read.
    ASSERT_TRUE(lang.SetSource(4));
    EXPECT_EQ(lang.Lookup(11260), QStringLiteral("Searching…"));

    ASSERT_EQ(lang.SelectByFileName("LangRUx32.lang"), 0);
    EXPECT_EQ(GetLangConversionCodePage(), 1251);
    EXPECT_EQ(lang.GetPrimaryLanguage(), 25);
    EXPECT_EQ(lang.Lookup(10654), QStringLiteral("Пейзаж"));
    // The Russian table lacks 11260, so mode 4 takes it from the English table, which must stay
    // undamaged after the conversion page became 1251.
    EXPECT_EQ(lang.Lookup(11260), QStringLiteral("Searching…")); // fall-back to the own table
}

// Six broken tables and one good one: PrepareLang must log a reason for each broken table, list
// only the French one and put it in place of the configured LangBC.
TEST_F(LangResources, BadTableFilesAreSkippedWithAWarning) {
    qbtest::TempDir logDir;
    gLogs = new TLogs(2, false, logDir.path());
    WriteTable(dir.file("LangFRx32.lang"), French(), 1252);
    qbtest::WriteFile(dir.file("LangXXx32.lang"), "not a table at all");
    Texts badCodePage = French();
    badCodePage[8] = "12x";
    WriteTable(dir.file("LangBCx32.lang"), badCodePage, 1252);
    Texts badPrimary = French();
    badPrimary[10] = "";
    WriteTable(dir.file("LangBPx32.lang"), badPrimary, 1252);
    Texts otherApp = French();
    otherApp[2] = "<Other>";
    WriteTable(dir.file("LangOAx32.lang"), otherApp, 1252);
    Texts noName = French();
    noName.erase(4);
    WriteTable(dir.file("LangNNx32.lang"), noName, 1252);
    // Cutting three bytes from a valid image leaves a file whose recorded sizes no longer match
    // its length, so Parse refuses it.
    QByteArray cut = TableImage(French(), 1252);
    cut.chop(3);
    qbtest::WriteFile(dir.file("LangCTx32.lang"), cut);

    // The settings name LangBC, one of the broken tables, with source mode 4.
    TLangSettings settings{"LangBC", 4, 0};
    int dialogs = 0;
    // The callback only counts dialogs; exactly one is expected, for the configured table that
    // could not be used.
    PrepareLang(settings, dir.path(), [&](int, const QString &) { ++dialogs; });
    TLangResources *lang = gLangResources.load();
    ASSERT_NE(lang, nullptr);
    EXPECT_EQ(lang->GetCount(), 1);
    EXPECT_EQ(settings.LangDll, "LangFR"); // the only valid table took the place of the bad one
    EXPECT_EQ(dialogs, 1);
    // GetLangString reads through the global object that PrepareLang installed.
    EXPECT_EQ(GetLangString(10654), "Paysage");
    const QString log = CloseLogAndRead(logDir.path());
    for (const char *text :
         {"Not dll langue file.", "CodePage is not a number in Dll langue.",
          "PrimaryLanguage is not a number in Dll langue.",
          "Dll langue file not for this application.", "Dll langue error: language missing.",
          "Cannot load language dll. Default language ressource will be used!"})
        EXPECT_TRUE(log.contains(QLatin1String(text))) << text;
}

// PrepareLang picks the table named by LangDll and the mode given in the settings. It creates the
// global object only once, and when the named table is missing it takes the first listed table and
// writes that table's code back into the settings.
TEST_F(LangResources, PrepareLangChoosesTheTableAndMode) {
    WriteTable(dir.file("LangFRx32.lang"), French(), 1252);
    WriteTable(dir.file("LangRUx32.lang"), Russian(), 1251);
    {
        // The expected ?12345? below shows that, with these settings, an id found in no table is
        // marked rather than left empty.
        TLangSettings settings{"LangFR", 4, 1638};
        int dialogs = 0;
        PrepareLang(settings, dir.path(), [&](int, const QString &) { ++dialogs; });
        EXPECT_EQ(dialogs, 0);
        EXPECT_EQ(GetLangString(10654), "Paysage");
        EXPECT_EQ(GetLangString(10653), "Portrait");
        EXPECT_EQ(GetLangString(12345), "?12345?");
        // GetOrientationText maps an orientation number to a text id, so 1 gives the French text
        // of 10654, and 3 gives no text.
        EXPECT_EQ(GetOrientationText(1), "Paysage");
        EXPECT_EQ(GetOrientationText(0x102), "Square"); // only the low byte counts
        EXPECT_EQ(GetOrientationText(3), "");
        // LoadLangText asks only the loaded table, without the English fall-back that
        // GetLangString uses.
        EXPECT_TRUE(LoadLangText(10654));
        EXPECT_FALSE(LoadLangText(10653)); // the loaded table lacks it
        // Id 4 holds the language name, not a number, so GetLangInt falls back to the default 7.
        EXPECT_EQ(GetLangInt(250, 7), 0);
        EXPECT_EQ(GetLangInt(4, 7), 7);
        TLangSettings again{"LangRU", 4, 0};
        PrepareLang(again, dir.path()); // the object exists: nothing changes
        EXPECT_EQ(GetLangString(10654), "Paysage");
        FreeLang();
    }
    EXPECT_EQ(GetLangString(10654), ""); // no object
    // LangDE has no file here, so PrepareLang shows one dialog of kind 0 and takes the first table
    // in the list.
    TLangSettings missing{"LangDE", 4, 0};
    QStringList shown;
    PrepareLang(missing, dir.path(),
                [&](int kind, const QString &text) { shown << QString::number(kind) + text; });
    EXPECT_EQ(missing.LangDll, "LangFR"); // "Français" sorts before "Русский"
    EXPECT_EQ(shown,
              QStringList{"0Cannot load language dll. Default language ressource will be used!"});
    TLangResources *lang = gLangResources.load();
    // Indices outside 0 to GetCount() - 1 give an empty name instead of failing.
    EXPECT_EQ(lang->GetName(-1), "");
    EXPECT_EQ(lang->GetName(lang->GetCount()), "");
    EXPECT_EQ(lang->GetCurrentName(), "LangFRx32.lang");
}

// With no folder at all, PrepareLang keeps LangDll as it is, and every text, the header ids
// included, comes from the built-in English table.
TEST_F(LangResources, NoTableFilesMeansEnglish) {
    TLangSettings settings{"LangFR", 4, 0};
    PrepareLang(settings, dir.file("missing"));
    EXPECT_EQ(settings.LangDll, "LangFR");
    EXPECT_EQ(GetLangString(10653), "Portrait");
    EXPECT_EQ(GetLangString(1), "<LANGUAGE>");
    EXPECT_EQ(GetLangString(5), "13.003");
    EXPECT_EQ(GetLangString(8), "1252");
    EXPECT_EQ(GetLangString(53), "/help.html");
    // Id 50 is absent from the built-in table, and with these settings a missing id comes back
    // empty.
    EXPECT_EQ(GetLangString(50), "");
    EXPECT_TRUE(LoadLangText(10653));
    // A text of several lines is whole, tabs and line ends included.
    EXPECT_EQ(GetLangStringArg(10137, "Quellbrook"),
              "A problem has been detected with the memory cache.\r\n\r\n\t-Restart windows to "
              "resolve the problem.\r\n\t-If the problem persists, uninstall and reinstall "
              "Quellbrook.");
}

// The build's own French table: French for its ids, English for the rest.
TEST_F(LangResources, BuiltFrenchTable) {
    // The test table under testlang is partial: 11180 is one of the ids it lacks, so it answers in
    // English.
    const QString built = QCoreApplication::applicationDirPath() + "/../testlang/LangFRx32.lang";
    ASSERT_TRUE(QFile::exists(built)) << built.toStdString();
    ASSERT_TRUE(QFile::copy(built, dir.file("LangFRx32.lang")));
    TLangSettings settings{"LangFR", 4, 0};
    PrepareLang(settings, dir.path());
    EXPECT_EQ(GetLangString(10654), "Paysage");
    EXPECT_EQ(GetLangString(11260), "Recherche…");
    EXPECT_EQ(GetLangString(11180), "Start");
    EXPECT_EQ(gLangResources.load()->GetPrimaryLanguage(), 12);
}

// Parse must refuse every damaged image with a reason, and must leave nothing readable afterwards,
// even though the same object parsed a good image first.
TEST(LangTable, DamagedImagesAreRefused) {
    Texts texts = French();
    const QByteArray good = TableImage(texts, 1252);
    TLangTable table;
    ASSERT_TRUE(table.Parse(good));
    auto with = [&](qsizetype at, QByteArray bytes) {
        QByteArray b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    const qsizetype n = qsizetype(texts.size());
    // These are the offsets the cases write to: an 8-byte tag at 0 and a 4-byte count at 8, then
    // one 12-byte entry per text, with the id at +0, the text offset at +4 and the length at +8,
    // then a text-size field. With the 11 texts of French(), that field sits at 12 + 11 * 12 =
    // 144.
    const qsizetype entry0 = 12, textSize = 12 + n * 12;
    const QByteArray cases[] = {
        QByteArray(),
        good.left(11),
        with(0, "XBLANG01"),
        with(8, QByteArray("\xff\xff\x00\x00", 4)),          // count beyond the file
        with(entry0 + 4, QByteArray("\xff\xff\xff\x0f", 4)), // offset beyond the texts
        with(entry0 + 8, QByteArray("\xff\xff\xff\xff", 4)), // length beyond the texts
        with(entry0 + 12, QByteArray("\x01\x00", 2)),        // second id not above the first
        with(textSize, QByteArray("\x00\x00\x00\x00", 4)),   // text size disagrees
        good + "x",
    };
    // Read must fail after each refused Parse, so a failed parse leaves the table empty instead of
    // keeping the earlier good image.
    for (const QByteArray &image : cases) {
        QString reason;
        EXPECT_FALSE(table.Parse(image, &reason)) << image.size();
        EXPECT_FALSE(reason.isEmpty());
        QString s;
        EXPECT_FALSE(table.Read(10654, s));
    }
}

TEST(LangTable, SourceRoundTrip) {
    std::map<uint16_t, QString> texts;
    QString error;
    ASSERT_TRUE(TLangTable::ParseSource("# c\n1\t<LANGUAGE>\r\n11260\tSearching\xe2\x80\xa6\n"
                                        "7\ta\\r\\nb\\tc\\\\d\\\"e\\qf\n",
                                        texts, &error))
        << error.toStdString();
    EXPECT_EQ(texts[7], QStringLiteral("a\r\nb\tc\\d\"e\\qf"));
    // The stored form holds the UTF-8 bytes of the text, each read as one code-page character:
    // under 1252 the three bytes of … appear as â€¦, and DecodeStored reverses this.
    EXPECT_EQ(TLangTable::EncodeStored(texts[11260], 1252), QStringLiteral("Searchingâ€¦"));
    EXPECT_EQ(TLangTable::DecodeStored(QStringLiteral("Searchingâ€¦"), 1252),
              QStringLiteral("Searching…"));
    // Bytes 1252 leaves undefined (0x81 of "ā") survive the round trip.
    EXPECT_EQ(TLangTable::DecodeStored(TLangTable::EncodeStored(QStringLiteral("āŁ€"), 1252), 1252),
              QStringLiteral("āŁ€"));
    // Each of these sources is refused: a line with no tab, an id above 65535, a duplicate id and
    // an id that is not a number.
    for (const char *bad : {"1 no tab\n", "70000\tx\n", "1\ta\n1\tb\n", "x\ty\n"})
        EXPECT_FALSE(TLangTable::ParseSource(bad, texts, &error)) << bad;
}

// One rule gives the user's interface language to every place that asks: the LangDll default
// (the settings reset and qbtool lang), the system report's language ids and the
// already-running message. LANGUAGE comes first (LANGUAGE=de with LANG=fr_FR once gave LangDE
// in one place and LangFR in another).
TEST(LangLocale, InterfaceLanguageIsOneRuleForEveryCaller) {
    // The cases fix the order: a non-empty LANGUAGE wins, then LC_ALL over LC_MESSAGES over LANG.
    // The territory sets the sublanguage (fr_CA gives 3), a known language without a table (sv)
    // keeps its id but gives LangEN, and C, empty or unknown settings fall back to English.
    struct Case {
        const char *language, *lcAll, *lcMessages, *lang;
        int id, sub;
        const char *code;
    } cases[] = {
        {"", "", "", "fr_FR.UTF-8", 12, 1, "LangFR"},
        {"de:en", "", "", "fr_FR.UTF-8", 7, 1, "LangDE"},
        {"", "ru_RU", "ja_JP", "fr_FR", 25, 1, "LangRU"},
        {"", "", "pt_BR.UTF-8", "", 22, 1, "LangPT"},
        {"", "", "", "fr_CA.UTF-8", 12, 3, "LangFR"},
        {"", "", "", "C", 9, 1, "LangEN"},
        {"", "", "", "", 9, 1, "LangEN"},
        {"", "", "", "sv_SE", 0x1D, 1, "LangEN"},
        {"", "", "", "nl_NL@euro", 19, 1, "LangNL"},
        {"", "", "", "xx_YY", 0, 0, "LangEN"},
    };
    const TSettingDef *langDll = FindSetting(QStringLiteral("LangDll"));
    ASSERT_NE(langDll, nullptr);
    for (const Case &c : cases) {
        // An empty value leaves the variable set but empty, and the cases expect it to be passed
        // over in the same way as an unset one.
        qputenv("LANGUAGE", c.language);
        qputenv("LC_ALL", c.lcAll);
        qputenv("LC_MESSAGES", c.lcMessages);
        qputenv("LANG", c.lang);
        const QString where =
            QStringLiteral("%1|%2|%3|%4").arg(c.language, c.lcAll, c.lcMessages, c.lang);
        // sub starts at -1, so a call that never writes it fails the check.
        int32_t sub = -1;
        EXPECT_EQ(platform::UserUILanguageId(&sub), c.id) << where.toStdString();
        EXPECT_EQ(sub, c.sub) << where.toStdString();
        int32_t primary = -1;
        GetUserUILanguage(&primary, nullptr);
        EXPECT_EQ(primary, c.id) << where.toStdString();
        EXPECT_EQ(DefaultLangDll(), c.code) << where.toStdString();
        EXPECT_EQ(SettingDefaultText(*langDll), c.code) << where.toStdString();
        EXPECT_EQ(GetAlreadyRunningText(), GetAlreadyRunningTextFor(c.id)) << where.toStdString();
    }
    EXPECT_EQ(GetLangCodeForLanguageId(12), "LangFR");
    EXPECT_EQ(GetLangCodeForLanguageId(0), "LangEN");
    EXPECT_EQ(GetAlreadyRunningTextFor(3),
              "QBK has already started.\r\n\r\nOnly one instance at a time can be executed.");
    EXPECT_TRUE(GetAlreadyRunningTextFor(12).startsWith(QStringLiteral("QBK est déjà démarré.")));
    // The variables are removed, so that later tests see no locale left over from this one.
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) qunsetenv(name);
}

// The start-up's form: the values come from the program's settings, and LangDll follows a
// substitute table.
TEST_F(LangResources, PrepareLangWithTheProgramSettings) {
    WriteTable(dir.file("LangFRx32.lang"), French(), 1252);
    // PrepareLang without settings reads and writes GlobalSettings: LangIT has no file here, so it
    // is replaced by LangFR, and source 2 keeps English out, so 10653 shows only as ?10653?.
    GlobalSettings.Misc.LangDll = QStringLiteral("LangIT");
    GlobalSettings.Misc.LangSource_F = 2;
    GlobalSettings.DbgCode = 1638;
    PrepareLang(dir.path());
    EXPECT_EQ(GlobalSettings.Misc.LangDll.Get(), "LangFR");
    EXPECT_EQ(gLangResources.load()->Source(), 2);
    EXPECT_EQ(GetLangString(10653), "?10653?");
    EXPECT_EQ(GetLangString(10654), "Paysage");
}

} // namespace langtest
