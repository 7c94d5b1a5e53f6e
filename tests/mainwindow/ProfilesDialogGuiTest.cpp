// The profiles dialog on the real main window: opened once from the menu, create, update
// (rename, onto another profile only after its own question), delete (never the last one, the
// default moving on), OK loading the typed profile, and names that would be paths refused.
#include "MainWindowHarness.h"

#include "mainwindow/FormParts.h"
#include "mainwindow/MainCache.h"
#include "mainwindow/MainKeys.h"
#include "mainwindow/Profiles.h"
#include "mainwindow/ProfilesDialog.h"
#include "platform/Registry.h"
#include "settings/ProfileStore.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include <deque>
#include <optional>
#include <utility>
#include <vector>

using namespace qbtest;
using namespace profiles;

namespace {

// Records every message (text, kind) and answers the questions from a script (6 Yes, 7 No).
struct Messages {
    std::vector<std::pair<QString, int>> shown;
    std::deque<int> answers;
    Messages() {
        MainMsgSeam() = [this](const QString &text, int kind) {
            shown.emplace_back(text, kind);
            if (kind != 3) return 1;
            if (answers.empty()) return 7;
            const int a = answers.front();
            answers.pop_front();
            return a;
        };
    }
    ~Messages() { MainMsgSeam() = nullptr; }
    // The texts shown since the last call.
    QStringList Take() {
        QStringList texts;
        for (const auto &m : shown) texts << m.first;
        shown.clear();
        return texts;
    }
};

void Type(TfProfiles &d, const QString &text) { d.cbxProfiles->setEditText(text); }

void Choose(TfProfiles &d, const QString &name) {
    d.cbxProfiles->setCurrentIndex(d.cbxProfiles->findText(name));
    d.cbxProfilesClick();
}

QStringList Items(TfProfiles &d) {
    QStringList names;
    for (int i = 0; i < d.cbxProfiles->count(); ++i) names << d.cbxProfiles->itemText(i);
    return names;
}

QString T(int id) { return GetLangString(id); }

struct Fixture {
    Fixture()
        : h(QStringLiteral("QBK Blue"), [](MainWindowHarness &) {
              platform::TRegistry reg;
              reg.DeleteKey("\\" + ProfilesKeyPath());
              MainHooks().PrepareProfile = PrepareProfile;
          }) {}
    MainWindowHarness h;
};

} // namespace

TEST(ProfilesDialogGui, CreateUpdateDeleteAndOk) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    Fixture f;
    TfMain &w = f.h.W();
    InstallProfileHooks();
    MainHooks().PrepareProfile(w); // connects the menu commands of the running window
    Messages msg;

    // Opened from the menu; a second request leaves the one dialog.
    w.MenuItem("miProfilesManage")->trigger();
    TfProfiles *d = TfProfiles::Current();
    ASSERT_NE(d, nullptr);
    w.MenuItem("miProfilesManage")->trigger();
    EXPECT_EQ(w.findChildren<TfProfiles *>().size(), 1);
    EXPECT_EQ(d->windowTitle(), T(12000));
    EXPECT_EQ(d->cbxProfiles->currentText(), "Profile 0");
    EXPECT_TRUE(d->cbDefaultProfile->isChecked());
    EXPECT_EQ(d->CurrentProfileName, "Profile 0");

    // The last profile is never deleted, whatever the typed name.
    for (const char *typed : {"Profile 0", "Nope"}) {
        Type(*d, typed);
        d->bDeleteProfileClick();
        EXPECT_EQ(msg.Take(), QStringList({T(12034)})) << typed;
    }
    EXPECT_EQ(GetProfileNames(), QStringList({"Profile 0"}));

    // Create: the page as it is now, under the typed name; the default stays; the menu is
    // rebuilt without a checked item.
    w.SetScanMode(1);
    d->cbLoadDirs->setChecked(true);
    Type(*d, "Work");
    d->bCreateNewProfileClick();
    EXPECT_EQ(msg.Take(), QStringList({T(12022)}));
    EXPECT_EQ(Items(*d), QStringList({"Profile 0", "Work"}));
    EXPECT_EQ(ReadProfileCore("Work")->ScanMode, 1);
    EXPECT_EQ(ReadLoadDirs("Work"), std::optional<bool>(true));
    EXPECT_EQ(GetDefaultProfileName(false), "Profile 0");
    EXPECT_FALSE(d->cbDefaultProfile->isChecked());
    EXPECT_EQ(GetCheckedProfileName(w), QString());
    EXPECT_EQ(ProfilesMenu(w)->actions().size(), 2);

    // Refused names: one that exists in another letter case, one that would be a key path, none.
    const struct {
        const char *name;
        int text;
    } refused[] = {{"WORK", 12016}, {"a/b", 15000}, {"x\\y", 15000}, {" ", 12028}};
    for (const auto &r : refused) {
        Type(*d, r.name);
        d->bCreateNewProfileClick();
        EXPECT_EQ(msg.Take(), QStringList({T(r.text)})) << r.name;
    }
    EXPECT_EQ(GetProfileNames(), QStringList({"Profile 0", "Work"}));

    // Choosing a name applies it to the window at once.
    w.SetScanMode(0);
    Choose(*d, "Work");
    EXPECT_EQ(w.ScanMode(), 1);
    EXPECT_EQ(d->CurrentProfileName, "Work");

    // Update answered No changes nothing.
    Type(*d, "Holiday");
    d->bUpdateProfileClick();
    EXPECT_EQ(msg.Take(), QStringList({T(12032)}));
    EXPECT_EQ(GetProfileNames(), QStringList({"Profile 0", "Work"}));

    // Update with a new name moves the profile; the default follows the ticked box.
    w.SetScanMode(2);
    d->cbDefaultProfile->setChecked(true);
    msg.answers = {6};
    d->bUpdateProfileClick();
    EXPECT_EQ(msg.Take(), QStringList({T(12032), T(12026)}));
    EXPECT_EQ(GetProfileNames(), QStringList({"Holiday", "Profile 0"}));
    EXPECT_EQ(ReadProfileCore("Holiday")->ScanMode, 2);
    EXPECT_EQ(GetDefaultProfileName(false), "Holiday");
    EXPECT_EQ(d->CurrentProfileName, "Holiday");

    // Moving it onto another profile asks that on its own; No keeps both.
    Type(*d, "Profile 0");
    msg.answers = {6, 7};
    d->bUpdateProfileClick();
    EXPECT_EQ(msg.Take(), QStringList({T(12032), T(12016) + "\r\n\r\n" + T(12032)}));
    EXPECT_EQ(GetProfileNames(), QStringList({"Holiday", "Profile 0"}));
    EXPECT_EQ(ReadProfileCore("Profile 0")->ScanMode, 0);

    // Delete: a name that is no profile, then the default itself (the first remaining one
    // becomes the default).
    Type(*d, "Missing");
    d->bDeleteProfileClick();
    EXPECT_EQ(msg.Take(), QStringList({T(12028)}));
    Type(*d, "Holiday");
    msg.answers = {6};
    d->bDeleteProfileClick();
    EXPECT_EQ(msg.Take(), QStringList({T(12030), T(12024)}));
    EXPECT_EQ(GetProfileNames(), QStringList({"Profile 0"}));
    EXPECT_EQ(GetDefaultProfileName(false), "Profile 0");
    EXPECT_EQ(d->cbxProfiles->currentText(), QString());

    // OK with a profile's name loads it and checks its menu item, then the dialog goes.
    QPointer<TfProfiles> gone = d;
    Type(*d, "Profile 0");
    d->bOkClick();
    EXPECT_EQ(GetCheckedProfileName(w), "Profile 0");
    EXPECT_EQ(w.ScanMode(), 0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(TfProfiles::Current(), nullptr);
}

