// The program as a whole process: started from build/bin with the test's sandboxed XDG folders,
// offscreen, its window and message boxes closing themselves through the test hook. Every run is
// killed at a time limit, so a hang fails the test instead of stalling it.
#include "../support/TestEnv.h"
#include "core/LogReader.h"
#include "platform/FileSystem.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Each wait below is bounded by this limit on its own, so a whole run can take up to two limits
// plus the kill's five-second grace before a test sees it fail.
constexpr int kRunLimitMs = 90000;

// The defaults stand when the program never starts: finished false and exit code -1, so a test's
// assertion on finished or on exit code 0 fails.
struct TRun {
    int exitCode = -1;
    bool finished = false;
    QString err;
};

// Starts from the test process's environment but removes the three hook variables, so a value left
// in the runner's environment cannot inject a failure, move the start file or fake a fresh
// install; tests that want a hook insert it again. The 200 ms auto-close ends the window without
// user input.
QProcessEnvironment BaseEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QB_TEST_AUTOCLOSE_MS", "200");
    env.remove("QB_TEST_FAIL_STEP");
    env.remove("QB_TEST_START_FILE_DIR");
    env.remove("QB_TEST_INSTALL_STAMP");
    return env;
}

// Standard error is read only after the process ends, so everything the program wrote there during
// the run is still buffered in the QProcess. A run that misses the limit is killed, given five
// seconds to end and reported as not finished.
TRun RunProgram(const QStringList &args, const QProcessEnvironment &env = BaseEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(qbtest::BuiltProgram("quellbrook_testhooks"), args);
    TRun run;
    if (!p.waitForStarted(kRunLimitMs)) return run;
    run.finished = p.waitForFinished(kRunLimitMs);
    if (!run.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    // A crash or the kill above gives -1, so an exit by signal can never pass as exit code 0.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// Built from this process's XDG_DATA_HOME, so it names the program's folder only for runs that
// inherit that variable; tests with data folders of their own build their paths from their own
// temporary folder.
QString WorkingFolder() {
    return qEnvironmentVariable("XDG_DATA_HOME") + "/Quellbrook";
}

// Reads the log left by the latest run that used the shared working folder. An unreadable log adds
// a non-fatal failure and gives an empty list, so the caller's own checks fail after it.
std::vector<TLogRecordText> ReadLog() {
    QByteArray bytes;
    QString error;
    if (!ReadLogBytes(WorkingFolder() + "/Logs.zip", bytes, error)) {
        ADD_FAILURE() << error.toStdString();
        return {};
    }
    return ParseLog(bytes).Records;
}

// Each marker must be found in the record of the one before it or a later one.
void ExpectInOrder(const std::vector<TLogRecordText> &records, const QStringList &markers) {
    // The index is not moved past a match, so the next marker may be found in the same record; for
    // example, the command-line parameters and the profile text may share one record.
    size_t at = 0;
    for (const QString &marker : markers) {
        while (at < records.size() && !records[at].Text.contains(marker)) ++at;
        // An ASSERT in a void helper returns from the helper only: the calling test goes on with
        // its later checks.
        ASSERT_LT(at, records.size()) << "missing or out of order: " << marker.toStdString();
    }
}

TEST(WholeProgram, RunShowsTheWindowAndLogsStartAndShutdownInOrder) {
    // Arguments are passed as name=value pairs; the log must echo them back as Profile="My scans"
    // AutoClose=yes.
    const TRun run = RunProgram({"Profile=My scans", "AutoClose=yes"});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("MainWindow: shown"));
    const auto records = ReadLog();
    ExpectInOrder(records, {"<Beginning of log> [LogLevel:2]",
                            "Fct:\"PrepareLogsStep1\"",
                            "Installed QBK packages",
                            "StartFile (/etc/qbk.ini)",
                            "Parameters (Command line)",
                            "Profile=\"My scans\" AutoClose=yes",
                            "Fct:\"PrepareWorkingDirectoryStep2\"",
                            "Fct:\"RegistryLoadStep1\"",
                            "Fct:\"PrepareLogsStep2\"",
                            "Fct:\"PrepareNetServStep1\"",
                            "Desc: ScaleFactor",
                            "Fct:\"InstallLibs\"",
                            "Fct:\"LoadRessources\"",
                            "Fct:\"PrepareLang\"",
                            "Fct:\"PrepareDBStep1\"",
                            "Fct:\"THttp\"",
                            "Fct:\"MFStartup\"",
                            "Force similarity",
                            "Fct:\"PrepareWorkingDirectoryStep3\"",
                            "Fct:\"CreateRootTeDirs\"",
                            "Fct:\"Init\"",
                            "Fct:\"PrepareLogsStep3\"",
                            "Desc: Computer",
                            "Begin/End Step (All steps finished)",
                            "Fct:\"RegistrySaveStep1\"",
                            "Main window closing",
                            "Desc: MFShutdown",
                            "Desc: Free THttp",
                            "Desc: MemLeak Dump",
                            "Desc: Free StringsBank",
                            "Desc: Free Logs",
                            "<End of log>"});
    ASSERT_FALSE(records.empty());
    // With no start file the log is scrambled by default; the start-file test below checks the
    // opposite.
    EXPECT_TRUE(records.front().Scrambled);
    // Every logged step has its begin and end record, and the begin records count 1, 2, 3, ...
    // on one counter (the packages and the interface strings among them).
    int expected = 1;
    for (const TLogRecordText &r : records) {
        // 17 is the length of "Desc: Begin Step ", so at + 17 is the first character after the
        // marker.
        const qsizetype at = r.Text.indexOf("Desc: Begin Step ");
        // Numbered records only: the location tree's own diagnostics name their step instead.
        if (at < 0 || !r.Text.at(at + 17).isDigit()) continue;
        // Takes the digits up to the first non-digit, e.g. 12 from "Desc: Begin Step 12 ...", and
        // requires the next number in sequence, so a skipped or repeated number fails.
        EXPECT_EQ(r.Text.mid(at + 17).section(QRegularExpression("\\D"), 0, 0).toInt(), expected)
            << r.Text.toStdString();
        ++expected;
    }
    // These two steps must each log exactly one begin and one end record: a step run twice or left
    // open fails.
    for (const char *step : {"InstallLibs", "PrepareLang"}) {
        int begins = 0, ends = 0;
        for (const TLogRecordText &r : records) {
            if (!r.Text.contains(QStringLiteral("Fct:\"%1\"").arg(step))) continue;
            // The bool from contains adds as 0 or 1.
            begins += r.Text.contains("Desc: Begin Step ");
            ends += r.Text.contains("Desc: End Step ");
        }
        EXPECT_EQ(begins, 1) << step;
        EXPECT_EQ(ends, 1) << step;
    }
}

TEST(WholeProgram, FirstStartMakesTheCacheTreeAndTheNextOneEmptiesTemp) {
    // Data folders of its own: the runs of other tests in this process leave theirs filled.
    qbtest::TempDir own;
    QProcessEnvironment env = BaseEnvironment();
    // Data, settings and cache folders of its own, so the folder count starts from nothing.
    for (const char *var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        env.insert(var, own.path() + '/' + var);
    const QString cache = own.path() + "/XDG_CACHE_HOME/Quellbrook";
    ASSERT_EQ(RunProgram({}, env).exitCode, 0);
    // The exact count is checked again after the second start, so that start must neither add nor
    // remove cache folders.
    EXPECT_EQ(qbtest::CountFolders(cache), 776);
    const QString temp = own.path() + "/XDG_DATA_HOME/Quellbrook/Temp";
    qbtest::WriteFile(temp + "/left.tmp", "left over");
    // The second start must delete the left-over file yet keep the Temp folder itself.
    ASSERT_EQ(RunProgram({}, env).exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(temp + "/left.tmp"));
    EXPECT_TRUE(QFileInfo(temp).isDir());
    EXPECT_EQ(qbtest::CountFolders(cache), 776);
}

TEST(WholeProgram, SecondStartShowsAlreadyRunningAndWritesNothing) {
    QProcessEnvironment firstEnv = BaseEnvironment();
    // The long auto-close keeps the first instance up while the second one runs; the test ends it
    // with a kill.
    firstEnv.insert("QB_TEST_AUTOCLOSE_MS", "60000");
    QProcess first;
    first.setProcessEnvironment(firstEnv);
    first.setReadChannel(QProcess::StandardError);
    first.start(qbtest::BuiltProgram("quellbrook_testhooks"), {});
    ASSERT_TRUE(first.waitForStarted(kRunLimitMs));
    QByteArray firstErr;
    // Reads standard error as it arrives and stops once the window is reported, or when a wait
    // times out or the process ends.
    while (!firstErr.contains("MainWindow: shown") && first.waitForReadyRead(kRunLimitMs))
        firstErr += first.readAllStandardError();
    ASSERT_TRUE(firstErr.contains("MainWindow: shown")) << firstErr.toStdString();

    // The second start shares the run-time folder (the lock) but has data folders of its own,
    // so anything it wrote would show.
    qbtest::TempDir own;
    QProcessEnvironment secondEnv = BaseEnvironment();
    // XDG_RUNTIME_DIR is not replaced, so both starts share the run-time folder that holds the
    // lock.
    for (const char *var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"})
        secondEnv.insert(var, own.path() + '/' + var);
    // The folders exist before the second start, so the emptiness checks at the end compare real,
    // empty folders with what that start left in them.
    for (const char *var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"})
        QDir().mkpath(own.path() + '/' + var);
    const TRun second = RunProgram({}, secondEnv);
    // The first instance is killed only after the second run has ended, so the lock is held for
    // the whole second run.
    first.kill();
    first.waitForFinished(5000);
    ASSERT_TRUE(second.finished);
    // A refused second start still exits with 0; only the warning dialog text tells it apart.
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(second.err.contains("Dialog[Warning]: QBK has already started.\r\n\r\nOnly one "
                                    "instance at a time can be executed."))
        << second.err.toStdString();
    EXPECT_FALSE(second.err.contains("MainWindow: shown"));
    for (const char *var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"})
        EXPECT_TRUE(QDir(own.path() + '/' + var).isEmpty()) << var;
}

TEST(WholeProgram, UninstallEndsWithoutWindowAndRemovesTheMediaLibraries) {
    // A stale media library placed where the program keeps its extra libraries; uninstall must
    // remove the whole folder.
    const QString extra = WorkingFolder() + "/Exe/13.003/Extra/x32/w7+";
    qbtest::WriteFile(extra + "/libavcodec.so", "old");
    const TRun run = RunProgram({"Uninstall=yes"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("MainWindow: shown"));
    EXPECT_FALSE(QFileInfo::exists(extra));
    const auto records = ReadLog();
    // Uninstall runs the early steps through THttp and then ends the log; the records checked
    // below must never name the later steps.
    ExpectInOrder(records, {"Fct:\"RegistryLoadStep1\"", "Fct:\"PrepareLang\"",
                            "Fct:\"PrepareDBStep1\"", "Fct:\"THttp\"", "<End of log>"});
    for (const TLogRecordText &r : records) {
        EXPECT_FALSE(r.Text.contains("Fct:\"PrepareLogsStep2\"") ||
                     r.Text.contains("Fct:\"MFStartup\"") ||
                     r.Text.contains("Fct:\"LoadRessources\""))
            << r.Text.toStdString();
    }
}

TEST(WholeProgram, InjectedStepFailuresShowTheErrorTextAndExitOne) {
    struct Case {
        const char *failStep;
        int exitCode;
        const char *dialog; // empty: no dialog at all
        const char *logged; // in the log of that run (empty: not asked)
    };
    // The value names the step to fail; a suffix after the colon picks another kind of failure.
    // Step 6 is checked by its dialog only, step 22 gives the unexpected-error text, and 16:refuse
    // ends with exit 0, no error dialog and no window.
    const Case cases[] = {
        {"6", 1, "Dialog[Error]: An error occurred.\r\n\r\n\"Injected failure in step 6\"", ""},
        {"14", 1, "Dialog[Error]: An error occurred.\r\n\r\n\"Injected failure in step 14\"",
         "Injected failure in step 14"},
        {"22", 1,
         "Dialog[Error]: An unexpected error occurred during program execution.\r\n\r\n\"Injected "
         "failure in step 22\"",
         "Injected failure in step 22"},
        {"9:generic", 1, "Dialog[Error]: An error occurred.\r\n\r\n\"Generic exception ...!\"",
         "Generic exception ...!"},
        {"16:refuse", 0, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failStep);
        QProcessEnvironment env = BaseEnvironment();
        env.insert("QB_TEST_FAIL_STEP", c.failStep);
        const TRun run = RunProgram({}, env);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("MainWindow: shown"));
        // An empty dialog text means that run must show no error dialog at all.
        if (*c.dialog)
            EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.dialog))) << run.err.toStdString();
        else
            EXPECT_FALSE(run.err.contains("Dialog[Error]")) << run.err.toStdString();
        if (*c.logged) {
            bool logged = false;
            // The text must appear in a record at Error level; the same text at another level does
            // not count.
            for (const TLogRecordText &r : ReadLog())
                logged = logged || (r.Level == QStringLiteral("Error") &&
                                    r.Text.contains(QString::fromUtf8(c.logged)));
            EXPECT_TRUE(logged);
        }
    }
}

TEST(WholeProgram, FreshInstallWipesOnlyThisUsersDataOnce) {
    qbtest::TempDir install;
    // The stamp file is empty; its presence is what the program is pointed at through
    // QB_TEST_INSTALL_STAMP.
    qbtest::WriteFile(install.file("quellbrook.installed"), "");
    qbtest::WriteFile(WorkingFolder() + "/DB/old.tbl", "old data");
    // A sibling folder of another program under the same data home must survive the wipe.
    const QString neighbour = qEnvironmentVariable("XDG_DATA_HOME") + "/OtherProgram/keep.txt";
    qbtest::WriteFile(neighbour, "keep");
    QProcessEnvironment env = BaseEnvironment();
    env.insert("QB_TEST_INSTALL_STAMP", install.file("quellbrook.installed"));
    ASSERT_EQ(RunProgram({}, env).exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(WorkingFolder() + "/DB/old.tbl"));
    EXPECT_TRUE(QFileInfo::exists(neighbour));
    // Reads the log afresh on each call, so it answers for the latest run, from the first record
    // that names PrepareLogsStep1.
    auto firstRecordSays = [](const char *text) {
        for (const TLogRecordText &r : ReadLog())
            if (r.Text.contains("Fct:\"PrepareLogsStep1\""))
                return r.Text.contains(QString::fromUtf8(text));
        return false;
    };
    EXPECT_TRUE(firstRecordSays("Fresh Install Detected\t= true."));
    // The settings saved at exit remember the stamp: the next start is a normal one.
    qbtest::WriteFile(WorkingFolder() + "/DB/new.tbl", "new data");
    ASSERT_EQ(RunProgram({}, env).exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(WorkingFolder() + "/DB/new.tbl"));
    EXPECT_TRUE(firstRecordSays("Fresh Install Detected\t= false"));
}

TEST(WholeProgram, StartFileSwitchesThePlainLogAndItsLevel) {
    qbtest::TempDir etc;
    // The section name is printed by qbtool, which reads it exactly as the program does.
    QProcess tool;
    tool.start(qbtest::BuiltProgram("qbtool"), {"folders"});
    ASSERT_TRUE(tool.waitForFinished(kRunLimitMs));
    QString section;
    // "StartFileSection=" is 17 characters long, so mid(17) keeps only the section name; the last
    // such line wins.
    for (const QString &line : QString::fromUtf8(tool.readAllStandardOutput()).split('\n'))
        if (line.startsWith("StartFileSection=")) section = line.mid(17);
    ASSERT_EQ(section.size(), 6);
    // Two numbered keys in that section, with CRLF line ends; the run must then log unscrambled,
    // at level 3, and record the 3960 key.
    qbtest::WriteFile(etc.file("qbk.ini"),
                      ("[" + section + "]\r\n3960=1\r\n3483=3\r\n").toLatin1());
    QProcessEnvironment env = BaseEnvironment();
    env.insert("QB_TEST_START_FILE_DIR", etc.path());
    ASSERT_EQ(RunProgram({}, env).exitCode, 0);
    const auto records = ReadLog();
    ASSERT_FALSE(records.empty());
    EXPECT_FALSE(records.front().Scrambled);
    EXPECT_TRUE(records.front().Text.contains("[LogLevel:3]"));
    ExpectInOrder(records, {"StartFile (" + etc.file("qbk.ini") + ")", "LogNoCrypt (3960)=1"});
}

} // namespace

namespace {

// A termination request (session end, kill) closes the window the ordinary way: exit 0 and a
// complete, archived log.
TEST(WholeProgram, TerminationRequestClosesTheWindowCleanly) {
    QProcessEnvironment env = BaseEnvironment();
    env.insert("QB_TEST_AUTOCLOSE_MS", "60000");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setReadChannel(QProcess::StandardError);
    p.start(qbtest::BuiltProgram("quellbrook_testhooks"), {});
    ASSERT_TRUE(p.waitForStarted(kRunLimitMs));
    QByteArray err;
    while (!err.contains("MainWindow: shown") && p.waitForReadyRead(kRunLimitMs))
        err += p.readAllStandardError();
    ASSERT_TRUE(err.contains("MainWindow: shown")) << err.toStdString();
    // QProcess::terminate sends SIGTERM on Unix; the program must then close its window itself and
    // exit normally.
    p.terminate();
    const bool finished = p.waitForFinished(kRunLimitMs);
    // The kill only keeps a hang from outliving the test; the assertion below still fails it.
    if (!finished) p.kill();
    ASSERT_TRUE(finished);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    const auto records = ReadLog();
    ExpectInOrder(records, {"Main window closing", "Desc: Free Logs", "<End of log>"});
}

} // namespace

namespace {

TEST(WholeProgram, WorkingFolderThatCannotBeMadeIsShownAndStopsWithoutLog) {
    qbtest::TempDir dir;
    qbtest::WriteFile(dir.file("afile"), "a file where a folder should be");
    QProcessEnvironment env = BaseEnvironment();
    // A regular file sits where a parent folder is needed, so the working folder can never be
    // created.
    env.insert("XDG_DATA_HOME", dir.file("afile/data"));
    // A settings folder of its own: an earlier run in this process made the shared one.
    env.insert("XDG_CONFIG_HOME", dir.file("config"));
    const TRun run = RunProgram({}, env);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    // The dialog must name the folder it wanted, Error=3 and the deepest path that exists, which
    // is the temporary folder itself.
    EXPECT_TRUE(run.err.contains(
        "Dialog[Error]: The folder \"" + dir.file("afile/data/Quellbrook") +
        "\" cannot be created.\r\nError=3\r\n\r\nDeeper existing path: \"" + dir.path() + "\""))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("MainWindow: shown"));
    // The program stops before any settings are written.
    EXPECT_FALSE(QFileInfo::exists(dir.file("config/Quellbrook")));
}

} // namespace

// The test hooks live in the test build of the program only: the program a user runs holds none
// of their variable names, so no environment can switch on a failure, a wipe or a start file
// from another folder.
TEST(WholeProgram, ProgramHoldsNoTestHook) {
    const QByteArray program = qbtest::ReadFile(qbtest::BuiltProgram("quellbrook"));
    // A floor on the size keeps an empty or unreadable file from passing the search below.
    ASSERT_GT(program.size(), 10000);
    EXPECT_EQ(program.indexOf("QB_TEST_"), -1);
    // The test build must hold the prefix, which shows that the search finds it where it exists.
    EXPECT_NE(qbtest::ReadFile(qbtest::BuiltProgram("quellbrook_testhooks")).indexOf("QB_TEST_"),
              -1);
}
