// The viewer over a real results grid of ImageMagick-made JPEGs: moving with the keys (one
// table of start cell, key and where it ends or which edge bar shows), zoom levels, the picture
// cache's eviction by count and by pixels, the placeholders of files that cannot be decoded,
// deleted files, the fact labels, a turned picture reduced to the screen, decoding ahead, and the
// audio player's WAV in the cache with Esc stopping the sound before it closes the viewer.
#include "results/Viewer.h"
#include "results/GridMenu.h"

#include "media/decode/FFmpegLib.h"
#include "results/ScanDrawGrid.h"
#include "results/SideGridPanel.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "startup/Folders.h"
#include "support/FixtureScan.h"
#include "support/TestEnv.h"
#include "ui/CanvasHelpers.h"
#include "ResultTestTexts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Runs a program found on the PATH and reports success only when its exit status is 0; status
// starts at -1, so a status left unset counts as failure.
bool ViewerTool(const QString &program, const QStringList &args) {
    int status = -1;
    qbtest::CaptureOutput(QStandardPaths::findExecutable(program), args, &status);
    return status == 0;
}

// Sends a key press straight to the widget through sendEvent, with no release; an edge bar shown
// by the press stays until ViewerRelease.
void ViewerKey(QWidget *w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &press);
}
void ViewerRelease(QWidget *w, int key) {
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}
// A vertical wheel event of dy at (10, 10); 120 is one notch in Qt's angle delta units, positive
// turning away from the user.
void ViewerWheel(QWidget *w, int dy) {
    QWheelEvent e(QPointF(10, 10), w->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, dy),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// Groups of 4, 3 and 2 pictures (rows 1 to 3), all real JPEGs of 120 x 80.
class ViewerGui : public ::testing::Test {
protected:
    // Loads the resources when FFmpeg is not loaded yet, then draws the 120 x 80 gradient JPEG
    // that Load copies over the fixture's pictures; a missing convert fails every test.
    void SetUp() override {
        if (!FFmpegLoaded()) LoadRessources(QString());
        picture = dir.path() + "/made.jpg";
        ASSERT_TRUE(ViewerTool("convert", {"-size", "120x80", "gradient:#2060a0-#e0c040", picture}));
    }
    // Builds the scan from JSON, gives each .jpg item whose file is not 7 bytes the made picture,
    // and fills a grid with the groups of the pool at slot; the batch is freed and deleted only
    // after AddGroups has read it.
    void Load(const QByteArray &json) {
        QString error;
        scan = qbtest::FixtureScan::Load(dir.path(), json, &error);
        ASSERT_TRUE(scan) << error.toStdString();
        for (TScanItem *item : scan->Items())
            if (item->FullPath().endsWith(".jpg") && QFileInfo(item->FullPath()).size() != 7)
                Put(item, picture);
        grid = std::make_unique<TScanDrawGrid>(&scan->Scan());
        TGroupChanges *batch = scan->Batch(slot);
        grid->AddGroups(*batch);
        batch->Free();
        delete batch;
    }
    // One group per size, with ids g<group>i<index> and paths g<group>/p<index>.jpg: sizes {4, 3,
    // 2} give g0i0 to g0i3, g1i0 to g1i2, then g2i0 and g2i1, with commas only between entries.
    void LoadGroups(std::initializer_list<int> sizes) {
        QByteArray json = R"({"pools": [{"slot": 1, "groups": [)";
        int g = 0;
        for (int n : sizes) {
            json += g ? "," : "";
            json += R"({"items": [)";
            for (int i = 0; i < n; ++i)
                json += QStringLiteral(R"(%1{"id": "g%2i%3", "path": "g%2/p%3.jpg"})")
                            .arg(i ? "," : "")
                            .arg(g)
                            .arg(i)
                            .toUtf8();
            json += "]}";
            ++g;
        }
        Load(json + "]}]}");
    }
    // Replaces the item's file with a copy of file and sets Size to that copy's length, so the
    // item's recorded size matches what is on disk.
    static void Put(TScanItem *item, const QString &file) {
        QFile::remove(item->FullPath());
        ASSERT_TRUE(QFile::copy(file, item->FullPath()));
        item->Size = uint64_t(QFileInfo(file).size());
    }
    // The screen size bounds any reduction of large pictures, and showing then processing events
    // lets the layout settle before a test reads sizes; the zoom test expects an 800 x 600 picture
    // area from this window.
    std::unique_ptr<TfViewer> Open(int column, int row, TViewerSettings settings = {}) {
        auto v = std::make_unique<TfViewer>(column, row, grid.get(), nullptr, settings);
        v->SetScreenSize(QSize(1920, 1080));
        v->resize(800, 623);
        v->show();
        QCoreApplication::processEvents();
        return v;
    }
    resultstest::EnglishTexts texts;
    qbtest::TempDir dir;
    qbtest::FixtureCards cards;
    QString picture;
    // The pool slot Load reads; the placeholder and audio tests set it before loading.
    int slot = 1;
    std::unique_ptr<qbtest::FixtureScan> scan;
    std::unique_ptr<TScanDrawGrid> grid;
};

// Column 0 is a row's group cell and pictures count from column 1. Down or Up keeps the column
// when the next row has it and goes to column 1 otherwise, so (4,1) Down lands on (1,2) because
// row 2 has three pictures; PageUp and PageDown go to column 1 of the first and last row, Home and
// End to the row's ends, and Ctrl+Right or X do not move.
TEST_F(ViewerGui, KeysMoveAsTheTableSays) {
    LoadGroups({4, 3, 2});
    struct Case {
        int col, row;
        int key;
        Qt::KeyboardModifiers mods;
        int toCol, toRow;
        int edge; // 0 none; 1 top, 2 bottom, 3 left, 4 right
    };
    const Case cases[] = {
        {1, 1, Qt::Key_Left, {}, 1, 1, 3},   {1, 1, Qt::Key_Up, {}, 1, 1, 1},
        {4, 1, Qt::Key_Right, {}, 4, 1, 4},  {2, 1, Qt::Key_Right, {}, 3, 1, 0},
        {3, 1, Qt::Key_Left, {}, 2, 1, 0},   {4, 1, Qt::Key_Down, {}, 1, 2, 0},
        {2, 1, Qt::Key_Down, {}, 2, 2, 0},   {3, 2, Qt::Key_Down, {}, 1, 3, 0},
        {2, 3, Qt::Key_Up, {}, 2, 2, 0},     {1, 3, Qt::Key_Down, {}, 1, 3, 2},
        {3, 2, Qt::Key_PageUp, {}, 1, 1, 0}, {2, 1, Qt::Key_PageDown, {}, 1, 3, 0},
        {1, 1, Qt::Key_End, {}, 4, 1, 0},    {3, 2, Qt::Key_Home, {}, 1, 2, 0},
        {0, 2, Qt::Key_Right, {}, 1, 2, 0},  {2, 2, Qt::Key_Right, Qt::ControlModifier, 2, 2, 0},
        {2, 2, Qt::Key_X, {}, 2, 2, 0},
    };
    for (const Case &c : cases) {
        auto v = Open(c.col, c.row);
        ViewerKey(v.get(), c.key, c.mods);
        const std::string what = "from (" + std::to_string(c.col) + "," + std::to_string(c.row) +
                                 ") key " + std::to_string(c.key);
        EXPECT_EQ(v->Column(), c.toCol) << what;
        EXPECT_EQ(v->Row(), c.toRow) << what;
        EXPECT_EQ(v->sNoMoreImage->isVisible(), c.edge != 0) << what;
        // The bar lies along the picture area's edge: 4 pixels thick at the top, left and right, 2
        // at the bottom, across the full width or height.
        if (c.edge) {
            const QRect bar = v->sNoMoreImage->geometry();
            const QSize area = v->sbPicture->size();
            const QRect want = c.edge == 1   ? QRect(0, 0, area.width(), 4)
                               : c.edge == 2 ? QRect(0, area.height() - 2, area.width(), 2)
                               : c.edge == 3 ? QRect(0, 0, 4, area.height())
                                             : QRect(area.width() - 4, 0, 4, area.height());
            EXPECT_EQ(bar, want) << what;
            ViewerRelease(v.get(), c.key);
            EXPECT_FALSE(v->sNoMoreImage->isVisible()) << what;
        }
        EXPECT_EQ(v->CurrentItem(), grid->GetItemAt(c.toCol, c.toRow)) << what;
    }
}

// The cell label reads column over the row's picture count, then row over the row count: the group
// cell of row 2 reads (0/0, 2/3), and its first picture reads (1/3, 2/3).
TEST_F(ViewerGui, TheGroupCellShowsNoPictureAndCountsNothing) {
    LoadGroups({4, 3, 2});
    auto v = Open(0, 2);
    EXPECT_EQ(v->lCell->text(), "(0/0, 2/3)");
    EXPECT_TRUE(v->ShownPicture().isNull());
    EXPECT_TRUE(v->lPathFilename->text().isEmpty());
    EXPECT_TRUE(v->lSize->text().isEmpty());
    ViewerKey(v.get(), Qt::Key_Right);
    EXPECT_EQ(v->lCell->text(), "(1/3, 2/3)");
    EXPECT_EQ(v->lDimensions->text(), QString("%1x%2")
                                          .arg(v->CurrentItem()->Media().Width)
                                          .arg(v->CurrentItem()->Media().Height));
    EXPECT_EQ(v->ShownPicture().size(), QSize(120, 80));
    // A decoded picture has no placeholder, which reads -1.
    EXPECT_EQ(v->ShownPlaceholder(), -1);
    EXPECT_EQ(v->lPathFilename->text(), v->CurrentItem()->FullPath());
}

// Level 5 gives a scale of 2 and level 20, the top, gives 5.75, so the 120 x 80 picture shows as
// 690 x 460 there; Equals resets to 1, keypad plus and minus step by one, and the wheel stops at 1
// and 20.
TEST_F(ViewerGui, ZoomLevelsReachTwentyAndTheMainPlusKeyGoesBackToOne) {
    LoadGroups({2});
    auto v = Open(1, 1);
    EXPECT_EQ(v->imPicture->size(), QSize(120, 80));
    for (int i = 0; i < 19; ++i) ViewerWheel(v->sbPicture->viewport(), 120);
    EXPECT_EQ(v->ZoomLevel(), 20);
    EXPECT_FLOAT_EQ(TfViewer::ZoomScale(v->ZoomLevel()), 5.75f);
    EXPECT_EQ(v->imPicture->size(), QSize(690, 460));
    ViewerWheel(v->sbPicture->viewport(), 120);
    EXPECT_EQ(v->ZoomLevel(), 20);
    ViewerKey(v.get(), Qt::Key_Equal);
    EXPECT_EQ(v->ZoomLevel(), 1);
    ViewerKey(v.get(), Qt::Key_Plus, Qt::KeypadModifier);
    ViewerKey(v.get(), Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(v->ZoomLevel(), 3);
    ViewerKey(v.get(), Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(v->ZoomLevel(), 2);
    ViewerKey(v.get(), Qt::Key_Plus); // the main keyboard's + (shifted =)
    EXPECT_EQ(v->ZoomLevel(), 1);
    ViewerWheel(v->sbPicture->viewport(), -120);
    EXPECT_EQ(v->ZoomLevel(), 1);
}

TEST_F(ViewerGui, ALargePictureZoomedGetsScrollBarsAndIsCentred) {
    ASSERT_TRUE(ViewerTool("convert", {"-size", "1600x1000", "plasma:", picture}));
    LoadGroups({1});
    // 800/1600 is 0.5 and 600/1000 is 0.6, so the smaller factor 0.5 gives 800 x 500.
    auto v = Open(1, 1);
    // Fitted into the 800 x 600 area at level 1: the wider ratio decides.
    EXPECT_EQ(v->imPicture->size(), QSize(800, 500));
    v->SetZoomLevel(5); // f = 2: 3200 x 2000 inside 1600 x 1200
    EXPECT_EQ(v->imPicture->size(), QSize(1600, 1000));
    QCoreApplication::processEvents();
    QScrollBar *h = v->sbPicture->horizontalScrollBar();
    EXPECT_TRUE(h->isVisible());
    // The horizontal bar starts in the middle, and Ctrl+Right scrolls it 20 pixels instead of
    // moving to another picture, so the column stays 1.
    EXPECT_EQ(h->value(), h->maximum() / 2);
    const int before = h->value();
    ViewerKey(v.get(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(h->value(), before + 20);
    EXPECT_EQ(v->Column(), 1);
}

TEST_F(ViewerGui, TheCacheEvictsByAddressOrderAtTheCountAndPixelLimits) {
    QByteArray json = R"({"pools": [{"slot": 1, "groups": [{"items": [)";
    for (int i = 0; i < 27; ++i)
        json += QStringLiteral(R"(%1{"id": "i%2", "path": "c/%2.png", "onDisk": false})")
                    .arg(i ? "," : "")
                    .arg(i)
                    .toUtf8();
    Load(json + "]}]}]}");
    // Items are sorted by address, so items[0] has the lowest; each 10 x 10 picture counts 100
    // pixels. items[25] down to items[1] go in first, so items[25] is the oldest entry yet
    // survives the 26th addition, while items[1] is evicted.
    std::vector<TScanItem *> items = scan->Items();
    std::sort(items.begin(), items.end());
    const QImage small(10, 10, QImage::Format_RGB32);
    {
        TfViewer v(0, 0, grid.get());
        for (int i = 25; i >= 1; --i) v.CacheAdd(items[size_t(i)], small);
        EXPECT_EQ(v.CacheCount(), 25u);
        // The 26th evicts exactly one: the lowest address, not the oldest entry.
        v.CacheAdd(items[26], small);
        EXPECT_EQ(v.CacheCount(), 25u);
        EXPECT_FALSE(v.IsCached(items[1]));
        EXPECT_TRUE(v.IsCached(items[25]));
        EXPECT_TRUE(v.IsCached(items[2]));
        EXPECT_TRUE(v.IsCached(items[26]));
        EXPECT_EQ(v.PixelTotal(), 25 * 100);
    }
    {
        TViewerSettings none;
        // A count limit of 0 still keeps the entry just added, so the count never exceeds 1.
        none.CacheNumFilesMax = 0;
        TfViewer v(0, 0, grid.get(), nullptr, none);
        for (int i = 0; i < 3; ++i) {
            v.CacheAdd(items[size_t(i)], small);
            EXPECT_EQ(v.CacheCount(), 1u);
        }
    }
    {
        TViewerSettings bytes;
        bytes.CacheBytesMax = 301; // 100 pixels
        TfViewer v(0, 0, grid.get(), nullptr, bytes);
        v.CacheAdd(items[0], small);   // 100 pixels: the limit is reached
        v.CacheAdd(items[1], QImage(20, 20, QImage::Format_RGB32)); // evicts the first
        EXPECT_EQ(v.CacheCount(), 1u);
        EXPECT_EQ(v.PixelTotal(), 400);
        // Above the limit on its own, it stays until the next addition.
        v.CacheAdd(items[2], small);
        EXPECT_EQ(v.CacheCount(), 1u);
        EXPECT_TRUE(v.IsCached(items[2]));
        EXPECT_EQ(v.PixelTotal(), 100);
    }
}

// A slot 0 pool whose .jpg, .mp4 and .mp3 all hold the same undecodable bytes, plus a fourth item
// loaded with state 3; placeholders 0, 1 and 2 follow the three files' kinds in that order.
TEST_F(ViewerGui, FilesThatCannotBeDecodedShowTheirKindsPlaceholderAndAreNotCached) {
    slot = 0;
    const QString broken = dir.path() + "/broken";
    qbtest::WriteFile(broken, QByteArray("\xFF\xD8\xFF\xE0") + " not a picture at all");
    Load(R"({"pools": [{"slot": 0, "groups": [{"items": [
        {"id": "img", "path": "b/x.jpg"}, {"id": "vid", "path": "b/x.mp4"},
        {"id": "aud", "path": "b/x.mp3"}, {"id": "gone", "path": "b/y.jpg", "state": 3}]}]}]})");
    for (const char *id : {"img", "vid", "aud"}) Put(scan->Item(id), broken);
    auto v = Open(1, 1);
    struct Case {
        int col;
        int placeholder;
    };
    for (const Case &c : {Case{1, 0}, Case{2, 1}, Case{3, 2}}) {
        v->ShowItem(c.col, 1);
        EXPECT_EQ(v->ShownPlaceholder(), c.placeholder) << c.col;
        EXPECT_EQ(v->ShownPicture(), TfViewer::DefaultImage(c.placeholder)) << c.col;
        // A failed decode shows the kind's default image and leaves nothing in the cache.
        EXPECT_FALSE(v->IsCached(v->CurrentItem())) << c.col;
    }
    // A deleted file: its message, no picture, the labels still filled.
    v->ShowItem(4, 1);
    EXPECT_EQ(v->lMessage->text(), "Duplicate\r\ndeleted \r\n ");
    EXPECT_TRUE(v->ShownPicture().isNull());
    EXPECT_FALSE(v->lPathFilename->text().isEmpty());
    EXPECT_FALSE(v->lSize->text().isEmpty());
    // The next file clears the message.
    v->ShowItem(1, 1);
    EXPECT_TRUE(v->lMessage->text().isEmpty());
}

