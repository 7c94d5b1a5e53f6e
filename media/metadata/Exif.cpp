/*
 * Reads the head of one image file through a memory mapping, detects its container, and locates
 * the TIFF-structured block that carries the EXIF data; TExifData then analyses that block. Open
 * maps the first kExifHeadBytes. Analyse detects the format, and MapWhole swaps the mapping for
 * the file's two ends in two cases: containers read whole (TIFF, PSD, most raw kinds), and a JPEG
 * whose segments run past the head. The getters answer from the JPEG frame (FWidth, FHeight,
 * FBits) or from FAnalysis, and fall back to fixed defaults when neither was found.
 */
#include "media/metadata/Exif.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "filetypes/IdCards.h"
#include "filetypes/ImageFormat.h"
#include "filetypes/MemoryMappedFile.h"
#include "media/metadata/MediaInfo.h"
#include "platform/FileRead.h"

#include <algorithm>
#include <cstring>

namespace {

const QString kUnit = QStringLiteral("MetadataImage");

inline uint16_t Be16(const uint8_t *p) {
    return uint16_t(p[0] << 8 | p[1]);
}
inline uint32_t Be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// First position of pattern within the first limit bytes of data, -1 when none.
int64_t FindIn(const uint8_t *data, uint64_t size, uint64_t limit, const char *pattern, size_t n) {
    // span bounds the search. With size 100, limit 4096 and n 4, the positions tried are 0 to 96.
    const uint64_t span = std::min(size, limit);
    if (span < n) return -1;
    for (uint64_t i = 0; i + n <= span; ++i)
        if (std::memcmp(data + i, pattern, n) == 0) return int64_t(i);
    return -1;
}

} // namespace

TExif::TExif() = default;
TExif::~TExif() = default;

int32_t TExif::Open(const QString &path) {
    FFileName = path;
    // The previous file's buffers are dropped before the new mapping takes their place.
    FEnds.reset();
    FFile = std::make_unique<TMemoryMappedFile>();
    try {
        FFile->Open(path, TMemoryMappedFile::kGenericRead, TMemoryMappedFile::kFileShareRead,
                    TMemoryMappedFile::kOpenExisting, TMemoryMappedFile::kPageReadOnly,
                    TMemoryMappedFile::kFileMapRead, 0,
                    int32_t(kExifHeadBytes / TMemoryMappedFile::kAllocationGranularity));
    } catch (const ExceptionEx &e) {
        if (gLogs) gLogs->LogExceptionEx(e);
        return 1;
    }
    const TMapWindow w = FFile->Map(0, kExifHeadBytes);
    FData = w.Data;
    FSize = w.Length;
    // The head counts as the whole file when the mapping covers every usable byte, as for a 100 KB
    // file under a 256 KB head.
    FWhole = FSize >= FFile->UsableSize();
    return 0;
}

// Reads the whole file when only its head was read; false when nothing more is there. A large
// file's directories lie near its start or its end: its first and last kExifEdgeBytes are read,
// the bytes between read as zeros and cost no memory.
bool TExif::MapWhole() {
    // Only a head-only mapping is widened. A second call, or a call after AnalyseStep1 took caller
    // data, does nothing.
    if (FWhole || !FFile) return false;
    auto ends = std::make_unique<platform::TFileEnds>();
    // If the read fails, the head mapping stays in place and FData still points into it.
    if (!ends->Read(FFileName, kExifEdgeBytes)) return false;
    FEnds = std::move(ends);
    // The mapping is released only after the ends were read, and FData now points into FEnds.
    FFile.reset();
    FData = FEnds->Data();
    FSize = FEnds->Size();
    FWhole = true;
    return FData != nullptr;
}

int32_t TExif::Analyse() {
    if (!FData) return 1;
    return AnalyseStep1(FData, FSize);
}

