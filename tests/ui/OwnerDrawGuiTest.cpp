// Menu items and tabs drawn from the theme, checked on rendered pixels; and BBCode texts checked
// on the runs of the rich text they render.
#include "ui/Bbcode2richedit.h"
#include "ui/OwnerDraw.h"
#include "ui/theme/Theme.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

// A theme with distinct menu and tab colours, restored afterwards.
class OwnerDrawTheme : public ::testing::Test {
protected:
    // Saves the whole global Theme before changing it, so TearDown can put it back; each test here
    // draws from that global record, and without the restore later tests would draw with these
    // colours. The back colour is white, so any pixel left untouched by ink reads as pure white.
    void SetUp() override {
        saved_ = Theme;
        Theme.MenuFont = ParseThemeFont("(DejaVu Sans, 9, 0x00, 0x000000)");
        Theme.MenuColorBack = WebToPlatformColor(0xFFFFFF);
        Theme.MenuColorSelectedBack = WebToPlatformColor(0x3366CC);
        Theme.MenuColorSelectedFont = WebToPlatformColor(0xFFFFFF);
        Theme.MenuColorDisabledFont = WebToPlatformColor(0x999999);
        Theme.MenuLeftBorder = true;
        Theme.TabFont = ParseThemeFont("(DejaVu Sans, 10, 0x00, 0x000000)");
        Theme.ColorTabSelectedFont = WebToPlatformColor(0x000000);
        Theme.ColorTabNotSelectedFont = WebToPlatformColor(0x000000);
        Theme.ColorTabNotSelectedBack = WebToPlatformColor(0xDDDDDD);
    }
    void TearDown() override { Theme = saved_; }

    // Renders one menu item into a 200x22 image. The image is filled with magenta first, so pixels
    // the drawing never touches stay apart from the theme's white back.
    static QImage Item(const TMenuItemInfo &item, bool selected) {
        QImage image(200, 22, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QPainter p(&image);
        DrawMenuItem(p, QRect(0, 0, 200, 22), item, selected);
        return image;
    }
    // The global theme as it was before SetUp changed it.
    TThemeData saved_;
};

TEST_F(OwnerDrawTheme, SeparatorStripAndCaption) {
    TMenuItemInfo separator;
    separator.Caption = "-";
    QImage image = Item(separator, false);
    // A caption of "-" draws a one-pixel grey line at y = 2 instead of text. The line starts at x
    // = 28, where captions begin, and with a width of 200 its last pixel is x = 196.
    EXPECT_EQ(image.pixelColor(28, 2), QColor(0xD7, 0xD7, 0xD7));
    EXPECT_EQ(image.pixelColor(196, 2), QColor(0xD7, 0xD7, 0xD7));
    EXPECT_EQ(image.pixelColor(197, 2), QColor(Qt::white)); // right - 3 excluded
    EXPECT_EQ(image.pixelColor(28, 3), QColor(Qt::white));  // one pixel high
    // The strip is the back colour 0.05 darker, its edge line at x = 24 darker still.
    const QColor strip = image.pixelColor(10, 10), line = image.pixelColor(24, 10);
    // A lightness of 255 is pure white, so a lower value shows the strip was darkened from the
    // white back.
    EXPECT_LT(strip.lightness(), 255);
    EXPECT_LT(line.lightness(), strip.lightness());
    EXPECT_EQ(image.pixelColor(25, 10), QColor(Qt::white));

    // With the border off, neither the strip nor its edge line is drawn: the same two pixels now
    // read as the plain back colour.
    Theme.MenuLeftBorder = false;
    image = Item(separator, false);
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(24, 10), QColor(Qt::white));

