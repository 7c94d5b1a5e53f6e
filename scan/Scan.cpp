#include "scan/Scan.h"

#include "scan/ScanItem.h"

#include "settings/GlobalSettings.h"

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
