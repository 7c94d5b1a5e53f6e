// Draws the pictures of the program's own themes at the sizes the theme lists fix, and lays
// out the themes folder that the Themes package carries: per theme its Theme.ini and picture
// folders ("Common", "Scan"), plus the style sheets of "__VclStyles". Run by the build:
//   qb_themeart SOURCE_DIR OUT_DIR
//   qb_themeart --icon OUT.ico      the window's icon (Misc1 package), every size in one file
// The dark theme ships its progress frames scrambled (".pngx"), the blue one plain.
#include "ui/theme/PictureKey.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// The colours of one theme, filled by aggregate initialisation in main in exactly this member
// order. name is both the theme's folder under OUT_DIR and the folder of its Theme.ini under
// SOURCE_DIR. scrambledFrames picks .pngx over .png for the progress frames.
struct Palette {
    QString name;
    QColor ribbonTop, ribbonBottom, accent, accent2, panel, panelDeep, card, text, sub, line, ok,
        warn, bad, tabBack, tabSel, glyphBack;
    bool scrambledFrames;
};

// Set by any write or copy that does not succeed; drawing goes on with the other files, and main
// returns 1 at the end.
bool failed = false;
// Every picture is drawn twice: at 1x under its own name, and at 2x (twice the pixels, the same
// drawing in the same logical coordinates) as its "@2x" twin, which the program takes on
// high-density screens.
int gScale = 1;

// "dir/name.png" -> "dir/name@2x.png" at scale 2.
QString AtScale(const QString &path) {
    if (gScale == 1) return path;
    const qsizetype dot = path.lastIndexOf(u'.');
    return path.left(dot) + QStringLiteral("@%1x").arg(gScale) + path.mid(dot);
}

// The folder of the scaled path is created first, because QImage::save does not create
// directories; a failed write is reported with its path and marks the run failed.
void Save(const QImage &image, const QString &at1x, const char *format = "PNG") {
    const QString path = AtScale(at1x);
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path, format)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        failed = true;
    }
}

// The picture is encoded as PNG in memory, passed through XorWithThemePictureKey with the key
// MakeThemePictureKey returns, and written under the scaled name. A failed open or short write
// marks the run failed but prints nothing.
void SavePngx(const QImage &image, const QString &at1x) {
    const QString path = AtScale(at1x);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    const QByteArray bytes = XorWithThemePictureKey(png, MakeThemePictureKey());
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) failed = true;
}

// Holds w·gScale by h·gScale pixels with a device pixel ratio of gScale, so painters keep drawing
// in w by h logical coordinates: Canvas(140, 47) at scale 2 is 280x94 pixels drawn with the same
// numbers as at scale 1.
QImage Canvas(int w, int h, const QColor &fill = Qt::transparent) {
    QImage image(w * gScale, h * gScale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(gScale);
    image.fill(fill);
    return image;
}

// A QPainter that smooths both shapes and text. It ends painting when it goes out of scope, which
// is why some callers close a block around it before converting or saving the image.
struct Painter : QPainter {
    explicit Painter(QImage *image) : QPainter(image) {
        setRenderHint(QPainter::Antialiasing);
        setRenderHint(QPainter::TextAntialiasing);
    }
};

// Pixel size rather than point size, so text keeps the same logical height on every canvas, and
// gScale doubles it with the rest.
QFont Font(int px, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// ---- small icon motifs, drawn into a square of side s ----

void DrawPhoto(QPainter &p, QRectF r, const QColor &c) {
    // Each motif scales every length from r, so one drawing serves squares from 18 to 48 logical
    // pixels; here the frame's pen is a twelfth of the width.
    p.setPen(QPen(c, r.width() / 12));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(
        r.adjusted(r.width() * .08, r.height() * .18, -r.width() * .08, -r.height() * .18),
        r.width() * .08, r.width() * .08);
    QPainterPath hill;
    hill.moveTo(r.left() + r.width() * .16, r.top() + r.height() * .72);
    hill.lineTo(r.left() + r.width() * .42, r.top() + r.height() * .46);
    hill.lineTo(r.left() + r.width() * .58, r.top() + r.height() * .60);
    hill.lineTo(r.left() + r.width() * .70, r.top() + r.height() * .50);
    hill.lineTo(r.left() + r.width() * .86, r.top() + r.height() * .72);
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    p.drawPath(hill);
    p.drawEllipse(QPointF(r.left() + r.width() * .68, r.top() + r.height() * .34), r.width() * .07,
                  r.width() * .07);
}

void DrawFilm(QPainter &p, QRectF r, const QColor &c) {
    const QRectF body =
        r.adjusted(r.width() * .14, r.height() * .1, -r.width() * .14, -r.height() * .1);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(body, r.width() * .06, r.width() * .06);
    p.setBrush(Qt::white);
    // Four holes on each side, starting at 0.1 of the body's height and 0.22 apart: the last
    // starts at 0.76 and ends at 0.88.
    const int n = 4;
    for (int i = 0; i < n; ++i) {
        const qreal y = body.top() + body.height() * (0.1 + i * 0.22);
        p.drawRect(
            QRectF(body.left() + body.width() * .08, y, body.width() * .14, body.height() * .12));
        p.drawRect(
            QRectF(body.right() - body.width() * .22, y, body.width() * .14, body.height() * .12));
    }
    QPainterPath play;
    play.moveTo(body.center() + QPointF(-body.width() * .12, -body.height() * .16));
    play.lineTo(body.center() + QPointF(body.width() * .18, 0));
    play.lineTo(body.center() + QPointF(-body.width() * .12, body.height() * .16));
    play.closeSubpath();
    p.drawPath(play);
}

void DrawNote(QPainter &p, QRectF r, const QColor &c) {
    p.setPen(QPen(c, r.width() / 10, Qt::SolidLine, Qt::RoundCap));
    const QPointF a(r.left() + r.width() * .40, r.top() + r.height() * .72);
    const QPointF b(r.left() + r.width() * .76, r.top() + r.height() * .64);
    p.drawLine(a + QPointF(r.width() * .08, 0),
               QPointF(a.x() + r.width() * .08, r.top() + r.height() * .2));
    p.drawLine(b + QPointF(r.width() * .08, 0),
               QPointF(b.x() + r.width() * .08, r.top() + r.height() * .12));
    p.drawLine(QPointF(a.x() + r.width() * .08, r.top() + r.height() * .2),
               QPointF(b.x() + r.width() * .08, r.top() + r.height() * .12));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(a, r.width() * .11, r.width() * .085);
    p.drawEllipse(b, r.width() * .11, r.width() * .085);
}

void DrawFiles(QPainter &p, QRectF r, const QColor &c) {
    p.setPen(QPen(c, r.width() / 14));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(r.left() + r.width() * .16, r.top() + r.height() * .10,
                             r.width() * .46, r.height() * .58),
                      2, 2);
    p.drawRoundedRect(QRectF(r.left() + r.width() * .38, r.top() + r.height() * .32,
                             r.width() * .46, r.height() * .58),
                      2, 2);
    p.drawLine(QPointF(r.left() + r.width() * .48, r.top() + r.height() * .52),
               QPointF(r.left() + r.width() * .74, r.top() + r.height() * .52));
    p.drawLine(QPointF(r.left() + r.width() * .48, r.top() + r.height() * .68),
               QPointF(r.left() + r.width() * .74, r.top() + r.height() * .68));
}

void DrawFolder(QPainter &p, QRectF r, const QColor &c) {
    QPainterPath path;
    path.moveTo(r.left() + r.width() * .1, r.top() + r.height() * .25);
    path.lineTo(r.left() + r.width() * .4, r.top() + r.height() * .25);
    path.lineTo(r.left() + r.width() * .48, r.top() + r.height() * .35);
    path.lineTo(r.left() + r.width() * .9, r.top() + r.height() * .35);
    path.lineTo(r.left() + r.width() * .9, r.top() + r.height() * .8);
    path.lineTo(r.left() + r.width() * .1, r.top() + r.height() * .8);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path);
}

