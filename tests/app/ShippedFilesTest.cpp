// What the Misc1 package brings: the program's first start installs the end-of-scan sound and
// the window's icon into its version folder, the sound is a short MP3 a media player opens, and
// the main window made afterwards wears the icon in every size.
#include "mainwindow/MainWindowHarness.h"

#include "startup/Folders.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QIcon>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

using namespace qbtest;

namespace {

// The test build of the program, started and closed by itself, in the test's sandbox.
int StartAndCloseTheProgram() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QB_TEST_AUTOCLOSE_MS", "300");
    env.remove("QB_TEST_FAIL_STEP");
    env.remove("QB_TEST_SHOT");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(BuiltProgram("quellbrook_testhooks"), {});
    if (!p.waitForStarted(90000)) return -1;
    if (!p.waitForFinished(90000)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

TEST(ShippedFiles, TheFirstStartInstallsTheSoundAndTheIconTheWindowWears) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    const QString misc1 = qEnvironmentVariable("XDG_DATA_HOME") + "/Quellbrook/Exe/13.003/Misc1";
    ASSERT_EQ(GetMisc1Folder(), misc1);
    ASSERT_EQ(StartAndCloseTheProgram(), 0);
    const QString sound = misc1 + "/ScanEnd.mp3";
    const QString icon = misc1 + "/Icons/IconForm.ico";
    ASSERT_TRUE(QFileInfo(sound).isFile());
    ASSERT_TRUE(QFileInfo(icon).isFile());

    // A short MP3 that a decoder reads through.
    const QString probe = QStandardPaths::findExecutable("ffprobe");
    if (!probe.isEmpty()) {
        QProcess p;
        p.start(probe, {"-v", "error", "-show_entries", "format=format_name,duration", "-of",
                        "default=noprint_wrappers=1", sound});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(out.contains("format_name=mp3")) << out.toStdString();
        const double seconds = out.section("duration=", 1).section('\n', 0, 0).toDouble();
        EXPECT_GT(seconds, 0.3) << out.toStdString();
        EXPECT_LT(seconds, 3.0) << out.toStdString();
    }

    // The window made now takes its icon from the installed file.
    MainWindowHarness h;
    const QIcon shown = h.W().windowIcon();
    ASSERT_FALSE(shown.isNull());
    const QList<QSize> sizes = shown.availableSizes();
    for (int s : {16, 32, 48, 256}) EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
    const QImage small = shown.pixmap(QSize(32, 32)).toImage();
    ASSERT_FALSE(small.isNull());
    // Drawn, not blank: the blue tile shows below the pages.
    const QColor middle = small.pixelColor(small.width() / 2, small.height() * 7 / 8);
    EXPECT_GT(middle.alpha(), 200);
    EXPECT_GT(middle.blue(), middle.red());
}

} // namespace
