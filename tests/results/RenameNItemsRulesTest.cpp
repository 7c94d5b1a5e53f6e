// The batch rename dialog's rules without widgets: the palette's lines, the typed-key filter,
// the guard on the preview's column widths and the question texts.
#include "results/RenameNItemsRules.h"

#include <gtest/gtest.h>

namespace renamenitems_rules_test {

// The media palette has 43 lines and the other has 27. The 16 lines left out sit between the
// counter lines and the empty line before "Modifiers:".
TEST(RenameNItemsRules, PaletteLines) {
    const auto media = RenamePaletteLines(true);
    const auto identical = RenamePaletteLines(false);
    ASSERT_EQ(media.size(), 43u);
    ASSERT_EQ(identical.size(), 27u);
    EXPECT_EQ(media[0].Tag, "Tags:");
    EXPECT_FALSE(media[0].Clickable);
    EXPECT_EQ(media[16].Tag, QStringLiteral("<q1\u20269>"));
    // A line's label and its inserted text can differ: "<q1…9>" inserts "<q9>".
    EXPECT_EQ(media[16].TextToInsert(), "<q9>");
    EXPECT_EQ(media[18].ExampleResult, QStringLiteral("\u21D2 0000 0010 0020 0030 \u2026"));
    EXPECT_EQ(media[21].Tag, "<mTI>");
    EXPECT_EQ(media[21].Description, "Title (Metadata)");
    EXPECT_EQ(media[4].Description, "File date (YYYY-MM-DD)");
    EXPECT_EQ(media[37].Tag, "Modifiers:");
    EXPECT_EQ(media[38].TextToInsert(), "(1,9)");
    EXPECT_EQ(media[39].TextToInsert(), "(\"\")");
    EXPECT_EQ(media[42].Tag, " ");
    EXPECT_FALSE(media[42].Clickable);
    // Empty lines at 20 and 36 separate the sections of the media palette.
    EXPECT_TRUE(media[20].Tag.isEmpty() && media[36].Tag.isEmpty());
    // Without media the metadata and media tags are left out, and nothing else.
    EXPECT_EQ(identical[19].Tag, QStringLiteral("<#1\u20269>"));
    EXPECT_TRUE(identical[20].Tag.isEmpty());
    EXPECT_EQ(identical[21].Tag, "Modifiers:");
}

TEST(RenameNItemsRules, TypedKeys) {
    // The six path characters are refused, while letters, brackets, quotes and an accented letter
    // are allowed.
    for (QChar c : QStringView(u"*/:?|\\")) EXPECT_FALSE(RenamePatternKeyAllowed(c)) << int(c.unicode());
    for (QChar c : QStringView(u"abc<>\"(),. -_\u00E9")) EXPECT_TRUE(RenamePatternKeyAllowed(c));
    EXPECT_TRUE(RenamePatternKeyAllowed(QChar(8))); // backspace
}

// The design widths add up to 37+167+203+268+27 = 702. A change is taken from the next column,
// which stays at 15 or more, and the last column returns to 27.
TEST(RenameNItemsRules, ColumnWidthsKeepTheirSum) {
    const std::vector<int> design{37, 167, 203, 268, 27};
    struct Case {
        const char *what;
        std::vector<int> widths, expected;
    } cases[] = {
        {"column 1 wider by 20", {37, 187, 203, 268, 27}, {37, 187, 183, 268, 27}},
        {"column 0 narrower by 10", {27, 167, 203, 268, 27}, {27, 177, 203, 268, 27}},
        {"column 3 wider", {37, 167, 203, 290, 27}, {37, 167, 203, 280, 15}},
        {"the last column", {37, 167, 203, 268, 60}, {37, 167, 203, 268, 27}},
        {"too narrow", {5, 167, 203, 268, 27}, {15, 189, 203, 268, 27}},
        {"next one squeezed", {37, 167, 460, 268, 27}, {37, 167, 456, 15, 27}},
        {"unchanged", {37, 167, 203, 268, 27}, {37, 167, 203, 268, 27}},
    };
    for (const Case &c : cases) {
        std::vector<int> widths = c.widths, saved = design;
        // saved passes in the previous widths and comes back holding the guarded ones.
        GuardColumnWidths(widths, saved);
        EXPECT_EQ(widths, c.expected) << c.what;
        int sum = 0;
        for (int w : widths) sum += w;
        EXPECT_EQ(sum, 702) << c.what;
        EXPECT_EQ(saved, widths) << c.what;
    }
}

TEST(RenameNItemsRules, QuestionAndHelpTexts) {
    // The texts use \r\n line breaks, and the help text uses bracket markup for colour, font and
    // bold.
    EXPECT_EQ(RenameConflictQuestion(),
              "The current renaming pattern may create files with identical names.\r\n\r\nTo "
              "ensure unique names in the same folder, identical files will be renamed with an "
              "incremental suffix \" (x)\".\r\n\r\nDo you really want to continue?");
    EXPECT_EQ(RenameFailureWarning(), "Operation terminated. Faults have been detected\r\nThese "
                                      "files were marked with an exclamation point (!)");
    const QString help = RenameHelpText();
    EXPECT_TRUE(help.contains("[color=#095874][font=Courrier New]<f><e> [b] (\"File name\" "
                              "\"File extension\")[/b][/font][/color]"));
    EXPECT_TRUE(help.contains("[color=#095874][font=Courrier New]<mTN(2,\"0\")>-<mTI><e>"));
    EXPECT_TRUE(help.startsWith("QBK is not limited to duplicate detection. Thanks"));
}

} // namespace
