// The real program on a virtual X screen: a similar-media search of generated pictures
// (ImageMagick), videos and sounds (ffmpeg) started from its window, the results grid filling
// while the search runs, then the screen at grid zoom levels 0, 2 and 4 in both themes and at
// scale 1 and 2 (build/screenshots/grid-scan-zoomN-THEME-SCALE.png).
#include "XvfbProgram.h"
#include "support/Shots.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Returns false without creating anything when either convert or ffmpeg is missing. Otherwise it
// makes pictures, videos and sounds in three sub-folders, and the && chains stop at the first
// command that fails.
bool MakeGridScanMedia(const QString &folder) {
    const QString convert = QStandardPaths::findExecutable("convert");
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (convert.isEmpty() || ffmpeg.isEmpty()) return false;
    // QProcess::execute returns the exit code, or a negative value when the program cannot start
    // or crashes, so only an exit code of 0 counts as success.
    auto run = [](const QString &program, const QStringList &args) {
        return QProcess::execute(program, args) == 0;
    };
    auto ff = [&](const QStringList &args) {
        // -nostdin keeps ffmpeg from reading the terminal, and -y lets it overwrite an output that
        // already exists, so a second run into the same folder does not stop to ask.
        return run(ffmpeg, QStringList{"-nostdin", "-loglevel", "error", "-y"} + args);
    };
    const QString p = folder + "/pictures/", v = folder + "/videos/", s = folder + "/sounds/";
    for (const QString &sub : {p, v, s}) QDir().mkpath(sub);
    // Seven pictures in all: sun.png with a half-size copy and a JPEG copy, box.png with a JPEG
    // copy, and a plasma picture with a 60% JPEG copy. Seven is the count the test expects for
    // kind 1.
    bool ok = run(convert, {"-size", "320x240", "gradient:red-blue", "-fill", "yellow", "-draw",
                            "circle 160,120 160,40", p + "sun.png"}) &&
              run(convert, {p + "sun.png", "-resize", "50%", p + "sun-small.png"}) &&
              run(convert, {p + "sun.png", "-quality", "70", p + "sun-copy.jpg"}) &&
              run(convert, {"-size", "320x240", "gradient:green-black", "-fill", "white", "-draw",
                            "rectangle 40,40 200,180", p + "box.png"}) &&
              run(convert, {p + "box.png", "-quality", "70", p + "box-copy.jpg"}) &&
              run(convert, {"-size", "320x240", "-seed", "7", "plasma:fractal", p + "plasma.png"}) &&
              run(convert, {p + "plasma.png", "-resize", "60%", p + "plasma-small.jpg"});
    // Four videos: two 6-second sources (a test pattern and a Mandelbrot zoom), each with a
    // re-encoded copy, one of them also scaled to 160x120. Four is the count the test expects for
    // kind 2.
    ok = ok &&
         ff({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=6", "-c:v", "libx264",
             "-pix_fmt", "yuv420p", v + "pattern.mp4"}) &&
         ff({"-i", v + "pattern.mp4", "-vf", "scale=160:120", "-c:v", "mpeg4", v + "pattern-small.avi"}) &&
         ff({"-f", "lavfi", "-i", "mandelbrot=size=320x240:rate=25", "-t", "6", "-c:v", "libx264",
             "-pix_fmt", "yuv420p", v + "mandelbrot.mp4"}) &&
         ff({"-i", v + "mandelbrot.mp4", "-c:v", "mpeg4", "-q:v", "5", v + "mandelbrot-copy.mkv"});
    // Sounds with an album cover, twice encoded.
    const QString cover = folder + "/cover.png";
    // A 300x300 cover is made first. It is then attached as the picture of an MP3 tone, and the
    // FLAC is encoded from that MP3 with the cover attached again.
    ok = ok &&
         ff({"-f", "lavfi", "-i",
             "color=c=0x2060C0:s=300x300,drawbox=x=60:y=60:w=180:h=180:color=0xF0C020:t=fill",
             "-frames:v", "1", cover}) &&
         ff({"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*(220+55*floor(2*t))*t):s=44100:d=12",
             "-i", cover, "-map", "0:a", "-map", "1:v", "-c:v", "png", "-disposition:v",
             "attached_pic", "-c:a", "libmp3lame", "-id3v2_version", "3", s + "tune.mp3"}) &&
         ff({"-i", s + "tune.mp3", "-i", cover, "-map", "0:a", "-map", "1:v", "-c:v", "png",
             "-disposition:v", "attached_pic", "-c:a", "flac", s + "tune.flac"});
    // The cover lies inside the folder that is later handed to the search, so it is deleted once
    // the sounds carry it. This happens even when a step above failed.
    QFile::remove(cover);
    return ok;
}

QString GridScanThemeTag(const QString &theme) {
    // Any name other than the dark theme gets the tag "blue".
    return theme == QLatin1String("QBK Dark") ? QStringLiteral("dark") : QStringLiteral("blue");
}

} // namespace

