// The real program on a virtual X screen: a similar-pictures search started from its window over
// pictures named with bytes that are not UTF-8 and with a bidi control. Each gets its thumbnail,
// and the viewer (a click on the cell, then F10) shows its picture and its name made visible.
#include "XvfbProgram.h"
#include "support/Shots.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace {

// Builds a JPEG in memory at quality 92: a blue fill, a yellow centred ellipse with radii of a
// quarter of the width and height, and a red block over the top-left third by fifth. At 320 x 240
// the radii are 80 and 60 and the block is 106 x 48.
QByteArray PictureBytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(30, 60, 160));
    p.setBrush(QColor(240, 200, 40));
    p.drawEllipse(QPointF(width / 2.0, height / 2.0), width / 4.0, height / 4.0);
    p.fillRect(QRect(0, 0, width / 3, height / 5), QColor(200, 30, 30));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 92);
    return bytes;
}

// The path is passed as raw bytes to fopen, so names that are not UTF-8 reach the file system byte
// for byte. The "x" in the mode makes the open fail when the file already exists. The result is
// true only if every byte was written and the close succeeded.
bool PutRaw(const QByteArray &path, const QByteArray &data) {
    std::FILE *f = std::fopen(path.constData(), "wbx");
    if (!f) return false;
    const bool ok = std::fwrite(data.constData(), 1, size_t(data.size()), f) == size_t(data.size());
    return std::fclose(f) == 0 && ok;
}

} // namespace

TEST(ResultNamesProgramGui, AwkwardNamesGetThumbnailsAndTheViewer) {
    if (qbtest::ShotScale() != QLatin1String("1")) GTEST_SKIP() << "run in the scale-1 run";
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty()) GTEST_SKIP() << "xvfb-run not installed";
    qbtest::TempDir box;
    // encodeName gives the folder in the local 8-bit encoding, so it can be joined to the raw name
    // bytes below.
    const QByteArray folder = QFile::encodeName(box.file("pictures"));
    ASSERT_TRUE(QDir().mkpath(box.file("pictures")));
    const QByteArray latin1 = "\xE9t\xE9 caf\xE9.jpg", bidi = "x\xE2\x80\xAEgnp.tab.jpg";
    ASSERT_TRUE(PutRaw(folder + '/' + latin1, PictureBytes(320, 240)));
    ASSERT_TRUE(PutRaw(folder + '/' + bidi, PictureBytes(320, 240)));
    // The plain name is a control case and uses a smaller picture.
    ASSERT_TRUE(PutRaw(folder + "/plain.jpg", PictureBytes(160, 120)));

    const QString settings = qbshots::ProgramSettingsPath();
    auto run = [&](const QMap<QString, QString> &vars) {
        return qbshots::RunProgramUnderXvfb(xvfb, "1", vars, 180000);
    };
    // The short first run happens only when no settings file exists yet, so the call below has a
    // file to edit.
    if (!QFile::exists(settings)) run({{"QB_TEST_AUTOCLOSE_MS", "300"}});
    ASSERT_TRUE(qbshots::SetThemeAndScreenPlacement(settings, "QBK Blue", 1.0));
    // The program's cache folder is removed so that every thumbnail in the report is made during
    // this run.
    qbtest::RemoveTree(qEnvironmentVariable("XDG_CACHE_HOME") + "/Quellbrook");
    const QString report = box.file("report.txt");
    const QString err = run({{"QB_TEST_AUTOCLOSE_MS", "600000"},
                             {"QB_TEST_GRID_SCAN", box.file("pictures")},
                             {"QB_TEST_GRID_VIEWER", "1"},
                             {"QB_TEST_GRID_SHOTS", box.file("shot")},
                             {"QB_TEST_REPORT", report}});
    ASSERT_TRUE(err.contains("GridScan: done")) << err.toStdString();
    // Report lines starting with "picture " carry the name in hex as their second field. The map
    // key is the decoded name bytes, and the value is the line from " thumbnail" on.
    std::map<QByteArray, QByteArray> seen; // name bytes -> the rest of the line
    for (const QByteArray &line : qbtest::ReadFile(report).split('\n'))
        if (line.startsWith("picture "))
            seen[QByteArray::fromHex(line.split(' ')[1])] = line.mid(line.indexOf(" thumbnail"));
    const struct {
        QByteArray name;
        const char *shown;
    } cases[] = {{latin1, "\\xE9t\\xE9 caf\\xE9.jpg"},
                 {bidi, "x\\u202Egnp.tab.jpg"},
                 {"plain.jpg", "plain.jpg"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        // Each name must appear exactly once; the whole report is printed when it does not.
        ASSERT_EQ(seen.count(c.name), 1u) << qbtest::ReadFile(report).constData();
        const QByteArray &facts = seen[c.name];
        EXPECT_TRUE(facts.startsWith(" thumbnail 1 ")) << facts.constData();
        EXPECT_TRUE(facts.contains(" viewer placeholder -1 picture ")) << facts.constData();
        EXPECT_FALSE(facts.contains(" picture 0x0")) << facts.constData();
        // The name the viewer shows is expected to end the line, escaped as given in the cases
        // table.
        EXPECT_TRUE(facts.endsWith(QByteArray(" name ") + c.shown)) << facts.constData();
    }
    const QImage shot(box.file("shot-zoom2.png"));
    // The zoomed picture is copied to the screenshots folder only if the program wrote it; a
    // missing picture does not fail the test.
    if (!shot.isNull()) shot.save(qbtest::ShotFolder() + "/result-names-zoom2-blue-1.png");
}
