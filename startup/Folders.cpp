/*
 * Computes the program's folder and file paths from XDG variables, the home folder, the
 * executable's folder and the settings, and recognises the program's own folders. The working,
 * temporary and storage folder texts are built once and cached in globals under one mutex. The
 * temporary and storage builders call back into the working-folder cache, which is why Cached
 * releases the lock while building. Test hooks swap the start-file folder and the install stamp
 * under the same mutex and can clear the caches. TOwnFolders gathers folder texts, their resolved
 * paths and their device/inode identities, and answers later lookups from them.
 */
#include "startup/Folders.h"

#include "core/FileUtils.h"
#include "core/DeleteUtils.h"
#include "core/Md5.h"
#include "core/ProgramName.h"
#include "core/SysFunctions.h"
#include "platform/FileSystem.h"
#include "platform/FileTime.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "settings/RegistryRoot.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

namespace {

// 18-character salt of the start file's section name: "QbkStartFileSalt18".
constexpr uint8_t kStartFileSalt[] = {0xB5, 0xA7, 0x81, 0x8E, 0x8D, 0x77, 0x8A, 0xFF, 0xF2, 0xD6,
                                      0x50, 0xEB, 0xFD, 0x96, 0x9F, 0x8A, 0xDC, 0x69, 0xC1, 0xCF};

// Guards the three cached folder texts and both test overrides. An empty text in a cache slot
// means the folder has not been built yet.
QMutex gCacheMutex;
QString gWorkingFolder;
QString gTempFolder;
QString gStorageFolder;
QString gStartFileFolderOverride;
QString gInstallStampOverride;

// Removes characters only from the end: spaces and any character below 0x20. For example "/a/b\t\n
// " becomes "/a/b", while leading blanks stay.
QString Trimmed(QString text) {
    while (!text.isEmpty() && (text.back() == u' ' || text.back().unicode() < 0x20)) text.chop(1);
    return text;
}

// An XDG base folder: the variable when it holds an absolute path, else HOME + fallback.
QString XdgFolder(const char *variable, const char *homeRelative) {
    // A relative or empty value is ignored. With XDG_DATA_HOME unset and HOME "/home/u/", the
    // result is "/home/u/.local/share".
    const QString value = platform::EnvironmentPath(variable);
    if (value.startsWith(u'/')) return platform::WithoutTrailingSeparator(value);
    return platform::WithoutTrailingSeparator(platform::HomeFolder()) + QLatin1Char('/') +
           QLatin1String(homeRelative);
}

// Builds outside the lock (a builder may ask for another cached folder); the first text stored wins.
QString Cached(QString &slot, QString (*build)()) {
    {
        // Fast path: the stored text is returned without building it again.
        QMutexLocker lock(&gCacheMutex);
        if (!slot.isEmpty()) return slot;
    }
    // Built without the lock held. BuildTempFolder calls GetWorkingFolder, which takes the same
    // non-recursive mutex, so holding it here would deadlock.
    const QString built = build();
    QMutexLocker lock(&gCacheMutex);
    // Two threads may both build the text; the first to store it wins, and both return that stored
    // text. An empty result leaves the slot empty, so the folder is built again on the next call.
    if (slot.isEmpty()) slot = built;
    return slot;
}

QString BuildWorkingFolder() {
    // Joins the data base folder with the program's name parts using '/', then trims trailing
    // blanks and control characters from the whole path.
    return Trimmed(program_name::Join(XdgFolder("XDG_DATA_HOME", ".local/share"), u'/'));
}

// Inside the working folder, never in a shared folder where another user could plant it.
QString BuildTempFolder() {
    return GetWorkingFolder() + QStringLiteral("/Temp");
}

QString BuildStorageFolder() {
    return GetWorkingFolder() + QStringLiteral("/Storage");
}

// An empty name yields the folder itself, so no trailing separator is ever added.
QString WithName(const QString &folder, const QString &name) {
    return name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
}

} // namespace

QString GetWorkingFolder() {
    return Cached(gWorkingFolder, &BuildWorkingFolder);
}

QString GetInstallFolder() {
    return platform::WithoutTrailingSeparator(GetExeDir());
}

// Only the folder part is cached; the name is appended again on every call.
QString GetTempFolder(const QString &name) {
    return WithName(Cached(gTempFolder, &BuildTempFolder), name);
}

QString GetStorageFolder() {
    return Cached(gStorageFolder, &BuildStorageFolder);
}

// Not cached: XDG_CACHE_HOME is read again on every call, unlike the working folder.
QString GetCacheFolder(const QString &name) {
    return WithName(program_name::Join(XdgFolder("XDG_CACHE_HOME", ".cache"), u'/'), name);
}

