/*
 * Reads and writes scan profiles below the "Profiles" key through TRegistry. Each call opens its
 * own TRegistry on an absolute path built by Abs from ProfilesKeyPath or ProfileKeyPath. Writers
 * open with KEY_ALL_ACCESS and create the key when it is missing. Readers open read-only and turn
 * a missing key, or a caught ERegistryException, into an empty optional. GetProfileNames feeds
 * GetFirstProfileName, which GetDefaultProfileName and DeleteProfile use as the fallback default.
 * The verdict functions check a name against the current key list before the caller writes
 * anything.
 */
#include "settings/ProfileStore.h"

#include "platform/Registry.h"
#include "settings/RegistryRoot.h"

#include <QCollator>

#include <algorithm>

using namespace platform;

namespace profiles {

namespace {

// Value names shared by several functions: the default's name sits in the "Profiles" key itself,
// the other two in each profile's key.
const QString kDefaultProfile = QStringLiteral("DefaultProfile");
const QString kLoadPathsList = QStringLiteral("LoadPathsList");
const QString kLoadDirs = QStringLiteral("LoadDirs");

// The leading separator makes OpenKey take the path from the store's root rather than relative to
// an already open key.
QString Abs(const QString &path) { return QStringLiteral("\\") + path; }

} // namespace

QString ProfilesKeyPath() { return RegistrySubKeyPath(QStringLiteral("Profiles")); }

QString ProfileKeyPath(const QString &name) { return ProfilesKeyPath() + QLatin1Char('\\') + name; }

// Example: {"C:\a" with sub-folders, "D:\b" without} gives ">C:\a\r\n|D:\b\r\n"; every line, the
// last included, ends with CR LF.
QString FormatLoadPathsList(const QList<TScanPath> &paths) {
    QString text;
    for (const TScanPath &p : paths) {
        text += QLatin1Char(p.WithSubFolders ? '>' : '|');
        text += p.Path;
        text += QStringLiteral("\r\n");
    }
    return text;
}

// Trace of ">C:\a\r\n|D:\b": the first line ends at the CR, the LF is skipped with it, and the
// scan resumes at '|'. The second line ends at the text's end, so i passes n and the loop stops.
QList<TScanPath> ParseLoadPathsList(const QString &text) {
    QList<TScanPath> paths;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        qsizetype end = i;
        while (end < n && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n')) ++end;
        const QString line = text.mid(i, end - i);
        if (!line.isEmpty())
            paths.append(TScanPath{line.mid(1), line[0] == QLatin1Char('>')});
        // Only a CR directly followed by LF counts as one break. In "\r\r" each CR is its own
        // break, and the empty line between them is dropped at the isEmpty test above.
        if (end < n && text[end] == QLatin1Char('\r') && end + 1 < n &&
            text[end + 1] == QLatin1Char('\n'))
            ++end;
        i = end + 1;
    }
    return paths;
}

QStringList GetProfileNames() {
    // OpenKey with true creates "Profiles" when it is missing, so the list comes out empty rather
    // than failing.
    TRegistry reg(KEY_ALL_ACCESS);
    QStringList names;
    if (reg.OpenKey(Abs(ProfilesKeyPath()), true)) reg.GetKeyNames(names);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // stable_sort keeps the store's order for names the collator ranks equal, so the list order
    // does not change between calls.
    std::stable_sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
        return collator.compare(a, b) < 0;
    });
    return names;
}

QString GetFirstProfileName() {
    const QStringList names = GetProfileNames();
    return names.isEmpty() ? QString() : names.first();
}

QString GetDefaultProfileName(bool check) {
    QString name;
    {
        TRegistry reg(KEY_ALL_ACCESS);
        if (reg.OpenKey(Abs(ProfilesKeyPath()), false)) name = reg.ReadString(kDefaultProfile);
    }
    // With no profiles at all, GetFirstProfileName gives "", so check can still return an empty
    // name.
    if (check && !GetProfileNames().contains(name, Qt::CaseInsensitive))
        name = GetFirstProfileName();
    return name;
}

void SetDefaultProfile(const QString &name) {
    TRegistry reg(KEY_ALL_ACCESS);
    // Creates "Profiles" when it is missing; the name is written as given, whether or not such a
    // profile exists.
    reg.OpenKey(Abs(ProfilesKeyPath()), true);
    reg.WriteString(kDefaultProfile, name);
}

bool ProfileExists(const QString &name) {
    // Letter case counts here, unlike CreateVerdict, so "home" is not reported as existing when
    // only "Home" is stored.
    return GetProfileNames().contains(name, Qt::CaseSensitive);
}

