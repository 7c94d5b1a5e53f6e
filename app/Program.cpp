// Process entry of the program: the application object, the start-up sequence, the main window
// and its event loop, the settings save, and the shut-down through the main window's destructor.
#include "Program.h"

#include "ProgramDialogs.h"

#include "core/Logs.h"
#include "database/DBLiteDatabase.h"
#include "media/decode/MediaStartup.h"
#include "media/pools/SimilarScan.h"
#include "platform/Registry.h"
#include "platform/TempJournal.h"
#include "platform/TermSignal.h"
#include "settings/GlobalSettings.h"
#include "sources/ZipArchiveAccess.h"
#include "startup/CommandLine.h"
#include "startup/Folders.h"
#include "startup/InitExe.h"
#include "startup/Lang.h"
#include "startup/Quellbrook.h"
#include "startup/StartupMessages.h"
#include "mainwindow/Main.h"
#include "mainwindow/ScanConfig.h"
#include "results/BatchRename.h"
#include "results/FileJob.h"
#include "results/KilledRuns.h"
#include "results/ResultGrid.h"
#include "results/ResultTabHandlers.h"
#include "mainwindow/Activation.h"
#include "mainwindow/ConfigChecks.h"
#include "mainwindow/CrashRecovery.h"
#include "mainwindow/Profiles.h"
#include "mainwindow/MainParams.h"
#include "mainwindow/MainTips.h"
#include "ui/ImageData.h"
#include "ui/UiTexts.h"
#include "ui/VisibleText.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

#include <cstdio>

void InstallProgramHooks() {
    // The signature database lives above the start-up library; its step is reached by hook.
    StartupHooks().PrepareDBStep1 = PrepareDBStep1;
    StartupHooks().ReleaseDB = ReleaseDB;
    // Scans read archive members through the 7zz access of the scan-location sources, and
    // similar-content scans run the image, video and audio pools of the media library.
    InstallZipArchiveAccess();
    nsScan::InstallMediaPools();
    // FFmpeg, libheif and the platform audio reader are loaded and started by the start-up.
    InstallMediaStartupHooks();
    // The scan page: its modes, rows, checks and the Start button.
    InstallScanConfigHooks();
    // Every result tab shows its groups in the results grid.
    InstallResultGrid();
    // ... beside its summary panel, with its show buttons, zoom bar and end-of-scan automation.
    InstallResultTabHandlers();
    // The main window's parameters are restored at its creation and saved when it closes.
    InstallParamsHooks();
    InstallTipHooks();
    SetStartupMessageHandler([](eStartupMessageKind kind, const QString &text) {
        ShowStartupMessageBox(int(kind), text);
    });
    // The widget library does not see the language tables; the program hands them over.
    SetUiTextLookup([](int id, const QString &) { return GetLangString(id); });
    // Scan profiles: the start-up step and the menu's profile list.
    profiles::InstallProfileHooks();
    // Crash recovery at the window's creation, and the reports of crashed analysis threads.
    crashrecovery::InstallCrashRecoveryHooks();
    // The first activation's new-version check and install statistics.
    activation::InstallActivationHooks();
    // Configuration issues and the release warnings.
    configchecks::InstallConfigCheckHooks();
}

