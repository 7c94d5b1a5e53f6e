// A real scan made from a small JSON description, for tests of what reads a scan's results
// (result views, the grid, exports, selection, file jobs) without running a search. The files
// are created for real under a folder the test owns, so anything that reads, stats or moves
// them meets real files; the scan, its four pools, their shares, groups and items are the
// engine's own classes, built as the pools build them.
//
// Linking: the loader needs the scan library, so it is a library of its own. A test program
// that uses it adds it in the top CMakeLists.txt, e.g.
//     qb_tests(results LINKS qb_results qb_test_fixturescan)
// or, after its qb_tests line, target_link_libraries(qb_<folder>_tests PRIVATE qb_test_fixturescan).
//
// The description (every key optional unless marked):
//   {
//     "searchId": 3,                  TScanParams::SearchId
//     "criteria": ["Mode=1", ...],    settings of BuildCriteria (ScanCriteriaText.h); default none
//     "status": "Ended",              scan and pool status, a name of GetGroupPoolStatusName
//                                     or its number; default "Ended"
//     "pools": [                      one entry per slot used: 0 identical content, 1 images,
//       { "slot": 1,                  2 videos, 3 audio (the other slots get empty pools)
//         "displayFlags": 0,          TGroupPool::DisplayFlags
//         "groups": [
//           { "kind": 0,              TGroupItems::Kind (0 duplicates, 1 leftovers, 2 folders)
//             "hidden": false,        TGroupItems::UserHidden
//             "items": [
//               { "path": "a/b.jpg",  required (or "pathHex"): relative to the root folder
//                                     unless it starts with '/'; '/' separates folders
//                 "pathHex": "61ff",  the path's bytes in hex, for names that are not UTF-8
//                 "id": "master",     a name for Item(); default the path as given
//                 "size": 1234,       the file's size; default the length of "content", or 16
//                 "content": "text",  the file's bytes; default bytes derived from the group,
//                                     so the items of one group are equal and groups differ
//                 "onDisk": true,     false: no file is made, the item has made-up facts
//                                     (files on disk hold at most 64 MiB)
//                 "mtime": "2024-03-05T14:07:09Z",  last write (ISO 8601, or seconds since
//                 "atime": ...,                     1970); atime defaults to mtime
//                 "marked": false, "hidden": false, "state": 0,    TScanItemLink fields
//                 "searched": false,                IsSearchedFile (a file searched for)
//                 "width": 0, "height": 0, "durationMs": 0, "rate": 0, "bitrate": 0,
//                 "codec": 0, "rotation": 0           media facts of the item's row copy
//               } ] } ] } ]
//   }
// A file that two items name is made once (the second item sees the first one's bytes).
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class TScan;
class TGroupPool;
class TScanItem;
class TExtIdCards;
struct TGroupChanges;
namespace nsScan {
class TGroupItems;
}

namespace qbtest {

class FixtureScan {
public:
    // Builds the scan, creating its files under root (which must exist). Null with *error set
    // when the description is not valid JSON, names an unknown key value, or a file cannot be
    // made.
    static std::unique_ptr<FixtureScan> Load(const QString &root, const QByteArray &json,
                                             QString *error = nullptr);
    ~FixtureScan();
    FixtureScan(const FixtureScan &) = delete;
    FixtureScan &operator=(const FixtureScan &) = delete;

    TScan &Scan() { return *scan_; }
    // The pool of slot 0..3 (always present).
    TGroupPool &Pool(int slot);
    // Every group, by slot, then in the description's order.
    const std::vector<nsScan::TGroupItems *> &Groups() const { return groups_; }
    // The item of that id (its "id", else its path as given); null when there is none.
    TScanItem *Item(const QString &id) const;
    // Every item in the description's order.
    const std::vector<TScanItem *> &Items() const { return items_; }
    // A batch holding every group of the pool as new groups, as a pool hands them to the grid
    // (the caller takes it over: Free() and delete).
    TGroupChanges *Batch(int slot);
    const QString &Root() const { return root_; }

private:
    FixtureScan() = default;
    std::unique_ptr<TScan> scan_;
    QString root_;
    std::vector<nsScan::TGroupItems *> groups_;
    std::vector<TScanItem *> items_;
    std::vector<std::pair<QString, TScanItem *>> ids_;
};

// The built-in file-type cards (no system types, settings in a private store), installed as
// gExtIdCards for the object's life when no card table is installed yet; without a table every
// item gets the NONE card. Make it before the scan and let it outlive the scan.
class FixtureCards {
public:
    FixtureCards();
    ~FixtureCards();
    FixtureCards(const FixtureCards &) = delete;
    FixtureCards &operator=(const FixtureCards &) = delete;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace qbtest
