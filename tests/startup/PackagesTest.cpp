/*
 * Tests the start-up package installer. Each package is a 7z archive protected by a password, with
 * its bytes XORed against a repeating key, and InstallLibs unpacks the Lang, Misc1 and Themes
 * packages through the 7zz program into folders under the working folder. The fixture builds the
 * three packages from small content trees and opens a log, which tests read back with
 * CloseLogAndRead. InstallLibs and CheckInstallRequiredFiles return true on failure, InstallLib
 * returns 1 on failure and 0 on success, and the messages meant for the user reach shown through
 * the callback, each prefixed with its kind.
 */
#include "core/LogReader.h"
#include "core/Logs.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "startup/Lang.h"
#include "startup/Packages.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace packagestest {

// Makes a package the way the build does: 7zz with a password, then combined with the key.
void MakePackage(const QString &path, const QString &contentDir, const QString &password,
                 const QByteArray &key, const QStringList &extraArgs = {}) {
    const QString archive = path + ".7z";
    platform::ProcessOptions o;
    o.program = "7zz";
    // -mhe=on also encrypts the header, so without the password not even the list of members can
    // be read.
    o.args = QStringList{"a", "-t7z", "-mhe=on", "-bd", "-p" + password} + extraArgs +
             QStringList{archive, "."};
    o.workingDir = contentDir;
    const platform::ProcessResult r = platform::RunProcess(o);
    ASSERT_TRUE(r.Succeeded()) << r.stdOut.toStdString() << r.stdErr.toStdString();
    QByteArray data = qbtest::ReadFile(archive);
    // Each byte is XORed with the key, repeated over the whole file, so applying the same key
    // again gives back the 7z archive.
    for (qsizetype i = 0; i < data.size(); ++i) data[i] = char(data[i] ^ key[i % key.size()]);
    qbtest::WriteFile(path, data);
    QFile::remove(archive);
}

class Packages : public ::testing::Test {
protected:
    void SetUp() override {
        folders.InstallFolder = dir.file("install");
        folders.WorkingFolder = dir.file("work");
        folders.TempFolder = dir.file("temp");
        // Each content tree holds one file named after its package plus one nested file, so the
        // tests can check that subfolders are unpacked too.
        for (const char *name : {"Lang", "Misc1", "Themes"}) {
            const QString content = dir.file(QStringLiteral("content/") + name);
            qbtest::WriteFile(content + "/" + name + ".txt", name);
            qbtest::WriteFile(content + "/sub/more.txt", "more");
        }
        MakePackage(folders.LangLibPath(), dir.file("content/Lang"), PackagePassword(),
                    PackageKey());
        MakePackage(folders.Misc1LibPath(), dir.file("content/Misc1"), PackagePassword(),
                    PackageKey());
        MakePackage(folders.ThemesLibPath(), dir.file("content/Themes"), PackagePassword(),
                    PackageKey());
        gLogs = new TLogs(2, false, dir.file("log"));
    }
    void TearDown() override { delete gLogs; }

    QString CloseLogAndRead() {
        delete gLogs;
        QByteArray bytes;
        QString error, all;
        if (ReadLogBytes(dir.file("log/Logs.zip"), bytes, error))
            for (const TLogRecordText &r : ParseLog(bytes).Records) all += r.Text;
        return all;
    }

    // Entries of the parent of target whose name begins with "." (staging folders left behind).
    QStringList Leftovers(const QString &parent) {
        // Names beginning with a dot count as hidden on Unix-like systems, so QDir::Hidden is
        // needed to list them.
        return QDir(parent)
            .entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot)
            .filter(QRegularExpression("^\\."));
    }

    qbtest::TempDir dir;
    TPackageFolders folders;
    QStringList shown;
    // Each message is stored as its kind followed by its text, for example "1Missing file:..." for
    // a missing package.
    TShowMessage show = [this](int kind, const QString &text) {
        shown << QString::number(kind) + text;
    };
};

// The first InstallLibs unpacks all three packages and leaves neither staging folders nor temp
// files; the second finds the folders filled and installs nothing, which the log records as
// already installed.
TEST_F(Packages, FirstStartInstallsSecondFindsThemInstalled) {
    EXPECT_FALSE(CheckInstallRequiredFiles(folders, show));
    EXPECT_FALSE(InstallLibs(folders, show));
    EXPECT_EQ(qbtest::ReadFile(folders.LangFolder() + "/Lang.txt"), "Lang");
    EXPECT_EQ(qbtest::ReadFile(folders.LangFolder() + "/sub/more.txt"), "more");
    EXPECT_EQ(qbtest::ReadFile(dir.file("work/Exe/13.003/Misc1/Misc1.txt")), "Misc1");
    EXPECT_EQ(qbtest::ReadFile(dir.file("work/Exe/13.003/Themes/Themes.txt")), "Themes");
    EXPECT_TRUE(QDir(folders.TempFolder).isEmpty());
    EXPECT_TRUE(Leftovers(dir.file("work/Exe/13.003")).isEmpty());
    EXPECT_FALSE(InstallLibs(folders, show));
    EXPECT_TRUE(shown.isEmpty());
    const QString log = CloseLogAndRead();
    for (const char *text : {"Lang_x32.lib installation succeed", "Misc1.lib installation succeed",
                             "Themes.lib installation succeed", "Lang_x32.lib already installed",
                             "Misc1.lib already installed", "Themes.lib already installed"})
        EXPECT_TRUE(log.contains(QLatin1String(text))) << text;
}

