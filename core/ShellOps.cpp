/*
 * Carries out file operations, opens files with a default program, and writes and reads link
 * entries in the desktop-entry format. ShellFileOperation spreads sources over targets and hands
 * each pair to MoveOne, CopyOne or a rename, creating missing parent folders through EnsureFolder;
 * a move between file systems falls back to copy-then-delete. Default programs come from
 * mimeapps.list and mimeinfo.cache files found through the XDG folder variables and read with
 * IniValue; when none is found, files go to the opener set by SetFileOpener, or else to
 * QDesktopServices. CreateShortCut escapes every value with DesktopEntryValue, and ShortCutTarget
 * reads it back through UnescapeDesktopValue after a strict check of the whole entry. The only
 * shared state is the opener, guarded by its mutex.
 */
#include "core/ShellOps.h"

#include "core/DeleteUtils.h"
#include "core/FileUtils.h"
#include "core/Logs.h"
#include "core/SysFunctions.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/FileRead.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

#include <QDesktopServices>
#include <QFile>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QUrl>

#include <mutex>

namespace {

QString FileNameOf(const QString &path) {
    // Without a '/', lastIndexOf gives -1, so the whole path is the name.
    return path.mid(path.lastIndexOf('/') + 1);
}

QString FolderOf(const QString &path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QString();
    // A file right under the root has "/" as its folder; a bare name has none.
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

uint32_t EnsureFolder(const QString &target) {
    const QString folder = FolderOf(target);
    // Nothing is created for a bare name or an existing folder; otherwise every missing level is
    // made, and the error code of that is returned.
    if (folder.isEmpty() || platform::IsExistingDir(folder)) return 0;
    return ForceDirectoriesErr(folder);
}

// A move between file systems: an exclusive copy, its size checked against the source, then
// the source deleted. Any failure removes the copy this call made and keeps the source.
uint32_t MoveAcrossDevices(const QString &source, const QString &target) {
    platform::FileFacts sf;
    if (const uint32_t e = platform::GetFileFacts(source, sf, false)) return e;
    if (!sf.isRegular)
        return platform::
            ERROR_NOT_SUPPORTED_CODE; // folders and links move only within a file system
    // Returning here leaves no copy behind to remove: the clean-up below runs only after the copy
    // succeeded.
    if (const uint32_t e = platform::CopyRegularFile(source, target, true)) return e;
    platform::FileFacts tf;
    uint32_t code = platform::GetFileFacts(target, tf, false);
    if (code == 0 && tf.size != sf.size) code = 1117; // the copy is not whole: an I/O error
    if (code == 0) code = platform::DeleteFileNoFollow(source);
    // After any later failure the copy goes and the source stays; when the source could not be
    // deleted, the file is left only at the source.
    if (code != 0) platform::DeleteFileNoFollow(target);
    return code;
}

uint32_t MoveOne(const QString &source, const QString &target) {
    platform::FileFacts f;
    if (const uint32_t e = platform::GetFileFacts(source, f, false)) return e;
    if (f.attributes & platform::FA_READONLY)
        return platform::ERROR_ACCESS_DENIED_CODE; // read-only sources stay where they are
    // Parent folders of the target are created before the rename and stay even when the move then
    // fails.
    if (const uint32_t e = EnsureFolder(target)) return e;
    const uint32_t code = platform::RenameNoReplace(source, target);
    // Code 17 from the rename switches to copy-then-delete; every other code, 0 included, is the
    // result.
    return code == 17 ? MoveAcrossDevices(source, target) : code;
}

uint32_t CopyOne(const QString &source, const QString &target) {
    if (const uint32_t e = EnsureFolder(target)) return e;
    return platform::CopyRegularFile(source, target, true);
}

// The opener set by SetFileOpener; while it is empty, files open through QDesktopServices. Read
// and written only under gOpenerLock.
std::mutex gOpenerLock;
TFileOpener gOpener;

bool OpenThroughDesktop(const QString &path) {
    TFileOpener opener;
    {
        std::lock_guard<std::mutex> lock(gOpenerLock);
        // The opener is copied under the lock and called after the lock is released, so a slow
        // open does not hold up SetFileOpener, and an opener may call SetFileOpener itself.
        opener = gOpener;
    }
    if (opener) return opener(path);
    return QDesktopServices::openUrl(platform::FileUrlOfName(path));
}

QStringList EnvList(const char *name, const QString &fallback) {
    QString v = qEnvironmentVariable(name);
    if (v.isEmpty()) v = fallback;
    QStringList out;
    // Only absolute entries are kept; empty entries, as from "::", are skipped. An unset or empty
    // variable uses fallback.
    for (const QString &p : v.split(':', Qt::SkipEmptyParts))
        if (p.startsWith('/')) out << p;
    return out;
}

QString EnvFolder(const char *name, const QString &fallback) {
    const QString v = qEnvironmentVariable(name);
    // A relative or empty value gives way to fallback.
    return v.startsWith('/') ? v : fallback;
}

// Values of key in [section] of a desktop-entry style file.
QString IniValue(const QString &file, const QString &section, const QString &key) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    bool inSection = false;
    const QString header = '[' + section + ']';
    while (!f.atEnd()) {
        // Lines are read at most 64 KiB at a time and trimmed; the rest of a longer line comes
        // back as a line of its own.
        const QString line = QString::fromUtf8(f.readLine(64 * 1024)).trimmed();
        if (line.startsWith('[')) {
            // Every header switches the section on or off, so a repeated [section] is searched
            // again.
            inSection = line == header;
            continue;
        }
        if (!inSection) continue;
        const qsizetype eq = line.indexOf('=');
        // The first matching key of the section wins; eq > 0 also skips lines that begin with '='.
        if (eq > 0 && line.left(eq).trimmed() == key) return line.mid(eq + 1).trimmed();
    }
    return QString();
}

QString ExecProgram(const QString &desktopFile) {
    const QString exec =
        IniValue(desktopFile, QStringLiteral("Desktop Entry"), QStringLiteral("Exec"));
    // Only the first word of Exec is resolved; any words after it are not used.
    const QStringList words = SplitParameters(exec);
    if (words.isEmpty()) return QString();
    QString path;
    // The resolved path is returned only when ResolveProgram reports ProcessStatus::Exited; any
    // other status gives the empty text.
    return platform::ResolveProgram(words.first(), &path) == platform::ProcessStatus::Exited
               ? path
               : QString();
}

} // namespace

