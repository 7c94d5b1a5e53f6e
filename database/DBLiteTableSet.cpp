// Table sets copied as one: copies beside their places, a commit mark, renames, mark removed.
#include "database/DBLiteTableSet.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

const QLatin1String kSetSuffix(".set");

QString Join(const QString &folder, const QString &name) {
    return folder + QLatin1Char('/') + name;
}

// Only plain table names are ever moved, whatever a damaged or planted mark says.
bool IsTableFileName(const QString &name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]{1,64}\\.dbl$"));
    return plain.match(name).hasMatch();
}

uint32_t RenameOver(const QString &from, const QString &to) {
    if (std::rename(platform::NameToBytes(from).constData(),
                    platform::NameToBytes(to).constData()) != 0)
        return platform::SetLastErrorFromErrno(errno);
    return 0;
}

// Moves every "<name>.set" the mark names over "<name>"; a name whose copy is gone was moved
// before the kill.
uint32_t FinishMarkedSet(const QString &folder, const QStringList &names, int *moved) {
    uint32_t first = 0;
    for (const QString &name : names) {
        if (!IsTableFileName(name)) continue;
        const QString copy = Join(folder, name + kSetSuffix);
        if (!platform::PathExistsNoFollow(copy)) continue;
        if (const uint32_t rc = RenameOver(copy, Join(folder, name))) {
            if (!first) first = rc;
        } else if (moved) {
            ++*moved;
        }
    }
    return first;
}

} // namespace

uint32_t CopyTableSet(const QStringList &sources, const QString &folder, QString &failed) {
    failed.clear();
    QStringList names;
    for (const QString &source : sources) {
        const QString name = source.section(QLatin1Char('/'), -1);
        const QString copy = Join(folder, name + kSetSuffix);
        if (const uint32_t rc = platform::CopyRegularFile(source, copy, false)) {
            failed = source;
            // The copies made so far are dropped; the set in place stays whole.
            for (const QString &done : names)
                platform::DeleteFileNoFollow(Join(folder, done + kSetSuffix));
            platform::DeleteFileNoFollow(copy);
            return rc;
        }
        names << name;
    }
    const QString mark = Join(folder, QLatin1String(kTableSetMark));
    platform::DeleteFileNoFollow(mark);
    if (const uint32_t rc = platform::WriteNewFile(mark, names.join(QLatin1Char('\n')).toUtf8())) {
        failed = mark;
        for (const QString &done : names)
            platform::DeleteFileNoFollow(Join(folder, done + kSetSuffix));
        return rc;
    }
    // From here on the set is committed: a rename that fails now is retried at the next start.
    const uint32_t rc = FinishMarkedSet(folder, names, nullptr);
    if (rc) {
        failed = folder;
        return rc;
    }
    platform::DeleteFileNoFollow(mark);
    return 0;
}

int SettleTableSets(const QString &folder) {
    int settled = 0;
    const QString mark = Join(folder, QLatin1String(kTableSetMark));
    if (platform::PathExistsNoFollow(mark)) {
        QFile f(mark);
        QStringList names;
        // A mark is a few short lines; anything longer is not one of ours.
        if (f.open(QIODevice::ReadOnly) && f.size() < 4096)
            names = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        f.close();
        // A mark whose renames cannot all be done yet stays, with its copies, for the next try.
        if (FinishMarkedSet(folder, names, &settled) != 0) return settled;
        platform::DeleteFileNoFollow(mark);
    }
    uint32_t error = 0;
    platform::DirHandle dir = platform::DirHandle::Open(folder, false, &error);
    if (!dir.IsValid()) return settled;
    std::vector<platform::DirEntry> entries;
    dir.ReadAll(entries);
    for (const platform::DirEntry &e : entries) {
        if (e.type != platform::EntryType::File) continue;
        const bool staleSetCopy =
            e.name.endsWith(kSetSuffix) && IsTableFileName(e.name.chopped(kSetSuffix.size()));
        if (staleSetCopy || e.name.startsWith(QLatin1String(".qbcopy-"))) {
            if (dir.UnlinkChild(e.name) == 0) ++settled;
        }
    }
    return settled;
}
