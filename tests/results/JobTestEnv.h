// Groups of real files for the file-job tests: the scan model's own items, made from files the
// test writes (names as bytes), put into groups of a one-pool scan whose criteria say whether
// the groups were proved identical by content.
#pragma once

#include "../scan/ScanTestEnv.h"

#include "results/FileJob.h"
#include "scan/ScanGroupItems.h"

#include "platform/FileNames.h"
#include "platform/FileRead.h"
#include "platform/FileSystem.h"
#include "support/Sandbox.h"

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <vector>

namespace jobtest {

// A path from raw bytes (the name need not be UTF-8).
inline QString P(const QByteArray &bytes) {
    return platform::NameFromBytes(bytes);
}

// Writes a new file (parent folders made), names taken as bytes.
inline QString Put(const QString &path, const QByteArray &data) {
    QString parent, name;
    platform::SplitParent(path, parent, name);
    platform::CreateDirChain(parent);
    EXPECT_EQ(platform::WriteNewFile(path, data), 0u) << path.toStdString();
    return path;
}

// The content of a regular file (links followed), "<missing>" when it cannot be read.
inline QByteArray Content(const QString &path) {
    platform::TReadFile f;
    if (!f.Open(path, false, true)) return QByteArray("<missing>");
    QByteArray data(f.Size(), 0);
    if (f.ReadAt(0, data.data(), size_t(data.size())) != data.size()) return "<short>";
    return data;
}

inline bool Exists(const QString &path) {
    return platform::PathExistsNoFollow(path);
}

// A scan whose groups are identical by content (identical = true) or only similar.
class Groups {
public:
    explicit Groups(bool identical)
        : scan_(identical ? QStringList{QStringLiteral("content=1")}
                          : QStringList{QStringLiteral("mode=1"), QStringLiteral("sensibility=3")},
                identical ? 0 : 1) {}

    TScanItem *Item(const QString &path) { return scan_.AddFile(path); }

    // A group of the files in order; the first is the master (column 1).
    nsScan::TGroupItems *Group(std::initializer_list<QString> paths) {
        nsScan::TGroupItems *g = scan_.pool.AddGroup(nullptr, nullptr, 0);
        for (const QString &p : paths) g->AddItem(Item(p));
        rows_.push_back(g);
        return g;
    }

    const std::vector<nsScan::TGroupItems *> &Rows() const { return rows_; }

    // Every item but the first of each group (the "all but column 1" selection).
    std::vector<TScanItem *> AllButFirst() const {
        std::vector<TScanItem *> v;
        for (auto *g : rows_)
            for (int32_t i = 1; i < g->Count(); ++i) v.push_back(g->At(i));
        return v;
    }

    TJobParams Params(std::vector<TScanItem *> items) const {
        TJobParams p;
        p.Items = std::move(items);
        p.Rows = rows_;
        p.AllGroups = rows_;
        return p;
    }

    scantest::TestScan &Scan() { return scan_; }

private:
    scantest::TestScan scan_;
    std::vector<nsScan::TGroupItems *> rows_;
};

inline uint8_t State(const TScanItem *item) {
    return item->Link ? item->Link->State : 0;
}
inline uint16_t Code(const TScanItem *item) {
    return item->Link ? item->Link->ResultCode : 0;
}

} // namespace jobtest
