// The theme file: its reader (letter case, first occurrence, trimming, bounds) and the 120 keys
// read into the theme record with their defaults.
#include "ui/theme/Theme.h"
#include "ui/theme/ThemeIni.h"
#include "ui/theme/Themes.h"

#include "support/TestEnv.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Builds a reader from in-memory text, so each test can feed a theme without a file on disk.
TThemeIniFile Ini(const char *text) {
    TThemeIniFile ini;
    ini.Parse(QByteArray(text));
    return ini;
}

// Expands the key table with a per-kind macro that acts only on colour entries, so it counts the
// colour fields equal to 0x0000FF and ignores fonts, boxes, pairs, integers, flags and texts. The
// total of 77 colour keys is checked here as well, so adding or removing a colour key in the table
// makes this test fail.
int CountRedColours(const TThemeData &t) {
    int red = 0, colours = 0;
// Each colour entry adds one to colours, and adds one to red when the field equals 0x0000FF,
// because the bool comparison converts to 0 or 1.
#define QB_COUNT_COLOR(name) ++colours, red += t.name == 0x0000FF;
#define QB_COUNT_FONT(name)
#define QB_COUNT_BOX(name)
#define QB_COUNT_PAIR(name)
#define QB_COUNT_INT(name)
#define QB_COUNT_FLAG(name)
#define QB_COUNT_TEXT(name)
// Token pasting picks the handler from the kind argument, so an entry of kind COLOR becomes
// QB_COUNT_COLOR(name) and the section and default are dropped.
#define QB_COUNT(section, name, kind, def) QB_COUNT_##kind(name)
    QB_THEME_KEYS(QB_COUNT)
    EXPECT_EQ(colours, 77);
    return red;
}

TEST(ThemeFileTest, ReaderMatchesNamesWithoutCaseAndKeepsTheFirst) {
    // The text mixes CRLF endings, a comment line, a line with no equals sign, and blanks around a
    // key and its value. It also repeats a key that differs only in case and puts the same key in
    // a second section. So the first value wins (0x102030, not 0xFFFFFF), section and key names
    // match in any case, blanks are trimmed, quotes are removed but inner spaces are kept, and
    // each section keeps its own value.
    const TThemeIniFile ini = Ini("; comment\r\n[common]\r\n colormainback = 0x102030 \r\n"
                                  "ColorMainBack=0xFFFFFF\r\nEmpty=\r\nQuoted=\" a b \"\r\n"
                                  "no equals sign\r\n[Scan]\r\nColorMainBack=0x000001\r\n");
    EXPECT_EQ(ini.ReadString("Common", "ColorMainBack", "d"), "0x102030");
    EXPECT_EQ(ini.ReadString("COMMON", "empty", "d"), "");
    EXPECT_EQ(ini.ReadString("Common", "Quoted", "d"), " a b ");
    EXPECT_EQ(ini.ReadString("Common", "Missing", "d"), "d");
    EXPECT_EQ(ini.ReadString("Scan", "ColorMainBack", "d"), "0x000001");
    // UTF-16 with its mark reads the same.
    QByteArray utf16("\xFF\xFE", 2);
    // After the FF FE mark each character is written as its low byte and then its high byte, which
    // is little-endian UTF-16; for this ASCII text every high byte is 0.
    for (QChar c : QStringLiteral("[Common]\nSgFilesHeight=12\n"))
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    TThemeIniFile wide;
    wide.Parse(utf16);
    EXPECT_EQ(wide.ReadString("Common", "SgFilesHeight", ""), "12");
}