void DrawGear(QPainter &p, QRectF r, const QColor &c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const QPointF o = r.center();
    const qreal R = r.width() * .36;
    QPainterPath gear;
    // Sixteen points, 22.5 degrees apart, alternate between 0.78·R (even i) and R (odd i), giving
    // eight teeth.
    for (int i = 0; i < 16; ++i) {
        const qreal a = i * M_PI / 8;
        const qreal rr = i % 2 ? R : R * .78;
        const QPointF pt(o.x() + rr * std::cos(a), o.y() + rr * std::sin(a));
        i ? gear.lineTo(pt) : gear.moveTo(pt);
    }
    gear.closeSubpath();
    // The centre circle is a second subpath, and the odd-even fill rule below cuts it out as a
    // hole.
    gear.addEllipse(o, R * .32, R * .32);
    gear.setFillRule(Qt::OddEvenFill);
    p.drawPath(gear);
}

void DrawMagnifier(QPainter &p, QRectF r, const QColor &c) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c, r.width() / 9, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QPointF(r.left() + r.width() * .42, r.top() + r.height() * .42), r.width() * .24,
                  r.width() * .24);
    p.drawLine(QPointF(r.left() + r.width() * .6, r.top() + r.height() * .6),
               QPointF(r.left() + r.width() * .84, r.top() + r.height() * .84));
}

void DrawQuestion(QPainter &p, QRectF r, const QColor &c) {
    p.setPen(QPen(c, r.width() / 10));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(
        r.adjusted(r.width() * .12, r.height() * .12, -r.width() * .12, -r.height() * .12));
    p.setFont(Font(int(r.height() * .5), true));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
}

void DrawInfo(QPainter &p, QRectF r, const QColor &c) {
    p.setPen(QPen(c, r.width() / 10));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(
        r.adjusted(r.width() * .12, r.height() * .12, -r.width() * .12, -r.height() * .12));
    p.setFont(Font(int(r.height() * .5), true));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("i"));
}

void DrawFunnel(QPainter &p, QRectF r, const QColor &c) {
    QPainterPath f;
    f.moveTo(r.left() + r.width() * .15, r.top() + r.height() * .2);
    f.lineTo(r.left() + r.width() * .85, r.top() + r.height() * .2);
    f.lineTo(r.left() + r.width() * .58, r.top() + r.height() * .52);
    f.lineTo(r.left() + r.width() * .58, r.top() + r.height() * .82);
    f.lineTo(r.left() + r.width() * .42, r.top() + r.height() * .72);
    f.lineTo(r.left() + r.width() * .42, r.top() + r.height() * .52);
    f.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(f);
}

using Motif = void (*)(QPainter &, QRectF, const QColor &);

// A glyph bitmap (24-bit BMP, no alpha): the motif on the glyph background.
QImage Glyph(int s, Motif motif, const QColor &c, const QColor &back) {
    // The background fills the canvas first because BMP keeps no alpha. The painter's block ends
    // before the conversion, and RGB888 drops the alpha channel for the 24-bit file.
    QImage image = Canvas(s, s, back);
    {
        Painter p(&image);
        motif(p, QRectF(0, 0, s, s), c);
    }
    return image.convertToFormat(QImage::Format_RGB888);
}

