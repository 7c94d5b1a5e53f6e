// Applying a theme: the record's lists and pictures, the main window's images and glyphs, the
// style sheet, and what a missing, damaged or bad file does. Fixture themes are drawn by the test.
#include "core/Logs.h"
#include "startup/Packages.h"
#include "ui/OwnerDraw.h"
#include "settings/StartupStep.h"
#include "ui/ThemeDemo.h"
#include "ui/theme/ThemeApplier.h"

#include "support/TestEnv.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPainter>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QToolButton>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// One call to the theme log sink: method, description, level and dump text.
struct LogRecord {
    QString method, description;
    uint32_t level;
    QString dump;
};

// A themes folder in a temporary place, with a log recorder.
class ThemeFixture : public ::testing::Test {
protected:
    // Points the themes folder at the fixture's temporary directory, so no real theme is read. It
    // then captures every log record into logs_. LoadStyle with an empty name clears any style a
    // previous test left on the application. Each test gets a fresh theme record.
    void SetUp() override {
        SetThemesFolderOverride(dir_.path());
        SetThemeLogSink(
            [this](const QString &m, const QString &d, uint32_t l, const QString &dump) {
                logs_.append({m, d, l, dump});
            });
        LoadStyle(QString());
        theme_ = std::make_unique<TThemeData>();
    }
    // The sink captures this, so it is removed before the fixture is destroyed. The folder
    // override and style are reset so later tests start clean.
    void TearDown() override {
        SetThemeLogSink(nullptr);
        SetThemesFolderOverride(QString());
        LoadStyle(QString());
    }

    QString Folder(const QString &name) const { return dir_.path() + '/' + name; }
    // A distinct colour per index. For i from 0 to 9, red runs 10..190 and blue runs 200..110, all
    // in range, so a pixel check tells which file landed at which place.
    static QColor Tint(int i) { return QColor(10 + i * 20, 100, 200 - i * 10); }
    // An ASSERT in a void helper only returns from the helper, so a failed save does not stop the
    // calling test.
    static void Png(const QString &path, QSize size, const QColor &colour) {
        QDir().mkpath(QFileInfo(path).path());
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
    }
    static void Bmp(const QString &path, const QColor &colour) {
        QDir().mkpath(QFileInfo(path).path());
        // 24-bit BMP without alpha, as the glyph buttons read it.
        QImage image(24, 24, QImage::Format_RGB888);
        image.fill(colour);
        ASSERT_TRUE(image.save(path, "BMP"));
    }
    // A complete theme: every picture of every list, the glyphs, two plain frames.
    void MakeTheme(const QString &name, const QByteArray &ini) {
        // The check-box pictures are drawn at 15x15, the size their list keeps (see the oversized
        // test), so this plain theme needs no scaling.
        const QString t = Folder(name);
        QDir().mkpath(t);
        qbtest::WriteFile(t + "/Theme.ini", ini);
        Png(t + "/Common/imFond.png", {26, 9}, Tint(1));
        Png(t + "/Common/imFondGrey.png", {26, 9}, Tint(2));
        Png(t + "/Common/imScanConfig.png", {18, 40}, Tint(3));
        Png(t + "/Common/imXxxLeft.png", {18, 40}, Tint(4));
        for (const char *g : {"Photos", "Videos", "Audios"})
            Bmp(t + "/Common/SelectGP/" + g + ".bmp", Tint(5));
        for (const char *s : {"0-Disabled", "1-RollOver", "2-Default", "3-Down"})
            Png(t + "/Common/Start/" + s + ".png", {140, 47}, Tint(6));
        // Picture names are the index itself. Progress frames are padded to three digits: 000 and
        // 001.
        for (int i = 0; i < 9; ++i)
            Png(t + QString("/Common/MainTabs/%1.png").arg(i), {24, 24}, Tint(i));
        for (int i = 0; i < 10; ++i)
            Png(t + QString("/Common/TreeExCheckBox/%1.png").arg(i), {15, 15}, Tint(i));
        for (int i = 0; i < 3; ++i)
            Png(t + "/Scan/ilTab/" + QStringList{"0-Default", "1-Selected", "2-Rollover"}[i] +
                    ".png",
                {200, 40}, Tint(i));
        for (const char *s : {"0-Default", "1-Rollover", "2-Down"})
            Png(t + "/Scan/ilTabClose/" + s + ".png", {18, 18}, Tint(1));
        int i = 0;
        // Normal and Small of one kind share a tint, since i is only incremented after the Small
        // picture is written.
        for (const char *s : {"0-FileX", "1-Image", "2-Video", "3-Audio"}) {
            Png(t + "/Scan/ilIconGP/Normal/" + s + ".png", {48, 60}, Tint(i));
            Png(t + "/Scan/ilIconGP/Small/" + s + ".png", {24, 30}, Tint(i++));
        }
        Png(t + "/Scan/IconCells/0-Anomaly.png", {16, 16}, Tint(1));
        for (const char *s : {"PauseStop/Pause", "PauseStop/Stop", "ilFilterGP/FilterImage",
                              "ilFilterGP/FiltersVideo", "ilFilterGP/FiltersAudio",
                              "ilFilterFileX/FilterFiles", "ilFilterFileX/FilterFolders"})
            Bmp(t + "/Scan/" + s + ".bmp", Tint(7));
        for (int n = 0; n < 2; ++n)
            Png(t + QString("/Scan/ProgressCell/Anim/%1.png").arg(n, 3, 10, QChar('0')), {66, 66},
                Tint(n));
    }
    void Apply(const QString &name) {
        // Builds the targets from the demo window and fills *theme_.
        ApplyTheme(themes_, name, TThemeTargets::FromWindow(&form_), *theme_);
    }
    static QColor Pixel(const TImageList &list, int index) {
        // An index beyond the list gives an invalid QColor, so a short list fails the comparison
        // instead of reading out of range.
        return index < list.Count() ? list.Images[index].pixelColor(1, 1) : QColor();
    }
    // Counts only records logged at error level.
    int ErrorRecords() const {
        return int(std::count_if(logs_.begin(), logs_.end(),
                                 [](const LogRecord &r) { return r.level == llError; }));
    }

