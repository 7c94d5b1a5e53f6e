// Bad input at start-up never keeps the main window from opening: a damaged theme, a language
// table that is not there, settings of the wrong type and a window placement off every screen
// each give the sound start (the problem logged, defaults taken) and the window with every
// creation step done. Whole-program runs of the test build, offscreen, in the test's sandbox.
#include "core/LogReader.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct TStart {
    bool finished = false;
    int exitCode = -1;
    QString err;
    QStringList records;
};

QString Working() {
    return qEnvironmentVariable("XDG_DATA_HOME") + "/Quellbrook";
}
QString Settings() {
    return qEnvironmentVariable("XDG_CONFIG_HOME") + "/Quellbrook/settings.reg";
}

TStart Start() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QB_TEST_AUTOCLOSE_MS", "300");
    env.remove("QB_TEST_FAIL_STEP");
    env.remove("QB_TEST_SHOT");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(qbtest::BuiltProgram("quellbrook_testhooks"), {});
    TStart s;
    if (!p.waitForStarted(90000)) return s;
    s.finished = p.waitForFinished(90000);
    if (!s.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    s.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    s.err = QString::fromUtf8(p.readAllStandardError());
    QByteArray bytes;
    QString error;
    if (ReadLogBytes(Working() + "/Logs.zip", bytes, error))
        for (const TLogRecordText &r : ParseLog(bytes).Records) s.records << r.Text;
    return s;
}

void EditSettings(const std::function<void(QString &)> &edit) {
    QFile file(Settings());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    edit(text);
    qbtest::WriteFile(Settings(), text.toUtf8());
}

bool Logged(const TStart &s, const QString &a, const QString &b = {}) {
    for (const QString &r : s.records)
        if (r.contains(a) && r.contains(b)) return true;
    return false;
}

} // namespace

TEST(MainWindowStart, BadInputStillOpensTheWindow) {
    // A first start writes the settings and installs the themes.
    ASSERT_EQ(Start().exitCode, 0);
    ASSERT_TRUE(QFile::exists(Settings()));
    const QString blue = Working() + "/Exe/13.003/Themes/QBK Blue";
    ASSERT_TRUE(QFile::exists(blue + "/Theme.ini"));
    const struct {
        const char *name;
        std::function<void()> damage;
        const char *logged;  // a record that tells what was wrong
        const char *logged2; // and a second part of it
    } cases[] = {
        {"damaged theme",
         [&] {
             QFile ini(blue + "/Theme.ini");
             ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
             QString text = QString::fromUtf8(ini.readAll());
             ini.close();
             text.replace(QRegularExpression("PcMainTabHeight=\\d+"), "PcMainTabHeight=tall");
             qbtest::WriteFile(blue + "/Theme.ini", text.toUtf8());
         },
         "Theme not fully applied", "QBK Blue"},
        {"missing language table",
         [] {
             EditSettings([](QString &t) {
                 t.replace(QRegularExpression("\"LangDll\"=\"[^\"]*\""), "\"LangDll\"=\"LangZZ\"");
             });
         },
         "Cannot load language dll", ""},
        {"settings of the wrong type",
         [] {
             EditSettings([](QString &t) {
                 t.replace(QRegularExpression("\"AppliWidth\"=dword:[0-9a-f]{8}"), "\"AppliWidth\"=\"wide\"");
                 t.replace(QRegularExpression("\"NumMaxThreadsX32\"=dword:[0-9a-f]{8}"),
                           "\"NumMaxThreadsX32\"=\"many\"");
             });
         },
         "[Warning]", "AppliWidth"},
        {"placement off every screen",
         [] {
             EditSettings([](QString &t) {
                 t.replace(QRegularExpression("\"AppliLeft\"=dword:[0-9a-f]{8}"), "\"AppliLeft\"=dword:0000c350");
                 t.replace(QRegularExpression("\"AppliTop\"=dword:[0-9a-f]{8}"), "\"AppliTop\"=dword:0000c350");
             });
         },
         "off every screen", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        const TStart s = Start();
        ASSERT_TRUE(s.finished) << s.err.toStdString();
        EXPECT_EQ(s.exitCode, 0) << s.err.toStdString();
        EXPECT_TRUE(s.err.contains("MainWindow: shown")) << s.err.toStdString();
        EXPECT_TRUE(Logged(s, "Begin/End Step (All steps finished)"));
        EXPECT_TRUE(Logged(s, c.logged, c.logged2)) << c.logged;
    }
}
