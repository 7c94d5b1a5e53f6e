/*
 * Exercises CharCrypt's two codecs and its file-block helpers. The log form turns UTF-16 text into
 * two header units plus a masked body, and DecodeLogForm reverses it. The stored form does the
 * same for bytes with a one-byte key. A CharCryptBuffer is set up by BufferInit, filled by
 * LoadFile or by hand, changed in place by XorBuffer, written by SaveFile and released by
 * BufferFree. LoadFileXored rewrites a file on disk with a key applied, and the picture test
 * chains it with LoadFile, XorBuffer and the image loaders.
 */
#include "core/CharCrypt.h"
#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QSet>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Builds n units cycling through 26 consecutive codes from base, so Units(28) is
// "abcdefghijklmnopqrstuvwxyzab".
QString Units(int n, char16_t base = u'a') {
    QString s;
    for (int i = 0; i < n; ++i) s.append(QChar(char16_t(base + i % 26)));
    return s;
}

// DecodeLogForm must report every unit as used, so a header announcing the wrong length fails even
// when the text happens to match.
QString Decode(const QString &encoded) {
    QString clear;
    const qsizetype used = CharCrypt::DecodeLogForm(
        reinterpret_cast<const char16_t *>(encoded.utf16()), encoded.size(), clear);
    EXPECT_EQ(used, encoded.size());
    return clear;
}

} // namespace

TEST(CharCrypt, LogFormCarriesLengthInItsHeaderAndDecodesBack) {
    // Lengths around the swap pattern, the table period and the limit.
    const int lengths[] = {0, 1, 2, 3, 4, 5, 6, 254, 255, 256, 1000, 65535};
    // Every length is run with the fixed key and with a random key, since both must follow the
    // same header rule and decode back.
    for (const bool random : {false, true}) {
        for (const int n : lengths) {
            QString text = Units(n);
            if (n > 3) text[2] = QChar(0xD800); // lone surrogates and zeros travel like any unit
            if (n > 4) text[3] = QChar(0);
            QString encoded;
            CharCrypt::EncodeText(encoded, text, random);
            // Two header units precede the body, e.g. 1000 units encode to 1002.
            ASSERT_EQ(encoded.size(), n + 2);
            // The length is read back as the XOR of the two header units, so for n = 255 the pair
            // must differ in exactly the bits of 255.
            EXPECT_EQ(uint32_t(encoded[0].unicode() ^ encoded[1].unicode()), uint32_t(n));
            EXPECT_EQ(Decode(encoded), text) << n << ' ' << random;
        }
    }
}

// With a fixed key the 40 body units are compared position by position; allowing at most two
// chance matches shows the body is not copied through.
TEST(CharCrypt, BodyIsMaskedNotPlain) {
    const QString text = Units(40);
    QString encoded;
    CharCrypt::EncodeText(encoded, text, false);
    int same = 0;
    for (int i = 0; i < text.size(); ++i) same += encoded[i + 2] == text[i];
    EXPECT_LT(same, 3);
}

// With random false the key depends only on the input, so two encodings of the same text are
// identical; with random true each run may draw another key, yet each result must still decode.
TEST(CharCrypt, FixedKeyComesFromTheTextAndRandomKeysDiffer) {
    const QString text = QStringLiteral("The same text");
    QString a, b;
    CharCrypt::EncodeText(a, text, false);
    CharCrypt::EncodeText(b, text, false);
    EXPECT_EQ(a, b);
    // Sixteen random keys out of 65536 are not all equal.
    QSet<QString> seen;
    for (int i = 0; i < 16; ++i) {
        QString r;
        CharCrypt::EncodeText(r, text, true);
        EXPECT_EQ(Decode(r), text);
        seen.insert(r);
    }
    // Only two distinct results out of sixteen are required, so an occasional repeated key cannot
    // fail the test.
    EXPECT_GT(seen.size(), 1);
}