TEST(ThemeFileTest, KeysTakeTheirKindsAndDefaults) {
    TThemeData theme;
    QString style;
    // 1056816 is 0x102030 written in decimal, and $30 is hexadecimal 48. MenuOwnerDraw=2 and
    // ThumbnailDrawEdge=-1 show that any non-zero number reads as true.
    ReadThemeIni(
        Ini("[Common]\nVclStyle=Dark.qss\nColorMainBack=0x102030\nColorRibbonBack=1056816\n"
            "PcSelectParamsTabHeight=$30\nMenuOwnerDraw=2\nMenuLeftBorder=0\n"
            "TabMainTrims=(3, 4)\nTreeExCaptionFont=(Tahoma, 9, 0x01, 0x000000)\n"
            "ImagesRollover=(1, 2, 3, 4, 0x0000FF)\n[Scan]\nThumbnailDrawEdge=-1\n"
            "ColorCellBack=word\n"),
        theme, style);
    EXPECT_EQ(style, "Dark.qss");
    // The stored colour has its low and high bytes swapped, so 0x102030 becomes 0x302010.
    EXPECT_EQ(theme.ColorMainBack, 0x302010);
    EXPECT_EQ(theme.ColorRibbonBack, 0x302010); // the same number in decimal
    EXPECT_EQ(theme.ColorCellBack, 0x0000FF);   // a word is red
    EXPECT_EQ(theme.PcMainTabHeight, 40);       // missing: its default
    EXPECT_EQ(theme.PcSelectParamsTabHeight, 48);
    // SgFilesHeight and AnimSearchingTimer are absent from the text, so they show their defaults
    // of 95 and 100.
    EXPECT_EQ(theme.SgFilesHeight, 95);
    EXPECT_EQ(theme.AnimSearchingTimer, 100);
    EXPECT_TRUE(theme.MenuOwnerDraw);
    EXPECT_FALSE(theme.MenuLeftBorder);
    EXPECT_TRUE(theme.ThumbnailDrawEdge);
    EXPECT_FALSE(theme.PcSelectParamsOwnerDraw);
    EXPECT_EQ(theme.TabMainTrims, (ThemePair{3, 4}));
    EXPECT_EQ(theme.TabParamsTrims, (ThemePair{0, 0}));
    EXPECT_EQ(theme.TreeExCaptionFont.Face, "Tahoma");
    // The box colour is swapped like a plain colour: 0x0000FF is stored as 0xFF0000.
    EXPECT_EQ(theme.ImagesRollover, (ThemeBox{1, 2, 3, 4, 0xFF0000}));
    EXPECT_EQ(theme.DefaultFont.Face, "Arial"); // an empty font text gives the fallback
    EXPECT_EQ(theme.DefaultFont.Color, 0x0000FF);
}

// An empty reader has no keys at all. Every colour takes the red default, and the style text is
// cleared even though it held "kept". Integer and flag keys keep their own defaults.
TEST(ThemeFileTest, NoFileMakesEveryColourRed) {
    TThemeData theme;
    QString style = "kept";
    ReadThemeIni(TThemeIniFile(), theme, style);
    EXPECT_EQ(CountRedColours(theme), 77);
    EXPECT_TRUE(style.isEmpty());
    EXPECT_EQ(theme.SgFilesHeight, 95);
    EXPECT_TRUE(theme.MenuLeftBorder);
    EXPECT_FALSE(theme.MenuOwnerDraw);
}

// Keys are read one by one in table order, and reading stops at the first throw. Fields before the
// failing key hold their values or defaults, while the failing field and the fields after it keep
// the zero of a fresh record.
TEST(ThemeFileTest, ABadIntegerStopsTheReadingThere) {
    TThemeData theme;
    QString style;
    // A key in the wrong section is not found there; an empty integer value is an error.
    EXPECT_THROW(ReadThemeIni(Ini("[Common]\nColorMainBack=0x000001\nColorStatsBack=0x000002\n"
                                  "ColorTitle2Font=0x000003\nPcMainTabHeight=\n"),
                              theme, style),
                 EThemeConvertError);
    EXPECT_EQ(theme.ColorTabSelectedFont, 0x0000FF); // read before: its default
    EXPECT_EQ(theme.PcMainTabHeight, 0);             // never stored
    EXPECT_EQ(theme.ColorTitle2Font, 0);             // after the error: never read
    EXPECT_EQ(theme.ColorMainBack, 0);

    // "[common]" still matches the Common section, and "word" is no integer, so SgFilesHeight
    // throws. The three fields checked next come earlier in the table, so they already hold their
    // defaults: red for the colours and false for the flag.
    TThemeData other;
    EXPECT_THROW(ReadThemeIni(Ini("[common]\nSgFilesHeight=word\n"), other, style),
                 EThemeConvertError);
    EXPECT_EQ(other.ColorTabNotSelectedFont, 0x0000FF);
    EXPECT_EQ(other.ColorSelectDirs, 0x0000FF);
    EXPECT_EQ(other.SelectDirsBeveled, false);
    EXPECT_EQ(other.ColorMainBack, 0); // key 68, after the failing key 47
}

