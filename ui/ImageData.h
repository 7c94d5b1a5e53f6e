// The pictures several windows share: one picture collection, two virtual lists taken from it
// and the fixed-size image lists. Every picture is drawn by code at start, so the counts and
// sizes are fixed here and nowhere else. Users pick a picture by its index: the order inside
// each list is a contract with them and never changes. Created once before the main window
// (into the global dmContainer) and never changed afterwards. UI thread only.
#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

// One list of pictures of the same size.
struct TImageList {
    QString Name;
    QSize Size;
    int Depth = 32;           // 24: opaque pictures; 32: with alpha
    bool Transparent = false; // drawn with its background left out
    int GrayScaleFactor = 0;  // 0: the disabled look is left to the style
    QList<QImage> Images;

    int Count() const { return int(Images.size()); }
    // Where picture index is drawn with its top left at p: the list's cell, so that a picture
    // never draws outside it (a list without a size takes the picture's own logical size).
    QRect Cell(int index, QPoint p) const {
        return QRect(p, Size.isEmpty() ? Images[index].deviceIndependentSize().toSize() : Size);
    }
};

// A named picture of the collection.
struct TCollectionItem {
    QString Name;
    QImage Image;
};

class TdmContainer {
public:
    TdmContainer();
    TdmContainer(const TdmContainer &) = delete;
    TdmContainer &operator=(const TdmContainer &) = delete;

    // Collection: "QBK\0".."QBK\4" (615 x 100), "0-imCritFileX" and "1-imCritFileX" (380 x 150).
    QList<TCollectionItem> icGeneric;
    TImageList vilAboutQbk;            // 5 of 615 x 100, from "QBK\0".."QBK\4"
    TImageList ilScanThumbnailsMasked; // 5 of 256 x 256, 24-bit
    TImageList ilPopupMenuGrid;        // 68 of 16 x 16
    TImageList ilCellHint;             // 17 of 16 x 16
    TImageList ilHelpIcons;            // 3 of 27 x 27
    TImageList ilTreeExArrow;          // 4 of 15 x 15
    TImageList ilTreeExDirs;           // 35 of 16 x 16
    TImageList ilAc3Steps;             // 1 of 30 x 102
    TImageList ilPopupSelectParams;    // 5 of 16 x 16, grey-scale factor 200
    TImageList ilPopupFiles;           // 3 of 16 x 16
    TImageList ilPopupDirs;            // 10 of 16 x 16
    TImageList vilFileX;               // "0-imFileX", "1-imFileX" (380 x 150) from the collection
    TImageList ilClouds;               // 13 of 21 x 18
    TImageList ilDependencies;         // 1 of 21 x 21

    // The lists in declaration order (the collection not included).
    QList<const TImageList *> Lists() const;
    const TImageList *FindList(const QString &name) const;
    // The collection's picture of that name, or a null image.
    QImage CollectionImage(const QString &name) const;
};

// Created by the process entry before the main window; null before and after.
extern std::unique_ptr<TdmContainer> dmContainer;

// The application's icon at 96 x 96 (the picture of the new-version dialog's logo list).
QImage DrawApplicationIcon(int size, int variant);

// One sheet with every list: its name, count and picture size, then its pictures at their
// own size, the collection first.
QImage MakeImageListContactSheet(const TdmContainer &container);