QImage Icon(int w, int h, Motif motif, const QColor &c) {
    QImage image = Canvas(w, h);
    Painter p(&image);
    const int s = std::min(w, h);
    // The motif takes the largest centred square: at 24x24 it fills the canvas, and at 30x20 it
    // would start at x 5.
    motif(p, QRectF((w - s) / 2.0, (h - s) / 2.0, s, s), c);
    return image;
}

// ---- the window's icon ----

// Two overlapping pages under a magnifier on a rounded blue tile: the program finds copies.
QImage WindowIcon(int s) {
    // Drawn at s real pixels with no device pixel ratio, because each ICO size is its own image
    // rather than a scaled twin.
    QImage image(s, s, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    Painter p(&image);
    const QRectF tile(s * .04, s * .04, s * .92, s * .92);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, QColor(0x2A, 0x6F, 0xC9));
    fill.setColorAt(1, QColor(0x1F, 0x4E, 0x8C));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(tile, s * .2, s * .2);
    DrawFiles(p, QRectF(s * .06, s * .06, s * .8, s * .8), QColor(0x1F, 0x4E, 0x8C));
    const QRectF lens(s * .36, s * .36, s * .56, s * .56);
    // The same magnifier, moved by 2% of the size in translucent black, is its shadow; it is drawn
    // first so the gold one covers it.
    DrawMagnifier(p, lens.adjusted(s * .02, s * .02, s * .02, s * .02), QColor(0, 0, 0, 70));
    DrawMagnifier(p, lens, QColor(0xF2, 0xB1, 0x34));
    return image;
}

// An ICO file holding each size as its own image. Qt's writer stores one image per file: each
// is written alone and its directory entry and data gathered into one directory.
bool SaveIcon(const QString &path, const QList<int> &sizes) {
    QList<QByteArray> entries, data;
    for (int s : sizes) {
        QByteArray one;
        QBuffer buffer(&one);
        buffer.open(QIODevice::WriteOnly);
        // Each single-image ICO from Qt is a 6-byte header, one 16-byte directory entry, then the
        // image from byte 22. A result of 22 bytes or fewer holds no image and fails the whole
        // icon.
        if (!WindowIcon(s).save(&buffer, "ICO") || one.size() <= 22) return false;
        entries << one.mid(6, 16);
        data << one.mid(22);
    }
    auto le16 = [](QByteArray &b, int v) {
        b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    };
    QByteArray file;
    // The header is reserved 0, type 1, then the image count, each a little-endian 16-bit value.
    le16(file, 0);
    le16(file, 1);
    le16(file, int(sizes.size()));
    // Image data starts after the header and all entries: for the seven sizes main passes, 6 +
    // 16·7 = 118.
    qint64 offset = 6 + 16 * sizes.size();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QByteArray e = entries[i];
        // Bytes 12 to 15 of an entry hold its image's file offset, little-endian. Each offset is
        // the previous one plus that image's size, so the images must follow in the same order as
        // the entries.
        for (int k = 0; k < 4; ++k) e[12 + k] = char((offset >> (8 * k)) & 0xFF);
        file += e;
        offset += data[i].size();
    }
    for (const QByteArray &d : data) file += d;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(file) == file.size();
}

// ---- the pieces of a theme ----

void Ribbon(const Palette &pal, const QString &dir) {
    // 640x56 logical pixels, always saved scrambled (.pngx) whatever the palette's frame setting.
    QImage image = Canvas(640, 56);
    {
        Painter p(&image);
        QLinearGradient g(0, 0, 640, 0);
        // Ends in the ribbon's own colour (ColorRibbonBack), which fills the rest of the ribbon.
        g.setColorAt(0, pal.ribbonBottom);
        g.setColorAt(0.45, pal.ribbonBottom);
        g.setColorAt(1, pal.ribbonTop);
        // deviceIndependentSize is the logical 640x56 at either scale, so the gradient covers the
        // whole canvas.
        p.fillRect(QRectF(QPointF(0, 0), image.deviceIndependentSize()), g);
        // Logo: two overlapping rounded squares, the duplicate found.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 90));
        p.drawRoundedRect(QRectF(14, 10, 30, 30), 7, 7);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(24, 18, 30, 30), 7, 7);
        p.setBrush(pal.accent);
        p.drawEllipse(QPointF(39, 33), 6, 6);
        p.setPen(Qt::white);
        p.setFont(Font(24, true));
        p.drawText(QRectF(66, 6, 300, 30), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Quellbrook"));
        // The subtitle below the name is the window's, in the user's language.
        // Soft wave on the right.
        QPainterPath wave;
        wave.moveTo(400, 56);
        // A point every 4 pixels from x 400 to 640 at y = 30 + 10·sin((x−400)/38), so the crest
        // swings between 20 and 40 with a period of about 239 pixels (2π·38); the path closes
        // along the bottom edge.
        for (int x = 400; x <= 640; x += 4) wave.lineTo(x, 30 + 10 * std::sin((x - 400) / 38.0));
        wave.lineTo(640, 56);
        wave.closeSubpath();
        QLinearGradient fade(400, 0, 640, 0);
        fade.setColorAt(0, QColor(255, 255, 255, 30));
        fade.setColorAt(1, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(fade);
        p.drawPath(wave);
    }
    SavePngx(image, dir + "/Common/Ribbon/Ribbon.pngx");
}

// grey selects the greyed look: the gradient runs panel to panelDeep instead of card to panel, and
// the motif takes sub instead of accent.
QImage Panel(int w, int h, const Palette &pal, Motif motif, bool grey) {
    QImage image = Canvas(w, h);
    Painter p(&image);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, grey ? pal.panel : pal.card);
    g.setColorAt(1, grey ? pal.panelDeep : pal.panel);
    p.setPen(QPen(pal.line, 1));
    p.setBrush(g);
    // The half-pixel inset puts the 1-pixel pen on pixel centres, so the border is sharp and
    // inside the canvas.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 10, 10);
    // The motif sits in a 0.9·h square against the right edge: for 260x90 that is x 179 to 260, y
    // 4.5 to 85.5.
    if (motif) motif(p, QRectF(w - h * .9, h * .05, h * .9, h * .9), grey ? pal.sub : pal.accent);
    return image;
}