int32_t TExif::AnalyseStep1(const uint8_t *data, uint64_t size) {
    // Data other than the current buffer replaces it and counts as complete, so MapWhole never
    // widens it.
    if (data != FData) {
        // Data given by the caller is all there is.
        FData = data;
        FSize = size;
        FWhole = true;
        FFile.reset();
    }
    // The detection code packs the file format into its low 16 bits and a sub-format into bits 16
    // to 23, which is how AnalyseContainer unpacks it.
    FDetection = DetectImageFormat(data, size, false);
    const QString dump = QStringLiteral("Filename=") + FFileName;
    try {
        // Exceptions from the container walk are logged and turn into result 1.
        return AnalyseContainer(FData, FSize);
    } catch (const ExceptionEx &e) {
        if (gLogs) gLogs->LogExceptionEx(e);
    } catch (const std::exception &e) {
        if (gLogs)
            gLogs->LogException(kUnit, 0, QStringLiteral("AnalyseStep1"), e, llError, dump, -1);
    }
    return 1;
}

int32_t TExif::AnalyseBlock(const uint8_t *block, int64_t size, uint16_t magic, const uint8_t *data,
                            uint64_t dataSize) {
    // Every block ends at the end of the data at the latest.
    const uint64_t room = dataSize - uint64_t(block - data);
    // A negative size gives an empty block, and a size past the end of the data is cut to the
    // bytes left. For example, a block 10 bytes into 100 bytes of data with size 500 gets 90
    // bytes.
    const uint64_t bounded = size < 0 ? 0 : std::min<uint64_t>(uint64_t(size), room);
    // Each call replaces the earlier analysis, so only the last block analysed is kept.
    FAnalysis = std::make_unique<TExifData>();
    return FAnalysis->AnalyseData(block, bounded, magic, FFileName, FDetection);
}