// With no body the header XOR must be 0, which forces both units to be equal whatever key was
// drawn.
TEST(CharCrypt, EmptyTextGivesTwoEqualHeaderUnits) {
    QString encoded;
    CharCrypt::EncodeText(encoded, QString(), true);
    ASSERT_EQ(encoded.size(), 2);
    EXPECT_EQ(encoded[0], encoded[1]);
}

// A count of -1 makes Encode measure up to the first zero unit, so it stops after "abc" and
// matches an explicit count of 3; "def" is never read.
TEST(CharCrypt, TerminatedTextIsMeasuredUpToItsZero) {
    const char16_t text[] = u"abc\0def";
    QString byCount, byZero;
    CharCrypt::Encode(byCount, text, 3, false);
    CharCrypt::Encode(byZero, text, -1, false);
    EXPECT_EQ(byCount, byZero);
    EXPECT_EQ(Decode(byZero), QStringLiteral("abc"));
}

// 65535 units is accepted in the first test; one more raises ExceptionEx with the rejected text in
// Dump.
TEST(CharCrypt, TextOf65536UnitsIsRefusedAndOutIsUnchanged) {
    QString out = QStringLiteral("before");
    const QString text = Units(65536);
    try {
        CharCrypt::EncodeText(out, text, true);
        FAIL() << "no exception";
    } catch (const ExceptionEx &e) {
        EXPECT_EQ(e.Description, QStringLiteral("String not encoded! String too long"));
        EXPECT_EQ(e.Method, QStringLiteral("Encode"));
        EXPECT_EQ(e.File, QStringLiteral("CharCrypt"));
        EXPECT_EQ(e.Line, 144);
        EXPECT_EQ(e.Level, uint32_t(llWarning));
        EXPECT_EQ(e.Code, -1);
        EXPECT_EQ(e.Dump, text);
    }
    // The throw happens before out is written, so the caller's earlier string survives.
    EXPECT_EQ(out, QStringLiteral("before"));
}

// The stored form adds two bytes for every key, 0 included, and DecodeStored recovers the bytes
// without being given the key.
TEST(CharCrypt, StoredFormDecodesToItsClearBytes) {
    const QByteArray texts[] = {
        "", "Q", "QB", "QBK", "Quellbrook", QByteArray("zero\0byte", 9), QByteArray(255, '\xE9')};
    for (const QByteArray &clear : texts) {
        for (const int key : {0, 1, 0x7F, 0xFF}) {
            const QByteArray stored = CharCrypt::EncodeStored(clear, uint8_t(key));
            ASSERT_EQ(stored.size(), clear.size() + 2);
            QByteArray out = "junk";
            CharCrypt::DecodeStored(out, reinterpret_cast<const uint8_t *>(stored.constData()));
            EXPECT_EQ(out, clear) << clear.size() << ' ' << key;
            // Bodies longer than three bytes must differ from the clear bytes even with key 0;
            // shorter ones may match by chance.
            if (clear.size() > 3) {
                EXPECT_NE(stored.mid(2), clear);
            }
        }
    }
    // Equal first bytes: a count of 0.
    const uint8_t empty[] = {0x42, 0x42, 'x', 'y'};
    QByteArray out = "junk";
    // out held "junk" before the call and comes back empty; the trailing 'x' and 'y' are ignored.
    EXPECT_TRUE(CharCrypt::DecodeStored(out, empty).isEmpty());
}

