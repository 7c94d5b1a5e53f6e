/*
 * Exercises RunProcess, which starts a program described by a ProcessOptions and returns a
 * ProcessResult holding a status, an exit code or signal, and the captured standard output and
 * error. Most cases run a shell script through Sh, so each test controls exactly what the child
 * prints, how it ends and which processes it leaves behind. The cases cover exit codes kept apart
 * from output, argument passing, failures to start, a time limit that must end descendants too,
 * working folder, input, environment, streamed output, large pipes and death by signal.
 */
#include "platform/Process.h"

#include "support/TestEnv.h"

#include <QFile>

#include <gtest/gtest.h>

using platform::OutputMode;
using platform::ProcessOptions;
using platform::ProcessStatus;
using platform::RunProcess;

namespace {

// Runs the script as sh -c. Any arguments appended later come after the script, so the shell sees
// the first of them as $0 and the rest as "$@".
ProcessOptions Sh(const QString &script) {
    ProcessOptions o;
    o.program = QStringLiteral("sh");
    o.args = QStringList{QStringLiteral("-c"), script};
    return o;
}

} // namespace

TEST(Process, ExitCodesAndOutputsComeBackApart) {
    struct Case {
        const char *script;
        int code;
        const char *out;
        const char *err;
    } cases[] = {
        {"exit 7", 7, "", ""},
        {"exit 0", 0, "", ""},
        {"echo hello; echo oops >&2; exit 3", 3, "hello\n", "oops\n"},
        {"printf 'a b'", 0, "a b", ""},
    };
    // Standard output and standard error are compared separately for each case. The printf case
    // ends without a newline, so it also shows that nothing is added to or cut from the captured
    // bytes.
    for (const Case &c : cases) {
        const platform::ProcessResult r = RunProcess(Sh(QString::fromLatin1(c.script)));
        EXPECT_EQ(r.status, ProcessStatus::Exited) << c.script;
        EXPECT_EQ(r.exitCode, c.code) << c.script;
        EXPECT_EQ(r.stdOut, QByteArray(c.out)) << c.script;
        EXPECT_EQ(r.stdErr, QByteArray(c.err)) << c.script;
    }
}

TEST(Process, ArgumentsAreNeverReparsedByAShell) {
    // "argv0" fills $0 and is left out of "$@", so the expected text starts at "a b". The blank,
    // "$HOME", the quotes and the semicolon each come back as one literal argument, which only
    // holds if they reach sh as separate argv entries.
    ProcessOptions o = Sh(QStringLiteral("printf '%s|' \"$@\""));
    o.args << QStringLiteral("argv0") << QStringLiteral("a b") << QStringLiteral("$HOME")
           << QStringLiteral("'q'") << QStringLiteral("; rm -rf x");
    const platform::ProcessResult r = RunProcess(o);
    EXPECT_EQ(r.stdOut, QByteArray("a b|$HOME|'q'|; rm -rf x|"));
}

TEST(Process, StartFailuresHaveTheirOwnStatus) {
    qbtest::TempDir dir;
    qbtest::WriteFile(dir.file("plain.sh"), "#!/bin/sh\nexit 0\n");
    qbtest::WriteFile(dir.file("garbage"), "\x01\x02 not a program");
    // Owner read and execute make the file's content, not its permissions, the only thing that can
    // stop it from starting.
    QFile::setPermissions(dir.file("garbage"), QFile::ReadOwner | QFile::ExeOwner);
    struct Case {
        QString program;
        ProcessStatus status;
    } cases[] = {
        {dir.file("missing"), ProcessStatus::NotFound},
        {QStringLiteral("qb-no-such-program-anywhere"), ProcessStatus::NotFound},
        {dir.file("plain.sh"), ProcessStatus::NotExecutable},
        {dir.path(), ProcessStatus::NotExecutable},
        {dir.file("garbage"), ProcessStatus::NotExecutable},
    };
    // A missing path and an unknown bare name both give NotFound. A script, a folder and a file of
    // junk bytes all exist, yet each gives NotExecutable. Every case must also report a nonzero
    // error.
    for (const auto &c : cases) {
        ProcessOptions o;
        o.program = c.program;
        const platform::ProcessResult r = RunProcess(o);
        EXPECT_EQ(platform::ProcessStatusName(r.status), platform::ProcessStatusName(c.status))
            << c.program.toStdString();
        EXPECT_NE(r.error, 0u) << c.program.toStdString();
    }
}

TEST(Process, TimeLimitEndsTheWholeFamily) {
    qbtest::TempDir dir;
    const QString marker = dir.file("late");
    // The grandchild would write the marker after the limit if it survived the kill.
    ProcessOptions o = Sh(QStringLiteral("(sleep 0.6; touch '%1') & sleep 30").arg(marker));
    // The 150 ms limit ends sh long before the background subshell would touch the marker at 0.6
    // s.
    o.timeoutMs = 150;
    const platform::ProcessResult r = RunProcess(o);
    EXPECT_EQ(r.status, ProcessStatus::TimedOut);
    // The probe waits 1 s, which is past the 0.6 s at which a surviving grandchild would have
    // written the marker. test -e then exits with 1 when the file is absent.
    ProcessOptions probe = Sh(QStringLiteral("sleep 1; test -e '%1'").arg(marker));
    EXPECT_EQ(RunProcess(probe).exitCode, 1) << "a child outlived the time limit";
}

TEST(Process, WorkingFolderInputEnvironmentAndStreaming) {
    qbtest::TempDir dir;
    ProcessOptions o = Sh(QStringLiteral("pwd; cat; echo \"$QB_PROBE\"; echo e >&2"));
    o.workingDir = dir.path();
    o.input = "from stdin\n";
    o.environment << QStringLiteral("QB_PROBE=probe value");
    // In Stream mode, chunks reach onOutput as they arrive, each tagged as error output or not.
    // The final check shows they are not also gathered in stdOut.
    o.output = OutputMode::Stream;
    QByteArray out, err;
    o.onOutput = [&](const QByteArray &chunk, bool isError) { (isError ? err : out) += chunk; };
    const platform::ProcessResult r = RunProcess(o);
    EXPECT_TRUE(r.Succeeded());
    EXPECT_EQ(out, (dir.path() + QStringLiteral("\nfrom stdin\nprobe value\n")).toUtf8());
    EXPECT_EQ(err, QByteArray("e\n"));
    EXPECT_TRUE(r.stdOut.isEmpty());
}

TEST(Process, LargeOutputAndAnUnreadInputDoNotHang) {
    ProcessOptions o = Sh(QStringLiteral("head -c 3000000 /dev/zero"));
    // 4 << 20 is 4194304 bytes of input. Both this and the 3,000,000 bytes of output are far
    // larger than a pipe's buffer. RunProcess therefore has to drain output while feeding input,
    // and it must cope with a program that exits without reading its input.
    o.input = QByteArray(4 << 20, 'x'); // never read by the program
    const platform::ProcessResult r = RunProcess(o);
    EXPECT_EQ(r.status, ProcessStatus::Exited);
    EXPECT_EQ(r.stdOut.size(), 3000000);
}

TEST(Process, SignalledChildIsNotAnExitCode) {
    // $$ is the shell's own process id, so the shell is ended by SIGTERM, signal 15. The result
    // must report this as Signalled with that signal number, not as an exit code.
    const platform::ProcessResult r = RunProcess(Sh(QStringLiteral("kill -TERM $$")));
    EXPECT_EQ(r.status, ProcessStatus::Signalled);
    EXPECT_EQ(r.signal, 15);
}
