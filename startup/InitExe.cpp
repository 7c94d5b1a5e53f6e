#include "startup/InitExe.h"

#include "core/DeleteUtils.h"
#include "core/ExceptionEx.h"
#include "core/FileUtils.h"
#include "core/Logs.h"
#include "core/MemLeak.h"
#include "core/ProgramName.h"
#include "core/StringsBank.h"
#include "core/SysFunctions.h"
#include "platform/FileSystem.h"
#include "platform/FileTime.h"
#include "platform/Registry.h"
#include "settings/GlobalSettings.h"
#include "settings/RegistryRoot.h"
#include "settings/SettingsRules.h"
#include "settings/Sregistry.h"
#include "settings/StartupStep.h"
#include "startup/CommandLine.h"
#include "startup/Folders.h"
#include "startup/Http.h"
#include "startup/Lang.h"
#include "startup/Packages.h"
#include "startup/StartFile.h"
#include "startup/StartupMessages.h"
#include "startup/SysInfo.h"
#include "startup/WebLinks.h"
#include "startup/WorkingFolders.h"

#include <QMutex>
#include <QMutexLocker>

#include <chrono>

namespace {

const QString kInitExe = QStringLiteral("InitExe");

void LogInit(int32_t line, const QString &method, const QString &description,
             const QString &dump = QString()) {
    if (gLogs) gLogs->Log(kInitExe, line, method, description, llInit, dump);
}

// A step whose subsystem is reached through a hook: Begin/End records around it, nothing else
// when the hook is empty.
template <typename Fn>
void LoggedStep(int32_t line, const char *method, Fn &&fn) {
    const QString name = QLatin1String(method);
    LogStepBegin(kInitExe, line, name);
    fn();
    LogStepEnd(kInitExe, line, name);
}

// Failure injection of the whole-process tests (see InitExe.h).
QMutex gFailStepMutex;
QString gFailStep;

bool TestHookRefuses(int step) {
    QString failText;
    {
        QMutexLocker lock(&gFailStepMutex);
        failText = gFailStep;
    }
    if (failText.isEmpty()) return false;
    const QStringList parts = failText.split(u':');
    if (parts.value(0).toInt() != step) return false;
    const QString mode = parts.value(1, QStringLiteral("throw"));
    if (mode == QStringLiteral("refuse")) return true;
    if (mode == QStringLiteral("generic")) throw step;
    throw ExceptionEx(kInitExe, __LINE__, QStringLiteral("InitExe"),
                      QStringLiteral("Injected failure in step %1").arg(step), llError);
}

uint32_t NowUnixSeconds() {
    return uint32_t(std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count());
}

TShowMessage ShowMessageAdapter() {
    return [](int kind, const QString &text) {
        ShowStartupMessage(kind == 1 ? eStartupMessageKind::Error : eStartupMessageKind::Warning,
                           text);
    };
}

TPackageFolders PackageFolders() {
    TPackageFolders folders;
    folders.InstallFolder = GetInstallFolder();
    folders.WorkingFolder = GetWorkingFolder();
    folders.TempFolder = GetTempFolder();
    folders.SevenZip = Get7zExePath();
    return folders;
}

// The settings PrepareLang reads and may change, and back.
void RunPrepareLang() {
    TLangSettings lang;
    lang.LangDll = GlobalSettings.Misc.LangDll.Get();
    lang.LangSource_F = GlobalSettings.Misc.LangSource_F.load();
    lang.DbgCode = GlobalSettings.DbgCode.load();
    PrepareLang(lang, GetLangFolder(GetWorkingFolder()), ShowMessageAdapter());
    GlobalSettings.Misc.LangDll = lang.LangDll;
    GlobalSettings.Misc.LangSource_F = lang.LangSource_F;
}

} // namespace

void SetFailStepForTests(const QString &text) {
    QMutexLocker lock(&gFailStepMutex);
    gFailStep = text;
}

TStartupHooks &StartupHooks() {
    static TStartupHooks hooks;
    return hooks;
}

