// What makes each media pool its kind at work: the worker class it starts, its grouping step,
// and the audio worker's reader, made inside the worker's guard.
#include "core/ExceptionEx.h"
#include "media/decode/AudioInfoData.h"
#include "media/decode/Avcodecid.h"
#include "media/metadata/MediaInfo.h"
#include "media/pools/MediaGrouping.h"
#include "media/pools/MediaInfoStep.h"
#include "media/pools/ScanFileAudio.h"
#include "media/pools/ScanFileImage.h"
#include "media/pools/ScanFileVideo.h"

#include "scan/Scan.h"
#include "scan/ScanHooks.h"

#include <algorithm>
#include <exception>

namespace nsScan {

std::unique_ptr<TMediaWorkerTh> TScanFileImage::NewWorker(int32_t index) {
    return std::make_unique<TScanFileImageTh>(index, this, Scan);
}
std::unique_ptr<TMediaWorkerTh> TScanFileVideo::NewWorker(int32_t index) {
    return std::make_unique<TScanFileVideoTh>(index, this, Scan);
}
std::unique_ptr<TMediaWorkerTh> TScanFileAudio::NewWorker(int32_t index) {
    return std::make_unique<TScanFileAudioTh>(index, this, Scan);
}

TGroupChanges *TScanFileImage::ManageItems(const TDeviceBatch &batch) {
    return nsScan::ManageItems(*this, batch);
}
TGroupChanges *TScanFileVideo::ManageItems(const TDeviceBatch &batch) {
    return nsScan::ManageItems(*this, batch);
}
TGroupChanges *TScanFileAudio::ManageItems(const TDeviceBatch &batch) {
    return nsScan::ManageItems(*this, batch);
}

std::unique_ptr<TGroupPool> MakeMediaPool(TScan *scan, int8_t slot) {
    // The pools compare perceptual content; other media modes are not theirs.
    if (!scan || !scan->Criteria.bCompareContent) return nullptr;
    const TMediaScanParams params = MediaScanParamsOf(scan->Params);
    std::unique_ptr<TMediaGroupPool> pool;
    switch (slot) {
    case 1: pool = std::make_unique<TScanFileImage>(scan, params); break;
    case 2: pool = std::make_unique<TScanFileVideo>(scan, params); break;
    case 3: pool = std::make_unique<TScanFileAudio>(scan, params); break;
    default: return nullptr;
    }
    pool->NumThreads = scan->GetNumMaxThreads();
    return pool;
}

TMediaScanParams MediaScanParamsOf(const TScanParams &scan) {
    TMediaScanParams params;
    params.ImageMargin100Value = scan.ImageMargin100Value;
    params.ImageMargin100Mode = scan.ImageMargin100Mode;
    params.CompareDurationAudio = scan.bCompareDurationAudio;
    params.CompareDurationVideo = scan.bCompareDurationVideo;
    params.SimilarContentSearchDefault = scan.SimilarContentSearchDefault;
    params.bExifThumbnailHash = scan.bExifThumbnailHash;
    params.VideoAnalysisMode = scan.VideoAnalysisMode;
    return params;
}

namespace {

// The scan model's metadata reader: the same reader the side grid shows the file's metadata
// from, so the tag, camera, GPS and date-taken criteria and filters see what the user sees.
bool ReadItemMetadata(TScanItem &item, const QString &path, uint32_t mask,
                      TMediaMetadataValues &values) {
    std::unique_ptr<TMediaInfo> info;
    try {
        info = TMediaInfo::CreateFromFile(item.Card, path, mask);
    } catch (const ExceptionEx &) {
        return false; // a file the reader cannot take: the item keeps no metadata
    } catch (const std::exception &) {
        return false;
    }
    if (!info || (info->Present & mask) == 0) return false;
    const uint32_t has = info->Present;
    if (has & miDateTaken) values.DateTaken = info->Date;
    if (has & miGps) {
        values.Latitude = info->Latitude;
        values.Longitude = info->Longitude;
        values.Altitude = uint16_t(info->Altitude); // the unknown altitude is 0x8000 in both
    }
    if (has & miYear) values.Year = int16_t(std::min<uint32_t>(info->Year, INT16_MAX));
    if (has & miTrack) values.Track = int16_t(std::min<uint32_t>(info->Track, INT16_MAX));
    const QString *texts[7] = {&info->CameraModel, &info->CameraSerial, &info->Title,
                               &info->Album,       &info->Artist,       &info->Genre,
                               &info->Comment};
    for (int i = 0; i < 7; ++i) values.Texts[i] = texts[i]->trimmed();
    return true;
}

} // namespace

void InstallMediaPools() {
    gMediaPoolFactory = MakeMediaPool;
    // The scan model's readers of media facts and its codec families: without them the
    // information criteria and filters of every scan see zeros, and codec keys by family are
    // one key for every codec.
    InstallMediaInfoHooks();
    gScanMediaHooks.ReadMetadata = ReadItemMetadata;
    gScanMediaHooks.VideoCodecFamily = [](int32_t id) { return int8_t(GetVideoCodecFamily(id)); };
    gScanMediaHooks.AudioCodecFamily = [](int32_t id) { return int8_t(GetAudioCodecFamily(id)); };
    gScanMediaHooks.VideoCodecFamilyName = [](int8_t family) {
        return GetVideoCodecFamilyName(uint8_t(family));
    };
    gScanMediaHooks.AudioCodecFamilyName = [](int8_t family) {
        return GetAudioCodecFamilyName(uint8_t(family));
    };
}

void TScanFileAudioTh::Prepare() {
    if (!AudioReader) AudioReader = std::make_unique<TAudioInfoData>(TerminateFlag());
}

} // namespace nsScan
