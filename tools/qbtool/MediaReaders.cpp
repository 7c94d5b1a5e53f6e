/*
 * Loads the media libraries through LoadRessources with an empty path, then installs the scan
 * model's media pools.
 */
#include "MediaReaders.h"

#include "media/decode/FFmpegLib.h"
#include "media/pools/SimilarScan.h"

#include <QString>

namespace qbtool {

void InstallMediaReaders() {
    LoadRessources(QString());
    nsScan::InstallMediaPools();
}

} // namespace qbtool