    TMenuItemInfo open;
    open.Caption = "Open";
    image = Item(open, false);
    // The flag accumulates over both scans. The second scan proves ink only because the first one
    // left it false. A lightness below 100 counts as glyph ink on the white back, over rows 3 to
    // 19.
    bool text = false;
    for (int x = 0; x < 28; ++x)
        for (int y = 3; y < 20; ++y) text |= image.pixelColor(x, y).lightness() < 100;
    EXPECT_FALSE(text); // nothing left of the caption's start
    for (int x = 28; x < 60; ++x)
        for (int y = 3; y < 20; ++y) text |= image.pixelColor(x, y).lightness() < 100;
    EXPECT_TRUE(text);
}

// The border is off so the tick pixels are not mixed with the left strip.
TEST_F(OwnerDrawTheme, TicksAndImages) {
    Theme.MenuLeftBorder = false;
    TMenuItemInfo item;
    item.Caption = "x";
    item.Checked = true;
    QImage square = Item(item, false);
    // Checked alone draws a filled square. Adding Radio draws a circle instead, told apart by the
    // square's corner at (9,8), which the circle leaves unpainted, and the centre at (11,10).
    EXPECT_EQ(square.pixelColor(9, 8), QColor(Qt::black)); // a filled square's corner
    item.Radio = true;
    QImage circle = Item(item, false);
    EXPECT_EQ(circle.pixelColor(11, 10), QColor(Qt::black)); // the circle's centre
    EXPECT_NE(circle.pixelColor(9, 8), QColor(Qt::black));   // not its corner
    // One opaque red 16x16 picture. With ImageIndex 0 the item shows it where the tick was, so
    // both the tick's centre and a pixel near the top-left corner turn red.
    TImageList images;
    images.Size = {16, 16};
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    images.Images << red;
    item.Images = &images;
    item.ImageIndex = 0;
    QImage withImage = Item(item, false);
    EXPECT_EQ(withImage.pixelColor(11, 10), QColor(Qt::red)); // the image, no tick over it
    EXPECT_EQ(withImage.pixelColor(3, 3), QColor(Qt::red));
}

TEST_F(OwnerDrawTheme, SelectedAndDisabledColours) {
    TMenuItemInfo item;
    item.Caption = "Cut";
    // Selected: the back at x = 150 is exactly MenuColorSelectedBack, while column 0 holds a frame
    // of another colour.
    QImage selected = Item(item, true);
    EXPECT_EQ(selected.pixelColor(150, 10), QColor(0x33, 0x66, 0xCC));
    EXPECT_NE(selected.pixelColor(0, 10), QColor(0x33, 0x66, 0xCC)); // the darker frame
    item.Enabled = false;
    // Disabled but selected: the back loses its saturation, and the caption is painted in
    // MenuColorDisabledFont (0x999999) somewhere inside the caption's box.
    QImage disabled = Item(item, true);
    const QColor back = disabled.pixelColor(150, 10);
    EXPECT_LT(back.hslSaturation(), 30); // desaturated
    bool grey = false;
    for (int x = 28; x < 60; ++x)
        for (int y = 3; y < 20; ++y) grey |= disabled.pixelColor(x, y) == QColor(0x99, 0x99, 0x99);
    EXPECT_TRUE(grey);
}

