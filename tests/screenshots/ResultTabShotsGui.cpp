// Pictures of a scan's result tab after a real scan: the program run under Xvfb with a profile
// and "AutoStart=yes" over a generated tree of duplicates of several kinds, in both shipped
// themes at the scale of this run; the picture is taken once the scan has ended and the
// end-of-scan automation has run (summary counters, the grid's groups).
#include "XvfbProgram.h"
#include "platform/FileSystem.h"
#include "support/Shots.h"
#include "support/TestEnv.h"
#include "support/XvfbRun.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace resulttabshots {

// HOME and the XDG folders of the programs these pictures start, apart from the sandbox of the
// other tests (their profile, database and Trash stay here).
QString ProgramHome() {
    return qbtest::SandboxRoot() + "/result-tab-shots-home";
}

QProcessEnvironment ProgramEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = ProgramHome();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    return env;
}

// The screen has the logical size 1600 x 1000 at every scale, as a high-density display would.
QSize ScreenSize(const QString &scale) {
    const double s = scale.toDouble();
    return QSize(int(1600 * s), int(1000 * s));
}

QString RunProgram(const QStringList &args, const QString &scale, const QString &resultShot,
                   int autoCloseMs, const QString &fileJobShots = QString(),
                   const QString &fullScreenShots = QString()) {
    QProcessEnvironment env = ProgramEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("QT_SCALE_FACTOR");
    if (scale != "1") env.insert("QT_SCALE_FACTOR", scale);
    if (autoCloseMs > 0) env.insert("QB_TEST_AUTOCLOSE_MS", QString::number(autoCloseMs));
    if (!fileJobShots.isEmpty()) env.insert("QB_TEST_FILEJOB_SHOTS", fileJobShots);
    if (!resultShot.isEmpty()) env.insert("QB_TEST_RESULT_SHOT", resultShot);
    if (!fullScreenShots.isEmpty()) env.insert("QB_TEST_FULLSCREEN_SHOTS", fullScreenShots);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStandardPaths::findExecutable("xvfb-run"),
            qbtest::XvfbRunArgs(ScreenSize(scale).width(), ScreenSize(scale).height()) +
                QStringList{qbtest::BuiltProgram("quellbrook_testhooks")} + args);
    EXPECT_TRUE(p.waitForFinished(120000));
    return QString::fromUtf8(p.readAllStandardError());
}

// Copies of files of several extensions, so both extension charts have bars.
void MakeTree(const QString &root) {
    const char *exts[] = {"jpg", "png", "mp3", "pdf", "txt", "mkv", "docx", "zip"};
    int n = 0;
    for (const char *ext : exts)
        for (int g = 0; g < 3; ++g, ++n) {
            const QByteArray data = QByteArray::number(n) + QByteArray(1000 + 7000 * n, char('a' + n % 26));
            for (int c = 0; c < 2 + (n % 3); ++c) {
                const QString path = root + QStringLiteral("/folder %1/file %2.%3").arg(c).arg(n).arg(ext);
                ASSERT_EQ(platform::CreateDirChain(root + QStringLiteral("/folder %1").arg(c)), 0u);
                ASSERT_EQ(platform::WriteNewFile(path, data), 0u);
            }
        }
}

// Sets the theme and a window as large as the screen in the settings a first start wrote.
void PrepareSettings(const QString &theme, const QString &scale) {
    const QString settings = ProgramHome() + "/.config/Quellbrook/settings.reg";
    if (!QFile::exists(settings)) {
        ASSERT_TRUE(RunProgram({}, scale, QString(), 300).contains("MainWindow: shown"));
    }
    // The window as large as the screen, in its own pixels (the screen grows with the scale).
    ASSERT_TRUE(qbshots::SetThemeAndScreenPlacement(settings, theme, 1.0));
}

// A fresh tree and the profile "Shots" that scans it.
void PrepareTree(const QString &root) {
    MakeTree(root);
    QProcess tool;
    tool.setProcessEnvironment(ProgramEnvironment());
    tool.start(qbtest::BuiltProgram("qbtool"),
               {"profile", "save", "Shots", root, "--mode", "identical"});
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0);
}

QString Tag(const char *theme) {
    return QString(theme) == "QBK Dark" ? "dark" : "blue";
}

bool CanRun() {
    return !QStandardPaths::findExecutable("xvfb-run").isEmpty() &&
           QFile::exists(qbtest::BuiltProgram("qbtool"));
}

