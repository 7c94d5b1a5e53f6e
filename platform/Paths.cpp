/*
 * Compares and tests slash-separated paths as text and parses the kernel's mountinfo table into
 * mount entries. It also classifies file systems as pseudo or network, finds the mount that holds
 * a path, and extracts the server from a network mount's source. ReadMountInfo hands the table to
 * ParseMountInfo and keeps the last parse in static state behind a mutex. IndexOfMountForPath
 * picks the longest mount point containing a path, and no path is resolved on disk.
 */
#include "platform/Paths.h"

#include "platform/FileNames.h"
#include "platform/SystemFacts.h"


#include <mutex>

namespace platform {

QString WithoutTrailingSeparator(const QString &path) {
    qsizetype n = path.size();
    while (n > 1 && path[n - 1] == kPathSeparator) --n;
    return n == path.size() ? path : path.left(n);
}

bool SamePath(const QString &a, const QString &b) {
    return WithoutTrailingSeparator(a) == WithoutTrailingSeparator(b);
}

bool PathIsInFolder(const QString &path, const QString &folder) {
    const QString f = WithoutTrailingSeparator(folder);
    const QString p = WithoutTrailingSeparator(path);
    // An empty folder contains nothing. "/home2" starts with "/home" but is rejected below,
    // because the next character is not a separator.
    if (f.isEmpty() || !p.startsWith(f)) return false;
    if (p.size() == f.size()) return true;
    // "/" ends with the separator already; otherwise the next character must be one.
    return f.endsWith(kPathSeparator) || p[f.size()] == kPathSeparator;
}

namespace {

// Decodes the kernel's \ooo escapes of one mountinfo field into the raw bytes of the name.
QByteArray Unescape(const QByteArray &field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // An escape needs three more characters. A first digit of 0 to 3 keeps the value within
        // one byte, so "\040" becomes byte 32; any other backslash is copied as it is.
        if (c == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], d = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && d >= '0' && d <= '7') {
                out.append(char(((a - '0') << 6) | ((b - '0') << 3) | (d - '0')));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

QString FieldText(const QByteArray &field) {
    const QByteArray raw = Unescape(field);
    return NameFromBytes(raw);
}

bool ParseUInt(const QByteArray &text, uint32_t &value) {
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, 10);
    if (!ok || v > 0xFFFFFFFFull) return false;
    value = uint32_t(v);
    return true;
}

bool HasOption(const QString &options, const QString &name) {
    for (const QStringView o : QStringView(options).split(u','))
        if (o == name) return true;
    return false;
}

} // namespace

QList<MountEntry> ParseMountInfo(const QByteArray &text) {
    QList<MountEntry> mounts;
    for (const QByteArray &line : text.split('\n')) {
        // simplified collapses runs of whitespace. Since the kernel escapes spaces inside names,
        // splitting on ' ' yields whole fields, and an empty line gives one empty field and is
        // skipped.
        const QList<QByteArray> f = line.simplified().split(' ');
        // Six fixed fields, the "-" separator, then type, source and super options.
        qsizetype dash = -1;
        // Any number of optional fields may sit between the sixth field and the separator, so the
        // search starts at index 6.
        for (qsizetype i = 6; i < f.size(); ++i)
            if (f[i] == "-") {
                dash = i;
                break;
            }
        // Lines without the separator, or without both type and source, are dropped; super options
        // may be absent.
        if (dash < 0 || dash + 2 >= f.size()) continue;
        MountEntry e;
        uint32_t id = 0, parent = 0;
        // Field 2 is "major:minor", and a missing colon or a non-number drops the line.
        const qsizetype colon = f[2].indexOf(':');
        if (!ParseUInt(f[0], id) || !ParseUInt(f[1], parent) || colon <= 0 ||
            !ParseUInt(f[2].left(colon), e.Major) || !ParseUInt(f[2].mid(colon + 1), e.Minor))
            continue;
        e.MountId = int32_t(id);
        e.ParentId = int32_t(parent);
        e.Root = FieldText(f[3]);
        e.MountPoint = FieldText(f[4]);
        if (!e.MountPoint.startsWith(kPathSeparator)) continue;
        e.MountOptions = FieldText(f[5]);
        e.FileSystem = FieldText(f[dash + 1]);
        e.Source = FieldText(f[dash + 2]);
        if (dash + 3 < f.size()) e.SuperOptions = FieldText(f[dash + 3]);
        e.Pseudo = IsPseudoFileSystem(e.FileSystem, e.MountPoint);
        e.Network = IsNetworkFileSystem(e.FileSystem);
        e.AutoMount = e.FileSystem == QLatin1String("autofs");
        e.ReadOnly = HasOption(e.MountOptions, QStringLiteral("ro"));
        mounts.append(e);
    }
    return mounts;
}

QList<MountEntry> ReadMountInfo(const QString &file) {
    // /proc files report size 0: read until the end.
    QByteArray text;
    // A failed read returns an empty list and leaves the cache as it was.
    if (!ReadSmallFile(file, text, qsizetype(1) << 30)) return {};
    // A scan's set-up reads the table once per drive and disk list; the text is cheap to read
    // but slow to parse, so the last parse is kept and given again while the text is the same.
    static std::mutex lock;
    static QString lastFile;
    static QByteArray lastText;
    static QList<MountEntry> lastMounts;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The cache is checked only after reading the file, so a changed table is always parsed
        // anew. An equal file name and text return the kept list.
        if (file == lastFile && text == lastText) return lastMounts;
    }
    // Parsing runs outside the lock, so two threads may parse at once; the last to finish replaces
    // the cache.
    QList<MountEntry> mounts = ParseMountInfo(text);
    std::lock_guard<std::mutex> guard(lock);
    lastFile = file;
    lastText = text;
    lastMounts = mounts;
    return mounts;
}