int32_t ShellFileOperation(int op, const QStringList &sources, const QStringList &targets,
                           uint16_t flags, QList<uint32_t> *itemResults) {
    // itemResults gets one code per source, in source order; it stays empty for an empty source
    // list or an unknown op.
    if (itemResults) itemResults->clear();
    if (sources.isEmpty()) return 0;
    // Op 2 deletes each source in a call of its own so that each gets its own code; FOF_ALLOWUNDO
    // is passed on as the second argument. One failure makes the result 1, but the remaining
    // sources are still tried.
    if (op == 2) {
        int32_t result = 0;
        for (const QString &s : sources) {
            QStringList failed;
            const uint32_t code =
                ShellDeleteFiles({s}, (flags & FOF_ALLOWUNDO) != 0, flags, &failed);
            if (itemResults) itemResults->append(code);
            if (code != 0) result = 1;
        }
        return result;
    }
    // Ops 0 (move), 1 (copy) and 3 (rename) remain; any other fails as a whole with 1.
    if (op < 0 || op > 3) return 1;
    // Without FOF_MULTIDESTFILES a single target is a folder when it is one (or when several
    // sources go to it), else the new name of the single source.
    const bool paired = (flags & FOF_MULTIDESTFILES) || op == 3 ||
                        (targets.size() == sources.size() &&
                         !(targets.size() == 1 && platform::IsExistingDir(targets[0])));
    int32_t result = 0;
    // Example: sources {a, b} with targets {/dst} are not paired and go to /dst/a and /dst/b;
    // source {a} with target {/new}, when /new is no folder, is paired and a becomes /new. Op 3
    // always pairs.
    for (qsizetype i = 0; i < sources.size(); ++i) {
        QString target;
        // A paired source without a target of its own, or an unpaired list with other than exactly
        // one target, leaves target empty and gets invalid parameter, and the loop goes on.
        if (paired && i < targets.size())
            target = targets[i];
        else if (!paired && targets.size() == 1)
            target =
                (targets[0].endsWith('/') ? targets[0] : targets[0] + '/') + FileNameOf(sources[i]);
        uint32_t code;
        if (target.isEmpty())
            code = platform::ERROR_INVALID_PARAMETER_CODE;
        else if (op == 0)
            code = MoveOne(sources[i], target);
        else if (op == 1)
            code = CopyOne(sources[i], target);
        else
            code = platform::RenameNoReplace(sources[i], target);
        if (itemResults) itemResults->append(code);
        if (code != 0) result = 1;
    }
    return result;
}

