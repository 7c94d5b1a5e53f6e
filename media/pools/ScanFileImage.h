// The similar-image pool and its workers: the pool holds the image sensibility table and the
// sub-hash index the grouping step uses; a worker holds its decoder objects and the batch it is
// working through.
#pragma once

#include "media/pools/ImageWorkerObjects.h"
#include "media/pools/MediaPool.h"
#include "media/pools/SubHashIndex.h"
#include "media/signature/Sensibility.h"

#include <array>
#include <memory>

namespace nsScan {

class TScanFileImage : public TMediaGroupPool {
public:
    TScanFileImage(TScan *scan, const TMediaScanParams &params = {});
    ~TScanFileImage() override;

    void FreeSubHashIndex() override;
    TGroupChanges *ManageItems(const TDeviceBatch &batch) override;

    // Rows 0 (most tolerant) to 6.
    std::array<TImageSensibility, kSensibilityRows> Sensibility;
    std::unique_ptr<TSubHashIndex16> SubHashIndex;
    // Sub-hashes read per item: 10 when rotated or mirrored copies are searched, else 5.
    int32_t SubHashCount = 5;

protected:
    std::unique_ptr<TMediaWorkerTh> NewWorker(int32_t index) override;
};

class TScanFileImageTh : public TMediaWorkerTh {
public:
    TScanFileImageTh(int32_t index, TScanFileImage *pool, TScan *scan);
    ~TScanFileImageTh() override;

    TScanFileImage *ImagePool() const { return static_cast<TScanFileImage *>(Pool); }

    // Decoder, hash, grid and slots.
    TImageWorkerObjects Image;

protected:
    void CalculateHash(TScanItem &item) override;
    void RetrieveInfo(TScanItem &item) override;
    int32_t ExpectedLoadCount() const override;
    int64_t RecopyLimit() const override;
    bool SkipTwinSearch(const TScanItem &item) const override;
    void AllocateForHash(TScanItem &item) override;
    void KeepSignature(TScanItem &item) override;
};

} // namespace nsScan
