// The sub-folders dialog: the offered boxes, the preview as boxes, mode, prefix and delimiter
// change, reordering through the record, a wrong destination kept open with a message, and the
// lines handed back on OK; a picture for the screenshot folder.
#include "../scan/ScanTestEnv.h"
#include "ResultTestTexts.h"
#include "RecordedAnswers.h"

#include "results/Cm2SubFoldersForm.h"
#include "results/FileCommands.h"
#include "scan/ScanGroupItems.h"
#include "support/Shots.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace cm2subfoldersguitest {

using Recorder = qbtest::RecordedAnswers;

TEST(Cm2SubFoldersGui, PreviewReorderAndLines) {
    resultstest::EnglishTexts english;
    qbtest::TempDir dest;
    scantest::TestScan scan({}, 1);
    std::vector<nsScan::TGroupItems *> groups;
    for (int i = 0; i < 2; ++i) {
        nsScan::TGroupItems *g = scan.pool.AddGroup(nullptr, nullptr, 0);
        TScanItem *item = scan.Add("/p", QString("img%1.jpg").arg(i), 10);
        item->EditMedia().Width = 4000;
        item->EditMedia().Height = 3000;
        g->AddItem(item);
        groups.push_back(g);
    }
    TScanCriteria criteria = scantest::TestScan::Criteria({});
    criteria.iSameDay = 0;
    criteria.Image.SameDimension.bOn = true;
    QString destination = dest.path();
    QStringList lines;
    Recorder questions;
    TfCM2SubFolders dialog(nullptr, true, destination, lines, criteria, groups, false, &questions);
    dialog.show();
    ASSERT_EQ(dialog.Boxes.size(), 3u); // Group Id, Day, Dimensions
    EXPECT_TRUE(dialog.Boxes[0]->isChecked());
    EXPECT_TRUE(dialog.rbNSubFoldersMode->isEnabled());
    dialog.lePrefix->setText("Trip_");
    dialog.leDelimiter->setText("a/");
    EXPECT_EQ(dialog.leDelimiter->text(), "a");
    dialog.leDelimiter->setText("-");
    dialog.Boxes[2]->setChecked(true);
    EXPECT_EQ(dialog.lDestSubFolders->text(), "Trip_<Group Id>-<Dimensions>");
    // Dimensions moves up past the unticked Day and swaps with Group Id.
    dialog.MoveBox(2, true);
    EXPECT_EQ(dialog.lDestSubFolders->text(), "Trip_<Dimensions>-<Group Id>");
    EXPECT_EQ(dialog.Boxes[1]->text(), "Day");
    qbtest::SaveShot(&dialog, "CM2SubFolders", "default");
    dialog.rbNSubFoldersMode->setChecked(true);
    EXPECT_EQ(dialog.lDestSubFolders->text(), "<Dimensions>/<Group Id>");
    EXPECT_FALSE(dialog.lePrefix->isEnabled());
    dialog.rb1SubFolderMode->setChecked(true);
    for (QCheckBox *b : dialog.Boxes) b->setChecked(false);
    EXPECT_FALSE(dialog.bOk->isEnabled());
    dialog.Boxes[0]->setChecked(true);
    dialog.Boxes[2]->setChecked(true);

    dialog.leParentPath->setText(dest.file("missing"));
    dialog.bOk->click();
    EXPECT_EQ(questions.asked, QStringList{GetLangString(10870)});
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(destination, dest.path());
    EXPECT_TRUE(dialog.isVisible());
    dialog.leParentPath->setText(dest.path());
    dialog.bOk->click();
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(lines, (QStringList{"Trip_4000x3000-000001", "Trip_4000x3000-000002"}));
}

} // namespace cm2subfoldersguitest
