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
    TGroupChanges *ManageItems(const TDeviceBatch &batch) override;

    std::array<TVideoPairParams, kSensibilityRows> Sensibility;
    std::unique_ptr<TSubHashIndex32> SubHashIndex;
    std::unique_ptr<TVideoPairTest> PairTest;

protected:
    std::unique_ptr<TMediaWorkerTh> NewWorker(int32_t index) override;
};

class TScanFileVideoTh : public TMediaWorkerTh {
public:
    // Throws ExceptionEx when the FFmpeg libraries cannot be used.
    TScanFileVideoTh(int32_t index, TScanFileVideo *pool, TScan *scan);
    ~TScanFileVideoTh() override;

    TScanFileVideo *VideoPool() const { return static_cast<TScanFileVideo *>(Pool); }

    std::unique_ptr<TAVcodec> AVcodec;

protected:
    void CalculateHash(TScanItem &item) override;
    void RetrieveInfo(TScanItem &item) override;
    int32_t ExpectedLoadCount() const override;
    int64_t RecopyLimit() const override;
};

} // namespace nsScan
