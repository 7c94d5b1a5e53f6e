// The program's start-up message box and the test build's auto-close switch.
#pragma once

#include <QString>

class QWidget;

// The program's message dialog during start-up: a QMessageBox of the kind's icon. Under the
// whole-process tests (auto-close set) the text also goes to standard error as
// "Dialog[<kind>]: <text>" and the box closes itself after that many milliseconds.
void ShowStartupMessageBox(int kind, const QString &text);

// Test hook, called only by the test build of the program: windows and message boxes close
// themselves after ms milliseconds and report themselves on standard error (0: never).
void SetAutoCloseForTests(int ms);
int TestAutoCloseMs();

// Test build only: the shown main window reports itself ("MainWindow: shown") and closes after
// the auto-close time; with a shot path set, the screen's picture is written there first.
void ArmMainWindowForTests(QWidget *window);
void SetShotPathForTests(const QString &path);
