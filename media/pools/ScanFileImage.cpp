// The similar-image pool's tables and index, and its workers' objects.
#include "media/pools/ScanFileImage.h"

#include "scan/Scan.h"

namespace nsScan {

TScanFileImage::TScanFileImage(TScan *scan, const TMediaScanParams &params)
    : TMediaGroupPool(scan, 1, params) {
    for (int32_t i = 0; i < kSensibilityRows; ++i) Sensibility[size_t(i)] = kImageSensibility[i];
    SubHashIndex = std::make_unique<TSubHashIndex16>();
    if (scan && (scan->Criteria.Image.bIncludeRot || scan->Criteria.Image.bIncludeSym))
        SubHashCount = 10;
}

TScanFileImage::~TScanFileImage() {
    FreeSubHashIndex();
}

void TScanFileImage::FreeSubHashIndex() {
    if (!SubHashIndex) return;
    SubHashIndex->Clear();
    SubHashIndex.reset();
}

TScanFileImageTh::TScanFileImageTh(int32_t index, TScanFileImage *pool, TScan *scan)
    : TMediaWorkerTh(index, pool, scan),
      Image(TerminateFlag(), pool ? pool->MediaParams.ImageMargin100Value : 0,
            pool ? pool->MediaParams.ImageMargin100Mode : 0) {
    Image.StopAtomic = TerminateAtomic();
}

TScanFileImageTh::~TScanFileImageTh() = default;

} // namespace nsScan