QImage LeftArt(int w, int h, const Palette &pal, const QString &title, Motif motif) {
    QImage image = Canvas(w, h);
    Painter p(&image);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, pal.panel);
    g.setColorAt(1, pal.panelDeep);
    // A card with rounded corners: the rings inside it end at its edge, not at a cut.
    QPainterPath card;
    card.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(card);
    // The card's shape clips the rings so their fill ends at the rounded edge.
    p.setClipPath(card);
    // Five translucent accent circles, each 9 further right, 20 higher and 12 smaller in radius,
    // with alpha rising from 18 to 42. For 180x400 the first has centre (90, 312) and radius 99.
    for (int i = 0; i < 5; ++i) {
        QColor c = pal.accent;
        c.setAlpha(18 + i * 6);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(w * .5 + i * 9, h * .78 - i * 20), w * .55 - i * 12,
                      w * .55 - i * 12);
    }
    // Clipping is switched off before the border so the outline is drawn whole over the rings.
    p.setClipping(false);
    p.setPen(QPen(pal.line, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(card);
    // A 0.5·w square centred across the card. The title goes just below it: for 180x400 the motif
    // spans y 48 to 138 and the text starts at 147.
    motif(p, QRectF(w * .25, h * .12, w * .5, w * .5), pal.accent);
    p.setPen(pal.text);
    p.setFont(Font(13, true));
    p.drawText(QRectF(0, h * .12 + w * .55, w, 24), Qt::AlignCenter, title);
    return image;
}

// state 0 is the disabled face (a flat grey), 1 the roll-over (both accent colours 15% lighter), 2
// the plain accent gradient, and 3 the pressed face (gradient reversed and shifted down 1 pixel).
// These match the numbered names MakeTheme saves them under.
QImage StartButton(int state, const Palette &pal) {
    QImage image = Canvas(140, 47);
    Painter p(&image);
    QColor top = pal.accent, bottom = pal.accent2;
    if (state == 0) top = bottom = QColor(0xA8, 0xB2, 0xBD);
    if (state == 1) top = top.lighter(115), bottom = bottom.lighter(115);
    if (state == 3) std::swap(top, bottom);
    QLinearGradient g(0, 0, 0, 47);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(bottom.darker(120), 1));
    p.setBrush(g);
    // Centred on the picture's middle (x 70 of 140): the face is symmetric.
    p.drawRoundedRect(QRectF(1.5, 1.5 + (state == 3 ? 1 : 0), 137, 43), 21, 21);
    // No word on the picture: the button draws its caption (a translated text) over it. A soft
    // highlight along the top keeps the face from looking flat.
    QLinearGradient shine(0, 2, 0, 24);
    shine.setColorAt(0, QColor(255, 255, 255, state == 0 ? 40 : 70));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawRoundedRect(QRectF(4, 3 + (state == 3 ? 1 : 0), 132, 20), 10, 10);
    return image;
}

// state runs 0 to 4 and disabled picks the greyed colours. MakeTheme saves the five states as 0 to
// 4 and the same states disabled as 5 to 9.
QImage CheckBox(int state, bool disabled, const Palette &pal) {
    QImage image = Canvas(15, 15);
    Painter p(&image);
    // A dark theme's empty box is a dark field with a light edge, as its style sheet draws the
    // other check boxes; a white square would glare from the dark tree.
    const bool dark = pal.panel.lightness() < 128;
    // States 0 and 2 draw the empty field; state 2 then adds a small accent square, while 1, 3 and
    // 4 draw white marks over the accent fill.
    const bool empty = state == 0 || state == 2;
    const QColor off = dark ? QColor(0x4A, 0x51, 0x5C) : QColor(0xB4, 0xBB, 0xC3);
    const QColor edge = disabled ? off : empty && dark ? QColor(0x6B, 0x74, 0x80) : pal.accent2;
    const QColor fill = disabled ? off : pal.accent;
    const QColor field = dark ? QColor(0x23, 0x27, 0x2D) : QColor(255, 255, 255);
    p.setPen(QPen(edge, 1));
    // The empty field's alpha drops to 120 when disabled, so it fades into the row.
    p.setBrush(empty ? QColor(field.red(), field.green(), field.blue(), disabled ? 120 : 255) : fill);
    p.drawRoundedRect(QRectF(1.5, 1.5, 12, 12), 2.5, 2.5);
    p.setBrush(Qt::NoBrush);
    QPen tick(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (state) {
    case 1: // checked with sub-folders: a tick
        p.setPen(tick);
        p.drawPolyline(QPolygonF({QPointF(4.2, 7.6), QPointF(6.6, 10), QPointF(10.8, 4.8)}));
        break;
    case 2: // partly: a small square
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRect(QRectF(5, 5, 5, 5));
        break;
    case 3: // the folder only: a dot
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(7.5, 7.5), 2.4, 2.4);
        break;
    case 4: // not every sub-folder: tick over a bar
        p.setPen(tick);
        p.drawPolyline(QPolygonF({QPointF(4.2, 6.6), QPointF(6.4, 8.8), QPointF(10.8, 4.0)}));
        p.drawLine(QPointF(4.5, 11), QPointF(10.5, 11));
        break;
    default: break;
    }
    return image;
}

