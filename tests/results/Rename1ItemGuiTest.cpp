// The rename-one dialog: the name part selected, Enter renames, Esc does not close, a failure
// is reported with its code; a picture of the dialog for the screenshot folder.
#include "ResultTestTexts.h"
#include "RecordedAnswers.h"
#include "JobTestEnv.h"

#include "results/Rename1Item.h"
#include "results/RenameOne.h"
#include "support/Shots.h"

#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QTimer>

namespace rename1itemguitest {

using Recorder = qbtest::RecordedAnswers;


// The same item is renamed three times through the dialog: first to a free name, then onto the
// name of an existing file, then the dialog is cancelled.
TEST(Rename1ItemGui, RenamesWithTheNamePartSelected) {
    resultstest::EnglishTexts english;
    qbtest::Sandbox box;
    const QString w = box.work();
    jobtest::Groups g(true);
    jobtest::Put(w + "/photo.jpg", "photo");
    jobtest::Put(w + "/taken.jpg", "other");
    TScanItem *item = g.Item(w + "/photo.jpg");
    Recorder seam;
    {
        // Each dialog lives in its own block, so it is destroyed before the checks on the item and
        // the files that follow it.
        TfRename1Item dialog(nullptr, item, &seam);
        dialog.show();
        EXPECT_EQ(dialog.eFilename->selectedText(), "photo");
        EXPECT_EQ(dialog.windowTitle(), "Rename a duplicate");
        qbtest::SaveShot(&dialog, "Rename1Item", "default");
        // Escape is sent straight to the dialog, and the dialog must still be visible afterwards.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &esc);
        EXPECT_TRUE(dialog.isVisible());
        dialog.eFilename->setText("beach.jpg");
        dialog.bRename->click();
        EXPECT_EQ(dialog.result(), 1);
    }
    EXPECT_EQ(item->NameText(), "beach.jpg");
    EXPECT_EQ(jobtest::Content(w + "/beach.jpg"), QByteArray("photo"));
    EXPECT_TRUE(seam.asked.isEmpty());
    {
        TfRename1Item dialog(nullptr, item, &seam);
        dialog.show();
        dialog.eFilename->setText("taken.jpg");
        dialog.bRename->click();
        // The failed rename still ends the dialog with result 1; the failure shows only as the one
        // question recorded by the seam.
        EXPECT_EQ(dialog.result(), 1);
    }
    // The existing file keeps its own content, so the failed rename did not replace it.
    EXPECT_EQ(jobtest::Content(w + "/taken.jpg"), QByteArray("other"));
    ASSERT_EQ(seam.asked.size(), 1);
    // The message must be exactly the failure text built from code 183.
    EXPECT_EQ(seam.asked[0], RenameFailureText(183));
    {
        TfRename1Item dialog(nullptr, item, &seam);
        dialog.show();
        dialog.bCancel->click();
        // Cancel ends with result 2, and nothing more is asked.
        EXPECT_EQ(dialog.result(), 2);
    }
}

} // namespace rename1itemguitest