TEST_F(ViewerGui, SizeLabelsAndATurnedPictureReducedToTheScreen) {
    // 400 x 200 taken with the camera turned: shown upright as 200 x 400 before the screen
    // reduction, which works on the stored landscape picture first.
    ASSERT_TRUE(ViewerTool("convert", {"-size", "400x200", "gradient:red-blue", picture}));
    ASSERT_TRUE(ViewerTool("exiftool", {"-q", "-overwrite_original", "-n", "-Orientation=6", picture}));
    LoadGroups({1});
    auto v = Open(1, 1);
    // The stored 400 x 200 fits 100 x 100 as 100 x 50, and the quarter turn makes it 50 x 100;
    // LoadPicture also caches the result.
    v->SetScreenSize(QSize(100, 100));
    TScanItem *item = grid->GetItemAt(1, 1);
    const QImage shown = v->LoadPicture(item);
    EXPECT_EQ(shown.size(), QSize(50, 100));
    EXPECT_TRUE(v->IsCached(item));
    // Red was on the left of the stored picture: after the quarter turn it is at the top.
    EXPECT_GT(qRed(shown.pixel(25, 2)), qBlue(shown.pixel(25, 2)));

    struct SizeCase {
        uint64_t size;
        const char *text;
    };
    // 500 bytes read as 500 B, 1536 bytes is 1536/1024 = 1.50 KB, and 0 reads 0 KB rather than 0
    // B.
    for (const SizeCase &c : {SizeCase{500, "500 B"}, SizeCase{1536, "1.50 KB"},
                              SizeCase{0, "0 KB"}}) {
        item->Size = c.size;
        // ShowItem reads the item's Size again, so setting it before each call changes the label.
        v->ShowItem(1, 1);
        EXPECT_EQ(v->lSize->text(), c.text);
    }
}