QString GetVersionFolder() {
    return GetWorkingFolder() + QStringLiteral("/Exe/") + QLatin1String(kVersionFolderName);
}
QString GetMisc1Folder() {
    return GetVersionFolder() + QStringLiteral("/Misc1");
}
QString GetMisc2Folder() {
    return GetVersionFolder() + QStringLiteral("/Misc2");
}
QString GetThemesFolder() {
    return GetVersionFolder() + QStringLiteral("/Themes");
}
QString GetExtraLibFolder() {
    return GetVersionFolder() + QStringLiteral("/Extra/x32/w7+");
}

QString Get7zExePath() {
    // The packages are opened by the system's 7-Zip console program; a copy beside the program
    // (install folder "Zip") is used first when the install step placed one there.
    const QString local = GetInstallFolder() + QStringLiteral("/Zip/7zz");
    // Only existence is checked. Otherwise the bare name is returned, with no folder part.
    if (platform::PathExists(local)) return local;
    return QStringLiteral("7zz");
}

QString GetMisc0LibPath() {
    return GetInstallFolder() + QStringLiteral("/Misc0x32.lib");
}
QString GetMisc1LibPath() {
    return GetInstallFolder() + QStringLiteral("/Misc1.lib");
}
QString GetInstallStampPath() {
    {
        QMutexLocker lock(&gCacheMutex);
        // A relative or empty override is ignored, and the default beside the program is used.
        if (gInstallStampOverride.startsWith(u'/')) return gInstallStampOverride;
    }
    return GetInstallFolder() + QStringLiteral("/quellbrook.installed");
}

QString GetStartFilePath() {
    QString folder;
    {
        QMutexLocker lock(&gCacheMutex);
        folder = gStartFileFolderOverride;
    }
    // Only an absolute folder counts: the start file is never looked up relative to the
    // current folder, where a stray file could switch on the delete keys.
    if (!folder.startsWith(u'/')) folder = QStringLiteral("/etc");
    // For example, an override of "/tmp/x/" gives "/tmp/x/qbk.ini". An override of "/" turns into
    // an empty folder text, so the result is "/qbk.ini" rather than "//qbk.ini".
    folder = platform::WithoutTrailingSeparator(folder);
    return (folder == QStringLiteral("/") ? QString() : folder) + QStringLiteral("/qbk.ini");
}

QString GetStartFileSectionName() {
    // The salt is decoded at run time and hashed. The first six characters of the digest text are
    // then upper-cased to form the section name.
    QByteArray salt;
    CharCrypt::DecodeStored(salt, kStartFileSalt);
    const QByteArray digest = Md5::HashString(nullptr, salt);
    return QString::fromLatin1(digest.left(6)).toUpper();
}

bool CreateHexSubfolders(const QString &folder, int digits) {
    // A digit count outside 1..4 creates nothing and returns true, the failure result.
    if (digits < 1 || digits > 4) return true;
    // 2^(4·digits) names: digits 2 gives 256 (00..FF), and digits 4 gives 65536.
    const int count = 1 << (4 * digits);
    int made = 0;
    for (int i = 0; i < count; ++i) {
        const QString sub = folder + QLatin1Char('/') +
                            QStringLiteral("%1").arg(i, digits, 16, QLatin1Char('0')).toUpper();
        // An existing folder counts as made, and a CreateDirChain result of 0 counts as made. A
        // failure does not stop the loop; it only keeps made below count.
        if (platform::IsExistingDir(sub) || platform::CreateDirChain(sub) == 0) ++made;
    }
    return made != count;
}

// The working folder matches by exact text only, so a subfolder of it or a text with a trailing
// separator does not match.
bool IsWorkingOrRecycleFolder(const QString &path) {
    return path == GetWorkingFolder() || IsRecycleBinPath(path);
}

QString GetConfigFolder() {
    QString folder, name;
    // Splits the settings file path into folder and name, and returns only the folder.
    platform::SplitParent(platform::TRegistryStore::DefaultFilePath(), folder, name);
    return folder;
}

QString GetStorageFolderSetting() {
    platform::TRegistry reg(platform::KEY_READ);
    reg.SetRootKey(platform::HKEY_CURRENT_USER);
    // A missing key counts as no saved setting.
    if (!reg.OpenKeyReadOnly(RegistryAbsoluteKey(QStringLiteral("Controls")))) return QString();
    try {
        // A registry exception while reading also gives an empty text.
        return reg.ReadString(QStringLiteral("Trash"));
    } catch (const platform::ERegistryException &) {
        return QString();
    }
}

// Add skips empty and relative texts, such as an unset storage setting, so every source can be
// passed without checking it first.
TOwnFolders::TOwnFolders(const QStringList &extra) {
    for (const QString &f : QStringList{GetWorkingFolder(), GetConfigFolder(), GetCacheFolder(),
                                        GetStorageFolderSetting()})
        Add(f);
    for (const QString &f : extra) Add(f);
}

