// The signature database in whole-program runs: the first start creates the tables, the second
// backs them up, and both end the opening with no error while the main window is up.
#include "core/LogReader.h"
#include "support/TestEnv.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// home: data, settings and cache folders of the run's own, below it.
int RunOnce(const QString &home) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        env.insert(var, home + '/' + var);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QB_TEST_AUTOCLOSE_MS", "300");
    env.remove("QB_TEST_FAIL_STEP");
    p.setProcessEnvironment(env);
    p.start(qbtest::BuiltProgram("quellbrook_testhooks"), {});
    if (!p.waitForStarted(90000)) return -2;
    if (!p.waitForFinished(90000)) {
        p.kill();
        p.waitForFinished(5000);
        return -3;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

std::vector<QString> LogRecords(const QString &working) {
    QByteArray bytes;
    QString error;
    EXPECT_TRUE(ReadLogBytes(working + "/Logs.zip", bytes, error)) << error.toStdString();
    std::vector<QString> out;
    for (const TLogRecordText &r : ParseLog(bytes).Records) out.push_back(r.Text);
    return out;
}

TEST(DatabaseStart, FirstStartCreatesTheTablesAndTheSecondBacksThemUp) {
    // A first start of its own: the runs of other tests in this process made their database.
    qbtest::TempDir home;
    const QString working = home.path() + "/XDG_DATA_HOME/Quellbrook";
    const char *const names[] = {"TA", "TF", "TISH", "TVSH", "TASH", "TM"};
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(RunOnce(home.path()), 0);
        for (const char *name : names) {
            EXPECT_TRUE(QFileInfo::exists(working + "/DB/" + name + ".dbl")) << name;
            EXPECT_EQ(QFileInfo::exists(working + "/DB_BCK/" + name + ".dbl"), run == 2) << name;
        }
        const auto records = LogRecords(working);
        int step = -1, finished = -1;
        for (size_t i = 0; i < records.size(); ++i) {
            if (step < 0 && records[i].contains("PrepareDBStep1") &&
                records[i].contains("Begin Step"))
                step = static_cast<int>(i);
            if (records[i].contains("DBLite:DBLite starting procedure finished"))
                finished = static_cast<int>(i);
        }
        ASSERT_GE(step, 0);
        ASSERT_GT(finished, step);
        EXPECT_TRUE(records[finished].contains("Error=0"));
    }
}

} // namespace
