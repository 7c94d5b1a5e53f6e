// The scan: what one run of the program's search holds for its whole life. This unit keeps the
// parts the scan model reads (the criteria and parameters copied at the start, the settings
// copied once, the force-similarity list, the item sort column, the device and archive access);
// the stage driver that runs identification, pools and grouping grows on it.
//
//   identification (files -> TScanItem in the pool of their kind)
//     -> pools (items -> nsScan::TGroupItems, handed over in TGroupChanges batches)
//       -> results (groups listed, sorted, marked, acted on)
#pragma once

#include "scan/ForceSimilarity.h"
#include "scan/ScanCriteria.h"

#include <QString>

#include <atomic>
#include <functional>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>

class TScanItem;
class IScanDeviceClient;
class IScanArchiveAccess;

// The scan parameters the items read (the scan configuration page fills them).
struct TScanParams {
    // The file time the date criteria use: 0 creation, 1 last access, any other last write.
    int32_t DateKind = 2;
    bool bCompareCodecByFamily = false;
    // Items whose metadata value is missing on both sides match each other.
    bool bRegroupEmptyMetadata = false;
};

// Settings the scan copies once when it is created, so no worker reads the global settings
// while the scan runs.
struct TScanSettings {
    int64_t BlockGapP0x = 52428800; // size above which content hashes are sampled
    int32_t ThumbCachePhoto = 2;    // 3 always, 2 only for disk shares, else never
    int32_t ThumbCacheVideo = 2;
    int32_t ThumbCacheAudio = 2;
    int32_t StrDistFilter = 4; // NormalizeText flags of metadata texts
    // The values of GlobalSettings now (0 where a value was never loaded keeps the default of
    // the size threshold).
    static TScanSettings FromGlobal();
};

class TScan {
public:
    TScan() : Settings(TScanSettings::FromGlobal()) {}
    TScan(const TScanCriteria &criteria, const TScanParams &params)
        : Criteria(criteria), Params(params), Settings(TScanSettings::FromGlobal()) {}
    TScan(const TScan &) = delete;
    TScan &operator=(const TScan &) = delete;

    TScanCriteria Criteria;
    TScanParams Params;
    TScanSettings Settings;
    // The stored pairs forced as not similar, read when the scan is made.
    TForceSimilarity ForceSimilarity{true};
    // 0 none; its absolute value selects the column, a negative value sorts descending.
    std::atomic<int32_t> ItemSortColumn{0};
    // The results tab's overlay progress (StepOverlayProgress) and the event pump of the user
    // interface, run between the long comparisons of a group's sub-groups. Empty: nothing.
    std::function<void(int32_t done)> StepOverlayProgress;
    std::function<void()> ProcessEvents;
    // The scan's portable devices and archive access (not owned; null: none, and archives go
    // through the 7zz program).
    IScanDeviceClient *Devices = nullptr;
    IScanArchiveAccess *Archives = nullptr;
};
