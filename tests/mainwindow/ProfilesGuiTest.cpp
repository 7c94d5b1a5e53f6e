// Scan profiles on the real main window: the first start's "Profile 0", a profile saved and
// loaded back (with and without its locations), Profile= naming no profile, and a profile
// written from the shell being the one the window writes.
#include "MainWindowHarness.h"

#include "mainwindow/Profiles.h"
#include "mainwindow/SensibilitySlider.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "settings/ProfileStore.h"
#include "ui/widgets/TreeEx.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

using namespace qbtest;
using namespace profiles;

namespace {

// Deletes the whole profiles key, so the window starts as on a first start with no stored profile,
// default or `LoadDirs` value.
void ForgetProfiles(MainWindowHarness &) {
    platform::TRegistry reg;
    reg.DeleteKey("\\" + ProfilesKeyPath());
}

// Gathers the captions of the profiles menu's actions in menu order, each with its shortcut label,
// as in "Profile 0   [Ctrl+0]". When `checked` is given, the captions of checked actions are
// appended to it as well. With no menu the result is empty.
QStringList MenuCaptions(TfMain &w, QStringList *checked = nullptr) {
    QStringList captions;
    if (QMenu *menu = ProfilesMenu(w))
        for (QAction *a : menu->actions()) {
            captions << a->text();
            if (checked && a->isChecked()) *checked << a->text();
        }
    return captions;
}

// The media buttons such as `sbImages` are checkable buttons, so "down" here is their checked
// state; the named control must exist.
void SetDown(TfMain &w, const char *name, bool down) {
    w.Ctl<QAbstractButton>(name)->setChecked(down);
}

bool Down(TfMain &w, const char *name) { return w.Ctl<QAbstractButton>(name)->isChecked(); }

TEST(ProfilesGui, FirstStartMakesProfile0TheCheckedDefault) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    // The setup runs before the window is made: profiles are wiped and the real `PrepareProfile`
    // is installed, so the start-up step itself must create and check "Profile 0".
    MainWindowHarness h(QStringLiteral("QBK Blue"), [](MainWindowHarness &hh) {
        ForgetProfiles(hh);
        MainHooks().PrepareProfile = PrepareProfile;
    });
    TfMain &w = h.W();
    EXPECT_EQ(GetProfileNames(), QStringList({"Profile 0"}));
    EXPECT_EQ(ReadLoadDirs("Profile 0"), std::optional<bool>(false));
    EXPECT_EQ(GetDefaultProfileName(false), "Profile 0");
    QStringList checked;
    EXPECT_EQ(MenuCaptions(w, &checked), QStringList({"Profile 0   [Ctrl+0]"}));
    EXPECT_EQ(checked, QStringList({"Profile 0   [Ctrl+0]"}));
    EXPECT_EQ(GetCheckedProfileName(w), "Profile 0");
    // The profile holds the page as it was made.
    const auto core = ReadProfileCore("Profile 0");
    ASSERT_TRUE(core.has_value());
    EXPECT_EQ(core->ScanMode, w.ScanMode());
    EXPECT_EQ(core->Sensibility, w.Slider()->Index());
    // The step is logged as the other start-up steps.
    bool begin = false, end = false;
    for (const auto &r : h.Records()) {
        if (!r.Text.contains("PrepareProfile")) continue;
        if (r.Text.contains("Begin Step ")) begin = true;
        if (r.Text.contains("End Step ")) end = true;
    }
    EXPECT_TRUE(begin && end);
}