void TOwnFolders::Add(const QString &folder) {
    const QString text = platform::WithoutTrailingSeparator(folder);
    // Relative texts, the empty text and the root are dropped before any disk access.
    if (!text.startsWith(u'/') || text == u"/") return;
    QString real;
    // A path that cannot be resolved is kept by its text form only.
    if (platform::ResolvePath(text, real) != 0) real.clear();
    // The root, the home or a folder above it would hide every file of the user.
    const QString home = platform::WithoutTrailingSeparator(platform::HomeFolder());
    QString realHome;
    // If the home folder cannot be resolved, its text form is used for both comparisons.
    if (platform::ResolvePath(home, realHome) != 0) realHome = home;
    for (const QString &t : {text, real})
        for (const QString &h : {home, realHome})
            if (!t.isEmpty() && (t == u"/" || CompareTextMode(t, h, 1, true))) return;
    texts_ << text;
    // The resolved form is stored only when it differs. For example, a link /data/qb pointing to
    // /mnt/d/qb stores both texts.
    if (!real.isEmpty() && real != text) texts_ << real;
    platform::FileFacts facts;
    // Only an existing directory gets a device/inode identity; a missing folder stays known by its
    // text alone.
    if (platform::GetFileFacts(text, facts, true) == 0 && facts.isDir)
        ids_.insert({facts.device, facts.inode});
}

bool TOwnFolders::HoldsText(const QString &path) const {
    for (const QString &t : texts_)
        if (CompareTextMode(t, path, 1, true)) return true;
    return false;
}

bool TOwnFolders::Holds(const QString &path) const {
    // With no folders recorded, nothing is held, and the path is not resolved.
    if (texts_.isEmpty()) return false;
    const QString text = platform::WithoutTrailingSeparator(path);
    if (HoldsText(text)) return true;
    QString real;
    // The resolved form is tried only when it differs from the text. A failed resolution means the
    // path is not held.
    return platform::ResolvePath(text, real) == 0 && real != text && HoldsText(real);
}

QString ListThumbCacheFiles() {
    const QString root = XdgFolder("XDG_CACHE_HOME", ".cache") + QStringLiteral("/thumbnails");
    QStringList lines;
    int listed = 0;
    // Only these four size folders are visited, and a missing one is skipped.
    for (const char *size : {"normal", "large", "x-large", "xx-large"}) {
        const QString folder = root + QLatin1Char('/') + QLatin1String(size);
        uint32_t error = 0;
        platform::DirHandle dir = platform::DirHandle::Open(folder, false, &error);
        if (!dir.IsValid()) continue;
        std::vector<platform::DirEntry> entries;
        dir.ReadAll(entries);
        for (const platform::DirEntry &entry : entries) {
            // The 200 limit counts across all size folders. Once it is reached, each later folder
            // is still opened and read, but nothing more is listed.
            if (listed >= 200) break;
            if (!entry.name.endsWith(QStringLiteral(".png"))) continue;
            platform::FileFacts facts;
            // Entries that cannot be examined are skipped, as are entries that are not regular
            // files, such as folders with a .png name.
            if (dir.ChildFacts(entry.name, facts) != 0 || !facts.isRegular) continue;
            const QDateTime t = QDateTime::fromSecsSinceEpoch(
                platform::FileTimeToUnixSeconds(facts.lastWriteTime), Qt::UTC);
            // %.2d pads the day, month, hour, minute and second to two digits; the year is printed
            // unpadded.
            lines << QString::asprintf("%s/%s\tDate=%.2d/%.2d/%d %.2d:%.2d:%.2d\tFilesize=%lld",
                                       qUtf8Printable(QLatin1String(size)),
                                       qUtf8Printable(entry.name), t.date().day(), t.date().month(),
                                       t.date().year(), t.time().hour(), t.time().minute(),
                                       t.time().second(), static_cast<long long>(facts.size));
            ++listed;
        }
    }
    // When no file is listed at all, the result is empty, with no heading.
    if (lines.isEmpty()) return QString();
    return QStringLiteral("Thumbnails cache location:") + root + QStringLiteral("\r\n") +
           lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

void SetStartFileFolderForTests(const QString &folder) {
    QMutexLocker lock(&gCacheMutex);
    // Stored as given; GetStartFilePath applies the absolute-path rule when it reads the value.
    gStartFileFolderOverride = folder;
}

void SetInstallStampForTests(const QString &path) {
    QMutexLocker lock(&gCacheMutex);
    gInstallStampOverride = path;
}

// Only the cached folder texts are cleared; both test overrides stay set.
void ResetFolderCachesForTests() {
    QMutexLocker lock(&gCacheMutex);
    gWorkingFolder.clear();
    gTempFolder.clear();
    gStorageFolder.clear();
}