TEST(ResultTabShotsGui, ResultTabAfterARealScanInBothThemes) {
    if (!CanRun()) GTEST_SKIP() << "no xvfb-run or qbtool";
    qbtest::TempDir dir;
    PrepareTree(dir.file("tree"));
    if (HasFailure()) return;
    const QString scale = qbtest::ShotScale();
    for (const char *theme : {"QBK Blue", "QBK Dark"}) {
        PrepareSettings(theme, scale);
        if (HasFailure()) return;
        const QString shot =
            qbtest::ShotFolder() + QStringLiteral("/result-tab-%1-%2.png").arg(Tag(theme), scale);
        QFile::remove(shot);
        const QString err = RunProgram({"Profile=Shots", "AutoStart=yes"}, scale, shot, 60000);
        ASSERT_TRUE(err.contains("ResultShot:")) << err.toStdString();
        const QImage image(shot);
        ASSERT_FALSE(image.isNull()) << shot.toStdString();
        EXPECT_EQ(image.size(), ScreenSize(scale));
    }
}

// A user's file job in the real program after a scan: the selection form, the Trash question,
// the tab after the job; every copy but the first of each group went to the Trash.
TEST(ResultTabShotsGui, FileJobDialogsAfterARealScanInBothThemes) {
    if (!CanRun()) GTEST_SKIP() << "no xvfb-run or qbtool";
    const QString scale = qbtest::ShotScale();
    for (const char *theme : {"QBK Blue", "QBK Dark"}) {
        qbtest::TempDir dir;
        const QString root = dir.file("tree");
        PrepareTree(root);
        PrepareSettings(theme, scale);
        if (HasFailure()) return;
        const QString pattern =
            qbtest::ShotFolder() + QStringLiteral("/filejob-%1-") + Tag(theme) + '-' + scale + ".png";
        const QString err = RunProgram({"Profile=Shots", "AutoStart=yes"}, scale, QString(), 0,
                                       pattern);
        for (const char *step : {"select", "question", "done"}) {
            const QImage image(pattern.arg(step));
            EXPECT_FALSE(image.isNull()) << step << '\n' << err.toStdString();
            EXPECT_EQ(image.size(), ScreenSize(scale));
        }
        // 24 groups of 2 to 4 copies: one file of each is left.
        int left = 0;
        for (int c = 0; c < 4; ++c)
            left += QDir(root + QStringLiteral("/folder %1").arg(c)).entryList(QDir::Files).size();
        EXPECT_EQ(left, 24) << err.toStdString();
    }
}

// F11 on the grid after a real scan, four times: the tab as it was, maximized, with the ribbon,
// group column and summary panel collapsed, full screen without a frame, and back as it was.
TEST(ResultTabShotsGui, FullScreenLayoutsAfterARealScanInBothThemes) {
    if (!CanRun()) GTEST_SKIP() << "no xvfb-run or qbtool";
    qbtest::TempDir dir;
    PrepareTree(dir.file("tree"));
    if (HasFailure()) return;
    const QString scale = qbtest::ShotScale();
    for (const char *theme : {"QBK Blue", "QBK Dark"}) {
        PrepareSettings(theme, scale);
        if (HasFailure()) return;
        const QString pattern = qbtest::ShotFolder() + QStringLiteral("/fullscreen%1-") +
                                Tag(theme) + '-' + scale + ".png";
        const QString err = RunProgram({"Profile=Shots", "AutoStart=yes"}, scale, QString(), 60000,
                                       QString(), pattern);
        // The layouts as the window reports them: ribbon shown, then hidden; group column and
        // summary panel collapsed to 10 pixels in the two middle layouts; no frame in full screen.
        const QStringList expected = {
            "FullScreenShot: 0 state 0 frameless 0 ribbon 1",
            "FullScreenShot: 1 state 2 frameless 0 ribbon 1",
            "FullScreenShot: 2 state 2 frameless 0 ribbon 0 column 10 panel 10",
            "FullScreenShot: 3 state 4 frameless 1 ribbon 0 column 10 panel 10",
            "FullScreenShot: 4 state 0 frameless 0 ribbon 1",
        };
        for (int step = 0; step < 5; ++step) {
            EXPECT_TRUE(err.contains(expected[step])) << expected[step].toStdString() << '\n'
                                                      << err.toStdString();
            const QImage image(pattern.arg(step));
            EXPECT_FALSE(image.isNull()) << step;
            EXPECT_EQ(image.size(), ScreenSize(scale));
        }
    }
}

} // namespace resulttabshots
