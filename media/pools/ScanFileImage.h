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

    // Rows 0 (most tolerant) to 6.
    std::array<TImageSensibility, kSensibilityRows> Sensibility;
    std::unique_ptr<TSubHashIndex16> SubHashIndex;
    // Sub-hashes read per item: 10 when rotated or mirrored copies are searched, else 5.
    int32_t SubHashCount = 5;
};

class TScanFileImageTh : public TMediaWorkerTh {
public:
    TScanFileImageTh(int32_t index, TScanFileImage *pool, TScan *scan);
    ~TScanFileImageTh() override;

    TScanFileImage *ImagePool() const { return static_cast<TScanFileImage *>(Pool); }

    // Decoder, hash, grid and slots.
    TImageWorkerObjects Image;
};

} // namespace nsScan
