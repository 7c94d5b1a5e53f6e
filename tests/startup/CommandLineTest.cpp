// The command-line record from the patterns, and the command-line text rebuilt from argv so that
// quoted values typed in a POSIX shell still match.
#include "startup/CommandLine.h"

#include "platform/FileNames.h"

#include <gtest/gtest.h>

namespace {

// Parses into a default-constructed record, so any field the text does not set keeps its default.
TCommandLineOptions Parse(const QString &text) {
    TCommandLineOptions o;
    ParseCommandLine(o, text);
    return o;
}

TEST(CommandLine, EmptyTextLeavesEveryDefault) {
    const TCommandLineOptions o = Parse(QString());
    EXPECT_TRUE(o.CommandLine.isEmpty());
    EXPECT_FALSE(o.Uninstall);
    EXPECT_TRUE(o.Profile.isEmpty());
    EXPECT_EQ(o.SelectCol, 0);
    EXPECT_EQ(o.WindowState, 0);
}

TEST(CommandLine, ExamplesParseAsDocumented) {
    struct Case {
        const char *text;
        QString profile, sort, export0;
        bool uninstall, autoStart, autoClose, sortDesc;
        int32_t selectCol, windowState;
    };
    // Keys and values are case-sensitive: "ALL", "Maximized" and "uninstall" set nothing. The
    // first Profile wins. "all" gives the largest int32 value and "all-1" gives -1. A value only
    // has to begin with "yes", so "yesterday" still sets Uninstall. Sort's value ends at a comma.
    const Case cases[] = {
        {"qb Profile=\"My scans\" AutoStart=yes AutoClose=yes", "My scans", "", "", false, true,
         true, false, 0, 0},
        {"qb Profile=\"First\" Profile=\"Second\"", "First", "", "", false, false, false, false, 0,
         0},
        {"qb SelectCol=all-1", "", "", "", false, false, false, false, -1, 0},
        {"qb SelectCol=ALL", "", "", "", false, false, false, false, 0, 0},
        {"qb SelectCol=all", "", "", "", false, false, false, false, 2147483647, 0},
        {"qb WindowState=Maximized", "", "", "", false, false, false, false, 0, 0},
        {"qb WindowState=maximized", "", "", "", false, false, false, false, 0, 1},
        {"qb WindowState=minimized", "", "", "", false, false, false, false, 0, -1},
        {"qb Export0=\"\"", "", "", "", false, false, false, false, 0, 0},
        {"qb Uninstall=yesterday", "", "", "", true, false, false, false, 0, 0},
        {"qb uninstall=yes", "", "", "", false, false, false, false, 0, 0},
        {"qb SortDesc=yes", "", "", "", false, false, false, true, 0, 0},
        {"qb Sort=filesize,x Export0=\"/tmp/a b.csv\"", "", "filesize", "/tmp/a b.csv", false,
         false, false, false, 0, 0},
        // A key counts only where an argument begins: never inside another key's value.
        {"qb Profile=\"x AutoStart=yes\"", "x AutoStart=yes", "", "", false, false, false, false, 0,
         0},
        {"qb Profile=\"Holiday Uninstall=yes\"", "Holiday Uninstall=yes", "", "", false, false,
         false, false, 0, 0},
        {"qb xUninstall=yes SortDesc=yesAutoStart=yes", "", "", "", false, false, false, true, 0,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const TCommandLineOptions o = Parse(QString::fromUtf8(c.text));
        // CommandLine always keeps the whole input text unchanged.
        EXPECT_EQ(o.CommandLine, QString::fromUtf8(c.text));
        EXPECT_EQ(o.Profile, c.profile);
        EXPECT_EQ(o.Sort, c.sort);
        EXPECT_EQ(o.Export0, c.export0);
        EXPECT_EQ(o.Uninstall, c.uninstall);
        EXPECT_EQ(o.AutoStart, c.autoStart);
        EXPECT_EQ(o.AutoClose, c.autoClose);
        EXPECT_EQ(o.SortDesc, c.sortDesc);
        EXPECT_EQ(o.SelectCol, c.selectCol);
        EXPECT_EQ(o.WindowState, c.windowState);
    }
}

// The automation's file-job keys; a quoted folder keeps its blanks, and only "yes" deletes.
TEST(CommandLine, FileJobKeysOfTheAutomation) {
    TCommandLineOptions o = Parse(
        "qb CopySel=\"/tmp/copies here\" MoveSel=\"/tmp/moved\" DeleteSel=yes RecycleBin=yes");
    EXPECT_EQ(o.CopyTo, "/tmp/copies here");
    EXPECT_EQ(o.MoveTo, "/tmp/moved");
    EXPECT_TRUE(o.DeleteMarked);
    // Only the value yes sets DeleteMarked; the DeleteSel=yes inside CopySel's quoted value is
    // part of that value.
    o = Parse("qb DeleteSel=no CopySel=\"x DeleteSel=yes\"");
    EXPECT_FALSE(o.DeleteMarked);
    EXPECT_EQ(o.CopyTo, "x DeleteSel=yes");
    // CopySel and MoveSel values come back quoted, with or without a blank.
    EXPECT_EQ(BuildCommandLine(QStringList{"CopySel=/a b", "MoveSel=/c"}),
              "CopySel=\"/a b\" MoveSel=\"/c\"");
}

// What a POSIX shell hands over for `quellbrook Profile="My scans" ...` has no quotes left; the
// rebuilt text puts them back so the quoted patterns match.
TEST(CommandLine, ShellArgumentsAreRequotedForTheQuotedKeys) {
    struct Case {
        QStringList argv;
        QString text;
        QString profile;
        QString selectDir;
    };
    // The list form treats every element, the first included, as an argument. A value gets quotes
    // even without a blank, an already quoted value is not quoted twice, and a bare argument
    // holding a blank is quoted whole. Sort stays unquoted, and an empty list gives empty text.
    const Case cases[] = {
        {{"Profile=My scans", "AutoStart=yes"},
         "Profile=\"My scans\" AutoStart=yes",
         "My scans",
         ""},
        {{"Profile=Scans"}, "Profile=\"Scans\"", "Scans", ""},
        {{"Profile=\"Kept\""}, "Profile=\"Kept\"", "Kept", ""},
        {{"my folder", "SelectDir=/home/u/*.jpg"},
         "\"my folder\" SelectDir=\"/home/u/*.jpg\"",
         "",
         "/home/u/*.jpg"},
        {{"Sort=filesize"}, "Sort=filesize", "", ""},
        {{}, "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString text = BuildCommandLine(c.argv);
        EXPECT_EQ(text, c.text);
        const TCommandLineOptions o = Parse(text);
        EXPECT_EQ(o.Profile, c.profile);
        EXPECT_EQ(o.SelectDir, c.selectDir);
    }
    // Sort takes an unquoted value: it keeps matching.
    EXPECT_EQ(Parse(BuildCommandLine(QStringList{"Sort=filesize"})).Sort,
              QStringLiteral("filesize"));
}

// Whatever an argument holds (blanks, quotes, backslashes, another key's text), it stays one
// argument: its value is kept exactly and it never sets another key.
TEST(CommandLine, AnArgumentNeverBecomesTwoAndValuesNeverSetKeys) {
    struct Case {
        QStringList argv;
        QString profile, selectDir, export0;
        bool uninstall, recycleBin;
    };
    // Embedded quotes, backslashes before a quote, and text shaped like another key all stay
    // inside one value. A stray quote in a free argument does not swallow the Uninstall=yes or
    // RecycleBin=yes after it. A program path shaped like a key sets nothing.
    const Case cases[] = {
        {{"quellbrook", "Profile=Holiday Uninstall=yes"},
         "Holiday Uninstall=yes",
         "",
         "",
         false,
         false},
        {{"quellbrook", "SelectDir=/home/u/RecycleBin=yes/photos"},
         "",
         "/home/u/RecycleBin=yes/photos",
         "",
         false,
         false},
        {{"quellbrook", "Profile=x\" Export0=\"/some/dir/evil.csv"},
         "x\" Export0=\"/some/dir/evil.csv",
         "",
         "",
         false,
         false},
        {{"quellbrook", "Profile=a\\\" Uninstall=yes \\"},
         "a\\\" Uninstall=yes \\",
         "",
         "",
         false,
         false},
        {{"quellbrook", "x\"y", "Uninstall=yes"}, "", "", "", true, false},
        {{"quellbrook", "free \" text", "RecycleBin=yes", "Export0=/e.csv"},
         "",
         "",
         "/e.csv",
         false,
         true},
        {{"/opt/Uninstall=yes/quellbrook", "Profile=p"}, "p", "", "", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argv.join(" | ").toStdString());
        // Rebuild and parse run back to back, so the quoting BuildCommandLine adds must match what
        // ParseCommandLine expects.
        const QString text = BuildCommandLine(c.argv);
        const TCommandLineOptions o = Parse(text);
        EXPECT_EQ(o.Profile, c.profile) << text.toStdString();
        EXPECT_EQ(o.SelectDir, c.selectDir) << text.toStdString();
        EXPECT_EQ(o.Export0, c.export0) << text.toStdString();
        EXPECT_EQ(o.Uninstall, c.uninstall) << text.toStdString();
        EXPECT_EQ(o.RecycleBin, c.recycleBin) << text.toStdString();
    }
}

TEST(CommandLine, ArgvBytesThatAreNotUtf8SurviveTheRebuild) {
    char arg0[] = "quellbrook";
    // A lone 0xE9 byte is not valid UTF-8, so the check is that NameToBytes gives back the
    // original bytes after the rebuild and parse.
    char arg1[] = "Profile=caf\xe9";
    char *argv[] = {arg0, arg1};
    const TCommandLineOptions o = Parse(BuildCommandLine(2, argv));
    EXPECT_EQ(platform::NameToBytes(o.Profile), QByteArray("caf\xe9"));
}

// The text is what follows the program's own name: empty without arguments, and a path to the
// program that looks like a key sets nothing.
TEST(CommandLine, TextLeavesOutTheProgramsOwnPath) {
    char arg0[] = "/opt/Uninstall=yes/Profile=x/quellbrook";
    char arg1[] = "Sort=filesize";
    char *argv[] = {arg0, arg1};
    // With argc 1 only the program path exists, and the text is empty.
    EXPECT_EQ(BuildCommandLine(1, argv), QString());
    const TCommandLineOptions alone = Parse(BuildCommandLine(1, argv));
    EXPECT_TRUE(alone.CommandLine.isEmpty());
    EXPECT_FALSE(alone.Uninstall);
    EXPECT_TRUE(alone.Profile.isEmpty());
    // argv[0] is skipped, so the key-shaped folder names in the path never reach the parser.
    EXPECT_EQ(BuildCommandLine(2, argv), QStringLiteral("Sort=filesize"));
    const TCommandLineOptions o = Parse(BuildCommandLine(2, argv));
    EXPECT_FALSE(o.Uninstall);
    EXPECT_EQ(o.Sort, QStringLiteral("filesize"));
}

} // namespace
