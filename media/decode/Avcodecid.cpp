/*
 * Turns FFmpeg codec ids into display names and into small family numbers that group related
 * codecs, and turns family numbers back into names. The static_asserts tie every literal id used
 * here to the FFmpeg headers, along with the program's own ICO, RAW and HEIF ids, so headers with
 * other numbering fail to compile. GetVideoCodecFamily and GetAudioCodecFamily answer indexes into
 * kVideoFamilyNames and kAudioFamilyNames, or kCodecFamilyNone (255) for a codec without a family.
 * The two name functions read those tables back. Names of single ids come from CodecTableName. No
 * state is shared, so every function depends on its argument alone.
 */
#include "media/decode/Avcodecid.h"

#include "filetypes/CodecName.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

// The numbers below are FFmpeg's codec ids; each one the families use is tied to the headers.
static_assert(AV_CODEC_ID_MPEG1VIDEO == 1 && AV_CODEC_ID_MPEG2VIDEO == 2 && AV_CODEC_ID_H261 == 3 &&
                  AV_CODEC_ID_H263 == 4 && AV_CODEC_ID_RV10 == 5 && AV_CODEC_ID_RV20 == 6 &&
                  AV_CODEC_ID_MJPEG == 7 && AV_CODEC_ID_MJPEGB == 8 && AV_CODEC_ID_MPEG4 == 12 &&
                  AV_CODEC_ID_RAWVIDEO == 13 && AV_CODEC_ID_MSMPEG4V1 == 14 &&
                  AV_CODEC_ID_MSMPEG4V2 == 15 && AV_CODEC_ID_MSMPEG4V3 == 16 &&
                  AV_CODEC_ID_WMV1 == 17 && AV_CODEC_ID_WMV2 == 18 && AV_CODEC_ID_H263P == 19 &&
                  AV_CODEC_ID_H263I == 20 && AV_CODEC_ID_DVVIDEO == 24 &&
                  AV_CODEC_ID_HUFFYUV == 25 && AV_CODEC_ID_H264 == 27 && AV_CODEC_ID_VP3 == 29 &&
                  AV_CODEC_ID_THEORA == 30 && AV_CODEC_ID_FFV1 == 33 && AV_CODEC_ID_PNG == 61 &&
                  AV_CODEC_ID_FFVHUFF == 67 && AV_CODEC_ID_RV30 == 68 && AV_CODEC_ID_RV40 == 69 &&
                  AV_CODEC_ID_VC1 == 70 && AV_CODEC_ID_WMV3 == 71 && AV_CODEC_ID_BMP == 78 &&
                  AV_CODEC_ID_AVS == 82 && AV_CODEC_ID_VP5 == 90 && AV_CODEC_ID_VP6 == 91 &&
                  AV_CODEC_ID_VP6F == 92 && AV_CODEC_ID_TIFF == 96 && AV_CODEC_ID_VP6A == 106 &&
                  AV_CODEC_ID_VP8 == 139 && AV_CODEC_ID_LAGARITH == 146 && AV_CODEC_ID_VP9 == 167 &&
                  AV_CODEC_ID_HEVC == 173 && AV_CODEC_ID_VP7 == 179 && AV_CODEC_ID_AVS2 == 192 &&
                  AV_CODEC_ID_AVS3 == 194 && AV_CODEC_ID_VVC == 196 && AV_CODEC_ID_AV1 == 226 &&
                  AV_CODEC_ID_VP4 == 242,
              "video codec ids");
