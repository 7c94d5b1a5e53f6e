/*
 * Checks the MD5 helpers: digests of the RFC 1321 suite and around the 64-byte block borders,
 * hashing of buffers that contain zero bytes, reading half of a hex digest as a signed 64-bit
 * number, and Destroy on a null pointer.
 */
#include "core/Md5.h"

#include <gtest/gtest.h>

namespace {

// Creates an instance, hashes the text to lowercase hex and destroys it. Create fills the pointer
// passed to it by reference.
QByteArray Digest(const QByteArray &text) {
    Md5 *md5 = nullptr;
    Md5::Create(md5);
    const QByteArray hex = Md5::HashString(md5, text);
    Md5::Destroy(md5);
    return hex;
}

} // namespace

TEST(Md5, ReproducesTheRfc1321SuiteAndTheBlockBorders) {
    struct Case {
        QByteArray text;
        const char *digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Padding and block borders: 55 bytes leave room for the count, 56 do not.
        {QByteArray(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {QByteArray(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {QByteArray(63, 'a'), "b06521f39153d618550606be297466d5"},
        {QByteArray(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {QByteArray(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (const Case &c : cases) EXPECT_EQ(Digest(c.text), QByteArray(c.digest)) << c.text.size();
}

TEST(Md5, HashBufferCountsZeroBytes) {
    const char data[4] = {'a', '\0', 'b', '\0'};
    // The length, not a terminating zero, bounds the data: four bytes hash differently from one,
    // and the first byte alone hashes like "a". HashBuffer is given a null instance here.
    EXPECT_NE(Md5::HashBuffer(nullptr, data, 4), Md5::HashBuffer(nullptr, data, 1));
    EXPECT_EQ(Md5::HashBuffer(nullptr, data, 1), QByteArray("0cc175b9c0f1b6a831c399e269772661"));
}

TEST(Md5, HexToInt64ReadsTheChosenSixteenDigitsAsTwosComplement) {
    struct Case {
        const char *text;
        bool firstHalf;
        int64_t value;
    };
    // The chosen 16 digits are read as two 8-digit groups, high then low. A short group counts as
    // the shorter number, so "0123456789ab" gives 0x01234567 high and 0x89ab low.
    const Case cases[] = {
        {"0123456789abcdef00000000fedcba98", true, 0x0123456789abcdefLL},
        {"0123456789abcdef1122334455667788", false, 0x1122334455667788LL},
        // A low half from 8 to f is still the plain number of the 16 digits.
        {"0000000080000000ffffffffffffffff", true, 0x80000000LL},
        // A high half from 8 up makes the number negative.
        {"ffffffffffffffff0000000000000000", true, -1},
        {"80000000000000010000000000000000", true, int64_t(0x8000000000000001ULL)},
        {"0123456789ABCDEF", true, 0x0123456789abcdefLL},
        // Short or bad text: each missing or non-hexadecimal half counts as 0.
        {"", true, 0},
        {"0123456789ab", true, 0x01234567000089abLL},
        {"0123", true, int64_t(0x0123) << 32},
        {"0123456789abcdef", false, 0},
        {"0123456x89abcdef", true, 0x89abcdefLL},
        {"01234567-9abcdef", true, int64_t(0x01234567) << 32},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Md5::HexToInt64(c.text, c.firstHalf), c.value) << c.text << ' ' << c.firstHalf;
}

TEST(Md5, DestroyOfAnEmptyVariableDoesNothing) {
    Md5 *md5 = nullptr;
    // Destroy accepts a null pointer and leaves it null.
    Md5::Destroy(md5);
    EXPECT_EQ(md5, nullptr);
}
