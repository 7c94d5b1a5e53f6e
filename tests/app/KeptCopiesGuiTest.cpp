// Which copy a user keeps, in the real main window after a scan started from its page: a group
// lists its copies as a file manager lists files (folder by folder, then by name); each cell
// shows the folder where its group's copies part, however long the shared front of their paths;
// and the selection form marks every copy in a folder at once, "~" standing for the home, so
// that Delete sends exactly the copies to the Trash and every original stays. Files go only to
// the Trash of the test's own home; a copy outside the scanned folder is a sentinel.
#include "results/RecordedAnswers.h"
#include "support/ScannedTab.h"
#include "support/TextProbe.h"

#include "results/GridMenu.h"
#include "results/SelectItemsForm.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

using namespace qbtest;

namespace keptcopies {

void ClickCentre(QWidget *w) {
    UserClick(w, w->rect().center());
}

// The paths of a shown group's files, column by column.
QStringList RowPaths(TScanDrawGrid *grid, int row) {
    QStringList paths;
    for (int c = 1; c < grid->ColCount(); ++c)
        if (TScanItem *item = grid->GetItemAt(c, row)) paths << item->FullPath();
    return paths;
}

// Eight copies of one file: the group lists them folder by folder ("backup" before "Camera"
// whatever the case, a folder's files before its sub-folder's, "photo 2" before "photo 10",
// "x" before "x-old"), a folder's files by name with numbers as numbers.
TEST(KeptCopiesGui, AGroupListsItsCopiesAsAFileManagerDoes) {
    ScannedTab t;
    const QStringList expected = {"a/backup/IMG_1.jpg", "a/Camera/IMG_2.jpg",
                                  "a/Camera/IMG_10.jpg", "a/Camera/sub/IMG_1.jpg",
                                  "a/photo 2/IMG_1.jpg", "a/photo 10/IMG_1.jpg",
                                  "a/x/IMG_1.jpg",       "a/x-old/IMG_1.jpg"};
    // Written in another order than the one expected.
    for (int i = int(expected.size()) - 1; i >= 0; --i)
        ASSERT_TRUE(t.Write(expected[i], QByteArray(3000, 'e')));
    ASSERT_TRUE(t.Scan(0)) << t.refusals.join('\n').toStdString();
    ASSERT_EQ(t.grid->VisibleGroups.size(), 1u);
    QStringList want;
    for (const QString &name : expected) want << t.File(name);
    EXPECT_EQ(RowPaths(t.grid, 1).join('\n').toStdString(), want.join('\n').toStdString());
}

// The folders of two groups share a long front; each cell still shows the folder where its
// file parts from the others of its group (a phone export below Pictures from the camera's
// folder beside it too), with the end of the last one, and the status line the whole path
// under the pointer.
TEST(KeptCopiesGui, EachCellShowsTheFolderWhereItsGroupsCopiesPart) {
    ScannedTab t;
    const QString front = "home of somebody with a rather long name/";
    const QString camera = front + "Pictures/Camera/IMG_1044.jpg";
    const QString backup = front + "Backup/Pictures 2024/IMG_1044.jpg";
    const QString phone = front + "Pictures/Phone export/DCIM/Camera/PXL_1044.jpg";
    const QString project = front + "Projects/pygments/pygments/lexers/python.py";
    const QString old = front + "Projects/pygments-old/pygments/lexers/python.py";
    for (const QString &photo : {camera, backup, phone}) ASSERT_TRUE(t.Write(photo, QByteArray(5000, 'p')));
    ASSERT_TRUE(t.Write(project, QByteArray(4000, 's')) && t.Write(old, QByteArray(4000, 's')));
    ASSERT_TRUE(t.Scan(0)) << t.refusals.join('\n').toStdString();
    ASSERT_EQ(t.grid->VisibleGroups.size(), 2u);

    // The texts the grid paints: in each cell the file's name, then its folder line.
    TextProbe probe(t.grid->viewport()->size());
    t.grid->viewport()->render(&probe);
    const QStringList texts = probe.Texts();
    QStringList lines;
    for (qsizetype i = 0; i + 1 < texts.size(); ++i)
        if (texts[i] == "IMG_1044.jpg" || texts[i] == "PXL_1044.jpg" || texts[i] == "python.py")
            lines << texts[i + 1];
    ASSERT_EQ(lines.size(), 5) << texts.join(" | ").toStdString();
    struct Case {
        QString parting, last;
    } cases[] = {{"/Pictures/", "Camera"},
                 {"/Phone export/", "era"},
                 {"/Backup/", "2024"},
                 {"/pygments/", "ers"},
                 {"/pygments-old/", "ers"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parting.toStdString());
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const QString &line) {
                                    return line.contains(c.parting) && line.endsWith(c.last);
                                }),
                  1)
            << lines.join(" | ").toStdString();
    }
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains("qbtest")) << "the shared front gives way: " << line.toStdString();

    // The whole path in the status line under the pointer.
    auto *status = t.W().findChild<QLabel *>(QStringLiteral("sbStatusPanel1"));
    ASSERT_TRUE(status);
    for (const QString &path : {camera, backup, phone, project, old}) {
        const std::pair<int, int> cell = [&] {
            for (int r = 1; r < t.grid->RowCount(); ++r)
                for (int c = 1; c < t.grid->ColCount(); ++c)
                    if (TScanItem *item = t.grid->GetItemAt(c, r); item && item->FullPath() == t.File(path))
                        return std::pair<int, int>(c, r);
            return std::pair<int, int>(-1, -1);
        }();
        ASSERT_GT(cell.first, 0) << path.toStdString();
        UserMove(t.grid->viewport(), t.grid->CalcCellRect(cell.first, cell.second).center());
        EXPECT_EQ(status->text(), t.File(path));
    }
}