QString SingleInstanceLockPath() {
    // The mutex "Global\EDBSO6484704854" + "RELEASE"; the lock lives in the user's run-time
    // folder, else in the settings folder (private to the user, and kept by a fresh install's
    // clean-up, which empties the working folder while the lock is held).
    const QString settings = platform::TRegistryStore::DefaultFilePath();
    return platform::InstanceLock::PathForName(
        QStringLiteral("EDBSO6484704854") + QStringLiteral("RELEASE"),
        settings.left(qMax<qsizetype>(1, settings.lastIndexOf(u'/'))));
}

bool CheckSingleInstance(TStartupState &state) {
    auto lock = std::make_unique<platform::InstanceLock>();
    const uint32_t code = lock->Acquire(SingleInstanceLockPath());
    // Only a lock held by another process is another instance; a file that cannot be used
    // (planted, of another kind) does not stop the start.
    if (code == 183) {
        state.Mutex.reset();
        if (IsUnattendedRun())
            FailUnattendedRun(ueAnotherInstance, GetAlreadyRunningText());
        else
            ShowStartupMessage(eStartupMessageKind::Warning, GetAlreadyRunningText());
        return true;
    }
    // Any other failure: this start goes on as the only instance, without a marker.
    if (code == 0)
        state.Mutex = std::move(lock);
    else
        state.Mutex.reset();
    return false;
}

void PrepareLogsStep1() {
    TLogsFacts facts;
    facts.VersionText = [] {
        QString text;
        return GetAppVersionString(text, 1, true, QStringLiteral(" "), 1, true);
    };
    facts.ProcessStartTime = [] {
        if (gStartupState) return gStartupState->StartTime;
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        return platform::FileTimeFromUnix(
            std::chrono::duration_cast<std::chrono::seconds>(now).count());
    };
    facts.MemoryStatusText = [] { return GetMemoryStatusText(); };
    TLogs::SetFacts(facts);

    const QString applicationInfo =
        BuildApplicationInfo(program_name::DecodePart(program_name::kFirstPart), IsFreshInstall);
    const QString computerInfo = BuildComputerInfo();
    TDiagnosticFolders folders;
    folders.InstallDir = GetInstallFolder();
    folders.WorkingDir = GetWorkingFolder();
    folders.AvcodecDir = GetExtraLibFolder();
    folders.RegistryKey = GetRegistryRoot();
    folders.CacheDir = GetCacheFolder();
    folders.ThemesDir = GetThemesFolder();
    folders.ProfileDir = GetUserProfileFolder();
    const QString mainDirectories = BuildMainDirectories(folders);

    const int32_t level = StartFile.LogLevel == -1 ? 2 : StartFile.LogLevel;
    gLogs = new TLogs(level, !StartFile.LogNoCrypt, GetWorkingFolder());
    gLogs->Log(kInitExe, __LINE__, QStringLiteral("PrepareLogsStep1"),
               QStringLiteral("End Step %1").arg(StartupStepCounter.load()), llInit,
               BuildStartupDiagnostics(applicationInfo, computerInfo, mainDirectories));
}

void PrepareLogsStep2() {
    const QString name = GlobalSettings.Misc.Theme.Get();
    const QString folder = GetThemesFolder();
    QStringList files;
    if (!name.isEmpty())
        ListDirContent(folder + u'/' + name, &files, nullptr, -1, QStringLiteral("*.*"));
    QString listing;
    for (const QString &file : files)
        listing += QChar(0x2026) + file.mid(folder.size() + 1) + QStringLiteral("\r\n");
    LogInit(__LINE__, QStringLiteral("PrepareLogsStep2"),
            QStringLiteral("End Step %1").arg(StartupStepCounter.load()),
            QStringLiteral("Current theme: ") + name + QStringLiteral("\r\nThemes dir: ") + folder +
                QStringLiteral("\r\n") + listing);
}

