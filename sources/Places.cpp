/*
 * Builds the location tree's top-level places without widgets: drives from a mount table, the home
 * and XDG user folders, and cloud-folder rows from the settings store. LocalDisks first reduces
 * the mount list to one real entry per mount point, then gives each a kind and drops unreadable
 * ones; injected TDriveFacts replace the sysfs and folder checks. Libraries reads user-dirs.dirs
 * through ReadUserDirs and falls back to usual English names. The cloud functions read each row
 * from the store, or take the provider's defaults when the key is absent, expand "<UserAccount>"
 * and keep rows whose folder exists.
 */
#include "sources/Places.h"

#include "core/Logs.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "settings/RegistryRoot.h"
#include "startup/SysInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

namespace {

// Writes at init level under "DiskView"/"LocalDisks", and only when the global log exists.
void Log(int line, const QString &description, const QString &dump = QString()) {
    if (gLogs)
        gLogs->Log(QStringLiteral("DiskView"), line, QStringLiteral("LocalDisks"), description,
                   llInit, dump);
}

// The first of the two files that opens decides; its trimmed text "1" means removable. When
// neither opens, the drive counts as not removable.
bool SysfsRemovable(const platform::MountEntry &m) {
    // /sys/dev/block/MAJOR:MINOR is the partition; its disk's "removable" is one level up.
    const QString dev = QStringLiteral("/sys/dev/block/%1:%2").arg(m.Major).arg(m.Minor);
    for (const QString &f :
         {dev + QStringLiteral("/removable"), dev + QStringLiteral("/../removable")}) {
        QFile file(f);
        if (file.open(QIODevice::ReadOnly)) return file.readAll().trimmed() == "1";
    }
    return false;
}

// Either test is enough, so a /dev/sr* source counts as optical whatever its file system.
bool IsOptical(const platform::MountEntry &m) {
    return m.FileSystem == u"iso9660" || m.FileSystem == u"udf" ||
           m.Source.startsWith(QStringLiteral("/dev/sr"));
}

// Any other mount point shows its last component, then the full path: "/media/usb" gives "usb
// (/media/usb)".
QString DriveCaption(const platform::MountEntry &m) {
    if (m.MountPoint == u"/") return QStringLiteral("System (/)");
    return QFileInfo(m.MountPoint).fileName() + QStringLiteral(" (") + m.MountPoint + u')';
}

// The system disk is named in the interface's language: "System (%0%)".
constexpr int32_t kSystemDiskCaptionId = 19760;

} // namespace

std::vector<TPlace> LocalDisks(const QList<platform::MountEntry> &mounts,
                               const TDriveFacts &factsIn) {
    // A copy is taken so the defaults can fill empty hooks without changing the caller's facts.
    TDriveFacts facts = factsIn;
    if (!facts.Removable) facts.Removable = SysfsRemovable;
    if (!facts.Readable)
        facts.Readable = [](const QString &p) {
            const QFileInfo fi(p);
            return fi.isDir() && fi.isReadable();
        };
    Log(__LINE__, QStringLiteral("Begin Step LocalDisks"));
    // The volumes: real file systems, each mount point once (the last mount over it counts).
    QList<platform::MountEntry> drives;
    for (int i = 0; i < mounts.size(); ++i) {
        const platform::MountEntry &m = mounts[i];
        if (m.Pseudo || m.AutoMount) continue;
        bool later = false, belowPseudo = false;
        // Only the last entry for a mount point is kept: [/mnt/a on sda1, /mnt/a on sdb1] keeps
        // sdb1. This scan is quadratic in the table size.
        for (int j = i + 1; j < mounts.size(); ++j) later |= mounts[j].MountPoint == m.MountPoint;
        // A mount under a pseudo mount other than "/" is dropped, e.g. /proc/sys/fs/binfmt_misc
        // under /proc. The added '/' stops "/procx" from matching "/proc".
        for (const platform::MountEntry &p : mounts)
            belowPseudo |=
                p.Pseudo && p.MountPoint != u"/" && m.MountPoint.startsWith(p.MountPoint + u'/');
        if (!later && !belowPseudo) drives.append(m);
    }
    QString names;
    for (const auto &d : drives) names += d.MountPoint + u' ';
    Log(__LINE__, QStringLiteral("Local drives"),
        QStringLiteral("# drives=") + QString::number(drives.size()) + QStringLiteral(" Drives=") +
            names);
    std::vector<TPlace> places;
    QString endLog;
    for (const platform::MountEntry &m : drives) {
        // A network mount is not touched (a dead server would block): it counts as readable.
        const bool readable = m.Network || facts.Readable(m.MountPoint);
        endLog += u'\t' + m.MountPoint +
                  (readable ? QStringLiteral(" Mounted") : QStringLiteral(" Not monted"));
        // The checks run in order, so "/" is the system kind even when it is a network mount.
        // Removable is asked last, only for local, non-optical drives.
        int32_t kind = pkDriveFixed;
        if (m.MountPoint == u"/")
            kind = pkDriveSystem;
        else if (m.Network)
            kind = pkDriveRemote;
        else if (IsOptical(m))
            kind = pkDriveCdRom;
        else if (facts.Removable(m))
            kind = pkDriveRemovable;
        // The system disk alone gets the caption id, so the interface can name it in the user's
        // language.
        if (readable || kind == pkDriveCdRom)
            places.push_back(TPlace{kind, DriveCaption(m), m.MountPoint,
                                    kind == pkDriveSystem ? kSystemDiskCaptionId : 0});
    }
    Log(__LINE__, QStringLiteral("End Step LocalDisks"), endLog);
    return places;
}