bool IsPseudoFileSystem(const QString &fileSystem, const QString &mountPoint) {
    static const char *const kPseudo[] = {"proc",
                                          "sysfs",
                                          "devtmpfs",
                                          "devpts",
                                          "cgroup",
                                          "cgroup2",
                                          "securityfs",
                                          "debugfs",
                                          "tracefs",
                                          "configfs",
                                          "fusectl",
                                          "mqueue",
                                          "hugetlbfs",
                                          "pstore",
                                          "bpf",
                                          "efivarfs",
                                          "binfmt_misc",
                                          "rpc_pipefs",
                                          "nsfs",
                                          "selinuxfs",
                                          "autofs",
                                          "nfsd",
                                          "fuse.gvfsd-fuse",
                                          "fuse.portal",
                                          "fuse.lxcfs",
                                          "sockfs",
                                          "pipefs",
                                          "dax",
                                          "bdev",
                                          "cpuset",
                                          "xenfs"};
    for (const char *p : kPseudo)
        if (fileSystem == QLatin1String(p)) return true;
    // tmpfs counts as pseudo only at or below /run, /dev, /sys or /proc. So tmpfs on /run/user is
    // pseudo, while tmpfs on /tmp is not.
    if (fileSystem == QLatin1String("tmpfs")) {
        static const char *const kRuntime[] = {"/run", "/dev", "/sys", "/proc"};
        for (const char *r : kRuntime)
            if (PathIsInFolder(mountPoint, QLatin1String(r))) return true;
    }
    return false;
}

bool IsNetworkFileSystem(const QString &fileSystem) {
    static const char *const kNetwork[] = {"cifs",           "smb3",        "smbfs", "nfs",
                                           "nfs4",           "fuse.sshfs",  "sshfs", "davfs",
                                           "fuse.davfs",     "fuse.rclone", "ceph",  "glusterfs",
                                           "fuse.glusterfs", "afs",         "ncpfs", "9p"};
    for (const char *n : kNetwork)
        if (fileSystem == QLatin1String(n)) return true;
    return false;
}

int IndexOfMountForPath(const QList<MountEntry> &mounts, const QString &path) {
    int best = -1;
    qsizetype bestLength = -1;
    // Keeps the longest mount point that contains the path: with mounts "/" and "/home", "/home/a"
    // picks "/home". When nothing matches, as for a relative path, the result is -1.
    for (int i = 0; i < mounts.size(); ++i) {
        const QString &mp = mounts[i].MountPoint;
        if (!PathIsInFolder(path, mp)) continue;
        const qsizetype len = WithoutTrailingSeparator(mp).size();
        if (len >= bestLength) { // ">=": a later mount on the same point hides the earlier one
            best = i;
            bestLength = len;
        }
    }
    return best;
}

QString MountPointOfPath(const QString &path) {
    const QList<MountEntry> mounts = ReadMountInfo();
    const int i = IndexOfMountForPath(mounts, path);
    return i < 0 ? QStringLiteral("/") : mounts[i].MountPoint;
}

QString ServerOfNetworkSource(const QString &source) {
    QString s = source;
    const qsizetype scheme = s.indexOf(QLatin1String("://"));
    if (scheme > 0)
        s = s.mid(scheme + 3);
    else if (s.startsWith(QLatin1String("//")) || s.startsWith(QLatin1String("\\\\")))
        s = s.mid(2);
    const qsizetype at = s.indexOf(u'@');
    // User information is dropped only when its '@' comes before the first '/'. So
    // "user@host:/path" yields "host", but an '@' inside the path is kept.
    if (at >= 0 && (s.indexOf(u'/') < 0 || at < s.indexOf(u'/'))) s = s.mid(at + 1);
    // A bracketed IPv6 literal returns what lies between the brackets, so "[fe80::1]:/x" gives
    // "fe80::1". "[]", or no closing bracket, gives an empty string.
    if (s.startsWith(u'[')) {
        const qsizetype close = s.indexOf(u']');
        return close > 1 ? s.mid(1, close - 1) : QString();
    }
    qsizetype end = s.size();
    // The host ends at the first '/', '\' or ':', so "//server/share" gives "server" and
    // "host:/export" gives "host".
    for (const char16_t stop : {u'/', u'\\', u':'}) {
        const qsizetype i = s.indexOf(QChar(stop));
        if (i >= 0 && i < end) end = i;
    }
    return s.left(end);
}

} // namespace platform
