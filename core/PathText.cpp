/*
 * Implements the header's path-text functions with '/' as the only separator: most find separators
 * with indexOf or lastIndexOf and cut the text there. Only the one-argument GetPathRoot reads the
 * system, by asking platform::MountPointOfPath.
 */
#include "core/PathText.h"

#include "platform/Paths.h"

namespace {
constexpr char16_t kSep = u'/';

// Index of the n-th separator from the start (n >= 1), -1 when there are fewer.
qsizetype NthSeparator(const QString &path, int n) {
    // Each search starts one past the previous hit, so n = 2 on "/a/b" finds index 2.
    qsizetype at = -1;
    for (int i = 0; i < n; ++i) {
        at = path.indexOf(QChar(kSep), at + 1);
        if (at < 0) return -1;
    }
    return at;
}
} // namespace

QString LeftToNthBackslash(const QString &path, int n) {
    if (n <= 0) return QString();
    const qsizetype at = NthSeparator(path, n);
    return at < 0 ? path : path.left(at);
}

QString RightOfNthBackslash(const QString &path, int n) {
    if (n <= 0) return path;
    const qsizetype at = NthSeparator(path, n);
    return at < 0 ? QString() : path.mid(at + 1);
}

QString RightOfNthBackslashFromEnd(const QString &path, int n) {
    if (n <= 0) return path;
    qsizetype at = path.size();
    // Searching from at - 1 skips the separator just found; at is checked first because a negative
    // start makes lastIndexOf count from the end. Example: "/a/b/c" with n = 1 gives "c", and with
    // n = 3 reaches index 0 and gives the whole path.
    for (int i = 0; i < n; ++i) {
        if (at <= 0) return path;
        at = path.lastIndexOf(QChar(kSep), at - 1);
        if (at < 0) return path;
    }
    return at == 0 ? path : path.mid(at + 1);
}

bool IsWpdPath(const QString &path) {
    return path.startsWith(QLatin1Char('#'));
}

QString GetPathRoot(const QString &path, const QStringList &mountPoints) {
    if (IsWpdPath(path)) {
        const qsizetype at = path.indexOf(QChar(kSep), 1);
        return at < 0 ? path : path.left(at);
    }
    if (!path.startsWith(QChar(kSep))) return QString();
    QString best = QStringLiteral("/");
    for (const QString &mount : mountPoints) {
        // Mount points no longer than the current best are skipped at once; the length is checked
        // again after trailing separators are chopped.
        if (mount.size() <= best.size() || !mount.startsWith(QChar(kSep))) continue;
        QString point = mount;
        while (point.size() > 1 && point.endsWith(QChar(kSep))) point.chop(1);
        if (point.size() <= best.size()) continue;
        // Only whole components match: with "/home" and "/home/user" as mount points,
        // "/home/username/x" gets "/home", because 'n' follows "/home/user".
        if (path == point || (path.startsWith(point) && path[point.size()] == QChar(kSep)))
            best = point;
    }
    return best;
}

QString GetPathRoot(const QString &path) {
    if (IsWpdPath(path) || !path.startsWith(QChar(kSep))) return GetPathRoot(path, QStringList());
    return platform::MountPointOfPath(path);
}

QString LastPathPart(const QString &path) {
    QString p = path;
    if (p.endsWith(QChar(kSep))) p.chop(1);
    const qsizetype at = p.lastIndexOf(QChar(kSep));
    return at < 0 ? p : p.mid(at + 1);
}

int ComparePathNesting(const QString &a, const QString &b) {
    // A trailing separator on both texts makes the prefix test work on whole components: "/a/" is
    // no prefix of "/ab/".
    const QString x = a.endsWith(QChar(kSep)) ? a : a + QChar(kSep);
    const QString y = b.endsWith(QChar(kSep)) ? b : b + QChar(kSep);
    if (x.size() < y.size()) return y.startsWith(x) ? -1 : 0;
    if (x.size() == y.size()) return x == y ? 3 : 0;
    return x.startsWith(y) ? 1 : 0;
}

QString JoinWithSeparatorChar(const QString &a, const QString &b, QChar separator) {
    if (b.isEmpty()) return a;
    if (a.isEmpty()) return QString();
    const bool aEnds = a.endsWith(separator);
    const bool bBegins = b.startsWith(separator);
    // Where two separators meet, one is dropped: "a/" and "/b" give "a/b".
    if (aEnds && bBegins) return a.left(a.size() - 1) + b;
    if (aEnds || bBegins) return a + b;
    return a + separator + b;
}

QString AppendPathPart(const QString &a, const QString &b) {
    return JoinWithSeparatorChar(a, b, QLatin1Char('/'));
}

void ReplaceListItemsHead(QStringList &list, int start, const QString &head) {
    // Positions 0 and 1 both keep the whole line.
    const qsizetype from = start > 1 ? start - 1 : 0;
    for (QString &line : list) line = head + line.mid(from);
}
