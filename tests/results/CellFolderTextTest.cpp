// The folder line of a result cell: where a folder parts from the others of its group, and what
// of it stays in sight at a given width (widths taken from the texts themselves, so that the
// cases hold in any font).
#include "results/CellFolderText.h"

#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

namespace {

TEST(CellFolderText, AFolderPartsFromEachOtherOneAtTheirFirstDifferentComponent) {
    const struct {
        QString folder;
        std::vector<QString> others;
        int first, last;
    } cases[] = {
        {"/h/u/Backup/Pictures 2024", {"/h/u/Pictures/Camera"}, 3, 3},
        {"/h/p/pygments-old/lexers", {"/h/p/pygments/lexers"}, 3, 3},
        // A name that starts like another is no shared component.
        {"/h/u/abc", {"/h/u/ab"}, 3, 3},
        // A phone export below Pictures parts from the backup at Pictures, from the camera's
        // folder beside it only at "Phone export".
        {"/h/Pictures/Phone export/DCIM/Camera", {"/h/Backup/Pictures 2024", "/h/Pictures/Camera"}, 2, 3},
        {"/h/Pictures/Camera", {"/h/Backup/Pictures 2024", "/h/Pictures/Phone export/DCIM/Camera"}, 2, 3},
        // A folder holding the other's, or the same folder, parts at its own last component.
        {"/h/u/Pictures", {"/h/u/Pictures/Old"}, 3, 3},
        {"/h/u/Pictures/Old", {"/h/u/Pictures"}, 4, 4},
        {"/h/u/Camera", {"/h/u/Camera"}, 3, 3},
        {"/x/a", {"/y/a"}, 1, 1},
        {"/h/u/Camera", {}, 3, 3},
        {"/", {"/a"}, 1, 1},
    };
    for (const auto &c : cases) {
        const std::vector<QStringView> others(c.others.begin(), c.others.end());
        const TPartingRange r = PartingRange(c.folder, others);
        EXPECT_EQ(r.First, c.first) << c.folder.toStdString();
        EXPECT_EQ(r.Last, c.last) << c.folder.toStdString();
    }
}

TEST(CellFolderText, TheFoldersWhereCopiesPartAndTheLastOneStayInSight) {
    const QFontMetrics fm(QApplication::font());
    const QString cut(QChar(0x2026));
    const QString backup = "/home/user/Backup/Pictures 2024";
    const QString old = "/home/user/p/pygments-old/pygments/lexers";
    const QString phone = "/home/user/Pictures/Phone export/DCIM/Camera";
    // Each given just the room of the text it should come to.
    const struct {
        QString folder;
        TPartingRange parting;
        QString shown;
    } exact[] = {
        {backup, {3, 3}, backup},
        {backup, {3, 3}, cut + "/Backup/Pictures 2024"},
        {old, {3, 3}, cut + "/p/pygments-old/pygments/lexers"},
        {old, {4, 4}, cut + "/pygments-old/" + cut + "/lexers"},
        {"/x/longname/b", {1, 1}, "/x/" + cut + "/b"},
        {phone, {3, 4}, cut + "/Pictures/Phone export/DCIM/Camera"},
        {phone, {3, 5}, cut + "/Pictures/" + cut + "/DCIM/Camera"},
        {phone, {3, 4}, cut + "/Phone export/DCIM/Camera"},
        {phone, {3, 4}, cut + "/Phone export/" + cut + "/Camera"},
    };
    for (const auto &c : exact)
        EXPECT_EQ(FittedFolderText(fm, c.folder, c.parting, fm.horizontalAdvance(c.shown)),
                  c.shown);

    // Narrower still: the parting folder stays whole, the rest is cut at its front.
    const int room = fm.horizontalAdvance(cut + "/pygments-old/" + cut + "ers") + 2;
    const QString tight = FittedFolderText(fm, old, {4, 4}, room);
    EXPECT_TRUE(tight.startsWith(cut + "/pygments-old/")) << tight.toStdString();
    EXPECT_TRUE(tight.endsWith("ers")) << tight.toStdString();
    EXPECT_LE(fm.horizontalAdvance(tight), room);
    // A parting folder wider than the cell is cut in its middle and still fits.
    const QString wide = "/h/" + QString(80, u'w') + "/x";
    const QString cutWide = FittedFolderText(fm, wide, {2, 2}, 60);
    EXPECT_TRUE(cutWide.contains(cut)) << cutWide.toStdString();
    EXPECT_LE(fm.horizontalAdvance(cutWide), 60);
}

} // namespace
