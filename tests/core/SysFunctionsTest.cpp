/*
 * Checks the system helpers of core/SysFunctions.h against the real host. The areas are running
 * programs from a shell-like parameter string, splitting such strings, checking and replacing
 * characters that file names may not hold, recognising trash folders, case-insensitive comparison,
 * and queries about firmware, screen scale and the test executable. Most tests drive a table of
 * cases through one loop and print the failing input with the assertion. SetWinCharReplacement
 * changes process-wide state, so the test that sets it puts the default back before it ends.
 */
#include "core/SysFunctions.h"

#include "platform/Trash.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

// With true as the third argument the call waits and returns the exit status. A missing program or
// path gives kRunNotFound, while a path that exists but cannot run gives kRunNotExecutable; a file
// without execute permission and a folder both count as the latter.
TEST(ShellExecuteAndWait, ExitCodesAndDistinctStartFailures) {
    qbtest::TempDir dir;
    qbtest::WriteFile(dir.file("not-exec.sh"), "#!/bin/sh\nexit 0\n");
    struct Case {
        QString file, params;
        // Either the expected exit status or one of the kRun codes.
        int32_t result;
    } cases[] = {
        {"sh", "-c 'exit 7'", 7},
        {"sh", "-c \"exit 0\"", 0},
        {"/bin/sh", "-c 'exit $(( 200 + 3 ))'", 203},
        {dir.file("missing"), "", kRunNotFound},
        {"qb-no-such-program", "", kRunNotFound},
        {dir.file("not-exec.sh"), "", kRunNotExecutable},
        {dir.path(), "", kRunNotExecutable},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ShellExecuteAndWait(c.file, c.params, true), c.result)
            << c.file.toStdString() << " " << c.params.toStdString();
    // A limit of 100 against a 30-second sleep must end in kRunTimedOut rather than an exit code.
    EXPECT_EQ(ShellExecuteAndWait("sh", "-c 'sleep 30'", true, 100), kRunTimedOut);
    // The shell kills itself with SIGKILL, so there is no exit status and the result is
    // kRunSignalled.
    EXPECT_EQ(ShellExecuteAndWait("sh", "-c 'kill -KILL $$'", true), kRunSignalled);
    // Without waiting: 0 once started, and the same start failures.
    EXPECT_EQ(ShellExecuteAndWait("sh", "-c 'exit 7'", false), 0);
    // A missing file is still reported without waiting, so not-found is detected at start and not
    // from the child's exit.
    EXPECT_EQ(ShellExecuteAndWait(dir.file("missing"), "", false), kRunNotFound);
}

// Single quotes keep text literally, double quotes allow backslash escapes, and quoted pieces next
// to plain text join into one argument. '' yields an empty argument, runs of spaces collapse, and
// $HOME stays as written because nothing is expanded.
TEST(SplitParameters, QuotesAndEscapesWithoutExpansion) {
    struct Case {
        QString text;
        QStringList args;
    } cases[] = {
        {"-c 'exit 7'", {"-c", "exit 7"}}, {"  x   y  ", {"x", "y"}},
        {"a\"b c\"d", {"ab cd"}},          {"\"say \\\"hi\\\"\" '$HOME'", {"say \"hi\"", "$HOME"}},
        {"a\\ b ''", {"a b", ""}},         {"", {}},
    };
    for (const Case &c : cases) EXPECT_EQ(SplitParameters(c.text), c.args) << c.text.toStdString();
}

TEST(NameChars, ForbiddenCharacters) {
    // The result is the index of the first forbidden character or -1; a NUL counts as forbidden,
    // so "ab" plus NUL gives 2.
    EXPECT_EQ(HasForbiddenNameChars("a?b"), 1);
    EXPECT_EQ(HasForbiddenNameChars("abc"), -1);
    EXPECT_EQ(HasForbiddenNameChars(""), -1);
    EXPECT_EQ(HasForbiddenNameChars(QString("ab") + QChar(0)), 2);
    QString t = "a/b\\c:*?<>|\"";
    // ReplaceInvalidNameChars writes through its reference, so the implicitly shared QString must
    // detach before the change.
    const QString copy = t;
    // With false the backslash is kept and the other nine characters become %; with true the
    // backslash is replaced too.
    EXPECT_EQ(ReplaceInvalidNameChars(t, '%', false), "a%b\\c%%%%%%%");
    EXPECT_EQ(copy, "a/b\\c:*?<>|\"") << "a shared copy must not change";
    QString u = "a/b\\c";
    EXPECT_EQ(ReplaceInvalidNameChars(u, '%', true), "a%b%c");

    // Each of the nine forbidden characters maps to its own default replacement, and the letters
    // after them pass through.
    EXPECT_EQ(ReplaceForbiddenChars("/\\:|*?\"><ok"),
              QString::fromUtf16(u"\u2013\u2022\u00A1\u00A6\u00A4\u00BF\u201C\u203A\u2039ok"));
    // The replacement table is global: changing two entries shows that a NUL replacement is
    // inserted as is, and restoring the default keeps later tests on the usual mapping.
    TWinCharReplacement r = DefaultWinCharReplacement();
    r.Slash = '_';
    r.Colon = QChar(0);
    SetWinCharReplacement(r);
    EXPECT_EQ(ReplaceForbiddenChars("a/b:c"), QString("a_b") + QChar(0) + "c");
    SetWinCharReplacement(DefaultWinCharReplacement());
    EXPECT_EQ(ReplaceForbiddenChars(""), "");
}