QImage TabHeader(int state, const Palette &pal) {
    QImage image = Canvas(200, 40);
    Painter p(&image);
    QColor back = state == 1 ? pal.tabSel : pal.tabBack;
    // The roll-over tab (state 2) lightens tabBack by 25% for a palette whose name contains
    // "Dark", and by 4% otherwise.
    if (state == 2) back = pal.tabBack.lighter(pal.name.contains("Dark") ? 125 : 104);
    // The outline stays open at the bottom: the fill closes it, but the pen draws only the three
    // sides, so the tab meets the page below without a line.
    QPainterPath path;
    path.moveTo(0, 40);
    path.lineTo(0, 8);
    path.quadTo(0, 1, 8, 1);
    path.lineTo(192, 1);
    path.quadTo(199, 1, 199, 8);
    path.lineTo(199, 40);
    p.setPen(QPen(pal.line, 1));
    p.setBrush(back);
    p.drawPath(path);
    // The selected tab (state 1) gets a 3-pixel accent strip along its top.
    if (state == 1) p.fillRect(QRectF(1, 1, 198, 3), pal.accent);
    return image;
}

QImage TabClose(int state, const Palette &pal) {
    QImage image = Canvas(18, 18);
    Painter p(&image);
    // State 0 is a grey cross alone. States 1 and 2 put a white cross on a red disc, darker when
    // pressed.
    if (state > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(state == 2 ? pal.bad.darker(115) : pal.bad);
        p.drawEllipse(QRectF(1, 1, 16, 16));
    }
    p.setPen(QPen(state > 0 ? Qt::white : pal.sub, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6, 6), QPointF(12, 12));
    p.drawLine(QPointF(12, 6), QPointF(6, 12));
    return image;
}

QImage GroupIcon(int w, int h, int kind, const Palette &pal) {
    QImage image = Canvas(w, h);
    Painter p(&image);
    const QColor colours[4] = {pal.accent2, pal.accent, pal.warn, pal.ok};
    // kind indexes both this table and the motif table, so it must stay within 0 to 3; MakeTheme
    // passes 0 to 3 in the order of its gp names.
    const QColor c = colours[kind];
    // A page with a folded corner, the kind's motif on it.
    QPainterPath page;
    // The folded corner is 0.28 of the width: 13.44 pixels on the 48-wide icon.
    const qreal fold = w * .28;
    page.moveTo(w * .08, h * .04);
    page.lineTo(w * .92 - fold, h * .04);
    page.lineTo(w * .92, h * .04 + fold);
    page.lineTo(w * .92, h * .96);
    page.lineTo(w * .08, h * .96);
    page.closeSubpath();
    // The pen is w/30 but never under 1: 1.6 at width 48, 1 at width 24.
    p.setPen(QPen(c.darker(115), std::max(1.0, w / 30.0)));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.setBrush(c.lighter(140));
    p.drawPolygon(
        QPolygonF({QPointF(w * .92 - fold, h * .04), QPointF(w * .92 - fold, h * .04 + fold),
                   QPointF(w * .92, h * .04 + fold)}));
    const Motif motifs[4] = {DrawFiles, DrawPhoto, DrawFilm, DrawNote};
    const qreal s = w * .7;
    motifs[kind](p, QRectF((w - s) / 2, h * .42, s, s), c);
    return image;
}

QImage ProgressFrame(int n, int count, const Palette &pal) {
    QImage image = Canvas(66, 66);
    Painter p(&image);
    // Twelve dots around a circle, the head dot brightest.
    for (int i = 0; i < count; ++i) {
        // Dots start at the top (−π/2) and go clockwise, because y grows downward.
        const qreal a = 2 * M_PI * i / count - M_PI / 2;
        // How many steps each dot trails the head, wrapping round. With count 12 and n 3, dot 3
        // has age 0, dot 2 has age 1 and dot 4 has age 11.
        const int age = (n - i + count) % count;
        QColor c = pal.accent;
        // Alpha falls by 0.11 per step of age down to a floor of 0.12, reached from age 8 on; the
        // radius shrinks by 0.25 per step but stays at least 2.
        c.setAlphaF(std::max(0.12, 1.0 - age * 0.11));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        const qreal r = 5.2 - age * 0.25;
        p.drawEllipse(QPointF(33 + 22 * std::cos(a), 33 + 22 * std::sin(a)), std::max(2.0, r),
                      std::max(2.0, r));
    }
    return image;
}

QImage StatsSheet(bool folders, const Palette &pal) {
    QImage image = Panel(300, 160, pal, nullptr, false);
    Painter p(&image);
    const QColor bars[4] = {pal.accent, pal.accent2, pal.ok, pal.warn};
    for (int i = 0; i < 6; ++i) {
        // Fixed sample heights. The folder sheet gives 24, 61, 98, 45, 82, 29 and the file sheet
        // 36, 89, 42, 95, 48, 101. Bars stand on the line at y 140, 42 apart from x 28.
        const int h = folders ? 24 + (i * 37) % 90 : 30 + ((i + 2) * 53) % 100;
        p.fillRect(QRectF(28 + i * 42, 140 - h, 26, h), bars[i % 4]);
    }
    p.setPen(pal.line);
    p.drawLine(20, 140, 280, 140);
    return image;
}

