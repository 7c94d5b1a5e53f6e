// The maintenance start file from a fixture folder (the test hook stands for /etc), and the
// fresh-install test against the install stamp and the settings' InstallTS.
#include "startup/StartFile.h"

#include "../support/TestEnv.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "settings/RegistryRoot.h"
#include "startup/Folders.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Each test points the start-file reader at its own temporary folder, so the qbk.ini a case writes
// there is the only start file the reader can find.
class StartFileTest : public ::testing::Test {
protected:
    void SetUp() override { SetStartFileFolderForTests(dir.path()); }
    // TearDown runs after every test, a failed one too, so the folder set in SetUp does not
    // outlive this test's temporary folder.
    void TearDown() override { SetStartFileFolderForTests(QString()); }
    // Writes content as qbk.ini, then reads it into a fresh TStartFile; apply goes to
    // ReadStartFile unchanged, and only the delete-switch case sets it.
    TStartFile Read(const QByteArray &content, bool apply = false) {
        qbtest::WriteFile(dir.file("qbk.ini"), content);
        TStartFile r;
        ReadStartFile(r, apply);
        return r;
    }
    // The section header line as the cases need it, "[" + name + "]\r\n", so key lines can be
    // appended straight after it.
    QByteArray Section() const { return "[" + GetStartFileSectionName().toLatin1() + "]\r\n"; }
    qbtest::TempDir dir;
};

// SetUp's folder is empty, so there is no qbk.ini: not found, LogLevel stays at -1, and the text
// holds only the found flag and its tab.
TEST_F(StartFileTest, NoFileLeavesTheDefaults) {
    TStartFile r;
    ReadStartFile(r, true);
    EXPECT_FALSE(r.StartFileFound);
    EXPECT_EQ(r.LogLevel, -1);
    EXPECT_EQ(GetStartFileText(r), QStringLiteral("StartFileFound=0\t"));
}

// Keys under a section other than the valid one are ignored. The file counts as found, no level or
// switch is taken from it, and the text ends with the raw content under its own heading.
TEST_F(StartFileTest, FileWithoutTheValidSectionOnlyCountsAsFound) {
    const QByteArray content = "[Other]\r\n3483=3\r\n7263=1\r\n";
    const TStartFile r = Read(content);
    EXPECT_TRUE(r.StartFileFound);
    EXPECT_FALSE(r.ValidSection);
    EXPECT_EQ(r.LogLevel, -1);
    EXPECT_FALSE(r.PgmDataDelete);
    const QString text = GetStartFileText(r);
    EXPECT_TRUE(text.startsWith("StartFileFound=1\tValidSection=0\r\nRegistryDelete (7196)=0\r\n"));
    EXPECT_TRUE(
        text.endsWith("\r\nFile Content:\r\n=============\r\n" + QString::fromLatin1(content)));
}

TEST_F(StartFileTest, ValidSectionSetsLevelAndSwitches) {
    struct Case {
        QByteArray keys;
        int32_t level;
        bool noCrypt, debug, crash;
    };
    // Every case puts "[Other]" with 3483=2 before the valid section, and no expected level is 2,
    // so keys outside it are never read. In the second case "abc" is no number and leaves -1; in
    // the third the spaces around key and value are trimmed.
    const Case cases[] = {
        {"3483=3\r\n3960=1\r\n", 3, true, false, false},
        {"3483=abc\r\n3960=yes\r\n5397=2\r\n", -1, false, true, false},
        {"  3483 = 0 \r\n9620=-1\r\n", 0, false, false, true},
        {"3483=4294967297\r\n", 1, false, false, false}, // the low 32 bits are kept
    };
    // 4294967297 is 2^32 + 1, so keeping its low 32 bits gives the expected level 1.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys.toStdString());
        const TStartFile r = Read("[Other]\r\n3483=2\r\n" + Section() + c.keys);
        EXPECT_TRUE(r.ValidSection);
        EXPECT_EQ(r.LogLevel, c.level);
        EXPECT_EQ(r.LogNoCrypt, c.noCrypt);
        EXPECT_EQ(r.DebugMode, c.debug);
        EXPECT_EQ(r.CrashMode, c.crash);
    }
}

