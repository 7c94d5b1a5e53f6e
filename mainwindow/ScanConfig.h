// The scan configuration of the main window: copies the scan page's controls into a
// TScanPageState (scan/ScanPageState.h holds the rules), switches the scan mode, enables each
// criterion's controls with its box, and starts a scan from the Start button: the guards, the
// database check, the page's checks (refused with a message), the identification dialog and the
// result tab the scan owns.
#pragma once

#include "scan/ScanPageState.h"

#include <QStringList>

#include <functional>

class TfMain;

// Fills the main window's hooks of the scan configuration (mode, start, result tab, progress).
// Hooks already set are left as they are.
void InstallScanConfigHooks();

// The page's controls as a record, and back.
TScanPageState ReadScanPage(const TfMain &w);
void WriteScanPage(TfMain &w, const TScanPageState &state);

// What a start request sees of the world; the program's by default, tests give their own.
struct TScanStartEnv {
    std::function<uint32_t()> Tick;                    // milliseconds
    std::function<bool(bool *ctrl, bool *alt, bool *esc)> Keys; // false: none read
    std::function<int32_t()> DatabaseState;            // 0 ready, 1 opening, other failed
    // Shows why a start was refused (the page's faults, the database's state).
    std::function<void(const QString &text)> ShowRefusal;
    // Keeps the computer awake once (the desktop's idle count starts again).
    std::function<void()> PokeAwake;
    // Shows a help text of the page (BBCode) with its tip kind.
    std::function<void(const QString &text, int kind)> ShowHelp;
};
TScanStartEnv &ScanStartEnv();

// Puts the mode, media kinds, criteria and filters back to their defaults (mode 1 with images,
// every criterion and filter off, the date range today to tomorrow, sizes 0 B to 100 GB, the six
// file-name patterns).
void ScanConfigDefault(TfMain &w);
// Every value control of the scan page as "name=value", sorted (what a user would read off it).
QStringList DumpScanPage(const TfMain &w);

// The start request (the Start button, F4 with 0 threads, F3 with 1). Returns true when a scan
// was started.
bool StartScanQuery(TfMain &w, int32_t threads);
// True when the signature database is ready; otherwise logs and, unless silent, says why.
bool VerifyDbLiteReady(bool silent);
