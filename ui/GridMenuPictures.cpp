/*
 * Paints the small pictures of the grid's menu items into images at run time. DrawGridMenuPicture
 * prepares a transparent, antialiased image at the theme's picture scale and maps a 16 by 16
 * design grid onto the requested size. Draw then chooses the picture by index and paints it in
 * those grid units, mostly from a few shared shapes and the colour constants. Indexes 0 to 11 are
 * plain swatches of the highlight colours, and an index with no case leaves the image empty. Each
 * helper sets its own pen and brush, since QPainter keeps whatever the previous shape left.
 */
#include "ui/GridMenuPictures.h"

#include "ui/theme/Themes.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>

namespace {

// The grid's colours of highlighted sets, as red, green, blue.
const QRgb kHighlight[12] = {0x8181D8, 0xD0E234, 0x8CDDFB, 0xDDBEC2, 0x6698F2, 0xA17BF7,
                             0xB7FCA1, 0xFDBAF7, 0xFBDD9D, 0x18FFC1, 0xAFAFAF, 0x6C6C6C};

// Colours shared by the shapes below; each helper takes its pen or brush from these constants.
const QColor kLine(70, 86, 110);
const QColor kPaper(246, 248, 252);
const QColor kFolder(232, 184, 74);
const QColor kFolderLine(150, 112, 30);
const QColor kBlue(64, 128, 220);
const QColor kGreen(60, 170, 90);
const QColor kRed(210, 70, 60);
const QColor kGrey(150, 164, 186);

// A sheet with its top-right corner folded over. The fold is 30% of the shorter side: QRectF(2,
// 1.5, 9, 13) gives 2.7, so the cut runs from (8.3, 1.5) to (11, 4.2).
void Page(QPainter &p, QRectF r) {
    QPainterPath path;
    const double fold = std::min(r.width(), r.height()) * 0.3;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(kLine, 1));
    p.setBrush(kPaper);
    p.drawPath(path);
    // These two strokes draw the crease of the folded corner inside the cut.
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

// A folder with a tab. The top edge runs 1.5 below r's top for the first 40% of the width, slopes
// down to 3 below it at half the width, and stays there to the right edge.
void Folder(QPainter &p, QRectF r, QColor fill = kFolder) {
    QPainterPath path;
    path.moveTo(r.left(), r.top() + 1.5);
    path.lineTo(r.left() + r.width() * 0.4, r.top() + 1.5);
    path.lineTo(r.left() + r.width() * 0.5, r.top() + 3);
    path.lineTo(r.right(), r.top() + 3);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(kFolderLine, 1));
    p.setBrush(fill);
    p.drawPath(path);
}

// The shaft is drawn first, then the head at to. l runs from the tip back to the tail; each copy
// is shortened to 4 and turned 35 degrees one way about its start, which becomes the two barbs.
// QLineF angles are degrees counter-clockwise.
void Arrow(QPainter &p, QPointF from, QPointF to, QColor c, double w = 1.8) {
    p.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(from, to);
    const QLineF l(to, from);
    QLineF a = l;
    a.setLength(4);
    a.setAngle(l.angle() + 35);
    QLineF b = l;
    b.setLength(4);
    b.setAngle(l.angle() - 35);
    p.drawLine(a);
    p.drawLine(b);
}

// Uses fixed 16-grid coordinates: a body, a lid in the colour given, a handle on the lid, and
// three ribs on the body.
void Trash(QPainter &p, QColor lid = kGrey) {
    p.setPen(QPen(kLine, 1));
    p.setBrush(kGrey);
    p.drawRect(QRectF(4, 5, 8, 9.5));
    p.setBrush(lid);
    p.drawRect(QRectF(2.5, 3, 11, 2));
    p.drawLine(QPointF(6.5, 3), QPointF(7, 1.5));
    p.drawLine(QPointF(7, 1.5), QPointF(9, 1.5));
    p.drawLine(QPointF(9, 1.5), QPointF(9.5, 3));
    for (double x : {6.0, 8.0, 10.0}) p.drawLine(QPointF(x, 7), QPointF(x, 12.5));
}

// A check box. When checked, it gets a green tick whose points lie at 20%, 45% and 85% of the
// width. Example: QRectF(2, 2, 12, 12) gives (4.4, 8), (7.4, 11.6) and (12.2, 4.4).
void Box(QPainter &p, QRectF r, bool checked, QColor fill = kPaper) {
    p.setPen(QPen(kLine, 1));
    p.setBrush(fill);
    p.drawRect(r);
    if (!checked) return;
    p.setPen(QPen(kGreen, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(r.left() + r.width() * 0.2, r.center().y()),
                              QPointF(r.left() + r.width() * 0.45, r.bottom() - r.height() * 0.2),
                              QPointF(r.right() - r.width() * 0.15, r.top() + r.height() * 0.2)}));
}

