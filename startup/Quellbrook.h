// The process's life: the start-up state, the process entry with its one catching block, the
// fatal-error message and the shut-down of the program-wide services. The widget side (the
// application object, the main window, the message dialog) is given by app/main.cpp, so this
// library stays free of widgets.
//
// Order of a normal run: state -> InitExe (23 steps) -> main window and its event loop -> settings
// saved -> main window destroyed -> ShutdownCleanup -> state freed.
#pragma once

#include "platform/InstanceLock.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

struct TStartupState {
    TStartupState();
    // The single-instance marker; null until CheckSingleInstance takes it, null again when
    // another instance holds it.
    std::unique_ptr<platform::InstanceLock> Mutex;
    // DeleteCacheTooOldDays when the 30-day cache cleaning fell due at this start, else 0.
    int32_t CacheCleanDays = 0;
    // FILETIME (UTC) of the state's creation.
    uint64_t StartTime = 0;
};

// The program-wide reference; set by the process entry, freed after ShutdownCleanup.
extern TStartupState *gStartupState;

// The update server's client: made by the start-up, freed by ShutdownCleanup.
class THttp;
extern THttp *gHttp;

// The screen's pixels per inch / 96; 1.0 until the start-up sets it.
extern float ScreenScaleFactor;

// Fatal-error text: the head line (interface text 10110 once the language strings exist, else
// "An error occurred."), CR LF CR LF, and the message in double quotes.
QString UnexpectedErrorText(const QString &message);
// Shows that text as an Error message.
void ShowUnexpectedError(const QString &message);

// Frees the program-wide services in their order (media, HTTP, memory report, string pool, log,
// network servers, single-instance marker, allocation counters). Each only when it exists; a
// second call does nothing more.
void ShutdownCleanup(TStartupState *state);
// What the main window's destructor calls: ShutdownCleanup with the program-wide state, which is
// then freed.
void ShutdownCleanupThunk();

// The process entry. commandLine is the text rebuilt from argv. runMainWindow creates the main
// window, runs the event loop until it closes and leaves the window's destruction (which calls
// ShutdownCleanupThunk) to the caller after the settings save; it is called only when InitExe
// goes on. Returns the exit code: 0, or 1 after a failure reached the catching block (logged when
// the log exists, shown as the fatal-error message).
int RunProcessEntry(const QString &commandLine, const std::function<void()> &runMainWindow);
