// qbtool profile: scan profiles from the shell, written as the profiles dialog writes them, so
// that the program's command line (Profile="NAME") can start a scan the window never saw.
#include "Command.h"

#include "platform/Registry.h"
#include "mainwindow/Profiles.h"
#include "settings/ProfileStore.h"

#include <QDir>
#include <QFileInfo>

namespace {

using qbtool::err;
using qbtool::out;

const char kUsage[] =
    "profile save NAME PATH... --mode identical|similar|properties|folders [--images --videos "
    "--audio]\n"
    "        [--sens N] [--one-item-groups] [--default] | list | show NAME | delete NAME\n"
    "      (save writes the profile's mode, media kinds, sensitivity 0..6 and locations, a path\n"
    "       ending in /. for the folder's own files only; without a media option all three kinds\n"
    "       are on; folders is the identical-content mode, whose results hold the duplicate\n"
    "       folders; list prints the profiles in the menu's order, the default marked with *)";

int Usage() {
    err() << "usage: qbtool " << kUsage << '\n';
    return 2;
}

// Any other stored mode is printed as its number; "folders" is saved as mode 0 and so shows as
// "identical".
QString ModeName(int mode) {
    switch (mode) {
    case 0: return QStringLiteral("identical");
    case 1: return QStringLiteral("similar");
    case 2: return QStringLiteral("properties");
    }
    return QString::number(mode);
}

int Save(const QStringList &args) {
    if (args.isEmpty()) return Usage();
    const QString name = args[0];
    profiles::TProfileCore core;
    // Sensitivity is 3 unless --sens is given.
    core.Sensibility = 3;
    bool images = false, videos = false, audio = false, makeDefault = false;
    QString mode;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        // An option with no value after it falls through to the "--" check below and prints the
        // usage.
        if (a == QLatin1String("--mode") && i + 1 < args.size()) {
            mode = args[++i];
        } else if (a == QLatin1String("--sens") && i + 1 < args.size()) {
            bool ok = false;
            core.Sensibility = args[++i].toInt(&ok);
            if (!ok || core.Sensibility < 0 || core.Sensibility > 6) {
                err() << "qbtool profile: --sens takes 0 to 6\n";
                return 2;
            }
        } else if (a == QLatin1String("--images")) {
            images = true;
        } else if (a == QLatin1String("--videos")) {
            videos = true;
        } else if (a == QLatin1String("--audio") || a == QLatin1String("--audios")) {
            audio = true;
        } else if (a == QLatin1String("--one-item-groups")) {
            core.DisplayGroupsWith1Item = true;
        } else if (a == QLatin1String("--default")) {
            makeDefault = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            return Usage();
        } else {
            // "DIR/." stands for the folder's own files only.
            bool own = a.endsWith(QLatin1String("/.")) && a.size() > 2;
            // A relative path is resolved against the current directory, and cleanPath folds "."
            // and ".." segments.
            QString path = QDir::cleanPath(QFileInfo(own ? a.left(a.size() - 2) : a).absoluteFilePath());
            // A trailing slash is dropped except for the root "/".
            if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
            core.Paths.append(TScanPath{path, !own});
        }
    }
    // The mode is checked only after every argument has been read, so a missing or unknown --mode
    // saves nothing.
    if (mode == QLatin1String("identical") || mode == QLatin1String("folders"))
        core.ScanMode = 0;
    else if (mode == QLatin1String("similar"))
        core.ScanMode = 1;
    else if (mode == QLatin1String("properties"))
        core.ScanMode = 2;
    else
        return Usage();
    // Any verdict other than Go is reported as a missing name.
    if (profiles::UpdateVerdict(name) != profiles::TProfileVerdict::Go) {
        err() << "qbtool profile: a profile needs a name\n";
        return 2;
    }
    // With no media option given, all three kinds are turned on.
    if (!images && !videos && !audio) images = videos = audio = true;
    core.Images = images;
    core.Videos = videos;
    core.Audios = audio;
    try {
        // The criteria and filter controls as a new window's page holds them.
        profiles::SaveProfileOfNewPage(name, core);
        // Load-dirs is set only when at least one path was given.
        profiles::WriteLoadDirs(name, !core.Paths.isEmpty());
        if (makeDefault) profiles::SetDefaultProfile(name);
        // The store is flushed only after every step succeeds; a registry exception ends the
        // command with code 1.
        platform::TRegistryStore::Default().Flush();
    } catch (const platform::ERegistryException &e) {
        err() << "qbtool profile: " << e.Message() << '\n';
        return 1;
    }
    out() << "saved " << name << '\n';
    return 0;
}

int Show(const QString &name) {
    bool loadDirs = false;
    const auto core = profiles::ReadProfileCore(name, &loadDirs);
    if (!core) {
        err() << "qbtool profile: no profile " << name << '\n';
        return 1;
    }
    out() << "mode " << ModeName(core->ScanMode) << "\nimages " << int(core->Images)
          << "\nvideos " << int(core->Videos) << "\naudio " << int(core->Audios) << "\nsens "
          << core->Sensibility << "\none-item-groups " << int(core->DisplayGroupsWith1Item)
          << "\nload-dirs " << int(loadDirs) << '\n';
    // '>' marks a location with subfolders, and '|' marks one with the folder's own files only.
    for (const TScanPath &p : core->Paths)
        out() << (p.WithSubFolders ? '>' : '|') << qbtool::PathText(p.Path) << '\n';
    return 0;
}

int Run(const QStringList &args) {
    if (args.isEmpty()) return Usage();
    const QString sub = args[0];
    const QStringList rest = args.mid(1);
    if (sub == QLatin1String("save")) return Save(rest);
    if (sub == QLatin1String("list") && rest.isEmpty()) {
        const QString def = profiles::GetDefaultProfileName(true);
        for (const QString &name : profiles::GetProfileNames())
            out() << (name == def ? "* " : "  ") << qbtool::PathText(name) << '\n';
        return 0;
    }
    if (sub == QLatin1String("show") && rest.size() == 1) return Show(rest[0]);
    if (sub == QLatin1String("delete") && rest.size() == 1) {
        // The current profile count lets DeleteVerdict refuse to delete the last remaining
        // profile.
        const auto verdict = profiles::DeleteVerdict(rest[0], int(profiles::GetProfileNames().size()));
        if (verdict == profiles::TProfileVerdict::LastOneRemains) {
            err() << "qbtool profile: at least one profile must remain\n";
            return 1;
        }
        // Any other refusal, or a deletion that fails, is reported as "no profile".
        if (verdict != profiles::TProfileVerdict::Go || !profiles::DeleteProfile(rest[0])) {
            err() << "qbtool profile: no profile " << rest[0] << '\n';
            return 1;
        }
        platform::TRegistryStore::Default().Flush();
        return 0;
    }
    return Usage();
}

} // namespace

QB_COMMAND("profile", kUsage, Run);
