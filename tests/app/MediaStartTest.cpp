// The program's own start loads the media libraries: a similar-video search run inside the
// started program (through the scan's pool factory, with nothing loaded by the test) finds the
// copy of a video, and the memory maps of the test build and of the program itself hold FFmpeg
// and libheif.
#include "support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

namespace {

constexpr int kMediaRunLimitMs = 120000;

bool MakeTestVideo(const QStringList &args) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-y", "-loglevel", "error"} + args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QProcessEnvironment MediaProgramEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("QB_TEST_FAIL_STEP");
    env.remove("QB_TEST_START_FILE_DIR");
    env.remove("QB_TEST_INSTALL_STAMP");
    return env;
}

} // namespace

TEST(WholeProgramMedia, AVideoSearchInsideTheStartedProgramFindsTheCopy) {
    qbtest::TempDir media, report;
    ASSERT_TRUE(MakeTestVideo({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10", "-t", "12",
                           "-c:v", "libx264", "-pix_fmt", "yuv420p", media.file("v.mp4")}));
    ASSERT_TRUE(MakeTestVideo({"-ss", "1", "-i", media.file("v.mp4"), "-t", "9", "-c:v", "libx264",
                               media.file("v_trim.mp4")}));
    ASSERT_TRUE(MakeTestVideo({"-f", "lavfi", "-i", "mandelbrot=size=160x120:rate=10", "-t", "12",
                           "-c:v", "libx264", media.file("other.mp4")}));
    QProcessEnvironment env = MediaProgramEnvironment();
    // The hook closes the window once the search is done; this only ends a hang.
    env.insert("QB_TEST_AUTOCLOSE_MS", "100000");
    env.insert("QB_TEST_VIDEO_SCAN", media.path());
    env.insert("QB_TEST_REPORT", report.file("report.txt"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(qbtest::BuiltProgram("quellbrook_testhooks"), {});
    ASSERT_TRUE(p.waitForStarted(kMediaRunLimitMs));
    const bool finished = p.waitForFinished(kMediaRunLimitMs);
    if (!finished) p.kill(), p.waitForFinished(5000);
    ASSERT_TRUE(finished);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    const QString text = QString::fromUtf8(qbtest::ReadFile(report.file("report.txt")));
    EXPECT_TRUE(text.contains("group " + media.file("v.mp4") + ' ' + media.file("v_trim.mp4") +
                              '\n'))
        << text.toStdString() << err.toStdString();
    EXPECT_FALSE(text.contains("other.mp4")) << text.toStdString();
    for (const char *library : {"libavcodec.so.59", "libavformat.so.59", "libavutil.so.57",
                                "libswscale.so.6", "libswresample.so.4", "libheif.so"})
        EXPECT_TRUE(text.contains(library)) << library << '\n' << text.toStdString();
    // The decoders were given the offscreen screen's size (not the built-in 1920 x 1080), and
    // the scan model its media readers.
    EXPECT_TRUE(text.contains("decoder screen ")) << text.toStdString();
    EXPECT_FALSE(text.contains("decoder screen 1920x1080\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("scan media readers yes\n")) << text.toStdString();
    // FFmpeg's own messages never reach the terminal.
    EXPECT_FALSE(err.contains("@ 0x")) << err.toStdString();
}

// The program itself (no test hook): once up, its memory map holds the decoding libraries; a
// termination request ends it by itself: cleanly once its window is up, or, when its start has not
// reached the window within the grace after the signal (a slow machine), by 128 + 15 with its line.
TEST(WholeProgramMedia, TheProgramsMemoryMapHoldsFFmpegAndLibheif) {
    QProcess p;
    p.setProcessEnvironment(MediaProgramEnvironment());
    p.start(qbtest::BuiltProgram("quellbrook"), {});
    ASSERT_TRUE(p.waitForStarted(kMediaRunLimitMs));
    const QString mapsPath = QStringLiteral("/proc/%1/maps").arg(p.processId());
    QByteArray maps;
    for (int i = 0; i < 600; ++i) {
        maps = qbtest::ReadFile(mapsPath);
        if (maps.contains("libavformat.so.59") && maps.contains("libheif.so")) break;
        if (p.waitForFinished(100)) break;
    }
    p.terminate();
    const bool finished = p.waitForFinished(kMediaRunLimitMs);
    if (!finished) p.kill(), p.waitForFinished(5000);
    EXPECT_TRUE(finished);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (p.exitCode() == 128 + 15) {
        EXPECT_TRUE(err.contains("did not close by itself")) << err.toStdString();
    } else {
        EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    }
    for (const char *library : {"libavcodec.so.59", "libavformat.so.59", "libavutil.so.57",
                                "libswscale.so.6", "libswresample.so.4", "libheif.so"})
        EXPECT_TRUE(maps.contains(library)) << library;
}
