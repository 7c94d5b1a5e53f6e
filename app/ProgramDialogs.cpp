#include "ProgramDialogs.h"

#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdio>

namespace {

// Milliseconds after which windows and message boxes close themselves; 0 outside the tests.
std::atomic<int> gAutoCloseMs{0};
// Where the test build writes the screen's picture before the window closes ("" none).
QString gShotPath;

} // namespace

int TestAutoCloseMs() {
    return gAutoCloseMs.load();
}

void SetAutoCloseForTests(int ms) {
    gAutoCloseMs = ms > 0 ? ms : 0;
}

void SetShotPathForTests(const QString &path) {
    gShotPath = path;
}

void ArmMainWindowForTests(QWidget *window) {
    const int ms = TestAutoCloseMs();
    if (!ms || !window) return;
    std::fprintf(stderr, "MainWindow: shown\n");
    std::fflush(stderr);
    // The first turn of the event loop after the window is shown: it answers the user now.
    QTimer::singleShot(0, window, [] {
        std::fprintf(stderr, "MainWindow: interactive\n");
        std::fflush(stderr);
    });
    const QString shot = gShotPath;
    QTimer::singleShot(ms, window, [window, shot] {
        if (!shot.isEmpty()) {
            // The whole screen, as a user sees the window on it.
            if (QScreen *screen = window->screen()) screen->grabWindow(0).save(shot);
            std::fprintf(stderr, "MainWindow: shot %dx%d\n", window->width(), window->height());
            std::fflush(stderr);
        }
        window->close();
    });
}

void ShowStartupMessageBox(int kind, const QString &text) {
    static const char *const kNames[] = {"Warning", "Error", "Message"};
    const int ms = TestAutoCloseMs();
    if (ms) {
        std::fprintf(stderr, "Dialog[%s]: %s\n", kNames[qBound(0, kind, 2)], qUtf8Printable(text));
        std::fflush(stderr);
    }
    QMessageBox box(kind == 0   ? QMessageBox::Warning
                    : kind == 1 ? QMessageBox::Critical
                                : QMessageBox::NoIcon,
                    QStringLiteral("Quellbrook"), text, QMessageBox::Ok);
    if (ms) QTimer::singleShot(ms, &box, &QDialog::accept);
    box.exec();
}
