// The grouping step of the image, video and audio pools: each item of a finished batch is
// compared with the items the pool handled before it (found through the pool's sub-hash index),
// joins the first group whose member resembles it or forms a new group with the ungrouped items
// that resemble it, and is indexed for the items after it. Runs on the UI thread, one batch at a
// time; the result is the record of what changed, for the results grid.
#pragma once

#include "media/pools/MediaPool.h"

#include <cstdint>
#include <vector>

struct TGroupChanges;
class TScanItem;
class TVideoSignature;

namespace nsScan {

class TScanFileImage;
class TScanFileVideo;
class TScanFileAudio;

// The changes made by the batch (owned by the caller), or null when none. A failure leaves as
// ExceptionEx; the groups changed before it are handed to the pool's receiver first, so none of
// them is hidden from the grid.
TGroupChanges *ManageItems(TScanFileImage &pool, const TDeviceBatch &batch);
TGroupChanges *ManageItems(TScanFileVideo &pool, const TDeviceBatch &batch);
TGroupChanges *ManageItems(TScanFileAudio &pool, const TDeviceBatch &batch);

// The index keys of an item, ascending, repeated values once (empty: no signature words).
std::vector<uint16_t> ImageKeys(const TScanItem &item, uint16_t mask, bool withVariants);
std::vector<uint16_t> AudioKeys(const TScanItem &item, uint16_t mask, int32_t keyCount);

// The comparison form of a video item's signature (built from its frames once, completed for
// the pool's masks); null when the item holds no video signature.
const TVideoSignature *VideoCompareSignature(TScanItem &item, uint32_t indexMask,
                                             uint32_t candidateMask);

// Test hooks: ManageItems throws after this many pair tests (−1: never); the full pair tests
// made so far.
extern int32_t gManageItemsThrowAfter;
extern int64_t gManageItemsPairTests;

} // namespace nsScan
