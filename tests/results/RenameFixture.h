// Marked files for the batch rename dialog: real files in a sandbox folder, each an item of one
// scan, put into groups as a results grid shows them.
#pragma once

#include "scan/ScanGroupItems.h"
#include "scan/ScanTestEnv.h"
#include "support/Sandbox.h"

#include <QList>

#include <memory>
#include <vector>

namespace renametest {

class RenameFixture {
public:
    explicit RenameFixture(int kind = 0) : scan({}, kind) {}

    // A new group holding the named files (marked unless listed in unmarked).
    nsScan::TGroupItems *Group(const QStringList &names, const QStringList &unmarked = {}) {
        auto group = std::make_unique<nsScan::TGroupItems>(&scan.pool, nullptr, nullptr, 0);
        for (const QString &name : names) {
            if (!QFile::exists(box.file(name))) qbtest::WriteFile(box.file(name), name.toUtf8());
            TScanItem *item = scan.AddFile(box.file(name));
            group->AddItem(item);
            item->Link->Checked = unmarked.contains(name) ? 0 : 1;
        }
        groups.append(group.get());
        owned.push_back(std::move(group));
        return groups.back();
    }

    qbtest::Sandbox box;
    scantest::TestScan scan;
    QList<nsScan::TGroupItems *> groups;
    std::vector<std::unique_ptr<nsScan::TGroupItems>> owned;
};

} // namespace renametest
