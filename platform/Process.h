// Running helper programs (7zz, sh, openers): posix_spawn with an argument vector, never a shell
// string, with an optional working folder and time limit; standard output and error are
// captured, streamed to a callback, passed through or discarded. A program that cannot start
// gives its own status, apart from any exit code.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace platform {

enum class ProcessStatus {
    Exited,        // ran and ended; exitCode holds its code
    Signalled,     // ended by a signal; signal holds it
    TimedOut,      // killed (with its process group) when the time limit passed
    NotFound,      // no such program (a path, or a name not found on PATH)
    NotExecutable, // found but cannot be run (no execute permission, not a program, a folder)
    StartFailed,   // any other failure to start (fork, pipes, working folder)
};

enum class OutputMode {
    Discard, // to /dev/null
    Inherit, // the caller's own stdout/stderr
    Capture, // into ProcessResult::stdOut / stdErr
    Stream,  // chunks handed to ProcessOptions::onOutput as they arrive
};

struct ProcessOptions {
    QString program;    // a path, or a bare name looked up on PATH
    QStringList args;   // argv[1..]; argv[0] is the program as given
    QString workingDir; // empty: the caller's current folder
    int timeoutMs = -1; // < 0: no limit
    OutputMode output = OutputMode::Capture;
    // Stream mode: called on the waiting thread for each chunk; isError for standard error.
    std::function<void(const QByteArray &chunk, bool isError)> onOutput;
    // Fed to the program's standard input, which is then closed; empty: /dev/null.
    QByteArray input;
    // Extra "NAME=value" entries added to (or replacing in) the inherited environment.
    QStringList environment;
};

struct ProcessResult {
    ProcessStatus status = ProcessStatus::StartFailed;
    int exitCode = -1;  // Exited only
    int signal = 0;     // Signalled, or the signal used for TimedOut
    uint32_t error = 0; // Windows code of a start failure (2, 5, 193, ...)
    QByteArray stdOut;  // Capture only
    QByteArray stdErr;  // Capture only
    bool Succeeded() const { return status == ProcessStatus::Exited && exitCode == 0; }
};

// Starts the program and waits for its end (or its time limit).
ProcessResult RunProcess(const ProcessOptions &options);

// Starts the program without waiting; output is discarded and the child is reaped in the
// background. Returns Exited with exitCode 0 when it started, else the start failure.
ProcessResult StartProcessDetached(const ProcessOptions &options);

// Looks up a program as RunProcess does: the path itself when it holds '/', else the first
// executable match on PATH. status is NotFound, NotExecutable or Exited (found; path filled).
ProcessStatus ResolveProgram(const QString &program, QString *path);

QString ProcessStatusName(ProcessStatus status);

} // namespace platform
