// What the media folder plugs into the scan model at start-up: the information readers of each
// media kind, the metadata reader, the codec families and the base image-signature test. The scan
// model never includes the media code; until a hook is set, the model does without it (no media
// facts are read, codecs have no family, the base image test passes).
#pragma once

#include "scan/ScanItem.h"

#include <QString>

#include <cstdint>
#include <functional>

// The metadata a media file yields (request bits: 8 GPS, 9 camera model, 10 serial number,
// 14-18 title, album, artist, genre, comment, 19 track, 25 date taken, 27 year).
struct TMediaMetadataValues {
    uint64_t DateTaken = 0;      // FILETIME, 0 none
    float Latitude = -32768.0f;  // -32768 none
    float Longitude = -32768.0f; // -32768 none
    uint16_t Altitude = 0x8000;  // 0x8000 none
    int16_t Year = 0;
    int16_t Track = 0;
    QString Texts[7]; // camera model, serial number, title, album, artist, genre, comment
};

struct TScanMediaHooks {
    // Read the item's media information and write it into its TF row and row copy (the row's
    // information fields and its information-stored flag). source: the found-file record's
    // image/video or audio source.
    std::function<void(TScanItem &item, void *source, int32_t flag)> ImageRetrieveInfo;
    std::function<void(TScanItem &item, void *source, int32_t flag)> VideoRetrieveInfo;
    std::function<void(TScanItem &item, void *source)> AudioRetrieveInfo;
    // Fills values for the file at localPath as far as mask asks; false when nothing was read.
    std::function<bool(TScanItem &item, const QString &localPath, uint32_t mask,
                       TMediaMetadataValues &values)>
        ReadMetadata;
    // Codec families (255: none) and their short names.
    std::function<int8_t(int32_t codecId)> VideoCodecFamily;
    std::function<int8_t(int32_t codecId)> AudioCodecFamily;
    std::function<QString(int8_t family)> VideoCodecFamilyName;
    std::function<QString(int8_t family)> AudioCodecFamilyName;
    // The sampling plan of a video of that duration (kept by its signature holder).
    std::function<std::unique_ptr<TScanItemAttachment>(int32_t durationMs)> InitVideoScanPlan;
    // The base similarity test of two 20-word image signatures with the image scanner's six
    // parameters.
    std::function<bool(const TScanItem &a, const TScanItem &b, const int32_t params[6])>
        CompareImageSignatures;
};

// Set once at start-up, before any scan; read by every scan thread.
extern TScanMediaHooks gScanMediaHooks;
