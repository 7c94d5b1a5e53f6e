/*
 * Converts text to and from Windows code pages through platform::UnicodeToCodePage and
 * CodePageToUnicode, checking exact byte round trips for single-byte, double-byte and UTF-8 pages,
 * and the fallback for characters or pages that cannot be mapped.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

TEST(CodePage, RoundTripsAndDefaultCharacter) {
    struct Case {
        int codePage;
        QString text;
        QByteArray bytes;
    } cases[] = {
        {1252, QStringLiteral("â€¦"), QByteArray("\xe2\x80\xa6")},
        {1252, QStringLiteral("\u0081\u008d"),
         QByteArray("\x81\x8d")}, // undefined bytes keep their number
        {1251, QStringLiteral("Пейзаж"), QByteArray("\xcf\xe5\xe9\xe7\xe0\xe6")},
        {932, QStringLiteral("日本"), QByteArray("\x93\xfa\x96\x7b")},
        {65001, QStringLiteral("é"), QByteArray("\xc3\xa9")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(platform::UnicodeToCodePage(c.text, c.codePage), c.bytes) << c.codePage;
        EXPECT_EQ(platform::CodePageToUnicode(c.bytes, c.codePage), c.text) << c.codePage;
    }
    // A character the code page cannot hold becomes '?'; an unknown code page keeps ASCII only.
    EXPECT_EQ(platform::UnicodeToCodePage(QStringLiteral("a日b"), 1252), QByteArray("a?b"));
    // A character outside the basic plane gives one '?', not one per UTF-16 unit.
    EXPECT_EQ(platform::UnicodeToCodePage(QStringLiteral("a\U0001F600b"), 1252), QByteArray("a?b"));
    EXPECT_EQ(platform::UnicodeToCodePage(QStringLiteral("aéb"), 99999), QByteArray("a?b"));
    EXPECT_FALSE(platform::IsCodePageKnown(99999));
    EXPECT_TRUE(platform::IsCodePageKnown(1252));
}
