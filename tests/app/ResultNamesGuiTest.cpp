// Names that are not UTF-8, that hold a bidi control or a line break, in the real main window's
// result tab after a scan started from its page: what the cells draw (read from the painter's
// own calls), the paths Ctrl+Z puts on the clipboard and the URL "Open" hands to the desktop.
// Every file lives in the test's own folder.
#include "MainWindowScan.h"
#include "UrlRecorder.h"
#include "support/TextProbe.h"

#include "core/NumText.h"
#include "platform/FileNames.h"
#include "results/ResultSummary.h"
#include "scan/ScanGroupItems.h"
#include "startup/Lang.h"

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

using qbtest::MainWindowScan;
using qbtest::TextProbe;

namespace {

QByteArray Jpeg(QRgb colour) {
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(colour);
    for (int y = 0; y < 120; y += 8)
        for (int x = 0; x < 160; ++x) image.setPixel(x, y, qRgb(x, y, 255 - x));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

const QString kLatin1Name = platform::NameFromBytes(QByteArray("\xE9t\xE9 caf\xE9.jpg"));
const QString kBidiName = QStringLiteral("x\u202Egnp.tab.jpg");
const QString kLineName = QStringLiteral("two\nlines.jpg");

class ResultNamesGui : public MainWindowScan {};

TEST_F(ResultNamesGui, CellsClipboardAndOpenKeepTheNamesBytes) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    const QByteArray first = Jpeg(qRgb(200, 40, 40)), second = Jpeg(qRgb(40, 40, 200));
    Put(kLatin1Name, first);
    Put("plain.jpg", first);
    Put(kBidiName, second);
    Put(kLineName, second);
    TScanDrawGrid *grid = ScanTree();
    ASSERT_TRUE(grid) << refusals.join('\n').toStdString();
    ASSERT_EQ(grid->GroupCount(), 2);
    QPoint latin1Cell;
    TScanItem *latin1 = Find(*grid, kLatin1Name, &latin1Cell);
    TScanItem *bidi = Find(*grid, kBidiName);
    ASSERT_TRUE(latin1 && bidi && Find(*grid, kLineName));

    // The cells: each name as the hint shows it, never reordered, never a replacement char.
    TextProbe probe(grid->viewport()->size());
    grid->viewport()->render(&probe);
    const QString drawn = probe.Texts().join(u'|');
    for (const char *shown :
         {"\\xE9t\\xE9 caf\\xE9.jpg", "x\\u202Egnp.tab.jpg", "two\\x0Alines.jpg"})
        EXPECT_TRUE(drawn.contains(QLatin1String(shown))) << shown << " in " << drawn.toStdString();
    for (const QChar hidden : {QChar(0x202E), QChar(0xFFFD), QChar(u'\n')})
        EXPECT_FALSE(drawn.contains(hidden)) << drawn.toStdString();
    for (const QChar c : drawn)
        EXPECT_FALSE(c.isSurrogate() && c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF);

    // Ctrl+Z on the marked file: the exact bytes as text, the same file as a URI.
    grid->setFocus();
    Click(grid->viewport(), latin1Cell);
    ASSERT_EQ(grid->MarkedItems(), std::vector<TScanItem *>{latin1});
    Key(Qt::Key_Z, Qt::ControlModifier);
    const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(clip);
    const QByteArray bytes = platform::NameToBytes(tree) + "/\xE9t\xE9 caf\xE9.jpg";
    EXPECT_EQ(clip->data("text/plain"), bytes);
    const QList<QByteArray> uris = clip->data("text/uri-list").trimmed().split('\n');
    ASSERT_EQ(uris.size(), 1);
    EXPECT_EQ(platform::FileUrlToName(QUrl::fromEncoded(uris[0].trimmed())), latin1->FullPath());

    // Ctrl+O opens it: the desktop gets the URL of the file's own bytes.
    qbtest::UrlRecorder desktop(QStringLiteral("file"));
    Key(Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(desktop.urls.size(), 1u);
    EXPECT_TRUE(desktop.urls[0].toEncoded().endsWith("/%E9t%E9%20caf%E9.jpg"))
        << desktop.urls[0].toEncoded().toStdString();
    EXPECT_EQ(QByteArray::fromPercentEncoding(desktop.urls[0].toEncoded().mid(7)), bytes);
}

// A link to a file of the scan gives way to that file; a link to a file outside shows the size
// of the content it opens, never the few bytes of the path it holds.
TEST_F(ResultNamesGui, LinksGiveWayToTheirTargetsAndShowTheirSize) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    const QByteArray content(7000, 'q');
    qbtest::WriteFile(tree + "/big1", content);
    qbtest::WriteFile(tree + "/big2", content);
    qbtest::WriteFile(box.file("outside/big3"), content);
    ASSERT_EQ(platform::CreateSymLink("big1", tree + "/l1"), 0u);
    ASSERT_EQ(platform::CreateSymLink("../outside/big3", tree + "/lo"), 0u);
    TScanDrawGrid *grid = ScanTree();
    ASSERT_TRUE(grid) << refusals.join('\n').toStdString();
    ASSERT_EQ(grid->GroupCount(), 1);
    QStringList names;
    for (TScanItem *item : *grid->VisibleGroups.at(0)) names << item->NameText();
    names.sort();
    EXPECT_EQ(names, (QStringList{"big1", "big2", "lo"}));

    TextProbe probe(grid->viewport()->size());
    grid->viewport()->render(&probe);
    const QString size = SizeToStr(7000, 2, QStringLiteral(" "));
    EXPECT_EQ(probe.Texts().filter(size).size(), 3) << probe.Texts().join('|').toStdString();
}

// Links to files outside the scan count the bytes they open wherever the tab adds sizes up: the
// group column's duplicated volume, the summary panel and the marked size in the status bar read
// what the cells show, never the few bytes of the paths the links hold.
TEST_F(ResultNamesGui, LinksCountTheirTargetsBytesInTheGroupsSummaryAndMarks) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    constexpr uint64_t kLinked = 50000, kMixed = 30000;
    // Two links to two equal files outside; a link to an outside file beside a copy of it.
    qbtest::WriteFile(box.file("outside/big1"), QByteArray(kLinked, 'a'));
    qbtest::WriteFile(box.file("outside/big2"), QByteArray(kLinked, 'a'));
    qbtest::WriteFile(box.file("outside/other"), QByteArray(kMixed, 'b'));
    qbtest::WriteFile(tree + "/copy", QByteArray(kMixed, 'b'));
    ASSERT_EQ(platform::CreateSymLink("../outside/big1", tree + "/l1"), 0u);
    ASSERT_EQ(platform::CreateSymLink("../outside/big2", tree + "/l2"), 0u);
    ASSERT_EQ(platform::CreateSymLink("../outside/other", tree + "/lo"), 0u);
    TScanDrawGrid *grid = ScanTree();
    ASSERT_TRUE(grid) << refusals.join('\n').toStdString();
    ASSERT_EQ(grid->GroupCount(), 2);
    auto *summary = W().findChild<QLabel *>(QStringLiteral("lVolumeFilesDuplValue"));
    auto *marked = W().findChild<QLabel *>(QStringLiteral("sbStatusPanel0"));
    ASSERT_TRUE(summary && marked);

