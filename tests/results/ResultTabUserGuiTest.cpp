// A scan's result tab as a user meets it in the real main window: the tab and grid the program
// built for a scan started with the Start button, driven by clicks and keys. Double clicks open
// files through the desktop launcher (recorded here), the status bar below the grid shows the
// marks and the pointed file, cells write dates in the window's chosen order, a file job shows
// its overlay and progress, refuses a second command with the busy message and leaves a "!" on
// the files it could not handle, and the viewer answers the arrow and page keys.
#include "support/ScannedTab.h"
#include "support/TextProbe.h"

#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "results/FileCommands.h"
#include "results/GridWorkers.h"
#include "results/GridCommands.h"
#include "results/GridMenu.h"
#include "results/ResultSummary.h"
#include "results/ResultView.h"
#include "results/Viewer.h"
#include "RecordedAnswers.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "ui/CanvasHelpers.h"
#include "media/decode/FFmpegLib.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace resulttabuser {

using qbtest::ScannedTab;

// The item at a cell, and the point a user aims at in it.
QPoint CellCentre(TScanDrawGrid *grid, int col, int row) {
    return grid->CalcCellRect(col, row).center();
}

// Keys go where a user's keys go: to the widget that has the focus.
void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget *target = QApplication::focusWidget();
    ASSERT_TRUE(target);
    qbtest::UserKey(target, key, mods);
}

void Click(TScanDrawGrid *grid, int col, int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    qbtest::UserClick(grid->viewport(), CellCentre(grid, col, row), mods);
}

QStringList CellTexts(TScanDrawGrid *grid) {
    qbtest::TextProbe probe(grid->viewport()->size());
    grid->viewport()->render(&probe);
    return probe.Texts();
}

TScanItem *ItemNamed(TScanDrawGrid *grid, const QString &path) {
    for (nsScan::TGroupItems *g : grid->VisibleGroups)
        for (TScanItem *item : *g)
            if (item->FullPath() == path) return item;
    return nullptr;
}

TEST(ResultTabUserGui, ADoubleClickOpensTheFileAndWithShiftThroughItsRegisteredProgram) {
    ScannedTab t;
    ASSERT_TRUE(t.Write("a/same.txt", "same") && t.Write("b/same.txt", "same"));
    ASSERT_TRUE(t.Scan(0)) << t.refusals.join('\n').toStdString();
    ASSERT_EQ(t.grid->VisibleGroups.size(), 1u);
    struct Opened {
        QString path;
        bool alternative;
    };
    std::vector<Opened> opened;
    GridMenuOf(t.grid)->Commands().Launcher.Open = [&](const QString &path, bool alternative) {
        opened.push_back({path, alternative});
        return true;
    };
    struct Case {
        int col;
        Qt::KeyboardModifiers mods;
        bool opens, alternative;
    } cases[] = {
        {1, Qt::NoModifier, true, false},
        {2, Qt::ShiftModifier, true, true},
        {2, Qt::NoModifier, true, false},
        {0, Qt::NoModifier, false, false}, // the group column opens nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.col);
        opened.clear();
        qbtest::UserDoubleClick(t.grid->viewport(), CellCentre(t.grid, c.col, 1), c.mods);
        if (!c.opens) {
            EXPECT_TRUE(opened.empty());
            continue;
        }
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].path, t.grid->GetItemAt(c.col, 1)->FullPath());
        EXPECT_EQ(opened[0].alternative, c.alternative);
    }
}