// XorBuffer combines each byte with the key byte at its position modulo the key length: with "ab",
// bytes 0, 1 and 2 use 'a', 'b' and 'a' again, and a second pass with the same key restores the
// content.
TEST(CharCrypt, XorBufferTwiceRestoresAndUsesTheKeyFromItsStart) {
    CharCryptBuffer buffer;
    CharCrypt::BufferInit(buffer);
    EXPECT_EQ(buffer.data, nullptr);
    const QByteArray content("0123456789");
    buffer.data = static_cast<uint8_t *>(std::malloc(size_t(content.size())));
    std::memcpy(buffer.data, content.constData(), size_t(content.size()));
    buffer.length = int32_t(content.size());

    CharCrypt::XorBuffer(buffer, "ab");
    const QByteArray once(reinterpret_cast<char *>(buffer.data), buffer.length);
    EXPECT_EQ(uint8_t(once[0]), uint8_t('0' ^ 'a'));
    EXPECT_EQ(uint8_t(once[1]), uint8_t('1' ^ 'b'));
    EXPECT_EQ(uint8_t(once[2]), uint8_t('2' ^ 'a'));
    CharCrypt::XorBuffer(buffer, "ab");
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buffer.data), buffer.length), content);

    // A key longer than the block: only its first bytes are used.
    CharCrypt::XorBuffer(buffer, QByteArray(100, '\x01'));
    // Only the first ten of the hundred key bytes are reached, so the last byte, '9', is XORed
    // with 1.
    EXPECT_EQ(uint8_t(buffer.data[9]), uint8_t('9' ^ 1));
    CharCrypt::BufferFree(buffer);
    // BufferFree also zeroes length, leaving the buffer as BufferInit made it, so the second call
    // below finds nothing to release.
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.length, 0);
    CharCrypt::BufferFree(buffer); // on an empty buffer: nothing
}

// LoadFileXored writes the keyed bytes back over the same path. Running it twice with the same
// key, once from a QByteArray and once from a pointer and length, returns the original 5000 bytes.
TEST(CharCrypt, LoadFileXoredTwiceRestoresTheFile) {
    qbtest::TempDir dir;
    const QString path = dir.file("package.lib");
    QByteArray content;
    for (int i = 0; i < 5000; ++i) content.append(char(i * 7));
    qbtest::WriteFile(path, content);
    const QByteArray key = "a key of some printable length";

    CharCryptBuffer buffer;
    CharCrypt::BufferInit(buffer);
    ASSERT_EQ(CharCrypt::LoadFileXored(buffer, path, key), 0);
    // After success the buffer is empty; the result lives only in the file.
    EXPECT_EQ(buffer.data, nullptr);
    const QByteArray combined = qbtest::ReadFile(path);
    ASSERT_EQ(combined.size(), content.size());
    EXPECT_NE(combined, content);
    // The key is 30 bytes long, so offset 31 wraps to key position 1.
    EXPECT_EQ(uint8_t(combined[31]), uint8_t(content[31] ^ key[1])); // the key repeats
    ASSERT_EQ(CharCrypt::LoadFileXored(buffer, path,
                                       reinterpret_cast<const uint8_t *>(key.constData()),
                                       int32_t(key.size())),
              0);
    EXPECT_EQ(qbtest::ReadFile(path), content);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"package.lib"});
}

// A missing file returns 1 and leaves the folder completely empty, so nothing temporary or partial
// is written on failure.
TEST(CharCrypt, LoadFileXoredOnAMissingFileCreatesNothing) {
    qbtest::TempDir dir;
    CharCryptBuffer buffer;
    CharCrypt::BufferInit(buffer);
    EXPECT_EQ(CharCrypt::LoadFileXored(buffer, dir.file("missing.lib"), "key"), 1);
    EXPECT_TRUE(QDir(dir.path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
}

// LoadFile needs only read access. An empty file, a missing path and a folder each return 1, and
// each failure keeps the earlier block and its length.
TEST(CharCrypt, LoadFileReadsReadOnlyFilesAndKeepsTheOldBlockOnFailure) {
    qbtest::TempDir dir;
    const QString readOnly = dir.file("picture.pngx");
    qbtest::WriteFile(readOnly, "installed content");
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner));
    const QString empty = dir.file("empty.pngx");
    qbtest::WriteFile(empty, "");

    CharCryptBuffer buffer;
    CharCrypt::BufferInit(buffer);
    ASSERT_EQ(CharCrypt::LoadFile(buffer, readOnly), 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buffer.data), buffer.length),
              QByteArray("installed content"));
    // Failures leave the block that was there.
    EXPECT_EQ(CharCrypt::LoadFile(buffer, empty), 1);
    EXPECT_EQ(CharCrypt::LoadFile(buffer, dir.file("missing")), 1);
    EXPECT_EQ(CharCrypt::LoadFile(buffer, dir.path()), 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buffer.data), buffer.length),
              QByteArray("installed content"));
    CharCrypt::BufferFree(buffer);
}

