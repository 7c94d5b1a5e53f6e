/*
 * Maps image format codes and codec ids to quality weights. Image formats go through a switch,
 * while video and audio codecs go through linear searches of two constant tables. Every lookup
 * falls back to 0.6 for an id it does not list. Lookup returns the first matching entry, so a
 * repeated id keeps the weight it has earlier in the table.
 */
#include "filetypes/QualityWeights.h"

#include "filetypes/IdCards.h"

namespace {

struct Weighted {
    int32_t id;
    float weight;
};

// A plain linear scan that assumes no order; the tables are sorted by descending weight only for
// reading.
template <size_t N>
float Lookup(const Weighted (&table)[N], int32_t id, float otherwise) {
    for (const Weighted &w : table)
        if (w.id == id) return w.weight;
    return otherwise;
}

constexpr Weighted kVideo[] = {
    {25, 10.0f},  {33, 10.0f}, {45, 10.0f}, {67, 10.0f}, {146, 10.0f}, {216, 10.0f}, {217, 10.0f},
    {218, 10.0f}, {13, 1.0f},  {167, 0.9f}, {173, 0.9f}, {196, 0.9f},  {226, 0.9f},  {27, 0.8f},
    {71, 0.8f},   {139, 0.8f}, {179, 0.8f}, {12, 0.7f},  {14, 0.7f},   {15, 0.7f},   {16, 0.7f},
    {18, 0.7f},   {3, 0.5f},   {4, 0.5f},   {17, 0.5f},  {19, 0.5f},   {20, 0.5f},   {21, 0.5f},
    {30, 0.5f},   {31, 0.5f},  {32, 0.5f},  {91, 0.5f},  {92, 0.5f},   {106, 0.5f},  {2, 0.3f},
    {1, 0.1f},    {5, 0.1f},   {6, 0.1f},   {7, 0.1f},   {8, 0.1f},    {9, 0.1f},    {24, 0.1f},
    {29, 0.1f},   {46, 0.1f},  {68, 0.1f},  {69, 0.1f},  {70, 0.1f},   {90, 0.1f},   {242, 0.1f},
};

constexpr Weighted kAudio[] = {
    {0x1500C, 8.0f}, {0x15010, 8.0f}, {0x15020, 8.0f}, {0x15026, 8.0f}, {0x10016, 1.3f},
    {0x10017, 1.3f}, {0x1001F, 1.3f}, {0x10020, 1.3f}, {0x10008, 1.2f}, {0x10009, 1.2f},
    {0x1000A, 1.2f}, {0x1000B, 1.2f}, {0x10014, 1.2f}, {0x10015, 1.2f}, {0x1001D, 1.2f},
    {0x1000C, 1.1f}, {0x1000D, 1.1f}, {0x1000E, 1.1f}, {0x1000F, 1.1f}, {0x10010, 1.1f},
    {0x1001C, 1.1f}, {0x10022, 1.1f}, {0x10000, 1.0f}, {0x10001, 1.0f}, {0x10002, 1.0f},
    {0x10003, 1.0f}, {0x10006, 1.0f}, {0x10007, 1.0f}, {0x10011, 1.0f}, {0x10012, 1.0f},
    {0x10013, 1.0f}, {0x10018, 1.0f}, {0x10019, 1.0f}, {0x1001A, 1.0f}, {0x1001E, 1.0f},
    {0x10021, 1.0f}, {0x10023, 1.0f}, {0x10024, 1.0f}, {0x15002, 0.9f}, {0x15005, 0.9f},
    {0x15008, 0.9f}, {0x15019, 0.9f}, {0x1501C, 0.9f}, {0x15022, 0.9f}, {0x15001, 0.7f},
    {0x15003, 0.7f}, {0x15004, 0.7f}, {0x1500D, 0.7f}, {0x1500E, 0.7f}, {0x15028, 0.7f},
    {0x1503C, 0.7f}, {0x15000, 0.5f}, {0x15006, 0.5f}, {0x15007, 0.5f}, {0x15058, 0.5f},
    {0x10004, 0.1f}, {0x10005, 0.1f}, {0x1001B, 0.1f}, {0x12000, 0.1f}, {0x12001, 0.1f},
    {0x13000, 0.1f}, {0x13001, 0.1f}, {0x15009, 0.1f}, {0x1500A, 0.1f}, {0x1501F, 0.1f},
    {0x15027, 0.1f}, {0x1502E, 0.1f}, {0x15052, 0.1f}, {0x15053, 0.1f},
};

} // namespace

float GetImageFormatWeight(uint32_t formatCode) {
    // Only the low 16 bits are switched on, so a raw result with a sub-format in bits 16-23 still
    // weighs as FfRaw.
    switch (uint16_t(formatCode)) {
    case FfPng:
    case FfQoi: return 10.0f;
    case FfBmp:
    case FfIco:
    case FfPsd:
    case FfRaw: return 1.0f;
    case FfWebp:
    case FfHeif:
    case FfAvif: return 0.9f;
    case FfJpeg2000:
    case FfJpegXl: return 0.7f;
    case FfGif:
    case FfIff:
    case FfPpm:
    case FfPcx:
    case FfTga:
    case FfPbm:
    case FfSgi: return 0.1f;
    default: return 0.6f; // JPEG, TIFF and every other code
    }
}

float GetVideoCodecWeight(int32_t codecId) {
    // An unlisted video codec gets 0.6, which sits between the table's 0.5 and 0.7 rows.
    return Lookup(kVideo, codecId, 0.6f);
}

// The ranges are checked before the table: 0x11010 lies in the first range and gets 0.3 without a
// scan, so ids inside either range never reach kAudio.
float GetAudioCodecWeight(int32_t codecId) {
    // The ADPCM codecs and the DPCM codecs after ROQ_DPCM form two ranges.
    if ((codecId >= 0x11000 && codecId <= 0x11033) || (codecId >= 0x14001 && codecId <= 0x14008))
        return 0.3f;
    return Lookup(kAudio, codecId, 0.6f);
}