// Among others, pins the bounds 0x10000 and 0x10022 of the PCM range that GetAudioCodecFamily
// tests, and PCM_SGA just past it.
static_assert(AV_CODEC_ID_PCM_S16LE == 0x10000 && AV_CODEC_ID_PCM_MULAW == 0x10006 &&
                  AV_CODEC_ID_PCM_ALAW == 0x10007 && AV_CODEC_ID_PCM_S24DAUD == 0x10010 &&
                  AV_CODEC_ID_PCM_ZORK == 0x10011 && AV_CODEC_ID_PCM_LXF == 0x10019 &&
                  AV_CODEC_ID_S302M == 0x1001A && AV_CODEC_ID_PCM_S64LE == 0x1001F &&
                  AV_CODEC_ID_PCM_F16LE == 0x10021 && AV_CODEC_ID_PCM_F24LE == 0x10022 &&
                  AV_CODEC_ID_PCM_SGA == 0x10024 && AV_CODEC_ID_ADPCM_IMA_QT == 0x11000 &&
                  AV_CODEC_ID_AMR_NB == 0x12000 && AV_CODEC_ID_RA_144 == 0x13000 &&
                  AV_CODEC_ID_ROQ_DPCM == 0x14000 && AV_CODEC_ID_MP2 == 0x15000 &&
                  AV_CODEC_ID_MP3 == 0x15001 && AV_CODEC_ID_AAC == 0x15002 &&
                  AV_CODEC_ID_AC3 == 0x15003 && AV_CODEC_ID_DTS == 0x15004 &&
                  AV_CODEC_ID_VORBIS == 0x15005 && AV_CODEC_ID_DVAUDIO == 0x15006 &&
                  AV_CODEC_ID_WMAV1 == 0x15007 && AV_CODEC_ID_WMAV2 == 0x15008 &&
                  AV_CODEC_ID_FLAC == 0x1500C && AV_CODEC_ID_MP3ADU == 0x1500D &&
                  AV_CODEC_ID_MP3ON4 == 0x1500E && AV_CODEC_ID_ALAC == 0x15010 &&
                  AV_CODEC_ID_WAVPACK == 0x15019 && AV_CODEC_ID_MUSEPACK7 == 0x1501C &&
                  AV_CODEC_ID_APE == 0x15020 && AV_CODEC_ID_MUSEPACK8 == 0x15022 &&
                  AV_CODEC_ID_EAC3 == 0x15028 && AV_CODEC_ID_OPUS == 0x1503C &&
                  AV_CODEC_ID_FIRST_SUBTITLE == 0x17000 && AV_CODEC_ID_FIRST_UNKNOWN == 0x18000 &&
                  AV_CODEC_ID_PROBE == 0x19000 && AV_CODEC_ID_MPEG2TS == 0x20000 &&
                  AV_CODEC_ID_FFMETADATA == 0x21000,
              "audio and other codec ids");
// The program's own ids lie above every FFmpeg range asserted here, the highest being 0x21000, so
// they cannot collide with those ids.
static_assert(kCodecIdIco == 0x30001 && kCodecIdRaw == 0x30002 && kCodecIdHeif == 0x30003);

namespace {

// The position of each name is its family number. For example, GetVideoCodecFamily answers 5 for
// H264, and index 5 here is "H264"; 21 is MJPEG and 22 is RAW.
const char *const kVideoFamilyNames[] = {
    "AV1",     "VPx", "APV",    "H266 (VVC)", "H265 (HEVC)", "H264",  "H263", "MPEG4",
    "H261",    "VC1", "THEORA", "WMV",        "MPEG1",       "MPEG2", "FFV1", "LAGARITH:",
    "HUFFYUV", "DV",  "RVx0",   "RV60",       "AVS",         "MJPEG", "RAW"};
// The position of each name is the audio family number. Index 3, "PCM (WAV)", stands for the whole
// PCM range.
const char *const kAudioFamilyNames[] = {
    "MP3", "MP2", "FLAC",   "PCM (WAV)", "ALAC",    "AAC", "EAC3",     "AC3",
    "DTS", "WMA", "VORBIS", "OPUS",      "WAVPACK", "APE", "MUSEPACK", "DV"};

} // namespace

QString GetCodecName(int32_t id, bool *known) {
    const char *name = CodecTableName(id);
    // Id 0 never counts as known, even when the table names it.
    if (known) *known = name && id != 0;
    // An id without a table name answers an empty string rather than a number.
    return name ? QString::fromLatin1(name) : QString();
}