TEST(ResultTabUserGui, TheStatusBarShowsTheMarkedFilesAndThePointedOrGoToFile) {
    ScannedTab t;
    // A folder name long enough to widen the window if the status line took its width.
    const QString deep = QString(200, u'x') + '/' + QString(200, u'y');
    ASSERT_TRUE(
        t.Write("a/1.bin", QByteArray(1000, '1')) && t.Write("b/1.bin", QByteArray(1000, '1')) &&
        t.Write(deep + "/1.bin", QByteArray(1000, '1')) &&
        t.Write("a/2.bin", QByteArray(3000, '2')) && t.Write("b/2.bin", QByteArray(3000, '2')));
    ASSERT_TRUE(t.Scan(0)) << t.refusals.join('\n').toStdString();
    ASSERT_EQ(t.grid->VisibleGroups.size(), 2u);
    auto *bar = t.W().findChild<QWidget *>(QStringLiteral("sbStatus"));
    auto *count = t.W().findChild<QLabel *>(QStringLiteral("sbStatusPanel0"));
    auto *path = t.W().findChild<QLabel *>(QStringLiteral("sbStatusPanel1"));
    ASSERT_TRUE(bar && count && path);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GE(bar->mapTo(&t.W(), QPoint(0, 0)).y(),
              t.grid->mapTo(&t.W(), QPoint(0, t.grid->height())).y());
    const int width = t.W().width();

    Click(t.grid, 1, 1);
    Key(Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(count->text(), QString());
    // Every file but the first of each group: 1000 + 1000 + 3000 bytes.
    Key(Qt::Key_W, Qt::ControlModifier);
    ASSERT_EQ(t.grid->MarkedItems().size(), 3u);
    EXPECT_EQ(count->text(), SelectionStatusText(3, 5000));
    EXPECT_TRUE(count->text().endsWith("(3)")) << count->text().toStdString();

    // The file under the pointer, however long its path.
    const int row = t.grid->GetItemAt(3, 1) ? 1 : 2;
    for (int col = 1; col <= 3; ++col) {
        qbtest::UserMove(t.grid->viewport(), CellCentre(t.grid, col, row));
        TScanItem *item = t.grid->GetItemAt(col, row);
        ASSERT_TRUE(item);
        EXPECT_EQ(path->text(), item->FullPath());
    }
    EXPECT_EQ(t.W().width(), width);
    // The go-to cursor's file.
    qbtest::UserMove(t.grid->viewport(), QPoint(1, 1));
    Key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(t.grid->GoToCursor());
    EXPECT_EQ(path->text(), t.grid->GoToCursor()->FullPath());
    Key(Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(count->text(), QString());
}

// Marks keep their marking order through unmarking, marking again and reversing everything
// (the order in which the marked paths are copied).
TEST(ResultTabUserGui, MarksKeepTheirOrderThroughUnmarkingAndReversing) {
    ScannedTab t;
    ASSERT_TRUE(t.Write("m/1.bin", "one") && t.Write("c/1.bin", "one") &&
                t.Write("m/2.bin", "two!") && t.Write("c/2.bin", "two!"));
    ASSERT_TRUE(t.Scan(0));
    ASSERT_EQ(t.grid->VisibleGroups.size(), 2u);
    auto name = [&](int col, int row) { return t.grid->GetItemAt(col, row)->FullPath(); };
    const QString m1 = name(1, 1), c1 = name(2, 1), m2 = name(1, 2), c2 = name(2, 2);
    auto copied = [&] {
        Key(Qt::Key_Z, Qt::ControlModifier);
        return QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    };
    auto *count = t.W().findChild<QLabel *>(QStringLiteral("sbStatusPanel0"));
    ASSERT_TRUE(count);

    Click(t.grid, 2, 1, Qt::ControlModifier);
    Click(t.grid, 2, 2, Qt::ControlModifier);
    Click(t.grid, 1, 1, Qt::ControlModifier);
    EXPECT_EQ(copied(), QStringList({c1, c2, m1}));
    Click(t.grid, 2, 1, Qt::ControlModifier); // unmarked
    EXPECT_EQ(copied(), QStringList({c2, m1}));
    Click(t.grid, 2, 1, Qt::ControlModifier); // marked again: last
    EXPECT_EQ(copied(), QStringList({c2, m1, c1}));
    Key(Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(copied(), QStringList({m2}));
    EXPECT_TRUE(count->text().endsWith("(1)")) << count->text().toStdString();
    Key(Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(copied(), QStringList({m1, c1, c2}));
    EXPECT_TRUE(count->text().endsWith("(3)")) << count->text().toStdString();
}

TEST(ResultTabUserGui, CellsWriteDatesInTheOrderTheWindowChose) {
    ScannedTab t;
    ASSERT_TRUE(t.Write("a/d.txt", "dated") && t.Write("b/d.txt", "dated"));
    const QDateTime when(QDate(2021, 5, 6), QTime(12, 0));
    for (const char *f : {"a/d.txt", "b/d.txt"}) {
        QFile file(t.File(f));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(t.Scan(0));
    auto *format = t.W().Ctl<QComboBox>("cbDateFormat");
    ASSERT_TRUE(format);
    const struct {
        int index;
        const char *date;
    } cases[] = {{1, "2021/05/06"}, {2, "05/06/2021"}, {0, "06/05/2021"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.date);
        format->setCurrentIndex(c.index);
        const QStringList texts = CellTexts(t.grid);
        EXPECT_EQ(texts.count(QString::fromLatin1(c.date)), 2) << texts.join(" | ").toStdString();
    }
}

// A delete job from the grid: while it runs the overlay says so and follows the files done, and
// the file commands answer with the busy message; afterwards the copy changed since the scan is
// still there, carries the "!" and tells its reason in the status line.
TEST(ResultTabUserGui, AJobShowsItsOverlayRefusesOtherCommandsAndMarksTheFilesItLeftAlone) {
    ScannedTab t;
    const QByteArray content(8192, 'k');
    constexpr int kCopies = 1200;
    ASSERT_TRUE(t.Write("a/master.bin", content));
    for (int i = 0; i < kCopies; ++i)
        ASSERT_TRUE(t.Write(QStringLiteral("c/copy%1.bin").arg(i, 4, 10, QChar('0')), content));
    const QString sentinel = t.box.file("sentinel.bin");
    {
        QFile s(sentinel);
        ASSERT_TRUE(s.open(QIODevice::WriteOnly) && s.write(content) == content.size());
    }
    ASSERT_TRUE(t.Scan(0));
    ASSERT_EQ(t.grid->VisibleGroups.size(), 1u);
    // Changed after the scan (same size): the job must leave it alone.
    const QString changed = t.File("c/copy0007.bin");
    {
        QFile f(changed);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.write("changed") == 7);
    }
    TGridMenu *menu = GridMenuOf(t.grid);
    qbtest::RecordedAnswers answers;
    menu->Commands().Questions = &answers;
    auto *box = t.grid->findChild<TResultOverlay *>(QStringLiteral("pJobRunning"));
    ASSERT_TRUE(box);

    Click(t.grid, 1, 1);
    Key(Qt::Key_W, Qt::ControlModifier);
    ASSERT_EQ(t.grid->MarkedItems().size(), size_t(kCopies));
    Key(Qt::Key_Delete);
    ASSERT_TRUE(menu->Commands().JobRunning());
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->lJobRunning->text(), GetLangString(11304));
    EXPECT_FALSE(box->bJobRunning->isVisible()) << "a file job is not cancelled half way";

    // Each refused command says why, once.
    const struct {
        const char *what;
        std::function<void()> act;
    } refused[] = {
        {"Ctrl+C", [] { Key(Qt::Key_C, Qt::ControlModifier); }},
        {"Del", [] { Key(Qt::Key_Delete); }},
        {"Delete empty folders", [&] { menu->Item("miDeleteEmptyFolders")->trigger(); }},
        {"Move to a folder", [&] { menu->Item("miMoveToFolder")->trigger(); }},
        {"Ctrl+A", [] { Key(Qt::Key_A, Qt::ControlModifier); }},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.what);
        answers.asked.clear();
        r.act();
        EXPECT_EQ(answers.asked, QStringList({BusyMessageText()}));
    }
    answers.asked.clear();
    Key(Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(answers.asked.isEmpty()) << "Ctrl alone is no command";

    int widest = 0;
    ASSERT_TRUE(qbtest::PumpUntil(
        [&] {
            if (box->isVisible()) widest = std::max(widest, box->FillWidth());
            return !menu->Commands().JobRunning();
        },
        std::chrono::seconds(120)));
    EXPECT_GT(widest, 0) << "the bar followed the job";
    EXPECT_FALSE(box->isVisible());
    ASSERT_FALSE(answers.asked.isEmpty());
    EXPECT_TRUE(answers.asked.last().contains(GetLangString(11497)))
        << answers.asked.last().toStdString();

    EXPECT_TRUE(QFileInfo::exists(changed));
    EXPECT_TRUE(QFileInfo::exists(t.File("a/master.bin")));
    EXPECT_FALSE(QFileInfo::exists(t.File("c/copy0008.bin")));
    EXPECT_TRUE(QFileInfo::exists(sentinel));
    TScanItem *left = ItemNamed(t.grid, changed);
    ASSERT_TRUE(left && left->Link);
    EXPECT_EQ(left->Link->State, 1);

    // The "!" is drawn on the file left alone, on no other.
    // Plain names, not a structured binding: the lambda below captures the row.
    const std::pair<int, int> cell = t.grid->GetItemCell(left);
    const int col = cell.first, row = cell.second;
    ASSERT_GT(col, 0);
    t.grid->ScrollCellIntoView(col, row);
    QCoreApplication::processEvents();
    const QImage shown = t.grid->viewport()->grab().toImage();
    const qreal ratio = shown.devicePixelRatio();
    auto badgePixels = [&](int c) {
        const QRect r = t.grid->CalcCellRect(c, row);
        int n = 0;
        for (int y = int(r.top() * ratio); y < int(r.bottom() * ratio); ++y)
            for (int x = int(r.left() * ratio); x < int(r.right() * ratio); ++x)
                if (x >= 0 && y >= 0 && x < shown.width() && y < shown.height() &&
                    shown.pixelColor(x, y) == QColor(0xD9, 0x3B, 0x1C))
                    ++n;
        return n;
    };
    EXPECT_GT(badgePixels(col), 20);
    EXPECT_EQ(badgePixels(1), 0) << "the master was not touched";
    // Its reason in the status line.
    auto *path = t.W().findChild<QLabel *>(QStringLiteral("sbStatusPanel1"));
    ASSERT_TRUE(path);
    qbtest::UserMove(t.grid->viewport(), CellCentre(t.grid, col, row));
    EXPECT_TRUE(path->text().startsWith(changed + "  Err=\"")) << path->text().toStdString();
    EXPECT_TRUE(path->text().contains("content differs")) << path->text().toStdString();
}

// Noise of its own seed: pictures of different seeds are not alike.
QImage Noise(int seed) {
    QImage image(320, 240, QImage::Format_RGB32);
    uint32_t x = uint32_t(seed) * 2654435761u + 1;
    for (int y = 0; y < image.height(); y += 8)
        for (int c = 0; c < image.width(); c += 8) {
            x = x * 1664525u + 1013904223u;
            const QRgb v = qRgb(int(x >> 24), int((x >> 16) & 0xFF), int((x >> 8) & 0xFF));
            for (int dy = 0; dy < 8; ++dy)
                for (int dx = 0; dx < 8; ++dx) image.setPixel(c + dx, y + dy, v);
        }
    return image;
}

// The viewer opened with F10 on a marked picture: the arrow and page keys, sent to the widget
// that has the focus as a user's keys are, move through the files and groups; the date is the
// file's; the window covers the screen's free area.
TEST(ResultTabUserGui, TheViewerAnswersTheArrowAndPageKeys) {
    ScannedTab t;
    const QDateTime when(QDate(2021, 5, 6), QTime(12, 0));
    for (int g = 0; g < 3; ++g)
        for (const char *copy : {"a", "b"}) {
            const QString name = QStringLiteral("%1/pic%2.png").arg(copy).arg(g);
            QDir().mkpath(QFileInfo(t.File(name)).path());
            ASSERT_TRUE(Noise(g).save(t.File(name)));
            QFile file(t.File(name));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
        }
    ASSERT_TRUE(t.Scan(1)) << t.refusals.join('\n').toStdString();
    ASSERT_EQ(t.grid->VisibleGroups.size(), 3u);
    t.W().Ctl<QComboBox>("cbDateFormat")->setCurrentIndex(0);

    QStringList cells;
    QString date;
    QRect geometry, screen;
    bool seen = false;
    QTimer::singleShot(100, [&] {
        QWidget *viewer = QApplication::activeModalWidget();
        if (!viewer || viewer->objectName() != QLatin1String("fViewer")) return;
        seen = true;
        // A user types once the viewer has come up in front.
        qbtest::PumpUntil(
            [&] {
                return QApplication::focusWidget() &&
                       QApplication::focusWidget()->window() == viewer;
            },
            std::chrono::seconds(10));
        geometry = viewer->geometry();
        screen = viewer->screen()->availableGeometry();
        auto *cell = viewer->findChild<QLabel *>(QStringLiteral("lCell"));
        date = viewer->findChild<QLabel *>(QStringLiteral("lDate"))->text();
        cells << cell->text();
        for (int key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Down, Qt::Key_Left, Qt::Key_PageUp,
                        Qt::Key_PageDown, Qt::Key_Up}) {
            QWidget *focus = QApplication::focusWidget();
            if (!focus) break;
            qbtest::UserKey(focus, key);
            cells << cell->text();
        }
        if (QWidget *focus = QApplication::focusWidget()) qbtest::UserKey(focus, Qt::Key_Escape);
        if (viewer->isVisible()) viewer->close();
    });
    Click(t.grid, 1, 1);
    Key(Qt::Key_F10);
    ASSERT_TRUE(seen) << "the viewer did not open";
    EXPECT_EQ(
        cells.join(' ').toStdString(),
        "(1/2, 1/3) (2/2, 1/3) (2/2, 2/3) (2/2, 3/3) (1/2, 3/3) (1/2, 1/3) (1/2, 3/3) (1/2, 2/3)");
    EXPECT_EQ(date, "06/05/2021");
    EXPECT_EQ(geometry, screen);
}

} // namespace resulttabuser

namespace resulttabuser {

// A picture as a JPEG file's bytes.
QByteArray JpegBytes(const QImage &image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// A picture of one colour, as a JPEG file's bytes.
QByteArray PlainJpeg(QRgb colour) {
    QImage image(200, 150, QImage::Format_RGB32);
    image.fill(colour);
    return JpegBytes(image, 95);
}

// A user's media sorting of the tree with one group of two pictures, zoomed with Ctrl+Plus from
// a click on the first picture to the given level: the group's items, or none.
std::vector<TScanItem *> SortAndZoom(ScannedTab &t, int zoom) {
    // Sorting compares no content and decodes no picture: the cells' pictures are the grid's own.
    if (!t.Scan(2)) {
        ADD_FAILURE() << t.refusals.join('\n').toStdString();
        return {};
    }
    if (t.grid->VisibleGroups.size() != 1u) return {};
    std::vector<TScanItem *> items(t.grid->VisibleGroups[0]->begin(),
                                   t.grid->VisibleGroups[0]->end());
    qbtest::UserClick(t.grid->viewport(), CellCentre(t.grid, 1, 1));
    while (t.grid->ZoomLevel() < zoom) {
        const int before = t.grid->ZoomLevel();
        Key(Qt::Key_Plus, Qt::ControlModifier);
        if (t.grid->ZoomLevel() == before) return {};
    }
    return items;
}

// Pictures whose names are not UTF-8 get their thumbnails from the grid's own worker: a scan that
// compares no content decodes none of them, so every picture in the cells is the worker's.
TEST(ResultTabUserGui, PicturesWithNamesThatAreNotUtf8GetTheirThumbnails) {
    ScannedTab t;
    const QByteArray jpeg = PlainJpeg(qRgb(220, 30, 30));
    const QString folder = t.File("pics");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char *name : {"\xE9t\xE9 caf\xE9.jpg", "\xE9t\xE9.jpg"})
        ASSERT_EQ(
            platform::WriteNewFile(folder + u'/' + platform::NameFromBytes(QByteArray(name)), jpeg),
            0u);
    const std::vector<TScanItem *> items = SortAndZoom(t, 3);
    ASSERT_EQ(items.size(), 2u);
    ASSERT_EQ(t.grid->ZoomLevel(), 3);
    const bool made = qbtest::PumpUntil(
        [&] {
            t.grid->viewport()->repaint();
            return std::all_of(items.begin(), items.end(), [](TScanItem *item) {
                return item->Link && item->Link->Thumbnail() && !item->Link->Thumbnail()->isNull();
            });
        },
        std::chrono::seconds(20));
    for (TScanItem *item : items)
        EXPECT_EQ(ThumbStateOf(item).load(), tsInOwnCache) << item->NameText().toStdString();
    ASSERT_TRUE(made);

    // The cells show the picture's red, not the type's icon.
    const QImage shown = t.grid->viewport()->grab().toImage();
    const qreal ratio = shown.devicePixelRatio();
    for (int col : {1, 2}) {
        const QRect r = t.grid->CalcCellRect(col, 1);
        int red = 0;
        for (int y = int(r.top() * ratio); y < int(r.bottom() * ratio); ++y)
            for (int x = int(r.left() * ratio); x < int(r.right() * ratio); ++x) {
                const QColor c = shown.pixelColor(x, y);
                if (c.red() > 190 && c.green() < 70 && c.blue() < 70) ++red;
            }
        EXPECT_GT(red, 2000) << "column " << col;
    }
}

// A 2400 x 1800 photo-like picture with detail down to single pixels, as JPEG bytes.
QByteArray DetailedJpeg() {
    QImage image(2400, 1800, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = ((x / 3 + y / 3) % 2) ? qRgb(240, 240, 240) : qRgb(20, 60, 140);
    }
    return JpegBytes(image, 92);
}

// On a screen of two device pixels per point, the largest zoom shows a picture over some 1,000
// device pixels: the picture drawn has that many, from a cache picture made at that size, not
// enlarged from the usual 512-pixel one. The test runs itself again on such a screen.
TEST(ResultTabUserGui, TheLargestZoomOnADenseScreenDrawsPicturesWithTheCellsPixels) {
    if (qApp->devicePixelRatio() < 2) {
        if (qEnvironmentVariableIsSet("QB_DENSE_SCREEN_CHILD")) GTEST_SKIP() << "no scale 2";
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        env.insert(QStringLiteral("QB_DENSE_SCREEN_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ResultTabUserGui."
                                    "TheLargestZoomOnADenseScreenDrawsPicturesWithTheCellsPixels")});
        ASSERT_TRUE(child.waitForFinished(180000));
        const QByteArray out = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        return;
    }
    ScannedTab t;
    const QByteArray jpeg = DetailedJpeg();
    for (const char *name : {"a/photo.jpg", "b/photo.jpg"}) ASSERT_TRUE(t.Write(name, jpeg));
    const std::vector<TScanItem *> items = SortAndZoom(t, 4);
    ASSERT_EQ(items.size(), 2u);
    ASSERT_EQ(t.grid->ZoomLevel(), 4);

    const qreal ratio = t.grid->devicePixelRatioF();
    ASSERT_EQ(ratio, 2.0);
    // The device pixels of the picture box: the cell less its margins, at most the level's side.
    const QRect cell = t.grid->CalcCellRect(1, 1);
    const int side = int(std::min(512, cell.width() - 2 * 15 - 2 * 5) * ratio);
    ASSERT_GT(side, 900);
    auto sharp = [&](TScanItem *item) {
        const QImage *p = item->Link ? item->Link->Thumbnail() : nullptr;
        return p && std::max(p->width(), p->height()) >= side - 2;
    };
    const bool made = qbtest::PumpUntil(
        [&] {
            t.grid->viewport()->repaint();
            return std::all_of(items.begin(), items.end(), sharp);
        },
        std::chrono::seconds(60));
    for (TScanItem *item : items) {
        const QImage *p = item->Link ? item->Link->Thumbnail() : nullptr;
        ASSERT_TRUE(p) << item->NameText().toStdString();
        EXPECT_GE(std::max(p->width(), p->height()), side - 2)
            << "drawn " << p->width() << " x " << p->height() << " for " << side;
        // The cache keeps the larger picture for the next time the grid shows it.
        const QSize file = QImageReader(item->GetThumbnailCachePath()).size();
        EXPECT_GE(std::max(file.width(), file.height()), side - 2);
        EXPECT_EQ(ThumbStateOf(item).load(), tsInOwnCache);
    }
    EXPECT_TRUE(made);
}

} // namespace resulttabuser

