// The keyboard shortcuts of the scan-configuration page, acting when the key is pressed whichever
// control has the focus (as a window's shortcuts do), and the full-screen cycle of F11.
#pragma once

#include <Qt>

class QKeyEvent;
class QWidget;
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

// What a pressed key does (digit: the profile position for LoadProfile).
eMainKeyAction MainKeyAction(bool onScanPage, int key, Qt::KeyboardModifiers mods, int *digit = nullptr);

// Acts on a key; true when a shortcut acted.
bool HandleMainKey(TfMain &w, int key, Qt::KeyboardModifiers mods);

// A key pressed on a control of the window: acts on it once (not on its auto-repeat), unless the
// control takes that key itself, as it does against any shortcut (a text field's Ctrl+Delete).
// True when a shortcut acted.
bool HandleMainKeyPress(TfMain &w, QWidget *target, const QKeyEvent &key);

// Normal -> maximized -> full screen without a frame -> normal.
void ToggleFullScreen(TfMain &w);
