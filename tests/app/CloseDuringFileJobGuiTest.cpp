// Closing the real main window while a real file job runs from a result tab: refused with the
// task warning and allowed once the job has ended, also with a profile on the command line;
// started unattended (a profile, AutoStart and AutoClose) nothing is asked and the window closes
// by itself after the job. The job deletes empty folders inside the test's own folder; a folder
// with a file and a sentinel outside stay.
#include "mainwindow/MainWindowHarness.h"

#include "mainwindow/MainCache.h"
#include "mainwindow/ScanResultTab.h"
#include "platform/Thread.h"
#include "results/FileJob.h"
#include "results/ResultGrid.h"
#include "scan/Scan.h"
#include "scan/ScanList.h"
#include "scan/pools/ScanGroup.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>

#include <memory>
#include <vector>

using namespace qbtest;

namespace {

struct RecordedMessages {
    QStringList shown;
    RecordedMessages() {
        MainMsgSeam() = [this](const QString &text, int) {
            shown << text;
            return 6;
        };
    }
    ~RecordedMessages() { MainMsgSeam() = nullptr; }
};

// An ended scan of the window's list with its result tab and grid.
void AddScanWithGrid(TfMain &w, const QString &location) {
    InstallResultGrid();
    auto tab = std::make_unique<TScanResultTab>(w.Ctl("pScanResultRight"),
                                                w.Ctl("pScanResultTabs"), w.ScanList());
    TScanResultTab *t = tab.get();
    auto scan = std::make_unique<TScan>(t, w.Receiver(), TScanParams(), TScanCriteria(),
                                        QStringList{location}, false,
                                        std::vector<std::vector<TShareDesc>>{});
    scan->OwnedWindow = std::move(tab);
    TScan *s = w.ScanList()->AddScan(nullptr, std::move(scan));
    t->Build(s);
    s->Status = gpsEnded;
}

struct JobFolders {
    explicit JobFolders(const TempDir &dir) : root(dir.file("jobs")), sentinel(dir.file("sentinel")) {
        QDir().mkpath(root + "/empty/a/b");
        WriteFile(root + "/kept/file.txt", "x");
        WriteFile(sentinel, "s");
    }
    TJobTh *Start(bool *ended) {
        TJobParams p;
        p.Folders = {root};
        return TJobTh::CreateAndStart(jtDeleteEmptyDir, p, [ended](TFileJob &) { *ended = true; });
    }
    void ExpectDone() const {
        EXPECT_FALSE(QFileInfo::exists(root + "/empty"));
        EXPECT_TRUE(QFileInfo::exists(root + "/kept/file.txt"));
        EXPECT_TRUE(QFileInfo::exists(sentinel));
    }
    QString root, sentinel;
};

} // namespace

// Started as usual, or with a profile on the command line but without AutoClose (the user is at
// the window): the close is refused in words while the job runs.
TEST(CloseDuringFileJobGui, RefusedWhileTheJobRunsThenAllowed) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    for (const char *profile : {"", "Profile 0"}) {
        SCOPED_TRACE(profile);
        MainWindowHarness h;
        TfMain &w = h.W();
        CommandLineOptions.Profile = QString::fromLatin1(profile);
        w.Ctl<QCheckBox>("cbConfimationQuit")->setChecked(false);
        w.show();
        AddScanWithGrid(w, h.dir.path());
        ASSERT_EQ(w.ScanList()->CountBusyGrids(), 0);
        JobFolders folders(h.dir);
        RecordedMessages messages;

        bool ended = false;
        folders.Start(&ended);
        // The job's end report waits for this thread: until it is pumped, the job runs.
        EXPECT_EQ(w.ScanList()->CountBusyGrids(), 1);
        EXPECT_FALSE(w.close());
        EXPECT_EQ(messages.shown,
                  QStringList({GetLangString(11498) + "\r\n\r\n" + GetLangString(11499)}));
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(w.Closing);

        ASSERT_TRUE(PumpUntil([&] {
            platform::CheckSynchronize();
            return ended;
        }));
        EXPECT_EQ(w.ScanList()->CountBusyGrids(), 0);
        messages.shown.clear();
        EXPECT_TRUE(w.close());
        EXPECT_TRUE(messages.shown.isEmpty());
        EXPECT_TRUE(w.Closing);
        folders.ExpectDone();
    }
}

TEST(CloseDuringFileJobGui, UnattendedCloseWaitsForTheJobWithoutAQuestion) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    MainWindowHarness h;
    TfMain &w = h.W();
    CommandLineOptions.Profile = QStringLiteral("Profile 0");
    CommandLineOptions.AutoStart = true;
    CommandLineOptions.AutoClose = true;
    w.show();
    AddScanWithGrid(w, h.dir.path());
    JobFolders folders(h.dir);
    RecordedMessages messages;

    bool ended = false;
    folders.Start(&ended);
    EXPECT_FALSE(w.close()) << "a job is never cut off half way";
    EXPECT_FALSE(w.close()) << "asked twice, still one wait";
    EXPECT_TRUE(w.isVisible());
    ASSERT_TRUE(PumpUntil([&] {
        platform::CheckSynchronize();
        return !w.isVisible();
    }));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_TRUE(w.Closing);
    folders.ExpectDone();
}
