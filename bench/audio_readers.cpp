// Audio readers: seconds for the platform reader to tell the duration of a generated 20-minute
// ADTS AAC stream that does not tell its own (the seek bisection), and to read it into the
// fingerprint, beside `ffmpeg -i f -c copy -f null -`, which finds the exact end by reading every
// packet, in the same run. Prints both durations, both times and our share of the peer's time.
#include "media/decode/FFmpegLib.h"
#include "media/decode/MediaFoundation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

namespace {

double Seconds(const QElapsedTimer &t) {
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (InstallAndLoadLib() != 0 || MicrosoftMediaFoundation::MFStartup() != 1) {
        std::fprintf(stderr, "the FFmpeg libraries could not be loaded\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("twenty-minutes.aac"));
    QProcess make;
    make.start(QStringLiteral("ffmpeg"),
               {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                QStringLiteral("-i"),
                QStringLiteral("sine=frequency=300:beep_factor=2:duration=1200:sample_rate=44100"),
                QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                QStringLiteral("64k"), clip});
    if (!make.waitForFinished(-1) || make.exitCode() != 0) {
        std::fprintf(stderr, "cannot generate the stream\n");
        return 1;
    }
    double info = 1e30, data = 1e30;
    int32_t ms = 0;
    int probes = 0;
    for (int run = 0; run < 3; ++run) {
        TMMF reader(nullptr);
        TAudioStreamInfo a, b;
        QElapsedTimer t;
        t.start();
        reader.GetInfo(a, clip);
        info = std::min(info, Seconds(t));
        ms = a.DurationMs;
        probes = reader.LastProbes;
        t.restart();
        reader.GetInfoData(b, clip);
        data = std::min(data, Seconds(t));
    }
    double peer = 1e30;
    QString peerTime;
    for (int run = 0; run < 3; ++run) {
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral("ffmpeg"),
                {QStringLiteral("-nostdin"), QStringLiteral("-i"), clip, QStringLiteral("-c"),
                 QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("null"),
                 QStringLiteral("-")});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 1;
        }
        peer = std::min(peer, Seconds(t));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        const auto all = QRegularExpression(QStringLiteral("time=([0-9:.]+)")).globalMatch(err);
        for (auto it = all; it.hasNext();) peerTime = it.next().captured(1);
    }
    std::printf("20-minute ADTS AAC without a told duration: our duration %d ms by %d seek probes "
                "in %.3f s; fingerprint read %.3f s; ffmpeg -c copy -f null over every packet "
                "ends at %s in %.3f s (ours %.1f %% of the peer's time)\n",
                ms, probes, info, data, qPrintable(peerTime), peer, 100.0 * info / peer);
    return 0;
}
