// Names that are not UTF-8, that hold a bidi control or a line break, in the real main window's
// result tab after a scan started from its page: what the cells draw (read from the painter's
// own calls), the paths Ctrl+Z puts on the clipboard and the URL "Open" hands to the desktop. Every file lives in the test's own folder.
#include "mainwindow/MainWindowHarness.h"
#include "UrlRecorder.h"

#include "mainwindow/ScanConfig.h"
#include "mainwindow/ScanResultTab.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "results/ResultGrid.h"
#include "results/ResultTabHandlers.h"
#include "results/ScanDrawGrid.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/ScanList.h"
#include "ui/widgets/TreeEx.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <memory>

using qbtest::MainWindowHarness;

namespace {

// A paint device that keeps the texts drawn on it, run by run.
class TextProbeEngine : public QPaintEngine {
public:
    TextProbeEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawTextItem(const QPointF &, const QTextItem &item) override { texts << item.text(); }
    Type type() const override { return QPaintEngine::User; }
    QStringList texts;
};

class TextProbe : public QPaintDevice {
public:
    explicit TextProbe(QSize size) : size_(size) {}
    QPaintEngine *paintEngine() const override { return &engine_; }
    const QStringList &Texts() const { return engine_.texts; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmWidthMM: return size_.width() * 254 / 960;
        case PdmHeightMM: return size_.height() * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    QSize size_;
    mutable TextProbeEngine engine_;
};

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

class ResultNamesGui : public ::testing::Test {
protected:
    ResultNamesGui() {
        ScanStartEnv() = TScanStartEnv();
        ScanStartEnv().Tick = [this] { return now += 2000; };
        ScanStartEnv().Keys = [](bool *, bool *, bool *esc) {
            *esc = false;
            return true;
        };
        ScanStartEnv().DatabaseState = [] { return 0; };
        ScanStartEnv().ShowRefusal = [this](const QString &text) { refusals << text; };
        // As the program installs them at its start.
        harness = std::make_unique<MainWindowHarness>(QStringLiteral("QBK Blue"),
                                                      [](MainWindowHarness &) {
                                                          InstallScanConfigHooks();
                                                          InstallResultGrid();
                                                          InstallResultTabHandlers();
                                                      });
        tree = box.file("tree");
        W().show();
        W().resize(1400, 900);
    }
    ~ResultNamesGui() override {
        if (W().ScanList())
            for (int i = 0; i < W().ScanList()->GetCount(true); ++i) {
                TScan *s = W().ScanList()->GetScan(i);
                if (!s->IsEnded(false)) s->OnStopClick();
            }
        harness.reset();
        ScanStartEnv() = TScanStartEnv();
    }
    TfMain &W() { return harness->W(); }
    void Put(const QString &name, const QByteArray &data) {
        QDir().mkpath(tree);
        ASSERT_EQ(platform::WriteNewFile(tree + '/' + name, data), 0u);
    }
    // An identical-content scan of the tree from the window's page, to its end.
    TScanDrawGrid *ScanTree() {
        W().Tree()->SetPathCheck(tree, true);
        W().SetScanMode(0);
        W().Ctl<QAbstractButton>("bStart")->click();
        if (!refusals.isEmpty() || W().ScanList()->GetCount(true) != 1) return nullptr;
        TScan *scan = W().ScanList()->GetScan(0);
        if (!qbtest::PumpUntil([&] { return scan->IsEnded(false); })) return nullptr;
        auto *tab = dynamic_cast<TScanResultTab *>(scan->Window);
        TScanDrawGrid *grid = tab ? ScanDrawGridOf(tab->Grid()) : nullptr;
        if (grid) qbtest::PumpUntil([&] { return grid->isVisible(); });
        return grid;
    }
    // The item of the grid whose name is name, and its cell.
    static TScanItem *Find(TScanDrawGrid &grid, const QString &name, QPoint *cell = nullptr) {
        for (int r = 0; r < grid.RowCount(); ++r)
            for (int c = 1; c < grid.ColCount(); ++c)
                if (TScanItem *item = grid.GetItemAt(c, r); item && item->NameText() == name) {
                    if (cell) *cell = grid.CalcCellRect(c, r).center();
                    return item;
                }
        return nullptr;
    }
    static void Click(QWidget *w, QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }
    // A key as the user's keyboard delivers it: to the widget that has the focus.
    static void Key(int key, Qt::KeyboardModifiers mods) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(focus, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods);
        QApplication::sendEvent(focus, &release);
    }

    qbtest::TempDir box;
    QString tree;
    uint32_t now = 10000;
    QStringList refusals;
    std::unique_ptr<MainWindowHarness> harness;
};

const QString kLatin1Name = platform::NameFromBytes(QByteArray("\xE9t\xE9 caf\xE9.jpg"));
const QString kBidiName = QStringLiteral("x\u202Egnp.tab.jpg");
const QString kLineName = QStringLiteral("two\nlines.jpg");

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

} // namespace
