#include "scan/Scan.h"

#include "scan/ScanDispatcher.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"

#include "settings/GlobalSettings.h"

TScan::TScan() : Settings(TScanSettings::FromGlobal()) {}

TScan::TScan(const TScanCriteria &criteria, const TScanParams &params)
    : Criteria(criteria), Params(params), Settings(TScanSettings::FromGlobal()) {}

TScanSettings TScanSettings::FromGlobal() {
    TScanSettings s;
    const TGlobalSettings &g = GlobalSettings;
    // Before the settings are loaded every value reads 0 (the size threshold is never 0 once
    // loaded); the defaults stand then.
    if (g.BlockGapP0x.load() <= 0) return s;
    s.BlockGapP0x = g.BlockGapP0x.load();
    s.ThumbCachePhoto = g.ThumbCachePhoto.load();
    s.ThumbCacheVideo = g.ThumbCacheVideo.load();
    s.ThumbCacheAudio = g.ThumbCacheAudio.load();
    s.StrDistFilter = g.StrDistFilter.load();
    return s;
}

std::pair<QString, QString> TForceSimilarity::PairKey(const TScanItem *a, const TScanItem *b) {
    QString ka = a->KeyHex(), kb = b->KeyHex();
    if (kb < ka) std::swap(ka, kb);
    return {ka, kb};
}

void TForceSimilarity::Add(const TScanItem *a, const TScanItem *b) {
    auto key = PairKey(a, b);
    std::lock_guard<std::mutex> lock(mutex_);
    pairs_.insert(std::move(key));
    count_.store(int32_t(pairs_.size()));
}

bool TForceSimilarity::Contains(const TScanItem *a, const TScanItem *b) const {
    const auto key = PairKey(a, b);
    std::lock_guard<std::mutex> lock(mutex_);
    return pairs_.count(key) != 0;
}

int32_t TForceSimilarity::Count() const {
    return count_.load();
}
