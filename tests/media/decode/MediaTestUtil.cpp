/*
 * Loads the FFmpeg libraries once per process and runs outside programs for the media tests.
 * EnsureFFmpeg keeps the load result in a function-local static, so the library folder is tried
 * only on the first call, and starts the platform audio reader when it has not started. RunFFmpeg
 * and RunProgram each wait up to two minutes for their process.
 */
#include "MediaTestUtil.h"

#include "media/decode/FFmpegLib.h"
#include "media/decode/MediaFoundation.h"

#include <QProcess>

namespace qbmediatest {

bool EnsureFFmpeg() {
    // LoadRessources returns 0 on success, hence the negation.
    static const bool loaded = !LoadRessources(GetFFmpegLibFolder());
    // The start-up sequence starts the platform audio reader once the libraries are loaded.
    if (loaded && MicrosoftMediaFoundation::StartState() == 0)
        MicrosoftMediaFoundation::MFStartup();
    // FFmpegLoaded is asked again on every call.
    return loaded && FFmpegLoaded();
}

bool RunFFmpeg(const QStringList &args) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            QStringList{QStringLiteral("-nostdin"), QStringLiteral("-y"),
                        QStringLiteral("-loglevel"), QStringLiteral("error")} +
                args);
    // waitForFinished also returns false when the process never starts.
    if (!p.waitForFinished(120000)) return false;
    // A crashed process counts as failure even if its exit code reads 0.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString RunProgram(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    // Only the exit code is checked; standard error is never read.
    if (!p.waitForFinished(120000) || p.exitCode() != 0) return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

} // namespace qbmediatest
