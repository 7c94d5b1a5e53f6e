/*
 * Checks how file names move between raw bytes and QString. Valid UTF-8 decodes normally, and each
 * byte outside a valid sequence becomes a lone surrogate, so every byte string survives
 * NameFromBytes followed by NameToBytes. The same mapping is tested on real files, in
 * CompareNameBytes, which orders joined text parts the way their encoded bytes would sort, and in
 * file URLs. Errno values are also checked against Windows error codes, their texts and the
 * per-thread last error.
 */
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "support/TestEnv.h"

#include <QStringView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>
#include <thread>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::NameFromBytes;
using platform::NameToBytes;

TEST(FileNames, DecodesValidUtf8AndMapsBadBytesToLoneSurrogates) {
    struct Case {
        QByteArray bytes;
        QString text;
    };
    // A bad byte b becomes U+DC00 + b: in FF C3 28, C3 opens a two-byte sequence but '(' is no
    // continuation byte, so FF and C3 map to U+DCFF and U+DCC3 and '(' decodes as itself; overlong
    // forms, encoded surrogates, values past U+10FFFF and cut-off sequences are all kept byte by
    // byte.
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"caf\xC3\xA9", QString::fromUtf8("caf\xC3\xA9")},
        {"\xF0\x9F\x98\x80", QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"\xFF\xC3\x28", QString() + QChar(0xDCFF) + QChar(0xDCC3) + '('},
        {"\xC0\xAF", QString() + QChar(0xDCC0) + QChar(0xDCAF)}, // overlong '/'
        {"\xED\xA0\x80",
         QString() + QChar(0xDCED) + QChar(0xDCA0) + QChar(0xDC80)}, // encoded surrogate
        {"\xF4\x90\x80\x80",
         QString() + QChar(0xDCF4) + QChar(0xDC90) + QChar(0xDC80) + QChar(0xDC80)},
        {"a\xE2\x82", QString("a") + QChar(0xDCE2) + QChar(0xDC82)}, // truncated sequence
    };
    for (const Case &c : cases) {
        EXPECT_EQ(NameFromBytes(c.bytes), c.text) << c.bytes.toHex().toStdString();
        EXPECT_EQ(NameToBytes(c.text), c.bytes) << c.bytes.toHex().toStdString();
    }
}

TEST(FileNames, EveryByteStringRoundTrips) {
    // A fixed seed keeps the 20000 random strings of 0 to 11 bytes the same on every run; ASSERT
    // stops at the first one that does not round-trip.
    srand(7);
    for (int n = 0; n < 20000; ++n) {
        QByteArray b;
        const int len = rand() % 12;
        for (int i = 0; i < len; ++i) b.append(char(rand() % 256));
        ASSERT_EQ(NameToBytes(NameFromBytes(b)), b) << b.toHex().toStdString();
    }
}

TEST(FileNames, FileWithInvalidUtf8NameIsListedStatRenamedAndDeletedByItsDecodedName) {
    qbtest::TempDir dir;
    const QByteArray folder = NameToBytes(dir.path());
    // The name holds bytes that are not UTF-8 and is created straight through open, so no
    // conversion touches it.
    const QByteArray raw = folder + "/\xFF\xC3\x28.bin";
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);

    QString listed;
    DIR *d = ::opendir(folder.constData());
    ASSERT_NE(d, nullptr);
    // Entries starting with '.' are skipped, which drops "." and ".."; the only other entry is the
    // new file.
    while (dirent *e = ::readdir(d))
        if (e->d_name[0] != '.') listed = NameFromBytes(e->d_name, qsizetype(strlen(e->d_name)));
    ::closedir(d);
    ASSERT_EQ(listed, QString() + QChar(0xDCFF) + QChar(0xDCC3) + "(.bin");

    // Every later call goes from the decoded name back through NameToBytes, so success shows the
    // name reaches the same file on disk.
    const QString full = dir.path() + '/' + listed;
    struct stat st {};
    EXPECT_EQ(::stat(NameToBytes(full).constData(), &st), 0);
    const QString renamed = dir.path() + '/' + listed + ".old";
    ASSERT_EQ(::rename(NameToBytes(full).constData(), NameToBytes(renamed).constData()), 0);
    EXPECT_EQ(::unlink(NameToBytes(renamed).constData()), 0);
    // The raw name no longer resolves once the renamed file is deleted.
    EXPECT_NE(::stat(raw.constData(), &st), 0);
}

