// Theme value texts: integer reading, colours, fonts, boxes, pairs, and how fonts and boxes are
// applied at the screen scale.
#include "startup/Quellbrook.h"
#include "ui/theme/ThemeValues.h"

#include <QFont>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

// Sets the global ScreenScaleFactor for one scope and restores the old value when the guard is
// destroyed. This way a failed expectation never leaks its scale into the tests that run after it.
struct ScaleGuard {
    explicit ScaleGuard(float s) : old(ScreenScaleFactor) { ScreenScaleFactor = s; }
    ~ScaleGuard() { ScreenScaleFactor = old; }
    float old;
};

// Hexadecimal may be written with 0x, 0X, $ or a bare x, and a sign may come before the $. Leading
// blanks are accepted but trailing ones are not. Hex up to 32 bits wraps, so 0xFFFFFFFF is -1, but
// decimal 2147483648 and anything wider than 32 bits fail.
TEST(ThemeValuesTest, IntegerReadingFollowsThePlatformRule) {
    struct Case {
        const char *text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"40", true, 40},
        {"  40", true, 40},
        {"-7", true, -7},
        {"+7", true, 7},
        {"$30", true, 48},
        {"0x30", true, 48},
        {"0X30", true, 48},
        {"x1F", true, 31},
        {"-$10", true, -16},
        {"0xFFFFFFFF", true, -1},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"0x100000000", false, 0},
        {"", false, 0},
        {"word", false, 0},
        {"0x", false, 0},
        {"$", false, 0},
        {"12 ", false, 0},
        {"1.5", false, 0},
        {"0xZZ", false, 0},
    };
    for (const Case &c : cases) {
        // 12345 only marks the variable; the value is checked when the read succeeds, so these
        // cases do not test what a failed read leaves in v.
        int32_t v = 12345;
        EXPECT_EQ(TryReadInt32(QString::fromLatin1(c.text), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // ReadInt32 throws where TryReadInt32 returns false, and ReadInt64Def returns its default
    // instead.
    EXPECT_THROW(ReadInt32(QStringLiteral("word")), EThemeConvertError);
    EXPECT_EQ(ReadInt64Def(QStringLiteral("junk"), 77), 77);
}

// Red and blue bytes swap: 16711680 is 0xFF0000 in decimal, so it gives 0x0000FF, and $123456
// gives 0x563412. Empty or unreadable text gives 0x0000FF.
TEST(ThemeValuesTest, ColoursSwapRedAndBlueAndShowGapsRed) {
    struct Case {
        const char *text;
        int32_t platform;
    } cases[] = {
        {"0xFF0000", 0x0000FF}, {"0x00FF00", 0x00FF00},   {"0x0000FF", 0xFF0000},
        {"16711680", 0x0000FF}, {"$123456", 0x563412},    {"", 0x0000FF},
        {"word", 0x0000FF},     {"0x7F123456", 0x563412}, // bits above 24 dropped
        {"-1", 0xFFFFFF}, // no "keep" value for plain colours: white
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseThemeColor(QString::fromLatin1(c.text)), c.platform) << c.text;
}

// The "(face, size, style, colour)" pattern is found anywhere in the text, and a leading + or - on
// the size is kept apart as Sign. Style keeps only its low bits, so 0x101 gives 1. Colour
// 0xFFFFFFFF stays -1 and is not swapped. A face with a hyphen or an underscore, an upper-case 0X
// style, missing parentheses or empty text gives the red Arial 10 fallback.
TEST(ThemeValuesTest, FontTexts) {
    struct Case {
        const char *text;
        const char *face;
        char16_t sign;
        int size;
        int style;
        int32_t colour;
    } cases[] = {
        {"(Arial, 9, 0x00, 0x000000)", "Arial", 0, 9, 0, 0x000000},
        {"(Segoe UI, +2, 0x01, 0xFFFFFFFF)", "Segoe UI", u'+', 2, 1, -1},
        {"(Tahoma, -1, 0x0F, 0x0000FF)", "Tahoma", u'-', 1, 15, 0xFF0000},
        {"(Arial, 9, 0x101, 0x000000)", "Arial", 0, 9, 1, 0x000000},
        {"before (Arial, 9, 0x00, 0x000000) after", "Arial", 0, 9, 0, 0x000000},
        // Not matching: the fallback Arial 10 red.
        {"(Sans-Serif, 9, 0x00, 0x000000)", "Arial", 0, 10, 0, 0x0000FF},
        {"(My_Font, 9, 0x00, 0x000000)", "Arial", 0, 10, 0, 0x0000FF},
        {"(Arial, 9, 0X00, 0x000000)", "Arial", 0, 10, 0, 0x0000FF},
        {"Arial, 9, 0x00, 0x000000", "Arial", 0, 10, 0, 0x0000FF},
        {"", "Arial", 0, 10, 0, 0x0000FF},
    };
    for (const Case &c : cases) {
        const ThemeFont f = ParseThemeFont(QString::fromLatin1(c.text));
        EXPECT_EQ(f.Face, QString::fromLatin1(c.face)) << c.text;
        EXPECT_EQ(f.Sign, c.sign) << c.text;
        EXPECT_EQ(f.Size, c.size) << c.text;
        EXPECT_EQ(f.Style, c.style) << c.text;
        EXPECT_EQ(f.Color, c.colour) << c.text;
    }
    // A matching text with an empty or unreadable number raises the conversion error.
    for (const char *bad :
         {"(Arial, , 0x00, 0x000000)", "(Arial, 9, 0x, 0x000000)", "(Arial, 9, 0xZZ, 0x000000)"})
        EXPECT_THROW(ParseThemeFont(QString::fromLatin1(bad)), EThemeConvertError) << bad;
    // The writer's text reads back to the same record.
    const ThemeFont f = ParseThemeFont(QStringLiteral("(DejaVu Sans, +3, 0x05, 0x123456)"));
    // ThemeFontText writes a record back as text, and parsing that text must give an equal record.
    EXPECT_EQ(ParseThemeFont(ThemeFontText(f)), f);
}

// A missing bracket gives a zeroed record instead of an error, while an empty number inside the
// brackets throws.
TEST(ThemeValuesTest, BoxesAndPairs) {
    const ThemeBox b = ParseThemeBox(QStringLiteral("(10, 20, 101, 33, 0x00FF00)"));
    EXPECT_EQ(b, (ThemeBox{10, 20, 101, 33, 0x00FF00}));
    EXPECT_EQ(ParseThemeBox(QStringLiteral("no box")), ThemeBox{});
    EXPECT_THROW(ParseThemeBox(QStringLiteral("(, 20, 101, 33, 0x00FF00)")), EThemeConvertError);
    EXPECT_EQ(ParseThemePair(QStringLiteral("(1, 2)")), (ThemePair{1, 2}));
    EXPECT_EQ(ParseThemePair(QStringLiteral("1, 2")), (ThemePair{0, 0}));
    EXPECT_THROW(ParseThemePair(QStringLiteral("(, 2)")), EThemeConvertError);
}

TEST(ThemeValuesTest, FontSizesScaleOnlyWhenBothScalesDiffer) {
    const ThemeFont ten = ParseThemeFont(QStringLiteral("(Arial, 10, 0x00, 0x000000)"));
    struct Case {
        float screen, scale;
        int size;
    } cases[] = {
        {1.0f, 0.9f, 10},  {1.5f, 1.0f, 10}, {1.5f, 0.9f, 9}, // 8.55 rounds to 9
        {1.25f, 0.9f, 9},  {2.25f, 0.9f, 7},                  // 7.2
        {1.75f, 1.2f, 11},                                    // 10 x 1.2 x 0.9 = 10.8
    };
    for (const Case &c : cases) {
        ScaleGuard guard(c.screen);
        QFont font;
        // A null colour pointer means only the font is changed.
        ApplyThemeFont(font, nullptr, ten, tfAll, c.scale);
        EXPECT_EQ(font.pointSize(), c.size) << c.screen << " " << c.scale;
    }
    // Damping drops in steps as the screen scale grows: 0.95 at 1.5, 0.85 at 2.0 and 0.8 just
    // above 2.
    EXPECT_FLOAT_EQ(ThemeFontDamping(1.5f), 0.95f);
    EXPECT_FLOAT_EQ(ThemeFontDamping(2.0f), 0.85f);
    EXPECT_FLOAT_EQ(ThemeFontDamping(2.01f), 0.8f);
}

// Flags 11 apply the face, a relative size of -1 (12 becomes 11) and all four style bits of 0x0F,
// but leave the colour alone. tfColor then applies only the colour, and the stored 0xFF0000
// becomes QColor(0, 0, 255).
TEST(ThemeValuesTest, FontFlagsChooseTheParts) {
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPointSize(12);
    QColor colour(Qt::green);
    const ThemeFont rec = ParseThemeFont(QStringLiteral("(Tahoma, -1, 0x0F, 0x0000FF)"));
    ApplyThemeFont(font, &colour, rec, 11, 1.0f); // no colour
    EXPECT_EQ(font.family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(font.pointSize(), 11);
    EXPECT_TRUE(font.bold() && font.italic() && font.underline() && font.strikeOut());
    EXPECT_EQ(colour, QColor(Qt::green));
    ApplyThemeFont(font, &colour, rec, tfColor, 1.0f);
    EXPECT_EQ(colour, QColor(0, 0, 255));
    // An empty face keeps Tahoma, and +2 adds to the current 11 to give 13. Style 0 clears bold,
    // and colour -1 leaves the colour unchanged.
    const ThemeFont keep = ParseThemeFont(QStringLiteral("(, +2, 0x00, 0xFFFFFFFF)"));
    ApplyThemeFont(font, &colour, keep, tfAll, 1.0f);
    EXPECT_EQ(font.family(), QStringLiteral("Tahoma")); // empty face keeps it
    EXPECT_EQ(font.pointSize(), 13);
    EXPECT_FALSE(font.bold());
    EXPECT_EQ(colour, QColor(0, 0, 255)); // -1 keeps it
}

TEST(ThemeValuesTest, BoxesScaleWithoutDamping) {
    ScaleGuard guard(1.5f);
    QLabel label;
    // At scale 1.5 every number is multiplied and rounded with no damping: 101 becomes 151.5 and
    // then 152, and 33 becomes 49.5 and then 50. The colour 0x00FF00 fills the Window palette
    // role.
    ApplyThemeBox(&label, ThemeBox{10, 20, 101, 33, 0x00FF00});
    EXPECT_EQ(label.geometry(), QRect(15, 30, 152, 50));
    EXPECT_EQ(label.palette().color(QPalette::Window), QColor(0, 255, 0));
}

} // namespace
