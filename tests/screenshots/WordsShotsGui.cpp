// Pictures of the words a newcomer reads, in the real main window and both shipped themes at the
// run's scale: the folder view's summary counting duplicated folders, the delete question with
// the caption of its remembered-answer list, the tip on enlarging the display, the system disk
// of the location tree in Korean, the Russian group column with its volume's label at zoom 2,
// and the Advanced parameters page in German. Written to build/screenshots as words-*.png.
#include "support/ScannedTab.h"
#include "support/Shots.h"
#include "support/ShippedWords.h"

#include "mainwindow/FormParts.h"
#include "mainwindow/MainTips.h"
#include "results/GridMenu.h"
#include "scan/folders/DuplicateFolders.h"
#include "ui/Tip.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

const QString kWordsThemes[] = {QStringLiteral("QBK Blue"), QStringLiteral("QBK Dark")};

QString WordsTag(const QString &theme) {
    return theme == QLatin1String("QBK Dark") ? QStringLiteral("dark") : QStringLiteral("blue");
}

// Every shipped table, the window started in the one named, and the system disk as the program
// names a mount on "/".
std::function<void(qbtest::MainWindowHarness &)> InLanguage(const char *table) {
    return [table](qbtest::MainWindowHarness &m) {
        qbtest::InstallShippedTables(m, QString::fromLatin1(table));
        qbtest::SystemDiskFromTheMounts();
    };
}

TEST(WordsShotsGui, FolderViewDeleteQuestionAndTip) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    for (const QString &theme : kWordsThemes) {
        SCOPED_TRACE(theme.toStdString());
        qbtest::ScannedTab t(theme);
        t.W().resize(1200, 760);
        for (const char *folder : {"Projects/pygments", "Projects/pygments-old"}) {
            ASSERT_TRUE(t.Write(QStringLiteral("%1/lexer.py").arg(folder), "the same lexer"));
            ASSERT_TRUE(t.Write(QStringLiteral("%1/style.css").arg(folder), "the same style"));
        }
        ASSERT_TRUE(t.Scan(0)) << t.refusals.join('\n').toStdString();
        t.W().PageControl("pcMain")->setCurrentWidget(t.W().Ctl("tsScanResult"));
        // The folders only.
        t.tab->sbFilterFolders->click();
        ASSERT_TRUE(qbtest::PumpUntil(
            [&] { return t.scan->DuplicateFolders && t.scan->DuplicateFolders->GroupsHanded; }));
        t.tab->sbFilterFiles->click();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_FALSE(qbtest::SaveShot(&t.W(), "words-folder-view", WordsTag(theme)).isNull());
        t.tab->sbFilterFiles->click();
        t.tab->sbFilterFolders->click();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

        // One copy marked, Delete: the question with its list, answered No.
        qbtest::UserClick(t.grid->viewport(), t.grid->CalcCellRect(2, 1).center());
        ASSERT_EQ(t.grid->MarkedItems().size(), 1u);
        bool taken = false;
        std::function<void()> answer = [&] {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!box) return QTimer::singleShot(50, answer);
            taken = !qbtest::SaveShot(box, "words-delete-question", WordsTag(theme)).isNull();
            if (auto *no = box->findChild<QPushButton *>(QStringLiteral("bNo"));
                no && no->isVisible())
                no->click();
            else
                box->reject();
        };
        QTimer::singleShot(50, answer);
        GridMenuOf(t.grid)->Item("miDeleteSelected")->trigger();
        EXPECT_TRUE(taken);

        // The tip on enlarging the display, as the end of a scan brings it.
        int32_t counter = 1;
        QCheckBox hints;
        hints.setChecked(true);
        TfTip tip(&t.W(), 2, &hints, &counter, MainTipText(2));
        EXPECT_FALSE(qbtest::SaveShot(&tip, "words-tip", WordsTag(theme)).isNull());
    }
}

TEST(WordsShotsGui, KoreanTreeRussianGroupColumnAndGermanParameters) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    for (const QString &theme : kWordsThemes) {
        SCOPED_TRACE(theme.toStdString());
        {
            qbtest::ScannedTab t(theme, InLanguage("LangKOx32.lang"));
            t.W().resize(1200, 760);
            TTreeExNode *pc = t.W().DiskView()->ThisPc;
            ASSERT_TRUE(pc);
            if (!pc->Row.Expanded) pc->ToggleExpand();
            t.W().Tree()->Repaint(true);
            EXPECT_FALSE(
                qbtest::SaveShot(&t.W(), "words-ko-search-page", WordsTag(theme)).isNull());
        }
        {
            qbtest::ScannedTab t(theme, InLanguage("LangRUx32.lang"));
            t.W().resize(1200, 760);
            ASSERT_TRUE(t.Write("Pictures/IMG_2022.jpg", QByteArray(10773, 'x')));
            ASSERT_TRUE(t.Write("Backup/IMG_2022.jpg", QByteArray(10773, 'x')));
            ASSERT_TRUE(t.Scan(0)) << t.refusals.join('\n').toStdString();
            t.W().PageControl("pcMain")->setCurrentWidget(t.W().Ctl("tsScanResult"));
            t.grid->SetZoomLevel(2);
            EXPECT_FALSE(
                qbtest::SaveShot(&t.W(), "words-ru-result-zoom2", WordsTag(theme)).isNull());
        }
        {
            qbtest::ScannedTab t(theme, InLanguage("LangDEx32.lang"));
            t.W().resize(1200, 760);
            t.W().PageControl("pcMain")->setCurrentWidget(t.W().Ctl("tsParams"));
            t.W().PageControl("pcParams")->setCurrentWidget(t.W().Ctl("tsParamsAdvanced"));
            EXPECT_FALSE(
                qbtest::SaveShot(&t.W(), "words-de-params-advanced", WordsTag(theme)).isNull());
        }
    }
}

} // namespace
