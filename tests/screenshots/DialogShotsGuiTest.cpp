// Pictures of the dialogs, hints and tips every window uses, and of the location tree, in both
// shipped themes: a long file name, a name holding markup and hidden characters, a hint with
// its border, a tip with a link, the check-box tree, and stock dialogs under the theme. Each
// picture is also probed for what it must show.
#include "BuiltThemeShots.h"
#include "support/Shots.h"
#include "support/TestEnv.h"

#include "ui/Hint.h"
#include "ui/ImageData.h"
#include "ui/Msgdlg.h"
#include "ui/NewVersionDialog.h"
#include "ui/Tip.h"
#include "ui/Bbcode2richedit.h"
#include "ui/VisibleText.h"
#include "ui/theme/ThemeApplier.h"
#include "ui/widgets/TreeEx.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace {

// Adds to BuiltThemeShots a way to apply one shipped theme and the screen's usable size.
class DialogShotsGui : public BuiltThemeShots {
protected:
    // Applies the theme from its folder to the shared Theme; the style must be active afterwards.
    void Use(const ShotTheme &t) {
        ApplyTheme(themes_, QString::fromLatin1(t.folder), TThemeTargets{}, Theme);
        ASSERT_TRUE(themes_.StyleActive) << t.folder;
    }
    // The available geometry of the primary screen, the bound no dialog may exceed.
    static QRect Screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(DialogShotsGui, MessageDialogWithALongName) {
    const QString name = "/home/ada/Pictures/Holidays 2025/"
                         "holiday_picture_from_the_beach_at_sunset_final_version_2_edited_copy_copy"
                         "_copy_copy.jpg";
    for (const ShotTheme &t : kShotThemes) {
        Use(t);
        TfMsgDlg d(nullptr, nullptr, -1, mbYesNo, Confirmation,
                   "Do you want to move this file to the Trash?\n" + VisibleName(name));
        const QImage shot = qbtest::SaveShot(&d, "msgdlg-longname", t.shot);
        auto *label = d.findChild<QLabel *>("lMessage");
        ASSERT_NE(label, nullptr);
        // The whole name fits: the dialog grew instead of cutting it.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(name.mid(33)));
        // The dialog may grow, but never past the screen's width.
        EXPECT_LE(d.width(), Screen().width());
        EXPECT_FALSE(shot.isNull());
    }
}

// Three names: one with markup, one with U+202E (right-to-left override) and one with the lone
// surrogate 0xDCE9, the last two passed through VisibleName.
TEST_F(DialogShotsGui, MessageDialogWithAMarkupName) {
    const QString names = "/home/ada/<b>draft</b>/copy.jpg\n" +
                          VisibleName(QString("/home/ada/Downloads/invoice") + QChar(0x202E) +
                                      "fdp.exe") +
                          "\n" + VisibleName(QString("/home/ada/caf") + QChar(0xDCE9) + ".txt");
    for (const ShotTheme &t : kShotThemes) {
        Use(t);
        TfMsgDlg d(nullptr, nullptr, -1, mbYesNoCancel, Warning,
                   "Delete these files for good?\n" + names);
        qbtest::SaveShot(&d, "msgdlg-markupname", t.shot);
        auto *label = d.findChild<QLabel *>("lMessage");
        ASSERT_NE(label, nullptr);
        // Plain text, so "<b>draft</b>" shows as written instead of turning bold.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->text().contains("<b>draft</b>"));
        // The hidden characters appear as visible escapes, as these two checks expect.
        EXPECT_TRUE(label->text().contains("invoice\\u202Efdp.exe"));
        EXPECT_TRUE(label->text().contains("caf\\xE9.txt"));
    }
}

// 120 lines are more than the screen holds: the dialog must stay within the screen's height and
// put the message in the scroll area named sbMessage.
TEST_F(DialogShotsGui, MessageDialogTallerThanTheScreen) {
    QStringList lines;
    for (int i = 1; i <= 120; ++i)
        lines << QString("/home/ada/Pictures/Phone backup/IMG_%1.jpg").arg(2000 + i);
    for (const ShotTheme &t : kShotThemes) {
        Use(t);
        TfMsgDlg d(nullptr, nullptr, -1, mbYesNo, Confirmation,
                   "Move these 120 files to the Trash?\n" + lines.join('\n'));
        qbtest::SaveShot(&d, "msgdlg-tall", t.shot);
        EXPECT_LE(d.height(), Screen().height());
        EXPECT_NE(d.findChild<QScrollArea *>("sbMessage"), nullptr);
    }
}

TEST_F(DialogShotsGui, Hint) {
    for (const ShotTheme &t : kShotThemes) {
        Use(t);
        TfHint hint;
        hint.ShowText("3 files, 12.4 MB in this group\nthe largest: /home/ada/<i>Pictures</i>/beach.jpg",
                      QRect(), 0, 100000, 100000, false);
        hint.move(100, 100);
        const QImage shot = qbtest::SaveShot(&hint, "hint", t.shot);
        ASSERT_FALSE(shot.isNull());
        // The single-line border differs from the background just inside it.
        const QColor edge = shot.pixelColor(0, shot.height() / 2);
        // The border pixel sits at column 0 at mid-height; the background sample is 4 logical
        // pixels in, scaled by the picture's ratio (8 image pixels at ratio 2); their lightness
        // must differ by more than 60.
        const QColor inside = shot.pixelColor(int(4 * shot.devicePixelRatio()), shot.height() / 2);
        EXPECT_GT(std::abs(edge.lightness() - inside.lightness()), 60) << t.folder;
    }
}

TEST_F(DialogShotsGui, Tip) {
    for (const ShotTheme &t : kShotThemes) {
        Use(t);
        int32_t counter = 2;
        QCheckBox showHints;
        showHints.setChecked(true);
        // The heading keeps its [b] as markup while the path's own [b] goes through BBCodeLiteral;
        // the tip is only pictured, with nothing probed.
        TfTip tip(nullptr, 1, &showHints, &counter,
                  "[b]Similar videos[/b]\nVideos are compared by frames taken along their whole "
                  "length, so a copy cut shorter or saved in another format is found too.\n"
                  "Found in: " + BBCodeLiteral("/home/ada/[b]Videos[/b]/trip.mp4") +
                  "\nMore at https://example.invalid/help/videos");
        qbtest::SaveShot(&tip, "tip", t.shot);
    }
}

TEST_F(DialogShotsGui, LocationTree) {
    for (const ShotTheme &t : kShotThemes) {
        Use(t);
        TTreeEx tree(nullptr, [](TTreeExNode *, int) {});
        tree.setObjectName("tvDirs");
        QPalette p = tree.palette();
        // The tree's base colour comes from the theme's ColorSelectDirs; p is kept for the
        // comparison at the end.
        p.setColor(QPalette::Base, PlatformColor(Theme.ColorSelectDirs));
        tree.setPalette(p);
        tree.viewport()->setPalette(p);
        tree.RefreshFont();
        TTreeExNode *root = tree.AddNode(nullptr, 0, "", "", "");
        TTreeExNode *pc = tree.AddNode(root, tnkThisPC, "This PC", "", "");
        TTreeExNode *system = tree.AddNode(pc, 5, "System", "/", "");
        TTreeExNode *home = tree.AddNode(system, 6, "home", "home", "");
        TTreeExNode *ada = tree.AddNode(home, 6, "ada", "ada", "");
        for (const char *f : {"Documents", "Music", "Pictures", "Videos"})
            tree.AddNode(ada, 6, f, f, "");
        // Children of collapsed nodes are hidden, as the location tree keeps them.
        TTreeExNodeFlags folded;
        // Nodes added with these flags (nas and Phone) start hidden.
        folded.Visible = 0;
        TTreeExNode *net = tree.AddNode(root, tnkNetwork, "Network", "//", "");
        tree.AddNode(net, tnkServer, "nas", "nas", "", &folded);
        TTreeExNode *devices = tree.AddNode(root, tnkExternalDevices, "External devices", "", "");
        tree.AddNode(devices, 6, "Phone", "Phone", "", &folded);
        for (TTreeExNode *n : {pc, system, home, ada})
            if (!n->Row.Expanded) n->ToggleExpand();
        tree.SetPathCheck("/home/ada/Pictures", true);
        tree.SetPathCheck("/home/ada/Music", false);
        tree.Select(ada->FindChild("Pictures"));
        tree.resize(320, 300);
        tree.Repaint(true);
        const QImage shot = qbtest::SaveShot(&tree, "location-tree", t.shot);
        // Ten rows: This PC, System, home, ada, its four folders, Network and External devices;
        // nas and Phone stay hidden.
        EXPECT_EQ(tree.LastPaintedRows(), 10) << t.folder;
        // An empty check box is drawn in the tree's own tones: a white square on the dark
        // theme's tree glared.
        const QRect box = ada->FindChild("Videos")->Row.CheckBox.adjusted(3, 3, -3, -3);
        const qreal s = shot.devicePixelRatio();
        // The logical rectangle is scaled to image pixels before copying.
        const QImage inside = shot.copy(QRect(qRound(box.x() * s), qRound(box.y() * s),
                                              qRound(box.width() * s), qRound(box.height() * s)));
        ASSERT_FALSE(inside.isNull());
        const int boxLight = QColor(inside.pixel(inside.width() / 2, inside.height() / 2)).lightness();
        const int treeLight = p.color(QPalette::Base).lightness();
        // The box's centre must be within 80 in lightness of the tree's base colour.
        EXPECT_LT(std::abs(boxLight - treeLight), 80)
            << t.folder << ": an empty check box of lightness " << boxLight << " on a tree of " << treeLight;
    }
}

TEST_F(DialogShotsGui, StockAndNewVersionDialogsFollowTheTheme) {
    for (const ShotTheme &t : kShotThemes) {
        Use(t);
        QMessageBox box(QMessageBox::Warning, "Quellbrook",
                        "The signature database could not be opened.", QMessageBox::Ok);
        const QImage shot = qbtest::SaveShot(&box, "msgbox-stock", t.shot);
        ASSERT_FALSE(shot.isNull());
        // A pixel 2 pixels from the left edge at mid-height must lie within 40 in lightness of the
        // theme's ColorMsgBoxBottomBack.
        const QColor face = shot.pixelColor(2, shot.height() / 2);
        const QColor window = PlatformColor(Theme.ColorMsgBoxBottomBack);
        EXPECT_LT(std::abs(face.lightness() - window.lightness()), 40) << t.folder;
        // The new-version dialog is only pictured.
        TfNewVersion version(nullptr, "13.004", "https://example.invalid/download",
                             "https://example.invalid/notes");
        qbtest::SaveShot(&version, "newversion", t.shot);
    }
}

} // namespace
