/*
 * Maps numeric codec ids to display names through a fixed table split into runs of consecutive
 * ids. Each run gives the id of its first name and an array of names, so ids that fall between
 * runs have no name. CodecTableName finds a name by scanning the runs. GetCodecName wraps that
 * name as a QString and treats id 0 as unknown. CodecNameCount and CodecNameIdAt let a caller
 * visit every id of the table by a flat index, in run order.
 */
#include "filetypes/CodecName.h"

namespace {

// One run of the table: the names of ids First .. First + Count - 1, in order.
struct TCodecRun {
    int32_t First;
    // Names[k] is the name of id First + k. The array must hold at least Count entries, because
    // the lookups index it with no further bound check.
    const char *const *Names;
    // Count is written by hand beside each array and must match its length. The first run, for
    // example, holds 201 names (33 rows of six and one of three), so it covers ids 0 .. 200.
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
// This run starts at 0xCA, which is 202, one past the first run's last id of 200. Id 201 therefore
// lies in no run, and CodecTableName gives null for it.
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
// Several consecutive ids here carry the same text, so a name found in the table does not lead
// back to a single id.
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
// The three ids of this run are the values the header names kCodecIdIco, kCodecIdRaw and
// kCodecIdHeif, in that order. RAW is also id 13 in the first run, so the same text can come from
// two ids.
const char *const kRun30001[] = {
    "ICO",
    "RAW",
    "HEIF",
};
// The runs must stay in ascending First order and must not overlap. CodecNameIdAt hands out ids in
// the order of this array, and CodecTableName returns the first run that holds an id.
const TCodecRun kRuns[] = {
    {0x0, kRun00000, 201},    {0xCA, kRun000CA, 64},     {0x10000, kRun10000, 37},
    {0x11000, kRun11000, 52}, {0x12000, kRun12000, 2},   {0x13000, kRun13000, 2},
    {0x14000, kRun14000, 9},  {0x15000, kRun15000, 103}, {0x17000, kRun17000, 26},
    {0x18000, kRun18000, 11}, {0x19000, kRun19000, 1},   {0x20000, kRun20000, 2},
    {0x21000, kRun21000, 2},  {0x30001, kRun30001, 3},
};

} // namespace

const char *CodecTableName(int32_t id) {
    // A linear scan of the 14 runs; an id below a run's First, or at or past First + Count, skips
    // that run. Example: 0x11003 falls in the run from 0x11000 with 52 names, so it gives
    // Names[3], ADPCM IMA DK4.
    for (const TCodecRun &run : kRuns)
        if (id >= run.First && id < run.First + run.Count) return run.Names[id - run.First];
    // Reached for negative ids, for ids in the holes between runs and for ids past the last run.
    return nullptr;
}

// The sum of the runs' Count fields, which is 515 with the runs as listed. Valid indexes for
// CodecNameIdAt run from 0 up to this value minus one.
int CodecNameCount() {
    int n = 0;
    for (const TCodecRun &run : kRuns) n += run.Count;
    return n;
}

// Maps a flat index to an id by subtracting each run's Count until the index falls inside a run.
// Example: index 201 is not below the first run's 201, so it becomes 0 for the second run and
// gives 0xCA (202), skipping the hole at 201.
int32_t CodecNameIdAt(int index) {
    for (const TCodecRun &run : kRuns) {
        if (index < run.Count) return run.First + index;
        index -= run.Count;
    }
    // An index at or past CodecNameCount runs through all runs and ends here.
    return -1;
}

// Id 0 yields an empty text and false, the same answer as an id outside the table.
void GetCodecName(QString &text, int32_t id, bool *known) {
    // Id 0 ("NONE") names no codec.
    const char *name = id != 0 ? CodecTableName(id) : nullptr;
    // Every name in the table is plain ASCII, so the Latin-1 conversion gives the name unchanged.
    text = name ? QString::fromLatin1(name) : QString();
    // known is optional. text is assigned on every call, so nothing previously in text survives.
    if (known) *known = name != nullptr;
}