QString GetAssociatedExe(const QString &extension) {
    QString ext = extension.startsWith('.') ? extension.mid(1) : extension;
    if (ext.isEmpty()) return QString();
    const QMimeType mime =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
    if (!mime.isValid() || mime.isDefault()) return QString();
    const QString home = platform::HomeFolder();
    const QString configHome = EnvFolder("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    const QString dataHome = EnvFolder("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    // Applications folders are searched with the user's folder first, then those of XDG_DATA_DIRS
    // in their order.
    QStringList appDirs{dataHome + QStringLiteral("/applications")};
    for (const QString &d : EnvList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        appDirs << d + QStringLiteral("/applications");
    // Defaults are read from the user's mimeapps.list, then those of the config folders, then
    // those inside the applications folders.
    QStringList lists{configHome + QStringLiteral("/mimeapps.list")};
    for (const QString &d : EnvList("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")))
        lists << d + QStringLiteral("/mimeapps.list");
    for (const QString &d : appDirs) lists << d + QStringLiteral("/mimeapps.list");

    // A desktop id is taken as a file name directly inside each applications folder; the first
    // folder that has it wins.
    auto findDesktop = [&](const QString &id) -> QString {
        for (const QString &d : appDirs) {
            const QString file = d + '/' + id;
            if (platform::PathExists(file)) return file;
        }
        return QString();
    };
    // The ids of a ';' list are tried in order; the first whose Exec program resolves is returned,
    // so a missing or broken entry falls through to the next.
    auto firstProgram = [&](const QString &ids) -> QString {
        for (const QString &id : ids.split(';', Qt::SkipEmptyParts)) {
            const QString file = findDesktop(id.trimmed());
            const QString program = file.isEmpty() ? QString() : ExecProgram(file);
            if (!program.isEmpty()) return program;
        }
        return QString();
    };
    // Every mimeapps.list is searched before any mimeinfo.cache, and only the Default Applications
    // section of a list is read.
    for (const QString &name : {mime.name()}) {
        for (const QString &list : lists) {
            const QString program =
                firstProgram(IniValue(list, QStringLiteral("Default Applications"), name));
            if (!program.isEmpty()) return program;
        }
        for (const QString &d : appDirs) {
            const QString program = firstProgram(IniValue(d + QStringLiteral("/mimeinfo.cache"),
                                                          QStringLiteral("MIME Cache"), name));
            if (!program.isEmpty()) return program;
        }
    }
    return QString();
}

void SetFileOpener(TFileOpener opener) {
    // An empty opener makes files open through QDesktopServices again.
    std::lock_guard<std::mutex> lock(gOpenerLock);
    gOpener = std::move(opener);
}

bool ExeDefaultProgramForFile(const QString &path, bool associated) {
    if (associated) {
        // A dot counts only after the last '/', so a dot in a folder name gives no extension.
        const qsizetype dot = path.lastIndexOf('.');
        const QString program =
            dot > path.lastIndexOf('/') ? GetAssociatedExe(path.mid(dot)) : QString();
        if (!program.isEmpty()) {
            platform::ProcessOptions o;
            o.program = program;
            o.args = QStringList{path};
            // The program is started detached with the path as its only argument; the result is
            // true unless StartProcessDetached reports ProcessStatus::Exited.
            return platform::StartProcessDetached(o).status != platform::ProcessStatus::Exited;
        }
        // With no program for the extension, a warning is logged and the file goes to the desktop
        // opener, as when associated is false.
        if (gLogs)
            gLogs->Log(QStringLiteral("LibGen"), __LINE__,
                       QStringLiteral("ExeDefaultProgramForFile"),
                       QStringLiteral("Default program not found!"), llWarning, path);
    }
    // The result is the negation of what OpenThroughDesktop reports.
    return !OpenThroughDesktop(path);
}

QString ShortCutFileName(const QString &link, int32_t flags) {
    if (flags & 1) {
        const qsizetype dot = link.lastIndexOf('.');
        // Flag bit 1 swaps the extension of the last part: "/d/report.pdf" gives
        // "/d/report.desktop"; without the flag, or without an extension, ".desktop" is appended.
        if (dot > link.lastIndexOf('/')) return link.left(dot) + QStringLiteral(".desktop");
    }
    return link + QStringLiteral(".desktop");
}

QString DesktopEntryValue(const QString &text) {
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A valid surrogate pair is one character and is copied whole; a lone surrogate falls
        // through to the replacement below.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            out += text[i];
            out += text[++i];
            continue;
        }
        switch (c) {
        case u'\\': out += QLatin1String("\\\\"); continue;
        case u'\n': out += QLatin1String("\\n"); continue;
        case u'\r': out += QLatin1String("\\r"); continue;
        case u'\t': out += QLatin1String("\\t"); continue;
        case u' ':
            // Blanks around a value are not part of it unless escaped.
            out += i == 0 || i + 1 == text.size() ? QLatin1String("\\s") : QLatin1String(" ");
            continue;
        default: break;
        }
        // Other control characters and lone surrogates become U+FFFD, so a value cannot break its
        // line or hold invalid UTF-16. Example: " a", a tab, "b " gives "\sa\tb\s".
        if (c < 0x20 || c == 0x7F || QChar::isSurrogate(c))
            out += QChar(0xFFFD);
        else
            out += QChar(c);
    }
    return out;
}

