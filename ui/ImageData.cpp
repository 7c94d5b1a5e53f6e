/*
 * Draws, in code, every picture the program uses and groups them into named lists held by one
 * container. The constructor first fills the name-keyed collection icGeneric. Lists such as
 * vilAboutQbk and vilFileX then copy their pictures from the collection by name, so the collection
 * must be filled first. The other lists are made by MakeList, which calls one drawing function for
 * each index. Lists() gives the lists in a fixed order for FindList and for
 * MakeImageListContactSheet, which lays out every picture on one sheet.
 */
#include "ui/ImageData.h"

#include "ui/GridMenuPictures.h"

#include "ui/theme/Themes.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

// Empty until something creates the container.
std::unique_ptr<TdmContainer> dmContainer;

namespace {

// A colour per index, spread around the hue circle so neighbours differ.
QColor IndexColor(int index, int saturation = 170, int value = 215) {
    // The hue steps by 137.508 degrees per index and wraps at 360. For example, indices 1, 2 and 3
    // give hues 137, 275 and 52.
    return QColor::fromHsv(int(std::fmod(index * 137.508, 360.0)), saturation, value);
}

// Drawn at the screen's density (twice the pixels on a high-density screen, the same logical
// size), so the pictures stay sharp at scale 2.
QImage NewImage(QSize size, int depth) {
    // For example, a 16 x 16 picture at scale 2 has 32 x 32 pixels, but drawing code still works
    // in 16 x 16 units.
    const int scale = ThemePictureScale();
    QImage image(size * scale,
                 depth == 24 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(depth == 24 ? QColor(Qt::white) : QColor(Qt::transparent));
    return image;
}

// Small icon: one of four shapes in the index's colour, with a dark outline.
QImage DrawGlyph(QSize size, int index, int depth = 32) {
    QImage image = NewImage(size, depth);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The shape is inset 1.5 units so the 1.2-wide outline is not clipped at the picture's edge.
    const QRectF r = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1.5, 1.5, -1.5, -1.5);
    p.setPen(QPen(IndexColor(index, 200, 110), 1.2));
    p.setBrush(IndexColor(index));
    // index % 4 picks a circle, a rounded square, an upward triangle or a diamond.
    switch (index % 4) {
    case 0: p.drawEllipse(r); break;
    case 1: p.drawRoundedRect(r, 2, 2); break;
    case 2:
        p.drawPolygon(
            QPolygonF({QPointF(r.center().x(), r.top()), r.bottomRight(), r.bottomLeft()}));
        break;
    default:
        p.drawPolygon(
            QPolygonF({QPointF(r.center().x(), r.top()), QPointF(r.right(), r.center().y()),
                       QPointF(r.center().x(), r.bottom()), QPointF(r.left(), r.center().y())}));
        break;
    }
    // A white mark whose place tells the index apart within the same shape and colour family.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // At 16 units wide, d is 2.67, so the mark is 2.67 units across and sits 1.78 units off
    // centre.
    const double d = std::max(2.0, size.width() / 6.0);
    // Bit 1 of the cell puts the mark right of centre and bit 2 puts it below. For example, index
    // 5 gives a rounded square with cell 1, so the mark is to the right and above. Indices 16
    // apart share both shape and mark place, and differ only in colour.
    const int cell = (index / 4) % 4;
    p.drawEllipse(QPointF(r.center().x() + ((cell & 1) ? d / 1.5 : -d / 1.5),
                          r.center().y() + ((cell & 2) ? d / 1.5 : -d / 1.5) + 1),
                  d / 2, d / 2);
    return image;
}

QImage DrawFolder(QSize size, int index) {
    QImage image = NewImage(size, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Folders in warm tones; the tree's own places (This PC, Network, a server, external
    // devices: kinds 1, 2, 9, 10) in calm blues, so the tree reads as folders, not a palette.
    // Each index keeps a shade of its own.
    const bool place = index == 1 || index == 2 || index == 9 || index == 10;
    // The shade runs from 0 to 16. For example, index 3 gives 21 % 17 = 4, a folder hue of 36 and
    // a saturation of 162.
    const int shade = (index * 7) % 17;
    const QColor c = place ? QColor::fromHsv(212 + shade, 110 + shade * 2, 200)
                           : QColor::fromHsv(34 + shade / 2, 150 + shade * 3, 232);
    p.setPen(QPen(c.darker(170), 1));
    p.setBrush(c.darker(115));
    // The tab is drawn before the body, so the body covers the tab's lower part and only its top
    // shows.
    p.drawRoundedRect(QRectF(1.5, 2.5, 6, 4), 1, 1); // tab
    p.setBrush(c);
    // The body is sized from the picture while the tab has fixed units, so larger sizes keep a
    // small tab at the top left.
    p.drawRoundedRect(QRectF(1.5, 4.5, size.width() - 3, size.height() - 6.5), 1.5, 1.5);
    return image;
}

// The tree's expander: 0 collapsed, 1 collapsed under the mouse (pointing right), 2 expanded,
// 3 expanded under the mouse (pointing down). The grey reads on light and dark rows alike; the
// mouse-over pictures take the accent blue.
QImage DrawArrow(QSize size, int index) {
    QImage image = NewImage(size, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The triangle is drawn around the picture's centre so that the 90-degree turn keeps it
    // centred.
    p.translate(size.width() / 2.0, size.height() / 2.0);
    if (index >= 2) p.rotate(90.0);
    p.setPen(Qt::NoPen);
    p.setBrush(index % 2 == 1 ? QColor(0x3D, 0x8B, 0xE0) : QColor(0x8C, 0x95, 0xA1));
    p.drawPolygon(QPolygonF({QPointF(-3, -5), QPointF(4, 0), QPointF(-3, 5)}));
    return image;
}

QImage DrawCloud(QSize size, int index) {
    QImage image = NewImage(size, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addEllipse(QRectF(2, 7, 8, 8));
    path.addEllipse(QRectF(6, 3, 10, 10));
    path.addEllipse(QRectF(11, 7, 8, 8));
    path.addRect(QRectF(6, 10, 9, 5));
    p.setPen(QPen(IndexColor(index, 200, 120), 1));
    p.setBrush(IndexColor(index, 110, 245));
    // simplified() merges the three circles and the rectangle into one outline, so the overlaps
    // are not stroked inside the cloud.
    p.drawPath(path.simplified());
    return image;
}

QImage DrawBanner(QSize size, int index) {
    QImage image = NewImage(size, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs corner to corner, from a light tint to a darker shade of the same hue.
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, IndexColor(index * 3 + 1, 120, 250));
    g.setColorAt(1, IndexColor(index * 3 + 1, 200, 150));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, size.width(), size.height()), 12, 12);
    // The 80-unit icon is centred vertically. At a height of 100 it sits at y = 10.
    p.drawImage(QPoint(10, (size.height() - 80) / 2), DrawApplicationIcon(80, index));
    QFont f;
    f.setPixelSize(size.height() * 2 / 5);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    // The text starts at x = 105, just past the icon, and ends 10 units from the right edge. Its
    // font is 2/5 of the height, which is 40 pixels at a height of 100.
    p.drawText(QRect(105, 0, size.width() - 115, size.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Quellbrook"));
    return image;
}

// Two file pages; the second picture carries a check mark (content compared byte by byte).
QImage DrawCritFiles(QSize size, bool checked) {
    QImage image = NewImage(size, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 2; ++i) {
        // The pages sit at x = 40 and x = 220, each 110 wide, leaving the gap from 150 to 220 for
        // the mark between them.
        const QRectF page(40 + i * 180, 15, 110, size.height() - 30);
        p.setPen(QPen(QColor(60, 60, 60), 2));
        p.setBrush(QColor(250, 250, 250));
        p.drawRect(page);
        p.setPen(QPen(QColor(150, 150, 150), 2));
        for (int l = 0; l < 5; ++l)
            p.drawLine(QPointF(page.left() + 12, page.top() + 20 + l * 18),
                       QPointF(page.right() - 12, page.top() + 20 + l * 18));
    }
    p.setPen(QPen(checked ? QColor(30, 150, 60) : QColor(160, 160, 160), 6));
    if (checked) {
        p.drawPolyline(QPolygonF({QPointF(165, 75), QPointF(185, 95), QPointF(215, 55)}));
    } else {
        p.drawLine(QPointF(172, 68), QPointF(208, 68));
        p.drawLine(QPointF(172, 84), QPointF(208, 84));
    }
    return image;
}

QImage DrawThumbnail(int index) {
    QImage image = NewImage(QSize(256, 256), 24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), IndexColor(index * 3 + 1, 30, 250));
    // A 200-unit icon with a 28-unit margin on each side exactly fills the 256 picture.
    p.drawImage(QPoint(28, 28), DrawApplicationIcon(200, index));
    return image;
}

QImage DrawStepsBar() {
    QImage image = NewImage(QSize(30, 102), 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(QColor(50, 50, 50), 1));
        p.setBrush(IndexColor(i + 5));
        // Circles 33 units apart at y = 5, 38 and 71; the last ends at 91, inside the height of
        // 102.
        p.drawEllipse(QRectF(5, 5 + i * 33, 20, 20));
    }
    return image;
}

TImageList MakeList(const QString &name, QSize size, int count, int depth, bool transparent,
                    QImage (*draw)(QSize, int)) {
    TImageList list;
    list.Name = name;
    list.Size = size;
    list.Depth = depth;
    list.Transparent = transparent;
    // Each picture is drawn at the list's size with its index, from 0 to count - 1. The
    // Transparent flag is only stored.
    for (int i = 0; i < count; ++i) list.Images.append(draw(size, i));
    return list;
}

// Adapts DrawGlyph to the two-argument function type MakeList takes, since a default argument is
// not part of a function pointer's type.
QImage GlyphDrawer(QSize size, int index) {
    return DrawGlyph(size, index);
}

} // namespace

QImage DrawApplicationIcon(int size, int variant) {
    const int scale = ThemePictureScale(); // sharp at scale 2 too
    QImage image(size * scale, size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The icon is designed on a 96-unit grid and scaled to the requested size. At 80, s is 0.833.
    const double s = size / 96.0;
    p.scale(s, s);
    // Two overlapping photo frames: the program finds what is alike.
    const QColor a = IndexColor(variant * 3 + 1, 170, 230);
    const QColor b = IndexColor(variant * 3 + 2, 170, 200);
    p.setPen(QPen(QColor(40, 40, 60), 3));
    p.setBrush(a);
    p.drawRoundedRect(QRectF(8, 14, 52, 52), 8, 8);
    p.setBrush(b);
    p.drawRoundedRect(QRectF(36, 30, 52, 52), 8, 8);
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(48, 56), QPointF(76, 56));
    p.drawLine(QPointF(48, 66), QPointF(76, 66));
    return image;
}

TdmContainer::TdmContainer() {
    for (int i = 0; i < 5; ++i)
        icGeneric.append({QStringLiteral("QBK\\%1").arg(i), DrawBanner(QSize(615, 100), i)});
    icGeneric.append({QStringLiteral("0-imCritFileX"), DrawCritFiles(QSize(380, 150), false)});
    icGeneric.append({QStringLiteral("1-imCritFileX"), DrawCritFiles(QSize(380, 150), true)});

    vilAboutQbk.Name = QStringLiteral("vilAboutQbk");
    vilAboutQbk.Size = QSize(615, 100);
    for (int i = 0; i < 5; ++i)
        vilAboutQbk.Images.append(CollectionImage(QStringLiteral("QBK\\%1").arg(i)));

    ilScanThumbnailsMasked.Name = QStringLiteral("ilScanThumbnailsMasked");
    ilScanThumbnailsMasked.Size = QSize(256, 256);
    ilScanThumbnailsMasked.Depth = 24;
    for (int i = 0; i < 5; ++i) ilScanThumbnailsMasked.Images.append(DrawThumbnail(i));

    ilPopupMenuGrid =
        MakeList(QStringLiteral("ilPopupMenuGrid"), QSize(16, 16), 68, 32, false, DrawGridMenuPicture);
    ilCellHint = MakeList(QStringLiteral("ilCellHint"), QSize(16, 16), 17, 32, true, GlyphDrawer);
    ilHelpIcons = MakeList(QStringLiteral("ilHelpIcons"), QSize(27, 27), 3, 32, true, GlyphDrawer);
    ilTreeExArrow =
        MakeList(QStringLiteral("ilTreeExArrow"), QSize(15, 15), 4, 32, true, DrawArrow);
    ilTreeExDirs =
        MakeList(QStringLiteral("ilTreeExDirs"), QSize(16, 16), 35, 32, true, DrawFolder);

    ilAc3Steps.Name = QStringLiteral("ilAc3Steps");
    ilAc3Steps.Size = QSize(30, 102);
    ilAc3Steps.Transparent = true;
    ilAc3Steps.Images.append(DrawStepsBar());

    ilPopupSelectParams =
        MakeList(QStringLiteral("ilPopupSelectParams"), QSize(16, 16), 5, 32, false, GlyphDrawer);
    // Only stored on the list; nothing here reads it.
    ilPopupSelectParams.GrayScaleFactor = 200;
    ilPopupFiles =
        MakeList(QStringLiteral("ilPopupFiles"), QSize(16, 16), 3, 32, false, GlyphDrawer);
    ilPopupDirs = MakeList(QStringLiteral("ilPopupDirs"), QSize(16, 16), 10, 32, false, DrawFolder);

    vilFileX.Name = QStringLiteral("vilFileX");
    vilFileX.Size = QSize(380, 150);
    vilFileX.Images = {CollectionImage(QStringLiteral("0-imCritFileX")),
                       CollectionImage(QStringLiteral("1-imCritFileX"))};

    ilClouds = MakeList(QStringLiteral("ilClouds"), QSize(21, 18), 13, 32, true, DrawCloud);
    ilDependencies =
        MakeList(QStringLiteral("ilDependencies"), QSize(21, 21), 1, 32, false, GlyphDrawer);
}

// The order here sets the search order of FindList and the row order of the contact sheet.
// icGeneric is not among these lists.
QList<const TImageList *> TdmContainer::Lists() const {
    return {&vilAboutQbk,
            &ilScanThumbnailsMasked,
            &ilPopupMenuGrid,
            &ilCellHint,
            &ilHelpIcons,
            &ilTreeExArrow,
            &ilTreeExDirs,
            &ilAc3Steps,
            &ilPopupSelectParams,
            &ilPopupFiles,
            &ilPopupDirs,
            &vilFileX,
            &ilClouds,
            &ilDependencies};
}

// A linear search that returns the first list with that name, or nullptr if none matches.
const TImageList *TdmContainer::FindList(const QString &name) const {
    for (const TImageList *list : Lists())
        if (list->Name == name) return list;
    return nullptr;
}

// Returns the first item with that name, or a null image if none matches.
QImage TdmContainer::CollectionImage(const QString &name) const {
    for (const TCollectionItem &item : icGeneric)
        if (item.Name == name) return item.Image;
    return QImage();
}

QImage MakeImageListContactSheet(const TdmContainer &container) {
    constexpr int kWidth = 1300;
    constexpr int kMargin = 10;
    constexpr int kLabelHeight = 20;
    constexpr int kGap = 6;

    struct TRow {
        QString Label;
        QList<QImage> Images;
    };
    QList<TRow> rows;
    {
        // The collection's label grows with each item's name and pixel size, and the text is
        // clipped to one line when drawn.
        TRow collection{QStringLiteral("icGeneric: %1 pictures").arg(container.icGeneric.size()),
                        {}};
        for (const TCollectionItem &item : container.icGeneric) {
            collection.Label += QStringLiteral(", %1 %2x%3")
                                    .arg(item.Name)
                                    .arg(item.Image.width())
                                    .arg(item.Image.height());
            collection.Images.append(item.Image);
        }
        rows.append(collection);
    }
    for (const TImageList *list : container.Lists())
        rows.append({QStringLiteral("%1: %2 x %3x%4")
                         .arg(list->Name)
                         .arg(list->Count())
                         .arg(list->Size.width())
                         .arg(list->Size.height()),
                     list->Images});

    // Lay out once to find the height, then paint.
    auto layout = [&](QPainter *p) {
        int y = kMargin;
        for (const TRow &row : rows) {
            if (p) {
                p->setPen(Qt::black);
                p->drawText(QRect(kMargin, y, kWidth - 2 * kMargin, kLabelHeight),
                            Qt::AlignLeft | Qt::AlignVCenter, row.Label);
            }
            y += kLabelHeight;
            int x = kMargin;
            int rowHeight = 0;
            for (const QImage &image : row.Images) {
                // An image wraps to a new line only if it is not the first on its line. An image
                // wider than the sheet is therefore still placed and clipped, rather than wrapping
                // forever. At scale 1, two 615-wide banners fit, at x = 10 and 631, but a third at
                // 1252 would end past 1290 and wraps.
                if (x > kMargin && x + image.width() > kWidth - kMargin) {
                    x = kMargin;
                    y += rowHeight + kGap;
                    rowHeight = 0;
                }
                if (p) {
                    p->fillRect(QRect(QPoint(x, y), image.size()), QColor(225, 225, 225));
                    p->drawImage(QPoint(x, y), image);
                }
                x += image.width() + kGap;
                rowHeight = std::max(rowHeight, image.height());
            }
            // Each row ends with a double gap before the next label.
            y += rowHeight + 2 * kGap;
        }
        return y + kMargin;
    };
    QImage sheet(kWidth, layout(nullptr), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    QFont f;
    f.setPixelSize(13);
    p.setFont(f);
    layout(&p);
    return sheet;
}