    qbtest::TempDir dir_;
    TThemes themes_;
    // Demo main window whose named children receive the theme's pictures and colours.
    TfThemeDemo form_;
    std::unique_ptr<TThemeData> theme_;
    QList<LogRecord> logs_;
};

// A minimal Theme.ini: one colour in each of the two sections the tests read.
const QByteArray kIni = "[Common]\nColorMainBack=0x102030\n[Scan]\nColorCellBack=0x00FF00\n";

TEST_F(ThemeFixture, ACompleteThemeFillsEveryListAndTarget) {
    MakeTheme("A", kIni);
    Apply("A");
    EXPECT_EQ(themes_.Name, "A");
    // Without a VclStyle key no style becomes active.
    EXPECT_FALSE(themes_.StyleActive);
    EXPECT_EQ(theme_->ilStart.Count(), 4);
    EXPECT_EQ(theme_->ilMainTabs.Count(), 9);
    EXPECT_EQ(theme_->ilTreeExCheckBox.Count(), 10);
    EXPECT_EQ(theme_->ilTab.Count(), 3);
    EXPECT_EQ(theme_->ilIconGPNormal.Count(), 4);
    EXPECT_EQ(theme_->ilProgressCell.Count(), 2);
    EXPECT_TRUE(theme_->pictFond && theme_->pictFondGrey);
    // MakeTheme writes no picture for this one, so it stays empty.
    EXPECT_FALSE(theme_->pictModeChecked);
    auto *left = form_.findChild<QLabel *>("imScanConfig");
    EXPECT_FALSE(left->pixmap().isNull());
    EXPECT_FALSE(form_.findChild<QToolButton *>("sbImages")->icon().isNull());
    EXPECT_FALSE(form_.findChild<QToolButton *>("sbFilterFoldersRef")->icon().isNull());
    // The Scan section's ColorCellBack reaches the window colour of pRightRef.
    EXPECT_EQ(form_.findChild<QWidget *>("pRightRef")->palette().color(QPalette::Window),
              QColor(0, 255, 0));
    EXPECT_EQ(ErrorRecords(), 0);

    // Applying it again gives the same lists.
    const QList<QImage> tabs = theme_->ilMainTabs.Images, frames = theme_->ilProgressCell.Images;
    Apply("A");
    EXPECT_EQ(theme_->ilMainTabs.Images, tabs);
    EXPECT_EQ(theme_->ilProgressCell.Images, frames);
}

