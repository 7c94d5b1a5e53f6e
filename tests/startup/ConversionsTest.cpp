// Small shared conversions: check-box pairs, text-file previews, version texts (an unreadable
// version from outside is never "newer" and never throws), pixel-format bit counts.
#include "startup/Conversions.h"

#include "../support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

TEST(Conversions, TriStateFromChecks) {
    // When the first check is unset the result is 0 whatever the second says; the first alone
    // gives 1, and both give 255.
    EXPECT_EQ(TriStateFromChecks(false, false), 0);
    EXPECT_EQ(TriStateFromChecks(false, true), 0);
    EXPECT_EQ(TriStateFromChecks(true, false), 1);
    EXPECT_EQ(TriStateFromChecks(true, true), 255);
}

TEST(Conversions, ReadTextFileTakesTheBomAndDropsAnOddByte) {
    qbtest::TempDir dir;
    const QByteArray utf16("\xFF\xFE"
                           "a\0b\0c",
                           7);
    qbtest::WriteFile(dir.file("u16.txt"), utf16);
    // The BOM picks UTF-16 and stays in the result as U+FEFF; the trailing odd byte 'c' cannot
    // form a code unit and is dropped.
    EXPECT_EQ(ReadTextFile(dir.file("u16.txt"), 1024), QString(QChar(0xFEFF)) + "ab");
    qbtest::WriteFile(dir.file("ten.txt"), "0123456789");
    EXPECT_EQ(ReadTextFile(dir.file("ten.txt"), 1024), QStringLiteral("0123456789"));
    // The second argument cuts ten.txt to its first 4 characters.
    EXPECT_EQ(ReadTextFile(dir.file("ten.txt"), 4), QStringLiteral("0123"));
    EXPECT_THROW(ReadTextFile(dir.file("missing.txt"), 10), std::runtime_error);
}

TEST(Conversions, VersionTexts) {
    using V = std::pair<int32_t, int32_t>;
    EXPECT_EQ(VersionStrToNum("13.003"), V(13, 3));
    // Without a dot the text gives (0, 0) instead of throwing; the minor part is read as a number,
    // so "13.1" is (13, 1) and sorts below (13, 3).
    EXPECT_EQ(VersionStrToNum("13"), V(0, 0));
    EXPECT_EQ(VersionStrToNum("13.1"), V(13, 1));
    EXPECT_LT(VersionStrToNum("13.1"), VersionStrToNum("13.003"));
    // Non-digits on either side of the dot throw std::invalid_argument.
    EXPECT_THROW(VersionStrToNum("13.x"), std::invalid_argument);
    EXPECT_THROW(VersionStrToNum("<html>.1"), std::invalid_argument);
}

TEST(Conversions, UnreadableServerVersionIsNotNewer) {
    EXPECT_TRUE(IsNewerVersion("13.004", "13.003"));
    EXPECT_TRUE(IsNewerVersion("14.0", "13.003"));
    EXPECT_FALSE(IsNewerVersion("13.003", "13.003"));
    EXPECT_FALSE(IsNewerVersion("13.1", "13.003"));
    // IsNewerVersion answers false instead of passing on the parse failure of an unreadable first
    // version.
    EXPECT_NO_THROW(EXPECT_FALSE(IsNewerVersion("13.4b", "13.003")));
    EXPECT_NO_THROW(EXPECT_FALSE(IsNewerVersion("garbage.", "13.003")));
}

TEST(Conversions, PixelFormatBits) {
    const uint8_t expected[] = {0, 1, 4, 8, 15, 16, 24, 32, 0, 0};
    // Codes 0, 8 and 9 give 0 bits.
    for (uint8_t f = 0; f < 10; ++f) EXPECT_EQ(PixelFormatToBits(f), expected[f]) << int(f);
    EXPECT_EQ(JpegPixelFormatToBits(jf24Bit), 24);
    EXPECT_EQ(JpegPixelFormatToBits(jf8Bit), 8);
    // The unknown JPEG format 7 also gives 0.
    EXPECT_EQ(JpegPixelFormatToBits(7), 0);
    EXPECT_EQ(GetAppIconIndex(), 0);
}

} // namespace
