// The result grid's forms in the real main window after a scan started from its page, reached
// from the grid's context menu as a user reaches them: the selection form with its two folder
// pickers, and the copy into separate folders with its dialog and the copy job behind it. Files
// are copied only into the test's own folder.
#include "MainWindowScan.h"
#include "results/RecordedAnswers.h"

#include "platform/FileSystem.h"
#include "platform/Thread.h"
#include "results/Cm2SubFoldersForm.h"
#include "results/GridMenu.h"
#include "results/SelectItemsForm.h"
#include "scan/ScanGroupItems.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

using qbtest::MainWindowScan;

namespace {

class GridFormsGui : public MainWindowScan {
protected:
    // Two groups: x.bin in a and b, y.bin in b and c.
    void SetUp() override {
        if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
        for (const char *name : {"a/x.bin", "b/x.bin"})
            qbtest::WriteFile(tree + '/' + name, "xxxx");
        for (const char *name : {"b/y.bin", "c/y.bin"})
            qbtest::WriteFile(tree + '/' + name, "yyyyyy");
        grid = ScanTree();
        ASSERT_TRUE(grid) << refusals.join('\n').toStdString();
        ASSERT_EQ(grid->GroupCount(), 2);
        menu = GridMenuOf(grid);
        ASSERT_TRUE(menu);
    }
    // The grid's context menu opened over the file's cell with the mouse, and the entry chosen.
    QPoint CellOf(const QString &path) { return CellOfPath(*grid, path); }
    void Choose(const QString &path, const char *entry) { ChooseInMenu(*grid, path, entry); }
    std::vector<QString> Marked() { return MarkedPaths(*grid); }

    TScanDrawGrid *grid = nullptr;
    TGridMenu *menu = nullptr;
};

TfSelectItems *SelectionForm() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<TfSelectItems *>(w); f && f->isVisible()) return f;
    return nullptr;
}

} // namespace

namespace {

// Each "..." button opens the picker on its edit's folder and puts the picked folder there; a
// cancelled pick leaves the edit as it was. The picked folders then select.
TEST_F(GridFormsGui, TheSelectionFormPicksItsFolders) {
    QStringList startedOn;
    QString answer;
    menu->PickFolderFrom = [&](const QString &start) {
        startedOn << start;
        return answer;
    };
    Choose(tree + "/a/x.bin", "miSelectDuplicates");
    TfSelectItems *form = SelectionForm();
    ASSERT_TRUE(form);
    form->tsSelectFilename->setChecked(false);
    form->tsSelectInDir->setChecked(true);
    ASSERT_TRUE(form->bSelectDir->isVisible() && form->bSelectDir->isEnabled());
    EXPECT_EQ(form->bSelectDir->text(), "...");
    EXPECT_EQ(form->ePath->text(), tree + "/a"); // the clicked file's folder

    answer = tree + "/b";
    form->bSelectDir->click();
    EXPECT_EQ(form->ePath->text(), tree + "/b");
    answer.clear();
    form->bSelectDir->click();
    EXPECT_EQ(form->ePath->text(), tree + "/b");
    EXPECT_EQ(startedOn, (QStringList{tree + "/a", tree + "/b"}));
    form->bSelect->click();
    EXPECT_EQ(Marked(), (std::vector<QString>{tree + "/b/x.bin", tree + "/b/y.bin"}));

    // The second folder: files of b that have a copy in c.
    answer = tree + "/c";
    ASSERT_TRUE(form->bHavingDuplicateInDir->isEnabled());
    form->bHavingDuplicateInDir->click();
    EXPECT_EQ(form->leHavingDuplicateInDir->text(), tree + "/c");
    form->bSelect->click();
    EXPECT_EQ(Marked(), (std::vector<QString>{tree + "/b/y.bin"}));

    // Without the folder rule both buttons rest.
    form->tsSelectInDir->setChecked(false);
    EXPECT_FALSE(form->bSelectDir->isEnabled());
    EXPECT_FALSE(form->bHavingDuplicateInDir->isEnabled());
    form->close();
}

// Copy > Into separate folders on a marked file: the dialog opens over the grid, and its OK
// copies the file into a sub-folder of the chosen destination; the source stays.
TEST_F(GridFormsGui, CopyIntoSeparateFoldersOpensFromTheGridAndCopies) {
    qbtest::RecordedAnswers answers;
    menu->Commands().Questions = &answers;
    const QString dest = box.file("dest");
    ASSERT_TRUE(QDir().mkpath(dest));
    Click(grid->viewport(), CellOf(tree + "/b/x.bin"));
    ASSERT_EQ(Marked(), std::vector<QString>{tree + "/b/x.bin"});

    bool seen = false;
    int signRoom = -1;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TfCM2SubFolders *>(QApplication::activeModalWidget());
        if (!dialog) return;
        seen = true;
        // The folder button shows its whole sign inside the theme's padding.
        QStyleOptionButton button;
        button.initFrom(dialog->bPath);
        button.text = dialog->bPath->text();
        signRoom = dialog->bPath->style()
                       ->subElementRect(QStyle::SE_PushButtonContents, &button, dialog->bPath)
                       .width() -
                   dialog->bPath->fontMetrics().horizontalAdvance(button.text);
        ASSERT_FALSE(dialog->Boxes.empty());
        dialog->Boxes[0]->setChecked(true);
        dialog->leParentPath->setText(dest);
        dialog->bOk->click();
    });
    Choose(tree + "/b/x.bin", "miCopyToSeparateFolders");
    ASSERT_TRUE(seen) << "the dialog did not open";
    EXPECT_GE(signRoom, 0) << "the folder button cuts its sign";
    QString copied;
    ASSERT_TRUE(qbtest::PumpUntil([&] {
        platform::CheckSynchronize();
        QDirIterator it(dest, {"x.bin"}, QDir::Files, QDirIterator::Subdirectories);
        if (it.hasNext()) copied = it.next();
        return !copied.isEmpty() && !menu->Commands().Busy();
    }));
    EXPECT_NE(QFileInfo(copied).path(), dest) << "a sub-folder of the destination";
    EXPECT_EQ(qbtest::ReadFile(copied), "xxxx");
    EXPECT_EQ(qbtest::ReadFile(tree + "/b/x.bin"), "xxxx");
    EXPECT_EQ(qbtest::ReadFile(tree + "/a/x.bin"), "xxxx");
}

} // namespace