int32_t TExif::AnalyseContainer(const uint8_t *data, uint64_t size) {
    const uint16_t ff = uint16_t(FDetection);
    const uint8_t sff = uint8_t(FDetection >> 16);
    // Formats read whole are TIFF, PSD and every raw kind except the five whose metadata is
    // searched for within a short prefix below.
    const bool wholeNeeded = ff == FfTiff || ff == FfPsd ||
                             (ff == FfRaw && sff != SffCr3 && sff != SffX3f && sff != SffRaf &&
                              sff != SffRw2 && sff != SffMrw);
    if (wholeNeeded && !FWhole && MapWhole()) {
        data = FData;
        size = FSize;
    }
    switch (ff) {
    case FfJpeg: {
        // A JPEG must start with the FF D8 marker.
        if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return 1;
        TJpegInfo jpeg;
        // Walk failures are logged only when no whole-file retry can follow.
        jpeg.LogFailures = FWhole;
        int32_t r = jpeg.AnalyseData(data, size, FFileName, 1);
        if (r != 0 && !FWhole && MapWhole()) {
            // The segments go on past the head: walk again over the whole file.
            data = FData;
            size = FSize;
            // A fresh TJpegInfo is used, so no marker pointer into the released head mapping
            // survives.
            jpeg = TJpegInfo();
            r = jpeg.AnalyseData(data, size, FFileName, 1);
        }
        if (r != 0) return r;
        FWidth = jpeg.Width;
        FHeight = jpeg.Height;
        // Bits per pixel come from the frame: 3 components of 8-bit precision give 24.
        FBits = int32_t(jpeg.Components * jpeg.Precision);
        if (!jpeg.App1Exif) return 0;
        const uint64_t at = uint64_t(jpeg.App1Exif - data);
        // The segment is marker, length, "Exif\0\0" and the block: the block is L - 8 long.
        const int64_t length = Be16(jpeg.App1Exif + 2);
        // For example, an APP1 segment at offset 20 with length 1000 puts the block at offset 30
        // (after 2 marker, 2 length and 6 identifier bytes), 992 bytes long.
        return AnalyseBlock(data + at + 10, length - 8, 42, data, size);
    }
    case FfTiff: return AnalyseBlock(data, int64_t(size), 42, data, size);
    case FfPsd: {
        // "8BPS" version 1, colour mode data, then the image resources; resource 0x0422 holds
        // the EXIF block.
        FAnalysis = std::make_unique<TExifData>();
        if (size < 26 || std::memcmp(data, "8BPS", 4) != 0 || Be16(data + 4) != 1) {
            FAnalysis.reset();
            return 1;
        }
        // The 26-byte file header is followed by the colour mode data: a 4-byte length, then that
        // many bytes.
        uint64_t off = 26;
        if (off + 4 > size) return 0;
        off += 4 + uint64_t(Be32(data + off));
        if (off + 4 > size) return 0;
        // end is the end of the image resource section, cut to the size of the data.
        const uint64_t end = std::min<uint64_t>(size, off + 4 + Be32(data + off));
        off += 4;
        while (off + 12 <= end && std::memcmp(data + off, "8BIM", 4) == 0) {
            const uint16_t id = Be16(data + off + 4);
            const uint8_t nameLength = data[off + 6];
            // The Pascal name (a length byte plus its text) is padded to an even length. An empty
            // name takes 2 bytes and a 3-character name takes 4, so p lands on the resource's
            // 4-byte data length.
            uint64_t p = off + 6 + ((uint64_t(nameLength) + 2) & ~uint64_t(1));
            if (p + 4 > end) break;
            const uint32_t length = Be32(data + p);
            p += 4;
            // A resource longer than what is left of the section ends the walk.
            if (length > end - p) break;
            if (id == 0x0422) FAnalysis->AnalyseData(data + p, length, 42, FFileName, 0);
            // Resource data is also padded to an even length, so 5 bytes of data advance 6.
            off = p + ((uint64_t(length) + 1) & ~uint64_t(1));
        }
        return 0;
    }
    case FfRaw:
        switch (sff) {
        case SffCr2: return AnalyseBlock(data, int64_t(size), 42, data, size);
        case SffCr3: {
            // The box's 4-byte size stands just before the CMT1 tag, and a TIFF header must follow
            // the tag directly; j of at least 4 leaves room for the size.
            const int64_t j = FindIn(data, size, 4096, "CMT1", 4);
            if (j < 4 || uint64_t(j) + 8 > size) return 0;
            const uint8_t *h = data + j + 4;
            if (std::memcmp(h, "MM\0*", 4) != 0 && std::memcmp(h, "II*\0", 4) != 0) return 0;
            const int64_t box = Be32(data + j - 4);
            const int32_t r = AnalyseBlock(h, box - 4, 42, data, size);
            // The thumbnail is taken only if its stated length fits the data, it starts with FF D8
            // FF and ends with FF D9. Its bytes start 20 past the THMB tag. FAnalysis exists here
            // because AnalyseBlock above always creates it.
            const int64_t k = FindIn(data, size, 40960, "THMB", 4);
            if (k >= 0 && uint64_t(k) + 20 <= size) {
                const uint64_t length = Be32(data + k + 12);
                const uint64_t start = uint64_t(k) + 20;
                if (length >= 5 && length <= size - start && data[start] == 0xFF &&
                    data[start + 1] == 0xD8 && data[start + 2] == 0xFF &&
                    data[start + length - 2] == 0xFF && data[start + length - 1] == 0xD9)
                    FAnalysis->AddJpegPicture(data + start, length);
            }
            return r;
        }
        case SffX3f:
        case SffRaf:
        case SffRw2: {
            // These raw kinds embed an APP1 segment. The identifier must follow the FF E1 marker
            // and the 2-byte length, and the block starts right after the identifier.
            const int64_t p = FindIn(data, size, 4096, "Exif\0\0", 6);
            if (p < 4 || data[p - 4] != 0xFF || data[p - 3] != 0xE1) return 0;
            const int64_t length = Be16(data + p - 2);
            return AnalyseBlock(data + p + 6, length - 6, 42, data, size);
        }
        case SffMrw: {
            // Within the first 512 bytes, the TTW tag is followed by a 4-byte length and then a
            // big-endian TIFF header, which is analysed as the block.
            const int64_t q = FindIn(data, size, 512, "\0TTW", 4);
            if (q < 0 || uint64_t(q) + 12 > size) return 0;
            if (std::memcmp(data + q + 8, "MM\0*", 4) != 0) return 0;
            return AnalyseBlock(data + q + 8, int64_t(Be32(data + q + 4)), 42, data, size);
        }
        case SffOrf:
        // These sub-formats are analysed with their own header magic in place of 42.
        case SffOrfMm: return AnalyseBlock(data, int64_t(size), 0x4F52, data, size);
        case SffOrfRs: return AnalyseBlock(data, int64_t(size), 0x5352, data, size);
        default: return 0;
        }
    default: return 0;
    }
}

