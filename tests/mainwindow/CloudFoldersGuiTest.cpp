/*
 * Builds the cloud-folder editor inside a scroll area and loads its 13 rows, with defaults in all
 * but the last. It checks where the rows are laid out, then edits one row and clears another.
 * Places(false) is expected to return only the row whose path exists. A second editor loading
 * after SaveCloudFolders must see the edits, and ClearCloudFolderRows must leave no rows.
 */
#include "mainwindow/CloudFolders.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QLineEdit>
#include <QScrollArea>

#include <gtest/gtest.h>

TEST(CloudFoldersGui, RowsDefaultsSavingAndNodes) {
    QScrollArea sbClouds;
    sbClouds.setObjectName("sbClouds");
    TCloudFolders editor;
    editor.InitCloudFolders(&sbClouds, 16, 16, 1.0);
    editor.LoadCloudFolders();
    editor.LoadCloudFolders(); // once only
    // After two loads there are still 13 rows, so the second call appended nothing.
    ASSERT_EQ(editor.Rows().size(), 13u);
    EXPECT_EQ(editor.Rows()[0].Name->text(), "OneDrive");
    EXPECT_EQ(editor.Rows()[0].Path->text(), "/home/<UserAccount>/OneDrive");
    EXPECT_TRUE(editor.Rows()[12].Name->text().isEmpty());
    EXPECT_EQ(editor.Rows()[0].Name->y(), 28);
    // At scale 1.0 the rows are 35 pixels apart (63 - 28).
    EXPECT_EQ(editor.Rows()[1].Name->y(), 63);
    EXPECT_EQ(editor.Rows()[0].Name->x(), 36);
    // The path box starts 120 pixels to the right of the name box (156 - 36).
    EXPECT_EQ(editor.Rows()[0].Path->x(), 156);
    EXPECT_EQ(editor.Rows()[0].Path->width(), 290);

    // The user's own row points at an existing folder: it becomes a node.
    qbtest::TempDir mine;
    editor.Rows()[12].Name->setText("Mine");
    editor.Rows()[12].Path->setText(mine.path());
    editor.Rows()[3].Name->clear();
    editor.Rows()[3].Path->clear();
    // Exactly one place is expected, the user's row pointing at the temporary folder.
    const std::vector<TPlace> places = editor.Places(false);
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].Kind, 32);
    editor.SaveCloudFolders();

    // After a restart the emptied row stays empty and the user's row is back.
    TCloudFolders again;
    QScrollArea other;
    again.InitCloudFolders(&other, 16, 16, 1.0);
    again.LoadCloudFolders();
    EXPECT_TRUE(again.Rows()[3].Name->text().isEmpty());
    EXPECT_TRUE(again.Rows()[3].Path->text().isEmpty());
    EXPECT_EQ(again.Rows()[12].Name->text(), "Mine");
    // Row 4 still has its default, so clearing row 3 did not shift the rows after it.
    EXPECT_EQ(again.Rows()[4].Name->text(), "MEGA");
    again.ClearCloudFolderRows();
    EXPECT_TRUE(again.Rows().empty());
}
