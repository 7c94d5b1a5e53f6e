/*
 * Identifies an image, camera-raw or tagged-audio format from a buffer's leading bytes, and
 * optionally its last two. DetectImageFormat first handles the one format known by a single
 * leading byte. It then switches on the first two bytes read big-endian, settling short signatures
 * inline. Families that share a prefix go to helpers (Pcx, Sgi, Ii, ZeroZero), and each helper
 * checks the length before reading deeper. Raw results carry their sub-format above the format
 * code through Raw, and FFToAVCodecId maps only the low 16 bits through a dense table.
 */
#include "filetypes/ImageFormat.h"

#include "filetypes/CodecName.h"

#include <cstring>

namespace {

inline uint32_t Raw(uint8_t sub) {
    // The sub-format lands in bits 16-23; a uint8_t shifted by 16 cannot reach bit 24, so the
    // format code in the low bits is never disturbed.
    return uint32_t(FfRaw) | (uint32_t(sub) << 16);
}
inline uint16_t U16Le(const uint8_t *p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint16_t U16Be(const uint8_t *p) {
    return uint16_t((p[0] << 8) | p[1]);
}
inline uint32_t U32Le(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t U32Be(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
// n bytes at offset equal sig, with the length checked first.
inline bool Has(const uint8_t *d, uint64_t len, uint64_t offset, const char *sig, uint64_t n) {
    return len >= offset + n && std::memcmp(d + offset, sig, n) == 0;
}

uint32_t Pcx(const uint8_t *d, uint64_t len) {
    // 128 bytes covers every field read below, the highest being d[69]. Since one leading byte
    // alone selects this test, each field must hold one of its listed values, or the buffer is not
    // recognised.
    if (len < 128) return 0;
    const uint8_t version = d[1], bpp = d[3], planes = d[65];
    const uint16_t palette = U16Le(d + 68);
    const bool ok = (version == 0 || (version >= 2 && version <= 5)) && d[2] == 1 &&
                    (bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8) && d[64] == 0 &&
                    (planes == 1 || planes == 3 || planes == 4) && (palette == 1 || palette == 2);
    return ok ? FfPcx : 0;
}

uint32_t Sgi(const uint8_t *d, uint64_t len) {
    // 512 bytes keeps every read below in bounds, the last one being d[108]. Each header field is
    // checked against a fixed range, so the two-byte prefix alone never decides.
    if (len < 512) return 0;
    const uint16_t dimension = U16Be(d + 4), channels = U16Be(d + 10);
    const bool ok = d[2] <= 1 && (d[3] == 1 || d[3] == 2) && dimension >= 1 && dimension <= 3 &&
                    (channels == 1 || channels == 3 || channels == 4) && U32Be(d + 12) == 0 &&
                    U32Be(d + 16) == 255 && d[20] == 0 && U32Be(d + 104) <= 3 && d[108] == 0;
    return ok ? FfSgi : 0;
}

uint32_t Ii(const uint8_t *d, uint64_t len) {
    static const uint8_t kTiff[4] = {0x49, 0x49, 0x2A, 0x00};
    // Tested before the plain TIFF match because it starts with the same four bytes; placed after
    // it, every such file would come back as TIFF. Needs 10 bytes for the offset word and the two
    // letters.
    if (len >= 10 && std::memcmp(d, kTiff, 4) == 0 && U32Le(d + 4) == 16 && d[8] == 'C' &&
        d[9] == 'R')
        return Raw(SffCr2);
    // Every test from here reads four bytes; the 16-byte comparison adds its own length check.
    if (len < 4) return 0;
    if (std::memcmp(d, kTiff, 4) == 0) return FfTiff;
    static const uint8_t kRw2[4] = {0x49, 0x49, 0x55, 0x00};
    if (std::memcmp(d, kRw2, 4) == 0) return Raw(SffRw2);
    if (std::memcmp(d, "IIRO", 4) == 0) return Raw(SffOrf);
    if (std::memcmp(d, "IIRS", 4) == 0) return Raw(SffOrfRs);
    static const uint8_t kCrw[16] = {0x49, 0x49, 0x1A, 0,   0,   0,   'H',  'E',
                                     'A',  'P',  'C',  'C', 'D', 'R', 0x02, 0x00};
    if (len >= 16 && std::memcmp(d, kCrw, 16) == 0) return Raw(SffCrw);
    return 0;
}

uint32_t ZeroZero(const uint8_t *d, uint64_t len) {
    if (len < 4) return 0;
    static const uint8_t kCr3[16] = {0,   0,   0,   0x18, 'f', 't', 'y', 'p',
                                     'c', 'r', 'x', ' ',  0,   0,   0,   1};
    if (len >= 16 && std::memcmp(d, kCr3, 16) == 0) return Raw(SffCr3);
    static const uint8_t kJp2[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (len >= 12 && std::memcmp(d, kJp2, 12) == 0) return FfJpeg2000;
    // The four bytes at offset 8 are the major brand of an ftyp header. A brand not listed falls
    // through to the icon test rather than returning 0 at once.
    if (len >= 12 && std::memcmp(d + 4, "ftyp", 4) == 0) {
        const uint8_t *brand = d + 8;
        for (const char *b : {"heic", "heis", "hevc", "mif1"})
            if (std::memcmp(brand, b, 4) == 0) return FfHeif;
        if (std::memcmp(brand, "avif", 4) == 0) return FfAvif;
    }
    static const uint8_t kIco[4] = {0, 0, 1, 0};
    // The switch already proved d[0] and d[1] zero, so only the last two bytes really decide here.
    if (std::memcmp(d, kIco, 4) == 0) return FfIco;
    return 0;
}

} // namespace

uint32_t DetectImageFormat(const uint8_t *d, uint64_t len, bool checkTrailer) {
    // Empty or null input returns 0 before d[0] is read.
    if (len == 0 || !d) return 0;
    // Tested ahead of the two-byte switch, so it also runs for a one-byte buffer, which Pcx then
    // rejects for being shorter than 128.
    if (d[0] == 0x0A) return Pcx(d, len);
    if (len < 2) return 0;
    // tail is dereferenced only when checkTrailer is set. With len 2 it points at d itself: FF D8
    // alone gives tail FF D8, fails the D9 test and yields 0.
    const uint8_t *tail = d + len - 2;
    // For example, a buffer starting with 'B','M' gives 0x424D and is accepted as BMP with no
    // further byte checked.
    switch (U16Be(d)) {
    case 0xFFD8: return !checkTrailer || (tail[0] == 0xFF && tail[1] == 0xD9) ? FfJpeg : 0;
    case 0x8950: {
        static const uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
        if (len < 8 || std::memcmp(d, kPng, 8) != 0) return 0;
        // With checkTrailer, a PNG whose eight-byte header matched is still rejected unless the
        // file ends in the two bytes tested here.
        return !checkTrailer || (tail[0] == 0x60 && tail[1] == 0x82) ? FfPng : 0;
    }
    case 0x424D: return FfBmp;
    case 0x4749: return Has(d, len, 0, "GIF8", 4) ? FfGif : 0;
    case 0x3842: return Has(d, len, 0, "8BPS", 4) ? FfPsd : 0;
    case 0x716F: return Has(d, len, 0, "qoif", 4) ? FfQoi : 0;
    case 0x5249:
        // All three comparisons must pass, so len must reach 16; a RIFF file with another form
        // type, or a WEBP whose first chunk tag differs from the one tested, gives 0.
        return len >= 16 && Has(d, len, 0, "RIFF", 4) && Has(d, len, 8, "WEBP", 4) &&
                       Has(d, len, 12, "VP8 ", 4)
                   ? FfWebp
                   : 0;
    case 0x4949: return Ii(d, len);
    case 0x4D4D:
        // Every 4-byte signature needs its 4 bytes, the "MMOR" one included.
        if (len < 4) return 0;
        if (d[2] == 0x00 && d[3] == 0x2A) return FfTiff;
        return Has(d, len, 0, "MMOR", 4) ? Raw(SffOrfMm) : 0;
    case 0x0000: return ZeroZero(d, len);
    case 0x464F:
        // Both signatures begin with the same two bytes, so the full four-byte comparison decides
        // between them.
        if (Has(d, len, 0, "FOVb", 4)) return Raw(SffX3f);
        return len >= 12 && Has(d, len, 0, "FORM", 4) && Has(d, len, 8, "ILBM", 4) ? FfIff : 0;
    case 0x4655: return len >= 16 && Has(d, len, 0, "FUJIFILMCCD-RAW ", 16) ? Raw(SffRaf) : 0;
    case 0x004D: {
        static const char kMrw[4] = {0x00, 0x4D, 0x52, 0x4D};
        return Has(d, len, 0, kMrw, 4) ? Raw(SffMrw) : 0;
    }
    case 0x5031:
    // The two prefixes share one test: the third byte must be a newline, and nothing else is
    // checked.
    case 0x5034: return len >= 3 && d[2] == 0x0A ? FfPbm : 0;
    case 0x01DA: return Sgi(d, len);
    case 0x4D41: return Has(d, len, 0, "MAC ", 4) ? FfApe : 0;
    case 0x4D50: return Has(d, len, 0, "MPCK", 4) ? FfMpc : 0;
    case 0x7776: return Has(d, len, 0, "wvpk", 4) ? FfWv : 0;
    default: return 0;
    }
}

int32_t FFToAVCodecId(uint32_t code) {
    static constexpr int32_t kIds[] = {
        7,            // 0x1001 JPEG: MJPEG
        61,           // 0x1002 PNG
        78,           // 0x1003 BMP
        96,           // 0x1004 TIFF
        97,           // 0x1005 GIF
        kCodecIdIco,  // 0x1006
        88,           // 0x1007 JPEG2000
        259,          // 0x1008 JPEGXL
        136,          // 0x1009 IFF_ILBM
        62,           // 0x100A PPM
        109,          // 0x100B PCX
        93,           // 0x100C TARGA
        63,           // 0x100D PBM
        101,          // 0x100E SGI
        260,          // 0x100F QOI
        171,          // 0x1010 WEBP
        kCodecIdHeif, // 0x1011
        226,          // 0x1012 AVIF: AV1
        219,          // 0x1013 PSD
        kCodecIdRaw,  // 0x1014
    };
    // Only the low 16 bits count, so a raw result keeps its mapping: 0x00071014 becomes 0x1014,
    // which indexes kIds[19], kCodecIdRaw.
    const uint16_t ff = uint16_t(code);
    // Codes outside 0x1001..0x1014 have no slot and give 0. kIds must stay dense and in code order
    // for ff - 0x1001 to index it.
    if (ff < 0x1001 || ff > 0x1014) return 0;
    return kIds[ff - 0x1001];
}
