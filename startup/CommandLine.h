// The command line: key=value pairs found anywhere in one command-line text by regular
// expressions. ParseCommandLine fills the program-wide CommandLineOptions once at start-up; the
// main window and the end-of-scan automation read it.
//
// A POSIX shell takes the quotes off `Profile="My scans"` before the program sees it, so the text
// is rebuilt from argv first (BuildCommandLine): the quotes come back where the patterns want them.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

struct TCommandLineOptions {
    QString CommandLine;
    bool Uninstall = false;
    bool AutomationDone = false; // set by the end-of-scan automation once it has run
    QString Profile;
    QString Export0, Export1, Export2;
    QString Sort;
    bool SearchDuplFolders = false;
    bool SortDesc = false;
    QString SelectDir;
    int32_t SelectCol = 0; // 2147483647 "all", -1 "all-1", else 0
    bool HideFilesAll = false;
    bool SelectInv = false;
    bool RecycleBin = false;
    bool AutoStart = false;
    bool AutoClose = false;
    int32_t WindowState = 0; // -1 "minimized", 1 "maximized", else 0
    // Read by the automation beside the keys; no key sets them.
    bool DeleteMarked = false;
    QString MoveTo, CopyTo;
    // Owned by the main window: its profile step sets it, its automatic start reads it.
    QString AppliedProfile;
};

// The program-wide record; written only by ParseCommandLine (and the automation's flag).
extern TCommandLineOptions CommandLineOptions;

// Fills options from text: nothing for an empty text; else CommandLine = text and each key that
// its pattern finds (first occurrence, anywhere, case-sensitive). Never fails.
void ParseCommandLine(TCommandLineOptions &options, const QString &text);
// The same on the program-wide record.
void ParseCommandLine(const QString &text);

// One command-line text from the arguments that follow the program's own name (argv[1..]; empty
// when there are none): arguments joined by blanks; an argument "Key=value" gets its value back in double quotes when the key takes a
// quoted value (Profile, Export0..2, SelectDir) or the value holds a blank, unless the value is
// quoted already; any other argument holding a blank is quoted as a whole.
QString BuildCommandLine(const QStringList &arguments);
QString BuildCommandLine(int argc, char **argv);

// The record as "Name=value" lines (qbtool and the tests).
QString CommandLineOptionsText(const TCommandLineOptions &options);
