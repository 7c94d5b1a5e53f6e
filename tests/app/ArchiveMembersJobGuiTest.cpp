// Members inside an archive among the marked files of the real main window: a scan with
// "Search in archive files" ticked on the Parameters page groups a zip's member with its loose
// copies, Ctrl+J and Ctrl+(keypad +) order them by path, Ctrl+W marks every copy but the first
// (the member too) and Delete sends the marks to
// the Trash. The question counts only the loose files and says how many members stay; the job
// leaves the member in its zip without calling it a fault. The Trash is the test's own home's.
#include "mainwindow/MainWindowHarness.h"

#include "platform/Process.h"
#include "results/FileCommands.h"
#include "results/GridMenu.h"
#include "results/ResultSummary.h"
#include "results/ScanDrawGrid.h"
#include "scan/ScanItem.h"
#include "sources/ZipArchiveAccess.h"
#include "startup/Lang.h"
#include "support/ScannedTab.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace qbtest;

namespace {

class AnswerYes : public IQuestionSeam {
public:
    int Ask(const TQuestion &q) override {
        asked << q.Text;
        return kAnswerYes;
    }
    QStringList asked;
};

// Two loose copies of a photo in tree/a and tree/b and a third inside a zip the real 7zz makes
// under tree/ with the given name; returns the zip's bytes. The copy the zip is made from stays
// in src/, outside the scan: no job may touch it.
QByteArray WritePhotoCopiesAndZip(ScannedTab &t, const QByteArray &photo, const QString &zipName) {
    WriteFile(t.box.file("tree/a/photo.jpg"), photo);
    WriteFile(t.box.file("tree/b/photo.jpg"), photo);
    WriteFile(t.box.file("src/photo.jpg"), photo);
    platform::ProcessOptions zip;
    zip.program = QStringLiteral("7zz");
    zip.args = QStringList{"a", "-bd", "-tzip", "--", t.box.file("tree/" + zipName), "photo.jpg"};
    zip.workingDir = t.box.file("src");
    EXPECT_TRUE(platform::RunProcess(zip).Succeeded());
    return ReadFile(t.box.file("tree/" + zipName));
}

TEST(ArchiveMembersJobGui, MarkedMembersStayInTheirZipAndAreNoFaultOfTheTrashJob) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    ScannedTab t(QStringLiteral("QBK Blue"), [](MainWindowHarness &) { InstallZipArchiveAccess(); });
    const QByteArray photo = "a photo " + QByteArray(40000, 'p');
    const QByteArray zipBytes = WritePhotoCopiesAndZip(t, photo, QStringLiteral("z.zip"));
    ASSERT_FALSE(zipBytes.isEmpty());
    t.W().Ctl<QAbstractButton>("cbScanArchives")->setChecked(true);
    ASSERT_TRUE(t.Scan(0)) << t.refusals.join('\n').toStdString();
    TScanDrawGrid *grid = t.grid;
    TGridMenu *menu = GridMenuOf(grid);
    ASSERT_NE(menu, nullptr);
    AnswerYes answers;
    menu->Commands().Questions = &answers;
    // The copies in path order, ascending: the zip's member last.
    UserKey(grid, Qt::Key_J, Qt::ControlModifier);
    UserKey(grid, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    UserKey(grid, Qt::Key_W, Qt::ControlModifier); // every copy but the first
    int members = 0;
    for (TScanItem *item : grid->MarkedItems()) members += item->Archive() ? 1 : 0;
    ASSERT_EQ(grid->MarkedItems().size(), 2u) << "b/photo.jpg and the member of z.zip";
    ASSERT_EQ(members, 1);
    UserKey(grid, Qt::Key_Delete);
    ASSERT_TRUE(PumpUntil([&] { return !menu->Commands().JobRunning(); }));
    ASSERT_FALSE(answers.asked.isEmpty());
    const QString question = answers.asked.front();
    EXPECT_TRUE(question.contains(GetLangStringArgs(11302, "1", SummaryVolumeText(photo.size()))))
        << question.toStdString();
    EXPECT_TRUE(question.contains(GetLangStringArg(19724, "1"))) << question.toStdString();
    // No fault: the loose copy went, the member stayed where it was.
    for (const QString &text : answers.asked)
        EXPECT_FALSE(text.contains(GetLangString(11496))) << text.toStdString();
    EXPECT_FALSE(QFile::exists(t.box.file("tree/b/photo.jpg")));
    EXPECT_EQ(ReadFile(t.box.file("tree/a/photo.jpg")), photo);
    EXPECT_EQ(ReadFile(t.box.file("tree/z.zip")), zipBytes);
    EXPECT_EQ(ReadFile(t.box.file("src/photo.jpg")), photo);
    for (int r = 0; r < grid->RowCount(); ++r)
        for (int c = 1; c < grid->ColCount(); ++c) {
            TScanItem *item = grid->GetItemAt(c, r);
            if (item && item->Archive()) {
                EXPECT_NE(item->Link ? item->Link->State : 0, 1) << "the member shows a fault";
            }
        }
}

// With no order chosen, a group's loose files come before its members inside archives, even a
// member whose archive's name sorts first: column 1 is a copy that can keep the content, so
// Ctrl+W and Delete send every other loose copy to the Trash and leave nothing in place.
TEST(ArchiveMembersJobGui, AMemberIsNeverTheFirstCopyOfItsGroupBeforeAnOrderIsChosen) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    ScannedTab t(QStringLiteral("QBK Blue"), [](MainWindowHarness &) { InstallZipArchiveAccess(); });
    const QByteArray photo = "a photo " + QByteArray(40000, 'q');
    ASSERT_FALSE(WritePhotoCopiesAndZip(t, photo, QStringLiteral("0 old photos.zip")).isEmpty());
    t.W().Ctl<QAbstractButton>("cbScanArchives")->setChecked(true);
    ASSERT_TRUE(t.Scan(0)) << t.refusals.join('\n').toStdString();
    TScanDrawGrid *grid = t.grid;
    TGridMenu *menu = GridMenuOf(grid);
    ASSERT_NE(menu, nullptr);
    AnswerYes answers;
    menu->Commands().Questions = &answers;
    TScanItem *first = grid->GetItemAt(1, 1); // row 0 is the header
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->FullPath().toStdString(), t.box.file("tree/a/photo.jpg").toStdString());
    UserKey(grid, Qt::Key_W, Qt::ControlModifier);
    UserKey(grid, Qt::Key_Delete);
    ASSERT_TRUE(PumpUntil([&] { return !menu->Commands().JobRunning(); }));
    for (const QString &text : answers.asked)
        EXPECT_FALSE(text.contains(GetLangString(11496))) << text.toStdString();
    EXPECT_EQ(ReadFile(t.box.file("tree/a/photo.jpg")), photo);
    EXPECT_FALSE(QFile::exists(t.box.file("tree/b/photo.jpg")));
    EXPECT_EQ(ReadFile(t.box.file("src/photo.jpg")), photo);
    for (int r = 0; r < grid->RowCount(); ++r)
        for (int c = 1; c < grid->ColCount(); ++c)
            if (TScanItem *item = grid->GetItemAt(c, r)) {
                EXPECT_NE(item->Link ? item->Link->State : 0, 1) << item->FullPath().toStdString();
            }
}

} // namespace
