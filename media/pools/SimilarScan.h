// A similar-content run over folders without the scan window: the files are sorted into the
// image, video and audio pools by their file-type cards, and the pools run one after the other
// on their workers while the calling thread serves their hand-overs. Used by the command-line
// tool and the end-to-end tests until the scan object drives the pools itself.
#pragma once

#include "scan/ScanCriteria.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TGroupPool;
class TScan;

namespace nsScan {

class TMediaGroupPool;

struct TSimilarScanOptions {
    QStringList Folders;
    int32_t Sensibility = 3;
    // Kinds searched (all three when none is set).
    bool Images = false, Videos = false, Audio = false;
    bool IncludeRot = false, IncludeSym = false, IncludeNegative = false;
    int32_t Threads = 4;
    // False: the thorough search (every earlier item is a candidate).
    bool DefaultSearch = true;
    // Called on the calling thread while a pool runs (pause, resume and stop from outside);
    // pool index 1 to 3.
    std::function<void(TMediaGroupPool &pool)> WhileRunning;
    std::function<void(TMediaGroupPool &pool)> BeforeStart;
};

// Sorted paths of the pool's groups, groups sorted by their first path.
std::vector<QStringList> SortedGroupPaths(const TGroupPool &pool);

struct TSimilarScanKind {
    int32_t Files = 0;
    int32_t Status = -1;             // the pool's end status; −1 not run
    std::vector<QStringList> Groups; // sorted paths, groups sorted by their first path
};

struct TSimilarScanResult {
    std::array<TSimilarScanKind, 4> Kinds; // 1 images, 2 videos, 3 audio
    double Seconds = 0;
};

// Adds the files of the pool's kind below the folders to its first drive share (one share of
// the pool's thread count is made when it has none). Returns the number added.
int32_t AddFolderItems(TMediaGroupPool &pool, const QStringList &folders);
// Starts the pool and serves its hand-overs on the calling thread until it has ended (or was
// stopped) and every worker is gone. whileRunning is called between the waits.
void RunMediaPool(TMediaGroupPool &pool,
                  const std::function<void(TMediaGroupPool &pool)> &whileRunning = {});

// The database (DbLite) and the cards (gExtIdCards) must be set up by the caller.
TSimilarScanResult RunSimilarScan(const TSimilarScanOptions &options);

// The scan's maker of the image, video and audio pools (slots 1 to 3; null for other slots and
// when the criteria do not compare content), and its installation as the scan's factory.
std::unique_ptr<TGroupPool> MakeMediaPool(TScan *scan, int8_t slot);
void InstallMediaPools();

// The criteria of such a run.
TScanCriteria SimilarScanCriteria(const TSimilarScanOptions &options);

} // namespace nsScan
