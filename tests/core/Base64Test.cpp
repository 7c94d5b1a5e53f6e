#include "core/Base64.h"

#include <gtest/gtest.h>

TEST(Base64, EncodesTheRfc4648VectorsInBothForms) {
    struct Case {
        const char *clear;
        const char *standard;
        const char *urlSafe;
    };
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    };
    for (const Case &c : cases) {
        const QByteArray encoded = Base64EncodeAnsi(c.clear);
        EXPECT_EQ(encoded, QByteArray(c.standard)) << c.clear;
        EXPECT_EQ(Base64ToUrlSafe(encoded), QByteArray(c.urlSafe)) << c.clear;
        EXPECT_EQ(Base64DecodeAnsi(encoded), QByteArray(c.clear)) << c.clear;
        // Without its padding the text decodes to the same bytes.
        EXPECT_EQ(Base64Decode(QByteArray(c.urlSafe)), QByteArray(c.clear)) << c.clear;
    }
}

TEST(Base64, UrlSafeFormReplacesBothSpecialCharacters) {
    // 0xFB 0xFF 0xBF gives "+/+/" in the standard alphabet.
    const uint8_t bytes[] = {0xFB, 0xEF, 0xBE, 0xFF, 0xFF};
    const QByteArray standard = Base64Encode(bytes, sizeof bytes);
    EXPECT_EQ(standard, QByteArray("++++//8="));
    EXPECT_EQ(Base64ToUrlSafe(standard), QByteArray("----__8"));
    EXPECT_EQ(Base64ToUrlSafe("Zm9vYmFy"), QByteArray("Zm9vYmFy"));
    // There is no way back: the standard decoder stops at the first '-'.
    EXPECT_EQ(Base64DecodeAnsi("Zm9v-Zm9v"), QByteArray("foo"));
}

TEST(Base64, DecodingStopsAtTheFirstForeignCharacterAndKeepsWhatCameBefore) {
    struct Case {
        QByteArray text;
        QByteArray clear;
    };
    const Case cases[] = {
        {"Zm9v=Zm9v", "foo"},    // '=' ends the text even with more Base64 after it
        {"Zm9v\r\nYmFy", "foo"}, // so does a line break
        {"Zm9v YmFy", "foo"},
        {"Zm9v_YmFy", "foo"},
        {"Zm9v\xC3YmFy", "foo"}, // a byte above 127
        {"Zm9vY", "foo"},        // 4k + 1 characters: the last one gives nothing
        {"Zm9vYg", "foob"},
        {"Zm9vYmE", "fooba"},
        {"Zh==", "f"}, // leftover low bits are dropped without a check
        {"=", ""},
        {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(Base64Decode(c.text), c.clear) << c.text.toStdString();
}

TEST(Base64, ZeroBytesTravelBothWays) {
    const QByteArray clear("a\0b\0", 4);
    const QByteArray encoded = Base64EncodeAnsi(clear);
    EXPECT_EQ(encoded, QByteArray("YQBiAA=="));
    EXPECT_EQ(Base64DecodeAnsi(encoded), clear);
    // The text itself is read up to its first zero byte.
    EXPECT_EQ(Base64DecodeAnsi(QByteArray("Zm9v\0YmFy", 9)), QByteArray("foo"));
    // The pointer form reads exactly the given length.
    EXPECT_EQ(Base64Decode("Zm9vYmFy", 4), QByteArray("foo"));
}

TEST(Base64, EveryByteValueRoundTrips) {
    for (int length = 0; length < 260; ++length) {
        QByteArray clear;
        for (int i = 0; i < length; ++i) clear.append(char((i * 37 + length) & 0xFF));
        const QByteArray encoded = Base64EncodeAnsi(clear);
        ASSERT_EQ(encoded.size(), (length + 2) / 3 * 4);
        ASSERT_EQ(Base64Decode(encoded), clear) << length;
        ASSERT_EQ(encoded, clear.toBase64()) << length;
    }
}
