#include "ui/ImageData.h"

#include <gtest/gtest.h>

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
    ASSERT_EQ(dm.Lists().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const TImageList *list = dm.FindList(QString::fromLatin1(c.Name));
        ASSERT_NE(list, nullptr) << c.Name;
        EXPECT_EQ(dm.Lists()[qsizetype(i)], list) << c.Name; // declaration order
        EXPECT_EQ(list->Count(), c.Count) << c.Name;
        EXPECT_EQ(list->Size, QSize(c.Width, c.Height)) << c.Name;
        for (const QImage &image : list->Images) EXPECT_EQ(image.size(), list->Size) << c.Name;
    }
    EXPECT_FALSE(dm.ilScanThumbnailsMasked.Images[0].hasAlphaChannel()); // 24-bit colour
    EXPECT_EQ(dm.ilPopupSelectParams.GrayScaleFactor, 200);
}

TEST(ImageDataGui, VirtualListsTakeTheCollectionsPicturesInOrder) {
    const TdmContainer dm;
    ASSERT_EQ(dm.icGeneric.size(), 7);
    const QStringList names = {"QBK\\0", "QBK\\1",        "QBK\\2",       "QBK\\3",
                               "QBK\\4", "0-imCritFileX", "1-imCritFileX"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(dm.icGeneric[i].Name, names[i]);
        EXPECT_EQ(dm.icGeneric[i].Image.size(), i < 5 ? QSize(615, 100) : QSize(380, 150));
        EXPECT_EQ(dm.icGeneric[i].Image.format(), QImage::Format_ARGB32_Premultiplied);
    }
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
    qint64 area = 0;
    for (const TImageList *list : dm.Lists())
        for (const QImage &image : list->Images) area += qint64(image.width()) * image.height();
    EXPECT_GT(qint64(sheet.width()) * sheet.height(), area);
    const QByteArray folder = qgetenv("QB_SCREENSHOT_DIR"); // for a look at the pictures
    if (!folder.isEmpty())
        sheet.save(QString::fromLocal8Bit(folder) + QStringLiteral("/ImageLists.png"));
}
