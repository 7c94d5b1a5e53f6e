// The figures of a result tab agree with each other, in the real main window after a scan
// started from its page: the summary's duplicated volume follows every change of a group's first
// file (an order chosen with a key, "Define as master file" from the menu), and the delete
// question gives the marked files the size the status line gives them, naming apart the space a
// link really frees. Files go only to the Trash of the test's own home.
#include "results/RecordedAnswers.h"
#include "support/NoisePictures.h"
#include "support/ScannedTab.h"

#include "results/GridMenu.h"
#include "results/ResultSummary.h"
#include "results/ResultSummaryPanel.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "startup/Lang.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace qbtest;

namespace figuresagree {

QString Shown(QWidget *root, const char *name) {
    auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("(no %1)").arg(name);
}

// What the summary should say the duplicates weigh: every file of every shown group but the
// group's first, by the files' sizes on the disk.
QString DuplicatesOnDisk(TScanDrawGrid *grid) {
    uint64_t bytes = 0;
    for (int r = 1; r < grid->RowCount(); ++r)
        for (int c = 2; c < grid->ColCount(); ++c)
            if (TScanItem *item = grid->GetItemAt(c, r)) bytes += uint64_t(QFileInfo(item->FullPath()).size());
    return SummaryVolumeText(bytes);
}

// Two pictures, each with a half-size copy that comes first (its folder sorts first): the
// summary counts the large copies as the duplicates; Ctrl+Q puts the large ones first and the
// summary counts the small ones; "Define as master file" on one small copy counts its large one
// again.
TEST(FiguresAgreeGui, TheSummaryFollowsTheFirstFileOfEveryGroup) {
    ScannedTab t;
    for (int g = 0; g < 2; ++g) {
        const QImage picture = qbtest::NoiseBlocks(g + 1);
        QDir().mkpath(t.File("a"));
        QDir().mkpath(t.File("b"));
        ASSERT_TRUE(picture.scaled(160, 120).save(t.File(QStringLiteral("a/small%1.png").arg(g))));
        ASSERT_TRUE(picture.save(t.File(QStringLiteral("b/large%1.png").arg(g))));
    }
    ASSERT_TRUE(t.Scan(1)) << t.refusals.join('\n').toStdString();
    ASSERT_EQ(t.grid->VisibleGroups.size(), 2u);
    QWidget *panel = t.tab->pLeft;
    auto firstNames = [&] {
        QStringList names;
        for (int r = 1; r < t.grid->RowCount(); ++r) names << t.grid->GetItemAt(1, r)->NameText();
        names.sort();
        return names;
    };
    ASSERT_EQ(firstNames(), QStringList({"small0.png", "small1.png"}));
    EXPECT_EQ(Shown(panel, "lVolumeFilesDuplValue"), DuplicatesOnDisk(t.grid));

    UserKey(t.grid, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(PumpUntil([&] { return firstNames() == QStringList({"large0.png", "large1.png"}); }));
    EXPECT_EQ(Shown(panel, "lVolumeFilesDuplValue"), DuplicatesOnDisk(t.grid));

    const QString small = t.File("a/small0.png");
    const QPoint cell = [&] {
        for (int r = 1; r < t.grid->RowCount(); ++r)
            for (int c = 1; c < t.grid->ColCount(); ++c)
                if (TScanItem *item = t.grid->GetItemAt(c, r); item && item->FullPath() == small)
                    return t.grid->CalcCellRect(c, r).center();
        return QPoint(-1, -1);
    }();
    ASSERT_GE(cell.x(), 0);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, cell, t.grid->viewport()->mapToGlobal(cell));
    QApplication::sendEvent(t.grid->viewport(), &menuEvent);
    auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(popup && popup->isVisible());
    QAction *master = GridMenuOf(t.grid)->Item("miDefineAsMaster");
    ASSERT_TRUE(master && master->isVisible() && master->isEnabled());
    popup->hide();
    master->trigger();
    ASSERT_EQ(firstNames(), QStringList({"large1.png", "small0.png"}));
    EXPECT_EQ(Shown(panel, "lVolumeFilesDuplValue"), DuplicatesOnDisk(t.grid));
}

// A copy and a link to another copy outside the scan; a click marks the link. The status line
// and the delete question give it the size of the file it opens; the question names apart what
// the Trash really gets, the link's own bytes, which is what the summary then says was freed.
TEST(FiguresAgreeGui, TheDeleteQuestionGivesTheSizeTheStatusLineGivesAndNamesWhatALinkFrees) {
    ScannedTab t;
    constexpr qint64 kSize = 30000;
    ASSERT_TRUE(t.Write("a-copy.dat", QByteArray(kSize, 'l')));
    const QString target = t.box.file("outside/other-copy.dat");
    WriteFile(target, QByteArray(kSize, 'l'));
    const QString link = t.File("z-link.dat");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    // A link's own bytes are the path it holds.
    const qint64 linkBytes = QFile::encodeName(target).size();
    ASSERT_TRUE(t.Scan(0)) << t.refusals.join('\n').toStdString();
    ASSERT_EQ(t.grid->VisibleGroups.size(), 1u);
    RecordedAnswers answers;
    GridMenuOf(t.grid)->Commands().Questions = &answers;

    const std::pair<int, int> cell = [&] {
        for (int c = 1; c < t.grid->ColCount(); ++c)
            if (TScanItem *item = t.grid->GetItemAt(c, 1); item && item->FullPath() == link)
                return std::pair<int, int>(c, 1);
        return std::pair<int, int>(-1, -1);
    }();
    ASSERT_GT(cell.first, 0);
    UserClick(t.grid->viewport(), t.grid->CalcCellRect(cell.first, cell.second).center());
    ASSERT_EQ(t.grid->MarkedItems().size(), 1u);
    ASSERT_EQ(t.grid->MarkedItems()[0]->FullPath(), link);
    const QString status = Shown(&t.W(), "sbStatusPanel0");
    EXPECT_EQ(status, SelectionStatusText(1, kSize));

    UserKey(t.grid, Qt::Key_Delete);
    ASSERT_TRUE(PumpUntil([&] { return !GridMenuOf(t.grid)->Commands().JobRunning(); }));
    ASSERT_FALSE(answers.asked.isEmpty());
    EXPECT_EQ(answers.asked[0], GetLangString(11280) + "\r\n\r\n" +
                                    GetLangStringArgs(11302, "1", SummaryVolumeText(kSize)) +
                                    "\r\n" + GetLangStringArg(19740, SummaryVolumeText(linkBytes)));
    EXPECT_FALSE(QFileInfo(link).isSymLink() || QFileInfo::exists(link));
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_TRUE(QFileInfo::exists(t.File("a-copy.dat")));
    EXPECT_EQ(Shown(t.tab->pLeft, "lVolumeRecovValue"), SummaryVolumeText(linkBytes));
}

} // namespace figuresagree