// Variants share their base codec's family, so H263P or MSMPEG4V3 compare equal to H263 or MPEG4.
// Any id without a case, every audio id included, answers kCodecFamilyNone.
uint8_t GetVideoCodecFamily(int32_t id) {
    switch (id) {
    case AV_CODEC_ID_AV1: return 0;
    case AV_CODEC_ID_VP3:
    case AV_CODEC_ID_VP5:
    case AV_CODEC_ID_VP6:
    case AV_CODEC_ID_VP6F:
    case AV_CODEC_ID_VP6A:
    case AV_CODEC_ID_VP8:
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_VP7:
    case AV_CODEC_ID_VP4: return 1;
    case AV_CODEC_ID_VVC: return 3;
    case AV_CODEC_ID_HEVC: return 4;
    case AV_CODEC_ID_H264: return 5;
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_H263P:
    case AV_CODEC_ID_H263I: return 6;
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_MSMPEG4V1:
    case AV_CODEC_ID_MSMPEG4V2:
    case AV_CODEC_ID_MSMPEG4V3: return 7;
    case AV_CODEC_ID_H261: return 8;
    case AV_CODEC_ID_VC1: return 9;
    case AV_CODEC_ID_THEORA: return 10;
    case AV_CODEC_ID_WMV1:
    case AV_CODEC_ID_WMV2:
    case AV_CODEC_ID_WMV3: return 11;
    case AV_CODEC_ID_MPEG1VIDEO: return 12;
    case AV_CODEC_ID_MPEG2VIDEO: return 13;
    case AV_CODEC_ID_FFV1: return 14;
    case AV_CODEC_ID_LAGARITH: return 15;
    case AV_CODEC_ID_HUFFYUV:
    case AV_CODEC_ID_FFVHUFF: return 16;
    case AV_CODEC_ID_DVVIDEO: return 17;
    case AV_CODEC_ID_RV10:
    case AV_CODEC_ID_RV20:
    case AV_CODEC_ID_RV30:
    case AV_CODEC_ID_RV40: return 18;
    case AV_CODEC_ID_AVS:
    case AV_CODEC_ID_AVS2:
    case AV_CODEC_ID_AVS3: return 20;
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_MJPEGB: return 21;
    case AV_CODEC_ID_RAWVIDEO: return 22;
    default: return kCodecFamilyNone;
    }
}

uint8_t GetAudioCodecFamily(int32_t id) {
    // The PCM range is tested before the general switch. An id in it answers 3 unless it is
    // excepted below. For example, 0x10000 (PCM_S16LE) gives 3, while 0x10006 (PCM_MULAW) gives
    // 255.
    if (id >= 0x10000 && id <= 0x10022) {
        // Every PCM id but the companded, the odd-container and the newer ones.
        switch (id) {
        case AV_CODEC_ID_PCM_MULAW:
        case AV_CODEC_ID_PCM_ALAW:
        case AV_CODEC_ID_PCM_S24DAUD:
        case AV_CODEC_ID_PCM_ZORK:
        case AV_CODEC_ID_PCM_LXF:
        case AV_CODEC_ID_S302M: return kCodecFamilyNone;
        default: return 3;
        }
    }
    // Ids past the range, such as PCM_SGA at 0x10024, reach this switch, find no case and answer
    // kCodecFamilyNone.
    switch (id) {
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_MP3ADU:
    case AV_CODEC_ID_MP3ON4: return 0;
    case AV_CODEC_ID_MP2: return 1;
    case AV_CODEC_ID_FLAC: return 2;
    case AV_CODEC_ID_ALAC: return 4;
    case AV_CODEC_ID_AAC: return 5;
    case AV_CODEC_ID_EAC3: return 6;
    case AV_CODEC_ID_AC3: return 7;
    case AV_CODEC_ID_DTS: return 8;
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2: return 9;
    case AV_CODEC_ID_VORBIS: return 10;
    case AV_CODEC_ID_OPUS: return 11;
    case AV_CODEC_ID_WAVPACK: return 12;
    case AV_CODEC_ID_APE: return 13;
    case AV_CODEC_ID_MUSEPACK7:
    case AV_CODEC_ID_MUSEPACK8: return 14;
    case AV_CODEC_ID_DVAUDIO: return 15;
    default: return kCodecFamilyNone;
    }
}

QString GetVideoCodecFamilyName(uint32_t family) {
    // Only the low byte counts: 0x105 reads as 5 ("H264"), and 0x1FF reads as 255 ("None").
    family &= 0xff;
    if (family == kCodecFamilyNone) return QStringLiteral("None");
    // The video table holds 23 names, so families 23 to 254 answer an empty string.
    if (family < std::size(kVideoFamilyNames))
        return QString::fromLatin1(kVideoFamilyNames[family]);
    return QString();
}

QString GetAudioCodecFamilyName(uint32_t family) {
    family &= 0xff;
    if (family == kCodecFamilyNone) return QStringLiteral("None");
    // The audio table holds 16 names, so families 16 to 254 answer an empty string.
    if (family < std::size(kAudioFamilyNames))
        return QString::fromLatin1(kAudioFamilyNames[family]);
    return QString();
}
