// The similar-video pool and its workers: the pool holds the video pair rows, the sub-hash index
// and the pair-test context; a worker holds its FFmpeg decoder.
#pragma once

#include "media/pools/MediaPool.h"
#include "media/pools/SubHashIndex.h"
#include "media/signature/Sensibility.h"
#include "media/signature/VideoPairTest.h"

#include <array>
#include <memory>

class TAVcodec;

namespace nsScan {

class TScanFileVideo : public TMediaGroupPool {
public:
    TScanFileVideo(TScan *scan, const TMediaScanParams &params = {});
    ~TScanFileVideo() override;

    void FreeSubHashIndex() override;

    std::array<TVideoPairParams, kSensibilityRows> Sensibility;
    std::unique_ptr<TSubHashIndex32> SubHashIndex;
    std::unique_ptr<TVideoPairTest> PairTest;
};

class TScanFileVideoTh : public TMediaWorkerTh {
public:
    // Throws ExceptionEx when the FFmpeg libraries cannot be used.
    TScanFileVideoTh(int32_t index, TScanFileVideo *pool, TScan *scan);
    ~TScanFileVideoTh() override;

    TScanFileVideo *VideoPool() const { return static_cast<TScanFileVideo *>(Pool); }

    std::unique_ptr<TAVcodec> AVcodec;
};

} // namespace nsScan
