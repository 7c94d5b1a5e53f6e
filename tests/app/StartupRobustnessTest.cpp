// The whole program against a hostile or unlucky environment: a termination request ends a
// start-up that waits on a message box; a FIFO in place of the settings file or the log neither
// hangs the start nor is waited on; a link in place of the log is never written through; with
// HOME unset the folders come from the password database, never from "/".
#include "platform/FileNames.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kLimitMs = 60000;

// Data, settings, cache and run-time folders of one case: each case starts from empty ones,
// whatever an earlier case of this process left in the shared ones (a file in place of the
// working folder, a FIFO in place of the settings or the log).
struct TPlace {
    qbtest::TempDir dir;
    TPlace() {
        for (const char *sub : {"data", "config", "cache", "run"}) {
            QDir().mkpath(dir.file(sub));
            QFile::setPermissions(dir.file(sub),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    QString WorkingFolder() const { return dir.file("data/Quellbrook"); }
    QString SettingsFile() const { return dir.file("config/Quellbrook/settings.reg"); }
    QProcessEnvironment Environment(int autoCloseMs) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QB_TEST_AUTOCLOSE_MS", QString::number(autoCloseMs));
        env.remove("QB_TEST_FAIL_STEP");
        env.remove("QB_TEST_START_FILE_DIR");
        env.remove("QB_TEST_INSTALL_STAMP");
        env.insert("XDG_DATA_HOME", dir.file("data"));
        env.insert("XDG_CONFIG_HOME", dir.file("config"));
        env.insert("XDG_CACHE_HOME", dir.file("cache"));
        env.insert("XDG_RUNTIME_DIR", dir.file("run"));
        return env;
    }
};

struct TRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray err;
};

// Starts the program and waits until its standard error holds marker, then sends SIGTERM and
// waits (at most limitMs) for the end.
TRun TerminateWhenShown(const QByteArray &marker, const QProcessEnvironment &env, int limitMs) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setReadChannel(QProcess::StandardError);
    p.start(qbtest::BuiltProgram("quellbrook_testhooks"), {});
    TRun run;
    if (!p.waitForStarted(kLimitMs)) return run;
    while (!run.err.contains(marker) && p.waitForReadyRead(kLimitMs))
        run.err += p.readAllStandardError();
    if (!run.err.contains(marker)) {
        p.kill();
        p.waitForFinished(5000);
        return run;
    }
    ::kill(pid_t(p.processId()), SIGTERM);
    run.finished = p.waitForFinished(limitMs);
    if (!run.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    run.err += p.readAllStandardError();
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return run;
}

TEST(StartupRobustness, TerminationEndsAStartThatWaitsOnAMessageBox) {
    // The working folder is a file: the start-up shows its Error box and waits for the user.
    const TPlace place;
    qbtest::WriteFile(place.WorkingFolder(), "a file in the way");
    const TRun run = TerminateWhenShown("Dialog[Error]", place.Environment(120000), 15000);
    EXPECT_TRUE(run.finished) << "the box kept the program alive: " << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
}

TEST(StartupRobustness, FifoInPlaceOfSettingsOrLogNeverHangsTheStart) {
    const TPlace place;
    const QString settings = place.SettingsFile();
    QDir().mkpath(QFileInfo(settings).path());
    QDir().mkpath(place.WorkingFolder());
    ASSERT_EQ(::mkfifo(platform::NameToBytes(settings).constData(), 0600), 0);
    const TRun withFifoSettings =
        TerminateWhenShown("MainWindow: shown", place.Environment(60000), 30000);
    EXPECT_TRUE(withFifoSettings.finished) << withFifoSettings.err.toStdString();
    EXPECT_EQ(withFifoSettings.exitCode, 0) << withFifoSettings.err.toStdString();
    struct stat st;
    ASSERT_EQ(::lstat(platform::NameToBytes(settings).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)); // never replaced

    // A FIFO as the log: the start stops with its message instead of waiting.
    ::unlink(platform::NameToBytes(settings).constData());
    QFile::remove(place.WorkingFolder() + "/Logs.zip");
    const QString log = place.WorkingFolder() + "/Logs.dat";
    QFile::remove(log);
    ASSERT_EQ(::mkfifo(platform::NameToBytes(log).constData(), 0600), 0);
    const TRun withFifoLog = TerminateWhenShown("Dialog[", place.Environment(200), 30000);
    EXPECT_TRUE(withFifoLog.err.contains("Dialog[Error]")) << withFifoLog.err.toStdString();
    EXPECT_TRUE(withFifoLog.finished);
}

TEST(StartupRobustness, LinkInPlaceOfTheLogIsNeverWrittenThrough) {
    qbtest::TempDir dir;
    const QString precious = dir.file("precious.txt");
    qbtest::WriteFile(precious, "precious user text");
    const TPlace place;
    QDir().mkpath(place.WorkingFolder());
    ASSERT_TRUE(QFile::link(precious, place.WorkingFolder() + "/Logs.dat"));
    QProcess p;
    p.setProcessEnvironment(place.Environment(200));
    p.start(qbtest::BuiltProgram("quellbrook_testhooks"), {});
    ASSERT_TRUE(p.waitForFinished(kLimitMs));
    EXPECT_EQ(qbtest::ReadFile(precious), QByteArray("precious user text"));
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("Dialog[Error]"));
}

TEST(StartupRobustness, WithoutHomeTheFoldersComeFromThePasswordDatabase) {
    const passwd *pw = ::getpwuid(::getuid());
    if (!pw || !pw->pw_dir || pw->pw_dir[0] != '/') GTEST_SKIP() << "no password entry";
    QProcessEnvironment env;
    env.insert("PATH", qEnvironmentVariable("PATH"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(qbtest::BuiltProgram("qbtool"), {"folders"});
    ASSERT_TRUE(p.waitForFinished(kLimitMs));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString home = platform::NameFromBytes(QByteArray(pw->pw_dir));
    EXPECT_TRUE(out.contains(home + "/.local/share/Quellbrook")) << out.toStdString();
    EXPECT_FALSE(out.contains("=/.local")) << out.toStdString();
    EXPECT_FALSE(out.contains("=/.config")) << out.toStdString();
}

} // namespace