// SaveFile writes exactly length bytes, so the 3-byte block replaces a longer file instead of
// overwriting its start. A path through missing folders returns 1.
TEST(CharCrypt, SaveFileReplacesTheWholeFileOrFails) {
    qbtest::TempDir dir;
    const QString path = dir.file("out.bin");
    qbtest::WriteFile(path, "a much longer earlier content");
    CharCryptBuffer buffer;
    CharCrypt::BufferInit(buffer);
    buffer.data = static_cast<uint8_t *>(std::malloc(3));
    std::memcpy(buffer.data, "new", 3);
    buffer.length = 3;
    EXPECT_EQ(CharCrypt::SaveFile(buffer, path), 0);
    EXPECT_EQ(qbtest::ReadFile(path), QByteArray("new"));
    EXPECT_EQ(CharCrypt::SaveFile(buffer, dir.file("no/such/folder/out.bin")), 1);
    CharCrypt::BufferFree(buffer);
}

// A PNG made in memory is written, combined with the key on disk, then loaded into two buffers
// that are XORed with the right key and with a wrong one.
TEST(CharCrypt, CombinedPictureLoadsWithItsKeyAndFailsQuietlyWithAnother) {
    qbtest::TempDir dir;
    QImage picture(8, 6, QImage::Format_ARGB32);
    picture.fill(QColor(10, 200, 30));
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&out, "PNG"));
    const QByteArray key = "theme pictures key";
    const QString path = dir.file("button.pngx");
    qbtest::WriteFile(path, png);
    CharCryptBuffer buffer;
    CharCrypt::BufferInit(buffer);
    ASSERT_EQ(CharCrypt::LoadFileXored(buffer, path, key), 0); // the tool's step: clear to combined

    // The file now holds the combined bytes, and each LoadFile gives its buffer its own copy.
    ASSERT_EQ(CharCrypt::LoadFile(buffer, path), 0);
    CharCryptBuffer wrong;
    CharCrypt::BufferInit(wrong);
    ASSERT_EQ(CharCrypt::LoadFile(wrong, path), 0);
    CharCrypt::XorBuffer(buffer, key);
    CharCrypt::XorBuffer(wrong, "another key");

    QImage loaded;
    // Both loaders accept the restored PNG, and the pixel check shows the colour survives the
    // round trip.
    EXPECT_EQ(CharCrypt::LoadIntoObject(buffer, loaded), 0);
    EXPECT_EQ(loaded.size(), QSize(8, 6));
    EXPECT_EQ(QColor(loaded.pixel(3, 3)), QColor(10, 200, 30));
    QImage detected;
    EXPECT_EQ(CharCrypt::LoadPicture(buffer, detected), 0);
    EXPECT_EQ(detected.size(), QSize(8, 6));

    QImage bad;
    // With the wrong key the bytes are not a picture, so both loaders return 1 and the image stays
    // null.
    EXPECT_EQ(CharCrypt::LoadIntoObject(wrong, bad), 1);
    EXPECT_EQ(CharCrypt::LoadPicture(wrong, bad), 1);
    EXPECT_TRUE(bad.isNull());
    CharCrypt::BufferFree(buffer);
    CharCrypt::BufferFree(wrong);
}