// An almond shape made of two quadratic curves through (1.5, 8) and (14.5, 8), pulled up and down
// towards control points at y 1 and 15, with a blue pupil; crossed adds a red slash.
void Eye(QPainter &p, bool crossed) {
    QPainterPath eye;
    eye.moveTo(1.5, 8);
    eye.quadTo(8, 1, 14.5, 8);
    eye.quadTo(8, 15, 1.5, 8);
    p.setPen(QPen(kLine, 1));
    p.setBrush(kPaper);
    p.drawPath(eye);
    p.setBrush(kBlue);
    p.drawEllipse(QPointF(8, 8), 2.6, 2.6);
    if (crossed) {
        p.setPen(QPen(kRed, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5));
    }
}

// Four bars, each 3.2 lower and 2.3 wider than the last (widths 3, 5.3, 7.6 and 9.9), beside a
// downward arrow at x 13. The bar colour is what tells cases 23, 60 and 61 apart.
void SortBars(QPainter &p, QColor c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (int i = 0; i < 4; ++i) p.drawRect(QRectF(2, 2.5 + i * 3.2, 3 + i * 2.3, 2));
    Arrow(p, QPointF(13, 2.5), QPointF(13, 13.5), kLine, 1.4);
}

// A lens at (6.5, 6.5) with radius 4 and a thick, round-capped handle towards the lower right;
// case 52 reuses it at a smaller size.
void Magnifier(QPainter &p) {
    p.setPen(QPen(kLine, 1.4));
    p.setBrush(QColor(200, 225, 250));
    p.drawEllipse(QPointF(6.5, 6.5), 4, 4);
    p.setPen(QPen(kLine, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
}

// Paints picture index in 16-grid units. Indexes 0 to 11 share one rounded swatch filled from
// kHighlight, every other picture has its own case, and an unknown index paints nothing.
void Draw(QPainter &p, int index) {
    if (index >= 0 && index < 12) { // a highlight colour
        p.setPen(QPen(kLine, 1));
        // A QColor built from a QRgb ignores the alpha byte, so the swatches are opaque.
        p.setBrush(QColor(kHighlight[index]));
        p.drawRoundedRect(QRectF(2, 2, 12, 12), 2, 2);
        return;
    }
    switch (index) {
    case 12: // every highlighted file
        // A 2 by 2 grid of 6-unit squares in highlight colours 0, 2, 4 and 6; i % 2 picks the
        // column and i / 2 the row.
        for (int i = 0; i < 4; ++i) {
            p.setPen(QPen(kLine, 1));
            p.setBrush(QColor(kHighlight[i * 2]));
            p.drawRect(QRectF(1.5 + (i % 2) * 7, 1.5 + (i / 2) * 7, 6, 6));
        }
        break;
    case 13: // highlighted files side by side
        // Three bars 4.5 apart; the first two share colour 0 and the third takes colour 2.
        for (int i = 0; i < 3; ++i) {
            p.setPen(QPen(kLine, 1));
            p.setBrush(QColor(kHighlight[i < 2 ? 0 : 2]));
            p.drawRect(QRectF(1.5 + i * 4.5, 4, 4, 8));
        }
        break;
    case 14: { // highlight: a marker
        p.setPen(QPen(kLine, 1));
        p.setBrush(QColor(kHighlight[2]));
        QPolygonF pen({QPointF(10, 2), QPointF(14, 6), QPointF(7, 13), QPointF(3, 9)});
        p.drawPolygon(pen);
        p.setBrush(kLine);
        // The marker's tip, filled in the line colour, shares the edge from (3, 9) to (7, 13) with
        // the body.
        p.drawPolygon(QPolygonF({QPointF(3, 9), QPointF(7, 13), QPointF(2, 14)}));
        break;
    }
    case 15: // no highlight
        p.setPen(QPen(kLine, 1));
        p.setBrush(kPaper);
        p.drawRoundedRect(QRectF(2, 2, 12, 12), 2, 2);
        p.setPen(QPen(kRed, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
        p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
        break;
    case 16: // full screen: four corners outwards
        // i % 2 picks left or right and i / 2 picks top or bottom. Each arrow starts 5 units
        // inward on the diagonal and points at its corner; for example, i = 3 draws from (9, 9) to
        // (14, 14).
        for (int i = 0; i < 4; ++i) {
            const double x = i % 2 ? 14 : 2, y = i / 2 ? 14 : 2;
            const double dx = i % 2 ? -1 : 1, dy = i / 2 ? -1 : 1;
            Arrow(p, QPointF(x + dx * 5, y + dy * 5), QPointF(x, y), kBlue, 1.5);
        }
        break;
    case 17: // similarity: two overlapping pictures
    // 32 adds a tick box at the top right; 17 and 33 give the same picture.
    case 32:
    case 33:
        p.setPen(QPen(kLine, 1));
        p.setBrush(QColor(120, 170, 230));
        p.drawRect(QRectF(1.5, 1.5, 8, 8));
        p.setBrush(QColor(150, 200, 120, 220));
        p.drawRect(QRectF(6.5, 6.5, 8, 8));
        if (index == 32) Box(p, QRectF(9, 1, 6, 6), true);
        break;
    case 18: // go to
        Arrow(p, QPointF(2, 8), QPointF(14, 8), kBlue);
        break;
    case 19: { // replace by links: two chain links
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kBlue, 1.8));
        // The rounded rectangles overlap between x 6.5 and 9.5, so the links look joined.
        p.drawRoundedRect(QRectF(1.5, 5, 8, 6), 3, 3);
        p.setPen(QPen(kGreen, 1.8));
        p.drawRoundedRect(QRectF(6.5, 5, 8, 6), 3, 3);
        break;
    }
    case 20: Trash(p); break;
    case 21: // the marked files to the Trash
        Trash(p);
        // A ticked box over the lower right of the can sets this picture apart from case 20.
        Box(p, QRectF(9, 9, 6.5, 6.5), true);
        break;
    case 22: // folders deleted
        Folder(p, QRectF(1, 3, 13, 10));
        p.setPen(QPen(kRed, 1.8, Qt::SolidLine, Qt::RoundCap));
        // A red cross over the folder's lower right.
        p.drawLine(QPointF(9, 9), QPointF(14.5, 14.5));
        p.drawLine(QPointF(14.5, 9), QPointF(9, 14.5));
        break;
    case 23: SortBars(p, kBlue); break;
    case 24: Magnifier(p); break;
    case 25: { // rename: a text box with a cursor
        p.setPen(QPen(kLine, 1));
        p.setBrush(kPaper);
        p.drawRect(QRectF(1.5, 4, 13, 8));
        p.setPen(QPen(kBlue, 1.2));
        p.drawLine(QPointF(4, 8), QPointF(8, 8));
        p.setPen(QPen(kLine, 1.4));
        p.drawLine(QPointF(10.5, 2.5), QPointF(10.5, 13.5));
        break;
    }
    case 26: // the marked files
        Box(p, QRectF(1.5, 1.5, 9, 9), false);
        Box(p, QRectF(5.5, 5.5, 9, 9), true);
        break;
    case 27: // select
        Box(p, QRectF(2, 2, 12, 12), true);
        break;
    case 28: // export into a file
        Page(p, QRectF(2, 1.5, 9, 13));
        Arrow(p, QPointF(6, 10), QPointF(14.5, 10), kGreen, 1.6);
        break;
    case 29: // open
        Page(p, QRectF(2, 1.5, 10, 13));
        Arrow(p, QPointF(6, 11), QPointF(14, 3), kBlue, 1.6);
        break;
    case 30: // copy to
        Page(p, QRectF(1.5, 1.5, 8, 10));
        Page(p, QRectF(6.5, 4.5, 8, 10));
        break;
    case 31: // move to
        Page(p, QRectF(1.5, 2, 7, 10));
        Arrow(p, QPointF(8, 9), QPointF(14.5, 9), kBlue, 1.6);
        break;
    case 34: Eye(p, false); break;
    case 35: Eye(p, true); break;
    case 36: // unique files shown / not shown
    case 37:
        Page(p, QRectF(3, 1.5, 9, 13));
        if (index == 36) Box(p, QRectF(8.5, 8.5, 6.5, 6.5), true);
        break;
    case 38: { // refresh: a circular arrow
        p.setPen(QPen(kGreen, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Arc angles are in sixteenths of a degree. The arc starts at 60 degrees and sweeps 280
        // counter-clockwise, which leaves an 80-degree gap on the right; the arrowhead sits over
        // the start point, near (10.75, 3.24).
        p.drawArc(QRectF(2.5, 2.5, 11, 11), 60 * 16, 280 * 16);
        p.setBrush(kGreen);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(9.5, 0.5), QPointF(13.5, 3.5), QPointF(9, 5.5)}));
        break;
    }
    case 39: { // properties
        p.setPen(QPen(kLine, 1));
        p.setBrush(kBlue);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        // A white letter i: a stem and a dot above it.
        p.drawLine(QPointF(8, 7.5), QPointF(8, 11.5));
        p.drawPoint(QPointF(8, 4.5));
        break;
    }
    case 40: // open the file's location
        Folder(p, QRectF(1, 3, 14, 11));
        Arrow(p, QPointF(5, 11), QPointF(11, 6.5), kBlue, 1.4);
        break;
    case 41: { // master: a crown
        p.setPen(QPen(kFolderLine, 1));
        p.setBrush(kFolder);
        p.drawPolygon(QPolygonF({QPointF(2, 12.5), QPointF(2, 4.5), QPointF(5.5, 8), QPointF(8, 3),
                                 QPointF(10.5, 8), QPointF(14, 4.5), QPointF(14, 12.5)}));
        break;
    }
    case 42: { // viewer: a picture
        p.setPen(QPen(kLine, 1));
        p.setBrush(QColor(200, 225, 250));
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        // Green hills along the bottom of the frame, with a sun in the folder colour.
        p.drawPolygon(QPolygonF({QPointF(2, 13), QPointF(6.5, 7), QPointF(10, 11), QPointF(12, 9),
                                 QPointF(14, 13)}));
        p.setBrush(kFolder);
        p.drawEllipse(QPointF(11, 5.5), 1.5, 1.5);
        break;
    }
    case 43: // select all
    case 44: // unselect all
        // The same 2 by 2 grid as case 12; only 43 draws the ticks.
        for (int i = 0; i < 4; ++i)
            Box(p, QRectF(1.5 + (i % 2) * 7, 1.5 + (i / 2) * 7, 6, 6), index == 43);
        break;
    case 45: // reverse the column
        Box(p, QRectF(5, 1.5, 6, 6), true);
        Box(p, QRectF(5, 8.5, 6, 6), false);
        Arrow(p, QPointF(14, 3), QPointF(14, 13), kBlue, 1.2);
        break;
    case 46: // reverse the line
        Box(p, QRectF(1.5, 5, 6, 6), true);
        Box(p, QRectF(8.5, 5, 6, 6), false);
        Arrow(p, QPointF(3, 14), QPointF(13, 14), kBlue, 1.2);
        break;
    case 47: // reverse all
        Box(p, QRectF(1.5, 1.5, 6, 6), true);
        Box(p, QRectF(8.5, 8.5, 6, 6), false);
        // Two arrows pointing opposite ways, beside the two boxes.
        Arrow(p, QPointF(9, 3), QPointF(14, 6), kBlue, 1.2);
        Arrow(p, QPointF(7, 13), QPointF(2, 10), kBlue, 1.2);
        break;
    case 48: // all except column 1
        // The first box, empty and in the folder colour, stands apart from the two ticked ones.
        Box(p, QRectF(0.5, 5, 5, 5), false, QColor(kFolder));
        Box(p, QRectF(5.5, 5, 5, 5), true);
        Box(p, QRectF(10.5, 5, 5, 5), true);
        break;
    case 49: // the selection form: a checklist
        Page(p, QRectF(2, 1, 12, 14));
        Box(p, QRectF(4, 3.5, 4, 4), true);
        Box(p, QRectF(4, 9, 4, 4), true);
        p.setPen(QPen(kLine, 1));
        p.drawLine(QPointF(9, 5.5), QPointF(12, 5.5));
        p.drawLine(QPointF(9, 11), QPointF(12, 11));
        break;
    case 50: // entire groups
        for (int i = 0; i < 3; ++i) Box(p, QRectF(0.5 + i * 5, 5, 5, 5), true);
        break;
    case 51: { // files in fault: a warning sign
        p.setPen(QPen(kFolderLine, 1));
        p.setBrush(kFolder);
        p.drawPolygon(QPolygonF({QPointF(8, 1.5), QPointF(15, 14.5), QPointF(1, 14.5)}));
        p.setPen(QPen(kLine, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 6), QPointF(8, 10));
        p.drawPoint(QPointF(8, 12.5));
        break;
    }
    case 52: // the searched files
        Page(p, QRectF(1, 1, 10, 13));
        // save and restore keep the shift and the 0.7 scale from reaching later painting. The
        // magnifier then spans about 5.75 to 13.8 on the page.
        p.save();
        p.translate(4, 4);
        p.scale(0.7, 0.7);
        Magnifier(p);
        p.restore();
        break;
    case 53: { // paths to the clipboard
        p.setPen(QPen(kLine, 1));
        p.setBrush(QColor(200, 160, 110));
        p.drawRoundedRect(QRectF(2.5, 2.5, 11, 12.5), 1.5, 1.5);
        p.setBrush(kPaper);
        p.drawRect(QRectF(4.5, 4.5, 7, 9));
        p.setBrush(kGrey);
        p.drawRect(QRectF(5.5, 1, 5, 3));
        p.drawLine(QPointF(6, 7.5), QPointF(10, 7.5));
        p.drawLine(QPointF(6, 10), QPointF(10, 10));
        break;
    }
    case 54: // the group column's width
        p.setPen(QPen(kLine, 1));
        p.setBrush(kPaper);
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        p.setBrush(kBlue);
        p.drawRect(QRectF(1.5, 2.5, 4, 11));
        Arrow(p, QPointF(8, 8), QPointF(13, 8), kLine, 1.2);
        break;
    case 55: // the player
        p.setPen(QPen(QColor(30, 110, 50), 1));
        p.setBrush(kGreen);
        p.drawPolygon(QPolygonF({QPointF(4, 2), QPointF(14, 8), QPointF(4, 14)}));
        break;
    case 56: Folder(p, QRectF(1, 3, 14, 11)); break;
    case 57: { // the storage folder: a box
        p.setPen(QPen(kFolderLine, 1));
        p.setBrush(QColor(200, 160, 110));
        p.drawRect(QRectF(1.5, 5.5, 13, 9));
        p.drawRect(QRectF(1, 2.5, 14, 3));
        p.setBrush(kPaper);
        p.drawRect(QRectF(6, 8, 4, 2));
        break;
    }
    case 58: // separate folders
        Folder(p, QRectF(0.5, 1.5, 10, 8));
        Folder(p, QRectF(5.5, 6.5, 10, 8));
        break;
    case 59: // the desktop: a screen
        p.setPen(QPen(kLine, 1));
        p.setBrush(QColor(90, 150, 220));
        p.drawRect(QRectF(1.5, 2, 13, 9));
        p.setBrush(kGrey);
        p.drawRect(QRectF(6, 11, 4, 2));
        p.drawRect(QRectF(4, 13, 8, 1.5));
        break;
    case 60: // order of the files
        SortBars(p, kGreen);
        break;
    case 61: // order of the groups
        SortBars(p, QColor(190, 110, 200));
        break;
    case 62: // previous marked file
    case 63: // next marked file
    case 64: // previous group
    case 65: { // next group
        // Indexes 63 and 65 point right. s flips the triangle: for 62, s = -1 gives (12, 3), (4,
        // 8) and (12, 13), which points left. 64 and 65 add an end bar on the side pointed at.
        const bool next = index == 63 || index == 65;
        const double s = next ? 1 : -1;
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawPolygon(QPolygonF({QPointF(8 - 4 * s, 3), QPointF(8 + 4 * s, 8), QPointF(8 - 4 * s, 13)}));
        if (index >= 64) {
            p.setBrush(kLine);
            p.drawRect(QRectF(next ? 12.5 : 1.5, 3, 2, 10));
        }
        break;
    }
    case 66: // the black list
        p.setPen(QPen(kRed, 2));
        p.setBrush(kPaper);
        p.drawEllipse(QRectF(2, 2, 12, 12));
        // The circle and the slash share the red pen of width 2.
        p.drawLine(QPointF(4.5, 11.5), QPointF(11.5, 4.5));
        break;
    case 67: // reset the anomaly flag
        p.setPen(QPen(kLine, 1));
        p.setBrush(kFolder);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(kLine, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 4.5), QPointF(8, 8.5));
        p.drawPoint(QPointF(8, 11.5));
        break;
    // An unknown index leaves the transparent fill of DrawGridMenuPicture untouched.
    default: break;
    }
}

} // namespace

QImage DrawGridMenuPicture(QSize size, int index) {
    // ThemePictureScale multiplies the pixel count, and the device pixel ratio set below keeps
    // painter coordinates in units of size. Example: a size of 24 by 24 at scale 2 gives a 48 by
    // 48 pixel image drawn as 24 by 24.
    const int scale = ThemePictureScale();
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage holds uninitialised pixels; the transparent fill keeps everything outside the
    // shapes see-through.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 16 by 16 design grid onto size, stretching it if width and height differ. For 24 by
    // 24 the factor is 1.5, so (16, 16) lands on the far corner.
    p.scale(size.width() / 16.0, size.height() / 16.0);
    Draw(p, index);
    return image;
}
