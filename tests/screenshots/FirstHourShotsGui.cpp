// Pictures of a newcomer's first clean-up in the real main window, in both shipped themes at the
// run's scale: the grid marked with Ctrl+A straight after a scan, the system-files question that
// names its file and the delete question with the count for the Trash (both answered No: nothing
// is deleted), the export's save box where it opens, and Quick access over a home with Videos
// and no Movies, a row reached by typing. Written to build/screenshots as firsthour-*.png.
#include "support/ScannedTab.h"
#include "support/Shots.h"

#include "results/GridMenu.h"
#include "results/ScanDrawGrid.h"
#include "scan/ScanItem.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QString FirstHourTag(const QString &theme) {
    return theme == QLatin1String("QBK Dark") ? QStringLiteral("dark") : QStringLiteral("blue");
}

const QString kFirstHourThemes[] = {QStringLiteral("QBK Blue"), QStringLiteral("QBK Dark")};

void FirstHourKey(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = {}) {
    QWidget *focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(focus, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(focus, &release);
}

// Each modal window that opens is pictured under the next form name and closed by the button
// of that name; the names run out, the rest is refused.
void FirstHourModals(QStringList forms, QStringList buttons, const QString &tag, int *taken) {
    QTimer::singleShot(100, [forms, buttons, tag, taken]() mutable {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) return FirstHourModals(forms, buttons, tag, taken);
        if (forms.isEmpty()) {
            if (auto *d = qobject_cast<QDialog *>(modal)) d->reject();
            return;
        }
        if (!qbtest::SaveShot(modal, forms.takeFirst(), tag).isNull()) ++*taken;
        const QString button = buttons.takeFirst();
        if (auto *b = modal->findChild<QPushButton *>(button); b && b->isVisible())
            b->click();
        else if (auto *d = qobject_cast<QDialog *>(modal))
            d->reject();
        if (!forms.isEmpty()) FirstHourModals(forms, buttons, tag, taken);
    });
}

TEST(FirstHourShotsGui, MarkedAfterAScanQuestionsAndTheSaveBox) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    for (const QString &theme : kFirstHourThemes) {
        SCOPED_TRACE(theme.toStdString());
        qbtest::ScannedTab t(theme);
        t.W().resize(1400, 860);
        const QString tree = t.box.file("tree");
        for (const char *name : {"Pictures/Camera/IMG_2071.jpg", "Backup/Phone 2024/IMG_2071.jpg",
                                 "Pictures/Camera/IMG_2072.jpg", "Downloads/IMG_2072 (1).jpg",
                                 "Documents/notes.txt", "Documents/Old/notes.txt"})
            ASSERT_TRUE(t.Write(name, QByteArray(QFileInfo(name).baseName().left(8).toLatin1())));
        // A copy in another program's settings folder: a system file to the program.
        const QString settings = qEnvironmentVariable("XDG_CONFIG_HOME") + "/otherapp-shots";
        qbtest::WriteFile(settings + "/notes.txt", "notes");
        t.W().Tree()->SetPathCheck(settings, true);
        ASSERT_TRUE(t.Scan(0)) << t.refusals.join('\n').toStdString();
        TScanDrawGrid *grid = t.grid;
        // Straight after the scan: Ctrl+A marks everything.
        FirstHourKey(Qt::Key_A, Qt::ControlModifier);
        ASSERT_EQ(grid->MarkedItems().size(), 7u);
        ASSERT_FALSE(qbtest::SaveShot(&t.W(), "firsthour-ctrl-a", FirstHourTag(theme)).isNull());

        // Ctrl+W keeps column 1 of each group; the user also marks the settings copy and keeps
        // the one in Documents instead, then presses Delete.
        FirstHourKey(Qt::Key_U, Qt::ControlModifier);
        FirstHourKey(Qt::Key_W, Qt::ControlModifier);
        for (const QString &path : {settings + "/notes.txt", tree + "/Documents/notes.txt"})
            for (int r = 0; r < grid->RowCount(); ++r)
                for (int c = 1; c < grid->ColCount(); ++c)
                    if (TScanItem *item = grid->GetItemAt(c, r); item && item->FullPath() == path)
                        qbtest::UserClick(grid->viewport(), grid->CalcCellRect(c, r).center(),
                                          Qt::ControlModifier);
        ASSERT_EQ(grid->MarkedItems().size(), 4u);
        int taken = 0;
        FirstHourModals({"firsthour-question-system-files", "firsthour-question-trash"},
                      {"bYes", "bNo"}, FirstHourTag(theme), &taken);
        FirstHourKey(Qt::Key_Delete);
        qbtest::PumpUntil([&] { return taken == 2; }, std::chrono::seconds(10));
        EXPECT_EQ(taken, 2);
        EXPECT_TRUE(QFileInfo::exists(settings + "/notes.txt"));

        // The export's save box, cancelled.
        taken = 0;
        FirstHourModals({"firsthour-export-savebox"}, {"none"}, FirstHourTag(theme), &taken);
        GridMenuOf(grid)->Item("miExportCsv")->trigger();
        EXPECT_EQ(taken, 1);
        QDir(settings).removeRecursively();
    }
}

TEST(FirstHourShotsGui, QuickAccessOverAHomeWithVideos) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    qbtest::TempDir own;
    const QString home = own.file("ada");
    for (const char *f : {"Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos",
                          "Backup", "Projects"})
        QDir().mkpath(home + '/' + f);
    QDir().mkpath(home + "/.config");
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    for (const QString &theme : kFirstHourThemes) {
        SCOPED_TRACE(theme.toStdString());
        qbtest::ScannedTab t(theme, [](qbtest::MainWindowHarness &) {
            auto drives = MainHooks().DiskViewEnvironment;
            MainHooks().DiskViewEnvironment = [drives](TfMain &w, TDiskViewEnvironment &env) {
                drives(w, env);
                env.LibraryFolders = nullptr;
            };
        });
        t.W().resize(1400, 860);
        t.W().activateWindow();
        ASSERT_TRUE(qbtest::PumpUntil([&] { return t.W().isActiveWindow(); },
                                      std::chrono::seconds(5)));
        t.W().Tree()->setFocus();
        // Typed: "vi" selects Videos.
        FirstHourKey(Qt::Key_V, Qt::NoModifier, "v");
        FirstHourKey(Qt::Key_I, Qt::NoModifier, "i");
        ASSERT_TRUE(t.W().Tree()->GetSelected());
        EXPECT_EQ(t.W().Tree()->GetSelected()->GetCaption(), "Videos");
        EXPECT_FALSE(qbtest::SaveShot(&t.W(), "firsthour-quick-access", FirstHourTag(theme)).isNull());
    }
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

} // namespace