// Uses default drive facts: sysfs for removable, a readable-folder check for readable.
std::vector<TPlace> LocalDisks() {
    return LocalDisks(platform::ReadMountInfo());
}

namespace {

// The entries XDG_<KEY>_DIR="$HOME/Name" (or an absolute path) of user-dirs.dirs, as
// xdg-user-dirs-update writes them and xdg-user-dir reads them.
QHash<QString, QString> ReadUserDirs(const QString &home) {
    QHash<QString, QString> dirs;
    // XDG_CONFIG_HOME is used only when absolute; otherwise, and when unset, ~/.config is read.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!config.startsWith(u'/')) config = home + QStringLiteral("/.config");
    QFile file(config + QStringLiteral("/user-dirs.dirs"));
    // A missing file gives an empty map, and Libraries then uses the usual names.
    if (!file.open(QIODevice::ReadOnly)) return dirs;
    while (!file.atEnd()) {
        // Each line is read up to 64 KiB.
        const QByteArray line = file.readLine(64 * 1024).trimmed();
        if (!line.startsWith("XDG_")) continue;
        // XDG_DESKTOP_DIR="$HOME/Desktop" gives key DESKTOP. The value starts 6 bytes after eq,
        // past `_DIR="`, and its length size-eq-7 drops the closing quote.
        const qsizetype eq = line.indexOf("_DIR=\"");
        if (eq < 0 || !line.endsWith('"')) continue;
        const QString key = QString::fromLatin1(line.mid(4, eq - 4));
        QByteArray value = line.mid(eq + 6, line.size() - eq - 7);
        // Shell quoting: a backslash keeps the character after it.
        QByteArray plain;
        for (qsizetype i = 0; i < value.size(); ++i) {
            // A lone backslash at the end is kept as itself.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            plain += value[i];
        }
        QString path;
        // "$HOME/Desktop" becomes home + "/Desktop". Values that neither start with $HOME nor are
        // absolute are skipped.
        if (plain.startsWith("$HOME"))
            path = home + platform::NameFromBytes(plain.constData() + 5, plain.size() - 5);
        else if (plain.startsWith('/'))
            path = platform::NameFromBytes(plain.constData(), plain.size());
        else
            continue;
        while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
        // A later line with the same key replaces the earlier one.
        dirs.insert(key, path);
    }
    return dirs;
}

} // namespace

std::vector<TPlace> Libraries() {
    std::vector<TPlace> places;
    // Trailing slashes are removed so the home compares equal to user-folder paths, which are
    // trimmed the same way.
    QString home = platform::HomeFolder();
    while (home.size() > 1 && home.endsWith(u'/')) home.chop(1);
    if (home.isEmpty() || !platform::IsExistingDir(home)) return places;
    // The home has no caption text of its own; the interface shows text 11036 instead.
    places.push_back({pkFolder, QString(), home, 11036});
    const QHash<QString, QString> named = ReadUserDirs(home);
    const struct {
        int32_t kind;
        const char *key, *usual;
    } folders[] = {{pkDesktop, "DESKTOP", "Desktop"},      {pkDocuments, "DOCUMENTS", "Documents"},
                   {pkPictures, "PICTURES", "Pictures"},   {pkMovies, "VIDEOS", "Videos"},
                   {pkMusic, "MUSIC", "Music"},            {pkDownloads, "DOWNLOAD", "Downloads"},
                   {pkFolder, "TEMPLATES", "Templates"},   {pkFolder, "PUBLICSHARE", "Public"}};
    // Seeding with the home drops a user folder set to the home itself, e.g.
    // XDG_DOWNLOAD_DIR="$HOME".
    QStringList seen{home};
    for (const auto &f : folders) {
        const QString key = QString::fromLatin1(f.key);
        // A key found in the file wins even when its folder is missing; the usual name is then not
        // tried.
        const QString path = named.contains(key)
                                 ? named.value(key)
                                 : home + u'/' + QString::fromLatin1(f.usual);
        if (seen.contains(path) || !platform::IsExistingDir(path)) continue;
        seen << path;
        // The caption is the path's last component, e.g. "/home/u/Bilder" shows "Bilder".
        places.push_back({f.kind, path.mid(path.lastIndexOf(u'/') + 1), path, 0});
    }
    return places;
}

