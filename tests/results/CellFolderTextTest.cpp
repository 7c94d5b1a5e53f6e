// The folder line of a result cell: where the folders of a group part, and what of a folder
// stays in sight at a given width (widths taken from the texts themselves, so that the cases
// hold in any font).
#include "results/CellFolderText.h"

#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

namespace {

TEST(CellFolderText, TheFoldersOfAGroupPartAtTheirFirstDifferentComponent) {
    const struct {
        std::vector<QString> folders;
        int parting;
    } cases[] = {
        {{"/h/u/Backup/Pictures 2024", "/h/u/Pictures/Camera"}, 3},
        {{"/h/p/pygments/lexers", "/h/p/pygments-old/lexers"}, 3},
        // A name that starts like another is no shared component.
        {{"/h/u/ab", "/h/u/abc"}, 3},
        // A folder holding the other's: the shared one stays to be shown.
        {{"/h/u/Pictures", "/h/u/Pictures/Old"}, 3},
        {{"/h/u/Camera", "/h/u/Camera", "/h/u/Camera"}, 3},
        {{"/x/a", "/y/a"}, 1},
        {{"/a"}, 1},
        {{"/"}, 1},
    };
    for (const auto &c : cases) {
        std::vector<QStringView> views(c.folders.begin(), c.folders.end());
        EXPECT_EQ(PartingComponent(views), c.parting) << c.folders.front().toStdString();
    }
}

TEST(CellFolderText, TheFolderWhereCopiesPartAndTheLastOneStayInSight) {
    const QFontMetrics fm(QApplication::font());
    const QString cut(QChar(0x2026));
    const QString backup = "/home/user/Backup/Pictures 2024";
    const QString old = "/home/user/p/pygments-old/pygments/lexers";
    // Each given just the room of the text it should come to.
    const struct {
        QString folder;
        int parting;
        QString shown;
    } exact[] = {
        {backup, 3, backup},
        {backup, 3, cut + "/Backup/Pictures 2024"},
        {old, 3, cut + "/p/pygments-old/pygments/lexers"},
        {old, 4, cut + "/pygments-old/" + cut + "/lexers"},
        {"/x/longname/b", 1, "/x/" + cut + "/b"},
    };
    for (const auto &c : exact)
        EXPECT_EQ(FittedFolderText(fm, c.folder, c.parting, fm.horizontalAdvance(c.shown)),
                  c.shown);

    // Narrower still: the parting folder stays whole, the rest is cut at its front.
    const int room = fm.horizontalAdvance(cut + "/pygments-old/" + cut + "ers") + 2;
    const QString tight = FittedFolderText(fm, old, 4, room);
    EXPECT_TRUE(tight.startsWith(cut + "/pygments-old/")) << tight.toStdString();
    EXPECT_TRUE(tight.endsWith("ers")) << tight.toStdString();
    EXPECT_LE(fm.horizontalAdvance(tight), room);
    // A parting folder wider than the cell is cut in its middle and still fits.
    const QString wide = "/h/" + QString(80, u'w') + "/x";
    const QString cutWide = FittedFolderText(fm, wide, 2, 60);
    EXPECT_TRUE(cutWide.contains(cut)) << cutWide.toStdString();
    EXPECT_LE(fm.horizontalAdvance(cutWide), 60);
}

} // namespace
