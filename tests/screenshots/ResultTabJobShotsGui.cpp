// Pictures of a scan's result tab in the real main window after a real scan, in both shipped
// themes at the scale of this run: the status bar with the marked files and the pointed file,
// the "Task running" overlay while a delete job runs, and the "!" on the files the job left
// alone (copies changed after the scan).
#include "support/ScannedTab.h"
#include "support/Shots.h"

#include "results/FileCommands.h"
#include "results/GridMenu.h"

#include <QApplication>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace resulttabjobshots {

// Answers every question of the file commands with Yes.
class Yes : public IQuestionSeam {
public:
    int Ask(const TQuestion &) override { return kAnswerYes; }
};

void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    if (QWidget *focus = QApplication::focusWidget()) qbtest::UserKey(focus, key, mods);
}

TEST(ResultTabJobShotsGui, StatusBarJobOverlayAndLeftAloneMarks) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    for (const char *theme : {"QBK Blue", "QBK Dark"}) {
        SCOPED_TRACE(theme);
        const QString tag = QString(theme) == "QBK Dark" ? "dark" : "blue";
        qbtest::ScannedTab t(QString::fromLatin1(theme));
        t.W().resize(1280, 800);
        // Four groups of copies; 400 copies in the last one keep the job busy for a moment.
        for (int g = 0; g < 3; ++g)
            for (int c = 0; c < 3; ++c)
                ASSERT_TRUE(t.Write(QStringLiteral("photos %1/holiday %2.jpg").arg(c).arg(g),
                                    QByteArray(20000 + 5000 * g, char('a' + g))));
        for (int c = 0; c < 400; ++c)
            ASSERT_TRUE(t.Write(QStringLiteral("backup/copy %1.dat").arg(c, 3, 10, QChar('0')),
                                QByteArray(4096, 'z')));
        ASSERT_TRUE(t.Scan(0));
        ASSERT_EQ(t.grid->VisibleGroups.size(), 4u);
        TGridMenu *menu = GridMenuOf(t.grid);
        Yes yes;
        menu->Commands().Questions = &yes;

        qbtest::UserClick(t.grid->viewport(), t.grid->CalcCellRect(1, 1).center());
        Key(Qt::Key_W, Qt::ControlModifier);
        qbtest::UserMove(t.grid->viewport(), t.grid->CalcCellRect(2, 2).center());
        qbtest::SaveShot(&t.W(), "result-status", tag);

        // Two marked copies changed after the scan, keeping their sizes.
        for (int g : {0, 1}) {
            QFile f(t.File(QStringLiteral("photos 2/holiday %1.jpg").arg(g)));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_EQ(f.write("changed"), 7);
        }
        Key(Qt::Key_Delete);
        ASSERT_TRUE(menu->Commands().JobRunning());
        // Drawn at once: the job's end is handled by the next pass of the event loop.
        const QImage running = t.W().grab().toImage();
        EXPECT_TRUE(running.save(qbtest::ShotPath("result-job-running", tag)));
        ASSERT_TRUE(qbtest::PumpUntil([&] { return !menu->Commands().JobRunning(); },
                                      std::chrono::seconds(60)));
        t.grid->SetTopRow(1);
        qbtest::UserMove(t.grid->viewport(), t.grid->CalcCellRect(3, 2).center());
        qbtest::SaveShot(&t.W(), "result-left-alone", tag);
        EXPECT_TRUE(QFile::exists(t.File("photos 2/holiday 0.jpg")));
        EXPECT_FALSE(QFile::exists(t.File("photos 1/holiday 0.jpg")));
    }
}

} // namespace resulttabjobshots
