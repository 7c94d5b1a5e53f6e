/*
 * Checks the image lists that TdmContainer builds. It covers the expander arrows' direction and
 * contrast, scaling at picture scale 2, each list's count and size in declaration order, the
 * virtual lists filled from the shared picture collection, and a contact sheet large enough for
 * every picture. Each test constructs its own container, so a picture scale set just before
 * construction affects only that instance. The helpers treat alpha as ink and compute relative
 * luminance and contrast ratio with the WCAG formulas.
 */
#include "ui/ImageData.h"
#include "ui/theme/Themes.h"

#include <QColor>

#include <cmath>
#include <gtest/gtest.h>

namespace {

// A pixel counts as ink only when more than half opaque, so faint antialiased edge pixels count as
// blank.
bool Ink(const QImage &image, int x, int y) {
    return image.pixelColor(x, y).alpha() > 128;
}

// Each 0..1 channel is linearised (up to 0.03928 divided by 12.92, above that the 2.4 power
// curve), then weighted toward green. White gives 1 and black gives 0.
double Luminance(const QColor &k) {
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(k.redF()) + 0.7152 * channel(k.greenF()) + 0.0722 * channel(k.blueF());
}

// The ratio runs from 1 for equal colours to 21 for black on white: (1 + 0.05) / (0 + 0.05). The
// 0.05 terms keep black from dividing by zero.
double Contrast(const QColor &a, const QColor &b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// 0 collapsed, 1 collapsed under the mouse: pointing right; 2 expanded, 3 expanded under the
// mouse: pointing down. Each readable on the light and the dark theme's tree background.
TEST(ImageDataGui, ExpanderArrowsPointTheirWayAndShowOnLightAndDark) {
    const TdmContainer dm;
    const TImageList &arrows = dm.ilTreeExArrow;
    ASSERT_EQ(arrows.Count(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Probes in the 15 x 15 picture: near the tip, beside the tip, near a base corner.
        const QImage &a = arrows.Images[i];
        // The first two pictures point right and the last two point down. The down probes are the
        // right probes with x and y swapped.
        if (i < 2) {
            EXPECT_TRUE(Ink(a, 10, 7) && !Ink(a, 10, 3) && Ink(a, 5, 3)) << "points right";
        } else {
            EXPECT_TRUE(Ink(a, 7, 10) && !Ink(a, 3, 10) && Ink(a, 3, 5)) << "points down";
        }
        // The arrow's colour is read one pixel right of and below the centre, which is (8, 8) in a
        // 15 by 15 picture.
        const QColor ink = arrows.Images[i].pixelColor(arrows.Images[i].width() / 2 + 1,
                                                       arrows.Images[i].height() / 2 + 1);
        // Alpha is dropped so that contrast is judged on the colour itself, not on how it blends.
        const QColor opaque(ink.red(), ink.green(), ink.blue());
        // A dark tree background and white. Each must give a contrast of at least 2.5 against the
        // arrow.
        for (const QColor &back : {QColor(0x2B, 0x2F, 0x36), QColor(Qt::white)})
            EXPECT_GE(Contrast(opaque, back), 2.5) << back.name().toStdString();
    }
    // The mouse-over pictures differ from the plain ones.
    EXPECT_NE(arrows.Images[0], arrows.Images[1]);
    EXPECT_NE(arrows.Images[2], arrows.Images[3]);
}

TEST(ImageDataGui, AtScaleTwoThePicturesHaveTwiceThePixels) {
    // The scale is set only around the construction and reset right after, so only this
    // container's pictures are built at scale 2.
    SetThemePictureScale(2);
    const TdmContainer dm;
    SetThemePictureScale(0);
    for (const TImageList *list : dm.Lists())
        for (const QImage &image : list->Images) {
            if (list->Name == QLatin1String("vilAboutQbk") || list->Name == QLatin1String("vilFileX"))
                continue; // taken from the collection as drawn
            // At scale 2 each picture has a device pixel ratio of 2 and twice the pixels per side.
            // A 16 by 16 list holds 32 by 32 pictures that still lay out as 16 by 16.
            EXPECT_EQ(image.devicePixelRatio(), 2.0) << list->Name.toStdString();
            EXPECT_EQ(image.size(), list->Size * 2) << list->Name.toStdString();
        }
}

TEST(ImageDataGui, EveryListHasItsCountAndSize) {
    const TdmContainer dm;
    struct Case {
        const char *Name;
        int Count, Width, Height;
    };
    const Case cases[] = {
        {"vilAboutQbk", 5, 615, 100},       {"ilScanThumbnailsMasked", 5, 256, 256},
        {"ilPopupMenuGrid", 68, 16, 16},    {"ilCellHint", 17, 16, 16},
        {"ilHelpIcons", 3, 27, 27},         {"ilTreeExArrow", 4, 15, 15},
        {"ilTreeExDirs", 35, 16, 16},       {"ilAc3Steps", 1, 30, 102},
        {"ilPopupSelectParams", 5, 16, 16}, {"ilPopupFiles", 3, 16, 16},
        {"ilPopupDirs", 10, 16, 16},        {"vilFileX", 2, 380, 150},
        {"ilClouds", 13, 21, 18},           {"ilDependencies", 1, 21, 21},
    };
    // The number of lists must match the table, so a list added without a row here fails the test.
    ASSERT_EQ(dm.Lists().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const TImageList *list = dm.FindList(QString::fromLatin1(c.Name));
        ASSERT_NE(list, nullptr) << c.Name;
        // Lists() must return the lists in the table's order, not merely contain them.
        EXPECT_EQ(dm.Lists()[qsizetype(i)], list) << c.Name; // declaration order
        EXPECT_EQ(list->Count(), c.Count) << c.Name;
        EXPECT_EQ(list->Size, QSize(c.Width, c.Height)) << c.Name;
        for (const QImage &image : list->Images)
            EXPECT_EQ(image.deviceIndependentSize().toSize(), list->Size) << c.Name;
    }
    EXPECT_FALSE(dm.ilScanThumbnailsMasked.Images[0].hasAlphaChannel()); // 24-bit colour
    EXPECT_EQ(dm.ilPopupSelectParams.GrayScaleFactor, 200);
}

TEST(ImageDataGui, VirtualListsTakeTheCollectionsPicturesInOrder) {
    const TdmContainer dm;
    // The collection holds seven pictures: five 615 by 100 pictures named by index, then two 380
    // by 150 pictures.
    ASSERT_EQ(dm.icGeneric.size(), 7);
    const QStringList names = {"QBK\\0", "QBK\\1",        "QBK\\2",       "QBK\\3",
                               "QBK\\4", "0-imCritFileX", "1-imCritFileX"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(dm.icGeneric[i].Name, names[i]);
        EXPECT_EQ(dm.icGeneric[i].Image.size(), i < 5 ? QSize(615, 100) : QSize(380, 150));
        EXPECT_EQ(dm.icGeneric[i].Image.format(), QImage::Format_ARGB32_Premultiplied);
    }
    // vilAboutQbk takes the first five collection pictures by position, while vilFileX looks its
    // two up by name.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dm.vilAboutQbk.Images[i], dm.icGeneric[i].Image);
    EXPECT_EQ(dm.vilFileX.Images[0], dm.CollectionImage("0-imCritFileX"));
    EXPECT_EQ(dm.vilFileX.Images[1], dm.CollectionImage("1-imCritFileX"));
    EXPECT_NE(dm.vilFileX.Images[0], dm.vilFileX.Images[1]); // cleared and checked look different
    // Pictures within a list can be told apart: users pick them by index.
    for (const TImageList *list : dm.Lists())
        for (int i = 1; i < list->Count(); ++i)
            EXPECT_NE(list->Images[i], list->Images[i - 1]) << list->Name.toStdString() << " " << i;
}

TEST(ImageDataGui, ContactSheetHoldsEveryPicture) {
    const TdmContainer dm;
    const QImage sheet = MakeImageListContactSheet(dm);
    ASSERT_FALSE(sheet.isNull());
    // The total area of all pictures is summed in 64 bits. The sheet must be strictly larger than
    // that total.
    qint64 area = 0;
    for (const TImageList *list : dm.Lists())
        for (const QImage &image : list->Images) area += qint64(image.width()) * image.height();
    EXPECT_GT(qint64(sheet.width()) * sheet.height(), area);
    const QByteArray folder = qgetenv("QB_SCREENSHOT_DIR"); // for a look at the pictures
    if (!folder.isEmpty())
        sheet.save(QString::fromLocal8Bit(folder) + QStringLiteral("/ImageLists.png"));
}