TEST_F(ThemeFixture, MissingPicturesKeepEveryListsRoles) {
    MakeTheme("A", kIni);
    const QString t = Folder("A");
    QFile::remove(t + "/Common/MainTabs/3.png");
    QFile::remove(t + "/Common/Start/1-RollOver.png");
    QFile::remove(t + "/Scan/ilColumn0/00-GroupId.png");
    QFile::remove(t + "/Scan/ilTab/2-Rollover.png");
    QFile::remove(t + "/Scan/ilIconGP/Small/1-Image.png");
    // Removes the even-numbered check boxes: 0, 2, 4, 6 and 8.
    for (int i = 0; i < 10; i += 2) QFile::remove(t + QString("/Common/TreeExCheckBox/%1.png").arg(i));
    Apply("A");
    // Each missing picture leaves a transparent place of the list's size; the others keep
    // their indexes.
    struct Case {
        const TImageList *list;
        int count, missing, kept;
    } cases[] = {{&theme_->ilMainTabs, 9, 3, 4},       {&theme_->ilStart, 4, 1, 2},
                 {&theme_->ilTreeExCheckBox, 10, 0, 1}, {&theme_->ilTreeExCheckBox, 10, 8, 9},
                 {&theme_->ilIconGPSmall, 4, 1, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list->Name.toStdString());
        ASSERT_EQ(c.list->Count(), c.count);
        EXPECT_EQ(c.list->Images[c.missing].size(), c.list->Size);
        EXPECT_EQ(c.list->Images[c.missing].pixelColor(1, 1).alpha(), 0);
        // The Start pictures all share Tint(6); every other list's picture has the tint of its
        // index.
        EXPECT_EQ(Pixel(*c.list, c.kept), Tint(c.list == &theme_->ilStart ? 6 : c.kept));
    }
    // The mouse-over tab falls back to the selected picture.
    ASSERT_EQ(theme_->ilTab.Count(), 3);
    // Place 2 (the mouse-over) was removed, yet it holds Tint(1), the colour of the selected
    // picture at place 1.
    EXPECT_EQ(Pixel(theme_->ilTab, 2), Tint(1));

    // What the user sees: with every other check-box picture gone, an unchecked folder is drawn
    // with no picture, never with the ticked one that used to slide into its place.
    QImage row(15, 15, QImage::Format_ARGB32_Premultiplied);
    row.fill(Qt::white);
    {
        QPainter p(&row);
        p.drawImage(theme_->ilTreeExCheckBox.Cell(0, QPoint(0, 0)),
                    theme_->ilTreeExCheckBox.Images[0]);
    }
    EXPECT_EQ(row.pixelColor(7, 7), QColor(Qt::white));

    // Without the default picture, place 0 becomes transparent and is not filled from another; the
    // selected picture stays at place 1.
    QFile::remove(t + "/Scan/ilTab/0-Default.png");
    Apply("A");
    EXPECT_EQ(theme_->ilTab.Images[0].pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(Pixel(theme_->ilTab, 1), Tint(1));
}

TEST_F(ThemeFixture, OversizedPicturesAreScaledToTheirListOrRefused) {
    MakeTheme("A", kIni);
    const QString t = Folder("A");
    // Twice the list's size: scaled down to it. Far larger: refused before decoding, logged,
    // an empty place.
    Png(t + "/Common/TreeExCheckBox/1.png", {30, 30}, Tint(1));
    Png(t + "/Common/TreeExCheckBox/2.png", {5000, 5000}, Tint(2));
    Png(t + "/Common/MainTabs/0.png", {3000, 20}, Tint(0));
    QElapsedTimer timer;
    timer.start();
    Apply("A");
    // Refusing before decoding keeps the apply well under the time bound, even with a 5000x5000
    // file present.
    EXPECT_LT(timer.elapsed(), 3000);
    const TImageList &boxes = theme_->ilTreeExCheckBox;
    ASSERT_EQ(boxes.Count(), 10);
    EXPECT_EQ(boxes.Images[1].size(), QSize(15, 15));
    EXPECT_EQ(Pixel(boxes, 1), Tint(1));
    EXPECT_EQ(boxes.Images[2].size(), QSize(15, 15));
    EXPECT_EQ(boxes.Images[2].pixelColor(7, 7).alpha(), 0);
    EXPECT_EQ(theme_->ilMainTabs.Images[0].pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(ErrorRecords(), 2);
    // No picture in any list is larger than its list's size.
    for (const TImageList *list : theme_->ImageLists())
        for (const QImage &image : list->Images) {
            EXPECT_LE(image.width(), list->Size.width()) << list->Name.toStdString();
            EXPECT_LE(image.height(), list->Size.height()) << list->Name.toStdString();
        }
}

TEST_F(ThemeFixture, AtScaleTwoTheDoubledTwinsAreTaken) {
    MakeTheme("A", kIni);
    const QString t = Folder("A");
    Png(t + "/Common/TreeExCheckBox/1@2x.png", {30, 30}, Tint(8));
    Png(t + "/Common/imFond@2x.png", {52, 18}, Tint(8));
    // The twin is the "@2x" file beside the picture.
    EXPECT_EQ(ThemePictureTwin(t + "/Common/imFond.png", 2), t + "/Common/imFond@2x.png");
    // The scale is global, so it is reset right after the apply. This keeps it from leaking into
    // later tests and makes the apply near the end run without twins.
    SetThemePictureScale(2);
    Apply("A");
    SetThemePictureScale(0);
    const QImage box = theme_->ilTreeExCheckBox.Images[1];
    EXPECT_EQ(box.size(), QSize(30, 30));
    // The twin keeps its own 30x30 pixels with a ratio of 2, so its logical size stays the list's
    // 15x15.
    EXPECT_EQ(box.devicePixelRatio(), 2.0);
    EXPECT_EQ(box.deviceIndependentSize(), QSizeF(15, 15));
    EXPECT_EQ(box.pixelColor(1, 1), Tint(8));
    ASSERT_TRUE(theme_->pictFond.has_value());
    EXPECT_EQ(theme_->pictFond->devicePixelRatio(), 2.0);
    // A picture without a twin stays a 1x picture.
    EXPECT_EQ(theme_->ilTreeExCheckBox.Images[2].devicePixelRatio(), 1.0);
    // At scale 1 the twins are left alone.
    Apply("A");
    EXPECT_EQ(theme_->ilTreeExCheckBox.Images[1].size(), QSize(15, 15));
    EXPECT_EQ(Pixel(theme_->ilTreeExCheckBox, 1), Tint(1));
}

TEST_F(ThemeFixture, ThemeFilesThatAreNoRegularFilesAreRefusedAtOnce) {
    MakeTheme("Fifo", kIni);
    MakeTheme("Zero", kIni);
    const QString styles = Folder("__VclStyles");
    QDir().mkpath(styles);
    // A Theme.ini and a style sheet that are FIFOs (nobody ever writes to them), a style sheet
    // and a picture linked to /dev/zero, a Theme.ini linked to a good file.
    for (const QString &fifo : {Folder("Fifo") + "/Theme.ini", styles + "/Fifo.qss"}) {
        // mkfifo fails when the name exists, so the Theme.ini written by MakeTheme is removed
        // first.
        QFile::remove(fifo);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    }
    // Theme.ini becomes a symbolic link to a well-formed ini whose only value names Zero.qss.
    QFile::remove(Folder("Zero") + "/Theme.ini");
    qbtest::WriteFile(Folder("Zero") + "/Real.ini", "[Common]\nVclStyle=Zero.qss\n");
    ASSERT_TRUE(QFile::link(Folder("Zero") + "/Real.ini", Folder("Zero") + "/Theme.ini"));
    ASSERT_TRUE(QFile::link("/dev/zero", styles + "/Zero.qss"));
    QFile::remove(Folder("Zero") + "/Common/MainTabs/2.png");
    ASSERT_TRUE(QFile::link("/dev/zero", Folder("Zero") + "/Common/MainTabs/2.png"));
    QByteArray bytes;
    // The second argument is the byte bound. The test expects false for a FIFO, for a link to
    // /dev/zero, and for a link even to a good file. It expects true for the plain file, and false
    // once the file is over a bound of 4 bytes.
    EXPECT_FALSE(ReadThemeFile(Folder("Fifo") + "/Theme.ini", 1 << 20, bytes));
    EXPECT_FALSE(ReadThemeFile(styles + "/Zero.qss", 1 << 20, bytes));
    EXPECT_FALSE(ReadThemeFile(Folder("Zero") + "/Theme.ini", 1 << 20, bytes)); // a link
    EXPECT_TRUE(ReadThemeFile(Folder("Zero") + "/Real.ini", 1 << 20, bytes));
    EXPECT_FALSE(ReadThemeFile(Folder("Zero") + "/Real.ini", 4, bytes)); // above the bound
    // bytes held the ini after the successful read, so being empty now shows that a refused read
    // clears it.
    EXPECT_TRUE(bytes.isEmpty());

    QElapsedTimer timer;
    timer.start();
    Apply("Fifo"); // would wait for a writer for ever
    // 0x0000FF is the value every unset colour gets, so nothing of the FIFO was read.
    EXPECT_EQ(theme_->ColorMainBack, 0x0000FF);
    LoadStyle("Fifo.qss");
    LoadStyle("Zero.qss"); // would read until memory runs out
    // Both style loads were refused, so no style is active.
    EXPECT_EQ(ActiveStyleName(), "");
    Apply("Zero");
    EXPECT_EQ(theme_->ColorMainBack, 0x0000FF); // the linked Theme.ini is not read
    // The picture linked to /dev/zero leaves an empty place, while the next one loads.
    EXPECT_EQ(theme_->ilMainTabs.Images[2].pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(Pixel(theme_->ilMainTabs, 3), Tint(3));
    // One timer spans both applies and both style loads.
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST_F(ThemeFixture, HostileSizesReachTheWidgetsBounded) {
    // Under UBSan this ran into "signed integer overflow: 56 + 2147483647" in the demo form.
    MakeTheme("Huge", "[Common]\nPcMainTabHeight=2147483647\nPcSelectParamsTabHeight=2147483647\n"
                      "DefaultFont=(DejaVu Sans, 2147483647, 0x0F, 0x000000)\n"
                      "TabMainTrims=(2147483647, -2147483648)\n"
                      "ImagesRollover=(2147483647, 2147483647, 2147483647, 2147483647, 0x0)\n"
                      "[Scan]\nSgFilesHeight=-2147483648\nFHintBorderStyle=2147483647\n");
    // Apply must get through the extreme values. The form is then laid out at a fixed size with
    // them.
    Apply("Huge");
    form_.resize(1100, 700);
    form_.ApplyThemeValues();
    auto *tabs = form_.findChild<TOwnerDrawTabBar *>();
    ASSERT_NE(tabs, nullptr);
    // The tab bar's bottom stays within 56 plus the header's kMaxThemeTabHeight.
    EXPECT_LE(tabs->geometry().bottom(), 56 + kMaxThemeTabHeight);
    QWidget box;
    ApplyThemeBox(&box, theme_->ImagesRollover);
    // Right edge is left plus width minus one, so with each clamped to kMaxThemeLength it cannot
    // pass twice that bound.
    EXPECT_LE(box.geometry().right(), 2 * kMaxThemeLength);
    // Painting the whole form runs the drawing code with these values; there is no assertion, only
    // the run.
    form_.grab();
}

TEST_F(ThemeFixture, ADarkThemeDarkensTheStockDialogs) {
    MakeTheme("Night", "[Common]\nVclStyle=Night.qss\nColorMsgBoxTopBack=0x2B2F36\n"
                       "ColorMsgBoxBottomBack=0x22252B\nColorMsgBoxTopFont=0xD7DCE2\n"
                       "ColorMsgBoxBottomFont=0xD7DCE2\n");
    QDir().mkpath(Folder("__VclStyles"));
    qbtest::WriteFile(Folder("__VclStyles") + "/Night.qss", "QPushButton { color: #E6EAEE; }");
    // The application palette before any dark theme, kept for the restore check at the end.
    const QColor light = QApplication::palette().color(QPalette::Window);
    Apply("Night");
    QMessageBox box(QMessageBox::Warning, "Quellbrook", "A stock message", QMessageBox::Ok);
    box.ensurePolished();
    const QImage shot = box.grab().toImage();
    // A pixel 3 columns in at half height is the dialog's face, expected below 0.3 lightness.
    const QColor face = shot.pixelColor(3, shot.height() / 2);
    EXPECT_LT(face.lightnessF(), 0.3) << face.name().toStdString();
    EXPECT_GT(QApplication::palette().color(QPalette::WindowText).lightnessF(), 0.7);
    // The plain look (no style) brings the first palette back.
    MakeTheme("Plain", kIni);
    Apply("Plain");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), light);
}

TEST_F(ThemeFixture, HeldPicturesAndGlyphGroups) {
    MakeTheme("A", kIni);
    const QString t = Folder("A");
    QFile::remove(t + "/Common/imFondGrey.png");
    QFile::remove(t + "/Common/SelectGP/Videos.bmp");
    QFile::remove(t + "/Scan/PauseStop/Pause.bmp");
    Apply("A");
    ASSERT_TRUE(theme_->pictFondGrey);
    EXPECT_EQ(theme_->pictFondGrey->pixelColor(1, 1), Tint(1)); // its own copy of imFond
    // One missing SelectGP picture leaves all three group buttons without icons. A missing Pause
    // clears only its own button, while Stop and the filter buttons keep theirs.
    for (const char *b : {"sbImages", "sbVideos", "sbAudios", "sbPauseContinueRef"})
        EXPECT_TRUE(form_.findChild<QToolButton *>(b)->icon().isNull()) << b;
    for (const char *b : {"sbStopRef", "sbFilterFTimageRef", "sbFilterFTvideoRef",
                          "sbFilterFTaudioRef", "sbFilterFilesRef", "sbFilterFoldersRef"})
        EXPECT_FALSE(form_.findChild<QToolButton *>(b)->icon().isNull()) << b;
    QFile::remove(t + "/Common/imFond.png");
    Apply("A");
    // With imFond gone too, the grey picture has nothing to fall back on and both stay empty.
    EXPECT_FALSE(theme_->pictFond);
    EXPECT_FALSE(theme_->pictFondGrey);
}

TEST_F(ThemeFixture, ProgressFramesPlainThenScrambled) {
    MakeTheme("A", kIni);
    const QString anim = Folder("A") + "/Scan/ProgressCell/Anim/";
    // Adds plain frames 002 to 004, making 000 to 004 an unbroken run of five.
    for (int n = 2; n < 5; ++n)
        Png(anim + QString("%1.png").arg(n, 3, 10, QChar('0')), {66, 66}, Tint(n));
    // Two scrambled frames, 000.pngx and 001.pngx, written by WriteThemePngx from PNG bytes held
    // in memory.
    for (int m = 0; m < 2; ++m) {
        QImage frame(66, 66, QImage::Format_ARGB32);
        frame.fill(Tint(8 + m));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        frame.save(&buffer, "PNG");
        ASSERT_TRUE(WriteThemePngx(png, anim + QString("%1.pngx").arg(m, 3, 10, QChar('0'))));
    }
    Apply("A");
    // Five plain frames plus two scrambled give 7. The scrambled frames follow the plain ones at
    // places 5 and 6.
    ASSERT_EQ(theme_->ilProgressCell.Count(), 7);
    EXPECT_EQ(Pixel(theme_->ilProgressCell, 4), Tint(4));
    EXPECT_EQ(Pixel(theme_->ilProgressCell, 5), Tint(8));
    EXPECT_EQ(Pixel(theme_->ilProgressCell, 6), Tint(9));
    // A gap ends the run: 000 and 002 without 001 give one plain frame (and the two scrambled).
    QFile::remove(anim + "001.png");
    Apply("A");
    EXPECT_EQ(theme_->ilProgressCell.Count(), 3);
    // A plain picture named ".pngx" is no scrambled picture.
    EXPECT_TRUE(LoadThemePngxImage(anim + "002.png").isNull());
    QFile::copy(anim + "002.png", anim + "plain.pngx");
    EXPECT_TRUE(LoadThemePngxImage(anim + "plain.pngx").isNull());
    EXPECT_FALSE(LoadThemePngxImage(anim + "000.pngx").isNull());
}

TEST_F(ThemeFixture, ABadIntegerStopsBeforeAnyPictureAndStyle) {
    MakeTheme("A", kIni + "[Common]\n");
    Apply("A");
    // Theme A's main tabs, to show B's differently tinted pictures never arrive.
    const QList<QImage> before = theme_->ilMainTabs.Images;
    // The path goes up from A's folder into the styles folder beside it.
    qbtest::WriteFile(Folder("A") + "/../__VclStyles/Dark.qss", "QPushButton { color: red; }");
    MakeTheme("B", "[Common]\nVclStyle=Dark.qss\nSgFilesHeight=word\n");
    for (int i = 0; i < 9; ++i)
        Png(Folder("B") + QString("/Common/MainTabs/%1.png").arg(i), {24, 24}, Tint(8));
    // "word" is no integer, so the apply throws. The name is already B, but no picture or style of
    // B was applied.
    EXPECT_THROW(Apply("B"), EThemeConvertError);
    EXPECT_EQ(theme_->ilMainTabs.Images, before); // no picture of B
    EXPECT_EQ(ActiveStyleName(), QString());      // the style stays
    EXPECT_EQ(themes_.Name, "B");
}

TEST_F(ThemeFixture, ADamagedPictureIsLoggedAndTheRestLoads) {
    MakeTheme("A", "[Common]\nVclStyle=Dark.qss\n");
    // dir_.file and Folder name the same temporary place.
    qbtest::WriteFile(dir_.file("__VclStyles/Dark.qss"), "QPushButton { color: red; }");
    qbtest::WriteFile(Folder("A") + "/Common/MainTabs/2.png", "not a picture");
    qbtest::WriteFile(Folder("A") + "/Common/imFond.png", "not a picture either");
    Apply("A");
    ASSERT_EQ(theme_->ilMainTabs.Count(), 9);
    EXPECT_EQ(theme_->ilMainTabs.Images[2].pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(Pixel(theme_->ilMainTabs, 3), Tint(3));
    // One error record for each damaged file.
    EXPECT_EQ(ErrorRecords(), 2);
    EXPECT_EQ(theme_->ilIconCells.Count(), 1); // later steps ran
    EXPECT_EQ(ActiveStyleName(), "Dark");      // and the style
    EXPECT_TRUE(qApp->styleSheet().contains("color: red"));
}

TEST_F(ThemeFixture, StyleSheets) {
    qbtest::WriteFile(dir_.file("__VclStyles/Dark.qss"), "QPushButton { color: red; }");
    MakeTheme("A", "[Common]\nVclStyle=Missing.qss\n");
    Apply("A");
    // StyleActive follows the VclStyle key even when the file is missing; ActiveStyleName stays
    // empty.
    EXPECT_TRUE(themes_.StyleActive);
    ASSERT_EQ(ErrorRecords(), 1);
    EXPECT_EQ(logs_.last().method, "LoadStyle");
    EXPECT_EQ(logs_.last().dump, "Missing VCL Style: Missing.qss");
    EXPECT_EQ(ActiveStyleName(), QString());

    // Only a bare file name is read from the styles folder.
    qbtest::WriteFile(dir_.file("outside.qss"), "QLabel { color: blue; }");
    // Each rejected name logs exactly one error, and the outside sheet's colour never reaches the
    // application.
    for (const char *bad : {"../outside.qss", "/etc/passwd", ".."}) {
        logs_.clear();
        LoadStyle(QString::fromLatin1(bad));
        EXPECT_EQ(ErrorRecords(), 1) << bad;
        EXPECT_FALSE(qApp->styleSheet().contains("blue")) << bad;
    }
    LoadStyle("Dark.qss");
    EXPECT_EQ(ActiveStyleName(), "Dark");
    // Registered by name now: taken again without reading the file.
    QFile::remove(dir_.file("__VclStyles/Dark.qss"));
    LoadStyle(QString());
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    logs_.clear();
    LoadStyle("Dark.qss");
    EXPECT_EQ(ErrorRecords(), 0);
    EXPECT_TRUE(qApp->styleSheet().contains("color: red"));
}

TEST_F(ThemeFixture, NoThemeFileMakesEveryColourRed) {
    QDir().mkpath(Folder("Empty"));
    Apply("Empty");
    // Every colour the ini does not set gets 0x0000FF.
    EXPECT_EQ(theme_->ColorMainBack, 0x0000FF);
    EXPECT_EQ(theme_->ColorTreeExCaptionBack, 0x0000FF);
    // Every list keeps its roles with empty places.
    ASSERT_EQ(theme_->ilMainTabs.Count(), 9);
    EXPECT_EQ(theme_->ilMainTabs.Images[0].pixelColor(1, 1).alpha(), 0);
    EXPECT_FALSE(themes_.StyleActive);
}

TEST_F(ThemeFixture, SelectorListsThemeFoldersOnly) {
    // "__Fonts" and "__fonts" differ only in case, and only "__fonts" is expected in the list. The
    // styles folder and the plain file are left out.
    for (const char *f : {"A", "B", "__VclStyles", "__Fonts", "__fonts"}) QDir().mkpath(Folder(f));
    qbtest::WriteFile(Folder("file.txt"), "x");
    QStringList names = ListThemeNames();
    names.sort();
    EXPECT_EQ(names, (QStringList{"A", "B", "__fonts"}));
    QComboBox selector;
    logs_.clear();
    // Init is expected to log exactly a begin and an end record, both carrying the current
    // StartupStepCounter.
    themes_.Init(&selector, "b");
    ASSERT_EQ(logs_.size(), 2);
    EXPECT_EQ(logs_[0].description, QString("Begin Step %1").arg(StartupStepCounter.load()));
    EXPECT_EQ(logs_[1].description, QString("End Step %1").arg(StartupStepCounter.load()));
    EXPECT_EQ(selector.count(), 3);
    EXPECT_EQ(selector.currentIndex(), 0); // "b" is not "B": the first listed
    themes_.Init(&selector, "B");
    EXPECT_EQ(selector.currentText(), "B");
    // An unknown name gives -1 and keeps the current selection.
    EXPECT_EQ(SelectTheme(&selector, "nothing"), -1);
    EXPECT_EQ(selector.currentText(), "B");
}

TEST_F(ThemeFixture, PrivateFontsAreLoggedAndRemoved) {
    const QString ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!QFile::exists(ttf)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    QDir().mkpath(dir_.file("__Fonts"));
    ASSERT_TRUE(QFile::copy(ttf, dir_.file("__Fonts/Demo.ttf")));
    qbtest::WriteFile(dir_.file("__Fonts/junk.ttf"), "not a font");
    // The returned record is owned by the test and deleted below. junk.ttf counts among the fonts
    // not loaded.
    TThemes *themes = LoadThemeFonts();
    ASSERT_TRUE(themes->Fonts);
    EXPECT_EQ(themes->Fonts->size(), 1);
    ASSERT_FALSE(logs_.isEmpty());
    EXPECT_EQ(logs_.last().description, "Loaded additional fonts");
    // "Loaded:", each loaded path on its own CRLF line, an empty line, then "Not loaded:" with its
    // paths.
    EXPECT_EQ(logs_.last().dump, "Loaded:\r\n" + dir_.file("__Fonts/Demo.ttf") +
                                     "\r\n\r\nNot loaded:\r\n" + dir_.file("__Fonts/junk.ttf") +
                                     "\r\n");
    UnloadThemeFonts(themes);
    EXPECT_FALSE(themes->Fonts);
    delete themes;
    // No fonts folder: both parts empty.
    QDir(dir_.file("__Fonts")).removeRecursively();
    TThemes empty;
    // Without a fonts folder, AddFonts still logs both headings and sets Fonts to an empty list.
    empty.AddFonts();
    EXPECT_EQ(logs_.last().dump, "Loaded:\r\n\r\nNot loaded:\r\n");
    EXPECT_TRUE(empty.Fonts && empty.Fonts->isEmpty());
}

TEST_F(ThemeFixture, AddPngToImageList) {
    TImageList list;
    list.Size = {15, 15};
    // A missing file returns true and adds nothing. A loaded one returns false. A damaged one
    // throws and leaves the list as it was.
    EXPECT_TRUE(AddPngToImageList(list, dir_.file("missing.png")));
    EXPECT_EQ(list.Count(), 0);
    Png(dir_.file("ok.png"), {15, 15}, Tint(1));
    EXPECT_FALSE(AddPngToImageList(list, dir_.file("ok.png")));
    EXPECT_EQ(list.Count(), 1);
    qbtest::WriteFile(dir_.file("bad.png"), "junk");
    EXPECT_THROW(AddPngToImageList(list, dir_.file("bad.png")), EThemePictureError);
    EXPECT_EQ(list.Count(), 1);
    // The holder starts set. A missing file resets it, while a damaged file throws and leaves it
    // set to a null image.
    std::optional<QImage> holder = QImage(1, 1, QImage::Format_ARGB32);
    LoadThemePictureFile(dir_.file("missing.png"), holder);
    EXPECT_FALSE(holder);
    EXPECT_THROW(LoadThemePictureFile(dir_.file("bad.png"), holder), EThemePictureError);
    ASSERT_TRUE(holder);
    EXPECT_TRUE(holder->isNull());
}

TEST_F(ThemeFixture, ProgressCellArchiveIsUnpackedOnce) {
    const QString cells = dir_.file("P");
    QDir().mkpath(cells);
    // No archive: false, and nothing is logged.
    EXPECT_FALSE(InstallThemeProgressCellLib(cells));
    EXPECT_TRUE(logs_.isEmpty()); // no archive: nothing logged
    // An archive and a scrambled first frame: nothing to do.
    qbtest::WriteFile(cells + "/ProgressCell.lib", "whatever");
    QDir().mkpath(cells + "/Anim");
    qbtest::WriteFile(cells + "/Anim/000.pngx", "x");
    // A frame 000.pngx counts as already installed, so the junk archive is not even opened.
    EXPECT_FALSE(InstallThemeProgressCellLib(cells));
    EXPECT_TRUE(logs_.isEmpty());
    // A damaged archive and no frame: the installation fails and says so.
    QFile::remove(cells + "/Anim/000.pngx");
    // Here true means the installation failed.
    EXPECT_TRUE(InstallThemeProgressCellLib(cells));
    ASSERT_EQ(logs_.size(), 1);
    EXPECT_EQ(logs_[0].description, "ProgressCell.lib installation failed!");
    EXPECT_EQ(logs_[0].dump, cells + "/ProgressCell.lib");

    // A real package: unpacked once, logged once; the second call finds frame 000.
    const QString sevenZip = QStandardPaths::findExecutable("7zz");
    if (sevenZip.isEmpty()) GTEST_SKIP() << "7zz is not installed";
    const QString stage = dir_.file("stage");
    Png(stage + "/Anim/000.png", {66, 66}, Tint(1));
    Png(stage + "/Anim/001.png", {66, 66}, Tint(2));
    QProcess zip;
    zip.setWorkingDirectory(stage);
    // Packs the stage folder with the package password. The bytes are then XORed with PackageKey,
    // cycling over the key's length, and written as ProgressCell.lib.
    zip.start(sevenZip,
              {"a", "-t7z", "-bd", "-y", "-p" + PackagePassword(), dir_.file("cells.7z"), "."});
    ASSERT_TRUE(zip.waitForFinished(60000));
    ASSERT_EQ(zip.exitCode(), 0);
    QByteArray data = qbtest::ReadFile(dir_.file("cells.7z"));
    const QByteArray key = PackageKey();
    for (qsizetype i = 0; i < data.size(); ++i) data[i] = char(data[i] ^ key[i % key.size()]);
    qbtest::WriteFile(cells + "/ProgressCell.lib", data);
    // Removes the frames so the installer has work to do.
    QDir(cells + "/Anim").removeRecursively();
    logs_.clear();
    // False now means success, logged once at llInit.
    EXPECT_FALSE(InstallThemeProgressCellLib(cells));
    ASSERT_EQ(logs_.size(), 1);
    EXPECT_EQ(logs_[0].description, "ProgressCell.lib installation succeed");
    EXPECT_EQ(logs_[0].level, llInit);
    EXPECT_TRUE(QFileInfo::exists(cells + "/Anim/001.png"));
    // The second call finds frame 000 and adds no record.
    EXPECT_FALSE(InstallThemeProgressCellLib(cells));
    EXPECT_EQ(logs_.size(), 1);
}

TEST_F(ThemeFixture, ReadingTheThemeSettingCreatesNothing) {
    EXPECT_EQ(ReadThemeSetting(), QString());
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The store's file is not made by a read.
    QDir settings(config + "/Quellbrook");
    const QStringList before = settings.entryList(QDir::Files);
    EXPECT_EQ(ReadThemeSetting(), QString());
    // A second read leaves the settings folder's file list unchanged.
    EXPECT_EQ(settings.entryList(QDir::Files), before);
}

// The program's own themes as the build draws them (build/themes), with screenshots kept in
// $QB_SCREENSHOT_DIR when it is set.
TEST_F(ThemeFixture, TheProgramsThemesApplyCompletely) {
    // The themes folder beside the test binary's folder.
    const QString built = QCoreApplication::applicationDirPath() + "/../themes";
    if (!QFileInfo::exists(built + "/QBK Blue/Theme.ini")) GTEST_SKIP() << "themes not built";
    // Replaces the fixture's temporary folder; TearDown clears the override.
    SetThemesFolderOverride(built);
    for (const char *name : {"QBK Blue", "QBK Dark"}) {
        logs_.clear();
        Apply(QString::fromLatin1(name));
        EXPECT_EQ(ErrorRecords(), 0) << name;
        EXPECT_TRUE(themes_.StyleActive);
        EXPECT_EQ(theme_->ilStart.Count(), 4);
        EXPECT_EQ(theme_->ilMainTabs.Count(), 9);
        EXPECT_EQ(theme_->ilTreeExCheckBox.Count(), 10);
        EXPECT_EQ(theme_->ilStatsTabs.Count(), 4);
        EXPECT_EQ(theme_->ilProgressCell.Count(), 12);
        EXPECT_EQ(theme_->ilColumn0.Count(), 3);
        EXPECT_EQ(theme_->ilIconGPNormal.Count(), 4);
        EXPECT_EQ(theme_->ilIconGPSmall.Count(), 4);
        EXPECT_EQ(theme_->ilTab.Count(), 3);
        EXPECT_EQ(theme_->ilTabClose.Count(), 3);
        EXPECT_EQ(theme_->ilIconCells.Count(), 1);
        // Every picture has its list's size.
        for (TImageList *list : theme_->ImageLists())
            for (const QImage &image : list->Images)
                EXPECT_EQ(image.size(), list->Size) << list->Name.toStdString();
        // No colour of a finished theme is the red of a gap.
        EXPECT_NE(theme_->ColorMainBack, 0x0000FF);
        EXPECT_NE(theme_->ColorTreeExCaptionSelectedBack, 0x0000FF);
        // The ribbon label receives its picture.
        EXPECT_FALSE(form_.findChild<QLabel *>("imgRibbon")->pixmap().isNull());
    }
}

TEST_F(ThemeFixture, TheProgramsThemesAreDrawnAtTwiceTheDensityToo) {
    const QString built = QCoreApplication::applicationDirPath() + "/../themes";
    if (!QFileInfo::exists(built + "/QBK Blue/Theme.ini")) GTEST_SKIP() << "themes not built";
    SetThemesFolderOverride(built);
    for (const char *name : {"QBK Blue", "QBK Dark"}) {
        SCOPED_TRACE(name);
        // Every picture has its twin of twice the size.
        QDirIterator it(built + "/" + name, {"*.png", "*.bmp"}, QDir::Files,
                        QDirIterator::Subdirectories);
        int pictures = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            // Twins are skipped, so only the 1x pictures are counted and checked.
            if (path.contains("@2x")) continue;
            ++pictures;
            // A missing twin loads as a null image.
            const QImage one(path), two(ThemePictureTwin(path, 2));
            ASSERT_FALSE(two.isNull()) << path.toStdString();
            EXPECT_EQ(two.size(), one.size() * 2) << path.toStdString();
        }
        // Over 50 base pictures per theme, so an iterator that found nothing cannot pass.
        EXPECT_GT(pictures, 50);
        // Reset right after the apply, so later tests run at the normal scale.
        SetThemePictureScale(2);
        logs_.clear();
        Apply(QString::fromLatin1(name));
        SetThemePictureScale(0);
        EXPECT_EQ(ErrorRecords(), 0);
        for (TImageList *list : theme_->ImageLists())
            for (const QImage &image : list->Images) {
                // Every list picture is its twin: ratio 2 and twice the list's size.
                EXPECT_EQ(image.devicePixelRatio(), 2.0) << list->Name.toStdString();
                EXPECT_EQ(image.size(), list->Size * 2) << list->Name.toStdString();
            }
        const QPixmap ribbon = form_.findChild<QLabel *>("imgRibbon")->pixmap();
        EXPECT_EQ(ribbon.devicePixelRatio(), 2.0);
    }
}

TEST_F(ThemeFixture, TheStartPicturesCarryNoWord) {
    const QString built = QCoreApplication::applicationDirPath() + "/../themes";
    if (!QFileInfo::exists(built + "/QBK Blue/Theme.ini")) GTEST_SKIP() << "themes not built";
    // The caption is a translated text drawn over the picture: the picture itself is the same
    // mirrored left to right, which no word is.
    for (const char *name : {"QBK Blue", "QBK Dark"})
        for (const char *state : {"0-Disabled", "1-RollOver", "2-Default", "3-Down"}) {
            const QImage picture(built + "/" + name + "/Common/Start/" + state + ".png");
            ASSERT_FALSE(picture.isNull());
            // The picture mirrored left to right.
            const QImage mirrored = picture.mirrored(true, false);
            // Anti-aliased edges differ a little; a word differs over hundreds of pixels.
            int differing = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) {
                    const QColor a = picture.pixelColor(x, y), b = mirrored.pixelColor(x, y);
                    // A pixel counts as differing when any one channel differs by more than 32.
                    if (std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue())}) > 32)
                        ++differing;
                }
            // At most 20 differing pixels are allowed per picture.
            EXPECT_LE(differing, 20) << name << " " << state;
        }
}

} // namespace