namespace resulttabuser {

// A second of a 440 Hz tone, 16-bit mono PCM at 22050 Hz, as a WAV file's bytes.
QByteArray ToneWav() {
    const int rate = 22050, frames = rate;
    QByteArray data;
    for (int i = 0; i < frames; ++i) {
        const auto v = int16_t(8000 * std::sin(2 * M_PI * 440 * i / rate));
        data.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    }
    auto le32 = [](uint32_t v) {
        const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                           char(v >> 24)};
        return QByteArray(b, 4);
    };
    auto le16 = [](uint16_t v) {
        const char b[2] = {char(v & 0xFF), char(v >> 8)};
        return QByteArray(b, 2);
    };
    return "RIFF" + le32(36 + uint32_t(data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
           le32(rate) + le32(rate * 2) + le16(2) + le16(16) + "data" + le32(uint32_t(data.size())) +
           data;
}

// What the player was told to sound; nothing reaches the speakers.
class RecordedSound : public IMediaBackend {
public:
    bool Open(const QString &file, QString &) override {
        opened << file;
        return true;
    }
    bool Play(QString &) override {
        mode = mpPlaying;
        return true;
    }
    void Stop() override { mode = mpStopped; }
    void Close() override {}
    int Mode() const override { return mode; }
    QStringList opened;
    int mode = mpNotReady;
};

// P on the marked sound plays it; P again on the same sound while it plays stops it, and once
// more plays it again.
TEST(ResultTabUserGui, PPlaysTheMarkedSoundAndASecondPStopsIt) {
    // The program loads its decoding libraries at its start, before the window is made.
    if (!FFmpegLoaded()) LoadRessources(QString());
    ScannedTab t;
    const QByteArray tone = ToneWav();
    ASSERT_TRUE(t.Write("a/tone.wav", tone) && t.Write("b/tone.wav", tone));
    ASSERT_TRUE(t.Scan(0)) << t.refusals.join('\n').toStdString();
    ASSERT_EQ(t.grid->VisibleGroups.size(), 1u);
    auto *sound = new RecordedSound;
    TMediaPlayerEx player{std::unique_ptr<IMediaBackend>(sound)};
    TMediaPlayerEx *const program = gMediaPlayer;
    ASSERT_TRUE(program) << "the window made no player";
    gMediaPlayer = &player;

    Click(t.grid, 1, 1);
    ASSERT_EQ(t.grid->MarkedItems().size(), 1u);
    for (const bool playing : {true, false, true}) {
        Key(Qt::Key_P);
        EXPECT_EQ(MediaPlayerIsPlaying(), playing);
    }
    EXPECT_EQ(sound->opened.size(), 2);
    if (!sound->opened.isEmpty()) {
        EXPECT_EQ(sound->opened[0], PlayerWavePath(t.grid->GetItemAt(1, 1)));
    }
    MediaPlayerStop();
    gMediaPlayer = program;
}

} // namespace resulttabuser