TEST_F(ViewerGui, TheNextPictureIsDecodedAheadAndShownFromIt) {
    LoadGroups({3});
    auto v = Open(1, 1);
    // Once the read ahead has finished, the next picture is still not in the cache; moving to it
    // puts it there and shows it at full size.
    v->WaitForPrefetch();
    TScanItem *next = grid->GetItemAt(2, 1);
    EXPECT_FALSE(v->IsCached(next));
    ViewerKey(v.get(), Qt::Key_Right);
    EXPECT_EQ(v->CurrentItem(), next);
    EXPECT_TRUE(v->IsCached(next));
    EXPECT_EQ(v->ShownPicture().size(), QSize(120, 80));
}

// Mode=1 and Mode=0 scans of two pictures with only b marked; the viewer is expected to open only
// for Mode=1. The zero timer runs once the modal viewer's event loop spins, records where the
// viewer opened and rejects it; when no viewer opens, the timer fires in processEvents and finds
// nothing.
TEST_F(ViewerGui, F10InTheGridOpensTheViewerOnTheMarkedFileOfAMediaScanOnly) {
    for (const char *mode : {"Mode=1", "Mode=0"}) {
        Load(QStringLiteral(R"({"criteria": ["%1"], "pools": [{"slot": 1, "groups": [
            {"items": [{"id": "a", "path": "a.jpg"}, {"id": "b", "path": "b.jpg"}]}]}]})")
                 .arg(mode)
                 .toUtf8());
        AttachSideGrid(grid.get(), nullptr);
        grid->MarkOnly(scan->Item("b"), false);
        int column = -1, row = -1;
        bool opened = false;
        QTimer::singleShot(0, [&] {
            if (auto *v = qobject_cast<TfViewer *>(QApplication::activeModalWidget())) {
                opened = true;
                column = v->Column(), row = v->Row();
                v->reject();
            }
        });
        ViewerKey(grid.get(), Qt::Key_F10);
        QCoreApplication::processEvents();
        EXPECT_EQ(opened, QString(mode) == "Mode=1") << mode;
        if (opened) {
            // b is the second picture of the only group, so the viewer opens at column 2, row 1.
            EXPECT_EQ(column, 2);
            EXPECT_EQ(row, 1);
        }
        // The grid is built over the scan, so the grid goes first, and the next pass loads anew.
        grid.reset();
        scan.reset();
    }
}