int32_t CreateShortCut(const QString &link, const QString &target, int32_t flags,
                       uint32_t *error) {
    const QString file = ShortCutFileName(link, flags);
    // The icon follows the target's MIME type by extension; Type=Link with URL= is the pair
    // ShortCutTarget reads back.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(target, QMimeDatabase::MatchExtension);
    // Every value is escaped: a name holding a line break must not add keys to the entry. The
    // URL carries the name's exact bytes; Name= is only what a file manager shows.
    QString text = QStringLiteral("[Desktop Entry]\nVersion=1.0\nType=Link\n");
    text += QStringLiteral("Name=") + DesktopEntryValue(FileNameOf(target)) + '\n';
    text += QStringLiteral("URL=") +
            DesktopEntryValue(QString::fromLatin1(platform::FileUrlOfName(target).toEncoded())) +
            '\n';
    text += QStringLiteral("Icon=") + DesktopEntryValue(mime.iconName()) + '\n';
    const uint32_t code = platform::WriteNewFile(file, text.toUtf8());
    // error gets the write's code, 0 on success; the return value is 1 on failure and 0 on
    // success.
    if (error) *error = code;
    if (code != 0) {
        if (gLogs)
            gLogs->Log(QStringLiteral("LibGen"), __LINE__, QStringLiteral("CreateShortCut"),
                       QStringLiteral("CreateShortCut failed!"), llError, file,
                       static_cast<int32_t>(code));
        return 1;
    }
    return 0;
}

namespace {

// A string value of a Desktop Entry with its escapes undone; false for an unknown escape or a
// control character.
bool UnescapeDesktopValue(const QString &raw, QString &value) {
    value.clear();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        // Raw control characters are refused; their escaped forms are allowed.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
        if (c != u'\\') {
            value += c;
            continue;
        }
        // A backslash at the very end has nothing to escape and fails.
        if (++i == raw.size()) return false;
        switch (raw[i].unicode()) {
        case u's': value += u' '; break;
        case u'n': value += u'\n'; break;
        case u't': value += u'\t'; break;
        case u'r': value += u'\r'; break;
        case u'\\': value += u'\\'; break;
        default: return false;
        }
    }
    return true;
}

} // namespace

QString ShortCutTarget(const QString &desktopFile) {
    QFile f;
    // When OpenRegularFile fails or the file is over 64 KiB, nothing is read.
    if (!platform::OpenRegularFile(f, desktopFile) || f.size() > 64 * 1024) return QString();
    const QByteArray bytes = f.readAll();
    const QString text = QString::fromUtf8(bytes);
    // Decoding and re-encoding must give back the same bytes, so any invalid UTF-8 rejects the
    // file.
    if (text.toUtf8() != bytes) return QString(); // an entry is UTF-8 throughout
    QString group, type, url;
    int groups = 0;
    QStringList keys;
    // Lines are split on '\n' only, so a file with CRLF endings fails at its group header, which
    // then ends in '\r'.
    for (const QString &line : text.split(u'\n')) {
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']')) return QString();
            group = line.mid(1, line.size() - 2);
            ++groups;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // A key line with no '=' or with no group before it makes the whole file invalid, in any
        // group.
        if (eq <= 0 || group.isEmpty()) return QString();
        const QString key = line.left(eq).trimmed();
        // Keys of other groups are only checked for form; the file is refused below unless Desktop
        // Entry is its only group.
        if (group != QLatin1String("Desktop Entry")) continue;
        if (keys.contains(key)) return QString(); // a key given twice: not a valid entry
        keys << key;
        QString value;
        if (!UnescapeDesktopValue(line.mid(eq + 1).trimmed(), value)) return QString();
        if (key == QLatin1String("Type")) type = value;
        if (key == QLatin1String("URL")) url = value;
    }
    // Exactly one group, Type=Link and a non-empty URL are needed; the URL is parsed in
    // QUrl::StrictMode and turned back into a file name.
    if (groups != 1 || type != QLatin1String("Link") || url.isEmpty()) return QString();
    return platform::FileUrlToName(QUrl::fromEncoded(url.toLatin1(), QUrl::StrictMode));
}