TEST(ProfilesDialogGui, OkWithAnUnknownNameClosesWithoutLoading) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    Fixture f;
    TfMain &w = f.h.W();
    Messages msg;
    OpenProfilesDialog(w);
    TfProfiles *d = TfProfiles::Current();
    ASSERT_NE(d, nullptr);
    w.SetScanMode(2);
    Type(*d, "profile 0"); // the list compares letter case
    d->bOkClick();
    EXPECT_EQ(w.ScanMode(), 2);
    EXPECT_TRUE(msg.Take().isEmpty());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(TfProfiles::Current(), nullptr);
}

TEST(ProfilesDialogGui, CtrlDigitLoadsTheProfileAtThatPositionOnTheScanPage) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    Fixture f;
    TfMain &w = f.h.W();
    InstallProfileHooks();
    const std::pair<const char *, int> saved[] = {{"A", 1}, {"B", 2}, {"C", 1}};
    for (const auto &[name, mode] : saved) {
        w.SetScanMode(mode);
        SaveProfile(w, name);
    }
    BuildProfilesMenu(w); // A, B, C, Profile 0
    w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsScanConfig"));
    w.SetScanMode(0);
    EXPECT_TRUE(HandleMainKey(w, Qt::Key_1, Qt::ControlModifier));
    EXPECT_EQ(w.ScanMode(), 2);
    EXPECT_EQ(GetCheckedProfileName(w), "B");
    HandleMainKey(w, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(GetCheckedProfileName(w), "C");
    // Past the last profile, or on another page: nothing.
    HandleMainKey(w, Qt::Key_9, Qt::ControlModifier);
    EXPECT_EQ(GetCheckedProfileName(w), "C");
    w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsParams"));
    EXPECT_FALSE(HandleMainKey(w, Qt::Key_0, Qt::ControlModifier));
    EXPECT_EQ(GetCheckedProfileName(w), "C");
    // The default configuration leaves no current profile.
    MainHooks().PrepareProfile(w);
    LoadProfileFromMenu(w, "A");
    ASSERT_EQ(GetCheckedProfileName(w), "A");
    w.MenuItem("miScanConfigDefault")->trigger();
    EXPECT_EQ(GetCheckedProfileName(w), QString());
    // The items carry the label, not a shortcut of their own.
    for (QAction *a : ProfilesMenu(w)->actions()) EXPECT_TRUE(a->shortcut().isEmpty());
}
