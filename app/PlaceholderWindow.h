// The main window until the real one exists: an empty window whose destructor ends the program's
// services in the order of the real window (language strings and database, then ShutdownCleanup).
#pragma once

#include <QMainWindow>

class TPlaceholderMainWindow : public QMainWindow {
    Q_OBJECT
public:
    TPlaceholderMainWindow();
    ~TPlaceholderMainWindow() override;
};

// The program's message dialog until the themed one exists: a QMessageBox of the kind's icon.
// Under the whole-process tests (auto-close set) the text also goes to standard error as
// "Dialog[<kind>]: <text>" and the box closes itself after that many milliseconds.
void ShowStartupMessageBox(int kind, const QString &text);

// Test hook, called only by the test build of the program: windows and message boxes close
// themselves after ms milliseconds and report themselves on standard error (0: never).
void SetAutoCloseForTests(int ms);