TEST(ErrorCodes, ErrnoMapsToWindowsCodesAndTexts) {
    struct Case {
        int err;
        uint32_t code;
        const char *text;
    };
    const Case cases[] = {
        {0, 0, "The operation completed successfully."},
        {ENOENT, 2, "The system cannot find the file specified."},
        {ENOTDIR, 3, "The system cannot find the path specified."},
        {EACCES, 5, "Access is denied."},
        {EBUSY, 32,
         "The process cannot access the file because it is being used by another process."},
        {ENOSPC, 112, "There is not enough space on the disk."},
        {EEXIST, 183, "Cannot create a file when that file already exists."},
        {ECANCELED, 1223, "The operation was canceled by the user."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(platform::WinErrorFromErrno(c.err), c.code) << c.err;
        EXPECT_EQ(platform::WinErrorText(c.code).toStdString(), c.text);
    }
}

TEST(ErrorCodes, ErrnoWithoutTwinCarriesTheCustomerBitAndStrerrorText) {
    const uint32_t code = platform::WinErrorFromErrno(EPROTO);
    // EPROTO has no Windows code, so the result is the errno with bit 29 set, and its text is
    // strerror's with a period added.
    EXPECT_EQ(code, 0x20000000u + EPROTO);
    EXPECT_EQ(platform::WinErrorText(code), QString::fromLocal8Bit(strerror(EPROTO)) + '.');
}

TEST(ErrorCodes, LastErrorIsPerThread) {
    platform::SetLastErrorFromErrno(ENOENT);
    uint32_t other = 99;
    // The new thread starts with its own last error of 0, untouched by the ENOENT set here.
    std::thread t([&] { other = platform::GetLastError(); });
    t.join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(platform::GetLastError(), 2u);
}

namespace {

int Sign(int v) {
    return (v > 0) - (v < 0);
}

// The order of the byte forms, unsigned bytes, a text that starts the other first.
int BytesOrder(const QByteArray &a, const QByteArray &b) {
    const auto *x = reinterpret_cast<const unsigned char *>(a.constData());
    const auto *y = reinterpret_cast<const unsigned char *>(b.constData());
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return Sign(int(a.size() - b.size()));
}

} // namespace

TEST(FileNames, JoinedTextsCompareAsTheirBytesWouldWithoutBeingMade) {
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600, two units
    const QString high = QString(QChar(0xD83D)), low = QString(QChar(0xDE00));
    struct Case {
        std::vector<QString> a, b;
        const char *what;
    };
    // Where UTF-16 order and byte order part: bytes of bad UTF-8 (U+DC80..U+DCFF) against real
    // characters, units above the surrogates against pairs, case, a folder that is the start of
    // another, a pair split between parts.
    const std::vector<Case> cases = {
        {{"/data", "/", "b.jpg"}, {"/data", "/", "B.jpg"}, "case: upper case first"},
        {{"/data", "/", "x"}, {"/data/sub", "/", "a"}, "'/' before letters, whatever the name"},
        {{"/data", "/", "!"}, {"/data/sub", "/", "a"}, "'!' before '/'"},
        {{"/a", "/", "b"}, {"/a", "/", "b"}, "equal"},
        {{"/a", "/", "b"}, {"/a", "/", "bc"}, "a start first"},
        {{"/a/b"}, {"/a", "/", "b"}, "a folder alone against a file of the same path"},
        {{QString(QChar(0xDCC0))}, {QString(QChar(0xE9))}, "bad byte C0 before U+00E9 (C3 A9)"},
        {{QString(QChar(0xDCFF))}, {QString(QChar(0xE9))}, "bad byte FF after U+00E9"},
        {{QString(QChar(0xFFFD))}, {pair}, "U+FFFD (EF) before a pair (F0)"},
        {{QString(QChar(0xE000))}, {pair}, "U+E000 before a pair although its unit is larger"},
        {{"x", high}, {low, "y"}, "a high half at a part's end"},
        {{"x" + high, low}, {"x" + pair}, "a pair split between parts is the pair"},
        {{"x", high, "", low}, {"x" + pair}, "split by an empty part too"},
        {{"x" + high}, {"x" + pair}, "a lone high half is U+FFFD"},
        {{low + "a"}, {QString(QChar(0xFFFD)) + "a"}, "a lone low half is U+FFFD too"},
        {{}, {""}, "nothing against an empty part"},
        {{"", ""}, {"a"}, "empty parts before a letter"},
    };
    // For example, U+E000 encodes as EE 80 80 and sorts before a pair's F0 lead byte though its
    // unit E000 is above D83D, and U+DCC0 writes the single byte C0, before C3 A9 for é.
    for (const Case &c : cases) {
        QString joinedA, joinedB;
        std::vector<QStringView> a, b;
        for (const QString &p : c.a) joinedA += p;
        for (const QString &p : c.b) joinedB += p;
        // The expected order comes from encoding both joined texts; CompareNameBytes must reach
        // the same sign from the parts alone.
        const int want = BytesOrder(NameToBytes(joinedA), NameToBytes(joinedB));
        // Up to three parts each, as the callers pass a folder, a separator and a name.
        ASSERT_LE(c.a.size(), 4u);
        ASSERT_LE(c.b.size(), 4u);
        auto compare = [&](const std::vector<QString> &x, const std::vector<QString> &y) {
            QStringView vx[4], vy[4];
            // Unfilled slots keep empty views, so fewer than four parts act as if the rest were
            // empty.
            for (size_t i = 0; i < x.size(); ++i) vx[i] = x[i];
            for (size_t i = 0; i < y.size(); ++i) vy[i] = y[i];
            return platform::CompareNameBytes({vx[0], vx[1], vx[2], vx[3]},
                                              {vy[0], vy[1], vy[2], vy[3]});
        };
        EXPECT_EQ(Sign(compare(c.a, c.b)), want) << c.what;
        // Swapping the sides must flip the sign, which also requires equal inputs to give 0.
        EXPECT_EQ(Sign(compare(c.b, c.a)), -want) << c.what;
    }

    // Random texts of the units where the orders part, cut into parts at random places.
    const char16_t units[] = {'a',    'B',    '/',    '.',    0x7F,   0x80,   0xE9,   0x7FF,
                              0x800,  0xD7FF, 0xD800, 0xD83D, 0xDBFF, 0xDC00, 0xDE00, 0xDC80,
                              0xDCC3, 0xDCFF, 0xDD00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
    srand(11);
    auto randomText = [&] {
        QString t;
        const int len = rand() % 7;
        for (int i = 0; i < len; ++i) t.append(QChar(units[size_t(rand()) % std::size(units)]));
        return t;
    };
    for (int n = 0; n < 20000; ++n) {
        // Half the pairs share a random prefix, so the comparison often has to look past equal
        // leading units.
        const QString prefix = rand() % 2 ? randomText() : QString();
        const QString x = prefix + randomText(), y = prefix + randomText();
        // Each text is cut at a random index from 0 to its length, which may split a surrogate
        // pair between the two parts.
        const qsizetype cx = x.isEmpty() ? 0 : rand() % (x.size() + 1);
        const qsizetype cy = y.isEmpty() ? 0 : rand() % (y.size() + 1);
        const int got =
            platform::CompareNameBytes({QStringView(x).left(cx), QStringView(x).mid(cx)},
                                       {QStringView(y).left(cy), QStringView(y).mid(cy)});
        ASSERT_EQ(Sign(got), BytesOrder(NameToBytes(x), NameToBytes(y)))
            << NameToBytes(x).toHex().toStdString() << " " << NameToBytes(y).toHex().toStdString();
    }
}

// A file URL carries the name's own bytes: what a launcher or file manager decodes from it is
// the file itself, whatever the name holds.
TEST(FileNames, FileUrlsCarryTheNamesBytes) {
    // Paths are percent-encoded byte for byte: E9 alone and C3 A9 both pass through as bytes, and
    // space, '#', '?', '%', ';', newline and backslash are escaped so none is read as URL syntax.
    const struct {
        QByteArray path, encoded;
    } cases[] = {
        {"/tmp/caf\xE9.jpg", "file:///tmp/caf%E9.jpg"},
        {"/tmp/caf\xC3\xA9.jpg", "file:///tmp/caf%C3%A9.jpg"},
        {"/a b/#1?x%41;.txt", "file:///a%20b/%231%3Fx%2541%3B.txt"},
        {"/x\xE2\x80\xAEgnp.exe", "file:///x%E2%80%AEgnp.exe"},
        {"/two\nlines\\", "file:///two%0Alines%5C"},
    };
    for (const auto &c : cases) {
        const QUrl url = platform::FileUrlOfName(NameFromBytes(c.path));
        EXPECT_EQ(url.toEncoded(), c.encoded) << c.path.toStdString();
        EXPECT_EQ(NameToBytes(platform::FileUrlToName(url)), c.path);
        // Both the URL object and one parsed back from its encoded text must yield the original
        // bytes.
        EXPECT_EQ(NameToBytes(platform::FileUrlToName(QUrl::fromEncoded(c.encoded))), c.path);
    }
    // Only local file URLs give a name: another scheme or a named host gives an empty string.
    EXPECT_TRUE(platform::FileUrlToName(QUrl("http://host/x")).isEmpty());
    EXPECT_TRUE(platform::FileUrlToName(QUrl("file://elsewhere/x")).isEmpty());
}