QImage ProgressBar(const Palette &pal) {
    QImage image = Canvas(200, 20);
    Painter p(&image);
    p.setPen(QPen(pal.line, 1));
    p.setBrush(pal.panel);
    p.drawRoundedRect(QRectF(0.5, 0.5, 199, 19), 9, 9);
    QLinearGradient g(0, 0, 200, 0);
    g.setColorAt(0, pal.accent2);
    g.setColorAt(1, pal.accent);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    // The fill stops at 130 of 200 pixels: a sample of a bar about two-thirds full.
    p.drawRoundedRect(QRectF(2, 2, 130, 16), 8, 8);
    return image;
}

QImage SmallMark(int w, int h, int which, const Palette &pal) {
    QImage image = Canvas(w, h);
    Painter p(&image);
    // which 0 is the group-number hash in accent2, 1 the file count in accent, and any other value
    // the disk in ok.
    const QColor c = which == 1 ? pal.accent : which == 2 ? pal.ok : pal.accent2;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    if (which == 0) { // group number: a hash
        p.setPen(QPen(c, 1.6));
        p.drawLine(QPointF(w * .38, h * .2), QPointF(w * .3, h * .8));
        p.drawLine(QPointF(w * .7, h * .2), QPointF(w * .62, h * .8));
        p.drawLine(QPointF(w * .18, h * .4), QPointF(w * .86, h * .4));
        p.drawLine(QPointF(w * .14, h * .62), QPointF(w * .82, h * .62));
    } else if (which == 1) { // number of files
        // A square of side w centred across the height: for 18x20 it starts at y 1.
        DrawFiles(p, QRectF(0, (h - w) / 2.0, w, w), c);
    } else { // duplicate volume: a disk
        p.drawEllipse(QRectF(w * .15, h * .15, w * .7, h * .3));
        p.drawRect(QRectF(w * .15, h * .3, w * .7, h * .4));
        p.setBrush(c.lighter(140));
        p.drawEllipse(QRectF(w * .15, h * .55, w * .7, h * .3));
    }
    return image;
}

QImage ModeMark(bool checked, const Palette &pal) {
    QImage image = Canvas(24, 24);
    Painter p(&image);
    p.setPen(QPen(checked ? pal.accent : pal.sub, 2));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(3, 3, 18, 18));
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(pal.accent);
        p.drawEllipse(QRectF(7, 7, 10, 10));
    }
    return image;
}

QImage Anomaly(const Palette &pal) {
    QImage image = Canvas(16, 16);
    Painter p(&image);
    QPainterPath tri;
    tri.moveTo(8, 1.5);
    tri.lineTo(15, 14.5);
    tri.lineTo(1, 14.5);
    tri.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(pal.warn);
    p.drawPath(tri);
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 5.5), QPointF(8, 10));
    p.drawPoint(QPointF(8, 12.6));
    return image;
}

QImage StatsTab(int which, const Palette &pal) {
    QImage image = Canvas(9, 8);
    Painter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.accent);
    // which 0 is a filled square and 3 a folder. 1 and 2 are bar charts that differ only in the
    // third bar: 4 high from y 3 for 1, 6 high from y 1 for 2.
    if (which == 0)
        p.drawRect(QRectF(1, 1, 7, 6));
    else if (which == 3)
        DrawFolder(p, QRectF(0, -0.5, 9, 9), pal.accent);
    else {
        p.drawRect(QRectF(1, 4, 2, 3));
        p.drawRect(QRectF(4, 2, 2, 5));
        p.drawRect(QRectF(7, which == 1 ? 3 : 1, 1.5, which == 1 ? 4 : 6));
    }
    return image;
}

