// The real program at scale 2 lays out its window as at scale 1: the window system already
// draws each logical pixel with two screen pixels, so the location tree's rows and the mode
// pictures keep their logical sizes (twice the screen pixels), instead of being scaled once more.
#include "XvfbProgram.h"

#include "support/Shots.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QMap>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// The program's layout report ("name v1 v2 ..." lines) as name -> values.
QMap<QString, QStringList> ReadLayoutReport(const QString &path) {
    QMap<QString, QStringList> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        QStringList parts = QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
        if (parts.isEmpty()) continue;
        const QString name = parts.takeFirst();
        out.insert(name, parts);
    }
    return out;
}

TEST(ScaleLayoutGui, ScaleTwoKeepsTheLogicalLayoutOfScaleOne) {
    if (qbtest::ShotScale() != QLatin1String("1")) GTEST_SKIP() << "run in the scale-1 pass";
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty()) GTEST_SKIP() << "xvfb-run not installed";
    const QString settings = qbshots::ProgramSettingsPath();
    ASSERT_TRUE(qbshots::RunProgramUnderXvfb(xvfb, "1", {{"QB_TEST_AUTOCLOSE_MS", "300"}}, 90000)
                    .contains("MainWindow: shown"));
    qbtest::TempDir dir;
    QMap<QString, QMap<QString, QStringList>> reports;
    for (const char *scale : {"1", "2"}) {
        ASSERT_TRUE(
            qbshots::SetThemeAndScreenPlacement(settings, "QBK Blue", QString(scale).toDouble()));
        const QString file = dir.file(QStringLiteral("layout-%1.txt").arg(scale));
        const QString err = qbshots::RunProgramUnderXvfb(
            xvfb, scale, {{"QB_TEST_AUTOCLOSE_MS", "4000"}, {"QB_TEST_LAYOUT_REPORT", file}},
            90000);
        reports.insert(scale, ReadLayoutReport(file));
        ASSERT_FALSE(reports[scale].isEmpty()) << err.toStdString();
    }
    const auto &one = reports["1"], &two = reports["2"];
    EXPECT_EQ(one.value("ratio"), QStringList{"1"});
    EXPECT_EQ(two.value("ratio"), QStringList{"2"});
    // The layout's own scale stays 1: the screen pixels come from the window system.
    EXPECT_EQ(two.value("scale"), one.value("scale"));
    for (const char *part : {"treePitch", "treeExpander", "treeIcon", "treeBox", "treeCaption",
                             "imModeFileX", "imModeMediaSimilairContent"}) {
        ASSERT_FALSE(one.value(part).isEmpty()) << part;
        // The caption's width follows the font's hinting at each size: its place counts.
        if (QLatin1String(part) == QLatin1String("treeCaption"))
            EXPECT_EQ(two.value(part).mid(0, 2), one.value(part).mid(0, 2)) << part;
        else
            EXPECT_EQ(two.value(part), one.value(part)) << part;
    }
}

} // namespace
