// Pictures of a scan started from the real main window, in both themes: the ticked folder on the
// scan page, the identification dialog, the result tab of identical files, a similar-pictures scan
// over pictures drawn by ImageMagick, and a scan stopped in the middle. Written to
// build/screenshots.
#include "mainwindow/FormParts.h"
#include "mainwindow/MainWindowHarness.h"

#include "mainwindow/PrepareGroopPool.h"
#include "mainwindow/ScanConfig.h"
#include "mainwindow/ScanResultTab.h"
#include "scan/ScanList.h"
#include "support/Shots.h"
#include "ui/widgets/TreeEx.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Any theme name other than "QBK Dark" gets the "blue" file tag.
QString ScanShotThemeTag(const QString &theme) {
    return theme == QLatin1String("QBK Dark") ? QStringLiteral("dark") : QStringLiteral("blue");
}

void WriteShotFile(const QString &path, const QByteArray &data) {
    QFile f(path);
    // The assertion returns from this helper only, so the test goes on even when a file could not
    // be created.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Iterates over GetCount(true) entries. An empty list counts as all ended, which is why callers
// also check the count.
bool AllScansEnded(TfMain &w) {
    for (int i = 0; i < w.ScanList()->GetCount(true); ++i)
        if (!w.ScanList()->GetScan(i)->IsEnded(false)) return false;
    return true;
}

// Pictures with ImageMagick: shapes on gradients, each also saved smaller and as a JPEG, so the
// similar-pictures scan has groups to find.
bool DrawShotPictures(const QString &folder) {
    // Without ImageMagick's convert on the path this returns false, and the similar-pictures part
    // of the test is skipped instead of failing.
    const QString convert = QStandardPaths::findExecutable("convert");
    if (convert.isEmpty()) return false;
    const QStringList scenes[] = {
        {"-size", "320x240", "gradient:red-blue", "-fill", "yellow", "-draw", "circle 160,120 160,40"},
        {"-size", "320x240", "gradient:green-black", "-fill", "white", "-draw",
         "rectangle 40,40 200,180"},
        {"-size", "320x240", "plasma:fractal", "-seed", "7"},
    };
    int n = 0;
    for (const QStringList &scene : scenes) {
        // For folder F and the first scene this makes F/picture1.png, F/picture1-small.png and
        // F/picture1-copy.jpg.
        const QString base = QStringLiteral("%1/picture%2").arg(folder).arg(++n);
        // Only the first drawing's exit status is checked. The smaller and JPEG copies are made
        // without checking theirs.
        if (QProcess::execute(convert, QStringList(scene) << base + ".png") != 0) return false;
        QProcess::execute(convert, {base + ".png", "-resize", "50%", base + "-small.png"});
        QProcess::execute(convert, {base + ".png", "-quality", "70", base + "-copy.jpg"});
    }
    return true;
}

} // namespace