// Writes one theme under OUT_DIR at the current gScale. main calls it at scale 1 and again at
// scale 2, so every picture gets its twin.
void MakeTheme(const Palette &pal, const QString &src, const QString &out) {
    const QString dir = out + "/" + pal.name;
    QDir().mkpath(dir);
    // QFile::copy does not overwrite, so the earlier copy is removed first; otherwise the second
    // pass would fail and mark the run failed.
    QFile::remove(dir + "/Theme.ini");
    if (!QFile::copy(src + "/" + pal.name + "/Theme.ini", dir + "/Theme.ini")) failed = true;

    Ribbon(pal, dir);
    Save(Panel(260, 90, pal, DrawMagnifier, false), dir + "/Common/imFond.png");
    Save(Panel(260, 90, pal, DrawMagnifier, true), dir + "/Common/imFondGrey.png");
    Save(ModeMark(true, pal), dir + "/Common/ModeChecked.png");
    Save(ModeMark(false, pal), dir + "/Common/ModeUnchecked.png");
    Save(LeftArt(180, 400, pal, QStringLiteral("Scan"), DrawMagnifier),
         dir + "/Common/imScanConfig.png");
    Save(LeftArt(180, 400, pal, QStringLiteral("Quellbrook"), DrawGear),
         dir + "/Common/imXxxLeft.png");
    Save(Glyph(32, DrawPhoto, pal.accent, pal.glyphBack), dir + "/Common/SelectGP/Photos.bmp",
         "BMP");
    Save(Glyph(32, DrawFilm, pal.accent, pal.glyphBack), dir + "/Common/SelectGP/Videos.bmp",
         "BMP");
    Save(Glyph(32, DrawNote, pal.accent, pal.glyphBack), dir + "/Common/SelectGP/Audios.bmp",
         "BMP");
    // The leading digits of the names are the states StartButton draws.
    const char *start[4] = {"0-Disabled", "1-RollOver", "2-Default", "3-Down"};
    for (int i = 0; i < 4; ++i)
        Save(StartButton(i, pal), dir + "/Common/Start/" + start[i] + ".png");
    // Nine tab icons saved as 0.png to 8.png; the gear and the funnel are each used twice.
    const Motif tabs[9] = {DrawMagnifier, DrawFiles,  DrawGear,   DrawQuestion, DrawInfo,
                           DrawGear,      DrawFolder, DrawFunnel, DrawFunnel};
    for (int i = 0; i < 9; ++i)
        Save(Icon(24, 24, tabs[i], pal.accent),
             dir + QStringLiteral("/Common/MainTabs/%1.png").arg(i));
    for (int i = 0; i < 10; ++i)
        Save(CheckBox(i % 5, i >= 5, pal),
             dir + QStringLiteral("/Common/TreeExCheckBox/%1.png").arg(i));

    Save(LeftArt(180, 400, pal, QStringLiteral("Results"), DrawFiles),
         dir + "/Scan/imLeft/imLeft.png");
    Save(ProgressBar(pal), dir + "/Scan/Progress/0-Normal.png");
    const char *col0[3] = {"00-GroupId", "01-NumFiles", "02-VolDupl"};
    for (int i = 0; i < 3; ++i)
        Save(SmallMark(18, 20, i, pal), dir + "/Scan/ilColumn0/" + col0[i] + ".png");
    Save(StatsSheet(false, pal), dir + "/Scan/Stats/Sheets/imStatsFiles.png");
    Save(StatsSheet(true, pal), dir + "/Scan/Stats/Sheets/imStatsFolders.png");
    const char *stats[4] = {"0-imFiles", "1-imHisto", "2-imHisto", "3-imFolders"};
    for (int i = 0; i < 4; ++i)
        Save(StatsTab(i, pal), dir + "/Scan/Stats/ilTabs/" + stats[i] + ".png");
    const int frames = 12;
    for (int n = 0; n < frames; ++n) {
        // Three-digit names, 000 to 011, so the frames sort in playing order.
        const QString base =
            dir + "/Scan/ProgressCell/Anim/" + QString::number(n).rightJustified(3, u'0');
        if (pal.scrambledFrames)
            SavePngx(ProgressFrame(n, frames, pal), base + ".pngx");
        else
            Save(ProgressFrame(n, frames, pal), base + ".png");
    }
    const char *tab[3] = {"0-Default", "1-Selected", "2-Rollover"};
    for (int i = 0; i < 3; ++i) Save(TabHeader(i, pal), dir + "/Scan/ilTab/" + tab[i] + ".png");
    const char *close[3] = {"0-Default", "1-Rollover", "2-Down"};
    for (int i = 0; i < 3; ++i)
        Save(TabClose(i, pal), dir + "/Scan/ilTabClose/" + close[i] + ".png");
    const char *gp[4] = {"0-FileX", "1-Image", "2-Video", "3-Audio"};
    for (int i = 0; i < 4; ++i) {
        Save(GroupIcon(48, 60, i, pal), dir + "/Scan/ilIconGP/Normal/" + gp[i] + ".png");
        Save(GroupIcon(24, 30, i, pal), dir + "/Scan/ilIconGP/Small/" + gp[i] + ".png");
    }
    Save(Anomaly(pal), dir + "/Scan/IconCells/0-Anomaly.png");
    // A captureless lambda converts to Motif. Two bars, each 0.16 of the width and placed at 0.28
    // and 0.56, make the pause glyph.
    Save(Glyph(
             24,
             [](QPainter &p, QRectF r, const QColor &c) {
                 p.setPen(Qt::NoPen);
                 p.setBrush(c);
                 p.drawRoundedRect(
                     QRectF(r.width() * .28, r.height() * .22, r.width() * .16, r.height() * .56),
                     1, 1);
                 p.drawRoundedRect(
                     QRectF(r.width() * .56, r.height() * .22, r.width() * .16, r.height() * .56),
                     1, 1);
             },
             pal.accent, pal.glyphBack),
         dir + "/Scan/PauseStop/Pause.bmp", "BMP");
    // The stop square is drawn in the palette's bad colour, unlike the pause bars.
    Save(Glyph(
             24,
             [](QPainter &p, QRectF r, const QColor &c) {
                 p.setPen(Qt::NoPen);
                 p.setBrush(c);
                 p.drawRoundedRect(
                     QRectF(r.width() * .26, r.height() * .26, r.width() * .48, r.height() * .48),
                     2, 2);
             },
             pal.bad, pal.glyphBack),
         dir + "/Scan/PauseStop/Stop.bmp", "BMP");
    Save(Glyph(24, DrawPhoto, pal.accent, pal.glyphBack), dir + "/Scan/ilFilterGP/FilterImage.bmp",
         "BMP");
    Save(Glyph(24, DrawFilm, pal.accent, pal.glyphBack), dir + "/Scan/ilFilterGP/FiltersVideo.bmp",
         "BMP");
    Save(Glyph(24, DrawNote, pal.accent, pal.glyphBack), dir + "/Scan/ilFilterGP/FiltersAudio.bmp",
         "BMP");
    Save(Glyph(24, DrawFiles, pal.accent2, pal.glyphBack),
         dir + "/Scan/ilFilterFileX/FilterFiles.bmp", "BMP");
    Save(Glyph(24, DrawFolder, pal.warn, pal.glyphBack),
         dir + "/Scan/ilFilterFileX/FilterFolders.bmp", "BMP");
}

} // namespace

