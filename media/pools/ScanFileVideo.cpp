// The similar-video pool's tables, index and pair-test context, and its workers' decoder.
#include "media/pools/ScanFileVideo.h"

#include "media/decode/AVcodec.h"
#include "scan/Scan.h"
#include "settings/GlobalSettings.h"

namespace nsScan {

TScanFileVideo::TScanFileVideo(TScan *scan, const TMediaScanParams &params)
    : TMediaGroupPool(scan, 2, params) {
    for (int32_t i = 0; i < kSensibilityRows; ++i) Sensibility[size_t(i)] = kVideoPairParams[i];
    SubHashIndex = std::make_unique<TSubHashIndex32>();
    const int32_t sensibility = scan ? scan->Criteria.iSensibility : 0;
    PairTest = std::make_unique<TVideoPairTest>(VideoPairCapacity(GlobalSettings.S0ND.load(),
                                                                  GlobalSettings.S1ND.load(),
                                                                  GlobalSettings.SPRS.load()),
                                                VideoPairRow(sensibility));
    PairTest->HiddenMode = GlobalSettings.VideoTutoForce.load();
}

TScanFileVideo::~TScanFileVideo() {
    FreeSubHashIndex();
}

void TScanFileVideo::FreeSubHashIndex() {
    if (!SubHashIndex) return;
    SubHashIndex->Clear();
    SubHashIndex.reset();
}

TScanFileVideoTh::TScanFileVideoTh(int32_t index, TScanFileVideo *pool, TScan *scan)
    : TMediaWorkerTh(index, pool, scan),
      AVcodec(std::make_unique<TAVcodec>(TerminateFlag(), nullptr)) {}

TScanFileVideoTh::~TScanFileVideoTh() = default;

} // namespace nsScan
