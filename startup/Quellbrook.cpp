#include "startup/Quellbrook.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "core/MemLeak.h"
#include "core/StringsBank.h"
#include "platform/FileTime.h"
#include "settings/StartupStep.h"
#include "startup/Http.h"
#include "startup/CommandLine.h"
#include "startup/InitExe.h"
#include "startup/Lang.h"
#include "startup/StartupMessages.h"

#include <chrono>

TStartupState *gStartupState = nullptr;
THttp *gHttp = nullptr;
float ScreenScaleFactor = 1.0f;

TStartupState::TStartupState() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    StartTime = platform::FileTimeFromUnix(ns / 1000000000, uint32_t(ns % 1000000000));
}

QString UnexpectedErrorText(const QString &message) {
    QString head;
    if (gLangResources.load()) head = GetLangString(10110);
    if (head.isEmpty())
        head = gLangResources.load()
                   ? QStringLiteral("An unexpected error occurred during program execution.")
                   : QStringLiteral("An error occurred.");
    return head + QStringLiteral("\r\n\r\n\"") + message + u'"';
}

void ShowUnexpectedError(const QString &message) {
    ShowStartupMessage(eStartupMessageKind::Error, UnexpectedErrorText(message));
}

void ShutdownCleanup(TStartupState *state) {
    const QString file = QStringLiteral("InitExe");
    const QString method = QStringLiteral("ShutdownCleanup");
    auto record = [&](int32_t line, const char *what) {
        if (gLogs) gLogs->Log(file, line, method, QLatin1String(what), llInit);
    };
    TStartupHooks &hooks = StartupHooks();
    // 1. Media readers.
    record(__LINE__, "MFShutdown");
    if (hooks.MediaShutdown) hooks.MediaShutdown();
    // 2. HTTP client.
    record(__LINE__, "Free THttp");
    delete gHttp;
    gHttp = nullptr;
    // 3. Allocation report (its text is not used; the log gets it as a Debug record).
    record(__LINE__, "MemLeak Dump");
    if (gMemLeak) {
        QString report;
        gMemLeak->Dump(report, true);
    }
    // 4. String pool.
    record(__LINE__, "Free StringsBank");
    delete gStringsBank;
    gStringsBank = nullptr;
    // 5. The log: its end record, then Logs.zip; later log calls do nothing.
    record(__LINE__, "Free Logs");
    // The log takes itself out of gLogs and waits for calls still inside it before it closes.
    delete static_cast<TLogs *>(gLogs);
    // 6. Network servers (waits for their threads).
    if (hooks.FreeNetworkServers) hooks.FreeNetworkServers();
    // 7. Single-instance marker: released, the file stays open until the process ends.
    if (state && state->Mutex) state->Mutex->Release();
    // 8. Allocation counters.
    delete gMemLeak;
    gMemLeak = nullptr;
}

void ShutdownCleanupThunk() {
    ShutdownCleanup(gStartupState);
    delete gStartupState;
    gStartupState = nullptr;
}

int RunProcessEntry(const QString &commandLine, const std::function<void()> &runMainWindow) {
    gStartupState = new TStartupState();
    const QString file = QStringLiteral("Quellbrook");
    const QString method = QStringLiteral("wWinMain");
    bool windowReached = false;
    try {
        if (!InitExe(*gStartupState, commandLine)) {
            // A stop, or the end of an uninstall: nothing more is shown and the exit code is 0,
            // except for a run without a person, whose caller learns that nothing was done.
            if (IsUnattendedRun() && CommandLineOptions.UnattendedExit == 0)
                FailUnattendedRun(ueCannotStart, GetLangString(19604));
            // The services made so far are closed, so a log that exists is complete.
            if (gLogs) ShutdownCleanup(gStartupState);
            return CommandLineOptions.UnattendedExit;
        }
        windowReached = true;
        runMainWindow();
        return 0;
    } catch (const ExceptionEx &e) {
        if (gLogs) gLogs->LogExceptionEx(e);
        ShowUnexpectedError(e.Description);
    } catch (const std::exception &e) {
        if (gLogs)
            gLogs->LogException(file, __LINE__, method, e, llError,
                                QString::fromLocal8Bit(e.what()));
        ShowUnexpectedError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        if (gLogs)
            gLogs->Log(file, __LINE__, method, QStringLiteral("Generic exception ...!"), llError);
        ShowUnexpectedError(QStringLiteral("Generic exception ...!"));
    }
    // A run without a person whose start failed (a read-only data folder, a damaged database)
    // tells its caller that the program could not start; later failures are unexpected errors.
    const bool startFailed = !windowReached && IsUnattendedRun();
    if (startFailed) FailUnattendedRun(ueCannotStart, GetLangString(19604));
    // The log is closed and archived after the message, so the failure's record is kept.
    if (gLogs) {
        try {
            ShutdownCleanup(gStartupState);
        } catch (...) {
        }
    }
    return startFailed ? CommandLineOptions.UnattendedExit : 1;
}
