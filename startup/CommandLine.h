// The command line: key=value pairs, each at the start of one argument of the command-line
// text. ParseCommandLine fills the program-wide CommandLineOptions once at start-up; the main
// window and the end-of-scan automation read it. A key counts only where an argument begins, so
// a value (a profile name, a path, an export file) never sets another key.
//
// A POSIX shell takes the quotes off `Profile="My scans"` before the program sees it, so the text
// is rebuilt from argv first (BuildCommandLine): the quotes come back where the values want them,
// and every argument stays one argument of the text whatever blanks, quotes or backslashes it
// holds.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

struct TCommandLineOptions {
    QString CommandLine;
    bool Uninstall = false;
    bool AutomationDone = false; // set by the end-of-scan automation once it has run
    bool AutomationFailed = false; // a step it was asked for failed: the exit code tells
    // Why a run without a person ended before its work (eUnattendedExit), 0 while it has not.
    int32_t UnattendedExit = 0;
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
    // The automation's file jobs: DeleteSel=yes, MoveSel="FOLDER", CopySel="FOLDER".
    bool DeleteMarked = false;
    QString MoveTo, CopyTo;
    // Owned by the main window: its profile step sets it, its automatic start reads it.
    QString AppliedProfile;
    // Set when the profile named by Profile= could not be loaded: the automatic start then
    // does not run.
    bool ProfileFailed = false;
    // The folders of that profile the location tree does not show (an unplugged disk).
    QStringList ProfileFoldersMissing;
    // The scan of an unattended run left out part of what it was asked to read: the exit code
    // tells (ueIncomplete) unless another one does.
    bool ScanIncomplete = false;
};

// The program-wide record; written only by ParseCommandLine (and the automation's flag).
extern TCommandLineOptions CommandLineOptions;

// The exit codes of a run without a person (the README lists them). 1 stays the code of an
// unexpected error, 4 that of an export or file step that failed.
enum eUnattendedExit : int32_t {
    ueIncomplete = 3,      // the scan ran without a folder it was asked to read
    ueStepFailed = 4,
    ueProfile = 5,         // the profile is unknown, could not be loaded, or none was named
    ueScanNotStarted = 6,  // a check of the scan page refused the profile (a missing folder)
    ueAnotherInstance = 7, // the program runs already
    ueCannotStart = 8,     // the data folder, settings, database or packages are not usable
};

// "AutoStart=yes" with "AutoClose=yes": nobody is there to answer a box, and the run must end
// by itself whatever happens.
bool IsUnattendedRun(const TCommandLineOptions &options);
bool IsUnattendedRun();
// Ends an unattended run that cannot do its work: the reason goes to the log and to standard
// error, and the first code given becomes the program's exit code. The caller closes what it
// opened (the main window closes itself once its creation has finished).
void FailUnattendedRun(int32_t code, const QString &why);
// What an unattended run tells its caller without ending: to the log and standard error.
void TellUnattendedCaller(const QString &what);
// How many entries of one kind (files left in place, files or folders left out) an unattended
// run names on the standard error; the log names every one.
inline constexpr qsizetype kNamedForCaller = 10;
// Tells the caller the first kNamedForCaller lines (and logs them), logs the others only, then
// tells how many were not named here: "... and N more (the log names each)."
void TellUnattendedCallerBounded(const QStringList &lines);
// That last line for n entries not named.
QString MoreInTheLogText(qsizetype n);

// Fills options from text: nothing for an empty text; else CommandLine = text and each key found
// at the start of an argument (the first such argument counts, case-sensitive). The arguments
// are the runs of the text between blanks outside double quotes; inside quotes \" and \\ stand
// for a quote and a backslash. Quoted values run to the closing quote and hold at least one
// character; Sort, SelectCol and WindowState take the letters and digits (and '-') that follow
// the key. Never fails.
void ParseCommandLine(TCommandLineOptions &options, const QString &text);
// The same on the program-wide record.
void ParseCommandLine(const QString &text);

// One command-line text from the arguments that follow the program's own name (argv[1..]; empty
// when there are none): arguments joined by blanks; an argument "Key=value" gets its value back
// in double quotes when the key takes a quoted value (Profile, Export0..2, SelectDir) or the
// value holds a blank, a quote or a backslash, unless the value is cleanly quoted already; any
// other argument holding one of those is quoted as a whole. Quotes and backslashes inside quotes
// are written as \" and \.
QString BuildCommandLine(const QStringList &arguments);
QString BuildCommandLine(int argc, char **argv);

// The record as "Name=value" lines (qbtool and the tests).
QString CommandLineOptionsText(const TCommandLineOptions &options);
