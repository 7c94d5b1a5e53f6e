// Crash recovery on the real main window: a previous run that died during a scan is counted,
// logged with its scan's parameters, and its file in hand is shown among the excluded files;
// the event texts, and two analysis threads crashing together.
#include "MainWindowHarness.h"

#include "mainwindow/CrashRecovery.h"
#include "scan/Crashfiles.h"
#include "settings/GlobalSettings.h"
#include "startup/Http.h"
#include "startup/Quellbrook.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>

#include <thread>

using namespace qbtest;
using namespace crashrecovery;

namespace {

void WipeCrashGuard() {
    platform::TRegistry reg;
    reg.DeleteKey("\\" + TCrashFiles::GetCrashKeyPath());
}

QString CrashRecord(MainWindowHarness &h) {
    for (const auto &r : h.Records())
        if (r.Text.contains("Crash files defense:")) return r.Text;
    return QString();
}

TEST(CrashRecoveryGui, ScanRunningLeftBehindGivesTheCrashRecordAndTheExcludedFile) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    const QString held = "/data/photos/held \xc3\xa9.jpg";
    int32_t crashesBefore = 0;
    MainWindowHarness h(QStringLiteral("QBK Blue"), [&](MainWindowHarness &) {
        WipeCrashGuard();
        {
            // The previous run: crash mode on, a scan running, one file in the decoder, then
            // the process is gone (nothing cleared).
            TCrashFiles previous;
            previous.SetCrashMode(true);
            previous.SetScanRunning("Mode=similar Images=1");
            ASSERT_TRUE(previous.AddProcessingFile(held, true));
        }
        crashesBefore = GlobalSettings.NumAppliCr.load();
        MainHooks().ManageCrashFiles = ManageCrashFiles;
    });
    TfMain &w = h.W();
    EXPECT_EQ(GlobalSettings.NumAppliCr.load(), crashesBefore + 1);
    ASSERT_NE(gCrashFiles, nullptr);
    EXPECT_TRUE(gCrashFiles->CrashDetected());
    EXPECT_TRUE(gCrashFiles->IsExcluded(held));
    EXPECT_TRUE(w.Ctl<QPlainTextEdit>("mExcludedFiles")->toPlainText().contains(held));
    EXPECT_TRUE(w.Ctl<QCheckBox>("cbCrashMode")->isChecked());
    // The next start does not report the same crash again.
    EXPECT_FALSE(TCrashFiles::ReadScanRunning(platform::TRegistryStore::Default()));
    h.window.reset();
    const QString record = CrashRecord(h);
    EXPECT_TRUE(record.contains("Crash files defense:On")) << record.toStdString();
    EXPECT_TRUE(record.contains("Appli crash detected on last QBK execution!"));
    EXPECT_TRUE(record.contains("Total num appli crashes=" + QString::number(crashesBefore + 1)));
    EXPECT_TRUE(record.contains("Mode=similar Images=1"));
    EXPECT_TRUE(record.contains(held));
}

TEST(CrashRecoveryGui, NoCrashCountsNothingAndLeavesTheMemo) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    int32_t crashesBefore = 0;
    MainWindowHarness h(QStringLiteral("QBK Blue"), [&](MainWindowHarness &) {
        WipeCrashGuard();
        crashesBefore = GlobalSettings.NumAppliCr.load();
        MainHooks().ManageCrashFiles = ManageCrashFiles;
    });
    EXPECT_EQ(GlobalSettings.NumAppliCr.load(), crashesBefore);
    EXPECT_FALSE(h.W().Ctl<QCheckBox>("cbCrashMode")->isChecked());
    h.window.reset();
    const QString record = CrashRecord(h);
    EXPECT_TRUE(record.contains("Crash files defense:Off")) << record.toStdString();
    // The guard's report lists its (empty) sections; "Empty list" stands only for no report.
    EXPECT_TRUE(record.contains("CrashFiles:") || record.contains("Empty list"));
    EXPECT_FALSE(record.contains("Appli crash detected"));
}

TEST(CrashReports, EventTextsFollowTheReportLevel) {
    EXPECT_EQ(CrashFileExtension("/a/b/photo.jpg"), ".jpg");
    EXPECT_EQ(CrashFileExtension("/a/b.d/noext"), "");
    EXPECT_EQ(CrashFileExtension("/a/b/.hidden"), ".hidden");
    EXPECT_EQ(CrashFileExtension("plain"), "");
    struct Case {
        int level;
        bool report;
        const char *file;
    } cases[] = {{1, true, "/a/b/photo.jpg"}, {2, false, ".jpg"}, {3, false, ".jpg"}};
    for (const Case &c : cases) {
        const QString appli = AppliCrashEventText("sys", "params", "the report", c.level);
        EXPECT_TRUE(appli.startsWith("<v>13.003</v><p>x32</p><s>sys</s><l>params</l>"));
        EXPECT_EQ(appli.contains("<r>the report</r>"), c.report) << c.level;
        const QString thread = ThreadCrashEventText("sys", "/a/b/photo.jpg", c.level);
        EXPECT_EQ(thread, "<v>13.003</v><p>x32</p><s>sys</s><f>" + QString(c.file) + "</f>");
    }
    // No extension: the element is still there, empty.
    EXPECT_TRUE(ThreadCrashEventText("sys", "/a/noext", 2).endsWith("<f></f>"));
    // Characters the 8-bit form cannot carry arrive replaced.
    EXPECT_TRUE(ThreadCrashEventText("s", "/a/\xe6\x97\xa5.jpg", 1).contains("<f>/a/?.jpg</f>"));
}

TEST(CrashReportsThreaded, TwoThreadsCrashingTogetherAreBothCounted) {
    // Report level 0: counted, nothing sent (no request object is even needed).
    GlobalSettings.AS2S = 1;
    GlobalSettings.SC2S = 0;
    THttp *before = gHttp;
    gHttp = nullptr;
    const int32_t start = GlobalSettings.NumThreadCr.load();
    std::thread a([] { SendThreadCrashEventToServer("/x/a.jpg"); });
    std::thread b([] { SendThreadCrashEventToServer("/x/b.mp4"); });
    a.join();
    b.join();
    EXPECT_EQ(GlobalSettings.NumThreadCr.load(), start + 2);
    gHttp = before;
}

} // namespace