uint32_t CanCreateSymbolicLink(const QString &folder, int32_t linkFlags) {
    (void)linkFlags;
    // A random name inside folder, linked to this program's own file so that the link has an
    // existing target.
    const QString link = folder + QStringLiteral("/Bidon_QBK_SymbolicLink_") +
                         QString::number(QRandomGenerator::global()->bounded(1000000000));
    uint32_t code = platform::CreateSymLink(GetExeName(), link);
    // On success the probe link is removed, and the result of that removal is returned.
    if (code == 0) return platform::DeleteFileNoFollow(link);
    // EPERM: the file system has no symbolic links (FAT, some network shares).
    if (code == platform::ERROR_ACCESS_DENIED_CODE && platform::IsExistingDir(folder)) {
        // Access denied in an existing folder: a plain file is tried, and when it can be made, the
        // folder is writable and the denial is about links, so it is reported as privilege not
        // held; otherwise access denied stays.
        const uint32_t probe = platform::WriteNewFile(link, QByteArray());
        if (probe == 0) {
            platform::DeleteFileNoFollow(link);
            code = platform::ERROR_PRIVILEGE_NOT_HELD_CODE;
        }
    }
    // The code is also stored as the last error for callers that read it there.
    platform::SetLastError(code);
    return code;
}

uint32_t CreateSymbolicLinkTo(const QString &link, const QString &target) {
    // Missing parent folders of the link are made first; the platform call takes the target before
    // the link.
    if (const uint32_t e = EnsureFolder(link)) return e;
    return platform::CreateSymLink(target, link);
}

uint32_t CreateHardLinkTo(const QString &link, const QString &existing) {
    // Parent folders first again, then the existing file before the link.
    if (const uint32_t e = EnsureFolder(link)) return e;
    return platform::CreateHardLink(existing, link);
}

QString GetThisPcName(bool parsingName) {
    if (parsingName) return QStringLiteral("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");
    return QStringLiteral("Computer");
}

QString GetSystemErrorText(uint32_t code, int32_t languageId) {
    (void)languageId; // the texts are English
    const QString text = platform::WinErrorText(code);
    // Codes the platform has no text for come back as "Unknown error..." and are returned as the
    // empty text.
    if (text.startsWith(QLatin1String("Unknown error"))) return QString();
    return text;
}

bool ExtendUsersGroupRights(const QString &path) {
    (void)path;
    return false;
}

uint32_t AddAceToObjectsSecurityDescriptor(const QString &objectName, int32_t objectType,
                                           const QString &trustee, int32_t trusteeForm,
                                           int32_t trusteeType, uint32_t accessRights,
                                           int32_t accessMode, uint32_t inheritance) {
    (void)objectType;
    (void)trusteeForm;
    (void)trusteeType;
    (void)accessRights;
    (void)accessMode;
    (void)inheritance;
    // An empty name fails with invalid parameter and no log entry; any other request is logged as
    // an error and answered with not supported.
    if (objectName.isEmpty()) return platform::ERROR_INVALID_PARAMETER_CODE;
    if (gLogs)
        gLogs->Log(QStringLiteral("LibGen"), __LINE__,
                   QStringLiteral("AddAceToObjectsSecurityDescriptor"),
                   QStringLiteral("Set permission error"), llError,
                   objectName + QStringLiteral(" <= ") + trustee,
                   static_cast<int32_t>(platform::ERROR_NOT_SUPPORTED_CODE));
    return platform::ERROR_NOT_SUPPORTED_CODE;
}