TEST(ScanStartShotsGui, AScanFromTheWindowInBothThemes) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    qbtest::TempDir box;
    // Three files share their content and so form one identical group. d.txt differs and stays out
    // of it.
    QDir().mkpath(box.file("files/sub"));
    for (const char *name : {"files/a.txt", "files/sub/b.txt", "files/c.txt"})
        WriteShotFile(box.file(name), "the same words");
    WriteShotFile(box.file("files/d.txt"), "other words");
    QDir().mkpath(box.file("pictures"));
    const bool pictures = DrawShotPictures(box.file("pictures"));
    QDir().mkpath(box.file("big"));
    // This makes 120 files of 1 MiB each for the stopped scan. The fill letter repeats every five
    // files and the last byte holds the index, so no two files are equal. For example, i = 7 is
    // filled with 'c' and ends in byte 7.
    for (int i = 0; i < 120; ++i) {
        QByteArray data(1 << 20, char('a' + i % 5));
        data[data.size() - 1] = char(i);
        WriteShotFile(box.file(QStringLiteral("big/part%1.bin").arg(i)), data);
    }

    for (const QString &theme : {QStringLiteral("QBK Dark"), QStringLiteral("QBK Blue")}) {
        SCOPED_TRACE(theme.toStdString());
        // The hooks are reset each round so that the Keys hook set by the previous round's start
        // does not carry over. Database checks report 0, and refusals are collected here instead
        // of being shown.
        ScanStartEnv() = TScanStartEnv();
        ScanStartEnv().DatabaseState = [] { return 0; };
        QStringList refusals;
        ScanStartEnv().ShowRefusal = [&](const QString &t) { refusals << t; };
        qbtest::MainWindowHarness h(theme,
                                    [](qbtest::MainWindowHarness &) { InstallScanConfigHooks(); });
        TfMain &w = h.W();
        w.resize(1280, 800);
        w.show();
        const QString tag = ScanShotThemeTag(theme);
        // Clicks Start, then makes every later key query report Esc and return true.
        auto start = [&] {
            w.Ctl<QAbstractButton>("bStart")->click();
            // The next start is not a double click.
            ScanStartEnv().Keys = [](bool *, bool *, bool *esc) { return *esc = true; };
        };

        // The criteria and filter pages as the defaults leave them.
        w.PageControl("pcConfig")->setCurrentWidget(w.Ctl("tsCriteria"));
        qbtest::SaveShot(&w, "scan-start-criteria", tag);
        w.PageControl("pcConfig")->setCurrentWidget(w.Ctl("tsFilters"));
        qbtest::SaveShot(&w, "scan-start-filters", tag);

        // 1. Identical files: the folder ticked, the mode chosen.
        w.Tree()->SetPathCheck(box.file("files"), true);
        if (TTreeExNode *node = w.Tree()->FindNodeByPath(box.file("files"), nullptr))
            w.Tree()->Select(node);
        w.SetScanMode(0);
        w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsScanConfig"));
        w.PageControl("pcConfig")->setCurrentWidget(w.Ctl("tsMode"));
        // A predicate that is never true turns PumpUntil into a fixed 200 ms of event processing
        // before the shot.
        qbtest::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
        qbtest::SaveShot(&w, "scan-start-ticked", tag);
        start();
        // Any refusal text means the start was turned down, and it is printed in the failure.
        ASSERT_TRUE(refusals.isEmpty()) << refusals.join('\n').toStdString();
        // The identification dialog, held on its pause so it can be seen.
        auto *dialog = w.findChild<TfPrepareGroopPool *>();
        // The dialog is pictured only if it exists at this point. The second click on its pause
        // button lets the scan go on.
        if (dialog) {
            dialog->bPause->click();
            dialog->show();
            qbtest::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
            qbtest::SaveShot(dialog, "scan-start-identification", tag);
            dialog->bPause->click();
        }
        // Waiting for exactly one scan keeps an empty list, which AllScansEnded alone would
        // accept, from passing.
        ASSERT_TRUE(qbtest::PumpUntil([&] { return w.ScanList()->GetCount(false) == 1 && AllScansEnded(w); }));
        qbtest::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
        qbtest::SaveShot(&w, "scan-start-identical-ended", tag);

        // 2. Similar pictures.
        if (pictures) {
            w.Tree()->UncheckAll();
            w.Tree()->SetPathCheck(box.file("pictures"), true);
            w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsScanConfig"));
            w.SetScanMode(1);
            w.Ctl<QAbstractButton>("sbImages")->setChecked(true);
            qbtest::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
            qbtest::SaveShot(&w, "scan-start-similar-mode", tag);
            start();
            ASSERT_TRUE(refusals.isEmpty()) << refusals.join('\n').toStdString();
            // The identical-files scan stays in the list, so the pictures scan is the second one.
            // It gets 60 seconds.
            ASSERT_TRUE(qbtest::PumpUntil(
                [&] { return w.ScanList()->GetCount(false) == 2 && AllScansEnded(w); },
                std::chrono::seconds(60)));
            qbtest::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
            qbtest::SaveShot(&w, "scan-start-similar-ended", tag);
        }

        // 3. A scan stopped in the middle.
        w.Tree()->UncheckAll();
        w.Tree()->SetPathCheck(box.file("big"), true);
        w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsScanConfig"));
        w.SetScanMode(0);
        start();
        const int count = w.ScanList()->GetCount(true);
        // The newest scan is the last one in the list.
        TScan *scan = w.ScanList()->GetScan(count - 1);
        // If the scan has already ended once its tab is built, the running picture and the Stop
        // click are skipped.
        ASSERT_TRUE(qbtest::PumpUntil([&] { return scan->Window->TabBuilt(); }));
        if (!scan->IsEnded(false)) {
            qbtest::PumpUntil([] { return false; }, std::chrono::milliseconds(150));
            qbtest::SaveShot(&w, "scan-start-running", tag);
            dynamic_cast<TScanResultTab *>(scan->Window)->sbStop->click();
        }
        ASSERT_TRUE(qbtest::PumpUntil([&] { return AllScansEnded(w); }));
        qbtest::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
        qbtest::SaveShot(&w, "scan-start-stopped", tag);
        // The hooks are reset again so that the next test starts from the defaults.
        ScanStartEnv() = TScanStartEnv();
    }
}