void TExif::GetDimensions(int32_t &width, int32_t &height) const {
    // Dimensions from a JPEG frame take precedence, then the main image's size from the EXIF
    // analysis, and otherwise 0 by 0.
    if (FWidth && FHeight) {
        width = FWidth;
        height = FHeight;
    } else if (FAnalysis) {
        width = FAnalysis->MainWidth;
        height = FAnalysis->MainHeight;
    } else {
        width = height = 0;
    }
}

int32_t TExif::GetBitsPerPixel() const {
    if (FBits) return FBits;
    // 32 bits are reported when nothing was analysed.
    if (!FAnalysis) return 32;
    return int32_t(FAnalysis->SamplesPerPixel * FAnalysis->BitsPerSample);
}

int32_t TExif::GetOrientation() const {
    // A missing or 0 orientation reads as 1.
    return FAnalysis && FAnalysis->Orientation ? FAnalysis->Orientation : 1;
}

int32_t TExif::GetAngle() const {
    return OrientationToAngle(uint8_t(GetOrientation()), false);
}

QByteArray TExif::GetSummaryText() const {
    return FAnalysis ? FAnalysis->GetMakeModel() : QByteArray();
}

bool TExif::HasUsablePicture() const {
    return FAnalysis && FAnalysis->PicturesConsistent;
}

TExifPicture *TExif::GetSmallestPicture(int kind) const {
    if (!FAnalysis) return nullptr;
    TExifPicture *kept = nullptr;
    for (const auto &p : FAnalysis->Pictures) {
        if (p->State != ePictureState::UsableImage || p->Orientation == 0) continue;
        // Kind 1 keeps only explicitly oriented pictures, kind 2 only implicit ones, kind 0 all of
        // them, and any other kind none.
        if (kind == 1 ? p->OrientationImplicit : kind == 2 ? !p->OrientationImplicit : kind != 0)
            continue;
        // The smallest area wins, and on a tie the first picture found stays.
        if (!kept || int64_t(p->Width) * p->Height < int64_t(kept->Width) * kept->Height)
            kept = p.get();
    }
    return kept;
}

TExifPicture *TExif::FindPicture(int32_t minWidth, int32_t minHeight, int kind,
                                 int64_t areaLimit) const {
    return FAnalysis ? FAnalysis->FindPicture(minWidth, minHeight, kind, areaLimit) : nullptr;
}

TExifPicture *TExif::FindPictureInRange(int32_t minWidth, int32_t minHeight, bool largest,
                                        int32_t maxWidth, int32_t maxHeight) const {
    return FAnalysis
               ? FAnalysis->FindPictureInRange(minWidth, minHeight, largest, maxWidth, maxHeight)
               : nullptr;
}

int32_t GetExifAngle(const QString &path) {
    TExif exif;
    // A file that can't be opened or analysed gives 0, the same as a file without rotation.
    if (exif.Open(path) != 0) return 0;
    if (exif.Analyse() != 0) return 0;
    return exif.GetAngle();
}