// The Delete key deletes the shown file through the grid menu's delete, with its question: Yes
// sends the file away (to the Trash of the test's home), No leaves it.
TEST_F(ViewerGui, TheDeleteKeyDeletesTheShownFileAfterTheMenusQuestion) {
    class Answers : public IQuestionSeam {
    public:
        // Records every question's text and answers with the set value.
        int Ask(const TQuestion &q) override {
            asked << q.Text;
            return answer;
        }
        int answer = kAnswerNo;
        QStringList asked;
    };
    for (const int answer : {kAnswerNo, kAnswerYes}) {
        // Files as the scan found them (the job refuses a file changed since).
        Load(R"({"pools": [{"slot": 1, "groups": [{"items": [
            {"path": "a.dat"}, {"path": "b.dat"}, {"path": "c.dat"}]}]}]})");
        TGridMenu *menu = AttachGridMenu(grid.get());
        ASSERT_TRUE(menu);
        Answers answers;
        answers.answer = answer;
        menu->Commands().Questions = &answers;
        // Column 2 shows b.dat, the middle file of the group.
        auto v = Open(2, 1);
        TScanItem *shown = v->CurrentItem();
        ASSERT_TRUE(shown);
        const QString path = shown->FullPath();
        ViewerKey(v.get(), Qt::Key_Delete);
        // The deletion runs as a job of the menu's commands, so the test pumps events until the
        // job ends before looking at the files.
        ASSERT_TRUE(qbtest::PumpUntil([&] { return !menu->Commands().JobRunning(); }));
        ASSERT_FALSE(answers.asked.isEmpty());
        EXPECT_TRUE(answers.asked.front().startsWith(GetLangString(11283)));
        EXPECT_EQ(QFileInfo::exists(path), answer == kAnswerNo) << answer;
        // Only the shown file: the others of its group stay.
        for (int col : {1, 3}) EXPECT_TRUE(QFileInfo::exists(grid->GetItemAt(col, 1)->FullPath()));
        // Viewer, grid and scan go in that order, since each was built over the next, before the
        // next pass loads.
        v.reset();
        grid.reset();
        scan.reset();
    }
}

