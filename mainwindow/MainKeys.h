// The keyboard shortcuts of the scan-configuration page, seen on key release whichever control
// has the focus, and the full-screen cycle of F11.
#pragma once

#include <Qt>

class TfMain;

enum class eMainKeyAction {
    None,
    LoadProfile,   // Ctrl + a digit of the main keyboard or the keypad
    StartOneThread, // F3
    Start,          // F4
    ClearCaches,    // Ctrl + Delete
    ProfilesDialog, // Ctrl + P
    SaveProfile,    // Ctrl + U
    ReloadTree,     // F5
    FullScreen,     // F11
};

// What a released key does (digit: the profile position for LoadProfile).
eMainKeyAction MainKeyAction(bool onScanPage, int key, Qt::KeyboardModifiers mods, int *digit = nullptr);

// Acts on a released key; true when a shortcut acted.
bool HandleMainKey(TfMain &w, int key, Qt::KeyboardModifiers mods);

// Normal -> maximized -> full screen without a frame -> normal.
void ToggleFullScreen(TfMain &w);