TEST(GridScanShotsGui, AMediaScanFromTheRealWindowFillsTheGridWithThumbnails) {
    // This test covers scales 1 and 2 by itself, so it runs only in the scale-1 run and is not
    // repeated.
    if (qbtest::ShotScale() != QLatin1String("1")) GTEST_SKIP() << "taken in the scale-1 run";
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty()) GTEST_SKIP() << "xvfb-run not installed";
    qbtest::TempDir box;
    // A missing tool makes the test skip rather than fail.
    if (!MakeGridScanMedia(box.file("media"))) GTEST_SKIP() << "ImageMagick or ffmpeg missing";
    const QString settings = qbshots::ProgramSettingsPath();
    auto run = [&](const QString &scale, const QMap<QString, QString> &vars) {
        return qbshots::RunProgramUnderXvfb(xvfb, scale, vars, 180000);
    };
    // A first start writes the settings.
    if (!QFile::exists(settings)) {
        // A short auto-close is enough for a first start; the program's stderr must report the
        // main window as shown.
        ASSERT_TRUE(run("1", {{"QB_TEST_AUTOCLOSE_MS", "300"}}).contains("MainWindow: shown"));
    }
    ASSERT_TRUE(QFile::exists(settings));
    // Four runs in all: blue at 1 and 2, then dark at 1 and 2, each one with its own trace label.
    for (const char *theme : {"QBK Blue", "QBK Dark"})
        for (const char *scale : {"1", "2"}) {
            SCOPED_TRACE(std::string(theme) + " " + scale);
            // A window as large as the screen.
            ASSERT_TRUE(
                qbshots::SetThemeAndScreenPlacement(settings, theme, QString(scale).toDouble()));
            // Each run makes its thumbnails itself.
            qbtest::RemoveTree(qEnvironmentVariable("XDG_CACHE_HOME") + "/Quellbrook");
            const QString shots = qbtest::ShotFolder() + QStringLiteral("/grid-scan");
            // For example, the dark theme at scale 2 gives the tag "dark-2", used both in the
            // report name and in the picture names.
            const QString tag = GridScanThemeTag(theme) + "-" + scale;
            const QString report = box.file(QStringLiteral("report-%1.txt").arg(tag));
            // The variables hand the program the media folder to search, a prefix for its grid
            // pictures and a report file, with a long auto-close so the search can finish.
            const QString err = run(scale, {{"QB_TEST_AUTOCLOSE_MS", "600000"},
                                            {"QB_TEST_GRID_SCAN", box.file("media")},
                                            {"QB_TEST_GRID_SHOTS", box.file("shot-" + tag)},
                                            {"QB_TEST_REPORT", report}});
            ASSERT_TRUE(err.contains("GridScan: done")) << err.toStdString();
            const QString got = QString::fromUtf8(qbtest::ReadFile(report));
            // Groups were in the grid before the search ended; every group of pictures and
            // videos is shown, each file with its thumbnail.
            const auto number = [&](const QString &pattern) {
                const QRegularExpressionMatch m = QRegularExpression(pattern).match(got);
                return m.hasMatch() ? m.captured(1).toInt() : -1;
            };
            // A positive count here shows that groups were already in the grid while the search
            // was still running.
            EXPECT_GT(number("running-groups (\\d+)"), 0) << got.toStdString();
            EXPECT_GE(number("ended-groups (\\d+)"), 5) << got.toStdString();
            EXPECT_EQ(number("kind 1 files (\\d+)"), 7) << got.toStdString();
            EXPECT_EQ(number("kind 1 files \\d+ thumbnails (\\d+)"), 7) << got.toStdString();
            EXPECT_EQ(number("kind 2 files (\\d+)"), 4) << got.toStdString();
            EXPECT_EQ(number("kind 2 files \\d+ thumbnails (\\d+)"), 4) << got.toStdString();
            // Sounds, once the audio search groups them, show their covers.
            if (number("kind 3 files (\\d+)") > 0) {
                EXPECT_EQ(number("kind 3 files \\d+ thumbnails (\\d+)"),
                          number("kind 3 files (\\d+)"))
                    << got.toStdString();
            }
            for (const int zoom : {0, 2, 4}) {
                // The program wrote shot-<tag>-zoomN.png into the temporary folder. The test
                // expects 1600x1000 at both scales and copies the picture to the shared folder as
                // grid-scan-zoomN-<tag>.png.
                const QImage image(box.file(QStringLiteral("shot-%1-zoom%2.png").arg(tag).arg(zoom)));
                ASSERT_FALSE(image.isNull()) << zoom;
                EXPECT_EQ(image.size(), QSize(1600, 1000));
                image.save(QStringLiteral("%1-zoom%2-%3.png").arg(shots).arg(zoom).arg(tag));
            }
        }
}