TEST(ProfilesGui, SavedProfileLoadsBackWithOrWithoutItsLocations) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    MainWindowHarness h(QStringLiteral("QBK Blue"), [](MainWindowHarness &hh) {
        ForgetProfiles(hh);
        MainHooks().PrepareProfile = PrepareProfile;
    });
    TfMain &w = h.W();
    const QString a = h.dir.file("drive/a"), b = h.dir.file("drive/b");
    WriteFile(a + "/x.jpg", "1");
    WriteFile(b + "/y.jpg", "2");
    TTreeEx *tree = w.Tree();
    // `b` is listed but left unticked, and `GetCheckedPaths` keeps it with its false flag, which
    // is why two entries are expected.
    tree->SetPathChecks({{a, true}, {b, false}});
    const QList<TScanPath> saved = tree->GetCheckedPaths();
    ASSERT_EQ(saved.size(), 2);
    w.SetScanMode(1);
    SetDown(w, "sbImages", true);
    SetDown(w, "sbVideos", false);
    SetDown(w, "sbAudios", true);
    w.Slider()->SetIndex(5);
    // The same page is saved under two names that differ only in their `LoadDirs` value, so the
    // two loads below isolate that one setting.
    SaveProfile(w, "With dirs");
    WriteLoadDirs("With dirs", true);
    SaveProfile(w, "Without dirs");
    WriteLoadDirs("Without dirs", false);
    BuildProfilesMenu(w);
    EXPECT_EQ(MenuCaptions(w), QStringList({"Profile 0   [Ctrl+0]", "With dirs   [Ctrl+1]",
                                            "Without dirs   [Ctrl+2]"}));
    EXPECT_EQ(GetCheckedProfileName(w), QString()); // a rebuilt list has no current profile

    // Every saved value is set to something else, so each assertion after a load can only pass if
    // that load restored it.
    auto scramble = [&] {
        w.SetScanMode(0);
        SetDown(w, "sbImages", false);
        SetDown(w, "sbVideos", true);
        SetDown(w, "sbAudios", false);
        w.Slider()->SetIndex(1);
        tree->UncheckAll();
        tree->SetPathChecks({{b, true}});
    };
    scramble();
    // The menu caption with its shortcut label and the bare name (used below) are both accepted; 0
    // means the profile loaded.
    ASSERT_EQ(LoadProfileFromMenu(w, "With dirs   [Ctrl+1]"), 0);
    EXPECT_EQ(w.ScanMode(), 1);
    EXPECT_TRUE(Down(w, "sbImages"));
    EXPECT_FALSE(Down(w, "sbVideos"));
    EXPECT_TRUE(Down(w, "sbAudios"));
    EXPECT_EQ(w.Slider()->Index(), 5);
    // The restored list must match the saved one exactly, `b`'s false flag included.
    EXPECT_EQ(tree->GetCheckedPaths(), saved);
    EXPECT_EQ(GetCheckedProfileName(w), "With dirs");

    // LoadDirs 0: the page comes back, the tree keeps its checks.
    scramble();
    ASSERT_EQ(LoadProfileFromMenu(w, "Without dirs"), 0);
    EXPECT_EQ(w.ScanMode(), 1);
    // The tree still holds the scramble's single ticked `b`, while the scan mode came back to 1.
    EXPECT_EQ(tree->GetCheckedPaths(), QList<TScanPath>({{b, true}}));
    EXPECT_EQ(GetCheckedProfileName(w), "Without dirs");

    // A stored folder that is gone is skipped and the load still succeeds; an empty list with
    // LoadDirs 1 unchecks everything; a sensitivity out of range leaves the slider alone.
    TProfileCore core = *ReadProfileCore("With dirs");
    core.Paths = {{h.dir.file("drive/gone"), true}, {a, true}};
    core.Sensibility = 9;
    WriteProfileCore("Gone", core);
    WriteLoadDirs("Gone", true);
    core.Paths.clear();
    WriteProfileCore("Empty", core);
    WriteLoadDirs("Empty", true);
    ASSERT_EQ(LoadProfile(w, "Gone"), 0);
    // The slider stays at 5, the value "Without dirs" restored over the scramble's 1; the stored 9
    // was not applied.
    EXPECT_EQ(w.Slider()->Index(), 5);
    EXPECT_EQ(tree->GetCheckedPaths(), QList<TScanPath>({{a, true}}));
    ASSERT_EQ(LoadProfile(w, "Empty"), 0);
    EXPECT_TRUE(tree->GetCheckedPaths().isEmpty());

    // A failed load changes nothing, the menu included.
    w.SetScanMode(2);
    // A missing name returns 1. The checked item still names "Without dirs" because the two
    // `LoadProfile` calls above did not move it either.
    EXPECT_EQ(LoadProfileFromMenu(w, "Missing"), 1);
    EXPECT_EQ(w.ScanMode(), 2);
    EXPECT_EQ(GetCheckedProfileName(w), "Without dirs");
}

