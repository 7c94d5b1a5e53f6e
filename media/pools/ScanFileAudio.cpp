// The similar-audio pool's tables and index, and its workers.
#include "media/pools/ScanFileAudio.h"

#include "media/decode/AudioInfoData.h"

namespace nsScan {

TScanFileAudio::TScanFileAudio(TScan *scan, const TMediaScanParams &params)
    : TMediaGroupPool(scan, 3, params) {
    // The pool starts with its own copy of the default audio sensibility table.
    for (int32_t i = 0; i < kSensibilityRows; ++i) Sensibility[size_t(i)] = kAudioSensibility[i];
    SubHashIndex = std::make_unique<TSubHashIndex16>();
}

TScanFileAudio::~TScanFileAudio() {
    FreeSubHashIndex();
}

void TScanFileAudio::FreeSubHashIndex() {
    // The index is null once freed: the pool's end frees it before the destructor calls this
    // again, so the second call does nothing.
    if (!SubHashIndex) return;
    SubHashIndex->Clear();
    SubHashIndex.reset();
}

TScanFileAudioTh::TScanFileAudioTh(int32_t index, TScanFileAudio *pool, TScan *scan)
    : TMediaWorkerTh(index, pool, scan) {}

TScanFileAudioTh::~TScanFileAudioTh() = default;

} // namespace nsScan
