// The similar-audio pool and its workers: the pool holds the audio sensibility table and the
// sub-hash index; a worker holds its audio reader, made when its body starts.
#pragma once

#include "media/pools/MediaPool.h"
#include "media/pools/SubHashIndex.h"
#include "media/signature/Sensibility.h"

#include <array>
#include <memory>

class TAudioInfoData;

namespace nsScan {

class TScanFileAudio : public TMediaGroupPool {
public:
    TScanFileAudio(TScan *scan, const TMediaScanParams &params = {});
    ~TScanFileAudio() override;

    void FreeSubHashIndex() override;
    TGroupChanges *ManageItems(const TDeviceBatch &batch) override;

    std::array<TAudioSensibility, kSensibilityRows> Sensibility;
    std::unique_ptr<TSubHashIndex16> SubHashIndex;

protected:
    std::unique_ptr<TMediaWorkerTh> NewWorker(int32_t index) override;
};

class TScanFileAudioTh : public TMediaWorkerTh {
public:
    TScanFileAudioTh(int32_t index, TScanFileAudio *pool, TScan *scan);
    ~TScanFileAudioTh() override;

    TScanFileAudio *AudioPool() const { return static_cast<TScanFileAudio *>(Pool); }

    // Made by the worker's body (null until then).
    std::unique_ptr<TAudioInfoData> AudioReader;

protected:
    void Prepare() override;
    void RetrieveInfo(TScanItem &item) override;
    void CalculateHash(TScanItem &item) override;
    int32_t ExpectedLoadCount() const override;
    int64_t RecopyLimit() const override;
    void AllocateForHash(TScanItem &item) override;
};

} // namespace nsScan