TEST(ProfilesGui, AValueMissingFromAnOlderProfileKeepsItsControlAndTheRestLoads) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    MainWindowHarness h(QStringLiteral("QBK Blue"), [](MainWindowHarness &hh) {
        ForgetProfiles(hh);
        MainHooks().PrepareProfile = PrepareProfile;
    });
    TfMain &w = h.W();
    const QString a = h.dir.file("drive/a");
    WriteFile(a + "/x.jpg", "1");
    w.SetScanMode(2);
    w.Slider()->SetIndex(5);
    SetDown(w, "sbAudios", true);
    w.Tree()->SetPathChecks({{a, true}});
    // The profile is saved with mode 2, index 5, audios down and `a` ticked, then the page is
    // moved away from each of these before loading.
    SaveProfile(w, "Old");
    WriteLoadDirs("Old", true);
    {
        // As a profile written before these values existed.
        platform::TRegistry reg;
        // Opening without creating must succeed because `SaveProfile` just wrote this key; the
        // three values are then removed from it.
        ASSERT_TRUE(reg.OpenKey("\\" + ProfileKeyPath("Old"), false));
        reg.DeleteValue("tbSensibility");
        reg.DeleteValue("sbAudios");
        reg.DeleteValue("cbCritFileSize");
    }
    w.SetScanMode(0);
    w.Slider()->SetIndex(1);
    SetDown(w, "sbAudios", false);
    w.Tree()->UncheckAll();
    ASSERT_EQ(LoadProfile(w, "Old"), 0);
    // The mode and the tree come from the profile, while the slider (1) and the audios button
    // (off) keep the values set just before the load.
    EXPECT_EQ(w.ScanMode(), 2);
    EXPECT_EQ(w.Slider()->Index(), 1) << "kept";
    EXPECT_FALSE(Down(w, "sbAudios")) << "kept";
    EXPECT_EQ(w.Tree()->GetCheckedPaths(), QList<TScanPath>({{a, true}}));
    // One log record must name both missing values; a separate record for each would not satisfy
    // the check.
    bool warned = false;
    for (const auto &r : h.Records())
        if (r.Text.contains("tbSensibility") && r.Text.contains("sbAudios")) warned = true;
    EXPECT_TRUE(warned);
}

struct TStartCase {
    const char *profile; // Profile= of the command line
    // Whether the named profile exists and is expected to load at start-up.
    bool loads;
};

TEST(ProfilesGui, CommandLineProfileMissingShows12028AndStartsNothing) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    const TStartCase cases[] = {{"Missing", false}, {"Mine", true}};
    // Each case builds its own window, since the command-line profile is read only while the
    // window is being created.
    for (const TStartCase &c : cases) {
        SCOPED_TRACE(c.profile);
        int autoStarts = 0;
        QStringList messages;
        QTimer timer;
        MainWindowHarness h(QStringLiteral("QBK Blue"), [&](MainWindowHarness &hh) {
            ForgetProfiles(hh);
            TProfileCore core;
            core.ScanMode = 2;
            // "Mine" stores mode 2 and "Another" is made the default, so loading the named profile
            // and falling back to the default can be told apart.
            WriteProfileCore("Mine", core);
            WriteLoadDirs("Mine", false);
            WriteProfileCore("Another", TProfileCore());
            WriteLoadDirs("Another", false);
            SetDefaultProfile("Another");
            CommandLineOptions.Profile = c.profile;
            MainHooks().PrepareProfile = PrepareProfile;
            // Counts automatic starts, which must happen once after a successful command-line load
            // and never after a failed one.
            MainHooks().CmdLineAutoStart = [&](TfMain &) { ++autoStarts; };
            // The error is shown during the window's creation: answer it as the user would.
            timer.setInterval(20);
            // Every 20 ms the active modal dialog, if any, has its `lMessage` text recorded and is
            // confirmed with `bOk`, or closed when it has no such button.
            QObject::connect(&timer, &QTimer::timeout, [&messages] {
                QWidget *dialog = QApplication::activeModalWidget();
                if (!dialog) return;
                if (auto *l = dialog->findChild<QLabel *>(QStringLiteral("lMessage")))
                    messages << l->text();
                if (auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("bOk")))
                    ok->click();
                else
                    dialog->close();
            });
            timer.start();
        });
        // Stopped only after construction returns, so a dialog raised at any point during start-up
        // is answered.
        timer.stop();
        TfMain &w = h.W();
        if (c.loads) {
            EXPECT_TRUE(messages.isEmpty());
            EXPECT_EQ(autoStarts, 1);
            EXPECT_EQ(w.ScanMode(), 2);
            EXPECT_EQ(GetCheckedProfileName(w), "Mine");
            EXPECT_FALSE(CommandLineOptions.ProfileFailed);
        } else {
            EXPECT_EQ(messages, QStringList({"This profile does not exist."}));
            EXPECT_EQ(autoStarts, 0);
            EXPECT_TRUE(CommandLineOptions.ProfileFailed);
            // Neither the named profile nor the default was loaded.
            EXPECT_EQ(GetCheckedProfileName(w), QString());
        }
    }
}

