// The scan page for people to look at and the whole program scanning from it: the location tree
// with a ticked folder and the "Compare files" list in the files grid, every criteria and filter
// page of the media kinds, in both themes; then the test build of the program on a virtual X
// screen, where a folder is ticked, the mode chosen and Start clicked: identical files, similar
// pictures drawn by ImageMagick (both themes), and a similar-pictures scan stopped in the middle.
// Written to build/screenshots.
#include "mainwindow/MainWindowHarness.h"

#include "mainwindow/FormParts.h"
#include "mainwindow/ScanConfig.h"
#include "support/Shots.h"
#include "support/XvfbRun.h"
#include "ui/widgets/TreeEx.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <map>

namespace {

QString PageShotTag(const QString &theme) {
    return theme == QLatin1String("QBK Dark") ? QStringLiteral("dark") : QStringLiteral("blue");
}

void PutFile(const QString &path, const QByteArray &data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// "key value" lines of the program's report.
std::map<QString, QString> ReadReport(const QString &path) {
    std::map<QString, QString> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (const qsizetype sp = line.indexOf(' '); sp > 0)
            out[QString::fromUtf8(line.left(sp))] = QString::fromUtf8(line.mid(sp + 1));
    return out;
}

} // namespace

TEST(ScanPageRunShotsGui, ListsAndCriteriaPagesInBothThemes) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    qbtest::TempDir box;
    QDir().mkpath(box.file("Holidays 2024/day one"));
    for (const char *n : {"Holidays 2024/beach.jpg", "Holidays 2024/day one/harbour at dusk.jpg",
                          "Holidays 2024/day one/market.png"})
        PutFile(box.file(n), QByteArray(2048, 'x'));
    for (const QString &theme : {QStringLiteral("QBK Dark"), QStringLiteral("QBK Blue")}) {
        SCOPED_TRACE(theme.toStdString());
        qbtest::MainWindowHarness h(theme, [](qbtest::MainWindowHarness &) { InstallScanConfigHooks(); });
        TfMain &w = h.W();
        w.resize(1280, 800);
        w.show();
        const QString tag = PageShotTag(theme);
        w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsScanConfig"));
        w.SetScanMode(1);
        // A ticked folder and the compare list, shown in the files grid.
        w.Tree()->SetPathCheck(box.file("Holidays 2024"), true);
        w.OnDropFiles({box.file("Holidays 2024")},
                      [&] {
                          TTreeEx *t = w.Tree();
                          QWidget *content = t->widget() ? t->widget() : t->viewport();
                          const int y = t->RowTop(w.DiskView()->CompareFiles->Row.RowIndex) +
                                        t->RowPitch() / 2;
                          return content->mapTo(&w, QPoint(40, y));
                      }());
        ASSERT_EQ(3, w.Ctl<QTableWidget>("sgFiles")->rowCount());
        qbtest::PumpUntil([] { return false; }, std::chrono::milliseconds(150));
        w.PageControl("pcConfig")->setCurrentWidget(w.Ctl("tsMode"));
        ASSERT_FALSE(qbtest::SaveShot(&w, "scan-page-lists", tag).isNull());
        const struct {
            const char *form, *config, *pc, *page;
        } pages[] = {{"scan-page-crit-image", "tsCriteria", "pcCriteria", "tsCritImage"},
                     {"scan-page-crit-video", "tsCriteria", "pcCriteria", "tsCritVideo"},
                     {"scan-page-crit-audio", "tsCriteria", "pcCriteria", "tsCritAudio"},
                     {"scan-page-filt-image", "tsFilters", "pcFilters", "tsFiltImage"},
                     {"scan-page-filt-video", "tsFilters", "pcFilters", "tsFiltVideo"},
                     {"scan-page-filt-audio", "tsFilters", "pcFilters", "tsFiltAudio"}};
        for (const auto &p : pages) {
            w.PageControl("pcConfig")->setCurrentWidget(w.Ctl(p.config));
            w.PageControl(p.pc)->setCurrentWidget(w.Ctl(p.page));
            ASSERT_FALSE(qbtest::SaveShot(&w, p.form, tag).isNull()) << p.form;
        }
    }
}