// A path counts as a recycle bin only when it is the home trash exactly (no trailing slash, no
// subfolder) or a .Trash or .Trash-<digits> folder at the root of a file system.
TEST(TrashFolders, HomeTrashAndMountRoots) {
    const QString trash = platform::HomeTrashFolder();
    EXPECT_EQ(trash, qEnvironmentVariable("XDG_DATA_HOME") + "/Trash");
    EXPECT_TRUE(IsRecycleBinPath(trash));
    EXPECT_FALSE(IsRecycleBinPath(trash + "/"));
    EXPECT_FALSE(IsRecycleBinPath(trash + "/files"));
    EXPECT_TRUE(IsRecycleBinPath("/.Trash-1000"));
    EXPECT_TRUE(IsRecycleBinPath("/.Trash"));
    EXPECT_FALSE(IsRecycleBinPath("/.Trash-abc"));
    EXPECT_FALSE(IsRecycleBinPath("/.Trash-1000/files"));
    qbtest::TempDir dir;
    EXPECT_FALSE(IsRecycleBinPath(dir.file(".Trash-1000"))); // not the root of a file system

    // IsRecycleBinFolder takes the parent and the name apart and accepts the parent with or
    // without a trailing slash. The name must fit that parent, so Trash under the root fails.
    EXPECT_TRUE(IsRecycleBinFolder("/", ".Trash-0"));
    EXPECT_TRUE(IsRecycleBinFolder(qEnvironmentVariable("XDG_DATA_HOME"), "Trash"));
    EXPECT_TRUE(IsRecycleBinFolder(qEnvironmentVariable("XDG_DATA_HOME") + "/", "Trash"));
    EXPECT_FALSE(IsRecycleBinFolder(dir.path(), ".Trash-0"));
    EXPECT_FALSE(IsRecycleBinFolder("/", "Trash"));
}

// The result is the difference of the first lower-cased units that differ, a missing unit counting
// as 0. So abd against abc gives 'd' - 'c' = 1, and ab against abc gives 0 - 'c'.
TEST(CompareTextNoCase, DifferencesOfLowerCasedUnits) {
    EXPECT_EQ(CompareTextNoCase("Abc", "aBC"), 0);
    EXPECT_EQ(CompareTextNoCase("abd", "abc"), 1);
    EXPECT_EQ(CompareTextNoCase("ab", "abc"), -int('c'));
    EXPECT_EQ(CompareTextNoCase("ÄX", "äx"), 0);
    EXPECT_EQ(CompareTextNoCase("", ""), 0);
}

TEST(SystemFunctions, FirmwareScaleAndOwnExecutable) {
    qbtest::TempDir sys;
    // The given folder stands for the system tree: no firmware folders gives -1, firmware/acpi
    // gives 1, and firmware/efi gives 2 even next to acpi.
    EXPECT_EQ(GetFirmwareTypeOpt(sys.path()), -1);
    qbtest::WriteFile(sys.file("firmware/acpi/x"), "");
    EXPECT_EQ(GetFirmwareTypeOpt(sys.path()), 1);
    qbtest::WriteFile(sys.file("firmware/efi/x"), "");
    EXPECT_EQ(GetFirmwareTypeOpt(sys.path()), 2);

    EXPECT_GE(GetScaleFactorForPrimaryDevice(),
              100); // the offscreen screen of the test application

    EXPECT_TRUE(GetExeName().endsWith("/qb_core_tests"));
    EXPECT_EQ(GetExeDir(), QFileInfo(GetExeName()).path());
    // The test binary gives 0 and a missing file gives -1.
    EXPECT_EQ(IsFileSigned(GetExeName()), 0);
    EXPECT_EQ(IsFileSigned(GetExeDir() + "/missing"), -1);
    // A local file system has no remote name, so the result is an empty string.
    EXPECT_EQ(GetDriveRemoteName(GetExeDir().toUtf8()), QString()); // a local file system
}