// Each case reads one Common line and checks one field through a lambda. Values that are too large
// clamp to kMaxThemeTabHeight or kMaxThemeLength, and negative sizes become 0.
// AnimSearchingTimer=0 is raised to 10, while in-range values such as 120 and a box height of 5
// stay as written.
TEST(ThemeFileTest, SizeKeysAreBounded) {
    struct Case {
        const char *line;
        std::function<int32_t(const TThemeData &)> value;
        int32_t expected;
    } cases[] = {
        {"PcMainTabHeight=2147483647", [](const TThemeData &t) { return t.PcMainTabHeight; },
         kMaxThemeTabHeight},
        {"PcSelectParamsTabHeight=-5", [](const TThemeData &t) { return t.PcSelectParamsTabHeight; },
         0},
        {"SgFilesHeight=-2147483648", [](const TThemeData &t) { return t.SgFilesHeight; }, 0},
        {"SgFilesHeight=999999", [](const TThemeData &t) { return t.SgFilesHeight; },
         kMaxThemeLength},
        {"SgFilesHeight=120", [](const TThemeData &t) { return t.SgFilesHeight; }, 120},
        {"AnimSearchingTimer=0", [](const TThemeData &t) { return t.AnimSearchingTimer; }, 10},
        {"ImagesRollover=(2147483647, 2147483647, 99999999, 5, 0x000000)",
         [](const TThemeData &t) { return t.ImagesRollover.Top; }, kMaxThemeLength},
        {"ImagesRollover=(2147483647, 2147483647, 99999999, 5, 0x000000)",
         [](const TThemeData &t) { return t.ImagesRollover.Width; }, kMaxThemeLength},
        {"ImagesRollover=(1, 2, 3, 5, 0x000000)",
         [](const TThemeData &t) { return t.ImagesRollover.Height; }, 5},
        {"TabMainTrims=(2147483647, 7)", [](const TThemeData &t) { return t.TabMainTrims.First; },
         kMaxThemeLength},
    };
    // A fresh reader and record for every case keep one case's values out of the next.
    for (const Case &c : cases) {
        TThemeIniFile ini;
        ini.Parse(QByteArray("[Common]\n") + c.line + "\n");
        TThemeData theme;
        QString style;
        ReadThemeIni(ini, theme, style);
        EXPECT_EQ(c.value(theme), c.expected) << c.line;
    }
}

TEST(ThemeFileTest, InputIsBounded) {
    // After the padding the buffer is longer than kMaxIniBytes. Parse still finds the key near its
    // start, but Load refuses the same bytes read from a file.
    QByteArray big = "[Common]\nColorMainBack=0x102030\n";
    big.append(QByteArray(TThemeIniFile::kMaxIniBytes, ' '));
    TThemeIniFile ini;
    ini.Parse(big);
    EXPECT_EQ(ini.ReadString("Common", "ColorMainBack", ""), "0x102030");
    // A file above the bound is not read at all.
    qbtest::TempDir dir;
    qbtest::WriteFile(dir.file("Theme.ini"), big);
    TThemeIniFile file;
    EXPECT_FALSE(file.Load(dir.file("Theme.ini")));
    // A refused Load leaves the reader with no entries.
    EXPECT_EQ(file.Count(), 0);
    // A value is cut at its bound.
    TThemeIniFile longValue;
    // A 100000-character value is read back with exactly kMaxValueChars characters.
    longValue.Parse("[Common]\nVclStyle=" + QByteArray(100000, 'a') + "\n");
    EXPECT_EQ(longValue.ReadString("Common", "VclStyle", "").size(), TThemeIniFile::kMaxValueChars);
}

} // namespace

// Pictures a style sheet names beside itself are found there, whatever the working folder.
TEST(ThemeFileTest, StyleSheetPicturesResolveIntoTheStylesFolder) {
    const QString folder = QStringLiteral("/opt/qb/Themes/__VclStyles");
    const struct {
        const char *sheet;
        const char *resolved;
    } cases[] = {
        {"a { image: url(CheckMark.png); }",
         "a { image: url(\"/opt/qb/Themes/__VclStyles/CheckMark.png\"); }"},
        {"a { image: url( 'x y.png' ); b: url(\"z.png\") }",
         "a { image: url(\"/opt/qb/Themes/__VclStyles/x y.png\"); b: "
         "url(\"/opt/qb/Themes/__VclStyles/z.png\") }"},
        {"a { image: url(/abs/m.png); c: url(:/res/m.png); }",
         "a { image: url(/abs/m.png); c: url(:/res/m.png); }"},
        {"no pictures; url( unclosed", "no pictures; url( unclosed"},
    };
    // Relative url() targets, bare or quoted and with spaces inside the parentheses, become
    // double-quoted paths inside the folder. Absolute paths and ":/" resource paths stay as they
    // are, and an unclosed "url(" leaves the text untouched.
    for (const auto &c : cases)
        EXPECT_EQ(ResolveSheetPictures(QString::fromUtf8(c.sheet), folder),
                  QString::fromUtf8(c.resolved))
            << c.sheet;
    // A folder that would break the quoting leaves the sheet as it is.
    EXPECT_EQ(ResolveSheetPictures("url(a.png)", "/x\"y"), "url(a.png)");
}