TEST_F(OwnerDrawTheme, TabsCaptionGapAndSelectedBack) {
    TabDrawParams p;
    p.caption = "Scan";
    p.selectedBack = WebToPlatformColor(0x00AA00);
    QImage image(120, 30, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    {
        QPainter painter(&image);
        // The left tab gets ColorTabNotSelectedBack (0xDDDDDD) and the right one p.selectedBack.
        // The enclosing scope ends the painter before any pixel is read.
        DrawTab(painter, 1, 0, 0, QRect(0, 0, 60, 30), p); // not the current tab
        DrawTab(painter, 1, 1, 1, QRect(60, 0, 60, 30), p);
    }
    EXPECT_EQ(image.pixelColor(2, 2), QColor(0xDD, 0xDD, 0xDD));
    EXPECT_EQ(image.pixelColor(62, 2), QColor(0x00, 0xAA, 0x00));
    // Without images the caption starts 10 pixels in.
    int first = -1;
    // Finds the leftmost column of the first tab holding a dark pixel, meaning the black caption
    // on 0xDD grey. The range 10 to 12 leaves room for the glyph's own side bearing.
    for (int x = 0; x < 60 && first < 0; ++x)
        for (int y = 0; y < 30; ++y)
            if (image.pixelColor(x, y).lightness() < 80) {
                first = x;
                break;
            }
    EXPECT_GE(first, 10);
    EXPECT_LE(first, 12);
}

// ---- BBCode ----

struct TextRun {
    QString text;
    bool bold, italic, underline;
    QColor colour;
    double size;
    QString face;
};

// Walks every block and every fragment in it. A fragment is a stretch of one character format, so
// each change made by a tag starts a new run. Bold means a weight of at least QFont::Bold, and
// face is the first family, or empty if none is set.
QList<TextRun> Runs(QTextEdit &edit) {
    QList<TextRun> runs;
    for (QTextBlock b = edit.document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            runs.append({it.fragment().text(), f.fontWeight() >= QFont::Bold, f.fontItalic(),
                         f.fontUnderline(), f.foreground().color(), f.fontPointSize(),
                         f.fontFamilies().toStringList().value(0)});
        }
    return runs;
}

// Clears the edit first so runs from the previous call do not remain. A temporary writer adds the
// text with false as its second argument. The plain text is returned, so tags that were read
// vanish from it while unread ones stay.
QString Render(const QString &text, QTextEdit &edit) {
    edit.clear();
    TBBCode2RichEdit(&edit).AddText(text, false);
    return edit.toPlainText();
}

TEST(BBCodeGuiTest, RunsAndNesting) {
    QTextEdit edit;
    QFont font("DejaVu Sans");
    font.setPointSize(10);
    edit.setFont(font);
    // The nested italic splits the bold text into three runs: a, b and c.
    Render("[b]a[i]b[/i]c[/b]", edit);
    QList<TextRun> runs = Runs(edit);
    ASSERT_EQ(runs.size(), 3);
    EXPECT_TRUE(runs[0].bold && !runs[0].italic);
    EXPECT_TRUE(runs[1].bold && runs[1].italic);
    EXPECT_TRUE(runs[2].bold && !runs[2].italic);
    // After [/b] the text goes back to the edit's own 10-point font.
    Render("[b]Note:[/b] text", edit);
    runs = Runs(edit);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[1].text, " text");
    EXPECT_FALSE(runs[1].bold);
    EXPECT_EQ(runs[1].size, 10);
    Render("plain", edit);
    runs = Runs(edit);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].face, "DejaVu Sans");
}

TEST(BBCodeGuiTest, ValuesOfColourFontAndSize) {
    QTextEdit edit;
    Render(
        "[color=#FF0000]x[/color][size=14]y[/size][font=Courier New]z[/font][color=#F00]w[/color]",
        edit);
    const QList<TextRun> runs = Runs(edit);
    ASSERT_EQ(runs.size(), 4);
    EXPECT_EQ(runs[0].colour, QColor(255, 0, 0));
    EXPECT_EQ(runs[1].size, 14);
    EXPECT_EQ(runs[2].face, "Courier New");
    EXPECT_EQ(runs[3].colour, edit.palette().color(QPalette::Text)); // unreadable: unchanged
    // A full six-digit value converts like the same number given to WebToPlatformColor.
    EXPECT_EQ(ParseBBCodeColor("[color=#0FA4C3]"), WebToPlatformColor(0x0FA4C3));
    // A twenty-digit size, far beyond any integer type, gives 8.
    EXPECT_EQ(ParseBBCodeSize("[size=99999999999999999999]"), 8);
    EXPECT_EQ(ParseBBCodeFont("[font=]"), QString());
}

