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
static_assert(kCodecIdIco == 0x30001 && kCodecIdRaw == 0x30002 && kCodecIdHeif == 0x30003);

namespace {

struct TCodecRun {
    int32_t First;
    const char *const *Names;
    int Count;
};

// Generated from the codec table: one run of consecutive ids per array.
const char *const kRun00000[] = {
    "NONE",       "MPEG1",       "MPEG2",       "H261",       "H263",         "RV10",
    "RV20",       "MJPEG",       "MJPEGB",      "LJPEG",      "SP5X",         "JPEGLS",
    "MPEG4",      "RAW",         "MPEG4V1",     "MPEG4V2",    "MPEG4V3",      "WMV1",
    "WMV2",       "H263P",       "H263I",       "FLV1",       "SVQ1",         "SVQ3",
    "DV",         "HUFFYUV",     "CYUV",        "H264",       "INDEO3",       "VP3",
    "THEORA",     "ASV1",        "ASV2",        "FFV1",       "4XM",          "VCR1",
    "CLJR",       "MDEC",        "ROQ",         "INTERPLAY",  "XAN WC3",      "XAN WC4",
    "RPZA",       "CINEPAK",     "WS VQA",      "MSRLE",      "MS",           "IDCIN",
    "8BPS",       "SMC",         "FLIC",        "TRUEMOTION", "VMD",          "MSZH",
    "ZLIB",       "QTRLE",       "TSCC",        "ULTI",       "QDRAW",        "VIXL",
    "QPEG",       "PNG",         "PPM",         "PBM",        "PGM",          "PGMYUV",
    "PAM",        "FFVHUFF",     "RV30",        "RV40",       "VC1",          "WMV3",
    "LOCO",       "WNV1",        "AASC",        "INDEO2",     "FRAPS",        "TRUEMOTION2",
    "BMP",        "CSCD",        "MM",          "ZMBV",       "AVS",          "SMACK",
    "NUV",        "KMVC",        "FLASHSV",     "CAVS",       "JPEG2000",     "VMNC",
    "VP5",        "VP6",         "VP6F",        "TARGA",      "DSICIN",       "TIERTEXSEQ",
    "TIFF",       "GIF",         "DXA",         "DNXHD",      "THP",          "SGI",
    "C93",        "BETHSOFTVID", "PTX",         "TXD",        "VP6A",         "AMV",
    "VB",         "PCX",         "SUNRAST",     "INDEO4",     "INDEO5",       "MIMIC",
    "RL2",        "ESCAPE124",   "DIRAC",       "BFI",        "CMV",          "MOTIONPIXELS",
    "TGV",        "TGQ",         "TQI",         "AURA",       "AURA2",        "V210X",
    "TMV",        "V210",        "DPX",         "MAD",        "FRWU",         "FLASHSV2",
    "CDGRAPHICS", "R210",        "ANM",         "BINKVIDEO",  "IFF ILBM",     "KGV1",
    "YOP",        "VP8",         "PICTOR",      "ANSI",       "A64 MULTI",    "A64 MULTI5",
    "R10K",       "MXPEG",       "LAGARITH",    "PRORES",     "JV",           "DFA",
    "WMV3IMAGE",  "VC1IMAGE",    "UTVIDEO",     "BMV",        "VBLE",         "DXTORY",
    "V410",       "XWD",         "CDXL",        "XBM",        "ZEROCODEC",    "MSS1",
    "MSA1",       "TSCC2",       "MTS2",        "CLLC",       "MSS2",         "VP9",
    "AIC",        "ESCAPE130",   "G2M",         "WEBP",       "HNM4",         "HEVC",
    "FIC",        "ALIAS PIX",   "BRENDER PIX", "PAF VIDEO",  "EXR",          "VP7",
    "SANM",       "SGIRLE",      "MVC1",        "MVC2",       "HQX",          "TDSC",
    "HQ HQA",     "HAP",         "DDS",         "DXV",        "SCREENPRESSO", "RSCC",
    "AVS2",       "PGX",         "AVS3",        "MSP2",       "VVC",          "Y41P",
    "AVRP",       "012V",        "AVUI",
};
const char *const kRun000CA[] = {
    "TARGA Y216", "V308",       "V408",    "YUV4",  "AVRN",      "CPIA",          "XFACE",
    "SNOW",       "SMVJPEG",    "APNG",    "DAALA", "CFHD",      "TRUEMOTION2RT", "M101",
    "MAGICYUV",   "SHEERVIDEO", "YLC",     "PSD",   "PIXLET",    "SPEEDHQ",       "FMVC",
    "SCPR",       "CLEARVIDEO", "XPM",     "AV1",   "BITPACKED", "MSCC",          "SRGC",
    "SVG",        "GDV",        "FITS",    "IMM4",  "PROSUMER",  "MWSC",          "WCMV",
    "RASC",       "HYMT",       "ARBC",    "AGM",   "LSCR",      "VP4",           "IMM5",
    "MVDV",       "MVHA",       "CDTOONS", "MV30",  "NOTCHLC",   "PFM",           "MOBICLIP",
    "PHOTOCD",    "IPU",        "ARGO",    "CRI",   "SIMBIOSIS", "SGA VIDEO",     "GEM",
    "VBN",        "JPEGXL",     "QOI",     "PHM",   "RADIANCE",  "WBMP",          "MEDIA100",
    "VQC",
};
const char *const kRun10000[] = {
    "PCM S16LE",        "PCM S16BE",     "PCM U16LE",     "PCM U16BE",        "PCM S8",
    "PCM U8",           "PCM MULAW",     "PCM ALAW",      "PCM S32LE",        "PCM S32BE",
    "PCM U32LE",        "PCM U32BE",     "PCM S24LE",     "PCM S24BE",        "PCM U24LE",
    "PCM U24BE",        "PCM S24DAUD",   "PCM ZORK",      "PCM S16LE PLANAR", "PCM DVD",
    "PCM F32BE",        "PCM F32LE",     "PCM F64BE",     "PCM F64LE",        "PCM BLURAY",
    "PCM LXF",          "S302M",         "PCM S8 PLANAR", "PCM S24LE PLANAR", "PCM S32LE PLANAR",
    "PCM S16BE PLANAR", "PCM PCM S64LE", "PCM PCM S64BE", "PCM PCM F16LE",    "PCM F24LE",
    "PCM VIDC",         "PCM SGA",
};
const char *const kRun11000[] = {
    "ADPCM IMA QT",      "ADPCM IMA WAV",    "ADPCM IMA DK3",     "ADPCM IMA DK4",
    "ADPCM IMA WS",      "ADPCM IMA SMJPEG", "ADPCM MS",          "ADPCM 4XM",
    "ADPCM XA",          "ADPCM ADX",        "ADPCM EA",          "ADPCM G726",
    "ADPCM CT",          "ADPCM SWF",        "ADPCM YAMAHA",      "ADPCM SBPRO 4",
    "ADPCM SBPRO 3",     "ADPCM SBPRO 2",    "ADPCM THP",         "ADPCM IMA AMV",
    "ADPCM EA R1",       "ADPCM EA R3",      "ADPCM EA R2",       "ADPCM IMA EA SEAD",
    "ADPCM IMA EA EACS", "ADPCM EA XAS",     "ADPCM EA MAXIS XA", "ADPCM IMA ISS",
    "ADPCM G722",        "ADPCM IMA APC",    "ADPCM VIMA",        "ADPCM AFC",
    "ADPCM IMA OKI",     "ADPCM DTK",        "ADPCM IMA RAD",     "ADPCM G726LE",
    "ADPCM THP LE",      "ADPCM PSX",        "ADPCM AICA",        "ADPCM AICA",
    "ADPCM AICA",        "ADPCM AICA",       "ADPCM AICA",        "ADPCM AICA",
    "ADPCM AICA",        "ADPCM IMA",        "ADPCM IMA",         "ADPCM IMA",
    "ADPCM IMA",         "ADPCM IMA",        "ADPCM IMA",         "ADPCM XMD",
};
const char *const kRun12000[] = {
    "AMR NB",
    "AMR WB",
};
const char *const kRun13000[] = {
    "RA 144",
    "RA 288",
};
const char *const kRun14000[] = {
    "ROQ DPCM",     "INTERPLAY DPCM", "XAN DPCM",  "SOL DPCM",  "SDX2 DPCM",
    "GREMLIN DPCM", "DERF DPCM",      "WADY DPCM", "CBD2 DPCM",
};
const char *const kRun15000[] = {
    "MP2",
    "MP3",
    "AAC",
    "AC3",
    "DTS",
    "VORBIS",
    "DVAUDIO",
    "WMAV1",
    "WMAV2",
    "MACE3",
    "MACE6",
    "VMDAUDIO",
    "FLAC",
    "MP3ADU",
    "MP3ON4",
    "SHORTEN",
    "ALAC",
    "WESTWOOD SND1",
    "GSM",
    "QDM2",
    "COOK",
    "TRUESPEECH",
    "TTA",
    "SMACKAUDIO",
    "QCELP",
    "WAVPACK",
    "DSICINAUDIO",
    "IMC",
    "MUSEPACK7",
    "MLP",
    "GSM MS",
    "ATRAC3",
    "APE",
    "NELLYMOSER",
    "MUSEPACK8",
    "SPEEX",
    "WMAVOICE",
    "WMAPRO",
    "WMALOSSLESS",
    "ATRAC3P",
    "EAC3",
    "SIPR",
    "MP1",
    "TWINVQ",
    "TRUEHD",
    "MP4ALS",
    "ATRAC1",
    "BINKAUDIO RDFT",
    "BINKAUDIO DCT",
    "AAC LATM",
    "QDMC",
    "CELT",
    "G723 1",
    "G729",
    "8SVX EXP",
    "8SVX FIB",
    "BMV AUDIO",
    "RALF",
    "IAC",
    "ILBC",
    "OPUS",
    "COMFORT NOISE",
    "TAK",
    "METASOUND",
    "PAF AUDIO",
    "ON2AVC",
    "DSS SP",
    "CODEC2",
    "FFWAVESYNTH",
    "SONIC",
    "SONIC LS",
    "EVRC",
    "SMV",
    "DSD LSBF",
    "DSD MSBF",
    "DSD LSBF PLANAR",
    "DSD MSBF PLANAR",
    "4GV",
    "INTERPLAY ACM",
    "XMA1",
    "XMA2",
    "DST",
    "ATRAC3AL",
    "ATRAC3PAL",
    "DOLBY E",
    "APTX",
    "APTX HD",
    "SBC",
    "ATRAC9",
    "HCOM",
    "ACELP",
    "MPEGH 3D",
    "SIREN",
    "HCA",
    "FASTAUDIO",
    "MSNSIREN",
    "DFPWM",
    "BONK",
    "MISC4",
    "APAC",
    "FTR",
    "WAVARC",
    "RKA",
};
const char *const kRun17000[] = {
    "FIRST SUBTITLE",
    "DVB SUBTITLE",
    "TEXT",
    "XSUB",
    "SSA",
    "MOV TEXT",
    "HDMV PGS SUBTITLE",
    "DVB TELETEXT",
    "SRT",
    "MICRODVD",
    "EIA 608",
    "JACOSUB",
    "SAMI",
    "REALTEXT",
    "STL",
    "SUBVIEWER1",
    "SUBVIEWER",
    "SUBRIP",
    "WEBVTT",
    "MPL2",
    "VPLAYER",
    "PJS",
    "ASS",
    "HDMV TEXT SUBTITLE",
    "TTML",
    "ARIB",
};
const char *const kRun18000[] = {
    "FIRST UNKNOWN", "SCTE 35",   "EPG",     "BINTEXT",   "XBIN",     "IDF",
    "OTF",           "SMPTE KLV", "DVD NAV", "TIMED ID3", "BIN DATA",
};
const char *const kRun19000[] = {
    "PROBE",
};
const char *const kRun20000[] = {
    "MPEG2TS",
    "MPEG4SYSTEMS",
};
const char *const kRun21000[] = {
    "FFMETADATA",
    "WRAPPED AVFRAME",
};
const char *const kRun30001[] = {
    "ICO",
    "RAW",
    "HEIF",
};
const TCodecRun kRuns[] = {
    {0x0, kRun00000, 201},    {0xCA, kRun000CA, 64},     {0x10000, kRun10000, 37},
    {0x11000, kRun11000, 52}, {0x12000, kRun12000, 2},   {0x13000, kRun13000, 2},
    {0x14000, kRun14000, 9},  {0x15000, kRun15000, 103}, {0x17000, kRun17000, 26},
    {0x18000, kRun18000, 11}, {0x19000, kRun19000, 1},   {0x20000, kRun20000, 2},
    {0x21000, kRun21000, 2},  {0x30001, kRun30001, 3},
};

const char *const kVideoFamilyNames[] = {
    "AV1",     "VPx", "APV",    "H266 (VVC)", "H265 (HEVC)", "H264",  "H263", "MPEG4",
    "H261",    "VC1", "THEORA", "WMV",        "MPEG1",       "MPEG2", "FFV1", "LAGARITH:",
    "HUFFYUV", "DV",  "RVx0",   "RV60",       "AVS",         "MJPEG", "RAW"};
const char *const kAudioFamilyNames[] = {
    "MP3", "MP2", "FLAC",   "PCM (WAV)", "ALAC",    "AAC", "EAC3",     "AC3",
    "DTS", "WMA", "VORBIS", "OPUS",      "WAVPACK", "APE", "MUSEPACK", "DV"};

} // namespace

QString GetCodecName(int32_t id, bool *known) {
    for (const TCodecRun &run : kRuns) {
        if (id >= run.First && id < run.First + run.Count) {
            if (known) *known = id != 0;
            return QString::fromLatin1(run.Names[id - run.First]);
        }
    }
    if (known) *known = false;
    return QString();
}

int CodecNameCount() {
    int n = 0;
    for (const TCodecRun &run : kRuns) n += run.Count;
    return n;
}

int32_t CodecNameIdAt(int index) {
    for (const TCodecRun &run : kRuns) {
        if (index < run.Count) return run.First + index;
        index -= run.Count;
    }
    return -1;
}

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
    family &= 0xff;
    if (family == kCodecFamilyNone) return QStringLiteral("None");
    if (family < std::size(kVideoFamilyNames))
        return QString::fromLatin1(kVideoFamilyNames[family]);
    return QString();
}

QString GetAudioCodecFamilyName(uint32_t family) {
    family &= 0xff;
    if (family == kCodecFamilyNone) return QStringLiteral("None");
    if (family < std::size(kAudioFamilyNames))
        return QString::fromLatin1(kAudioFamilyNames[family]);
    return QString();
}