// Built once on first call. The vector index is the row number, so a row's default texts and kind
// come from the entry at its own index.
const std::vector<TCloudProvider> &CloudProviders() {
    // The providers' usual folders on Linux; the row of kind 32 is the user's own.
    static const std::vector<TCloudProvider> providers = {
        {19, QStringLiteral("OneDrive"), QStringLiteral("/home/<UserAccount>/OneDrive")},
        {21, QStringLiteral("Google Drive"), QStringLiteral("/home/<UserAccount>/Google Drive")},
        {20, QStringLiteral("DropBox"), QStringLiteral("/home/<UserAccount>/Dropbox")},
        {22, QStringLiteral("iCloud Drive"), QStringLiteral("/home/<UserAccount>/iCloudDrive")},
        {24, QStringLiteral("MEGA"), QStringLiteral("/home/<UserAccount>/MEGA")},
        {25, QStringLiteral("pCloud Drive"), QStringLiteral("/home/<UserAccount>/pCloudDrive")},
        {26, QStringLiteral("Box"), QStringLiteral("/home/<UserAccount>/Box")},
        {27, QStringLiteral("kDrive"), QStringLiteral("/home/<UserAccount>/kDrive")},
        {28, QStringLiteral("Drime"), QStringLiteral("/home/<UserAccount>/Drime")},
        {29, QStringLiteral("JottaCloud"), QStringLiteral("/home/<UserAccount>/Jottacloud")},
        {30, QStringLiteral("Filen"), QStringLiteral("/home/<UserAccount>/Filen")},
        {31, QStringLiteral("Koofr"), QStringLiteral("/home/<UserAccount>/Koofr")},
        {32, QString(), QString()},
    };
    return providers;
}

// The row is zero-padded to three digits: row 7 gives "...\Cloud\007".
QString GetCloudFolderKey(int row) {
    return GetRegistryRoot() + QStringLiteral("\\Cloud\\") +
           QStringLiteral("%1").arg(row, 3, 10, QLatin1Char('0'));
}

bool ReadCloudFolder(int row, QString &name, QString &path) {
    platform::TRegistry reg(platform::KEY_READ);
    reg.SetRootKey(platform::HKEY_CURRENT_USER);
    // When the key can't be opened, name and path are left untouched.
    if (!reg.OpenKeyReadOnly(GetCloudFolderKey(row))) return false;
    name = reg.ReadString(QStringLiteral("Name"));
    path = reg.ReadString(QStringLiteral("PathFilename"));
    return true;
}

void WriteCloudFolder(int row, const QString &name, const QString &path) {
    platform::TRegistry reg(platform::KEY_ALL_ACCESS);
    reg.SetRootKey(platform::HKEY_CURRENT_USER);
    // The key is created if missing; failing that, the write stops with an exception.
    if (!reg.OpenKey(GetCloudFolderKey(row), true))
        throw platform::ERegistryException(QStringLiteral("Failed to create key ") +
                                           GetCloudFolderKey(row));
    reg.WriteString(QStringLiteral("Name"), name);
    reg.WriteString(QStringLiteral("PathFilename"), path);
}

// The row must be below CloudProviders().size(), since the fallback indexes the table directly. A
// stored row with empty values stays empty, with no defaults.
void LoadCloudRow(int row, QString &name, QString &path) {
    if (!ReadCloudFolder(row, name, path)) {
        name = CloudProviders()[size_t(row)].Name;
        path = CloudProviders()[size_t(row)].DefaultPath;
    }
}

QString ExpandUserAccount(const QString &text) {
    QString out = text;
    // Every "<UserAccount>" is replaced; text without it is returned unchanged.
    return out.replace(QStringLiteral("<UserAccount>"), GetUserProfileSubFolder());
}

std::vector<TPlace> CloudPlaces(const std::vector<std::pair<QString, QString>> &rows,
                                bool checkVolumeName) {
    std::vector<TPlace> places;
    // Rows past the provider table are ignored, because each row takes the kind of the provider at
    // its index.
    for (size_t i = 0; i < rows.size() && i < CloudProviders().size(); ++i) {
        const QString name = rows[i].first;
        const QString path = ExpandUserAccount(rows[i].second);
        if (name.isEmpty() || path.isEmpty() || !platform::IsExistingDir(path)) continue;
        // The volume-name check concerns a bare drive ("G:"), which a Linux path never is; a
        // row that fails it is skipped alone.
        if (checkVolumeName && path.size() == 2 && path[1] == u':') continue;
        places.push_back(TPlace{CloudProviders()[i].Kind, name, path, 0});
    }
    return places;
}

// Reads rows 0 to kCloudRows-1, with defaults for rows the store lacks, and filters them like the
// overload above.
std::vector<TPlace> CloudPlaces(bool checkVolumeName) {
    std::vector<std::pair<QString, QString>> rows;
    for (int i = 0; i < kCloudRows; ++i) {
        QString name, path;
        LoadCloudRow(i, name, path);
        rows.emplace_back(name, path);
    }
    return CloudPlaces(rows, checkVolumeName);
}