TEST(BBCodeGuiTest, UnclosedAndStrayTags) {
    QTextEdit edit;
    // Each case pairs an input with the plain text the edit is expected to show. Unknown tags, a
    // lone closing tag and a '[' that starts no tag are shown as written. An unclosed tag leaves
    // nothing shown.
    struct Case {
        const char *text, *shown;
    } cases[] = {
        {"abc [b]def", ""},
        {"[b]a[b]b[/b]c[/b]", "c[/b]"},
        {"[x]y[/x]", "[x]y[/x]"},
        {"a [/b] lone", "a [/b] lone"},
        {"[ [b]k[/b]", "[ k"},
        {"[color=#FF0000 no bracket", ""},
        // A closing text inside the tag's own value: shown as written, nothing read outside.
        {"[color=#FF0000 no bracket [/color]", "[color=#FF0000 no bracket [/color]"},
        {"[color=#[/color]12]x", "[color=#[/color]12]x"},
        {"[size=[/size]]", "[size=[/size]]"},
    };
    for (const Case &c : cases) EXPECT_EQ(Render(c.text, edit), c.shown) << c.text;
}

TEST(BBCodeGuiTest, AlignmentLineBreaksAndHeight) {
    QTextEdit edit;
    // Gives the viewport a width, so layout and height can be measured.
    edit.resize(300, 100);
    TBBCode2RichEdit writer(&edit);
    // With true, the text lands in a second block after an empty first one.
    writer.AddText("[center]Title[/center]", true);
    EXPECT_EQ(edit.document()->blockCount(), 2);
    EXPECT_EQ(edit.document()->firstBlock().text(), "");
    EXPECT_EQ(edit.document()->lastBlock().text(), "Title");
    EXPECT_TRUE(edit.document()->lastBlock().blockFormat().alignment() & Qt::AlignHCenter);
    // Ten gives 32 stops at multiples of ten: the first at 10, the last at 32 * 10 = 320.
    writer.SetTabStops(10);
    const QList<QTextOption::Tab> tabs = edit.textCursor().blockFormat().tabPositions();
    ASSERT_EQ(tabs.size(), 32);
    EXPECT_EQ(tabs[0].position, 10);
    EXPECT_EQ(tabs[31].position, 320);
    // Laying the document out at the viewport's width lets its height match the one the writer
    // measures. GetContentHeight is expected to be that height plus 24.
    edit.document()->setTextWidth(edit.viewport()->width());
    EXPECT_EQ(writer.GetContentHeight(), int(edit.document()->size().height()) + 24);
    writer.FitHeight();
    EXPECT_EQ(edit.height(), writer.GetContentHeight());
}

TEST(BBCodeGuiTest, BuildersAndDeepNesting) {
    EXPECT_EQ(BBCodeColor("x", 0x0FA4C3), "[color=#0FA4C3]x[/color]");
    // A value under six hex digits is padded with a leading zero: 0x97FA8 becomes #097FA8.
    EXPECT_EQ(BBCodeColor("x", 0x97FA8), "[color=#097FA8]x[/color]");
    EXPECT_EQ(BBCodeBold("b"), "[b]b[/b]");
    EXPECT_EQ(BBCodeSize("s", 12), "[size=12]s[/size]");
    EXPECT_EQ(BBCodeFont("f", "Tahoma"), "[font=Tahoma]f[/font]");
    // Thousands of tags in a row render without deep recursion.
    QString many;
    // 5000 pairs, each leaving one 'x', so the plain text has 5000 characters.
    for (int i = 0; i < 5000; ++i) many += "[b]x[/b]";
    QTextEdit edit;
    EXPECT_EQ(Render(many, edit).size(), 5000);
    // Every kind nested in every other, ten deep.
    EXPECT_EQ(Render("[b][u][i][s][color=#00FF00][font=Arial][size=9][left][center][right]deep"
                     "[/right][/center][/left][/size][/font][/color][/s][/i][/u][/b]",
                     edit),
              "deep");
}

} // namespace