int main(int argc, char **argv) {
    // Set before QGuiApplication, which reads it when constructed, so the tool draws and renders
    // text on a build machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Only the exact form "--icon OUT.ico" writes the icon. Every other run with two arguments
    // takes them as SOURCE_DIR and OUT_DIR.
    if (argc == 3 && QByteArrayView(argv[1]) == "--icon") {
        if (SaveIcon(QString::fromLocal8Bit(argv[2]), {16, 24, 32, 48, 64, 128, 256})) return 0;
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: qb_themeart SOURCE_DIR OUT_DIR\n");
        return 2;
    }
    const QString src = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    // The output tree is emptied first, so nothing from an earlier run stays, and the copies below
    // never meet an existing file.
    QDir(out).removeRecursively();
    // In member order: name, ribbonTop, ribbonBottom, accent, accent2, panel, panelDeep, card,
    // text, sub, line, ok, warn, bad, tabBack, tabSel, glyphBack, scrambledFrames.
    const Palette blue{
        QStringLiteral("QBK Blue"), QColor(0x1F, 0x4E, 0x8C), QColor(0x2A, 0x6F, 0xC9),
        QColor(0x2A, 0x6F, 0xC9),   QColor(0x1F, 0x4E, 0x8C), QColor(0xE4, 0xEC, 0xF6),
        QColor(0xD2, 0xDE, 0xEE),   QColor(0xFF, 0xFF, 0xFF), QColor(0x1E, 0x2A, 0x38),
        QColor(0x5B, 0x6B, 0x7D),   QColor(0xC9, 0xD3, 0xDF), QColor(0x2E, 0x9E, 0x5F),
        QColor(0xE8, 0x9B, 0x1E),   QColor(0xD6, 0x45, 0x3D), QColor(0xDC, 0xE5, 0xF0),
        QColor(0xFF, 0xFF, 0xFF),   QColor(0xF4, 0xF7, 0xFB), false};
    const Palette dark{
        QStringLiteral("QBK Dark"), QColor(0x15, 0x17, 0x1B), QColor(0x23, 0x3A, 0x52),
        QColor(0x4F, 0xA3, 0xE0),   QColor(0x2D, 0x7F, 0xC1), QColor(0x26, 0x2A, 0x31),
        QColor(0x1C, 0x1F, 0x24),   QColor(0x30, 0x35, 0x3D), QColor(0xD7, 0xDC, 0xE2),
        QColor(0x9A, 0xA4, 0xB1),   QColor(0x3C, 0x42, 0x4C), QColor(0x6C, 0xC5, 0x8A),
        QColor(0xF2, 0xB1, 0x34),   QColor(0xF0, 0x7A, 0x6A), QColor(0x20, 0x24, 0x2A),
        QColor(0x2B, 0x2F, 0x36),   QColor(0x30, 0x35, 0x3D), true};
    // Pass 1 writes every picture under its own name, and pass 2 writes the "@2x" twins at twice
    // the pixels.
    for (gScale = 1; gScale <= 2; ++gScale) {
        MakeTheme(blue, src, out);
        MakeTheme(dark, src, out);
    }
    // The style sheets' check mark: a white tick over the accent fill of a checked box (a
    // sheet that colours the box itself must also draw its mark).
    for (gScale = 1; gScale <= 2; ++gScale) {
        // An 11x11 canvas with the tick inset about 2 pixels, drawn once per scale like the theme
        // pictures.
        QImage mark = Canvas(11, 11);
        {
            Painter p(&mark);
            p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(2.2, 5.8), QPointF(4.6, 8.2), QPointF(8.9, 2.9)}));
        }
        Save(mark, out + "/__VclStyles/CheckMark.png");
        // The dark sheet's drop-down arrow of a date picker (a sheet that draws the button
        // also draws its arrow).
        for (const auto &[colour, name] : {std::pair{QColor(0xAE, 0xB6, 0xC0), "DropArrowDark"},
                                           std::pair{QColor(0x5A, 0x62, 0x6E), "DropArrowDarkOff"}}) {
            QImage arrow = Canvas(9, 5);
            {
                Painter p(&arrow);
                p.setPen(Qt::NoPen);
                p.setBrush(colour);
                // A 9x5 triangle pointing down, its tip at the middle of the bottom edge.
                p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(9, 0), QPointF(4.5, 5)}));
            }
            Save(arrow, out + "/__VclStyles/" + name + ".png");
        }
    }
    // The loops leave gScale at 3; it is set back to 1.
    gScale = 1;
    QDir().mkpath(out + "/__VclStyles");
    // __Fonts is created empty; nothing is written into it here.
    QDir().mkpath(out + "/__Fonts");
    // Both style sheets are copied as they are from SOURCE_DIR; a missing source marks the run
    // failed.
    for (const char *sheet : {"Light.qss", "Dark.qss"})
        if (!QFile::copy(src + "/__VclStyles/" + sheet, out + "/__VclStyles/" + sheet))
            failed = true;
    // Returns 1 if any write or copy failed, so the build sees the failure even though every other
    // file was still produced.
    return failed ? 1 : 0;
}