void PrepareNetServStep1() {
    LoggedStep(__LINE__, "PrepareNetServStep1", [] {
        // The record the network-servers object is made from; the object itself belongs to the
        // scan locations and is made through their hook once they exist.
        struct {
            int32_t NumThMin, NumThMax, Port, TimeoutMin, TimeoutMax, CMin, CMax;
            bool Enabled;
        } record{GlobalSettings.NumThMin.load(),   GlobalSettings.NumThMax.load(),
                 GlobalSettings.Port.load(),       GlobalSettings.TimeoutMin.load(),
                 GlobalSettings.TimeoutMax.load(), GlobalSettings.CMin.load(),
                 GlobalSettings.CMax.load(),       true};
        (void)record;
    });
}

void ApplyCacheCleaningSchedule(TStartupState &state, uint32_t now) {
    // The settings' own rule (which also turns a negative day count into the default).
    const TCacheCleanup plan =
        CacheCleanupSchedule(uint32_t(GlobalSettings.NextCheckDeleteCacheTooOld.load()), now,
                             GlobalSettings.DeleteCacheTooOldDays.load());
    state.CacheCleanDays = plan.DaysHandedOn;
    GlobalSettings.NextCheckDeleteCacheTooOld = int32_t(plan.NextCheck);
}

bool InitExe(TStartupState &state, const QString &commandLine) {
    const QString method = QStringLiteral("InitExe");
    TStartupHooks &hooks = StartupHooks();
    // 1. Allocation counters.
    if (TestHookRefuses(1)) return false;
    if (!gMemLeak) gMemLeak = new TMemLeak();
    // 2. Command line.
    if (TestHookRefuses(2)) return false;
    ParseCommandLine(commandLine);
    const bool uninstall = CommandLineOptions.Uninstall;
    // 3. One instance only.
    if (TestHookRefuses(3) || CheckSingleInstance(state)) return false;
    // 4. Fresh installation: this user's working folder, media libraries and settings go.
    if (TestHookRefuses(4)) return false;
    if (!uninstall) {
        DetectFreshInstall();
        if (IsFreshInstall) {
            const QString w = GetWorkingFolder();
            if (platform::IsExistingDir(w)) {
                const uint32_t error = DeleteDir(w, false);
                if (error != 0) {
                    ShowStartupMessage(
                        eStartupMessageKind::Plain,
                        QStringLiteral("Error deleting folder: ") + w +
                            QStringLiteral("\r\nError=0x") +
                            QStringLiteral("%1").arg(error, 8, 16, QLatin1Char('0')).toUpper());
                    return false;
                }
            }
            if (platform::IsExistingDir(GetExtraLibFolder())) DeleteDir(GetExtraLibFolder(), false);
            DeleteRegistryRoot();
        }
    }
    // 5. System version code.
    if (TestHookRefuses(5)) return false;
    WindowsVersionCode = GetWindowsVersionCode();
    // 6. Maintenance start file.
    if (TestHookRefuses(6)) return false;
    ReadStartFile();
    // 7. Working folder.
    if (TestHookRefuses(7) || PrepareWorkingDirectoryStep1() != 0) return false;
    // 8. The log exists from here on.
    if (TestHookRefuses(8)) return false;
    PrepareLogsStep1();
    // 9. Other installations.
    if (TestHookRefuses(9)) return false;
    LogInit(__LINE__, method, QStringLiteral("Installed QBK packages"), GetInstallationsText());
    // 10. Required package files.
    if (TestHookRefuses(10)) return false;
    {
        if (CheckInstallRequiredFiles(PackageFolders(), ShowMessageAdapter())) return false;
    }
    // 11. Start file record.
    if (TestHookRefuses(11)) return false;
    LogInit(__LINE__, method, QStringLiteral("StartFile (") + GetStartFilePath() + u')',
            GetStartFileText(StartFile));
    // 12. Command line record.
    if (TestHookRefuses(12)) return false;
    LogInit(__LINE__, method, QStringLiteral("Parameters (Command line)"), commandLine);
    // 13. Temporary, Misc2 and cache folders.
    if (TestHookRefuses(13)) return false;
    {
        int32_t result = 0;
        LoggedStep(__LINE__, "PrepareWorkingDirectoryStep2",
                   [&] { result = PrepareWorkingDirectoryStep2(); });
        if (result != 0) return false;
    }
    // 14. Settings. A run without a person could not save them while another process keeps
    // them locked: it says so (exit code 8) and ends here, before any work.
    if (TestHookRefuses(14)) return false;
    if (IsUnattendedRun() &&
        !platform::WaitForSettingsLock(platform::TRegistryStore::DefaultFilePath()))
        return false;
    RegistryLoadStep1();
    // Settings that start from their defaults carry no install stamp yet: they take the present
    // one, so the settings saved at exit make the next start a normal one.
    if (GlobalSettings.Misc.InstallTS.load() == 0)
        GlobalSettings.Misc.InstallTS = GetUninstallerTimestamp();
    GlobalSettings.NumStarts.fetch_add(1);
    // 15. Theme listing, network servers, screen scale.
    if (TestHookRefuses(15)) return false;
    if (!uninstall) {
        PrepareLogsStep2();
        PrepareNetServStep1();
        ScreenScaleFactor = GetScreenScaleFactor();
        LogInit(__LINE__, method, QStringLiteral("ScaleFactor"),
                QStringLiteral("Windows Scale Factor=%1%\r\nDPI Scale Factor=%2%  (DPI=%3)")
                    .arg(GetScaleFactorForPrimaryDevice())
                    .arg(double(ScreenScaleFactor) * 100.0)
                    .arg(qRound(double(ScreenScaleFactor) * 96.0)));
    }
    // 16. Packages.
    if (TestHookRefuses(16)) return false;
    {
        bool failed = false;
        LoggedStep(__LINE__, "InstallLibs", [&] {
            failed = InstallLibs(PackageFolders(), ShowMessageAdapter());
            // The decoding libraries come last; every media search and preview needs them.
            if (!failed && !uninstall && hooks.LoadFFmpeg && hooks.LoadFFmpeg() != 0) {
                ShowMessageAdapter()(1, QStringLiteral("Extra_x32.lib load Dll failed!"));
                failed = true;
            }
        });
        if (failed) return false;
    }
    // 17. Cache-cleaning schedule.
    if (TestHookRefuses(17)) return false;
    ApplyCacheCleaningSchedule(state, NowUnixSeconds());
    // 18. String pool.
    if (TestHookRefuses(18)) return false;
    if (!gStringsBank) gStringsBank = new TStringsBank(true);
    // 19. HEIF decoder.
    if (TestHookRefuses(19)) return false;
    if (!uninstall && WindowsVersionCode >= kWindows10Code)
        LoggedStep(__LINE__, "LoadRessources", [&] {
            if (hooks.LoadHeif) hooks.LoadHeif();
        });
    // 20. Interface strings.
    if (TestHookRefuses(20)) return false;
    LoggedStep(__LINE__, "PrepareLang", [] { RunPrepareLang(); });
    // 21. Signature database (opens in the background).
    if (TestHookRefuses(21)) return false;
    if (hooks.PrepareDBStep1)
        hooks.PrepareDBStep1(state, uninstall);
    else
        LoggedStep(__LINE__, "PrepareDBStep1", [] {});
    // 22. HTTP client.
    if (TestHookRefuses(22)) return false;
    LoggedStep(__LINE__, "THttp", [&] {
        if (!gHttp) gHttp = new THttp(GetServerBase());
    });
    // 23. Media readers, or the end of an uninstall.
    if (TestHookRefuses(23)) return false;
    if (!uninstall) {
        LoggedStep(__LINE__, "MFStartup", [&] {
            if (hooks.MediaStartup) hooks.MediaStartup();
        });
        return true;
    }
    if (platform::IsExistingDir(GetExtraLibFolder())) DeleteDir(GetExtraLibFolder(), false);
    return false;
}