TEST(ProfilesGui, ShellProfileIsTheProfileTheWindowWrites) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    MainWindowHarness h(QStringLiteral("QBK Blue"), [](MainWindowHarness &hh) {
        ForgetProfiles(hh);
        MainHooks().PrepareProfile = PrepareProfile;
    });
    TfMain &w = h.W();
    const QString a = h.dir.file("drive/a"), b = h.dir.file("drive/b");
    WriteFile(a + "/x.jpg", "1");
    WriteFile(b + "/y.jpg", "2");
    w.Tree()->SetPathChecks({{a, true}, {b, false}});
    w.SetScanMode(1);
    SetDown(w, "sbImages", true);
    SetDown(w, "sbVideos", false);
    SetDown(w, "sbAudios", false);
    w.Slider()->SetIndex(2);
    SetDown(w, "cbFiltDisplayGroupsWith1Item", false);
    // As the dialog's Create does: the page, then "Also load the selection of folders".
    SaveProfile(w, "Same");
    WriteLoadDirs("Same", true);
    // Flushed so the window's writes are in the store before exporting them and before the
    // external tool reads the store.
    platform::TRegistryStore::Default().Flush();
    const QString key = "HKEY_CURRENT_USER\\" + ProfileKeyPath("Same");
    const QString fromWindow = platform::TRegistryStore::Default().ExportText(key);
    // The window's profile is removed so the tool must write every value itself.
    ForgetProfiles(h);
    platform::TRegistryStore::Default().Flush();

    platform::ProcessOptions o;
    o.program = BuiltProgram("qbtool");
    // The arguments mirror the page set above: `a` and `b` as ticked on the tree, similar mode
    // (the window's mode 1), images only and sensitivity 2.
    o.args = {"profile", "save", "Same", a, b + "/.", "--mode", "similar", "--images", "--sens",
              "2"};
    o.timeoutMs = 60000;
    const platform::ProcessResult r = platform::RunProcess(o);
    ASSERT_EQ(r.exitCode, 0) << r.stdErr.toStdString();
    // Re-read so this process sees what the tool wrote; the export must then be identical text to
    // the window's.
    platform::TRegistryStore::Default().Refresh();
    // Compared as standard strings so that a mismatch prints both exports in full.
    EXPECT_EQ(platform::TRegistryStore::Default().ExportText(key).toStdString(),
              fromWindow.toStdString());
    o.args = {"profile", "list"};
    const platform::ProcessResult list = platform::RunProcess(o);
    EXPECT_EQ(list.stdOut, QByteArray("* Same\n"));
    // And the window loads it.
    w.Tree()->UncheckAll();
    w.SetScanMode(0);
    // Rebuilt so the menu contains "Same", which the menu load below requires.
    BuildProfilesMenu(w);
    ASSERT_EQ(LoadProfileFromMenu(w, "Same"), 0);
    EXPECT_EQ(w.ScanMode(), 1);
    // Both folders come back with their flags, `b` unticked, so the tool stored the same paths the
    // window would have stored.
    EXPECT_EQ(w.Tree()->GetCheckedPaths(), QList<TScanPath>({{a, true}, {b, false}}));
}

} // namespace
