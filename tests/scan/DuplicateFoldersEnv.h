// Shared set-up of the duplicate-folder tests: trees written byte by byte, a search run to its
// hand-over on the calling thread (standing in for the UI thread), an independent finder of
// duplicate folders by full-content digests, and a log capture.
#pragma once

#include "scan/Scan.h"
#include "scan/ScanCriteriaText.h"
#include "scan/folders/DuplicateFolders.h"
#include "scan/pools/ScanFileX.h"

#include "core/LogReader.h"
#include "core/Logs.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "support/TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace dftest {

using Groups = std::vector<QStringList>;

inline QByteArray Bytes(int size, int seed) {
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i) b[i] = char(seed * 31 + i * 7 + (i >> 9));
    return b;
}

// Writes files given as relative path -> content (an empty content writes an empty file; a path
// ending in '/' makes an empty folder).
inline void MakeTree(const QString &root, const std::map<QString, QByteArray> &files) {
    for (const auto &[rel, data] : files) {
        if (rel.endsWith(u'/')) {
            QDir().mkpath(root + '/' + rel);
            continue;
        }
        qbtest::WriteFile(root + '/' + rel, data);
    }
}

inline Groups Sorted(Groups groups) {
    for (QStringList &g : groups) std::sort(g.begin(), g.end());
    std::sort(groups.begin(), groups.end());
    return groups;
}

// Paths relative to root.
inline Groups Relative(const Groups &groups, const QString &root) {
    Groups out;
    for (const QStringList &g : groups) {
        QStringList r;
        for (const QString &p : g) r << QDir(root).relativeFilePath(p);
        out.push_back(r);
    }
    return Sorted(out);
}

struct RunOptions {
    bool Follow = false;
    int HashAlgo = 4;
    // Between the walk and the comparison (files made unreadable, hooks set).
    std::function<void(TDuplicateFolders &)> AfterWalk;
    std::atomic<bool> *Stop = nullptr;
};

struct RunResult {
    Groups Found; // relative to the first root, sorted
    int64_t FolderCount = 0, GroupCount = 0, DuplicateCount = 0, ReadErrors = 0, Duration = -1;
    uint64_t DuplicateVolume = 0;
    bool Handed = false;
    std::vector<QString> FolderPaths; // the kept folders after the walk, relative
};

// The walk, the search and the hand-over on this thread, into a fresh pool.
inline RunResult RunSearch(const QStringList &roots, const RunOptions &o = RunOptions()) {
    TScanCriteria criteria;
    QString error;
    BuildCriteria(criteria, {QStringLiteral("content=1")}, &error);
    TScan scan(criteria, TScanParams());
    auto pool = std::make_unique<TScanFileX>(&scan, 0);
    pool->HashSettings.HashAlgo = o.HashAlgo;
    pool->AddShares({TShareDesc{QStringLiteral("0-"), 1, true}});
    TDuplicateFolders df(&scan, false);
    df.FollowJunctionPoints = o.Follow;
    df.Attach(pool.get(), nullptr, o.Stop);
    df.BuildFolders(roots, o.Stop);
    RunResult r;
    for (const auto &f : df.FolderList())
        r.FolderPaths.push_back(QDir(roots[0]).relativeFilePath(f->Path));
    if (o.AfterWalk) o.AfterWalk(df);
    df.Search(pool.get(), nullptr, o.Stop);
    if (!(o.Stop && *o.Stop)) df.HandGroupsToScan();
    Groups groups;
    for (size_t g = 0; g < pool->GroupCount(); ++g) {
        QStringList paths;
        for (TScanItem *item : *pool->Group(g)) paths << item->FullPath();
        groups.push_back(paths);
    }
    r.Found = Relative(groups, roots[0]);
    r.FolderCount = df.FolderCount;
    r.GroupCount = df.GroupCount;
    r.DuplicateCount = df.DuplicateCount;
    r.DuplicateVolume = df.DuplicateVolume;
    r.ReadErrors = df.ReadErrors;
    r.Duration = df.Duration;
    r.Handed = df.GroupsHanded;
    EXPECT_TRUE(pool->CheckBooks(false) || !r.Handed);
    df.ReleaseWork();
    return r;
}

// An independent finder: a folder's form is the sorted list of its files' SHA-256 digests (empty
// files left out) and its sub-folders' forms (empty folders left out); folders of equal form
// group; groups lying wholly inside another group are dropped.
class IndependentFinder {
public:
    Groups Find(const QStringList &roots) {
        forms_.clear();
        for (const QString &r : roots) Form(QDir::cleanPath(r));
        std::map<QByteArray, QStringList> byForm;
        for (const auto &[path, form] : forms_)
            if (!form.isEmpty()) byForm[form] << path;
        Groups groups;
        for (auto &[form, paths] : byForm)
            if (paths.size() > 1) groups.push_back(paths);
        Groups kept;
        for (size_t i = 0; i < groups.size(); ++i) {
            bool nested = false;
            for (size_t j = 0; j < groups.size() && !nested; ++j) {
                if (i == j) continue;
                nested = std::all_of(groups[i].begin(), groups[i].end(), [&](const QString &f) {
                    return std::any_of(groups[j].begin(), groups[j].end(),
                                       [&](const QString &h) { return f.startsWith(h + '/'); });
                });
            }
            if (!nested) kept.push_back(groups[i]);
        }
        return kept;
    }

private:
    QByteArray Form(const QString &path) {
        QList<QByteArray> parts;
        QDir dir(path);
        for (const QFileInfo &fi :
             dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (fi.isSymLink()) continue;
            if (fi.isDir()) {
                const QByteArray sub = Form(fi.filePath());
                if (!sub.isEmpty()) parts << "D(" + sub + ")";
            } else if (fi.isFile() && fi.size() > 0) {
                QFile f(fi.filePath());
                EXPECT_TRUE(f.open(QIODevice::ReadOnly));
                parts << "F" + QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                   .toHex();
            }
        }
        std::sort(parts.begin(), parts.end());
        const QByteArray form = parts.join(',');
        forms_[path] = form;
        return form;
    }
    std::map<QString, QByteArray> forms_;
};

// A log in a folder of its own; Records closes it and returns what it wrote.
class LogCapture {
public:
    LogCapture() { gLogs = new TLogs(3, false, dir_.path()); }
    ~LogCapture() {
        if (gLogs) delete static_cast<TLogs *>(gLogs);
        gLogs = nullptr;
    }
    std::vector<TLogRecordText> Records() {
        delete static_cast<TLogs *>(gLogs);
        gLogs = nullptr;
        QByteArray bytes;
        QString error;
        EXPECT_TRUE(ReadLogBytes(dir_.file("Logs.zip"), bytes, error)) << error.toStdString();
        return ParseLog(bytes).Records;
    }
    static int Count(const std::vector<TLogRecordText> &records, const QString &text) {
        return int(std::count_if(records.begin(), records.end(),
                                 [&](const TLogRecordText &r) { return r.Text.contains(text); }));
    }
    static int CountLevel(const std::vector<TLogRecordText> &records, const QString &level) {
        return int(std::count_if(records.begin(), records.end(),
                                 [&](const TLogRecordText &r) { return r.Level == level; }));
    }

private:
    qbtest::TempDir dir_;
};

} // namespace dftest
