// The start-up sequence: InitExe brings the program's services up in a fixed order of 23 steps,
// each on the UI thread. A step that fails has shown or logged its reason; InitExe then returns
// false and the process ends with exit code 0. Failures thrown by a step are not caught here.
//
// Steps owned by subsystems built above this library or not yet in it (the signature database,
// the media libraries, the network servers) are reached through StartupHooks(), which the
// process entry fills; a step without its hook logs its Begin/End records and does nothing else.
#pragma once

#include "startup/Quellbrook.h"

#include <QString>

#include <cstdint>
#include <functional>

struct TStartupHooks {
    // Step 16, last: the FFmpeg libraries (0 loaded); any other answer ends the start-up.
    std::function<int()> LoadFFmpeg;
    // Step 19: the HEIF decoder libraries.
    std::function<void()> LoadHeif;
    // Step 21: opens the signature database (background threads) with the state and the
    // uninstall flag; ReleaseDB frees it at the main window's end.
    std::function<void(TStartupState &state, bool uninstall)> PrepareDBStep1;
    std::function<void()> ReleaseDB;
    // Step 23 and shut-down step 1: the media readers.
    std::function<void()> MediaStartup;
    std::function<void()> MediaShutdown;
    // Shut-down step 6: the network-servers object that PrepareNetServStep1 made.
    std::function<void()> FreeNetworkServers;
};

TStartupHooks &StartupHooks();

bool InitExe(TStartupState &state, const QString &commandLine);

// True when another instance runs (the already-running text was shown).
bool CheckSingleInstance(TStartupState &state);
// The lock file standing for the named mutex "Global\EDBSO6484704854" + "RELEASE".
QString SingleInstanceLockPath();

// Creates the log with the start file's level and plain-text switch, in the working folder, and
// writes the diagnostic step record.
void PrepareLogsStep1();
// Logs the current theme's folder listing.
void PrepareLogsStep2();
// Fills the network-servers record from the settings ("NetServ"); logged as a step.
void PrepareNetServStep1();

// The 30-day cache-cleaning schedule for now (seconds since 1970): a due time of 0 becomes
// now + 30 days; a due time before now sets state.CacheCleanDays to the days setting and moves
// the due time to now + 30 days; otherwise CacheCleanDays is 0.
void ApplyCacheCleaningSchedule(TStartupState &state, uint32_t now);
inline constexpr uint32_t kCacheCleaningPeriod = 2592000;

// ---- Test hook ----
// "N" or "N:throw" makes step N throw the program's exception record, "N:generic" throw
// something that is no exception class, "N:refuse" stop the start-up as a failing step does;
// empty: no failure. Called only by tests and by the test build of the program (from its
// QB_TEST_FAIL_STEP); the program itself never calls it.
void SetFailStepForTests(const QString &text);
