// The real program on a virtual X screen of 1600 x 1000 pixels, for the screenshot tests that
// take pictures of the whole window: its settings file set to a theme and to a placement that
// fills the screen, and one run of the test-hooks program with extra environment variables.
#pragma once

#include <QMap>
#include <QString>

namespace qbshots {

constexpr int kXvfbWidth = 1600;
constexpr int kXvfbHeight = 1000;

// The sandboxed program's settings file (written by its first start).
QString ProgramSettingsPath();

// Sets the theme and the saved inner size that gives a window as large as the screen at the
// scale (in the screen's pixels). False when the file cannot be read.
bool SetThemeAndScreenPlacement(const QString &settings, const QString &theme, double scale);

// Runs the test-hooks program under xvfb-run at the scale ("1": none) with the variables
// added, and returns its error output (where the hooks report).
QString RunProgramUnderXvfb(const QString &xvfb, const QString &scale,
                            const QMap<QString, QString> &vars, int timeoutMs);

} // namespace qbshots