bool DeleteProfileKey(const QString &name) {
    // ProfileKeyPath("") would name "Profiles" itself. Under this function's convention, returning
    // true reports a failure, so nothing is deleted.
    if (name.isEmpty()) return true; // never the whole "Profiles" key
    TRegistry reg(KEY_ALL_ACCESS);
    // Inverts DeleteKey's result, so that true means the deletion failed.
    return !reg.DeleteKey(Abs(ProfileKeyPath(name)));
}

void WriteProfileCore(const QString &name, const TProfileCore &core) {
    if (name.isEmpty()) return;
    TRegistry reg(KEY_ALL_ACCESS);
    reg.OpenKey(Abs(ProfileKeyPath(name)), true);
    // Flags are stored as 1 or 0. "LoadDirs" is not written here; WriteLoadDirs sets it on its
    // own.
    reg.WriteInteger(QStringLiteral("ScanMode"), core.ScanMode);
    reg.WriteInteger(QStringLiteral("sbImages"), core.Images ? 1 : 0);
    reg.WriteInteger(QStringLiteral("sbVideos"), core.Videos ? 1 : 0);
    reg.WriteInteger(QStringLiteral("sbAudios"), core.Audios ? 1 : 0);
    reg.WriteInteger(QStringLiteral("tbSensibility"), core.Sensibility);
    reg.WriteInteger(QStringLiteral("DisplayGroupsWith1Item"), core.DisplayGroupsWith1Item ? 1 : 0);
    // The locations are written even when the profile's "LoadDirs" is 0; readers skip them in that
    // case.
    reg.WriteString(kLoadPathsList, FormatLoadPathsList(core.Paths));
}

std::optional<TProfileValues> ReadProfileValues(const QString &name) {
    if (name.isEmpty()) return std::nullopt;
    TRegistry reg(KEY_READ);
    if (!reg.OpenKeyReadOnly(Abs(ProfileKeyPath(name)))) return std::nullopt;
    TProfileValues v;
    // The generic field parameter lets one lambda fill both the std::optional<int> members and the
    // local optional in flag. A failed read leaves the field empty and records the value's name.
    const auto integer = [&](const QString &value, auto &field) {
        try {
            field = reg.ReadInteger(value);
        } catch (const ERegistryException &) {
            v.Missing << value;
        }
    };
    const auto flag = [&](const QString &value, std::optional<bool> &field) {
        std::optional<int> n;
        integer(value, n);
        if (n) field = *n != 0;
    };
    integer(QStringLiteral("ScanMode"), v.ScanMode);
    flag(QStringLiteral("sbImages"), v.Images);
    flag(QStringLiteral("sbVideos"), v.Videos);
    flag(QStringLiteral("sbAudios"), v.Audios);
    integer(QStringLiteral("tbSensibility"), v.Sensibility);
    flag(QStringLiteral("DisplayGroupsWith1Item"), v.DisplayGroupsWith1Item);
    flag(kLoadDirs, v.LoadDirs);
    // A missing "LoadDirs" counts as 0: Paths then stays empty, and "LoadPathsList" is not named
    // in Missing.
    if (v.LoadDirs.value_or(false)) {
        try {
            if (!reg.ValueExists(kLoadPathsList))
                throw ERegistryException(QStringLiteral("no value"));
            v.Paths = ParseLoadPathsList(reg.ReadString(kLoadPathsList));
        } catch (const ERegistryException &) {
            v.Missing << kLoadPathsList;
        }
    }
    return v;
}

std::optional<TProfileCore> ReadProfileCore(const QString &name, bool *loadDirs) {
    if (name.isEmpty()) return std::nullopt;
    // Unlike ReadProfileValues, any single failed read gives nothing for the whole profile.
    try {
        TRegistry reg(KEY_READ);
        if (!reg.OpenKeyReadOnly(Abs(ProfileKeyPath(name)))) return std::nullopt;
        TProfileCore core;
        core.ScanMode = reg.ReadInteger(QStringLiteral("ScanMode"));
        core.Images = reg.ReadInteger(QStringLiteral("sbImages")) != 0;
        core.Videos = reg.ReadInteger(QStringLiteral("sbVideos")) != 0;
        core.Audios = reg.ReadInteger(QStringLiteral("sbAudios")) != 0;
        core.Sensibility = reg.ReadInteger(QStringLiteral("tbSensibility"));
        core.DisplayGroupsWith1Item = reg.ReadInteger(QStringLiteral("DisplayGroupsWith1Item")) != 0;
        // With loadDirs null, "LoadDirs" is never read, so its absence cannot make the read fail,
        // and Paths stays empty.
        if (loadDirs) {
            *loadDirs = reg.ReadInteger(kLoadDirs) != 0;
            if (*loadDirs) {
                // *loadDirs already holds true when this returns nothing.
                if (!reg.ValueExists(kLoadPathsList)) return std::nullopt;
                core.Paths = ParseLoadPathsList(reg.ReadString(kLoadPathsList));
            }
        }
        return core;
    } catch (const ERegistryException &) {
        return std::nullopt;
    }
}

