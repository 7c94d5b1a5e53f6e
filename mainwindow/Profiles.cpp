/*
 * Saves and restores scan profiles on the main window and keeps the profile list of its pop-up
 * menu. A profile holds two things, written together by SaveProfile: the controls of the nine
 * named containers, through a registry built once per window, and a core of mode, media kinds,
 * sensitivity, filter and checked paths. Loading applies whatever values the store returns, then
 * checks the matching menu item. The start-up step needs this order: create the registry, make
 * sure a profile exists, build the menu, and only then load the default profile or the one the
 * command line names.
 */
#include "mainwindow/Profiles.h"

#include "mainwindow/Main.h"
#include "mainwindow/PageScanConfig.h"
#include "mainwindow/ProfilesDialog.h"
#include "mainwindow/SensibilitySlider.h"

#include "core/Logs.h"
#include "platform/Registry.h"
#include "settings/ProfileStore.h"
#include "settings/StartupStep.h"
#include "startup/CommandLine.h"
#include "startup/Lang.h"
#include <QCoreApplication>
#include "ui/ControlsRegistry.h"
#include "ui/Msgdlg.h"
#include "ui/VisibleText.h"
#include "ui/widgets/TreeEx.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QMenu>
#include <QTabWidget>

#include <memory>

namespace profiles {

// The same object names are looked up on the live window and on the throwaway page of
// SaveProfileOfNewPage, so both save the same set of controls.
const char *const kProfileContainers[9] = {
    "gbFilesProperties", "gbSP_OptionsFileX", "sbCritImage",  "sbCritVideo", "sbCritAudio",
    "sbFiltProperties",  "sbFiltImage",       "sbFiltVideo", "sbFiltAudio"};

namespace {

const QString kUnit = QStringLiteral("Main");

// The controls mirror lives as long as the window that made it.
std::unique_ptr<TControlsRegistry> &Controls() {
    static std::unique_ptr<TControlsRegistry> controls;
    return controls;
}

// Built on first use from whichever containers the window has (a missing name is skipped), then
// reused. Destroying the window resets it, so a later window gets a registry of its own controls
// instead of pointers to deleted ones.
TControlsRegistry &ProfileControls(TfMain &w) {
    auto &c = Controls();
    if (!c) {
        c = std::make_unique<TControlsRegistry>(1);
        for (const char *name : kProfileContainers)
            if (QWidget *box = w.Ctl<QWidget>(name)) c->AddControl(box);
        QObject::connect(&w, &QObject::destroyed, [] { Controls().reset(); });
    }
    return *c;
}

bool ButtonDown(TfMain &w, const char *name) {
    auto *b = w.Ctl<QAbstractButton>(name);
    return b && b->isChecked();
}

void SetButton(TfMain &w, const char *name, bool down) {
    if (auto *b = w.Ctl<QAbstractButton>(name)) b->setChecked(down);
}

// A window without a slider gives sensitivity 3; one without a tree leaves Paths as
// default-constructed.
TProfileCore CoreFromWindow(TfMain &w) {
    TProfileCore core;
    core.ScanMode = w.ScanMode();
    core.Images = ButtonDown(w, "sbImages");
    core.Videos = ButtonDown(w, "sbVideos");
    core.Audios = ButtonDown(w, "sbAudios");
    core.Sensibility = w.Slider() ? w.Slider()->Index() : 3;
    core.DisplayGroupsWith1Item = ButtonDown(w, "cbFiltDisplayGroupsWith1Item");
    if (w.Tree()) core.Paths = w.Tree()->GetCheckedPaths();
    return core;
}

// The summary hook is optional and is skipped when it is not installed.
void UpdateSummary(TfMain &w) {
    if (MainHooks().UpdateScanConfig) MainHooks().UpdateScanConfig(w);
}

} // namespace

void SaveProfile(TfMain &w, const QString &name) {
    if (name.isEmpty()) return;
    ProfileControls(w).SaveControls(ProfileKeyPath(name));
    WriteProfileCore(name, CoreFromWindow(w));
}

void SaveProfileOfNewPage(const QString &name, const TProfileCore &core) {
    if (name.isEmpty()) return;
    // The page is built on a stack-local QTabWidget and destroyed on return, so its controls are
    // saved exactly as BuildScanConfigPage leaves them.
    QTabWidget tabs;
    BuildScanConfigPage(&tabs);
    TControlsRegistry controls(1);
    for (const char *container : kProfileContainers)
        if (auto *box = tabs.findChild<QWidget *>(QString::fromLatin1(container)))
            controls.AddControl(box);
    controls.SaveControls(ProfileKeyPath(name));
    WriteProfileCore(name, core);
}

int LoadProfile(TfMain &w, const QString &name, QStringList *notFound) {
    // Only a missing profile fails. A value that is missing or damaged (a profile saved before
    // that value existed) leaves its control as it is, and one warning names them all.
    const auto values = ReadProfileValues(name);
    // When the profile is missing, no control changes, but the summary is still refreshed.
    if (!values) {
        UpdateSummary(w);
        return 1;
    }
    ProfileControls(w).LoadControls(ProfileKeyPath(name)); // logs the controls it skipped
    if (values->ScanMode) w.SetScanMode(*values->ScanMode);
    if (values->Images) SetButton(w, "sbImages", *values->Images);
    if (values->Videos) SetButton(w, "sbVideos", *values->Videos);
    if (values->Audios) SetButton(w, "sbAudios", *values->Audios);
    if (values->Sensibility && w.Slider()) w.Slider()->SetIndex(*values->Sensibility);
    if (values->DisplayGroupsWith1Item)
        SetButton(w, "cbFiltDisplayGroupsWith1Item", *values->DisplayGroupsWith1Item);
    if (values->Paths && w.Tree()) {
        // Clearing every check first makes the tree show only the profile's paths. For example,
        // with three saved paths of which one is no longer in the tree, two end up checked and the
        // third goes into gone, the log and notFound.
        w.Tree()->UncheckAll();
        QStringList gone;
        for (const TScanPath &p : *values->Paths)
            if (!w.Tree()->SetPathCheck(p.Path, p.WithSubFolders)) gone << p.Path;
        if (!gone.isEmpty() && gLogs)
            gLogs->Log(kUnit, __LINE__, QStringLiteral("LoadProfile"),
                       QStringLiteral("Profile \"%1\": folders not found, left out").arg(name),
                       llWarning, gone.join(QStringLiteral("\r\n")));
        // notFound is written only when the profile has paths and the window has a tree; otherwise
        // the caller's list stays as it was.
        if (notFound) *notFound = gone;
    }
    if (!values->Missing.isEmpty() && gLogs)
        gLogs->Log(kUnit, __LINE__, QStringLiteral("LoadProfile"),
                   QStringLiteral("Profile \"%1\": values not found, kept as they were: %2")
                       .arg(name, values->Missing.join(QStringLiteral(", "))),
                   llWarning);
    UpdateSummary(w);
    return 0;
}

void EnsureDefaultProfile(TfMain &w) {
    // Any stored profile, whatever its name, skips this step.
    if (!GetProfileNames().isEmpty()) return;
    SaveProfile(w, kFirstProfileName);
    WriteLoadDirs(kFirstProfileName, false);
    SetDefaultProfile(kFirstProfileName);
}

QMenu *ProfilesMenu(TfMain &w) {
    QAction *item = w.MenuItem("miProfilesLoad");
    if (!item) return nullptr;
    // The submenu is made on first call and owned by the window; later calls return the same one.
    if (!item->menu()) {
        auto *menu = new QMenu(&w);
        menu->setObjectName(QStringLiteral("miProfilesLoadList"));
        item->setMenu(menu);
    }
    return item->menu();
}

void BuildProfilesMenu(TfMain &w) {
    QMenu *menu = ProfilesMenu(w);
    if (!menu) return;
    // Old items are removed and only deleted later from the event loop, so none is destroyed while
    // a signal it sent may still be in progress.
    for (QAction *a : menu->actions()) {
        menu->removeAction(a);
        a->deleteLater();
    }
    // The group is recreated on each rebuild. ExclusiveOptional keeps at most one item checked but
    // allows none, which the default-configuration command and a failed load rely on.
    auto *group = menu->findChild<QActionGroup *>(QStringLiteral("ProfilesGroup"));
    if (group) delete group;
    group = new QActionGroup(menu);
    group->setObjectName(QStringLiteral("ProfilesGroup"));
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    int index = 0;
    for (const QString &name : GetProfileNames()) {
        // The caption comes from the name and its position, counted from 0. The handler passes
        // that caption back, and LoadProfileFromMenu strips it down to the name.
        auto *a = new QAction(ProfileCaption(name, index), group);
        a->setCheckable(true);
        QObject::connect(a, &QAction::triggered, &w,
                         [&w, a] { LoadProfileFromMenu(w, a->text()); });
        menu->addAction(a);
        ++index;
    }
    // Ctrl and a digit reach the list through the window's keys (scan page only), not through
    // shortcuts of these items, which would act on every page and twice.
}

int LoadProfileFromMenu(TfMain &w, const QString &captionOrName, QStringList *notFound) {
    const QString name = StripProfileShortcut(captionOrName);
    QMenu *menu = ProfilesMenu(w);
    // If more than one item were checked, the last one found is the one restored.
    QAction *checkedBefore = nullptr;
    if (menu)
        for (QAction *a : menu->actions())
            if (a->isChecked()) checkedBefore = a;
    if (LoadProfile(w, name, notFound) != 0) {
        // A click on a radio item checks it before the handler runs: put the menu back.
        if (menu)
            for (QAction *a : menu->actions()) a->setChecked(a == checkedBefore);
        return 1;
    }
    if (menu)
        for (QAction *a : menu->actions()) {
            // The stripped caption must equal the name exactly, letter case included. When no item
            // matches, the checks are left as they were.
            if (StripProfileShortcut(a->text()) == name) {
                for (QAction *b : menu->actions()) b->setChecked(b == a);
                break;
            }
        }
    return 0;
}

QString GetCheckedProfileName(TfMain &w) {
    if (QMenu *menu = ProfilesMenu(w))
        for (QAction *a : menu->actions())
            if (a->isChecked()) return StripProfileShortcut(a->text());
    // An empty result makes SaveProfile write nothing, which is how UpdateCurrentProfile does
    // nothing when no profile is checked.
    return QString();
}

void UpdateCurrentProfile(TfMain &w, bool confirm) {
    // Any answer other than 6 cancels the save.
    if (confirm &&
        ShowMsgDlg(GetLangStringArg(12216, QCoreApplication::applicationName()), eMsgKind::Confirmation) != 6)
        return;
    SaveProfile(w, GetCheckedProfileName(w));
}

void PrepareProfile(TfMain &w) {
    const int32_t step = LogStepBegin(kUnit, __LINE__, QStringLiteral("PrepareProfile"));
    (void)step;
    // Creates the registry before anything is saved or loaded, so both work on the window's
    // containers.
    ProfileControls(w);
    try {
        EnsureDefaultProfile(w);
    } catch (const platform::ERegistryException &e) {
        // A settings file that cannot be written (a FIFO, a full disk) must not end the start:
        // the profile stays in memory and is saved with the next save that succeeds.
        if (gLogs)
            gLogs->Log(kUnit, __LINE__, QStringLiteral("PrepareProfile"), e.Message(), llWarning);
    }
    // Built before loading, so LoadProfileFromMenu finds an item to check.
    BuildProfilesMenu(w);
    const QString wanted = CommandLineOptions.Profile;
    if (wanted.isEmpty()) {
        LoadProfileFromMenu(w, GetDefaultProfileName(true));
        // An automatic start has nothing to start from: a run without a person ends here.
        if (IsUnattendedRun()) FailUnattendedRun(ueProfile, GetLangString(19601));
    } else if (LoadProfileFromMenu(w, wanted, &CommandLineOptions.ProfileFoldersMissing) != 0) {
        CommandLineOptions.ProfileFailed = true;
        if (IsUnattendedRun())
            FailUnattendedRun(ueProfile, GetLangStringArg(19600, VisibleName(wanted)));
        else
            ShowMsgDlg(GetLangString(12028), eMsgKind::Error);
    } else {
        CommandLineOptions.AppliedProfile = wanted;
    }
    LogStepEnd(kUnit, __LINE__, QStringLiteral("PrepareProfile"));
}

void InstallProfileHooks() {
    // The menu commands are connected each time this hook runs, right after the start-up step.
    MainHooks().PrepareProfile = [](TfMain &w) {
        PrepareProfile(w);
        if (QAction *update = w.MenuItem("miProfileCurrentUpdate"))
            QObject::connect(update, &QAction::triggered, &w,
                             [&w] { UpdateCurrentProfile(w, true); });
        if (QAction *manage = w.MenuItem("miProfilesManage"))
            QObject::connect(manage, &QAction::triggered, &w, [&w] { OpenProfilesDialog(w); });
        // The default configuration is no profile: nothing stays checked.
        if (QAction *reset = w.MenuItem("miScanConfigDefault"))
            QObject::connect(reset, &QAction::triggered, &w, [&w] {
                if (QMenu *menu = ProfilesMenu(w))
                    for (QAction *a : menu->actions()) a->setChecked(false);
            });
    };
    MainHooks().OpenProfilesDialog = OpenProfilesDialog;
    MainHooks().LoadProfileByIndex = [](TfMain &w, int index) {
        QMenu *menu = ProfilesMenu(w);
        // A true result only means the index named an item; whether that profile actually loaded
        // is not reported.
        if (!menu || index < 0 || index >= menu->actions().size()) return false;
        LoadProfileFromMenu(w, menu->actions().at(index)->text());
        return true;
    };
    MainHooks().SaveCheckedProfile = [](TfMain &w) { UpdateCurrentProfile(w, false); };
}

} // namespace profiles
