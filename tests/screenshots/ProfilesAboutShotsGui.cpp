// Pictures of the profiles dialog over the real main window and of the About page's components
// text in the tip dialog, in both shipped themes (at the scale the program runs at).
#include "mainwindow/MainWindowHarness.h"

#include "mainwindow/MainHelp.h"
#include "mainwindow/Profiles.h"
#include "mainwindow/ProfilesDialog.h"
#include "platform/Registry.h"
#include "settings/ProfileStore.h"
#include "support/Shots.h"
#include "ui/Tip.h"

#include <QComboBox>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// Turns a theme name into the tag used in the picture's file name; any name other than "QBK Dark"
// gives "blue".
QString ProfilesShotTag(const QString &theme) {
    return theme == QLatin1String("QBK Dark") ? QStringLiteral("dark") : QStringLiteral("blue");
}

} // namespace

TEST(ProfilesAboutShotsGui, ProfilesDialogAndComponentsInBothThemes) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    for (const QString &theme : {QStringLiteral("QBK Blue"), QStringLiteral("QBK Dark")}) {
        // The setup callback deletes the stored profiles key, so each theme's pass starts with no
        // saved profiles, and installs profiles::PrepareProfile as the main window's
        // PrepareProfile hook.
        qbtest::MainWindowHarness h(theme, [](qbtest::MainWindowHarness &) {
            platform::TRegistry reg;
            reg.DeleteKey("\\" + profiles::ProfilesKeyPath());
            MainHooks().PrepareProfile = profiles::PrepareProfile;
        });
        TfMain &w = h.W();
        // Three profiles are saved from the window as it stands; the count checked further down
        // depends on these three names.
        for (const char *name : {"Holiday photos", "Music library", "Work documents"})
            profiles::SaveProfile(w, name);
        profiles::SetDefaultProfile("Holiday photos");
        profiles::BuildProfilesMenu(w);
        profiles::LoadProfileFromMenu(w, "Holiday photos");
        OpenProfilesDialog(w);
        // The open profiles dialog is reached through TfProfiles::Current(); a null here means
        // OpenProfilesDialog did not leave one open.
        TfProfiles *d = TfProfiles::Current();
        ASSERT_NE(d, nullptr);
        const QImage shot = qbtest::SaveShot(d, "profiles", ProfilesShotTag(theme));
        ASSERT_FALSE(shot.isNull());
        // Four entries are expected: the three profiles saved above plus one more entry that the
        // list holds.
        EXPECT_EQ(d->cbxProfiles->count(), 4);
        d->close();

        // The tip dialog is built with no parent and given the About page's components text as its
        // body; 11 is passed as it stands.
        TfTip tip(nullptr, 11, nullptr, nullptr, mainhelp::DependenciesText());
        EXPECT_FALSE(qbtest::SaveShot(&tip, "about-components", ProfilesShotTag(theme)).isNull());
    }
}