// ---- The audio player ----

class RecordingBackend : public IMediaBackend {
public:
    // A backend that plays nothing: Open records the file name, and Play and Stop only switch the
    // mode it reports, which starts as not ready.
    explicit RecordingBackend(QStringList *opened) : opened_(opened) {}
    bool Open(const QString &file, QString &) override {
        *opened_ << file;
        return true;
    }
    bool Play(QString &) override {
        mode_ = mpPlaying;
        return true;
    }
    void Stop() override { mode_ = mpStopped; }
    void Close() override {}
    int Mode() const override { return mode_; }

private:
    QStringList *opened_;
    int mode_ = mpNotReady;
};

TEST_F(ViewerGui, ThePlayerDecodesToAWavInTheCacheAndEscStopsItFirst) {
    slot = 3;
    const QString tone = dir.path() + "/tone.mp3";
    // sox writes 1.5 s of a 440 Hz stereo tone at 44.1 kHz, and ffmpeg turns it into the MP3 that
    // item a receives.
    ASSERT_TRUE(ViewerTool("sox", {"-n", "-r", "44100", "-c", "2", dir.path() + "/tone.wav", "synth",
                            "1.5", "sine", "440"}));
    ASSERT_TRUE(ViewerTool("ffmpeg", {"-v", "error", "-y", "-i", dir.path() + "/tone.wav", tone}));
    Load(R"({"pools": [{"slot": 3, "groups": [{"items": [
        {"id": "a", "path": "m/a.mp3"}, {"id": "b", "path": "m/b.mp3"}]}]}]})");
    TScanItem *item = scan->Item("a");
    Put(item, tone);
    QStringList opened;
    TMediaPlayerEx player(std::make_unique<RecordingBackend>(&opened));
    TMediaPlayerEx *saved = gMediaPlayer;
    // The player global points at the recording player during the test and is set back at its end.
    gMediaPlayer = &player;

    auto v = Open(1, 1);
    ViewerKey(v.get(), Qt::Key_P);
    // P decodes the MP3 to a WAV under the cache's Player folder, and the backend is opened on
    // that file alone.
    const QString wave = PlayerWavePath(item);
    EXPECT_TRUE(wave.startsWith(GetCacheFolder("Player") + "/"));
    ASSERT_EQ(opened, QStringList{wave});
    const QByteArray data = qbtest::ReadFile(wave);
    // A canonical WAV header is 44 bytes, so a longer file has audio data after it; RIFF at offset
    // 0 and WAVE at offset 8 mark the format.
    ASSERT_GT(data.size(), 44);
    EXPECT_EQ(data.left(4), "RIFF");
    EXPECT_EQ(data.mid(8, 4), "WAVE");
    // 1.5 s of 16-bit stereo at 44.1 kHz (the encoder may pad a little).
    EXPECT_GE(data.size() - 44, 44100 * 4 * 3 / 2 - 4096);
    // No partial .part file is left beside the finished WAV.
    EXPECT_FALSE(QFile::exists(wave + ".part"));

    // Esc stops the sound and keeps the viewer; the next Esc closes it.
    EXPECT_TRUE(MediaPlayerIsPlaying());
    ViewerKey(v.get(), Qt::Key_Escape);
    EXPECT_FALSE(MediaPlayerIsPlaying());
    EXPECT_TRUE(v->isVisible());
    ViewerKey(v.get(), Qt::Key_Escape);
    EXPECT_FALSE(v->isVisible());

    // A second play uses the WAV already made.
    const QDateTime made = QFileInfo(wave).lastModified();
    // InternalPlayer returns 0 and the WAV's modification time is unchanged, so the existing file
    // was not written again.
    EXPECT_EQ(InternalPlayer(item), 0);
    EXPECT_EQ(QFileInfo(wave).lastModified(), made);
    gMediaPlayer = saved;
}

