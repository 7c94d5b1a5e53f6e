#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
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
    const QByteArray raw = folder + "/\xFF\xC3\x28.bin";
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);

    QString listed;
    DIR *d = ::opendir(folder.constData());
    ASSERT_NE(d, nullptr);
    while (dirent *e = ::readdir(d))
        if (e->d_name[0] != '.') listed = NameFromBytes(e->d_name, qsizetype(strlen(e->d_name)));
    ::closedir(d);
    ASSERT_EQ(listed, QString() + QChar(0xDCFF) + QChar(0xDCC3) + "(.bin");

    const QString full = dir.path() + '/' + listed;
    struct stat st {};
    EXPECT_EQ(::stat(NameToBytes(full).constData(), &st), 0);
    const QString renamed = dir.path() + '/' + listed + ".old";
    ASSERT_EQ(::rename(NameToBytes(full).constData(), NameToBytes(renamed).constData()), 0);
    EXPECT_EQ(::unlink(NameToBytes(renamed).constData()), 0);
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
    EXPECT_EQ(code, 0x20000000u + EPROTO);
    EXPECT_EQ(platform::WinErrorText(code), QString::fromLocal8Bit(strerror(EPROTO)) + '.');
}

TEST(ErrorCodes, LastErrorIsPerThread) {
    platform::SetLastErrorFromErrno(ENOENT);
    uint32_t other = 99;
    std::thread t([&] { other = platform::GetLastError(); });
    t.join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(platform::GetLastError(), 2u);
}
