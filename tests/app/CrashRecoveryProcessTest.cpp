// The real program killed in the middle of a scan it started itself (a saved profile and
// "AutoStart=yes" on its command line) and started again: the crash is found and counted, crash
// mode goes on, the scan that was running is named, the video being decoded at the kill is among
// the excluded files, and the signature database opens with every row that was on disk at the
// kill.
#include "core/LogReader.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

bool Ffmpeg(const QStringList &args) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-y", "-loglevel", "error"} + args);
    if (!p.waitForStarted(10000)) return false;
    p.waitForFinished(120000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QProcessEnvironment Env() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("QB_TEST_FAIL_STEP");
    env.remove("QB_TEST_VIDEO_SCAN");
    env.remove("QB_TEST_AUTOCLOSE_MS");
    return env;
}

QString SettingsText() {
    QFile f(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Quellbrook/settings.reg");
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

// The values of one key's section in the settings file.
QStringList SectionLines(const QString &text, const QString &keyEnd) {
    QStringList lines;
    bool in = false;
    for (const QString &line : text.split('\n')) {
        if (line.startsWith('[')) {
            in = line.endsWith(keyEnd + "]");
            continue;
        }
        if (in && !line.isEmpty()) lines << line;
    }
    return lines;
}

int Rows(const QString &table) {
    // A table not yet made at the kill (a slow start, a sanitizer build) holds no rows.
    if (!QFile::exists(table)) return 0;
    QProcess p;
    p.start(qbtest::BuiltProgram("qbtool"), {"db", "info", table});
    p.waitForFinished(60000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const auto m = QRegularExpression("Rows=(\\d+)").match(out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

TEST(WholeProgramCrash, KilledDuringAScanIsDetectedAtTheNextStart) {
    qbtest::TempDir media;
    // Videos long enough that each takes a while to decode, each with its own content.
    const QString base = media.file("base.mkv");
    if (!Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25", "-t", "60", "-c:v",
                 "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", base}))
        GTEST_SKIP() << "ffmpeg cannot make the test videos";
    QDir().mkpath(media.file("videos"));
    const int count = 12;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(Ffmpeg({"-ss", QString::number(i * 3), "-i", base, "-t",
                            QString::number(20 + i), "-c", "copy",
                            media.file(QString("videos/v%1.mkv").arg(i, 2, 10, QChar('0')))}));
    QFile::remove(base);

    const QString working = qEnvironmentVariable("XDG_DATA_HOME") + "/Quellbrook";
    // A similar-video search of the folder, saved as a profile the way a user keeps one.
    QProcess tool;
    tool.setProcessEnvironment(Env());
    tool.start(qbtest::BuiltProgram("qbtool"),
               {"profile", "save", "Videos", media.file("videos"), "--mode", "similar", "--videos"});
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    // The program itself, told by its command line to run that search.
    QProcess scan;
    QProcessEnvironment env = Env();
    scan.setProcessEnvironment(env);
    scan.start(qbtest::BuiltProgram("quellbrook"), {"Profile=Videos", "AutoStart=yes"});
    ASSERT_TRUE(scan.waitForStarted(30000));
    // Wait until a video is in the decoder (recorded on disk before decoding) and some have
    // been done already, then kill the process without any chance to clean up.
    QString held;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    int seen = 0;
    while (std::chrono::steady_clock::now() < deadline && scan.state() == QProcess::Running) {
        const QStringList processing = SectionLines(SettingsText(), "\\Crash\\ProcessingFiles");
        for (const QString &line : processing)
            if (line.contains(".mkv")) held = line;
        if (!held.isEmpty() && ++seen >= 3) break;
        if (held.isEmpty()) seen = 0;
        held.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    ASSERT_EQ(scan.state(), QProcess::Running) << "the scan ended before it could be killed";
    ASSERT_EQ(::kill(pid_t(scan.processId()), SIGKILL), 0);
    scan.waitForFinished(10000);
    const QString afterKill = SettingsText();
    const QStringList processing = SectionLines(afterKill, "\\Crash\\ProcessingFiles");
    ASSERT_FALSE(processing.isEmpty()) << afterKill.toStdString();
    const QStringList crashKey = SectionLines(afterKill, "\\Crash");
    ASSERT_TRUE(crashKey.contains("\"ScanRunning\"=dword:00000001")) << afterKill.toStdString();
    EXPECT_FALSE(crashKey.contains("\"LastScanParams\"=\"\""));
    // What the database holds on disk at the kill, read from a copy.
    const QString snapshot = media.file("db-at-kill");
    QDir().mkpath(snapshot);
    for (const char *t : {"TF", "TVSH"})
        QFile::copy(working + "/DB/" + t + ".dbl", snapshot + "/" + t + ".dbl");
    const int filesAtKill = Rows(snapshot + "/TF.dbl");
    const int videosAtKill = Rows(snapshot + "/TVSH.dbl");

    // The next start.
    QProcess again;
    env = Env();
    env.insert("QB_TEST_AUTOCLOSE_MS", "500");
    again.setProcessEnvironment(env);
    again.start(qbtest::BuiltProgram("quellbrook_testhooks"), {});
    ASSERT_TRUE(again.waitForStarted(30000));
    ASSERT_TRUE(again.waitForFinished(120000));
    EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();

    QByteArray bytes;
    QString error;
    ASSERT_TRUE(ReadLogBytes(working + "/Logs.zip", bytes, error)) << error.toStdString();
    QString crash, dbFinished;
    for (const TLogRecordText &r : ParseLog(bytes).Records) {
        if (r.Text.contains("Crash files defense:")) crash = r.Text;
        if (r.Text.contains("DBLite starting procedure finished")) dbFinished = r.Text;
    }
    EXPECT_TRUE(crash.contains("Crash files defense:On")) << crash.toStdString();
    EXPECT_TRUE(crash.contains("Appli crash detected on last QBK execution!"));
    // The scan that was running, as it was recorded when its pools started.
    EXPECT_TRUE(crash.contains("sCriteria:")) << crash.toStdString();
    EXPECT_TRUE(crash.contains("sScanParams:")) << crash.toStdString();
    // Counted, and crash mode stays on for the starts that follow.
    const QString afterStart = SettingsText();
    EXPECT_TRUE(SectionLines(afterStart, "\\Stats").contains("\"NumAppliCr\"=dword:00000001"))
        << afterStart.toStdString();
    EXPECT_FALSE(SectionLines(afterStart, "\\Crash").contains("\"CrashModeUntil\"=dword:00000000"));
    // The file in the decoder at the kill is offered for exclusion.
    const QRegularExpression held_re("v\\d\\d\\.mkv");
    const auto heldName = held_re.match(processing.join('\n'));
    ASSERT_TRUE(heldName.hasMatch());
    const int processingAt = crash.indexOf("ProcessingFiles:");
    ASSERT_GE(processingAt, 0);
    EXPECT_GT(crash.indexOf(heldName.captured(0), processingAt), processingAt) << crash.toStdString();
    // The database opened cleanly and kept every row it had at the kill.
    EXPECT_TRUE(dbFinished.contains("Error=0")) << dbFinished.toStdString();
    EXPECT_GE(Rows(working + "/DB/TF.dbl"), filesAtKill);
    EXPECT_GE(Rows(working + "/DB/TVSH.dbl"), videosAtKill);
    EXPECT_GE(filesAtKill, 0);
    EXPECT_GE(videosAtKill, 0);
    // The mark is gone: a third start reports nothing.
    EXPECT_FALSE(SettingsText().contains("\"ScanRunning\"=dword:00000001"));
}

} // namespace