// The same sound asked for while it plays stops; asked for once more, it plays again.
TEST_F(ViewerGui, PlayingTheSameSoundTwiceStopsItTheSecondTime) {
    // A WAV source this time: three presses play, stop and play again, and the backend is opened
    // twice, once for each play.
    slot = 3;
    const QString tone = dir.path() + "/tone.wav";
    ASSERT_TRUE(ViewerTool("sox", {"-n", "-r", "44100", "-c", "2", tone, "synth", "1.5", "sine",
                                   "440"}));
    Load(R"({"pools": [{"slot": 3, "groups": [{"items": [
        {"id": "a", "path": "m/a.wav"}, {"id": "b", "path": "m/b.wav"}]}]}]})");
    TScanItem *item = scan->Item("a");
    Put(item, tone);
    QStringList opened;
    TMediaPlayerEx player(std::make_unique<RecordingBackend>(&opened));
    TMediaPlayerEx *saved = gMediaPlayer;
    gMediaPlayer = &player;
    auto v = Open(1, 1);
    for (const bool playing : {true, false, true}) {
        ViewerKey(v.get(), Qt::Key_P);
        EXPECT_EQ(MediaPlayerIsPlaying(), playing);
    }
    EXPECT_EQ(opened.size(), 2);
    // The sound is stopped before the global is set back, because the player it points at goes out
    // of scope after this.
    MediaPlayerStop();
    gMediaPlayer = saved;
}

} // namespace