TEST_F(StartFileTest, Utf16FileWithItsMarkIsRead) {
    const QString text =
        QStringLiteral("[") + GetStartFileSectionName() + QStringLiteral("]\r\n3483=3\r\n");
    // FF FE is the little-endian UTF-16 byte order mark; each code unit then follows as its low
    // byte and then its high byte.
    QByteArray bytes("\xFF\xFE");
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    const TStartFile r = Read(bytes);
    EXPECT_TRUE(r.ValidSection);
    EXPECT_EQ(r.LogLevel, 3);
}

// With apply true, the three switches of the valid section take effect. Afterwards the working
// folder is gone, the other program's file under XDG_DATA_HOME is still there, and the settings'
// root key no longer exists.
TEST_F(StartFileTest, DeleteSwitchesActOnlyOnThisUsersData) {
    qbtest::WriteFile(GetWorkingFolder() + "/Logs.zip", "old");
    qbtest::WriteFile(GetExtraLibFolder() + "/libx.so", "old");
    const QString neighbour = qEnvironmentVariable("XDG_DATA_HOME") + "/OtherProgram/keep.txt";
    qbtest::WriteFile(neighbour, "keep");
    {
        platform::TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(RegistryAbsoluteKey("Misc"), true));
        reg.WriteInteger("Probe", 1);
    }
    const TStartFile r = Read(Section() + "7196=1\r\n7263=1\r\n7319=1\r\n", true);
    EXPECT_TRUE(r.RegistryDelete && r.PgmDataDelete && r.AppDataDelete);
    EXPECT_FALSE(QFileInfo::exists(GetWorkingFolder()));
    EXPECT_TRUE(QFileInfo::exists(neighbour));
    platform::TRegistry reg(platform::KEY_READ);
    EXPECT_FALSE(reg.KeyExists(RegistryAbsoluteKey(QString())));
}

// The install stamp path points into the test folder, where no file exists until StampDecides
// writes one.
class FreshInstallTest : public ::testing::Test {
protected:
    void SetUp() override { SetInstallStampForTests(dir.file("quellbrook.installed")); }
    void TearDown() override { SetInstallStampForTests(QString()); }
    // Writes InstallTS as a 64-bit value under Misc, the form DetectFreshInstall compares with the
    // stamp's timestamp.
    void WriteInstallTs(uint64_t value) {
        platform::TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(RegistryAbsoluteKey("Misc"), true));
        reg.WriteUInt64("InstallTS", value);
    }
    qbtest::TempDir dir;
};

TEST_F(FreshInstallTest, StampDecides) {
    // No stamp beside the program (a build tree): never fresh, whatever the settings hold.
    WriteInstallTs(12345);
    DetectFreshInstall();
    EXPECT_FALSE(IsFreshInstall);
    EXPECT_EQ(GetUninstallerTimestamp(), 0u);

    // Once the stamp file exists its timestamp is non-zero. An InstallTS equal to it means no
    // fresh install; stamp + 1 and a deleted value both mean one.
    qbtest::WriteFile(dir.file("quellbrook.installed"), "");
    const uint64_t stamp = GetUninstallerTimestamp();
    ASSERT_NE(stamp, 0u);
    WriteInstallTs(stamp);
    DetectFreshInstall();
    EXPECT_FALSE(IsFreshInstall);
    WriteInstallTs(stamp + 1);
    DetectFreshInstall();
    EXPECT_TRUE(IsFreshInstall);
    {
        platform::TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(RegistryAbsoluteKey("Misc"), true));
        reg.DeleteValue("InstallTS");
    }
    DetectFreshInstall();
    EXPECT_TRUE(IsFreshInstall);
    // A value of another type is unreadable, not different: the user's data stays.
    for (const char *type : {"dword", "text", "binary"}) {
        SCOPED_TRACE(type);
        {
            platform::TRegistry reg;
            ASSERT_TRUE(reg.OpenKey(RegistryAbsoluteKey("Misc"), true));
            // Each type overwrites InstallTS. Even the text form of stamp + 1, which would differ
            // as a number, leaves the install not fresh.
            if (QByteArray(type) == "dword")
                reg.WriteInteger("InstallTS", 7);
            else if (QByteArray(type) == "text")
                reg.WriteString("InstallTS", QString::number(stamp + 1));
            else
                reg.WriteBinaryData("InstallTS", QByteArray(3, '\x01'));
        }
        DetectFreshInstall();
        EXPECT_FALSE(IsFreshInstall);
    }
}

} // namespace