void WriteLoadDirs(const QString &name, bool loadDirs) {
    if (name.isEmpty()) return;
    TRegistry reg(KEY_ALL_ACCESS);
    reg.OpenKey(Abs(ProfileKeyPath(name)), true);
    reg.WriteInteger(kLoadDirs, loadDirs ? 1 : 0);
}

std::optional<bool> ReadLoadDirs(const QString &name) {
    if (name.isEmpty()) return std::nullopt;
    try {
        TRegistry reg(KEY_READ);
        if (!reg.OpenKeyReadOnly(Abs(ProfileKeyPath(name)))) return std::nullopt;
        return reg.ReadInteger(kLoadDirs) != 0;
    } catch (const ERegistryException &) {
        return std::nullopt;
    }
}

QString ProfileCaption(const QString &name, int index) {
    // Example: ("Home", 2) gives "Home   [Ctrl+2]"; an index of -1 or 10 gives the bare name.
    if (index < 0 || index > 9) return name;
    return name + QStringLiteral("   [Ctrl+") + QString::number(index) + QLatin1Char(']');
}

QString StripProfileShortcut(const QString &caption) {
    // Reverses ProfileCaption: in "Home   [Ctrl+2]" the marker is found at 7, and chopping the
    // trailing blanks leaves "Home".
    const qsizetype at = caption.indexOf(QStringLiteral("[Ctrl+"));
    if (at < 0) return caption;
    QString name = caption.left(at);
    while (!name.isEmpty() && name.back().isSpace()) name.chop(1);
    return name;
}

namespace {
// A name holding a separator would address a nested key instead of one profile key.
bool HoldsKeySeparator(const QString &name) {
    return name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char('/'));
}
} // namespace

TProfileVerdict CreateVerdict(const QString &name) {
    // A name of blanks only counts as empty. Checks run in order, so an empty name is never tested
    // for separators or duplicates.
    if (name.trimmed().isEmpty()) return TProfileVerdict::EmptyName;
    if (HoldsKeySeparator(name)) return TProfileVerdict::BadName;
    // The store compares key names without letter case: "a" would write into "A".
    if (GetProfileNames().contains(name, Qt::CaseInsensitive)) return TProfileVerdict::AlreadyExists;
    return TProfileVerdict::Go;
}

TProfileVerdict DeleteVerdict(const QString &name, int listCount) {
    // Tested before existence, so with one entry left the dialog shows "at least one must remain"
    // even for an unknown name.
    if (listCount == 1) return TProfileVerdict::LastOneRemains;
    if (!ProfileExists(name)) return TProfileVerdict::DoesNotExist;
    return TProfileVerdict::Go;
}

TProfileVerdict UpdateVerdict(const QString &newName) {
    // Update deletes the old key before saving: with no name to save under the profile would be lost.
    if (newName.trimmed().isEmpty()) return TProfileVerdict::EmptyName;
    if (HoldsKeySeparator(newName)) return TProfileVerdict::BadName;
    return TProfileVerdict::Go;
}

int VerdictTextId(TProfileVerdict verdict) {
    switch (verdict) {
    case TProfileVerdict::AlreadyExists: return 12016;
    case TProfileVerdict::DoesNotExist: return 12028;
    case TProfileVerdict::LastOneRemains: return 12034;
    case TProfileVerdict::EmptyName: return 12028;
    case TProfileVerdict::BadName: return 15000;
    // Go, and any value the switch does not list, gives 0.
    case TProfileVerdict::Go: break;
    }
    return 0;
}

bool DeleteProfile(const QString &name) {
    // DeleteProfileKey returns true on failure, so this returns false and leaves the stored
    // default untouched.
    if (DeleteProfileKey(name)) return false;
    QString stored;
    {
        TRegistry reg(KEY_ALL_ACCESS);
        // The default is read after the deletion. GetFirstProfileName then sees only the remaining
        // profiles, or gives "" when none are left.
        if (reg.OpenKey(Abs(ProfilesKeyPath()), false)) stored = reg.ReadString(kDefaultProfile);
    }
    // Exact, case-sensitive comparison: a stored default that differs from name only in letter
    // case is left as it is.
    if (stored == name) SetDefaultProfile(GetFirstProfileName());
    return true;
}

} // namespace profiles