    // The cells of each group, and its column's duplicated volume ("Dupl. Vol. ...").
    TextProbe probe(grid->viewport()->size());
    grid->viewport()->render(&probe);
    const QStringList drawn = probe.Texts();
    const QString label = GetLangString(11174) + u' ';
    QStringList volumes;
    for (const QString &text : drawn)
        if (text.startsWith(label)) volumes << text.mid(label.size());
    volumes.sort();
    EXPECT_EQ(volumes.join('|').toStdString(),
              (SummaryVolumeText(kMixed) + u'|' + SummaryVolumeText(kLinked)).toStdString())
        << drawn.join('|').toStdString();
    EXPECT_EQ(drawn.count(SummaryVolumeText(kLinked)), 2) << drawn.join('|').toStdString();
    EXPECT_EQ(drawn.count(SummaryVolumeText(kMixed)), 2) << drawn.join('|').toStdString();
    // One copy of each group is duplicated volume.
    EXPECT_EQ(summary->text().toStdString(), SummaryVolumeText(kLinked + kMixed).toStdString());

    // Marks: one link, then every file.
    QPoint linkCell;
    ASSERT_TRUE(Find(*grid, QStringLiteral("l2"), &linkCell));
    grid->setFocus();
    Click(grid->viewport(), linkCell);
    EXPECT_EQ(marked->text().toStdString(), SelectionStatusText(1, kLinked).toStdString());
    Key(Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(grid->MarkedItems().size(), 4u);
    EXPECT_EQ(marked->text().toStdString(),
              SelectionStatusText(4, 2 * kLinked + 2 * kMixed).toStdString());
}

} // namespace