int RunQuellbrook(int argc, char **argv) {
    // The command line as typed, before the application object takes its own options out.
    const QString commandLine = BuildCommandLine(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quellbrook"));
    InstallProgramHooks();
    // A termination request closes the main window as the user would; one that comes before the
    // window exists closes the start-up's message box that waits for the user (no further one is
    // shown) and the window as soon as it is shown.
    QPointer<QWidget> mainWindow;
    bool closeRequested = false;
    const auto endRun = [&] {
        closeRequested = true;
        // Boxes that wait for an answer go first (as if cancelled): each holds the program in
        // its own event loop, before the window exists and over it alike.
        for (int open = 0; open < 8; ++open) {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) break;
            box->reject();
        }
        if (mainWindow) QMetaObject::invokeMethod(mainWindow, &QWidget::close, Qt::QueuedConnection);
    };
    platform::QuitOnTerminationSignals(endRun);
    // A UI thread that never comes back to its event loop does not see the request: the
    // watchdog ends the process, and the log says so first.
    platform::OnForcedEnd([](int signal, int waitedSeconds) {
        if (!gLogs) return;
        gLogs->Log(QStringLiteral("Quellbrook"), __LINE__, QStringLiteral("ForcedEnd"),
                   QStringLiteral("Ended by signal %1: the program did not close by itself "
                                  "within %2 seconds of it")
                       .arg(signal)
                       .arg(waitedSeconds),
                   llError);
        gLogs->Flush();
    });
    // Another process that keeps the settings locked: a run without a person says so at once
    // (from the thread that gave up) and ends as a termination request would end it.
    platform::OnSettingsLockGivenUp([&endRun](const QString &path, int waitedMs) {
        if (!IsUnattendedRun()) return;
        const QString seconds = QString::number(waitedMs / 1000);
        QString why = GetLangStringArgs(19629, path, seconds);
        if (why.isEmpty()) // before the language tables are loaded
            why = QStringLiteral("The settings file \"%1\" is locked by another process, which "
                                 "did not release it within %2 seconds.")
                      .arg(path, seconds);
        FailUnattendedRun(ueCannotStart, why);
        QMetaObject::invokeMethod(qApp, endRun, Qt::QueuedConnection);
    });
    const int exitCode = RunProcessEntry(commandLine, [&] {
        // What a run that was killed left half done in the user's folders is put right; then
        // this run records its own.
        PutRightKilledRunsAndJournal(GetWorkingFolder());
        // The shared pictures exist before the main window, which takes its images from them.
        dmContainer = std::make_unique<TdmContainer>();
        auto *window = new TfMain();
        mainWindow = window;
        window->show();
        ArmMainWindowForTests(window);
        if (closeRequested)
            QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
        QApplication::exec();
        // The settings are written before the services go down with the window. A run without
        // a person says when they could not be (its work is done all the same).
        uint32_t saveCode = 0;
        QString saveFailure;
        if (!RegistrySaveStep1(&saveCode, &saveFailure) && IsUnattendedRun())
            TellUnattendedCaller(GetLangStringArgs(
                19726, VisibleName(platform::TRegistryStore::DefaultFilePath()),
                saveCode != 0 ? SystemErrorReason(saveCode) : saveFailure));
        if (gLogs)
            gLogs->Log(QStringLiteral("Main"), __LINE__, QStringLiteral("~TfMain"),
                       QStringLiteral("Main window closing"), llInit);
        delete window;
        // The program-wide services end in the window's order: the signature database and the
        // language strings, then the rest of the start-up's objects.
        if (StartupHooks().ReleaseDB) StartupHooks().ReleaseDB();
        FreeLang();
        ShutdownCleanupThunk();
        dmContainer.reset();
        platform::CloseTempJournal();
    });
    platform::OnSettingsLockGivenUp(nullptr);
    platform::OnForcedEnd(nullptr);
    // An unattended run that could not do its work says so to its caller.
    if (exitCode == 0 && CommandLineOptions.UnattendedExit != 0)
        return CommandLineOptions.UnattendedExit;
    // Ended from outside before its work was done: as a shell reports a signal (a file job
    // stopped after its file in hand, and the steps after it were not run).
    if (exitCode == 0 && IsUnattendedRun() && platform::TerminationRequested() &&
        !CommandLineOptions.AutomationDone) {
        std::fprintf(stderr, "quellbrook: ended by signal %d before its work was done\n",
                     platform::TerminationSignal());
        return 128 + platform::TerminationSignal();
    }
    // Its export or file job failed, or its scan left out a folder.
    if (exitCode == 0 && CommandLineOptions.AutomationFailed) return ueStepFailed;
    if (exitCode == 0 && CommandLineOptions.ScanIncomplete) return ueIncomplete;
    return exitCode;
}
