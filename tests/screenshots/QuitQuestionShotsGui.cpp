// The question the main window asks when it is closed with a result tab open, as the program
// shows it (its own message box, not a stand-in), in both shipped themes: a scan of a small
// folder runs from the Start button, then the window is closed and the box that opens is
// pictured, read and answered No.
#include "mainwindow/MainWindowHarness.h"

#include "mainwindow/MainCache.h"
#include "mainwindow/ScanConfig.h"
#include "scan/Scan.h"
#include "scan/ScanList.h"
#include "support/Shots.h"
#include "ui/Msgdlg.h"
#include "ui/widgets/TreeEx.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(QuitQuestionShotsGui, TheQuestionSaysWhatItAsksInBothThemes) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    for (const QString &theme : {QStringLiteral("QBK Blue"), QStringLiteral("QBK Dark")}) {
        SCOPED_TRACE(theme.toStdString());
        uint32_t now = 10000;
        ScanStartEnv() = TScanStartEnv();
        ScanStartEnv().Tick = [&now] { return now; };
        ScanStartEnv().Keys = [](bool *, bool *, bool *esc) {
            *esc = false;
            return true;
        };
        ScanStartEnv().DatabaseState = [] { return 0; };
        qbtest::MainWindowHarness h(theme,
                                    [](qbtest::MainWindowHarness &) { InstallScanConfigHooks(); });
        TfMain &w = h.W();
        for (const char *name : {"tree/a.txt", "tree/b.txt"})
            qbtest::WriteFile(h.dir.file(name), "same");
        w.resize(1280, 800);
        w.show();
        w.SetScanMode(0);
        w.Tree()->SetPathCheck(h.dir.file("tree"), true);
        w.Ctl<QAbstractButton>("bStart")->click();
        ASSERT_EQ(w.ScanList()->GetCount(true), 1);
        TScan *scan = w.ScanList()->GetScan(0);
        ASSERT_TRUE(qbtest::PumpUntil([&] { return scan->IsEnded(true); }));

        MainMsgSeam() = nullptr; // the program's own box
        QString text;
        QImage shot;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<TfMsgDlg *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            poll.stop();
            if (auto *label = box->findChild<QLabel *>(QStringLiteral("lMessage")))
                text = label->text();
            shot = qbtest::SaveShot(box, "quit-question",
                                    theme == QLatin1String("QBK Dark") ? "dark" : "blue");
            box->reject(); // No
        });
        poll.start(50);
        EXPECT_FALSE(w.close());
        poll.stop();
        EXPECT_TRUE(w.isVisible());
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(text.replace("\r\n", "\n"), "One or more \"Results\" tabs are still open.\n\n"
                                              "Do you really want to quit Quellbrook?");
        ScanStartEnv() = TScanStartEnv();
    }
}

} // namespace