TEST(ScanPageRunShotsGui, TheProgramScansFromItsPageUnderXvfb) {
    if (qbtest::ShotScale() != QLatin1String("1")) GTEST_SKIP() << "taken in the scale-1 run";
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    const QString convert = QStandardPaths::findExecutable("convert");
    if (xvfb.isEmpty() || convert.isEmpty()) GTEST_SKIP() << "xvfb-run or ImageMagick missing";
    qbtest::TempDir box;
    // Identical files: three with one content, one other.
    QDir().mkpath(box.file("files/sub"));
    for (const char *n : {"files/a.bin", "files/sub/b.bin", "files/c.bin"}) PutFile(box.file(n), "same bytes");
    PutFile(box.file("files/d.bin"), "other bytes");
    // Pictures: three scenes, each also smaller and as a JPEG.
    QDir().mkpath(box.file("pictures"));
    const QStringList scenes[] = {
        {"-size", "320x240", "gradient:red-blue", "-fill", "yellow", "-draw", "circle 160,120 160,40"},
        {"-size", "320x240", "gradient:green-black", "-fill", "white", "-draw", "rectangle 40,40 200,180"},
        {"-size", "320x240", "-seed", "7", "plasma:fractal"},
    };
    int n = 0;
    for (const QStringList &scene : scenes) {
        const QString base = box.file(QStringLiteral("pictures/scene%1").arg(++n));
        ASSERT_EQ(0, QProcess::execute(convert, QStringList(scene) << base + ".png"));
        ASSERT_EQ(0, QProcess::execute(convert, {base + ".png", "-resize", "50%", base + "-small.png"}));
        ASSERT_EQ(0, QProcess::execute(convert, {base + ".png", "-quality", "70", base + "-copy.jpg"}));
    }
    // Many large pictures, so that a Stop lands while the scan runs.
    QDir().mkpath(box.file("many"));
    ASSERT_EQ(0, QProcess::execute(convert, {"-size", "1600x1200", "-seed", "3", "plasma:fractal",
                                             "-duplicate", "239", box.file("many/p%03d.jpg")}));

    const QString settings = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Quellbrook/settings.reg";
    auto run = [&](const QString &theme, const QString &folder, int mode, bool stop,
                   const QString &shots) {
        if (QFile::exists(settings)) {
            QFile file(settings);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            QString text = QString::fromUtf8(file.readAll());
            file.close();
            text.replace(QRegularExpression("\"Theme\"=\"[^\"]*\""),
                         QStringLiteral("\"Theme\"=\"%1\"").arg(theme));
            qbtest::WriteFile(settings, text.toUtf8());
        }
        const QString report = box.file("report.txt");
        QFile::remove(report);
        for (const char *step : {"page", "identification", "running", "result"})
            QFile::remove(shots + "-" + step + ".png");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("QT_SCALE_FACTOR");
        if (folder.isEmpty()) {
            env.insert("QB_TEST_AUTOCLOSE_MS", "300");
        } else {
            env.insert("QB_TEST_SCAN_FOLDER", folder);
            env.insert("QB_TEST_SCAN_MODE", QString::number(mode));
            env.insert("QB_TEST_SCAN_STOP", stop ? "1" : "0");
            env.insert("QB_TEST_SCAN_SHOTS", shots);
            env.insert("QB_TEST_REPORT", report);
        }
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(xvfb, qbtest::XvfbRunArgs(1600, 1000) +
                          QStringList{qbtest::BuiltProgram("quellbrook_testhooks")});
        // The program gives up on its own after two minutes; this is the last resort.
        const bool finished = p.waitForFinished(180000);
        EXPECT_TRUE(finished);
        if (!finished) {
            p.kill();
            p.waitForFinished(5000);
        }
        const QString err = QString::fromUtf8(p.readAllStandardError());
        std::map<QString, QString> out = ReadReport(report);
        out["stderr"] = err;
        return out;
    };
    // A first run writes the settings the others change.
    run("QBK Blue", QString(), 0, false, QString());
    ASSERT_TRUE(QFile::exists(settings));
    const QString shots = qbtest::ShotFolder();
    for (const QString &theme : {QStringLiteral("QBK Blue"), QStringLiteral("QBK Dark")}) {
        SCOPED_TRACE(theme.toStdString());
        const QString tag = PageShotTag(theme);
        auto identical = run(theme, box.file("files"), 0, false, shots + "/program-scan-identical-" + tag);
        EXPECT_EQ("ended", identical["status"]) << identical["stderr"].toStdString();
        EXPECT_EQ("4", identical["files"]);
        EXPECT_EQ("1", identical["groups"]); // a.bin, b.bin and c.bin
        for (const char *step : {"page", "result"})
            EXPECT_FALSE(QImage(shots + "/program-scan-identical-" + tag + "-" + step + ".png").isNull()) << step;
        auto similar = run(theme, box.file("pictures"), 1, false, shots + "/program-scan-similar-" + tag);
        EXPECT_EQ("ended", similar["status"]) << similar["stderr"].toStdString();
        EXPECT_EQ("9", similar["files"]);
        // Each scene with its smaller copy and its JPEG, never the three scenes as one.
        EXPECT_GE(similar["groups"].toInt(), 2) << similar["groups"].toStdString();
        EXPECT_LE(similar["groups"].toInt(), 3);
        EXPECT_FALSE(QImage(shots + "/program-scan-similar-" + tag + "-result.png").isNull());
    }
    auto stopped = run("QBK Blue", box.file("many"), 1, true, shots + "/program-scan-stopped-blue");
    EXPECT_EQ("1", stopped["stopped"]) << stopped["stderr"].toStdString();
    EXPECT_EQ("aborted", stopped["status"]);
    EXPECT_FALSE(QImage(shots + "/program-scan-stopped-blue-result.png").isNull());
    // The counting dialog shows only when identifying takes a while; when it did, it counted
    // every file before it closed.
    if (!QImage(shots + "/program-scan-stopped-blue-identification.png").isNull()) {
        EXPECT_EQ("240", stopped["dialog"].remove(' ')) << stopped["stderr"].toStdString();
    }
}