TEST_F(Packages, FolderStateDecidesWhetherToInstall) {
    // A folder that already holds a file counts as installed and is left alone, so Lang.txt is not
    // unpacked next to kept.txt.
    qbtest::WriteFile(folders.LangFolder() + "/kept.txt", "mine");
    QDir().mkpath(folders.Misc1Folder()); // present but empty: installed as on a first start
    EXPECT_FALSE(InstallLibs(folders, show));
    EXPECT_FALSE(QFile::exists(folders.LangFolder() + "/Lang.txt"));
    EXPECT_EQ(qbtest::ReadFile(folders.LangFolder() + "/kept.txt"), "mine");
    EXPECT_EQ(qbtest::ReadFile(folders.Misc1Folder() + "/Misc1.txt"), "Misc1");
}

// A package that does not open leaves no half-filled folder, so the next start tries again.
TEST_F(Packages, DamagedPackageStopsTheStartAndLeavesNothingBehind) {
    QFile::remove(folders.LangLibPath());
    // With the wrong password 7zz fails, and the log records its exit as Error=2.
    MakePackage(folders.LangLibPath(), dir.file("content/Lang"), "wrong-passwd", PackageKey());
    EXPECT_TRUE(InstallLibs(folders, show));
    EXPECT_EQ(shown, QStringList{"1Lang_x32.lib installation failed!"});
    EXPECT_TRUE(QDir(folders.LangFolder()).isEmpty());
    EXPECT_FALSE(QFile::exists(folders.Misc1Folder())); // the later packages are not tried
    EXPECT_TRUE(Leftovers(dir.file("work/Exe/13.003/Lang")).isEmpty());
    EXPECT_TRUE(QDir(folders.TempFolder).isEmpty());
    const QString log = CloseLogAndRead();
    EXPECT_TRUE(log.contains("InstallLib failed!"));
    EXPECT_TRUE(log.contains("\r\nError=2\r\nCommandLine=")) << log.toStdString();

    // Mended package: the next start installs it.
    gLogs = new TLogs(2, false, dir.file("log2"));
    // The package is remade with the right password; the empty Lang folder left by the failure
    // still counts as not installed.
    QFile::remove(folders.LangLibPath());
    MakePackage(folders.LangLibPath(), dir.file("content/Lang"), PackagePassword(), PackageKey());
    shown.clear();
    EXPECT_FALSE(InstallLibs(folders, show));
    EXPECT_EQ(qbtest::ReadFile(folders.LangFolder() + "/Lang.txt"), "Lang");
}

TEST_F(Packages, StaleStagingFromAnInterruptedStartIsRemoved) {
    // A dot-named staging folder inside the target, like the one an interrupted unpack leaves,
    // must neither count as content nor survive the next install.
    const QString stale = dir.file("work/Exe/13.003/Lang/.x32.partial-12345");
    qbtest::WriteFile(stale + "/half.txt", "half");
    EXPECT_FALSE(InstallLibs(folders, show));
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_FALSE(QFile::exists(folders.LangFolder() + "/half.txt"));
    EXPECT_EQ(qbtest::ReadFile(folders.LangFolder() + "/Lang.txt"), "Lang");
}

TEST_F(Packages, MissingOrUnstartable7zIsAFailure) {
    // This file is written without execute permission, unlike slow7zz below, which is given
    // ExeOwner.
    const QString notExecutable = dir.file("install/7zz");
    qbtest::WriteFile(notExecutable, "#!/bin/sh\nexit 0\n");
    struct Case {
        QString program;
        const char *error;
    } cases[] = {{dir.file("nowhere/7zz"), "Error=-1"}, {notExecutable, "Error=-2"}};
    for (const Case &c : cases) {
        folders.SevenZip = c.program;
        shown.clear();
        EXPECT_TRUE(CheckInstallRequiredFiles(folders, show));
        EXPECT_EQ(shown, QStringList{"1Missing file:\r\n" + c.program});
        EXPECT_EQ(InstallLib(folders.LangLibPath(), folders.LangFolder(), PackageKey(),
                             PackagePassword(), "", "x", "", folders),
                  1);
    }
    const QString log = CloseLogAndRead();
    EXPECT_TRUE(log.contains("Missing file in install folder!"));
    for (const Case &c : cases) EXPECT_TRUE(log.contains(QLatin1String(c.error))) << c.error;
}