// The way to keep the originals: the copies' folders marked from the selection form (Shift+S,
// "in the folder:" with "~" for the home, "Add to current selection" for the next ones), then
// Delete and Yes. Ctrl+W alone would have kept the Backup and Downloads copies, which come
// first; this way every original stays, every copy goes, and so does nothing else.
TEST(KeptCopiesGui, TheCopiesOfAFolderAreMarkedAtOnceAndOnlyTheyGoToTheTrash) {
    ScannedTab t;
    QTemporaryDir home(QDir::homePath() + "/kept-XXXXXX");
    ASSERT_TRUE(home.isValid());
    const QString h = home.path();
    const QString tilde = "~/" + QFileInfo(h).fileName();
    struct File {
        const char *path;
        char content;
        bool kept;
    } files[] = {
        {"Pictures/Camera/IMG_1.jpg", '1', true},   {"Pictures/Camera/IMG_2.jpg", '2', true},
        {"Pictures/Camera/IMG_3.jpg", '3', true},   {"Backup/Pictures 2024/IMG_1.jpg", '1', false},
        {"Backup/Pictures 2024/IMG_2.jpg", '2', false}, {"Downloads/IMG_3 (1).jpg", '3', false},
        {"Projects/x/main.c", 'm', true},           {"Projects/x/util.c", 'u', true},
        {"Projects/x-old/main.c", 'm', false},      {"Projects/x-old/util.c", 'v', true},
    };
    for (const File &f : files) WriteFile(h + '/' + f.path, QByteArray(2048, f.content));
    const QString sentinel = t.box.file("outside/IMG_1.jpg");
    WriteFile(sentinel, QByteArray(2048, '1'));
    ASSERT_TRUE(t.Scan(0, h)) << t.refusals.join('\n').toStdString();
    ASSERT_EQ(t.grid->VisibleGroups.size(), 4u);
    TGridMenu *menu = GridMenuOf(t.grid);
    RecordedAnswers answers;
    menu->Commands().Questions = &answers;

    UserKey(t.grid, Qt::Key_S, Qt::ShiftModifier);
    auto *form = t.W().findChild<TfSelectItems *>(QStringLiteral("fSelectItems"));
    ASSERT_TRUE(form && form->isVisible());
    ClickCentre(form->tsSelectInDir);
    ASSERT_TRUE(form->tsSelectInDir->isChecked());
    bool first = true;
    for (const char *folder : {"/Backup", "/Downloads", "/Projects/x-old"}) {
        if (!first && !form->cbAddToCurrentSelection->isChecked())
            ClickCentre(form->cbAddToCurrentSelection);
        first = false;
        form->ePath->setFocus();
        UserKey(form->ePath, Qt::Key_A, Qt::ControlModifier);
        UserType(form->ePath, tilde + folder);
        ClickCentre(form->bSelect);
    }
    ClickCentre(form->bClose);
    std::vector<QString> marked;
    for (TScanItem *item : t.grid->MarkedItems()) marked.push_back(item->FullPath());
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked, (std::vector<QString>{h + "/Backup/Pictures 2024/IMG_1.jpg",
                                            h + "/Backup/Pictures 2024/IMG_2.jpg",
                                            h + "/Downloads/IMG_3 (1).jpg",
                                            h + "/Projects/x-old/main.c"}));

    t.grid->setFocus();
    UserKey(t.grid, Qt::Key_Delete);
    ASSERT_TRUE(PumpUntil([&] { return !menu->Commands().JobRunning(); }));
    for (const File &f : files)
        EXPECT_EQ(QFileInfo::exists(h + '/' + f.path), f.kept) << f.path;
    EXPECT_TRUE(QFileInfo::exists(sentinel));
}

} // namespace keptcopies
