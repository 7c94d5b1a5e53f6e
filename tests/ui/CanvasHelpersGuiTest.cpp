/*
 * Tests the canvas helpers on the offscreen application. Geometry and text helpers are checked
 * against tables of worked cases and against font metrics. Drawing helpers are checked by painting
 * onto a QImage and reading pixels back. The media-player wrapper is driven through the global
 * gMediaPlayer with a back end that records every call. Each player test sets that global and
 * resets it to nullptr before it ends, so later tests see no player.
 */
#include "ui/CanvasHelpers.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Uses the platform's general font, so the exact widths differ between machines; the tests that
// use it check relations between widths, never fixed numbers.
QFontMetrics Metrics() {
    return QFontMetrics(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

// A recording back end: what the player was asked, in order; refuses files named "bad".
class TRecordingMedia : public IMediaBackend {
public:
    QStringList Calls;
    // Starts as not ready; only a successful Open moves it to stopped, and a refused Open leaves
    // it unchanged.
    int Mode_ = mpNotReady;
    bool Open(const QString &fileName, QString &error) override {
        Calls.append(QStringLiteral("open ") + fileName);
        if (fileName.contains(QStringLiteral("bad"))) {
            error = QStringLiteral("cannot open");
            return false;
        }
        Mode_ = mpStopped;
        return true;
    }
    bool Play(QString &) override {
        Calls.append(QStringLiteral("play"));
        Mode_ = mpPlaying;
        return true;
    }
    void Stop() override {
        Calls.append(QStringLiteral("stop"));
        Mode_ = mpStopped;
    }
    void Close() override {
        Calls.append(QStringLiteral("close"));
        Mode_ = mpNotReady;
    }
    int Mode() const override { return Mode_; }
};

} // namespace

TEST(CanvasHelpersGui, FitInsideKeepsProportions) {
    struct Case {
        int W, H, BW, BH, RW, RH;
    };
    // Worked cases: 4000x3000 in a 400 box scales by 0.1 to 400x300; 401x200 scales by 400/401 to
    // 199.5 and rounds down to 199; 200x100 already fits and is not enlarged; a 0x0 box gives 0x0.
    const Case cases[] = {{4000, 3000, 400, 400, 400, 300},
                          {300, 4000, 400, 400, 30, 400},
                          {200, 100, 400, 400, 200, 100},
                          {401, 200, 400, 400, 400, 199},
                          {100, 100, 0, 0, 0, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(FitInside(c.W, c.H, c.BW, c.BH), QSize(c.RW, c.RH)) << c.W << "x" << c.H;
}

TEST(CanvasHelpersGui, DecimalKeyFilterAllowsOneSeparator) {
    QLineEdit edit;
    struct Case {
        const char *Text;
        char16_t Key;
        bool Passes;
    };
    // A second separator is refused whichever kind is already present, letters are refused even in
    // an empty text, and backspace and digits always pass.
    const Case cases[] = {{"12.5", u',', false}, {"125", u',', true}, {"125", u'.', true},
                          {"12,5", u'.', false}, {"", u'a', false},   {"12.5", u'x', false},
                          {"12.5", u'\b', true}, {"12.5", u'7', true}};
    for (const Case &c : cases) {
        edit.setText(QString::fromLatin1(c.Text));
        char16_t key = c.Key;
        FilterDecimalKey(&edit, key);
        // The filter refuses a key by setting it to 0, so a key that is still non-zero has passed.
        EXPECT_EQ(key != 0, c.Passes) << c.Text << " + " << char(c.Key);
    }
}

TEST(CanvasHelpersGui, TextLinesAreCentredAsABlock) {
    // Three lines of 16 with 4 between them make a block of 3*16 + 2*4 = 56; (100 - 56) / 2 = 22,
    // and a rectangle whose top is 50 gives 50 + 22 = 72.
    EXPECT_EQ(TextLinesTop(QRect(0, 0, 200, 100), 3, 16, 4), 22);
    EXPECT_EQ(TextLinesTop(QRect(10, 50, 200, 100), 3, 16, 4), 72);

    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::black);
    DrawTextLines(p, QStringLiteral("WWW\nW\nWWWWW"), image.rect(), 4);
    DrawTextLines(p, QString(), image.rect(), 4); // draws nothing
    p.end();
    // The ink stays inside the middle rows and columns and is symmetric about the centre.
    int left = 200, right = -1, top = 100, bottom = -1;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, left);
    // Columns run 0 to 199, so a centred block has left + right = 199 (for example 80 + 119); rows
    // run 0 to 99 and give 99.
    EXPECT_LE(std::abs((left + right) - 199), 4);
    EXPECT_LE(std::abs((top + bottom) - 99), 8);
}

TEST(CanvasHelpersGui, EllipsizeTextFitsTheWidth) {
    const QFontMetrics m = Metrics();
    const QString text = QStringLiteral("/home/user/Pictures/Holidays/2024/DSC_0001.jpg");
    // A width equal to the text's own advance returns it unchanged.
    EXPECT_EQ(EllipsizeText(m, m.horizontalAdvance(text), text, true), text);
    EXPECT_EQ(EllipsizeText(m, 0, QStringLiteral("W"), true),
              QStringLiteral("W")); // too short to shorten
    for (int width : {30, 80, 150, 250}) {
        const QString start = EllipsizeText(m, width, text, true);
        EXPECT_TRUE(start.endsWith(kEllipsis));
        // chopped(1) and mid(1) drop exactly one character, so these checks require the ellipsis
        // to be one character and the rest to be an untouched prefix or suffix.
        EXPECT_TRUE(text.startsWith(start.chopped(1)));
        const QString end = EllipsizeText(m, width, text, false);
        EXPECT_TRUE(end.startsWith(kEllipsis));
        EXPECT_TRUE(text.endsWith(end.mid(1)));
        // Counts of original characters kept, without the ellipsis.
        const int startKept = int(start.size()) - 1, endKept = int(end.size()) - 1;
        // Longest that fits: one character more would not (or it is the floor of 1 / 2 characters).
        if (startKept > 1) {
            EXPECT_LE(m.horizontalAdvance(start), width);
            EXPECT_GT(m.horizontalAdvance(text.left(startKept + 1) + kEllipsis), width);
        }
        if (endKept > 2) {
            EXPECT_LE(m.horizontalAdvance(end), width);
            EXPECT_GT(m.horizontalAdvance(kEllipsis + text.right(endKept + 1)), width);
        }
    }
    // At a width of 1 nothing fits, so the floors apply: one leading character when the start is
    // kept, two trailing characters when the end is kept.
    EXPECT_EQ(EllipsizeText(m, 1, text, true), text.left(1) + kEllipsis);
    EXPECT_EQ(EllipsizeText(m, 1, text, false), kEllipsis + text.right(2));
}

TEST(CanvasHelpersGui, FillerRunPrefersMoreCharactersAndEarlierCandidates) {
    const QList<QChar> chars = {QChar('a'), QChar('b'), QChar('c')};
    struct Case {
        QList<int> Widths;
        int Target;
        QString Run;
    };
    // With widths a = 3, b = 2, c = 5 and target 7, both c + b and b + b + a reach 7, and the
    // three-character run is chosen; with target 9 and widths 4, 4, 9, the single c reaches 9
    // exactly, which beats aa at 8.
    const Case cases[] = {
        {{3, 2, 5}, 7, "bba"}, // 2+2+3: three characters beat 5+2
        {{4, 4, 9}, 9, "c"},   // the widest reachable width wins over more characters
        {{4, 4, 20}, 9, "aa"}, // 9 is not reachable: 8, with the earlier candidate on a tie
        {{0, 3, 9}, 6, "bb"},  // a zero width is never used
        {{5, 5, 5}, 4, ""},    // nothing fits
        {{2, 3, 4}, 0, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FillWidthWithChars(chars, c.Widths, 3, c.Target), c.Run) << c.Target;

    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const QString text = QStringLiteral("Results 12");
    const QString run = FitTextToFont(font, text);
    EXPECT_FALSE(run.isEmpty());
    int sum = 0; // the run is measured character by character, as it was built
    for (QChar c : run) sum += QFontMetrics(font).horizontalAdvance(c);
    // The built run must never be wider than the text it replaces.
    EXPECT_LE(sum, QFontMetrics(font).horizontalAdvance(text));
    font.setFamily(QStringLiteral("Segoe Print"));
    // With the family changed, every character of the result is expected to be a space.
    for (QChar c : FitTextToFont(font, text)) EXPECT_EQ(c, QChar(' '));
}

TEST(CanvasHelpersGui, ItemTextsReplaceTheFirstSixKeepingTheSelection) {
    QComboBox combo;
    combo.addItems({"a", "b", "c"});
    combo.setCurrentIndex(2);
    // Six texts for a three-item combo: only the existing items are renamed, none are added, and
    // the current index 2 survives.
    SetItemTexts(&combo, {"one", "two", "three", "four", "five", "six"});
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("one"));
    EXPECT_EQ(combo.itemText(2), QStringLiteral("three"));
    EXPECT_EQ(combo.currentIndex(), 2);

    QLineEdit edit;
    SetCueBanner(&edit, QStringLiteral("Type a folder"));
    EXPECT_EQ(edit.placeholderText(), QStringLiteral("Type a folder"));
}

TEST(CanvasHelpersGui, ImageListDrawingModes) {
    TImageList list;
    list.Size = QSize(4, 4);
    QImage half(4, 4, QImage::Format_ARGB32);
    half.fill(qRgba(0, 0, 255, 255));
    half.setPixel(0, 0, qRgba(0, 0, 0, 0));             // fully transparent
    // The key pixel sits at (1, 0) of the 4x4 picture; drawn twice as large into 8x8, it covers
    // columns 2 and 3 of row 0, which is why the opaque case reads (2, 0).
    half.setPixel(1, 0, 0xFF000000u | kTransparentKey); // key colour: left out when drawn opaque
    QImage opaque(4, 4, QImage::Format_ARGB32);
    opaque.fill(qRgba(0, 200, 0, 255));
    list.Images = {half, opaque};

    auto draw = [&](int index, int mode) {
        QImage canvas(8, 8, QImage::Format_ARGB32);
        canvas.fill(qRgba(255, 255, 255, 255));
        QPainter p(&canvas);
        DrawImageListAlpha(list, index, p, QRect(0, 0, 8, 8), mode);
        return canvas;
    };
    // Blended: the transparent corner shows the white canvas, the rest the picture.
    const QImage blended = draw(0, 1);
    EXPECT_EQ(blended.pixel(0, 0), qRgba(255, 255, 255, 255));
    EXPECT_EQ(blended.pixel(7, 7), qRgba(0, 0, 255, 255));
    // Mode 2 blends a picture with alpha and copies an opaque one.
    EXPECT_EQ(draw(0, 2).pixel(0, 0), qRgba(255, 255, 255, 255));
    EXPECT_EQ(draw(1, 2).pixel(0, 0), qRgba(0, 200, 0, 255));
    // Opaque copy: the key-coloured pixel is left out.
    EXPECT_EQ(draw(0, 0).pixel(2, 0), qRgba(255, 255, 255, 255));
    EXPECT_EQ(draw(0, 0).pixel(7, 7), qRgba(0, 0, 255, 255));
    // An index outside the list draws nothing.
    EXPECT_EQ(draw(5, 1).pixel(4, 4), qRgba(255, 255, 255, 255));
}

TEST(CanvasHelpersGui, MediaPlayerStateChanges) {
    auto backend = std::make_unique<TRecordingMedia>();
    TRecordingMedia *media = backend.get();
    TMediaPlayerEx player(std::move(backend));
    // No global player is set yet, so the call fails with 1 and the back end records nothing.
    EXPECT_EQ(MediaPlayerPlay(QStringLiteral("ScanEnd.mp3"), QString()), 1); // no player yet
    gMediaPlayer = &player;
    EXPECT_FALSE(MediaPlayerIsPlaying());
    EXPECT_EQ(MediaPlayerPlay(QStringLiteral("ScanEnd.mp3"), QString()), 0);
    EXPECT_TRUE(MediaPlayerIsPlaying());
    // A sound played without an id leaves PlayingId empty.
    EXPECT_EQ(player.PlayingId, QString());
    MediaPlayerStop();
    EXPECT_FALSE(MediaPlayerIsPlaying());
    EXPECT_EQ(MediaPlayerPlay(QStringLiteral("/music/track.flac"), QStringLiteral("1A2B")), 0);
    EXPECT_EQ(player.PlayingId, QStringLiteral("1A2B"));
    // A failed open still stores the requested id and copies the back end's error text into
    // LastError.
    EXPECT_EQ(MediaPlayerPlay(QStringLiteral("/music/bad.mp3"), QStringLiteral("FF")), 1);
    EXPECT_EQ(player.LastError, QStringLiteral("cannot open"));
    EXPECT_EQ(player.PlayingId, QStringLiteral("FF"));
    gMediaPlayer = nullptr;
    // Stopping a playing sound records a stop followed by a close, and each successful open is
    // followed by a play; the refused open records nothing after it.
    EXPECT_EQ(media->Calls, (QStringList{"open ScanEnd.mp3", "play", "stop", "close",
                                         "open /music/track.flac", "play", "open /music/bad.mp3"}));
    NoOperation();
}

TEST(CanvasHelpersGui, QtBackendRefusesAMissingFileWithoutLoadingTheMediaStack) {
    TMediaPlayerEx player(MakeQtMediaBackend());
    gMediaPlayer = &player;
    // The missing file is refused with an error text beginning "File not found", and the player is
    // not left playing.
    EXPECT_EQ(MediaPlayerPlay(QStringLiteral("/nonexistent/ScanEnd.mp3"), QString()), 1);
    EXPECT_TRUE(player.LastError.startsWith(QStringLiteral("File not found")));
    EXPECT_FALSE(MediaPlayerIsPlaying());
    MediaPlayerStop();
    gMediaPlayer = nullptr;
}