TEST_F(Packages, SevenZipRunsWithATimeLimit) {
    const QString slow = dir.file("bin/slow7zz");
    // exec makes sleep replace the shell, so stopping the process at the time limit ends the sleep
    // as well.
    qbtest::WriteFile(slow, "#!/bin/sh\nexec sleep 30\n");
    QFile::setPermissions(slow, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    folders.SevenZip = slow;
    // 200 ms is far below the 30-second sleep, so only the time limit can end the run, and the log
    // records it as Error=-4.
    folders.TimeoutMs = 200;
    EXPECT_EQ(InstallLib(folders.LangLibPath(), folders.LangFolder(), PackageKey(),
                         PackagePassword(), "", "x", "", folders),
              1);
    EXPECT_TRUE(CloseLogAndRead().contains("Error=-4"));
}

TEST_F(Packages, RequiredFilesAndNote) {
    QFile::remove(folders.ThemesLibPath());
    // An existing Quellbrook.map in the install folder adds the note about Debug mode to the
    // message about the missing file.
    qbtest::WriteFile(folders.InstallFolder + "/Quellbrook.map", "");
    EXPECT_TRUE(CheckInstallRequiredFiles(folders, show));
    EXPECT_EQ(
        shown,
        QStringList{
            "1Missing file:\r\n" + folders.ThemesLibPath() +
            "\r\n\r\nRun QBK in Debug mode first to automatically create the necessary links."});
}

TEST_F(Packages, TargetThatCannotBeCreated) {
    // A plain file where the Exe folder belongs makes every target below it impossible to create.
    qbtest::WriteFile(dir.file("work/Exe"), "a file where a folder belongs");
    EXPECT_TRUE(InstallLibs(folders, show));
    // The temp folder may be absent or empty, but nothing may be left inside it.
    EXPECT_FALSE(QFile::exists(folders.TempFolder) && !QDir(folders.TempFolder).isEmpty());
    EXPECT_TRUE(
        CloseLogAndRead().contains("InstallLib failed! (cannot create destination folder)"));
}

// A member that would become a link (or leave the folder) is refused before anything is unpacked.
TEST_F(Packages, UnsafeMembersAreRefused) {
    const QString content = dir.file("content/Evil");
    qbtest::WriteFile(content + "/ok.txt", "ok");
    // The link points outside the content tree, and -snl makes 7zz store it as a link instead of
    // following it.
    ASSERT_EQ(platform::CreateSymLink("/etc", content + "/escape"), 0u);
    MakePackage(dir.file("install/Evil.lib"), content, PackagePassword(), PackageKey(), {"-snl"});
    const QString target = dir.file("work/Evil");
    EXPECT_EQ(InstallLib(dir.file("install/Evil.lib"), target, PackageKey(), PackagePassword(), "",
                         "x", "", folders),
              1);
    // The target stays empty because members are checked before anything is extracted; the refusal
    // is logged as Error=-6.
    EXPECT_TRUE(QDir(target).isEmpty());
    EXPECT_TRUE(CloseLogAndRead().contains("Error=-6"));
}

// The language package the build makes holds the program's own tables only, the eleven
// languages: the partial French table of the tests never reaches a user, not even in the place
// of the shipped French one.
TEST_F(Packages, BuiltLanguagePackageHoldsOnlyTheProgramsTables) {
    const QString built = qbtest::BuiltProgram(QStringLiteral("Lang_x32.lib"));
    // The package exists only when the build found 7zz, so without it the test is skipped instead
    // of failing.
    if (!QFile::exists(built)) GTEST_SKIP() << "no packages in this build (7zz was not found)";
    const QString target = dir.file("work/BuiltLang");
    ASSERT_EQ(InstallLib(built, target, PackageKey(), PackagePassword(), "", "x", "", folders), 0);
    const QStringList tables = QDir(target).entryList({QStringLiteral("*.lang")}, QDir::Files);
    // The exact list, in entryList's name order, catches any extra table, such as the partial one
    // from testlang.
    EXPECT_EQ(tables.join(' '), QStringLiteral("LangDEx32.lang LangENx32.lang LangESx32.lang "
                                               "LangFRx32.lang LangITx32.lang LangJPx32.lang "
                                               "LangKOx32.lang LangNLx32.lang LangPLx32.lang "
                                               "LangPTx32.lang LangRUx32.lang"));
    TLangResources lang(target, QStringLiteral("<Quellbrook>"));
    ASSERT_GE(lang.SelectByFileName(QStringLiteral("LangFRx32.lang")), 0);
    ASSERT_TRUE(lang.SetSource(2));
    QString start;
    // Mode 2 reads only this table, so finding 11180 with a text other than the English one shows
    // that the shipped French table was packed, not the tests' partial one.
    EXPECT_TRUE(lang.LoadText(11180, start)); // the tests' table lacks it
    EXPECT_NE(start, QStringLiteral("Start"));
}

} // namespace packagestest
