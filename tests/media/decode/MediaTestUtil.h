// Helpers of the media decoding tests: the FFmpeg libraries loaded once per test program, and
// media generated with the ffmpeg command (lavfi test sources) into a test's folder.
#pragma once

#include <QString>
#include <QStringList>

namespace qbmediatest {

// Loads the FFmpeg libraries (once); false when they cannot be loaded.
bool EnsureFFmpeg();
// Runs ffmpeg -y -loglevel error ARGS; true on exit code 0.
bool RunFFmpeg(const QStringList &args);
// Runs program with args and returns its standard output (trimmed); empty on failure.
QString RunProgram(const QString &program, const QStringList &args);

} // namespace qbmediatest
