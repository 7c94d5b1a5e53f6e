// The location tree's Quick access in the real main window over a home of the test's own: the
// home first, then the user's folders that exist under the names the desktop gave them; typing a
// name's first letters selects its row and Space ticks it at once, as a user does without the
// mouse.
#include "mainwindow/MainWindowHarness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

using namespace qbtest;

namespace {

// HOME and XDG_CONFIG_HOME pointing into a folder of the test while it lasts.
class OwnHome {
public:
    OwnHome() : home_(dir_.file("home")), oldHome_(qgetenv("HOME")),
                oldConfig_(qgetenv("XDG_CONFIG_HOME")) {
        QDir().mkpath(home_ + "/.config");
        qputenv("HOME", home_.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home_ + "/.config").toUtf8());
    }
    ~OwnHome() {
        qputenv("HOME", oldHome_);
        qputenv("XDG_CONFIG_HOME", oldConfig_);
    }
    QString Path() const { return home_; }

private:
    TempDir dir_;
    QString home_;
    QByteArray oldHome_, oldConfig_;
};

QStringList Captions(TTreeExNode *n) {
    QStringList out;
    for (int i = 0; n && i < n->GetChildCount(); ++i) out << n->GetChild(i)->GetCaption();
    return out;
}

void Type(const QString &text) {
    for (const QChar c : text) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        const int key = c == u' ' ? int(Qt::Key_Space) : int(c.toUpper().unicode());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(focus, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(focus, &release);
    }
}

void Pause() {
    PumpUntil([] { return false; },
              std::chrono::milliseconds(QApplication::keyboardInputInterval() + 100));
}

// A German-named download folder in user-dirs.dirs, Videos and no Movies, a music folder named
// there that was never made, templates set to the home itself (switched off), no Desktop.
TEST(QuickAccessGui, TheHomeAndTheUserFoldersThatExistByTheirNames) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    OwnHome home;
    const QString h = home.Path();
    for (const char *f : {"Documents", "Pictures", "Videos", "Downloads-not-named",
                          "Herunterladen"})
        QDir().mkpath(h + '/' + f);
    WriteFile(h + "/.config/user-dirs.dirs",
              "# written by xdg-user-dirs-update\n"
              "XDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n"
              "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
              "XDG_TEMPLATES_DIR=\"$HOME/\"\n");
    MainWindowHarness harness(QStringLiteral("QBK Blue"), [](MainWindowHarness &) {
        // The program's own Quick access, not the harness's empty one.
        auto drives = MainHooks().DiskViewEnvironment;
        MainHooks().DiskViewEnvironment = [drives](TfMain &w, TDiskViewEnvironment &env) {
            drives(w, env);
            env.LibraryFolders = nullptr;
        };
    });
    TfMain &w = harness.W();
    w.show();
    TTreeExNode *quick = w.DiskView()->QuickAccess;
    ASSERT_TRUE(quick);
    EXPECT_EQ(Captions(quick), QStringList({GetLangString(11036), "Documents", "Pictures",
                                            "Videos", "Herunterladen"}));
    EXPECT_EQ(quick->GetChild(0)->GetName(), h);
    EXPECT_EQ(quick->GetChild(4)->GetName(), h + "/Herunterladen");

    // The user clicks into the tree and types.
    w.activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return w.isActiveWindow(); }, std::chrono::seconds(5)));
    w.Tree()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), w.Tree());
    Type("v");
    ASSERT_TRUE(w.Tree()->GetSelected());
    EXPECT_EQ(w.Tree()->GetSelected()->GetCaption(), "Videos");
    // Letters typed in quick succession make one name; after a pause a new one starts.
    Pause();
    Type("he");
    EXPECT_EQ(w.Tree()->GetSelected()->GetCaption(), "Herunterladen");
    Pause();
    Type("ho");
    EXPECT_EQ(w.Tree()->GetSelected()->GetCaption(), GetLangString(11036));
    // Space right after the letters ticks the row they reached, as in Qt's item views: the home
    // is what the scan will read.
    Type(" ");
    const QList<TScanPath> checked = w.Tree()->GetCheckedPaths();
    ASSERT_EQ(checked.size(), 1);
    EXPECT_EQ(checked[0].Path, h);
}

} // namespace
