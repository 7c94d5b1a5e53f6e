/*
 * Stands in for the main window and the start-up message dialog. The window's constructor logs how
 * many image lists the shared picture container holds. Its destructor logs the close, then ends
 * the database (through the start-up hook, when one is set), the language strings and the
 * remaining start-up objects, in that order. A process-wide auto-close time, zero unless the test
 * hook sets it, makes both the window and the message box close themselves and report themselves
 * on standard error.
 */
#include "PlaceholderWindow.h"

#include "core/Logs.h"
#include "startup/InitExe.h"
#include "startup/Lang.h"
#include "startup/Quellbrook.h"
#include "ui/ImageData.h"
#include "ui/VisibleText.h"

#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <cstdio>

namespace {

// Milliseconds after which windows and message boxes close themselves; 0 outside the tests.
std::atomic<int> gAutoCloseMs{0};

int TestAutoCloseMs() {
    return gAutoCloseMs.load();
}

} // namespace

void SetAutoCloseForTests(int ms) {
    // Any value of 0 or below switches auto-close off: -5 stores 0.
    gAutoCloseMs = ms > 0 ? ms : 0;
}

TPlaceholderMainWindow::TPlaceholderMainWindow() {
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QStringLiteral("Quellbrook"));
    auto *label = new QLabel(QStringLiteral("Quellbrook"), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    resize(800, 600);
    // The timer's context is the window, so it is dropped if the window is destroyed first; the
    // "shown" line on standard error is what a test waits for.
    if (const int ms = TestAutoCloseMs()) {
        QTimer::singleShot(ms, this, &QWidget::close);
        std::fprintf(stderr, "MainWindow: shown\n");
        std::fflush(stderr);
    }
    // The shared pictures are there before the window (its dump says how many lists it found).
    if (gLogs)
        gLogs->Log(
            QStringLiteral("Main"), __LINE__, QStringLiteral("TfMain"),
            QStringLiteral("Main window created"), llInit,
            QStringLiteral("Image lists: %1").arg(dmContainer ? dmContainer->Lists().size() : 0));
}

TPlaceholderMainWindow::~TPlaceholderMainWindow() {
    if (gLogs)
        gLogs->Log(QStringLiteral("Main"), __LINE__, QStringLiteral("~TfMain"),
                   QStringLiteral("Main window closing"), llInit);
    // The hook can be unset, so it is tested before the call; the database goes before the
    // language strings and ShutdownCleanupThunk, which run last.
    if (StartupHooks().ReleaseDB) StartupHooks().ReleaseDB();
    FreeLang();
    ShutdownCleanupThunk();
}

void ShowStartupMessageBox(int kind, const QString &text) {
    static const char *const kNames[] = {"Warning", "Error", "Message"};
    const int ms = TestAutoCloseMs();
    if (ms) {
        // qBound keeps the index inside the three names: kind 7 prints "Message" and kind -1
        // prints "Warning".
        std::fprintf(stderr, "Dialog[%s]: %s\n", kNames[qBound(0, kind, 2)], qUtf8Printable(text));
        std::fflush(stderr);
    }
    // Kind 0 gets the warning icon, 1 the critical one and any other kind none; the text is left
    // empty here and set below, after the format is made plain.
    QMessageBox box(kind == 0   ? QMessageBox::Warning
                    : kind == 1 ? QMessageBox::Critical
                                : QMessageBox::NoIcon,
                    QStringLiteral("Quellbrook"), QString(), QMessageBox::Ok);
    // Start-up messages name folders and files: shown as written, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(VisibleText(text));
    // The box is the timer's context, so accept runs only while this box exists, and it ends exec
    // as if Ok were pressed.
    if (ms) QTimer::singleShot(ms, &box, &QDialog::accept);
    box.exec();
}
